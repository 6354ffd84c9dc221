// The file-open dialog: the desktop portal's FileChooser.OpenFile, else zenity.
#include "host/shell/file_chooser.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <systemd/sd-bus.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <optional>

#include "host/shell/file_slots.h"

// Passed to posix_spawnp below, so zenity runs in the caller's environment, display settings
// included.
extern char** environ;

namespace ulra::os {

namespace {

constexpr const char* kPortal = "org.freedesktop.portal.Desktop";
constexpr const char* kPortalPath = "/org/freedesktop/portal/desktop";
constexpr const char* kRequest = "org.freedesktop.portal.Request";

// Filled by on_response while portal_choose waits: `came` tells an answer without paths
// (cancelled) from one still due.
struct Answer {
  bool came = false;
  std::vector<std::string> paths;
};

// The "uris" of a Response's results, as local paths; other addresses are left out.
int on_response(sd_bus_message* m, void* data, sd_bus_error*) {
  Answer& a = *static_cast<Answer*>(data);
  // Set before anything is read, so that a cancelled or unreadable answer also ends the wait in
  // portal_choose, with no paths.
  a.came = true;
  uint32_t response = 2;
  if (sd_bus_message_read(m, "u", &response) < 0 || response != 0) return 0;
  if (sd_bus_message_enter_container(m, 'a', "{sv}") <= 0) return 0;
  // Each entry is a key and a variant: the variant has to be read or skipped whole before the
  // entry can be left.
  while (sd_bus_message_enter_container(m, 'e', "sv") > 0) {
    const char* key = nullptr;
    if (sd_bus_message_read(m, "s", &key) < 0) return 0;
    if (key && std::string(key) == "uris" && sd_bus_message_enter_container(m, 'v', "as") > 0) {
      // sd_bus_message_read_strv allocates the array and the strings in it, so both are freed
      // here; the paths kept are copies.
      char** uris = nullptr;
      if (sd_bus_message_read_strv(m, &uris) >= 0 && uris) {
        for (char** u = uris; *u; ++u) {
          if (std::optional<std::string> p = local_file_path(*u)) a.paths.push_back(*p);
          free(*u);
        }
        free(uris);
      }
      sd_bus_message_exit_container(m);
    } else if (sd_bus_message_skip(m, "v") < 0) {
      return 0;
    }
    sd_bus_message_exit_container(m);
  }
  return 0;
}

// Writes the call's a{sv} argument. `r` carries the first failure: once it is negative the later
// steps are passed over and the caller gets that code.
int append_options(sd_bus_message* m, const std::string& token, int32_t mode) {
  int r = sd_bus_message_open_container(m, 'a', "{sv}");
  if (r >= 0) r = sd_bus_message_append(m, "{sv}", "handle_token", "s", token.c_str());
  if (r >= 0) r = sd_bus_message_append(m, "{sv}", "multiple", "b", 1);
  if (r >= 0 && mode == 1) {
    // One filter, pictures: a(sa(us)), each pattern a glob (0).
    r = sd_bus_message_open_container(m, 'e', "sv");
    if (r >= 0) r = sd_bus_message_append(m, "s", "filters");
    if (r >= 0) r = sd_bus_message_open_container(m, 'v', "a(sa(us))");
    if (r >= 0) r = sd_bus_message_open_container(m, 'a', "(sa(us))");
    if (r >= 0) r = sd_bus_message_open_container(m, 'r', "sa(us)");
    if (r >= 0) r = sd_bus_message_append(m, "s", "Pictures");
    if (r >= 0) r = sd_bus_message_open_container(m, 'a', "(us)");
    for (const char* pattern : kPicturePatterns)
      if (r >= 0) r = sd_bus_message_append(m, "(us)", 0u, pattern);
    // Closes what the filter opened, innermost first: pattern array, struct, filter array,
    // variant, entry. The options array is closed after this, whatever the mode.
    for (int i = 0; i < 5 && r >= 0; ++i) r = sd_bus_message_close_container(m);
  }
  if (r >= 0) r = sd_bus_message_close_container(m);
  return r;
}

// Nothing when no portal answers the call; else the paths picked (none when cancelled).
std::optional<std::vector<std::string>> portal_choose(int32_t mode) {
  sd_bus* bus = nullptr;
  if (sd_bus_open_user(&bus) < 0) return std::nullopt;
  struct Closer {
    sd_bus* bus;
    ~Closer() { sd_bus_flush_close_unref(bus); }
  } closer{bus};
  const char* unique = nullptr;
  if (sd_bus_get_unique_name(bus, &unique) < 0 || !unique) return std::nullopt;
  // The request's path takes the unique name without its colon and with underscores for dots:
  // ":1.42" and token "ulra900_1" give a path ending in "/request/1_42/ulra900_1".
  std::string sender = unique[0] == ':' ? unique + 1 : unique;
  for (char& c : sender)
    if (c == '.') c = '_';
  static std::atomic<unsigned> counter{0};
  const std::string token = "ulra" + std::to_string(::getpid()) + "_" + std::to_string(++counter);
  std::string handle = std::string(kPortalPath) + "/request/" + sender + "/" + token;

  Answer answer;
  // Watched before asking, so that a quick answer is not missed.
  sd_bus_slot* watch = nullptr;
  if (sd_bus_match_signal(bus, &watch, nullptr, handle.c_str(), kRequest, "Response", on_response,
                          &answer) < 0)
    return std::nullopt;
  sd_bus_message* call = nullptr;
  if (sd_bus_message_new_method_call(bus, &call, kPortal, kPortalPath,
                                     "org.freedesktop.portal.FileChooser", "OpenFile") < 0)
    return std::nullopt;
  int r = sd_bus_message_append(call, "ss", "", "");
  if (r >= 0) r = append_options(call, token, mode);
  sd_bus_error err = SD_BUS_ERROR_NULL;
  sd_bus_message* reply = nullptr;
  // The ten seconds, in microseconds, bound the portal's reply, which carries the request's
  // handle. The user's choice comes later as a signal. A failure here sends choose_files on to
  // zenity.
  if (r >= 0) r = sd_bus_call(bus, call, 10 * 1000000ull, &err, &reply);
  sd_bus_message_unref(call);
  sd_bus_error_free(&err);
  if (r < 0) {
    sd_bus_slot_unref(watch);
    return std::nullopt;
  }
  const char* request = nullptr;
  sd_bus_slot* moved = nullptr;
  // An older portal answers with a handle of its own choosing.
  if (sd_bus_message_read(reply, "o", &request) >= 0 && request && handle != request) {
    handle = request;
    sd_bus_match_signal(bus, &moved, nullptr, handle.c_str(), kRequest, "Response", on_response,
                        &answer);
  }
  sd_bus_message_unref(reply);
  // The dialog is modal: its answer is waited for as long as the bus lives.
  while (!answer.came) {
    // on_response runs inside this call, on this thread, so `answer` needs no lock. A positive
    // result means more may be queued; the wait is entered at 0, when nothing is left to handle.
    r = sd_bus_process(bus, nullptr);
    if (r < 0) break;
    if (r == 0 && sd_bus_wait(bus, UINT64_MAX) < 0) break;
  }
  sd_bus_slot_unref(moved);
  sd_bus_slot_unref(watch);
  // A bus lost during the wait ends here too, with an empty list and not nullopt, so no second
  // dialog opens.
  return answer.paths;
}

// A separator no file name on a desktop holds.
constexpr char kZenitySeparator = '\x1f';

std::vector<std::string> zenity_choose(int32_t mode) {
  int fds[2];
  // Close-on-exec keeps these two descriptors out of the child; the adddup2 below gives it a copy
  // of the write end as standard output, which stays open.
  if (::pipe2(fds, O_CLOEXEC) != 0) return {};
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, fds[1], 1);
  const std::string separator = std::string("--separator=") + kZenitySeparator;
  std::string filter = "--file-filter=Pictures |";
  for (const char* pattern : kPicturePatterns) filter += std::string(" ") + pattern;
  std::vector<const char*> argv = {"zenity", "--file-selection", "--multiple", separator.c_str()};
  if (mode == 1) argv.push_back(filter.c_str());
  argv.push_back(nullptr);
  pid_t pid = 0;
  int rc =
      ::posix_spawnp(&pid, argv[0], &actions, nullptr, const_cast<char**>(argv.data()), environ);
  posix_spawn_file_actions_destroy(&actions);
  ::close(fds[1]);
  if (rc != 0) {
    ::close(fds[0]);
    return {};
  }
  std::string out;
  char buf[4096];
  bool too_long = false;
  // Reads until zenity closes its output; that end shows because the parent's own write end was
  // closed above.
  for (;;) {
    ssize_t n = ::read(fds[0], buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    out.append(buf, size_t(n));
    // Over 1 MiB the whole answer is dropped: a cut list could end in half a path.
    if (out.size() > (1u << 20)) {
      too_long = true;
      break;
    }
  }
  ::close(fds[0]);
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  if (too_long || !WIFEXITED(status) || WEXITSTATUS(status) != 0) return {};
  return zenity_paths(out, kZenitySeparator);
}

}  // namespace

// Keeps the pieces that begin with a slash. With '|' as separator, "/a|/b\n" loses its line feed,
// `end` is 2 and then 5, which gives "/a" and "/b", and `start` at 6 is past the size of 5 and
// ends the loop.
std::vector<std::string> zenity_paths(const std::string& out, char separator) {
  std::string text = out;
  // Only the last line feed is zenity's own: a name may hold others.
  if (!text.empty() && text.back() == '\n') text.pop_back();
  std::vector<std::string> paths;
  size_t start = 0;
  while (start <= text.size() && !text.empty()) {
    size_t end = text.find(separator, start);
    if (end == std::string::npos) end = text.size();
    if (end > start && text[start] == '/') paths.push_back(text.substr(start, end - start));
    start = end + 1;
  }
  return paths;
}

// An empty list from the portal is an answer and is returned as it is; zenity is asked when
// portal_choose gives nullopt.
std::vector<std::string> choose_files(int32_t mode) {
  if (std::optional<std::vector<std::string>> picked = portal_choose(mode)) return *picked;
  return zenity_choose(mode);
}

}  // namespace ulra::os
