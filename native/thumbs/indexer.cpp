#include "native/thumbs/indexer.h"

#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include "native/files/files.h"
#include "native/frames/decoder.h"
#include "native/frames/frame_decode.h"
#include "native/frames/video_decoder.h"
#include "native/mp4/box_reader.h"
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
  // The app asked for its pictures before they were made: its end is worth a redraw, and a
  // paced job making it goes on at full speed.
  std::shared_ptr<std::atomic<bool>> asked = std::make_shared<std::atomic<bool>>(false);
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
  // Files nobody asked for are made one at a time, paced (below).
  bool background_running = false;
  std::atomic<int32_t> asked_done{0};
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
  e.asked->store(clip);
  ix.entries.emplace(path, std::move(e));
  count_pending_index(ix);
  start_index_workers(ix);
  ix.wake.notify_all();
}

// Highest priority first; among equals the greatest path. A file nobody asked for (priority
// 0) is taken only while no other worker makes one.
IndexEntry* next_job(Index& ix, std::string& key) {
  IndexEntry* best = nullptr;
  for (auto it = ix.entries.rbegin(); it != ix.entries.rend(); ++it) {
    if (it->second.state != 0) continue;
    if (!best || it->second.priority > best->priority) {
      best = &it->second;
      key = it->first;
    }
  }
  if (best && best->priority == 0 && ix.background_running) return nullptr;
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
thread_local uint64_t strip_index_reads = 0;
std::atomic<bool> demuxer_reads_only{false};

// An MP4 file, not fragmented, of one video track in one sample description whose samples
// carry no composition offsets: the demuxer's index then holds the time it gives each of them.
bool times_are_index_times(const std::string& path) {
  std::optional<Bytes> moov = read_moov_box(path);
  if (!moov || mp4_find_box(*moov, 0, moov->size(), {"mvex"})) return false;
  const Bytes& m = *moov;
  const std::vector<Mp4Box> top = mp4_boxes(m, 0, m.size());
  const Mp4Box* video = nullptr;
  for (const Mp4Box& b : top) {
    if (b.type != "trak") continue;
    BoxRange hdlr = mp4_find_box(m, b.start, b.end, {"mdia", "hdlr"});
    if (hdlr && hdlr->second - hdlr->first >= 12 &&
        std::string(m.begin() + static_cast<long>(hdlr->first) + 8,
                    m.begin() + static_cast<long>(hdlr->first) + 12) == "vide") {
      if (video) return false;
      video = &b;
    }
  }
  if (!video) return false;
  BoxRange stsd = mp4_find_box(m, video->start, video->end, {"mdia", "minf", "stbl", "stsd"});
  if (!stsd || stsd->second - stsd->first < 8) return false;
  const uint8_t* n = m.data() + stsd->first + 4;
  if ((uint32_t{n[0]} << 24 | uint32_t{n[1]} << 16 | uint32_t{n[2]} << 8 | n[3]) != 1) return false;
  // Only the video track's samples are made; an edit moves both times alike, whatever the
  // movie's timescale.
  std::optional<Mp4Track> t = mp4_track(m, video->start, video->end, 1000, -1);
  if (!t || t->samples.empty()) return false;
  for (const Mp4Sample& s : t->samples)
    if (s.pts != s.dts) return false;
  return true;
}

double thread_cpu_s() {
  timespec ts{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
  return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) / 1e9;
}

// The pace of files nobody asked for: a long buffer's thumbnails are made in the background
// at a small share of one core, so a viewer left alone on it stays quiet; the credit a pause
// leaves is capped, so no burst follows a quiet spell. Decoded on one thread, a job's cost is
// its worker's own processor time. Shared by the workers; one background job runs at a time.
struct BackgroundPace {
  std::mutex lock;
  double share = 0.025;      // of one core
  double most_credit = 0.1;  // processor seconds
  double credit = most_credit;
  std::chrono::steady_clock::time_point topped_up = std::chrono::steady_clock::now();
};

BackgroundPace& background_pace() {
  static BackgroundPace* p = new BackgroundPace;
  return *p;
}

// Set on the thread making a file nobody asked for: each decoded picture spends its cost from
// the shared credit and sleeps off any debt, unless the app asks for the file meanwhile.
struct PacedJob {
  std::shared_ptr<std::atomic<bool>> asked;
  double cpu_mark = 0;
};
thread_local PacedJob* paced_job = nullptr;

void pace_point() {
  PacedJob* job = paced_job;
  if (!job) return;
  double cpu = thread_cpu_s();
  double spent = cpu - job->cpu_mark;
  job->cpu_mark = cpu;
  BackgroundPace& p = background_pace();
  double debt = 0, share = 0;
  {
    std::lock_guard<std::mutex> hold(p.lock);
    auto now = std::chrono::steady_clock::now();
    double waited = std::chrono::duration<double>(now - p.topped_up).count();
    p.topped_up = now;
    p.credit = std::min(p.most_credit, p.credit + waited * p.share);
    p.credit -= spent;
    debt = -p.credit;
    share = p.share;
  }
  // Asked for meanwhile: the file is wanted on screen, so it is finished at full speed.
  while (debt > 0 && share > 0 && !job->asked->load()) {
    double step = std::min(debt / share, 0.25);
    std::this_thread::sleep_for(std::chrono::duration<double>(step));
    debt -= step * share;
  }
}

// Each thread making strips keeps its decoder from one file to the next: a buffer's segments
// share their stream parameters, and a decoder opened for each file would fault in fresh
// buffers and tables for each. An index worker lets it go when it runs out of work.
std::unique_ptr<VideoDecoder>& kept_strip_decoder() {
  thread_local std::unique_ptr<VideoDecoder> kept;
  return kept;
}

// The strip's converted picture, kept with the decoder: made and freed for each file, its
// quarter of a megabyte went back to the system and was faulted in again for the next.
Bytes& kept_strip_pixels() {
  thread_local Bytes pixels;
  return pixels;
}

// The first whole second at or after t (t > 0).
int64_t second_at_or_after(int64_t t) { return ((t - 1) / kSecond + 1) * kSecond; }

}  // namespace

uint64_t thumbnail_frames_decoded() { return strip_decodes; }

uint64_t thumbnail_packets_from_index() { return strip_index_reads; }

void read_strip_packets_through_demuxer(bool on) { demuxer_reads_only.store(on); }

void set_background_index_pace(double share, double most_credit) {
  BackgroundPace& p = background_pace();
  std::lock_guard<std::mutex> hold(p.lock);
  p.share = share;
  p.most_credit = most_credit;
  p.credit = std::min(p.credit, most_credit);
}

// 1 thumbnails made, 0 failed or none, 2 stuck (a frame did not arrive in time).
int generate_thumbnails(const std::string& path, double duration_ms, bool plain,
                        std::vector<ThumbEntry>& out, int threads) {
  // A plain retry, after a file got stuck, starts from a decoder of its own.
  std::unique_ptr<VideoDecoder>& kept = kept_strip_decoder();
  if (plain) kept.reset();
  if (!plain && !kept) kept = std::make_unique<VideoDecoder>();
  // A decoder left in an unknown state (a failed open, a stuck or failed strip) is not kept.
  struct Keep {
    std::unique_ptr<VideoDecoder>& kept;
    bool ok = false;
    ~Keep() {
      if (!ok) kept.reset();
    }
  } keep{kept};
  VideoReader r;
  // Thumbnail mode: only key frames are decoded, on two decoder threads; the container's
  // stream description is enough to start.
  if (!r.open(path, !plain, plain && threads != 1 ? 0 : threads, plain, kept.get()))
    return r.timed_out() ? 2 : 0;
  int w = r.width(), h = r.height();
  if (w <= 0 || h <= 0) return 0;
  // The key packets come from the index where its times are the demuxer's: each one read
  // through the demuxer was a fresh block of a few hundred kilobytes, faulted in anew.
  const bool from_index = !plain && !demuxer_reads_only.load() && times_are_index_times(path) &&
                          r.read_keys_from_index();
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
  Bytes& bgr = kept_strip_pixels();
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
      pace_point();
    }
  };
  for (;;) {
    int64_t pts = 0;
    bool more = r.next_key_packet(pts);
    if (more && from_index) ++strip_index_reads;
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
  // A kept decoder is pushed empty rather than drained where it can be: a drained one is
  // flushed for the next file.
  while (r.push_out()) take_frames();
  r.end_of_packets();
  take_frames();
  keep.ok = !out.empty();
  return out.empty() ? 0 : 1;
}

void release_thumbnail_decoder() {
  kept_strip_decoder().reset();
  Bytes().swap(kept_strip_pixels());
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
      // Out of work: the kept decoder goes (its threads and buffers), outside the lock.
      if (kept_strip_decoder() || kept_strip_pixels().capacity() != 0) {
        hold.unlock();
        release_thumbnail_decoder();
        hold.lock();
        continue;
      }
      ix.wake.wait(hold);
      continue;
    }
    e->state = 1;
    ix.taken.push_back(key);
    std::u16string path = e->path, stem = e->stem, folder = ix.folder;
    double duration = e->duration_ms;
    bool plain = e->plain;
    const bool background = e->priority == 0;
    if (background) ix.background_running = true;
    PacedJob pacing{e->asked, thread_cpu_s()};
    hold.unlock();
    // A background job decodes on its worker alone, so that its worker's time is its cost.
    paced_job = background ? &pacing : nullptr;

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
    int result =
        from_disk ? 1 : generate_thumbnails(key, duration, plain, thumbs, background ? 1 : 2);
    pace_point();  // a file read from disk spends its (small) cost too
    paced_job = nullptr;
    if (trace) {
      std::printf("ROVEL_INDEX %s %llu ms %zu thumbs%s%s%s\n", key.c_str(),
                  static_cast<unsigned long long>(steady_ms() - started), thumbs.size(),
                  from_disk ? " (disk)" : "", plain ? " (plain)" : "", result == 2 ? " STUCK" : "");
      std::fflush(stdout);
    }
    if (result == 2 && !plain) {
      hold.lock();
      if (background) ix.background_running = false;
      auto it = ix.entries.find(key);
      if (it != ix.entries.end() && !it->second.forgotten) {
        it->second.plain = true;
        it->second.state = 0;
        ix.wake.notify_all();
        continue;
      }
      hold.unlock();
    }
    if (result == 1 && !from_disk && !stem.empty() && !folder.empty())
      write_thumbs_file(folder, stem, thumbs, thumbs_path);

    std::u16string doomed;
    hold.lock();
    if (background) {
      ix.background_running = false;
      ix.wake.notify_all();  // the next background file may start
    }
    auto it = ix.entries.find(key);
    if (it != ix.entries.end()) {
      if (it->second.forgotten) {
        if (!folder.empty() && !stem.empty()) doomed = thumbs_file_name(folder, stem);
        ix.entries.erase(it);
      } else {
        it->second.thumbs = std::move(thumbs);
        it->second.thumbs_path = thumbs_path;
        it->second.state = result == 1 ? 2 : -1;
        if (it->second.asked->load()) ix.asked_done.fetch_add(1);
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
  if (it == ix.entries.end()) return;
  if (it->second.state == 0 || it->second.state == 1) it->second.asked->store(true);
  if (it->second.state == 0) {
    it->second.priority = ++ix.priority_counter;
    ix.wake.notify_all();  // a worker held back for the paced lane may take it
  }
}

int32_t index_pending_count() { return index().pending.load(); }

int32_t index_asked_done() { return index().asked_done.load(); }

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
  if (it->second.state == 0 || it->second.state == 1) it->second.asked->store(true);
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
