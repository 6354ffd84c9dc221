/*
 * Serves byte ranges of segment files from a small set of open handles and reads requested files
 * ahead on a background thread. That thread discards the bytes: its reads serve to bring the file
 * into the system's cache, and its handle then joins the set. One lock guards the shared state,
 * while an atomic generation lets a newer request or a closing interrupt a running read-ahead
 * without taking it.
 */
#include "native/player/segment_reads.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <new>
#include <thread>

namespace rovel::native {
namespace {

constexpr int kSlots = 6;
constexpr size_t kHistory = 64;
constexpr size_t kPending = 3;
constexpr size_t kBlock = 1 << 20;

// A negative fd marks a free slot; the smallest stamp is the least recently used.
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

// Never deleted, so the detached thread can still use it while the process exits.
SegmentCache& cache() {
  static SegmentCache* c = new SegmentCache;
  return *c;
}

int open_segment_file(const std::string& path) {
  return ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
}

// Changes nothing when copying the path runs out of memory.
bool segment_cache_insert(SegmentCache& c, const std::string& path, int fd) {
  std::string name = path;
  int taken = -1;
  int oldest = -1;
  for (int i = 0; i < kSlots; ++i) {
    Slot& s = c.slots[i];
    // Slots fill from the front and are emptied all together, so no later slot can hold the path
    // once a free one is met.
    if (s.fd < 0) {
      taken = i;
      break;
    }
    if (s.path == path) return false;
    if (oldest < 0 || s.stamp < c.slots[oldest].stamp) oldest = i;
  }
  // The caller holds the lock. After true the cache owns fd; after false the caller still does.
  if (taken < 0) {
    taken = oldest;
    ::close(c.slots[taken].fd);
  }
  Slot& s = c.slots[taken];
  s.path = std::move(name);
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
      // The newest request is served first.
      path = c.pending.back();
      c.pending.pop_back();
      generation = c.generation.load();
      closings = c.closings;
    }
    int fd = open_segment_file(path);
    if (fd < 0) continue;
    off_t at = 0;
    // Stops at the end of the file, on an error, or when the generation moves on.
    while (c.generation.load() == generation) {
      ssize_t n = ::pread(fd, buffer.data(), buffer.size(), at);
      if (n <= 0) break;
      at += n;
    }
    bool kept = false;
    {
      std::lock_guard<std::mutex> hold(c.lock);
      try {
        if (c.closings == closings) kept = segment_cache_insert(c, path, fd);
      } catch (const std::bad_alloc&) {
      }
    }
    if (!kept) ::close(fd);
  }
}

// The cached handle of path, else a newly opened one, cached; -1 when it does not open.
int segment_handle(SegmentCache& c, const std::string& path) {
  for (Slot& s : c.slots) {
    if (s.fd >= 0 && s.path == path) {
      s.stamp = ++c.use_counter;
      return s.fd;
    }
  }
  int fd = open_segment_file(path);
  if (fd < 0) return -1;
  try {
    // The result can be ignored: the search above, under the same lock, has just shown that the
    // path is not cached.
    segment_cache_insert(c, path, fd);
  } catch (const std::bad_alloc&) {
    ::close(fd);
    throw;
  }
  return fd;
}

}  // namespace

std::vector<uint8_t> read_segment_range(const std::string& path, double offset, int32_t count) {
  if (count < 1) return {};
  std::vector<uint8_t> out;
  try {
    SegmentCache& c = cache();
    // Held through the reads, so no other thread can evict and close the handle meanwhile.
    std::lock_guard<std::mutex> hold(c.lock);
    int fd = segment_handle(c, path);
    // The negated comparison also rejects NaN, and the upper limit keeps the cast within off_t.
    if (fd < 0 || !(offset >= 0) || offset >= 9.2e18) return {};
    off_t at = static_cast<off_t>(offset);
    // The buffer holds what the file has from the offset on, not what was asked for: a
    // size read from a damaged table must not become a huge allocation.
    size_t want = static_cast<size_t>(count);
    struct stat st;
    if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode)) {
      if (at >= st.st_size) return {};
      // In a file of 1000 bytes, offset 900 with a count of 500 gives want = 100.
      want = std::min<size_t>(want, static_cast<size_t>(st.st_size - at));
    }
    out.resize(want);
    size_t got = 0;
    while (got < want) {
      ssize_t n = ::pread(fd, out.data() + got, want - got, at + static_cast<off_t>(got));
      // The end of the file or an error ends the loop, and the bytes read so far are returned.
      if (n <= 0) break;
      got += static_cast<size_t>(n);
    }
    out.resize(got);
  } catch (...) {
    // Out of memory reads as a failed read: no bytes.
    return {};
  }
  return out;
}

void prefetch_segment(const std::string& path) {
  SegmentCache& c = cache();
  std::lock_guard<std::mutex> hold(c.lock);
  // A path still in the history is not queued again, even if it has already left the pending list.
  for (const std::string& p : c.history)
    if (p == path) return;
  c.history.push_back(path);
  if (c.history.size() > kHistory) c.history.pop_front();
  c.pending.push_back(path);
  if (c.pending.size() > kPending) c.pending.pop_front();
  // Makes the read-ahead in progress stop, so the thread turns to this request.
  c.generation.fetch_add(1);
  if (!c.started) {
    c.started = true;
    try {
      std::thread(prefetch_thread).detach();
    } catch (...) {
      // Lets a later request try to start the thread again.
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
  // Keeps a read-ahead that is still running from putting its handle back into the emptied cache.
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

// A copy, oldest first; the thread takes from the other end.
std::vector<std::string> segment_prefetch_pending() {
  SegmentCache& c = cache();
  std::lock_guard<std::mutex> hold(c.lock);
  return {c.pending.begin(), c.pending.end()};
}

}  // namespace rovel::native
