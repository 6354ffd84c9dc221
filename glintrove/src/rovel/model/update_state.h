#pragma once
// The state of a program update as the recorder reports it in "update.json", the texts and
// the button the About section shows for it, and "update.request", the viewer's ask to check,
// download or install. Nothing is cached: every reader goes to the file again after a bump.
#include <cstdint>

#include "rovel/common/app_shell.h"
#include "signals/signal.h"

namespace rovel {

inline constexpr const char16_t* kAppVersion = u"0.1.24";
String app_version();
// The product web site; the privacy, changelog, licence, donation and download pages hang
// from it.
inline constexpr const char* kSiteAddress = "https://glintrove.app";

struct UpdateStatus {
  String state{u"unasked"};
  String version;
  bool byHand{false};
  std::int32_t percent{-1};
  String error;
};

UpdateStatus parse_update_status(const String& text);
UpdateStatus read_update_status();
// A state in which the recorder is at work on an update: checking, fetching or installing.
bool update_state_busy(const String& state);
ulra::Signal<std::int32_t>& update_status_version();
void bump_update_status();

bool update_busy();
bool update_shows_changelog();
String update_button_label();
String update_status_text();
void update_action();
// Writes the bare request bytes ("check" or "update") and bumps the display.
void write_update_request(const char* what);

// Open About sections: the poll bumps the display only while one is shown.
ulra::Signal<std::int32_t>& about_sections_shown();
// One step of the 400 ms poll: a bump while an About section is shown and the copy is not
// packaged; answers whether it bumped.
bool update_poll_step();

}  // namespace rovel
