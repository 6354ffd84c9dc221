#include "native/thumbs/indexer.h"

#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <mutex>
#include <thread>

#include "native/files/files.h"
#include "native/frames/decoder.h"
#include "native/frames/frame_decode.h"
#include "native/thumbs/thumb_file.h"

namespace rovel::native {
namespace {

struct IndexEntry {
  std::u16string path;
  std::u16string stem;
  double duration_ms = 0;
  int32_t state = 0;
  int64_t priority = 0;
  bool forgotten = false;
  bool plain = false;
  std::vector<ThumbEntry> thumbs;
  std::u16string thumbs_path;
};

struct Index {
  std::mutex lock;
  std::condition_variable wake;
  std::map<std::string, IndexEntry> entries;
  std::u16string folder;
  int64_t priority_counter = 0;
  std::atomic<int32_t> pending{0};
  bool started = false;
  bool held = false;
  std::vector<std::string> taken;
  std::mutex budget_lock;
  std::condition_variable budget_wake;
  int32_t decode_budget = 3;
};

Index& index() {
  static Index* i = new Index;
  return *i;
}

void count_pending_index(Index& ix) {
  int32_t n = 0;
  for (auto& [k, e] : ix.entries)
    if (e.state == 0 || e.state == 1) ++n;
  ix.pending.store(n);
}

void index_worker();

void start_index_workers(Index& ix) {
  if (ix.started) return;
  ix.started = true;
  for (int i = 0; i < 3; ++i) std::thread(index_worker).detach();
}

void queue(const std::string& path, double duration_ms, bool clip) {
  Index& ix = index();
  std::lock_guard<std::mutex> hold(ix.lock);
  auto it = ix.entries.find(path);
  if (it != ix.entries.end()) {
    // Queued again after being forgotten while a worker held it: the entry
    // stays, so the worker's result is kept instead of thrown away.
    it->second.forgotten = false;
    return;
  }
  IndexEntry e;
  e.path = wide_from_utf8z(path);
  e.stem = clip ? std::u16string() : thumbs_stem(e.path);
  e.duration_ms = duration_ms;
  e.priority = clip ? ++ix.priority_counter : 0;
  ix.entries.emplace(path, std::move(e));
  count_pending_index(ix);
  start_index_workers(ix);
  ix.wake.notify_all();
}

// Highest priority first; among equals the greatest path.
IndexEntry* next_job(Index& ix, std::string& key) {
  IndexEntry* best = nullptr;
  for (auto it = ix.entries.rbegin(); it != ix.entries.rend(); ++it) {
    if (it->second.state != 0) continue;
    if (!best || it->second.priority > best->priority) {
      best = &it->second;
      key = it->first;
    }
  }
  return best;
}

struct Budget {
  Index& ix;
  int units;
  Budget(Index& i, int u) : ix(i), units(u) {
    std::unique_lock<std::mutex> hold(ix.budget_lock);
    ix.budget_wake.wait(hold, [&] { return ix.decode_budget >= units; });
    ix.decode_budget -= units;
  }
  ~Budget() {
    {
      std::lock_guard<std::mutex> hold(ix.budget_lock);
      ix.decode_budget += units;
    }
    ix.budget_wake.notify_all();
  }
};

}  // namespace

namespace {

constexpr int64_t kSecond = 10000000;  // in 100 ns units
thread_local uint64_t strip_decodes = 0;

// The first whole second at or after t (t > 0).
int64_t second_at_or_after(int64_t t) { return ((t - 1) / kSecond + 1) * kSecond; }

}  // namespace

uint64_t thumbnail_frames_decoded() { return strip_decodes; }

// 1 thumbnails made, 0 failed or none, 2 stuck (a frame did not arrive in time).
int generate_thumbnails(const std::string& path, double duration_ms, bool plain,
                        std::vector<ThumbEntry>& out) {
  VideoReader r;
  // Thumbnail mode: only key frames are decoded, on two decoder threads; the container's
  // stream description is enough to start.
  if (!r.open(path, !plain, plain ? 0 : 2, plain)) return r.timed_out() ? 2 : 0;
  int w = r.width(), h = r.height();
  if (w <= 0 || h <= 0) return 0;
  Budget budget(index(), static_cast<int64_t>(w) * h > 3686400 ? 3 : 1);
  int tw, th;
  thumbnail_size(w, h, tw, th);
  // A claimed duration only bounds the seconds; the end of the stream ends the strip.
  int64_t end = 0;
  if (duration_ms > 0)
    end = duration_ms < 9e11 ? static_cast<int64_t>(duration_ms * 10000) : INT64_MAX;
  // Each whole second below the end (and 0) shows the key frame at or before it, or the first
  // key frame for a second before all of them, as a backward seek to it would, unless the
  // last picture is already at or past it. The key packets are read in file order, and one is
  // decoded only when the next key packet shows that some second falls to it: each shown key
  // frame is decoded once, and one that no second shows is not decoded at all.
  int64_t next = 0;   // the first second not yet given a key frame
  int64_t last = -1;  // presentation time of the last key frame decoded
  int64_t last_shown = -1;
  bool held = false;
  int64_t held_pts = 0;
  Bytes bgr;
  auto take_frames = [&] {
    YuvView v;
    int64_t ts = 0;
    while (r.ready_frame(v, ts)) {
      ++strip_decodes;
      if (ts == last_shown) continue;
      cpu_frame_to_pixels(bgr, v, tw, th);
      Bytes jpeg = encode_jpeg(bgr, tw, th);
      if (!jpeg.empty()) out.push_back(ThumbEntry{ts / 10000, std::move(jpeg), 0, 0});
      last_shown = ts;
    }
  };
  for (;;) {
    int64_t pts = 0;
    bool more = r.next_key_packet(pts);
    if (!more && r.timed_out()) {
      out.clear();
      return 2;
    }
    if (held) {
      // The seconds before this key frame, or all the rest at the end, fall to the held one.
      int64_t until = more ? pts : INT64_MAX;
      int64_t t = next;
      if (last >= 0 && t <= last) t = second_at_or_after(last + 1);
      if (t < until && (t < end || t == 0)) {
        r.decode_held_packet();
        take_frames();
        last = held_pts;
      }
      if (more && until > next) next = second_at_or_after(until);
    }
    if (!more || (next > 0 && next >= end)) break;
    held = true;
    held_pts = pts;
  }
  r.end_of_packets();
  take_frames();
  return out.empty() ? 0 : 1;
}

namespace {

void index_worker() {
  setpriority(PRIO_PROCESS, static_cast<id_t>(::syscall(SYS_gettid)), 5);
  bool trace = [] {
    const char* t = std::getenv("ROVEL_TRACE");
    return t && std::string(t) == "1";
  }();
  Index& ix = index();
  std::unique_lock<std::mutex> hold(ix.lock);
  for (;;) {
    std::string key;
    IndexEntry* e = ix.held ? nullptr : next_job(ix, key);
    if (!e) {
      ix.wake.wait(hold);
      continue;
    }
    e->state = 1;
    ix.taken.push_back(key);
    std::u16string path = e->path, stem = e->stem, folder = ix.folder;
    double duration = e->duration_ms;
    bool plain = e->plain;
    hold.unlock();

    std::vector<ThumbEntry> thumbs;
    std::u16string thumbs_path;
    bool from_disk = false;
    if (!stem.empty()) {
      std::u16string adjacent = adjacent_thumbs_file(path);
      if (!adjacent.empty() && read_thumbs_file(adjacent, thumbs)) {
        thumbs_path = adjacent;
        from_disk = true;
      } else if (!folder.empty()) {
        std::u16string own = thumbs_file_name(folder, stem);
        if (read_thumbs_file(own, thumbs)) {
          thumbs_path = own;
          from_disk = true;
        }
      }
    }
    int64_t started = steady_ms();
    int result = from_disk ? 1 : generate_thumbnails(key, duration, plain, thumbs);
    if (trace) {
      std::printf("ROVEL_INDEX %s %llu ms %zu thumbs%s%s%s\n", key.c_str(),
                  static_cast<unsigned long long>(steady_ms() - started), thumbs.size(),
                  from_disk ? " (disk)" : "", plain ? " (plain)" : "", result == 2 ? " STUCK" : "");
      std::fflush(stdout);
    }
    if (result == 2 && !plain) {
      hold.lock();
      auto it = ix.entries.find(key);
      if (it != ix.entries.end() && !it->second.forgotten) {
        it->second.plain = true;
        it->second.state = 0;
        continue;
      }
      hold.unlock();
    }
    if (result == 1 && !from_disk && !stem.empty() && !folder.empty())
      write_thumbs_file(folder, stem, thumbs, thumbs_path);

    std::u16string doomed;
    hold.lock();
    auto it = ix.entries.find(key);
    if (it != ix.entries.end()) {
      if (it->second.forgotten) {
        if (!folder.empty() && !stem.empty()) doomed = thumbs_file_name(folder, stem);
        ix.entries.erase(it);
      } else {
        it->second.thumbs = std::move(thumbs);
        it->second.thumbs_path = thumbs_path;
        it->second.state = result == 1 ? 2 : -1;
      }
    }
    count_pending_index(ix);
    if (!doomed.empty()) {
      hold.unlock();
      close_thumbs_handle(doomed);
      std::string name = utf8_from_wide(doomed);
      ::unlink(name.c_str());
      hold.lock();
    }
  }
}

}  // namespace

void hold_index_workers(bool hold) {
  Index& ix = index();
  std::lock_guard<std::mutex> lock(ix.lock);
  ix.held = hold;
  ix.wake.notify_all();
}

std::vector<std::string> index_taken_order() {
  Index& ix = index();
  std::lock_guard<std::mutex> lock(ix.lock);
  return ix.taken;
}

void set_thumbs_folder(const std::string& folder) {
  Index& ix = index();
  std::lock_guard<std::mutex> hold(ix.lock);
  ix.folder = wide_from_utf8z(folder);
}

void index_segment(const std::string& path, double duration_ms) { queue(path, duration_ms, false); }
void index_clip(const std::string& path, double duration_ms) { queue(path, duration_ms, true); }

void prioritise_index(const std::string& path) {
  Index& ix = index();
  std::lock_guard<std::mutex> hold(ix.lock);
  auto it = ix.entries.find(path);
  if (it != ix.entries.end() && it->second.state == 0) it->second.priority = ++ix.priority_counter;
}

int32_t index_pending_count() { return index().pending.load(); }

int32_t index_state_of(const std::string& path) {
  Index& ix = index();
  std::lock_guard<std::mutex> hold(ix.lock);
  auto it = ix.entries.find(path);
  return it == ix.entries.end() ? -100 : it->second.state;
}

double thumbnail_time_at(const std::string& path, double time_ms) {
  Index& ix = index();
  std::lock_guard<std::mutex> hold(ix.lock);
  auto it = ix.entries.find(path);
  if (it == ix.entries.end()) return -1;
  if (it->second.state == -1) return -2;
  const ThumbEntry* t = nearest_thumbnail(it->second.thumbs, time_ms);
  return t ? static_cast<double>(t->time) : -1;
}

std::vector<uint8_t> thumbnail_bytes_at(const std::string& path, double time_ms) {
  Index& ix = index();
  std::u16string file;
  int64_t offset = 0;
  uint32_t length = 0;
  {
    std::lock_guard<std::mutex> hold(ix.lock);
    auto it = ix.entries.find(path);
    if (it == ix.entries.end()) return {};
    const ThumbEntry* t = nearest_thumbnail(it->second.thumbs, time_ms);
    if (!t) return {};
    if (!t->bytes.empty()) return t->bytes;
    if (t->length == 0 || it->second.thumbs_path.empty()) return {};
    file = it->second.thumbs_path;
    offset = t->offset;
    length = t->length;
  }
  std::vector<uint8_t> out;
  read_thumbnail_bytes(file, offset, length, out);
  return out;
}

void forget_segment_thumbs(const std::string& path) {
  Index& ix = index();
  std::u16string doomed, held;
  {
    std::lock_guard<std::mutex> hold(ix.lock);
    auto it = ix.entries.find(path);
    if (it == ix.entries.end()) return;
    if (it->second.state == 1) {
      it->second.forgotten = true;
    } else {
      if (!ix.folder.empty() && !it->second.stem.empty())
        doomed = thumbs_file_name(ix.folder, it->second.stem);
      held = it->second.thumbs_path;
      ix.entries.erase(it);
    }
    count_pending_index(ix);
  }
  if (!held.empty()) close_thumbs_handle(held);
  if (!doomed.empty()) {
    close_thumbs_handle(doomed);
    std::string name = utf8_from_wide(doomed);
    ::unlink(name.c_str());
  }
}

}  // namespace rovel::native
