#pragma once
// The Linux host. It answers the platform's fixed values and the operations that need no window
// yet (clocks, environment, log lines, process times, host events); everything else keeps the
// no-host answer until its area arrives.
#include <memory>

#include "host/shell/kept_answer.h"
#include "hostapi/event_queue.h"
#include "hostapi/host.h"

// Namespace os: the name host is taken by the accessor of the installed host, ulra::host().
namespace ulra::os {

class LinuxHost : public Host {
 public:
  // Makes the host and installs it with set_host; answers it.
  static std::shared_ptr<LinuxHost> install();

  // Kept answers.
  int32_t platform() override;           // 3: desktop, mouse first, hover on
  int32_t shortcut_platform() override;  // -1: as the platform
  int32_t pointing() override;           // 2: desktop
  int32_t video_layer_kind() override;
  bool decodes_h265() override;
  bool decodes_av1() override;
  bool decodes_h264() override;
  bool takes_feed() override;
  bool can_copy() override;

  // Fixed answers of a real host.
  bool other_host_op_17() override { return true; }
  bool other_host_op_170() override { return true; }
  int32_t other_host_op_195() override { return -1; }
  int32_t other_host_op_199(int32_t) override { return -1; }
  int32_t other_host_op_206(int32_t) override { return -1; }
  int32_t other_host_op_269(int32_t) override { return -1; }
  int32_t notifications(int32_t op) override { return op == 2 ? -1 : 0; }

  int32_t hover_pointer() override { return -1; }
  int32_t hover_tips_at() override { return 1; }
  bool lists_flag(int32_t) override { return true; }

  double now_ms() override;
  double unix_ms() override;
  int32_t local_offset_minutes(double unix_time) override;

  String env(const String& name) override;
  int32_t bench_mode() override;
  void log_line(const String& line) override;
  double cpu_ms() override;
  double thread_cpu_ms() override;
  void exit(int32_t code) override;

  String app_call(Object arg) override;
  void app_call_void(Object a, Object b) override;

  // Installing apps is not offered here: answered at once with a "system" event.
  void install_app(const String& name, const String& options) override;

  int32_t take_events() override;
  std::optional<HostEvent> next_event() override;
  // Workers queue host events here, from any thread.
  HostEventQueue& events();

  // The window shell: run loop, windows, input, events, log (linux_host_shell.cpp).
  void run(const String& title, FrameFn frame, PointerFn pointer, WheelFn wheel, KeyFn key,
           TextFn text) override;
  void request_frame() override;
  void request_frame_after(double rate) override;
  void wake_after(double ms) override;
  double frame_lateness_ms() override;
  void set_window_frame(double min_w, double min_h, double w, double h, bool drawn) override;
  bool draws_title_bar() override;
  void hold_reveal() override;
  void reveal_window() override;
  bool is_fullscreen() override;
  void set_fullscreen(bool on) override;
  void begin_window_drag() override;
  void window_command(int32_t command) override;
  bool is_maximized() override;
  void set_maximize_button_rect(double x, double y, double w, double h) override;
  bool maximize_button_hovered() override;
  bool open_own_window(const Bytes& name) override;
  bool bring_app_forward(const Bytes& name) override;
  bool can_open_windows() override;
  int32_t open_window(const String& spec) override;
  bool focus_window(int32_t window) override;
  void close_window(int32_t window) override;
  int32_t current_window() override;
  void set_cursor(int32_t shape) override;
  int32_t modifier_keys() override;
  double event_time_ms() override;
  int32_t event_pointer_source() override;
  void set_scale_override(double scale) override;
  void set_window_title(int32_t window, const String& title) override;
  void set_dark_title_bar(bool on) override;
  void set_key_filter(KeyFilter filter) override;
  void set_back_handler(BackHandler handler) override;
  void set_back_enabled(bool on) override;
  void set_app_state_handler(AppStateHandler handler) override;
  bool set_completion_handler(CompletionHandler handler) override;
  void capture_chords(bool on) override;
  void set_text_caret(bool shown, double x, double y, double w, double h, const String& text,
                      int32_t sel_start, int32_t sel_end) override;
  void set_ime_mode(int32_t mode) override;
  void set_pointer_lock(bool on) override;
  bool pointer_locked() override;
  void take_pointer_delta(std::span<double> out) override;
  int32_t gamepads(std::span<double> out) override;
  double private_bytes() override;
  void keep_awake(bool on) override;
  int32_t perf_log_state() override;
  void set_perf_log(bool on) override;
  void perf_log_line(const String& line) override;
  String perf_log_status() override;
  double perf_log_bytes() override;
  bool open_logs_folder(bool open) override;
  bool test_command(int32_t command, const String& arg) override;

 private:
  KeptAnswer<int32_t> platform_, shortcut_platform_, pointing_, video_layer_kind_;
  KeptAnswer<bool> decodes_h265_, decodes_av1_, decodes_h264_, takes_feed_, can_copy_;
};

}  // namespace ulra::os
