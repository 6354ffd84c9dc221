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
  HostEventQueue& events() { return events_; }

 private:
  KeptAnswer<int32_t> platform_, shortcut_platform_, pointing_, video_layer_kind_;
  KeptAnswer<bool> decodes_h265_, decodes_av1_, decodes_h264_, takes_feed_, can_copy_;
  HostEventQueue events_;
};

}  // namespace ulra::os
