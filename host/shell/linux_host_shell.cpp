// The Linux host's window shell, log and test entries: each operation hands over to the shell's
// state (host/window) or the process log (host/log).
#include <SDL2/SDL.h>
#include <spawn.h>
#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>

#include "host/a11y/host_access.h"
#include "host/desktop/notices.h"
#include "host/log/hang_watchdog.h"
#include "host/log/host_log.h"
#include "host/render/renderer.h"
#include "host/shell/linux_host.h"
#include "host/shell/test_harness.h"
#include "host/window/config.h"
#include "host/window/shell.h"
#include "host/window/single_instance.h"
#include "hostapi/host_text.h"

// Joins the program's start, its log and the framework's window calls to the shell. host_start
// runs before main, settles whether this process may go on and starts the log with two hooks: one
// ticks the hang watchdog, the other tells the framework that perf lines have arrived.
// LinuxHost::run later attaches the renderer and media and then enters the shell, and most other
// operations pass straight to that same shell or to the process log.
extern char** environ;

namespace ulra::os {

namespace {

// True from the posting of a notice until the window's thread begins to deliver it.
std::atomic<bool> g_perf_notice_pending{false};

// Many perf lines between two turns of the window's thread make one completion.
void perf_grew() {
  Shell& s = shell();
  // The window test comes first: were the flag raised with no main window, nothing would be posted
  // to lower it again, and later notices would stay blocked.
  if (!s.main_exists() || g_perf_notice_pending.exchange(true)) return;
  s.post_on_window_thread([] {
    // Lowered before the framework is told, so a line that arrives during the completion posts a
    // new notice and is not missed.
    g_perf_notice_pending = false;
    with_slot(shell(), 0, [] { shell().notify_completion(14, 0); });
  });
}

// Reports go back into the process log under the kind the watchdog gives them, and it reads the
// perf switch afresh through a callback, so set_perf_log takes effect without rebuilding it.
void watchdog_tick() {
  // Never destroyed: the log's writer ticks it while the exit's destructors run.
  static HangWatchdog* watchdog = new HangWatchdog(
      [](int kind, const std::string& line) {
        process_log().push_utf8(static_cast<uint8_t>(kind), line);
      },
      window_beat(), [] { return process_log().perf_on(); });
  watchdog->tick();
}

// Before the program's entry point: one process per app id, then the log.
__attribute__((constructor)) void host_start() {
  // Decided before start_logs, so a process that has to give way ends without opening the log.
  // _Exit skips destructors and the flushing of stdio, which is why stdout is flushed by hand; the
  // status is 0, as for a normal end.
  if (!single_instance()) {
    std::fflush(stdout);
    std::_Exit(0);
  }
  // A program without an app id may still name the folder its log is kept under.
  std::string id = app_id();
  if (id.empty()) id = config_value("ULRA_LOG_ID").value_or("");
  start_logs(id, LogHooks{watchdog_tick, perf_grew});
}

std::string bytes_text(const Bytes& b) { return std::string(b.begin(), b.end()); }

}  // namespace

// The hooks must be in place before shell().run, since the window_made hook is what starts the
// renderer for a new window. Without DISPLAY no device is prepared ahead.
void LinuxHost::run(const String& title, FrameFn frame, PointerFn pointer, WheelFn wheel, KeyFn key,
                    TextFn text) {
  if (std::getenv("ULRA_SCRIPT")) shell().set_frame_hook(ime_shot_script);
  // The driver gets ready while the window system starts and the window is made.
  if (std::getenv("DISPLAY")) render::prepare_window_device();
  attach_renderer();
  attach_media();
  shell().run(title, frame, pointer, wheel, key, text);
}

void LinuxHost::request_frame() { shell().request_frame(); }
bool LinuxHost::accessibility_listening() { return a11y::host_accessibility_listening(); }
void LinuxHost::set_accessibility_tree(const String& tree) {
  a11y::host_set_accessibility_tree(tree);
}
// The delay is not used: the frame is requested at once. wake_after does pass its delay on.
void LinuxHost::request_frame_after(double) { shell().request_frame(); }
void LinuxHost::wake_after(double ms) { shell().wake_after(ms); }
double LinuxHost::frame_lateness_ms() { return shell().frame_lateness_ms(); }

void LinuxHost::set_window_frame(double min_w, double min_h, double w, double h, bool drawn) {
  shell().set_window_frame(min_w, min_h, w, h, drawn);
}
bool LinuxHost::draws_title_bar() { return shell().draws_title_bar(); }
void LinuxHost::hold_reveal() { shell().hold_reveal(); }
void LinuxHost::reveal_window() { shell().reveal_window(); }
bool LinuxHost::is_fullscreen() { return shell().is_fullscreen(); }
void LinuxHost::set_fullscreen(bool on) { shell().set_fullscreen(on); }
void LinuxHost::begin_window_drag() { shell().begin_window_drag(); }
void LinuxHost::window_command(int32_t command) { shell().window_command(command); }
bool LinuxHost::is_maximized() { return shell().is_maximized(); }
void LinuxHost::set_maximize_button_rect(double x, double y, double w, double h) {
  shell().set_maximize_button_rect(x, y, w, h);
}
bool LinuxHost::maximize_button_hovered() { return shell().maximize_button_hovered(); }
bool LinuxHost::open_own_window(const Bytes& name) {
  return shell().open_own_window(bytes_text(name));
}
bool LinuxHost::bring_app_forward(const Bytes& name) {
  return shell().bring_app_forward(bytes_text(name));
}
bool LinuxHost::can_open_windows() { return shell().can_open_windows(); }
int32_t LinuxHost::open_window(const String& spec) { return shell().open_window(spec); }
bool LinuxHost::focus_window(int32_t window) { return shell().focus_window(window); }
void LinuxHost::close_window(int32_t window) { shell().close_window(window); }
// The same index draw_frame uses to choose the window it draws into.
int32_t LinuxHost::current_window() { return shell().current_index(); }
void LinuxHost::set_cursor(int32_t shape) { shell().set_cursor(shape); }
int32_t LinuxHost::modifier_keys() { return shell().modifier_keys(); }
double LinuxHost::event_time_ms() { return shell().event_time_ms(); }
int32_t LinuxHost::event_pointer_source() { return shell().event_pointer_source(); }
void LinuxHost::set_scale_override(double scale) { shell().set_scale_override(scale); }
void LinuxHost::set_window_title(int32_t window, const String& title) {
  shell().set_window_title(window, title);
}
void LinuxHost::set_dark_title_bar(bool on) { shell().set_dark_title_bar(on); }
void LinuxHost::set_key_filter(KeyFilter filter) { shell().set_key_filter(filter); }
void LinuxHost::set_back_handler(BackHandler handler) { shell().set_back_handler(handler); }
void LinuxHost::set_back_enabled(bool on) { shell().set_back_enabled(on); }
void LinuxHost::set_app_state_handler(AppStateHandler handler) {
  shell().set_app_state_handler(handler);
}
// The result tells the framework that this host accepts a completion handler; notify_completion
// and post_completion are how the host's areas report to it.
bool LinuxHost::set_completion_handler(CompletionHandler handler) {
  shell().set_completion_handler(handler);
  return true;
}
void LinuxHost::capture_chords(bool on) { shell().capture_chords(on); }
// Only the caret's visibility and rectangle are used; the text and the two numbers after it are
// ignored.
void LinuxHost::set_text_caret(bool shown, double x, double y, double w, double h, const String&,
                               int32_t, int32_t) {
  shell().set_text_caret(shown, x, y, w, h);
}
void LinuxHost::set_ime_mode(int32_t mode) { shell().set_ime_mode(mode); }
void LinuxHost::set_pointer_lock(bool on) { shell().set_pointer_lock(on); }
bool LinuxHost::pointer_locked() { return shell().pointer_locked(); }
void LinuxHost::take_pointer_delta(std::span<double> out) { shell().take_pointer_delta(out); }
int32_t LinuxHost::gamepads(std::span<double> out) { return shell().gamepads(out); }

double LinuxHost::private_bytes() { return process_private_bytes(); }

void LinuxHost::keep_awake(bool on) {
  // The screen saver belongs to SDL's video part, so before that is started the request is
  // dropped, not remembered.
  if (!SDL_WasInit(SDL_INIT_VIDEO)) return;
  if (on)
    SDL_DisableScreenSaver();
  else
    SDL_EnableScreenSaver();
}

// Three answers: -1 while the log has not started, 0 when it runs with perf lines off, 1 with them
// on.
int32_t LinuxHost::perf_log_state() {
  HostLog& log = process_log();
  return log.started() ? (log.perf_on() ? 1 : 0) : -1;
}
void LinuxHost::set_perf_log(bool on) { process_log().set_perf(on); }
void LinuxHost::perf_log_line(const String& line) {
  // With the switch off the line is dropped here and does not reach the log.
  if (process_log().perf_on()) process_log().push(kLogKindPerf, line);
}
// The status is the log's folder, or an empty string while no log has started.
String LinuxHost::perf_log_status() {
  HostLog& log = process_log();
  return log.started() ? host_text::from_utf8(log.folder()) : String{};
}
double LinuxHost::perf_log_bytes() { return process_log().perf_bytes(); }

bool LinuxHost::open_logs_folder(bool open) {
  HostLog& log = process_log();
  if (!log.started()) return false;
  // With open false this is only a question: true means there is a log whose folder could be
  // opened.
  if (!open) return true;
  std::string folder = log.folder();
  // The result is not looked at, as the folder usually exists already; a new one is open to its
  // owner only.
  mkdir(folder.c_str(), 0700);
  // An argument vector, never a shell.
  char prog[] = "xdg-open";
  // posix_spawnp takes pointers to writable characters, so the path is copied into a buffer and
  // given its closing zero by hand.
  std::vector<char> arg(folder.begin(), folder.end());
  arg.push_back('\0');
  char* argv[] = {prog, arg.data(), nullptr};
  pid_t pid = 0;
  // True means the opener was started, not that a folder appeared; its exit status is not waited
  // for.
  return posix_spawnp(&pid, prog, nullptr, nullptr, argv, environ) == 0;
}

bool LinuxHost::test_command(int32_t command, const String& arg) {
  // A shown notice found by its words, and activated as a click would (6) or only found (7).
  if (command == 6 || command == 7)
    return notice_test_find(command == 6, host_text::to_utf8(arg)) == 1;
  // Every other command goes to the test harness. The qualified name matters: a plain test_command
  // would be this member again and recurse without end.
  return ulra::os::test_command(command, arg);
}

}  // namespace ulra::os
