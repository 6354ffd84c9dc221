/*
 * Answers the host operations that need little state of their own: a few kept values, clocks,
 * environment, log lines, app calls and host events. install() registers the host first and then
 * connects drops, the desktop and the paste key. Host events, the process exit and the answer to
 * an app install go through shell(), while app calls go to whatever hooks are set at that moment.
 */
#include "host/shell/linux_host.h"

#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <string>

#include "host/log/host_log.h"
#include "host/log/redact.h"
#include "host/stream/streams.h"
#include "host/window/shell.h"
#include "hostapi/host_text.h"

namespace ulra::os {

namespace {

// Seconds and nanoseconds become milliseconds with a fraction: 12 s and 345600000 ns give 12345.6.
// A clock that cannot be read gives -1.
double clock_ms(clockid_t clock) {
  timespec ts{};
  if (clock_gettime(clock, &ts) != 0) return -1.0;
  return static_cast<double>(ts.tv_sec) * 1000.0 + static_cast<double>(ts.tv_nsec) / 1e6;
}

// A JSON string literal of UTF-8 text.
std::string json_quote(const std::string& text) {
  std::string out = "\"";
  // The unsigned type matters: as signed chars, the bytes of a multi-byte character would be
  // negative, pass the c < 0x20 test and come out as wrong escapes.
  for (unsigned char c : text) {
    if (c == '"' || c == '\\') {
      out.push_back('\\');
      out.push_back(static_cast<char>(c));
    } else if (c < 0x20) {
      char buf[8];
      std::snprintf(buf, sizeof buf, "\\u%04x", c);
      out += buf;
    } else {
      out.push_back(static_cast<char>(c));
    }
  }
  return out + "\"";
}

}  // namespace

std::shared_ptr<LinuxHost> LinuxHost::install() {
  auto made = std::make_shared<LinuxHost>();
  set_host(made);
  install_drop_watch();
  install_desktop_hooks();
  install_paste_key();
  return made;
}

int32_t LinuxHost::platform() {
  return platform_.get([] { return 3; });
}
int32_t LinuxHost::shortcut_platform() {
  return shortcut_platform_.get([] { return -1; });
}
int32_t LinuxHost::pointing() {
  return pointing_.get([] { return 2; });
}
// Video is decoded in software and drawn by the renderer: there is no stream layer here.
int32_t LinuxHost::video_layer_kind() {
  return video_layer_kind_.get([] { return 0; });
}
bool LinuxHost::decodes_h265() {
  // The stream code is asked once; its answer, a false one included, then stands for the life of
  // this host.
  return decodes_h265_.get([] { return stream::decodes_h265(); });
}
bool LinuxHost::decodes_av1() {
  return decodes_av1_.get([] { return stream::decodes_av1(); });
}
bool LinuxHost::decodes_h264() {
  return decodes_h264_.get([] { return stream::decodes_h264(); });
}
bool LinuxHost::takes_feed() {
  return takes_feed_.get([] { return false; });
}
bool LinuxHost::can_copy() {
  return can_copy_.get([] { return false; });
}

double LinuxHost::now_ms() { return clock_ms(CLOCK_MONOTONIC); }
double LinuxHost::unix_ms() { return clock_ms(CLOCK_REALTIME); }

int32_t LinuxHost::local_offset_minutes(double unix_time) {
  // The offset in force at that instant, daylight saving included.
  if (!std::isfinite(unix_time) || std::fabs(unix_time) > 1e17) return 0;
  // The check above keeps NaN, infinities and far out-of-range values away from this cast.
  time_t t = static_cast<time_t>(unix_time / 1000.0);
  tm local{};
  if (!localtime_r(&t, &local)) return 0;
  // tm_gmtoff counts seconds east of UTC: 19800 gives 330, -12600 gives -210.
  return static_cast<int32_t>(local.tm_gmtoff / 60);
}

String LinuxHost::env(const String& name) {
  std::string key = host_text::to_utf8(name);
  // getenv reads up to the first zero byte, so a name with one inside would look up a shorter name
  // instead.
  if (key.empty() || key.find('=') != std::string::npos || key.find('\0') != std::string::npos)
    return {};
  const char* value = std::getenv(key.c_str());
  return value ? host_text::from_utf8(value) : String{};
}

int32_t LinuxHost::bench_mode() {
  const char* value = std::getenv("ULRA_BENCH");
  if (!value || !*value) return 0;
  // strtol reports overflow only through errno and never clears it, so an old error would
  // otherwise turn a good number into 0. Leading digits count and the rest is ignored: "3x" gives
  // 3, "x" gives 0.
  errno = 0;
  char* end = nullptr;
  long n = std::strtol(value, &end, 10);
  if (errno != 0 || n > INT32_MAX || n < INT32_MIN) return 0;
  return static_cast<int32_t>(n);
}

void LinuxHost::log_line(const String& line) {
  // Masked before it is shown anywhere; a line the mask drops is not shown either.
  std::string text = redacted(host_text::to_utf8(line));
  // Hang reports are for the log file: on a terminal they only bury what its user reads.
  if (!text.empty() && text.rfind("HANG ", 0) != 0) {
    text.push_back('\n');
    std::fwrite(text.data(), 1, text.size(), stdout);
    // Flushed per line, because stdout into a pipe or file is buffered and would hold lines back.
    std::fflush(stdout);
  }
  // Outside the test above, so hang reports reach the process log although the terminal does not
  // show them.
  process_log().push(kLogKindLog, line);
}

double LinuxHost::cpu_ms() { return clock_ms(CLOCK_PROCESS_CPUTIME_ID); }
double LinuxHost::thread_cpu_ms() { return clock_ms(CLOCK_THREAD_CPUTIME_ID); }

void LinuxHost::exit(int32_t code) {
  // The orderly exit: placement saving and the log drain run as exit handlers.
  shell().end_process(code);
}

String LinuxHost::app_call(Object arg) {
  // Held in a local, so the hook that is tested is also the one that is called.
  AppCallHooks hooks = app_call_hooks();
  return hooks.call ? hooks.call(arg) : String{};
}

void LinuxHost::app_call_void(Object a, Object b) {
  AppCallHooks hooks = app_call_hooks();
  if (hooks.call_void) hooks.call_void(a, b);
}

void LinuxHost::install_app(const String& name, const String& /*options*/) {
  // The name is quoted as JSON, so a quote or backslash in it cannot end the string early.
  shell().post_system_event("{\"install\":{\"name\":" + json_quote(host_text::to_utf8(name)) +
                            ",\"error\":\"unsupported\"}}");
}

int32_t LinuxHost::take_events() { return shell().events().take(); }
std::optional<HostEvent> LinuxHost::next_event() { return shell().events().next(); }
HostEventQueue& LinuxHost::events() { return shell().events(); }

}  // namespace ulra::os
