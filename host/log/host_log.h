#pragma once
// The host log: producers on any thread append a record to a 1 MiB ring under a short lock; one
// writer thread masks each line, stamps it with the local time and appends it to the day file of
// its kind ("log" or "perf"), at most 5 MiB a file and the newest 3 files of a kind kept.
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace ulra::os {

inline constexpr uint8_t kLogKindLog = 0;
inline constexpr uint8_t kLogKindPerf = 1;
inline constexpr size_t kLogRingBytes = 1u << 20;
inline constexpr uint64_t kLogFileMost = 5u * 1024u * 1024u;
inline constexpr int kLogFilesKept = 3;

const char* log_kind_name(uint8_t kind);

// "log-20260115-001.log"; the date as YYYYMMDD.
std::string log_file_name(uint8_t kind, uint32_t date, uint32_t number);

struct LogFileId {
  uint32_t date = 0;
  uint32_t number = 0;
};
// The date and number of a name that is exactly kind-8 digits-3 digits.log; none otherwise.
std::optional<LogFileId> parse_log_file_name(uint8_t kind, std::string_view name);

// The ring itself; its owner holds the lock. A record is kind, time, length and text: 11 + length.
class LogRing {
 public:
  explicit LogRing(size_t capacity = kLogRingBytes) : buf_(capacity) {}
  // False when the ring has no room: the record is counted as lost.
  bool push(uint8_t kind, uint64_t time_ns, const char* text, size_t length);
  bool pop(uint8_t& kind, uint64_t& time_ns, std::string& text);
  size_t used() const { return used_; }
  uint64_t lost() const { return lost_; }

 private:
  void write_bytes(const void* data, size_t n);
  void read_bytes(void* data, size_t n);
  std::vector<char> buf_;
  size_t head_ = 0;
  size_t used_ = 0;
  uint64_t lost_ = 0;
};

struct LogHooks {
  std::function<void()> tick;       // every 5 s on the writer thread
  std::function<void()> perf_grew;  // after the perf total changed, on the writer thread
};

class HostLog {
 public:
  HostLog() = default;
  HostLog(const HostLog&) = delete;
  HostLog& operator=(const HostLog&) = delete;
  ~HostLog();

  // Starts the writer over `folder` (made on the first write). False when already started or the
  // thread cannot start.
  bool start(std::string folder, LogHooks hooks, uint32_t tick_ms = 5000);
  bool started() const { return started_.load(); }
  const std::string& folder() const { return folder_; }

  // Any thread. Texts are cut to 4096 bytes (UTF-16: the first 1365 units).
  void push(uint8_t kind, std::u16string_view text);
  void push_utf8(uint8_t kind, std::string_view text);
  void push_utf8_at(uint8_t kind, uint64_t time_ns, std::string_view text);

  // Waits at most `most_ms` until the ring is empty and the writer idle; true when it is.
  bool drain(double most_ms);

  // Perf logging.
  void set_perf(bool on);
  bool perf_on() const { return perf_on_.load(); }
  double perf_bytes() const { return perf_total_.load(); }

  // Captures standard error into the log (the process log only); echoes masked lines to where
  // standard error went before.
  bool capture_stderr();
  // The exit drain: at most 300 ms.
  void stop_for_exit();

  uint64_t lost() const;

 private:
  void writer_main();
  void write_record(uint8_t kind, uint64_t time_ns, const std::string& text);
  int file_for(uint8_t kind, uint32_t date, size_t bytes);
  bool make_folder();
  double total_perf_size();
  void stderr_reader(int fd);

  std::string folder_;
  LogHooks hooks_;
  uint32_t tick_ms_ = 5000;
  std::atomic<bool> started_{false};
  std::atomic<bool> stop_{false};
  std::atomic<bool> busy_{false};
  mutable std::mutex lock_;
  std::condition_variable wake_;
  LogRing ring_;
  std::thread writer_;

  struct OpenFile {
    int fd = -1;
    std::string name;
    uint64_t size = 0;
  };
  OpenFile files_[2];
  uint64_t reported_lost_ = 0;

  std::atomic<bool> perf_on_{false};
  std::atomic<bool> announce_{false};
  std::atomic<int> marker_action_{0};
  std::string perf_reason_ = "started";
  std::atomic<double> perf_total_{0.0};

  int echo_fd_ = -1;
  int pipe_write_ = -1;
  std::atomic<uint32_t> wakes_sent_{0};
  std::atomic<uint32_t> wakes_seen_{0};
};

// The process's log, never destroyed (its writer runs until the process ends).
HostLog& process_log();

// Starts the process log for an app id (nothing when it is empty): the folder is
// $XDG_STATE_HOME/<app id>/logs, standard error is captured and an exit drain registered.
void start_logs(const std::string& app_id, LogHooks hooks);

// The folder logs of an app id go to; empty when there is no home to put it in.
std::string log_folder_for(const std::string& app_id);

// Wall-clock nanoseconds since 1970.
uint64_t log_time_now();

}  // namespace ulra::os
