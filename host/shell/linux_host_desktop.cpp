// The Linux host's desktop operations: each hands over to host/desktop, whose bus and grab
// threads reach the window's thread only through the shell's posted calls.
#include <cstdlib>
#include <memory>
#include <mutex>

#include "host/desktop/desktop_settings.h"
#include "host/desktop/downloads.h"
#include "host/desktop/hotkeys.h"
#include "host/desktop/notices.h"
#include "host/desktop/secret_copy.h"
#include "host/desktop/tray.h"
#include "host/shell/linux_host.h"
#include "host/window/config.h"
#include "host/window/shell.h"
#include "hostapi/host_text.h"

namespace ulra::os {

namespace {

// Hands work from the bus and grab threads to the window's thread. It is also passed as a hook to
// notices, tray and secret copies, so they need not know the shell.
void on_window_thread(std::function<void()> call) {
  shell().post_on_window_thread(std::move(call));
}

// Only the first call starts anything, and its wait_ms is the one that counts. Callers arriving
// meanwhile block in call_once until that start has returned, so they read the settings after it.
void settings_start(int wait_ms) {
  static std::once_flag once;
  std::call_once(once, [wait_ms] {
    // The first hook asks for a new frame, so that a changed setting is drawn. Both hooks post,
    // because they may run on another thread.
    start_desktop_settings(
        DesktopSettingsHooks{[] { on_window_thread([] { shell().request_frame(); }); },
                             [](double away) {
                               on_window_thread([away] {
                                 char text[64];
                                 // The fraction is cut off: 61500.7 gives
                                 // {"shown":{"away":61500}}. The longest 64-bit number makes 39
                                 // characters, which fits the buffer.
                                 std::snprintf(text, sizeof text, "{\"shown\":{\"away\":%llu}}",
                                               static_cast<unsigned long long>(away));
                                 shell().post_system_event(text);
                               });
                             }},
        wait_ms);
  });
}

HotkeyTable* hotkeys() {
  // Made once, on first use. A null result is kept as well: if there is no grabber, later calls
  // answer null without trying again.
  static HotkeyTable* table = []() -> HotkeyTable* {
    HotkeyGrabber* grabber = x_hotkey_grabber([](int system_id) {
      on_window_thread([system_id] {
        HotkeyTable* t = hotkeys();
        // Looked up on the window's thread, after the key press was posted. The hot key may have
        // been removed in between; then no id is found and the press is dropped.
        std::optional<std::string> id = t ? t->id_of(system_id) : std::nullopt;
        if (!id || id->empty()) return;
        shell().post_host_event("ulra.hotkey", hotkey_event_text(host_text::from_utf8(*id)));
      });
    });
    if (!grabber) return nullptr;
    auto* t = new HotkeyTable(*grabber);  // lives with the process
    // The table is never deleted, so its destructor cannot let go of the grabs; this exit handler
    // clears them instead.
    std::atexit([] { hotkeys()->clear(); });
    return t;
  }();
  return table;
}

// Copies the bytes as they are; zero bytes stay in, and the encoding is not checked.
std::string text8(const Bytes& b) { return std::string(b.begin(), b.end()); }

// A plain function that can be given as a hook; going through log_line gives these lines the same
// masking on stdout as others.
void log_hook(const std::string& line) { host().log_line(host_text::from_utf8(line)); }

}  // namespace

// Only stores hooks. Settings, link handler and tray start later, when the shell runs the first
// function given to set_desktop_hooks.
void install_desktop_hooks() {
  // The window is brought back before the wake, which lets the framework look for the activation.
  set_notice_hooks(NoticeHooks{on_window_thread, [] {
                                 shell().bring_back();
                                 shell().post_ui_wake();
                               }});
  set_tray_hooks(TrayHooks{on_window_thread, [] { shell().bring_back(); },
                           [] {
                             // The icon goes first, while the shell is still running, and then the
                             // app quits.
                             tray_icon_remove();
                             shell().quit_app();
                           },
                           [](std::string text) { shell().post_system_event(std::move(text)); },
                           [](int state) {
                             // State 1 is reported as shown; every other number is reported as
                             // none.
                             shell().post_system_event(state == 1 ? "{\"tray\":\"shown\"}"
                                                                  : "{\"tray\":\"none\"}");
                           }});
  shell().set_desktop_hooks(
      [] {
        // Usually does nothing new if a theme or text scale question came earlier, since the start
        // happens once.
        settings_start(300);
        make_default_link_handler();
        const char* window = std::getenv("ULRA_WINDOW");
        // With ULRA_WINDOW set and not empty, the process gets settings and the link handler but
        // no tray icon; the order of these steps matters for that.
        if (window && *window) return;
        // The icon needs an app id; without one the code only watches for a tray host.
        if (!app_id().empty())
          tray_icon_add(app_id(), app_name(""));
        else
          tray_watch_host();
      },
      tray_icon_shown);
}

// Qualified, because the member hides the free function of the same name; a bare call would call
// itself without end. The other qualified calls below have the same reason.
int32_t LinuxHost::tray_state() { return ulra::os::tray_state(); }

bool LinuxHost::apps_dark_theme() {
  settings_start(300);
  return desktop_dark();
}
bool LinuxHost::high_contrast() {
  settings_start(300);
  return desktop_high_contrast();
}
bool LinuxHost::animations_off() {
  settings_start(300);
  return desktop_reduced_motion();
}
double LinuxHost::text_scale() {
  settings_start(300);
  return desktop_text_scale();
}

int32_t LinuxHost::notifications(int32_t op) { return notices_op(op); }
void LinuxHost::show_toast(Object, const Bytes& key, const Bytes& title, const Bytes& body,
                           const Bytes& payload) {
  show_notice(text8(key), text8(title), text8(body), text8(payload));
}
void LinuxHost::set_notification_identity(const Bytes& key) { withdraw_notice(text8(key)); }
String LinuxHost::take_toast_activation(int32_t flag) {
  return host_text::from_utf8(take_notice_activation(flag));
}
void LinuxHost::set_taskbar_badge(int32_t count) { set_launcher_badge(count); }
void LinuxHost::set_tray_menu(const String& menu) {
  ulra::os::set_tray_menu(host_text::to_utf8(menu), app_name(""));
}

bool LinuxHost::register_hotkey(const String& id, const String& accelerator) {
  // Tested before hotkeys(), so that a refused early call does not start the key grabber.
  if (!shell().main_exists()) return false;
  HotkeyTable* t = hotkeys();
  return t && t->add(host_text::to_utf8(id), host_text::to_utf8(accelerator));
}
void LinuxHost::unregister_hotkey(const String& id) {
  if (HotkeyTable* t = hotkeys()) t->remove(host_text::to_utf8(id));
}

void LinuxHost::copy_secret_text(const String& text, double clear_after_ms) {
  ulra::os::copy_secret_text(host_text::to_utf8(text), clear_after_ms, on_window_thread);
}
void LinuxHost::clear_secret_copy() { ulra::os::clear_secret_copy(); }

bool LinuxHost::save_to_downloads(const Bytes& name, const Bytes& data) {
  return ulra::os::save_to_downloads(text8(name), data);
}
int32_t LinuxHost::keep_begin(const Bytes& name, Object, int32_t) {
  return kept_downloads().begin(text8(name));
}
bool LinuxHost::keep_append(int32_t job, const Bytes& bytes) {
  return kept_downloads().append(job, bytes);
}
void LinuxHost::keep_finish(int32_t job) {
  // Without this test, a repeated call would finish a job twice.
  if (kept_downloads().state(job) != 0) return;
  kept_downloads().finish(job);
  // No event is posted here; the new frame gives the framework a chance to read keep_state again.
  shell().request_frame();
}
int32_t LinuxHost::keep_state(int32_t job) { return kept_downloads().state(job); }
String LinuxHost::keep_path(int32_t job) {
  return host_text::from_utf8(kept_downloads().path(job));
}
void LinuxHost::keep_abort(int32_t job) { kept_downloads().abort(job); }
bool LinuxHost::reveal_file(const String& path, bool act) {
  // The last argument lets the desktop code write log lines without knowing the host.
  return ulra::os::reveal_file(host_text::to_utf8(path), act, log_hook);
}
bool LinuxHost::open_url(const String& url) {
  return ulra::os::open_url(host_text::to_utf8(url), log_hook);
}
// Calls the member above, so both take the same path and log alike.
bool LinuxHost::open_url_in_app(const String& url) { return open_url(url); }
bool LinuxHost::autostart_enabled() { return ulra::os::autostart_enabled(); }
bool LinuxHost::set_autostart(bool on) { return ulra::os::set_autostart(on); }

}  // namespace ulra::os
