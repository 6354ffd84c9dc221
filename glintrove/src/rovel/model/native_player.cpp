#include "rovel/model/native_player.h"

#include "native/player/segment_reads.h"
#include "rovel/common/app_shell.h"
#include "rovel/model/fps_stats.h"
#include "rovel/model/segments.h"
#include "rovel/store/data_folder.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>

namespace rovel {

namespace {
// How far ahead of the clock a playing picture is given to the decoder (ms of the recording):
// the host puts each at its time by itself, so a window thread away for longer than a picture
// (a busy machine) must have handed it over before it left.
constexpr double kDecodeLeadMs = 250;
// At most this many samples past the one due: the host keeps 12 decoded pictures, and more
// ahead of the clock (a fast rate) would push out the next ones due.
constexpr std::int32_t kMostSamplesAhead = 9;
// The earliest shown of the next few samples from `from` in decode order: a picture the
// decoder reorders (shown before the one decoded ahead of it) needs the samples up to it
// by its own time.
double earliest_pts(const MediaTrack& track, std::int32_t from) {
  double t = track.pts_ms(from);
  for (std::int32_t i = from + 1; i < std::min(track.count(), from + 4); ++i)
    t = std::min(t, track.pts_ms(i));
  return t;
}
}  // namespace

std::string shortest_number(double v) {
  char buf[32];
  auto r = std::to_chars(buf, buf + sizeof buf, v);
  return std::string(buf, r.ptr);
}

void native_trace(const std::string& message) {
  if (env_get("ROVEL_TRACE") != u"1") return;
  log_line(from_utf8("ROVEL native " + message));
}

Located locate_over(std::int32_t count, const std::function<double(std::int32_t)>& start,
                    const std::function<double(std::int32_t)>& duration, double position) {
  if (count <= 0) return {};
  std::int32_t lo = 0, hi = count;
  while (lo < hi) {
    std::int32_t mid = lo + (hi - lo) / 2;
    if (start(mid) > position) {
      hi = mid;
    } else {
      lo = mid + 1;
    }
  }
  std::int32_t c = lo - 1;
  if (c < 0) return {};
  if (position < start(c) + duration(c)) return {c, position - start(c)};
  if (c + 1 < count) return {c + 1, 0};
  return {c, std::max(0.0, duration(c) - 100)};
}

Located locate_in_buffer(double position) {
  const auto& list = segment_list();
  double first = buffer_start();
  return locate_over(
      static_cast<std::int32_t>(list.size()),
      [&](std::int32_t i) { return list[i].startMs - first; },
      [&](std::int32_t i) { return list[i].durationMs; }, position);
}

double sound_follow_rate(double rate, double late) {
  if (std::fabs(late) < 12) return rate;
  return rate * (1 + std::clamp(late / 500, -0.08, 0.08));
}

NativePlayer::~NativePlayer() {
  cancel_timer(pump_timer);
  cancel_timer(scrub_timer);
  cancel_timer(seek_timer);
  cancel_timer(sound.pump_timer);
  cancel_timer(sound.retry_timer);
  release_sound();
}

PlayerStream& NativePlayer::stream() {
  if (!stream_record) {
    StreamReports reports{[this](double t) { on_frame(t); }, [this] { on_broken(); },
                          [](double t) {
                            if (fps_enabled()) fps_note_presented(t);
                          }};
    stream_record = make_stream ? make_stream(std::move(reports))
                                : std::make_unique<HostStream>(std::move(reports));
  }
  return *stream_record;
}

std::vector<native::Mp4Track> NativePlayer::tracks_of(const std::string& path) const {
  return read_tracks ? read_tracks(path) : native::mp4_tracks(path);
}
Bytes NativePlayer::bytes_of(const std::string& path, double offset, std::int32_t size) const {
  return read_range ? read_range(path, offset, size)
                    : native::read_segment_range(path, offset, size);
}
void NativePlayer::prefetch_file(const std::string& path) const {
  if (prefetch) {
    prefetch(path);
  } else {
    native::prefetch_segment(path);
  }
}

ulra::Signal<std::optional<double>>& shown_picture_clock() {
  static auto* s = new ulra::Signal<std::optional<double>>(std::nullopt);
  return *s;
}

double due_clock(const PlayAnchor& anchor, double position_ms) {
  double rate = anchor.rate > 0 ? anchor.rate : 1;
  return anchor.anchor_time + (position_ms - anchor.position) / rate;
}

PlayAnchor NativePlayer::anchor_now() const { return anchor ? anchor->untracked() : PlayAnchor{}; }
void NativePlayer::set_anchor(const PlayAnchor& a) {
  if (anchor) anchor->set(a);
  send_clock();
}

void NativePlayer::send_clock() {
  if (!stream_record) return;
  PlayAnchor a = anchor_now();
  bool running = a.playing != 0 && awaited_frame_mark < 0 && !held();
  stream_record->set_clock(std::floor(a.position * 1000 + 0.5), a.anchor_time,
                           a.rate > 0 ? a.rate : 1, running);
}

double NativePlayer::position() const {
  PlayAnchor a = anchor_now();
  if (!a.playing) return a.position;
  double p = a.position + (main_view_now() - a.anchor_time) * a.rate;
  return std::max(0.0, std::min(p, span()));
}

Located NativePlayer::locate(double p) const {
  return locate_over(segment_count(), segment_start, segment_duration, p);
}

std::int32_t NativePlayer::find_segment(std::int32_t hint, const std::string& path) const {
  std::int32_t n = segment_count();
  if (hint >= 0 && hint < n && segment_path(hint) == path) return hint;
  for (std::int32_t i = 0; i < n; ++i)
    if (segment_path(i) == path) return i;
  return -1;
}

void NativePlayer::give_config(const native::Mp4Track& t) {
  if (t.codec == "gif" || (config_sent && t.config == sent_config)) return;
  std::int32_t w = t.shown_width > 0 ? t.shown_width : t.width;
  std::int32_t h = t.shown_height > 0 ? t.shown_height : t.height;
  if (t.codec.rfind("hv", 0) == 0 || t.codec.rfind("he", 0) == 0) {
    stream().push_h265(t.config, w, h);
  } else if (t.codec == "av01") {
    stream().push_av1(t.config, w, h);
  } else {
    stream().push_h264(t.config, w, h);
  }
  sent_config = t.config;
  config_sent = true;
}

bool NativePlayer::open_segment(std::int32_t i) {
  std::string path = segment_path(i);
  if (path == file && video) {
    segment_index = i;
    // A hand-over given up may have left the stream on the next file's configuration.
    give_config(video->track);
    return true;
  }
  segment_index = i;
  file = path;
  next_sample = 0;
  std::vector<native::Mp4Track> tracks;
  if (ahead_video && ahead_file == path) {
    video = std::move(ahead_video);
    next_sample = ahead_next;
    native_trace("open " + path + " handed over");
  } else {
    tracks = tracks_of(path);
    video = media_track_of(tracks, "vide");
    native_trace("open " + path + (video ? " read" : " unreadable"));
  }
  forget_ahead();
  on_read(path, video.has_value());
  if (!video) return false;
  const native::Mp4Track& t = video->track;
  std::int32_t w = t.shown_width > 0 ? t.shown_width : t.width;
  std::int32_t h = t.shown_height > 0 ? t.shown_height : t.height;
  give_config(t);
  if (h >= 1) {
    if (aspect) aspect->set(static_cast<double>(w) / h);
    picture_width = w;
    picture_height = h;
  }
  if (sound.decoder == 0) {
    if (tracks.empty()) tracks = tracks_of(path);
    auto s = media_track_of(tracks, "soun");
    if (s && s->track.codec == "mp4a" && ensure_aac_decoder(*s)) {
      // Opens the sound output once and closes it again, so the first play starts at once.
      stream().push_sound(Bytes(kSoundBlockBytes, 0));
      stream().push_sound(Bytes{});
    }
  }
  return true;
}

double NativePlayer::presentation_us(std::int32_t index) const {
  double ms = video->pts_ms(index) + segment_start(segment_index);
  return std::floor(ms * 1000 + 0.5);
}

double NativePlayer::push_sample(std::int32_t index, bool show, bool counted) {
  return push_from(*video, file, segment_index, index, show, counted);
}

double NativePlayer::push_from(const MediaTrack& track, const std::string& path,
                               std::int32_t segment, std::int32_t index, bool show, bool counted) {
  double t = std::floor((track.pts_ms(index) + segment_start(segment)) * 1000 + 0.5);
  const native::Mp4Sample& s = track.track.samples[index];
  if (track.track.codec == "gif") {
    // Ready pictures come only for frames to be shown; the picture reader is the save flow's.
    if (!show) return t;
    if (gif_picture) {
      Bytes picture = gif_picture(path, index);
      if (!picture.empty()) stream().push_at(picture, t);
    }
  } else {
    Bytes bytes = bytes_of(path, s.offset, s.size);
    if (fps_enabled()) fps_note_push(t, show);
    if (counted) in_flight.push_back(t);
    last_push_at = main_view_now();
    stream().push_frame(bytes, s.sync, t, show);
  }
  if (show) {
    shown_file = path;
    shown_sample = index;
  }
  return t;
}

void NativePlayer::forget_ahead() {
  ahead_file.clear();
  ahead_video.reset();
  ahead_next = 0;
}

// The next file's samples follow the open one's into the decoder as their time comes within
// the decode lead, its configuration first when it has another (after the open file's last
// pictures are drained out), so its first picture is ready when the playhead gets there
// rather than one file open and one key frame decode later.
void NativePlayer::hand_over(std::int32_t next, double h, double rate) {
  std::string path = segment_path(next);
  if (ahead_file != path) {
    forget_ahead();
    ahead_file = path;
    ahead_video = media_track_of(tracks_of(path), "vide");
    if (!ahead_video || ahead_video->track.codec == "gif") return;
    if (config_sent && ahead_video->track.config != sent_config) {
      stream().hold(true);
      give_config(ahead_video->track);
    }
  }
  if (!ahead_video || ahead_video->track.codec == "gif") return;
  const MediaTrack& v = *ahead_video;
  std::int32_t room =
      static_cast<std::int32_t>(kMaxInFlight) - static_cast<std::int32_t>(in_flight.size());
  std::int32_t last =
      std::max(0, v.sample_at(h + kDecodeLeadMs * rate - segment_start(next) + 0.5));
  last = std::min({last, v.count() - 1, ahead_next + kMostSamplesAhead - 1, ahead_next + room - 1});
  for (std::int32_t s = ahead_next; s <= last; ++s) push_from(v, path, next, s, true, true);
  if (last >= ahead_next) ahead_next = last + 1;
}

void NativePlayer::clear_flight() {
  in_flight.clear();
  waiting_room = false;
  forget_ahead();
}

// The samples from a key frame to the picture wanted go to the decoder at once: only the last
// is shown, and those before it, decoded unseen and never listed, are no pictures in flight.
// Waiting for each few of them to come back would hold a seek behind the window thread's
// turns, a whole frame each on a busy one.
double NativePlayer::push_group(std::int32_t key, std::int32_t last) {
  for (std::int32_t i = key; i < last; ++i) push_sample(i, false, false);
  return push_sample(last, true);
}

void NativePlayer::seek(double position, bool near) {
  cancel_timer(pump_timer);
  cancel_timer(scrub_timer);
  pending_scrub.reset();
  if (segment_count() <= 0) return;
  double p = std::max(0.0, std::min(span() - 50, position));
  Located at = locate(p);
  double target = segment_start(at.index) + at.inside;
  bool will_play = playing() && !held();
  double now = main_view_now();
  set_anchor(PlayAnchor{target, now, speed(), will_play ? 1 : 0});
  stop_sound();
  pending_seek.reset();
  if (!will_play && awaited_us >= 0 && now - awaited_at < 300) {
    pending_seek = SeekRequest{position, near ? 1 : 0};
    if (has_main_view()) {
      cancel_timer(seek_timer);
      double awaited = awaited_us;
      seek_timer = main_view_at(awaited_at + 300, [this, awaited] {
        seek_timer = nullptr;
        if (awaited_us != awaited || !pending_seek) return;
        awaited_us = -1;
        SeekRequest s = *pending_seek;
        pending_seek.reset();
        seek(s.time, s.mode != 0);
      });
    }
    return;
  }
  if (!open_segment(at.index) || !video) {
    // Nothing of this segment can be shown; playing goes on at the next one that can.
    clear_flight();
    awaited_us = -1;
    if (!will_play) return;
    for (std::int32_t j = at.index + 1; j < segment_count(); ++j) {
      if (open_segment(j)) {
        seek(segment_start(j), near);
        return;
      }
    }
    on_ended();
    return;
  }
  std::int32_t k = std::max(0, video->sample_at(at.inside + 0.5));
  std::int32_t key = video->key_frame_before(k);
  native_trace("go seg=" + std::to_string(at.index) + " inside=" + shortest_number(at.inside) +
               " k=" + std::to_string(k) + " near=" + (near ? "true" : "false"));
  stream().hold(false);
  clear_flight();
  awaited_us = -1;
  std::int32_t last = near ? key : k;
  double last_us = push_group(key, last);
  if (!will_play && video->track.codec != "gif") {
    awaited_us = last_us;
    awaited_at = main_view_now();
  }
  if (will_play) {
    must_reseek = false;
    next_sample = last + 1;
    awaited_frame_mark = -1;
    prefetch_file(file);
    if (last + 1 < video->count()) {
      awaited_frame_mark = push_sample(last + 1, true);
      position_after_seek = video->pts_ms(last + 1) + segment_start(at.index);
      start_pushed_at = main_view_now();
      next_sample = last + 2;
    } else {
      start_sound(target);
    }
  } else {
    stream().hold(true);
    must_reseek = true;
    next_sample = last + 1;
    awaited_frame_mark = -1;
  }
  send_clock();
  if (!pumping_) pump();
}

void NativePlayer::schedule_pump(double delay) {
  cancel_timer(pump_timer);
  pump_timer = main_view_at(main_view_now() + delay, [this] {
    pump_timer = nullptr;
    pump();
  });
}

void NativePlayer::pump() {
  cancel_timer(pump_timer);
  if (!playing()) return;
  pumping_ = true;
  struct Done {
    bool& flag;
    ~Done() { flag = false; }
  } done_flag{pumping_};
  for (;;) {
    if (held() || !video) return;
    std::int32_t i = find_segment(segment_index, file);
    if (i < 0) return;
    segment_index = i;
    double now = main_view_now();
    if (awaited_frame_mark >= 0) {
      PlayAnchor a = anchor_now();
      set_anchor(PlayAnchor{position_after_seek, now, a.rate, a.playing});
      if (now - start_pushed_at < 400) {
        schedule_pump(4);
        return;
      }
      awaited_frame_mark = -1;
      send_clock();
      start_sound(position_after_seek);
    }
    double seg_start = segment_start(i), h = position();
    if (on_position(h)) return;
    if (!has_main_view()) return;
    double rate = std::max(0.01, anchor_now().rate);
    double seg_end = seg_start + segment_duration(i);
    if (in_flight.size() > 7 && now - last_push_at > 500) {
      native_trace("in_flight timeout (" + std::to_string(in_flight.size()) + "), clearing");
      in_flight.clear();
    }
    double inside = h - seg_start;
    std::int32_t due = video->sample_at(inside + 0.5);
    // Pictures go to the decoder a little ahead of their time, so that each is ready when the
    // clock reaches it; those whose time already passed are decoded unseen.
    std::int32_t ahead = std::max(
        due,
        std::min(due + kMostSamplesAhead, video->sample_at(inside + kDecodeLeadMs * rate + 0.5)));
    bool behind = false;
    if (ahead >= next_sample) {
      std::int32_t key = video->key_frame_before(due);
      if (key > next_sample) {
        if (!in_flight.empty()) {
          stream().hold(false);
          in_flight.clear();
          waiting_room = false;
          forget_ahead();
        }
        push_group(key, due);
        next_sample = due + 1;
      } else {
        std::int32_t room =
            static_cast<std::int32_t>(kMaxInFlight) - static_cast<std::int32_t>(in_flight.size());
        if (room <= 0) {
          behind = true;
        } else {
          std::int32_t last = std::min(next_sample + room - 1, ahead);
          for (std::int32_t s = next_sample; s <= last; ++s) push_sample(s, s >= due || s == last);
          next_sample = last + 1;
          behind = last < due;
        }
      }
    }
    after_step();
    std::int32_t count = segment_count();
    if (i + 1 < count && seg_end - h < 3000 * rate) prefetch_file(segment_path(i + 1));
    const bool all_pushed = next_sample >= video->count();
    if (all_pushed && i + 1 < count && seg_end - h < kDecodeLeadMs * rate &&
        video->track.codec != "gif")
      hand_over(i + 1, h, rate);
    if (h >= seg_end - 1 && i + 1 < count) {
      const bool handed = ahead_video && ahead_file == segment_path(i + 1);
      if (behind && !handed && !in_flight.empty()) {
        stream().hold(false);
        in_flight.clear();
      }
      waiting_room = false;
      // A segment that cannot be read is passed over, not waited on.
      std::int32_t j = i + 1;
      while (j < count && !open_segment(j)) ++j;
      if (j >= count) {
        on_ended();
        return;
      }
      if (h < segment_start(j)) {
        PlayAnchor a = anchor_now();
        set_anchor(PlayAnchor{segment_start(j), main_view_now(), a.rate, a.playing});
      }
      // Opening a file handed over goes on after the samples given already.
      double s = speed();
      if (!sound.active && s >= 0.5 && s <= 4) start_sound(position());
      cancel_timer(pump_timer);
      if (playing()) continue;
      return;
    }
    if (behind) {
      waiting_room = true;
      schedule_pump(10);
    } else if (next_sample < video->count()) {
      schedule_pump(std::max(
          1.0, (earliest_pts(*video, next_sample) - kDecodeLeadMs * rate - inside) / rate));
    } else if (h >= seg_end - 1) {
      on_ended();
    } else {
      // The next file's samples go in as their time comes within the lead, the change at the end.
      double wake = (seg_end - h) / rate;
      if (i + 1 < count && video->track.codec != "gif") {
        // The time of the next sample to hand over: the end itself before the first.
        double from = seg_end;
        if (ahead_file == segment_path(i + 1))
          from = ahead_video && ahead_next < ahead_video->count()
                     ? earliest_pts(*ahead_video, ahead_next) + segment_start(i + 1)
                     : std::numeric_limits<double>::infinity();
        double hand = (from - kDecodeLeadMs * rate - h) / rate;
        if (hand <= 0) {
          // Due already but no room: the next report or a short wait goes on.
          waiting_room = true;
          hand = 10;
        }
        wake = std::min(wake, hand);
      }
      schedule_pump(std::max(1.0, wake));
    }
    return;
  }
}

void NativePlayer::show_key_frame(double position) {
  if (segment_count() <= 0) return;
  double p = std::max(0.0, std::min(span() - 50, position));
  Located at = locate(p);
  if (!open_segment(at.index) || !video) return;
  std::int32_t key = video->key_frame_before(std::max(0, video->sample_at(at.inside + 0.5)));
  if (shown_file == file && shown_sample >= 0 && video->key_frame_before(shown_sample) == key)
    return;
  stream().hold(false);
  clear_flight();
  awaited_us = push_sample(key, true);
  awaited_at = main_view_now();
  stream().hold(true);
  next_sample = key + 1;
  must_reseek = true;
}

void NativePlayer::quick_seek(double position) {
  pending_seek.reset();
  awaited_frame_mark = -1;
  waiting_room = false;
  cancel_timer(pump_timer);
  stop_sound();
  double now = main_view_now();
  PlayAnchor a = anchor_now();
  set_anchor(PlayAnchor{position, now, a.rate, 0});
  cancel_timer(scrub_timer);
  if (has_main_view()) {
    scrub_timer = main_view_at(now + 120, [this, position] {
      scrub_timer = nullptr;
      if (held()) seek(position, false);
    });
  }
  if (awaited_us >= 0 && now - awaited_at < 300) {
    pending_scrub = position;
    return;
  }
  show_key_frame(position);
}

void NativePlayer::halt() {
  waiting_room = false;
  awaited_frame_mark = -1;
  cancel_timer(pump_timer);
  stop_sound();
}

void NativePlayer::put_away() {
  halt();
  cancel_timer(scrub_timer);
  pending_scrub.reset();
  release_sound();
  if (stream_record) stream_record->hold(false);
  in_flight.clear();
  must_reseek = true;
}

void NativePlayer::set_playing(bool on) {
  double a = position();
  set_anchor(PlayAnchor{a, main_view_now(), speed(), on && !held() ? 1 : 0});
  if (!on) {
    halt();
    return;
  }
  if (segment_count() > 0 && video && segment_path(locate(a).index) == file && !must_reseek) {
    prefetch_file(file);
    start_sound(a);
    pump();
  } else {
    seek(a, false);
  }
}

void NativePlayer::set_rate(double r) {
  double a = position();
  PlayAnchor an = anchor_now();
  if (r == an.rate || (sound.active && sound.rate == r)) return;
  set_anchor(PlayAnchor{a, main_view_now(), r, an.playing});
  if (playing() && r >= 0.5 && r <= 4) {
    start_sound(a);
  } else {
    stop_sound();
  }
  pump();
}

void NativePlayer::on_frame(double t) {
  if (fps_enabled()) fps_note_report(t);
  for (std::size_t k = 0; k < in_flight.size(); ++k) {
    if (std::fabs(in_flight[k] - t) < 1) {
      in_flight.erase(in_flight.begin(), in_flight.begin() + static_cast<std::ptrdiff_t>(k) + 1);
      last_push_at = main_view_now();
      break;
    }
  }
  if (t == awaited_us) {
    awaited_us = -1;
    cancel_timer(seek_timer);
    if (pending_seek) {
      SeekRequest s = *pending_seek;
      pending_seek.reset();
      seek(s.time, s.mode != 0);
    } else if (pending_scrub) {
      double p = *pending_scrub;
      pending_scrub.reset();
      show_key_frame(p);
    }
  }
  if (awaited_frame_mark >= 0 && std::fabs(awaited_frame_mark - t) < 1) {
    awaited_frame_mark = -1;
    send_clock();
    if (playing() && !held()) {
      PlayAnchor a = anchor_now();
      set_anchor(PlayAnchor{position_after_seek, main_view_now(), a.rate, a.playing});
      start_sound(position_after_seek);
      pump();
    }
  } else if (waiting_room && in_flight.size() < kMaxInFlight) {
    waiting_room = false;
    pump();
  }
}

void NativePlayer::on_broken() {
  in_flight.clear();
  waiting_room = false;
  awaited_frame_mark = -1;
  send_clock();
  native_trace("broken");
}

}  // namespace rovel
