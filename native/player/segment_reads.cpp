#include "native/player/segment_reads.h"

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>

namespace rovel::native {
namespace {

constexpr int kSlots = 6;
constexpr size_t kHistory = 64;
constexpr size_t kPending = 3;
constexpr size_t kBlock = 1 << 20;

struct Slot {
  std::string path;
  int fd = -1;
  uint64_t stamp = 0;
};

struct SegmentCache {
  std::mutex lock;
  std::condition_variable wake;
  Slot slots[kSlots];
  uint64_t use_counter = 0;
  std::deque<std::string> history;
  std::deque<std::string> pending;
  bool started = false;
  std::atomic<int32_t> generation{0};
  // Counts closings only, so the read-ahead thread can tell a newer request
  // (its handle is still welcome) from a closed cache (it must not come back).
  uint64_t closings = 0;
};

SegmentCache& cache() {
  static SegmentCache* c = new SegmentCache;
  return *c;
}

int open_segment_file(const std::string& path) {
  return ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
}

bool segment_cache_insert(SegmentCache& c, const std::string& path, int fd) {
  int taken = -1;
  int oldest = -1;
  for (int i = 0; i < kSlots; ++i) {
    Slot& s = c.slots[i];
    if (s.fd < 0) {
      taken = i;
      break;
    }
    if (s.path == path) return false;
    if (oldest < 0 || s.stamp < c.slots[oldest].stamp) oldest = i;
  }
  if (taken < 0) {
    taken = oldest;
    ::close(c.slots[taken].fd);
  }
  Slot& s = c.slots[taken];
  s.path = path;
  s.fd = fd;
  s.stamp = ++c.use_counter;
  return true;
}

void prefetch_thread() {
  SegmentCache& c = cache();
  std::vector<uint8_t> buffer(kBlock);
  for (;;) {
    std::string path;
    int32_t generation;
    uint64_t closings;
    {
      std::unique_lock<std::mutex> hold(c.lock);
      c.wake.wait(hold, [&] { return !c.pending.empty(); });
      path = c.pending.back();
      c.pending.pop_back();
      generation = c.generation.load();
      closings = c.closings;
    }
    int fd = open_segment_file(path);
    if (fd < 0) continue;
    off_t at = 0;
    while (c.generation.load() == generation) {
      ssize_t n = ::pread(fd, buffer.data(), buffer.size(), at);
      if (n <= 0) break;
      at += n;
    }
    bool kept = false;
    {
      std::lock_guard<std::mutex> hold(c.lock);
      if (c.closings == closings) kept = segment_cache_insert(c, path, fd);
    }
    if (!kept) ::close(fd);
  }
}

}  // namespace

std::vector<uint8_t> read_segment_range(const std::string& path, double offset, int32_t count) {
  if (count < 1) return {};
  std::vector<uint8_t> out(static_cast<size_t>(count));
  SegmentCache& c = cache();
  std::lock_guard<std::mutex> hold(c.lock);
  int fd = -1;
  for (Slot& s : c.slots) {
    if (s.fd >= 0 && s.path == path) {
      s.stamp = ++c.use_counter;
      fd = s.fd;
      break;
    }
  }
  if (fd < 0) {
    fd = open_segment_file(path);
    if (fd >= 0) segment_cache_insert(c, path, fd);
  }
  size_t got = 0;
  if (fd >= 0 && offset >= 0 && offset < 9.2e18) {
    off_t at = static_cast<off_t>(offset);
    while (got < out.size()) {
      ssize_t n = ::pread(fd, out.data() + got, out.size() - got, at + static_cast<off_t>(got));
      if (n <= 0) break;
      got += static_cast<size_t>(n);
    }
  }
  out.resize(got);
  return out;
}

void prefetch_segment(const std::string& path) {
  SegmentCache& c = cache();
  std::lock_guard<std::mutex> hold(c.lock);
  for (const std::string& p : c.history)
    if (p == path) return;
  c.history.push_back(path);
  if (c.history.size() > kHistory) c.history.pop_front();
  c.pending.push_back(path);
  if (c.pending.size() > kPending) c.pending.pop_front();
  c.generation.fetch_add(1);
  if (!c.started) {
    c.started = true;
    try {
      std::thread(prefetch_thread).detach();
    } catch (...) {
      c.started = false;
      c.pending.clear();
    }
  }
  c.wake.notify_one();
}

void close_segment_files() {
  SegmentCache& c = cache();
  std::lock_guard<std::mutex> hold(c.lock);
  for (Slot& s : c.slots) {
    if (s.fd >= 0) ::close(s.fd);
    s = Slot{};
  }
  c.history.clear();
  c.pending.clear();
  ++c.closings;
  c.generation.fetch_add(1);
}

bool segment_cache_holds(const std::string& path) {
  SegmentCache& c = cache();
  std::lock_guard<std::mutex> hold(c.lock);
  for (const Slot& s : c.slots)
    if (s.fd >= 0 && s.path == path) return true;
  return false;
}

std::vector<std::string> segment_prefetch_pending() {
  SegmentCache& c = cache();
  std::lock_guard<std::mutex> hold(c.lock);
  return {c.pending.begin(), c.pending.end()};
}

}  // namespace rovel::native
