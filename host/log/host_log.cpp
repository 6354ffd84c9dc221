/*
 * Carries records from the push methods through the ring to writer_main, which hands each one to
 * write_record and gets its descriptor from file_for. lock_ guards the ring and perf_reason_,
 * while masking and disk work run outside it, so a slow disk fills the ring instead of blocking
 * producers. The atomics busy_, announce_ and marker_action_ pass work to the writer and let drain
 * judge whether it is idle. Standard error joins the same path through a pipe read by
 * stderr_reader. Pushes are ignored until start has succeeded, so start_logs starts the log first,
 * then captures standard error, then registers the exit drain.
 */
#include "host/log/host_log.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "host/log/redact.h"
#include "hostapi/host_text.h"

namespace ulra::os {

namespace {

// Monotonic time, so a change of the wall clock neither stretches nor shortens the tick deadline
// or the wait in drain.
double mono_ms() {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<double>(ts.tv_sec) * 1000.0 + static_cast<double>(ts.tv_nsec) / 1e6;
}

// Splits the nanoseconds into whole seconds and leftover milliseconds: 1700000000123456789 gives
// 1700000000 s and 123 ms. False means the time has no local form, and write_record then drops the
// record.
bool local_time_of(uint64_t time_ns, tm& out, int& millis) {
  time_t secs = static_cast<time_t>(time_ns / 1000000000ull);
  millis = static_cast<int>((time_ns / 1000000ull) % 1000ull);
  return localtime_r(&secs, &out) != nullptr;
}

// tm counts years from 1900 and months from 0, so year 126, month 0, day 15 becomes 20260115. The
// numbers therefore sort in calendar order, which the pruning in file_for relies on.
uint32_t date_of(const tm& t) {
  return static_cast<uint32_t>((t.tm_year + 1900) * 10000 + (t.tm_mon + 1) * 100 + t.tm_mday);
}

struct Listed {
  std::string name;
  LogFileId id;
  uint64_t size = 0;
};

// At most 64 names of the kind's files, each with its size; only exact names count.
std::vector<Listed> list_kind(const std::string& folder, uint8_t kind) {
  // A folder that cannot be opened gives an empty list, the same answer as a folder with no logs
  // yet.
  std::vector<Listed> out;
  DIR* dir = opendir(folder.c_str());
  if (!dir) return out;
  std::string prefix = std::string(log_kind_name(kind)) + "-";
  int seen = 0;
  while (dirent* e = readdir(dir)) {
    std::string_view name = e->d_name;
    if (name.size() < prefix.size() + 4 || name.substr(0, prefix.size()) != prefix ||
        name.substr(name.size() - 4) != ".log")
      continue;
    // Counts the names that pass the prefix and suffix test, even those the exact parse drops
    // below, so a crowded folder cannot make the scan run on.
    if (++seen > 64) break;
    if (name.size() > 47) continue;
    std::optional<LogFileId> id = parse_log_file_name(kind, name);
    if (!id) continue;
    struct stat st {};
    std::string path = folder + "/" + std::string(name);
    // A file that vanished between readdir and stat is left out rather than listed with size 0.
    if (stat(path.c_str(), &st) != 0) continue;
    out.push_back(Listed{std::string(name), *id, static_cast<uint64_t>(st.st_size)});
  }
  closedir(dir);
  return out;
}

// Creates each parent in turn: "/a/b" makes "/a" at i = 2 and "/a/b" at i = 4. The i > 0 test
// skips the leading slash, which would give an empty name.
bool make_dirs(const std::string& path) {
  if (path.empty()) return false;
  std::string part;
  for (size_t i = 0; i <= path.size(); ++i) {
    if (i == path.size() || (path[i] == '/' && i > 0)) {
      part = path.substr(0, i);
      if (mkdir(part.c_str(), 0700) != 0 && errno != EEXIST) return false;
    }
  }
  // EEXIST is also what mkdir reports when a plain file has the name, so the last word is whether
  // the path really is a directory.
  struct stat st {};
  return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

}  // namespace

const char* log_kind_name(uint8_t kind) { return kind == kLogKindPerf ? "perf" : "log"; }

// The zero padding keeps the width fixed for numbers up to 999, and parse_log_file_name accepts no
// other width.
std::string log_file_name(uint8_t kind, uint32_t date, uint32_t number) {
  char buf[64];
  std::snprintf(buf, sizeof buf, "%s-%08u-%03u.log", log_kind_name(kind), date, number);
  return buf;
}

// The length is checked first, so the fixed offsets below stay inside the name. For
// "log-20260115-001.log" that is 3+1+8+1+3+4 = 20, with the date at 4 to 11 and the number at 13
// to 15. The digits are not checked to be a real calendar date.
std::optional<LogFileId> parse_log_file_name(uint8_t kind, std::string_view name) {
  std::string_view k = log_kind_name(kind);
  if (name.size() != k.size() + 1 + 8 + 1 + 3 + 4) return std::nullopt;
  if (name.substr(0, k.size()) != k || name[k.size()] != '-' || name[k.size() + 9] != '-' ||
      name.substr(name.size() - 4) != ".log")
    return std::nullopt;
  LogFileId id;
  for (size_t i = 0; i < 8; ++i) {
    char c = name[k.size() + 1 + i];
    if (c < '0' || c > '9') return std::nullopt;
    id.date = id.date * 10 + static_cast<uint32_t>(c - '0');
  }
  for (size_t i = 0; i < 3; ++i) {
    char c = name[k.size() + 10 + i];
    if (c < '0' || c > '9') return std::nullopt;
    id.number = id.number * 10 + static_cast<uint32_t>(c - '0');
  }
  return id;
}

// ---- ring ----

void LogRing::write_bytes(const void* data, size_t n) {
  // The caller must have checked the room; nothing here stops the tail from running over unread
  // bytes. The write position is derived from head_ and used_, so there is no separate tail to
  // keep in step.
  const char* p = static_cast<const char*>(data);
  size_t at = (head_ + used_) % buf_.size();
  for (size_t i = 0; i < n; ++i) {
    buf_[at] = p[i];
    if (++at == buf_.size()) at = 0;
  }
  used_ += n;
}

// Consumes what it copies: head_ moves on and used_ shrinks, so the fields must be read in the
// order push wrote them.
void LogRing::read_bytes(void* data, size_t n) {
  char* p = static_cast<char*>(data);
  for (size_t i = 0; i < n; ++i) {
    p[i] = buf_[head_];
    if (++head_ == buf_.size()) head_ = 0;
  }
  used_ -= n;
}

bool LogRing::push(uint8_t kind, uint64_t time_ns, const char* text, size_t length) {
  if (length > kLogTextMost) length = kLogTextMost;
  // A record goes in whole or not at all: 5 bytes of text need 16 free bytes. When the ring is
  // full the new record is dropped and the older ones stay.
  if (buf_.size() - used_ < length + 11) {
    ++lost_;
    return false;
  }
  uint16_t n = static_cast<uint16_t>(length);
  write_bytes(&kind, 1);
  write_bytes(&time_ns, 8);
  write_bytes(&n, 2);
  write_bytes(text, length);
  return true;
}

bool LogRing::pop(uint8_t& kind, uint64_t& time_ns, std::string& text) {
  // Since records are stored whole, fewer than 11 bytes can only mean an empty ring, and the text
  // announced by the length is there to be read.
  if (used_ < 11) return false;
  uint16_t n = 0;
  read_bytes(&kind, 1);
  read_bytes(&time_ns, 8);
  read_bytes(&n, 2);
  text.resize(n);
  read_bytes(text.data(), n);
  return true;
}

// ---- the log ----

uint64_t log_time_now() {
  timespec ts{};
  clock_gettime(CLOCK_REALTIME, &ts);
  return static_cast<uint64_t>(ts.tv_sec) * 1000000000ull + static_cast<uint64_t>(ts.tv_nsec);
}

HostLog::~HostLog() {
  if (writer_.joinable()) {
    {
      std::lock_guard<std::mutex> held(lock_);
      // Set under the lock so that the writer cannot test stop_, miss the change and then sleep
      // through the notification. The writer returns only once the ring is empty, so the join also
      // waits for the records still queued.
      stop_ = true;
    }
    wake_.notify_all();
    writer_.join();
  }
  for (OpenFile& f : files_)
    if (f.fd >= 0) close(f.fd);
}

bool HostLog::start(std::string folder, LogHooks hooks, uint32_t tick_ms) {
  if (started_.load() || folder.empty()) return false;
  folder_ = std::move(folder);
  hooks_ = std::move(hooks);
  tick_ms_ = tick_ms;
  struct stat st {};
  // The marker file carries the perf setting over from one run to the next; set_perf has the
  // writer create or remove it. These fields need no lock here because the writer thread does not
  // exist yet.
  if (stat((folder_ + "/perf-on").c_str(), &st) == 0) {
    perf_reason_ = "started";
    perf_on_ = true;
    announce_ = true;
  }
  started_ = true;
  try {
    writer_ = std::thread([this] { writer_main(); });
  } catch (...) {
    started_ = false;
    return false;
  }
  return true;
}

void HostLog::push_utf8_at(uint8_t kind, uint64_t time_ns, std::string_view text) {
  if (!started_.load()) return;
  {
    std::lock_guard<std::mutex> held(lock_);
    ring_.push(kind, time_ns, text.data(), text.size());
  }
  // Notified after the lock is released, so the woken writer does not at once block on it.
  wake_.notify_one();
}

void HostLog::push_utf8(uint8_t kind, std::string_view text) {
  push_utf8_at(kind, log_time_now(), text);
}

void HostLog::push(uint8_t kind, std::u16string_view text) {
  if (!started_.load()) return;
  // One UTF-16 unit becomes at most 3 bytes of UTF-8, so 1365 units give at most 4095 bytes and
  // the ring has no need to cut the result in the middle of a character.
  std::string utf8 = host_text::to_utf8(text.substr(0, std::min<size_t>(text.size(), 1365)));
  if (utf8.empty()) return;
  push_utf8(kind, utf8);
}

uint64_t HostLog::lost() const {
  std::lock_guard<std::mutex> held(lock_);
  return ring_.lost();
}

// Polls once a millisecond. An empty ring is not enough: the writer may still hold a popped record
// (busy_), owe the perf line or the marker change, or the standard error reader may not have
// reached the wake byte sent by stop_for_exit.
bool HostLog::drain(double most_ms) {
  double until = mono_ms() + most_ms;
  for (;;) {
    bool empty;
    {
      std::lock_guard<std::mutex> held(lock_);
      empty = ring_.used() == 0;
    }
    if (empty && !busy_.load() && !announce_.load() && marker_action_.load() == 0 &&
        wakes_seen_.load() >= wakes_sent_.load())
      return true;
    if (mono_ms() >= until) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
}

void HostLog::set_perf(bool on) {
  if (!started_.load() || perf_on_.load() == on) return;
  if (on) {
    {
      // The writer copies the reason under the same lock, and it is set before announce_, so the
      // announced line carries the new reason.
      std::lock_guard<std::mutex> held(lock_);
      perf_reason_ = "turned on";
    }
    perf_on_ = true;
    announce_ = true;
    marker_action_ = 1;
  } else {
    // Queued before the flag drops, so the perf file records where its measurements end.
    push_utf8(kLogKindPerf, "perf: off");
    perf_on_ = false;
    marker_action_ = 2;
  }
  wake_.notify_one();
}

bool HostLog::make_folder() { return make_dirs(folder_); }

double HostLog::total_perf_size() {
  double total = 0;
  for (const Listed& l : list_kind(folder_, kLogKindPerf)) total += static_cast<double>(l.size);
  return total;
}

void HostLog::writer_main() {
  // Counts the perf files left by earlier runs, so the total starts from what is already on disk.
  perf_total_ = total_perf_size();
  if (hooks_.perf_grew) hooks_.perf_grew();
  double deadline = mono_ms() + tick_ms_;
  std::string text;
  for (;;) {
    uint8_t kind = 0;
    uint64_t time_ns = 0;
    bool popped = false;
    uint64_t lost = 0;
    std::string reason;
    {
      std::unique_lock<std::mutex> held(lock_);
      popped = ring_.pop(kind, time_ns, text);
      lost = ring_.lost();
      // Sleeps only when there is nothing at all to do; a pending loss report, marker change or
      // announcement skips the wait. After waking, the loop starts over and checks everything
      // again, so a spurious wake does no harm. With the deadline already past, it falls through
      // to the tick.
      if (!popped && lost == reported_lost_ && marker_action_.load() == 0 && !announce_.load()) {
        if (stop_) return;
        double left = deadline - mono_ms();
        if (left > 0) {
          wake_.wait_for(held, std::chrono::microseconds(static_cast<int64_t>(left * 1000)));
          continue;
        }
      }
      // Set under the same lock as the pop, so drain cannot find the ring empty while the popped
      // record looks finished.
      if (popped) busy_ = true;
      reason = perf_reason_;
    }
    // The exchange takes the request and clears it in one step: 1 creates the marker file, 2
    // removes it. If two requests come before the writer gets here, the later one wins.
    int action = marker_action_.exchange(0);
    if (action == 1 && make_folder()) {
      int fd = open((folder_ + "/perf-on").c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
      if (fd >= 0) close(fd);
    } else if (action == 2) {
      unlink((folder_ + "/perf-on").c_str());
    }
    // lost is a running total, so the line gives the difference: with 7 lost and 4 already
    // reported it says 3. It is written directly, without passing through the ring that was full.
    if (lost != reported_lost_) {
      char line[96];
      std::snprintf(line, sizeof line, "logs: %llu lines lost: the disk was behind",
                    static_cast<unsigned long long>(lost - reported_lost_));
      write_record(kLogKindLog, log_time_now(), line);
      reported_lost_ = lost;
    }
    if (popped) write_record(kind, time_ns, text);
    busy_ = false;
    if (announce_.exchange(false)) {
      char line[128];
      std::snprintf(line, sizeof line, "perf: on (%s) pid=%lu", reason.c_str(),
                    static_cast<unsigned long>(getpid()));
      push_utf8(kLogKindPerf, line);
    }
    // Checked after each record too, so steady logging does not starve the tick. The next deadline
    // counts from now, so a late tick is not followed by a burst of catch-up ticks.
    if (mono_ms() >= deadline) {
      deadline = mono_ms() + tick_ms_;
      if (hooks_.tick) hooks_.tick();
    }
  }
}

void HostLog::write_record(uint8_t kind, uint64_t time_ns, const std::string& text) {
  char masked[kLogTextMost];
  size_t n = redact_log_line(text.data(), text.size(), masked, sizeof masked);
  // Nothing is left for an empty line or one the masking drops whole; such a record gets no line
  // in the file.
  if (n == 0) return;
  tm t{};
  int ms = 0;
  if (!local_time_of(time_ns, t, ms)) return;
  char stamp[64];
  int stamped =
      std::snprintf(stamp, sizeof stamp, "%04d-%02d-%02d %02d:%02d:%02d.%03d ", t.tm_year + 1900,
                    t.tm_mon + 1, t.tm_mday, t.tm_hour, t.tm_min, t.tm_sec, ms);
  // "2026-01-15 09:08:07.045 " is 24 characters; any other length, such as from a year of five
  // digits, drops the record so that the columns stay aligned.
  if (stamped != 24) return;
  std::string line(stamp, 24);
  line.append(masked, n);
  line.push_back('\n');
  int fd = file_for(kind, date_of(t), line.size());
  if (fd < 0) return;
  ssize_t wrote = write(fd, line.data(), line.size());
  if (wrote > 0) {
    // Adds what was really written, which can be less than the line, so the size follows the file.
    files_[kind & 1].size += static_cast<uint64_t>(wrote);
    if (kind == kLogKindPerf) {
      perf_total_ = perf_total_.load() + static_cast<double>(wrote);
      if (hooks_.perf_grew) hooks_.perf_grew();
    }
  }
}

// Answers the open descriptor while the date matches and the line still fits; otherwise it closes
// the slot and picks a file again. The date comes from the record's own time, so a record queued
// before midnight goes to the day it belongs to. The slot keeps ownership of the descriptor, and
// -1 leaves it empty for the next call to retry.
int HostLog::file_for(uint8_t kind, uint32_t date, size_t bytes) {
  OpenFile& slot = files_[kind & 1];
  if (slot.fd >= 0) {
    std::optional<LogFileId> id = parse_log_file_name(kind, slot.name);
    if (id && id->date == date && slot.size + bytes <= kLogFileMost) return slot.fd;
    close(slot.fd);
    slot.fd = -1;
  }
  if (!make_folder()) return -1;
  std::vector<Listed> listed = list_kind(folder_, kind);
  const Listed* newest = nullptr;
  for (const Listed& l : listed)
    if (l.id.date == date && (!newest || l.id.number > newest->id.number)) newest = &l;
  uint32_t number = 1;
  bool started_new = true;
  if (newest) {
    // Appends to the day's highest number while the line fits, so a restart continues the same
    // file. Names hold three digits, so number 999 goes on growing past the limit.
    if (newest->size + bytes <= kLogFileMost || newest->id.number >= 999) {
      number = newest->id.number;
      started_new = false;
    } else {
      number = newest->id.number + 1;
    }
  }
  std::string name = log_file_name(kind, date, number);
  int fd = open((folder_ + "/" + name).c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600);
  if (fd < 0) return -1;
  struct stat st {};
  slot.fd = fd;
  slot.name = name;
  // An existing file may already hold text, so the count starts from its real size.
  slot.size = fstat(fd, &st) == 0 ? static_cast<uint64_t>(st.st_size) : 0;
  if (started_new) {
    // Listed again after the open so that the new file counts among those kept. Sorted oldest
    // first, five files lose indexes 0 and 1, because 1 + 3 < 5 but 2 + 3 is not.
    std::vector<Listed> now = list_kind(folder_, kind);
    std::sort(now.begin(), now.end(), [](const Listed& a, const Listed& b) {
      return a.id.date != b.id.date ? a.id.date < b.id.date : a.id.number < b.id.number;
    });
    for (size_t i = 0; i + kLogFilesKept < now.size() && i < 64; ++i)
      unlink((folder_ + "/" + now[i].name).c_str());
  }
  return fd;
}

// ---- standard error ----

bool HostLog::capture_stderr() {
  if (!started_.load() || pipe_write_ >= 0) return false;
  int fds[2];
  if (pipe2(fds, O_CLOEXEC) != 0) return false;
  // Text buffered before the switch still goes to the old destination.
  std::fflush(stderr);
  // A copy of the old standard error, numbered 3 or higher to stay clear of the standard
  // descriptors. If standard error was closed there is nothing to copy and no echo.
  int echo = fcntl(STDERR_FILENO, F_GETFD) != -1 ? fcntl(STDERR_FILENO, F_DUPFD_CLOEXEC, 3) : -1;
  if (dup2(fds[1], STDERR_FILENO) < 0) {
    close(fds[0]);
    close(fds[1]);
    if (echo >= 0) close(echo);
    return false;
  }
  // Descriptor 2 is now the pipe's write end, so the extra one is closed. pipe_write_ also marks
  // the capture as done, which makes a second call return false.
  close(fds[1]);
  pipe_write_ = STDERR_FILENO;
  echo_fd_ = echo;
  std::setvbuf(stderr, nullptr, _IONBF, 0);
  int read_fd = fds[0];
  try {
    std::thread([this, read_fd] { stderr_reader(read_fd); }).detach();
  } catch (...) {
    return false;
  }
  return true;
}

// Cuts the pipe's bytes into lines, keeping an unfinished line at the front of buf for the next
// read. Runs detached and uses this, so the log must outlive it.
void HostLog::stderr_reader(int fd) {
  char buf[kLogTextMost];
  size_t have = 0;
  auto emit = [&](const char* line, size_t n) {
    if (n > 0 && line[n - 1] == '\r') --n;
    if (n == 0) return;
    // Echoed only once masked: a secret never reaches the terminal or a caller's capture.
    if (echo_fd_ >= 0) {
      std::string masked = redacted(std::string_view(line, n));
      if (!masked.empty()) {
        masked.push_back('\n');
        ssize_t ignored = write(echo_fd_, masked.data(), masked.size());
        (void)ignored;
      }
    }
    // The unmasked line goes into the ring; write_record masks it on its way to the file.
    push_utf8(kLogKindLog, std::string_view(line, n));
  };
  for (;;) {
    ssize_t got = read(fd, buf + have, sizeof buf - have);
    if (got <= 0) break;
    uint32_t wakes = 0;
    size_t kept = have;
    // Takes the wake bytes out of the text in place; kept never passes the read position, so no
    // unread byte is overwritten.
    for (ssize_t i = 0; i < got; ++i) {
      char c = buf[have + static_cast<size_t>(i)];
      if (c == 0x01)
        ++wakes;
      else
        buf[kept++] = c;
    }
    have = kept;
    size_t start = 0;
    for (size_t i = 0; i < have; ++i) {
      if (buf[i] == '\n') {
        emit(buf + start, i - start);
        start = i + 1;
      }
    }
    std::memmove(buf, buf + start, have - start);
    have -= start;
    // A line that fills the buffer is logged in pieces. Without this the next read would ask for 0
    // bytes, and its answer of 0 would look like the end of the pipe.
    if (have == sizeof buf) {
      emit(buf, have);
      have = 0;
    }
    // Counted only after the lines before it were pushed, so drain cannot see the wake while those
    // are still on their way to the ring.
    if (wakes) wakes_seen_ += wakes;
  }
  close(fd);
}

void HostLog::stop_for_exit() {
  if (!started_.load()) return;
  if (pipe_write_ >= 0) {
    // Raised before the thread runs, so drain already waits for the byte. It is taken back if the
    // thread cannot start, as drain would otherwise use up its full time.
    wakes_sent_ += 1;
    try {
      // A thread, so that a full pipe cannot hold up the exit.
      std::thread([] {
        std::fflush(stderr);
        char wake = 0x01;
        ssize_t ignored = write(STDERR_FILENO, &wake, 1);
        (void)ignored;
      }).detach();
    } catch (...) {
      wakes_sent_ -= 1;
    }
  }
  drain(300.0);
}

HostLog& process_log() {
  static HostLog* log = new HostLog();  // never destroyed: the writer outlives static destructors
  return *log;
}

// A relative XDG_STATE_HOME is ignored in favour of HOME, and a HOME that is unset, relative or
// just "/" gives no folder, which makes start_logs do nothing.
std::string log_folder_for(const std::string& app_id) {
  if (app_id.empty()) return {};
  // Logs are the program's state, not the user's data.
  std::string base;
  const char* state = std::getenv("XDG_STATE_HOME");
  if (state && state[0] == '/') {
    base = state;
  } else {
    const char* home = std::getenv("HOME");
    if (!home || home[0] != '/' || std::string_view(home) == "/") return {};
    base = std::string(home) + "/.local/state";
  }
  return base + "/" + app_id + "/logs";
}

void start_logs(const std::string& app_id, LogHooks hooks) {
  std::string folder = log_folder_for(app_id);
  if (folder.empty()) return;
  HostLog& log = process_log();
  // A second call stops here, so the exit handler is registered once.
  if (!log.start(folder, std::move(hooks))) return;
  log.capture_stderr();
  char line[64];
  std::snprintf(line, sizeof line, "logs: begun, pid=%lu", static_cast<unsigned long>(getpid()));
  log.push_utf8(kLogKindLog, line);
  std::atexit([] { process_log().stop_for_exit(); });
}

}  // namespace ulra::os
