#include "rovel/common/reveal.h"

#include <utility>

#include "hostapi/host.h"
#include "hostapi/host_text.h"
#include "native/files/files.h"
#include "rovel/common/save_timers.h"

namespace rovel {
namespace {

// An opener that hands the place to a program running in its own foreground may not end for
// as long as that program runs; past this it is taken to have worked.
constexpr double kOpenerPatienceMs = 20000;

void poll_opener(std::int32_t ticket, double waited, std::function<void()> failed,
                 std::function<void()> worked) {
  std::int32_t r = native::shell_open_result(ticket);
  if (r < 0) {
    if (failed) failed();
    return;
  }
  if (r > 0 || waited >= kOpenerPatienceMs) {
    if (worked) worked();
    return;
  }
  double step = waited < 2000 ? 100 : 500;
  save_after(step, [ticket, waited, step, failed = std::move(failed),
                    worked = std::move(worked)]() mutable {
    poll_opener(ticket, waited + step, std::move(failed), std::move(worked));
  });
}

String folder_of(const String& path) {
  std::size_t cut = path.find_last_of(u"/");
  return cut == String::npos ? path : (cut == 0 ? String(u"/") : path.substr(0, cut));
}

}  // namespace

void open_or_say(const std::string& path_or_link, std::function<void()> failed,
                 std::function<void()> worked) {
  std::int32_t ticket = native::shell_open_start(path_or_link);
  if (ticket == 0) {
    if (failed) failed();
    return;
  }
  poll_opener(ticket, 0, std::move(failed), std::move(worked));
}

void reveal_in_folder(const String& path, std::function<void()> failed,
                      std::function<void()> worked) {
  // The host answers true only when a file manager took the file to show it selected.
  if (ulra::host().reveal_file(path, true)) {
    if (worked) worked();
    return;
  }
  open_or_say(ulra::host_text::to_utf8(folder_of(path)), std::move(failed), std::move(worked));
}

// The host's reveal without acting only answers whether files can be shown, so a folder goes
// to the opener.
void open_folder(const String& folder, std::function<void()> failed) {
  open_or_say(ulra::host_text::to_utf8(folder), std::move(failed));
}

}  // namespace rovel
