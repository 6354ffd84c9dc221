#pragma once
// The updater: one feed entry at a time, made from a delta when it can be, otherwise
// downloaded over https with resume and retries; the installer runs only once its bytes match
// the feed's SHA-256 and size and the feed's words carry an Ed25519 signature by the update key.
#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>
#include <shared_mutex>
#include <string>
#include <thread>
#include <vector>

namespace ulra::os {

// The update key this program carries; the setting ULRA_UPDATE_KEY holds the same value by
// default and can replace it.
inline constexpr const char* kUpdateKey =
    "85c5bcc076f2a05df4be2a7d4e97f553a53ac521739fa5ef073662a5898eaa2c";

struct UpdaterSettings {
  std::string folder;          // the updates folder
  std::string program_folder;  // where the installed files a delta names are
  std::string user_agent = "ulra";
  std::string public_key_hex = kUpdateKey;  // Ed25519, 32 bytes as 64 hex digits
  std::string ca_file;                      // empty: the system's certificates
  long connect_timeout_ms = 15000;
  long low_speed_seconds = 30;    // no byte for this long is a stalled server
  long retry_pause_ms = 1000;     // doubled after each attempt without progress
  bool run_at_exit = false;       // register the installer's start at the program's end
  std::function<void()> changed;  // the phase or the percent changed (updater thread)
  std::function<void()> quit;     // the installer started: the program quits
};

// What the feed's signature signs: the installer's name, size and digest.
std::string update_statement(const std::string& file, uint64_t size, const std::string& sha256);
bool update_signature_good(const std::string& public_key_hex, const std::string& statement,
                           const uint8_t* signature, size_t length);

class Updater {
 public:
  explicit Updater(UpdaterSettings settings);
  ~Updater();
  Updater(const Updater&) = delete;
  Updater& operator=(const Updater&) = delete;

  void check(const std::string& url, const std::string& sha256, double size,
             const std::string& file_name, const std::string& delta);
  // {"phase":…,"percent":…,"error":…,"file":…} without spaces.
  std::string status_json();
  std::string phase();
  // Taken by the window's thread: true once after a change.
  bool take_changed() { return changed_.exchange(false); }
  // 1 ready, -1 failed, 0 otherwise: the completion value of channel 7.
  int completion_value();
  bool busy() const { return busy_.load(); }
  void install();      // the app asks: verify, start with --force-run, quit
  void run_at_exit();  // the program ends while an installer is ready

 private:
  struct Job {
    std::string url, file, sha256, delta;
    uint64_t size = 0;
  };
  enum class Got { complete, retry, fatal, not_url };

  void set_phase(const char* phase, int percent, const std::string& error);
  void thread_main(Job job);
  bool fetch_checked(const std::string& url, uint64_t size, const std::string& sha256,
                     const std::string& target, std::string& error);
  Got download(const std::string& url, uint64_t size, const std::string& part, std::string& error,
               bool& timed_out);
  bool fetch_signature(const Job& job, std::string& error);
  bool prepare_from_delta(const Job& job, std::string& out_path, std::string& error);
  struct Ready {
    std::string path, folder, sha256, file;
    uint64_t size = 0;
    std::vector<uint8_t> signature;
  };
  bool take_installer(Ready& ready);
  bool start_installer(const Ready& ready, bool force_run, std::string& error);
  void log(const std::string& line);

  UpdaterSettings settings_;
  std::shared_mutex lock_;
  std::string phase_ = "idle";
  int percent_ = -1;
  std::string error_, file_;
  std::string installer_path_, installer_folder_;
  std::string installer_sha256_;
  uint64_t installer_size_ = 0;
  std::vector<uint8_t> signature_;
  std::atomic<bool> busy_{false}, changed_{false}, exit_registered_{false};
  std::thread thread_;
  int last_percent_ = -2;  // of the running attempt
};

}  // namespace ulra::os
