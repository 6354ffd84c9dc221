// The player's sound: AAC packets of each segment decoded here, stretched when the speed is
// not 1, cut into 20 ms blocks and queued to the stream; the frames the host has played give a
// sound clock that the picture's clock follows.
#include "hostapi/plain_facades.h"
#include "native/audio/aac_decoder.h"
#include "native/audio/time_stretch.h"
#include "rovel/common/app_shell.h"
#include "rovel/model/native_player.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace rovel {

namespace {
// Sound queued ahead of the device: the host feeds its voice from this from a thread of its
// own, so a window thread busy for less than this never leaves a gap.
constexpr double kSoundHeadroomMs = 1000;

std::int64_t frames_of_ms(double ms) {
  return static_cast<std::int64_t>(std::floor(ms * kSoundFramesPerMs + 0.5));
}

// Seconds in a row off pace that make a device no clock.
constexpr int kOffPaceWindows = 3;

// A count that moved once may be the buffer a device filled as it opened; one that moves again
// this long after is playing.
constexpr double kSoundMovingMs = 30;

// When the played count is read: now, on the main view's clock. A timer runs with that clock
// standing at its due time, which a busy window thread leaves behind the device; the count
// read then is of now, and so are the times it is paired with.
double sound_read_time() { return std::max(main_view_now(), ulra::host_now_ms()); }

// The picture's position at time t of the main view's clock.
double picture_at(const PlayAnchor& a, double t, double span) {
  if (!a.playing) return a.position;
  return std::clamp(a.position + (t - a.anchor_time) * a.rate, 0.0, std::max(0.0, span));
}
}  // namespace

bool NativePlayer::ensure_aac_decoder(const MediaTrack& t) {
  if (sound.decoder != 0 && sound.decoder_config == t.track.config) {
    native::aac_decoder_reset(sound.decoder);
    return true;
  }
  if (sound.decoder != 0) native::aac_decoder_close(sound.decoder);
  std::int32_t channels = t.track.channels > 0 ? t.track.channels : 1;
  sound.decoder =
      native::aac_decoder_create(t.track.config, static_cast<std::uint32_t>(t.track.sample_rate),
                                 static_cast<std::uint32_t>(channels));
  sound.decoder_config = t.track.config;
  if (sound.decoder == 0) native_trace("sound: no decoder");
  return sound.decoder != 0;
}

void NativePlayer::stop_sound() {
  cancel_timer(sound.pump_timer);
  cancel_timer(sound.retry_timer);
  if (sound.active) stream().push_sound(Bytes{});
  sound.active = false;
  if (sound.stretcher != 0) native::time_stretcher_free(sound.stretcher);
  sound.stretcher = 0;
}

void NativePlayer::release_sound() {
  stop_sound();
  if (sound.decoder != 0) native::aac_decoder_close(sound.decoder);
  sound.decoder = 0;
  sound.decoder_config.clear();
}

void NativePlayer::start_sound(double x) {
  stop_sound();
  double s = speed();
  if (!has_audio() || s < 0.5 || s > 4 || segment_count() <= 0) return;
  Located at = locate(x);
  std::string path = segment_path(at.index);
  auto track = media_track_of(tracks_of(path), "soun");
  if (!track || track->track.codec != "mp4a" || !ensure_aac_decoder(*track)) return;
  std::int32_t k = std::max(0, track->sample_at(at.inside) - 1);
  double lead = std::max(0.0, at.inside - track->pts_ms(k));
  PlayerSound& so = sound;
  so.segment_index = at.index;
  so.file = path;
  so.next_packet = k;
  so.skip = frames_of_ms(lead);
  so.fill = 0;
  so.total = 0;
  so.played_base = stream().sound_played_frames();
  so.last_played = 0;
  so.confirmed = false;
  so.first_progress_at = -1;
  so.first_heard = false;
  so.restarted_late = false;
  so.end_frames = -1;
  so.progress_at = sound_read_time();
  so.pace_at = -1;
  so.off_windows = 0;
  so.rate = s;
  double first = 0;
  if (s != 1) {
    so.stretcher = native::time_stretcher_create(s);
    first = native::time_stretcher_latency(so.stretcher) / s;
  }
  sound_entries = {TimedEntry{first, track->pts_ms(k) + segment_start(at.index) + lead}};
  so.track = std::move(track);
  so.active = true;
  native_trace("sound from " + shortest_number(x) + " seg=" + std::to_string(at.index) +
               " k=" + std::to_string(k) + " skip=" + std::to_string(so.skip));
  sound_pump();
}

bool NativePlayer::feed_sound_packet() {
  PlayerSound& so = sound;
  if (so.track && so.next_packet < so.track->count()) {
    const native::Mp4Sample& s = so.track->track.samples[so.next_packet];
    Bytes pcm = native::aac_decoder_feed(so.decoder, bytes_of(so.file, s.offset, s.size));
    ++so.next_packet;
    append_pcm(pcm, false);
    return true;
  }
  std::int32_t c = find_segment(so.segment_index, so.file);
  if (c < 0 || c + 1 >= segment_count()) return false;
  std::string path = segment_path(c + 1);
  auto track = media_track_of(tracks_of(path), "soun");
  if (!track || track->track.codec != "mp4a" || !ensure_aac_decoder(*track)) return false;
  double o = track->pts_ms(0);
  so.skip += frames_of_ms(std::max(0.0, -o));
  double held_back = so.stretcher != 0 ? native::time_stretcher_latency(so.stretcher) / so.rate : 0;
  sound_entries.push_back(TimedEntry{static_cast<double>(so.fill / 4) + so.total + held_back,
                                     std::max(0.0, o) + segment_start(c + 1)});
  so.segment_index = c + 1;
  so.file = path;
  so.track = std::move(track);
  so.next_packet = 0;
  return true;
}

void NativePlayer::append_pcm(const Bytes& pcm, bool flush) {
  PlayerSound& so = sound;
  std::size_t drop = 0;
  if (so.skip > 0) {
    std::size_t whole = pcm.size() - pcm.size() % 4;
    drop = std::min(whole, static_cast<std::size_t>(so.skip) * 4);
    so.skip -= static_cast<std::int64_t>(drop / 4);
  }
  Bytes stretched;
  const std::uint8_t* data = pcm.data() + drop;
  std::size_t n = pcm.size() - drop;
  if (so.stretcher != 0) {
    stretched = native::time_stretch(so.stretcher, pcm, static_cast<std::int64_t>(drop), flush);
    data = stretched.data();
    n = stretched.size();
  }
  while (n > 0) {
    std::size_t take = std::min(kSoundBlockBytes - so.fill, n);
    std::memcpy(so.block.data() + so.fill, data, take);
    so.fill += take;
    data += take;
    n -= take;
    if (so.fill == kSoundBlockBytes) push_sound_block();
  }
  if (flush && so.fill > 0) {
    std::fill(so.block.begin() + static_cast<std::ptrdiff_t>(so.fill), so.block.end(), 0);
    so.fill = kSoundBlockBytes;
    push_sound_block();
  }
}

void NativePlayer::push_sound_block() {
  stream().push_sound(Bytes(sound.block.begin(), sound.block.end()));
  sound.fill = 0;
  sound.total += static_cast<double>(kSoundBlockBytes / 4);
}

std::optional<double> NativePlayer::sound_clock() {
  PlayerSound& so = sound;
  if (!so.active) return std::nullopt;
  double played = stream().sound_played_frames() - so.played_base;
  double now = sound_read_time();
  if (so.end_frames >= 0 && played >= so.end_frames) {
    stop_sound();
    return std::nullopt;
  }
  if (played > so.last_played + kSoundFramesPerMs) {
    so.last_played = played;
    so.progress_at = now;
    if (!so.confirmed) {
      if (so.first_progress_at < 0) {
        so.first_progress_at = now;
      } else if (now - so.first_progress_at >= kSoundMovingMs) {
        so.first_heard = true;
        so.confirmed = true;
      }
    }
  } else if (now - so.progress_at > (so.confirmed ? 500 : 2000)) {
    native_trace("sound: not played, the clock alone (asked again in 1 s)");
    stop_sound();
    if (has_main_view())
      so.retry_timer = main_view_at(main_view_now() + 1000, [this] { sound_retry(); });
    return std::nullopt;
  }
  if (!so.confirmed) return std::nullopt;
  while (sound_entries.size() >= 2 && played >= sound_entries[1].value)
    sound_entries.erase(sound_entries.begin());
  const TimedEntry& first = sound_entries.front();
  return first.time + std::max(0.0, played - first.value) / kSoundFramesPerMs * so.rate;
}

void NativePlayer::sound_retry() {
  sound.retry_timer = nullptr;
  double s = speed();
  if (anchor_now().playing && !sound.active && s >= 0.5 && s <= 4 && playing() && !held())
    start_sound(position());
}

double sound_pace(double played_frames, double elapsed_ms) {
  return elapsed_ms > 0 ? played_frames / kSoundFramesPerMs / elapsed_ms : 1;
}

// A second off pace may be a stall of a starved device (the picture then follows the sound
// back, by at most 8 %); three seconds in a row are a device that keeps no time. From then on
// the picture keeps its own clock, put where real time has taken it since the first of them.
void NativePlayer::note_sound_pace(double now) {
  PlayerSound& so = sound;
  double played = stream().sound_played_frames() - so.played_base;
  auto start_window = [&] {
    so.pace_at = now;
    so.pace_played = played;
    so.pace_position = picture_at(anchor_now(), now, span());
  };
  if (so.pace_at < 0) return start_window();
  if (now - so.pace_at < 1000) return;
  double pace = sound_pace(played - so.pace_played, now - so.pace_at);
  bool off = std::fabs(pace - 1) > 0.03;
  if (!off) {
    so.off_windows = 0;
    if (so.off_pace)
      native_trace("sound: device pace " + shortest_number(pace) + ", followed again");
    so.off_pace = false;
  } else if (!so.off_pace && so.off_windows++ == 0) {
    so.suspect_at = so.pace_at;
    so.suspect_position = so.pace_position;
  }
  if (off && !so.off_pace && so.off_windows >= kOffPaceWindows) {
    so.off_windows = 0;
    so.off_pace = true;
    native_trace("sound: device pace " + shortest_number(pace) +
                 ", the picture keeps its own clock");
    set_anchor(
        PlayAnchor{std::clamp(so.suspect_position + (now - so.suspect_at) * so.rate, 0.0, span()),
                   now, so.rate, 1});
  }
  start_window();
}

void NativePlayer::sound_pump() {
  PlayerSound& so = sound;
  so.pump_timer = nullptr;
  if (!so.active) return;
  PlayerStream& st = stream();
  double target = std::max(kSoundHeadroomMs, st.sound_reserve_ms() + 40);
  double ahead_limit = (target + 1000) * kSoundFramesPerMs;
  auto passes = static_cast<std::int32_t>(std::ceil(std::max(1.0, so.rate) * 24));
  std::int32_t fed = 0;
  while (so.end_frames < 0) {
    if (!(st.sound_queued_ms() < target &&
          so.total - (st.sound_played_frames() - so.played_base) < ahead_limit && fed < passes))
      break;
    if (!feed_sound_packet()) {
      append_pcm(Bytes{}, true);
      so.end_frames = so.total;
    } else {
      ++fed;
    }
  }
  std::optional<double> c = sound_clock();
  double now = sound_read_time();
  if (c && anchor_now().playing) {
    // The picture's position at the moment the sound clock was read.
    double h = picture_at(anchor_now(), now, span());
    double diff = *c - h, late = diff / so.rate;
    if (now - so.last_trace_at >= 1000) {
      so.last_trace_at = now;
      native_trace("sound off=" + shortest_number(diff) +
                   " rate=" + shortest_number(anchor_now().rate) +
                   " queued=" + shortest_number(st.sound_queued_ms()) +
                   " inflight=" + std::to_string(in_flight.size()));
    }
    // A device that began playing well after its start (a sound server slow to open its
    // stream) is behind a picture that kept real time meanwhile: the sound starts again where
    // the picture is, once, rather than the picture going back to wait for it.
    const bool started_late = so.first_heard && late < -150 && !so.restarted_late;
    so.first_heard = false;
    if (started_late) {
      native_trace("sound: began " + shortest_number(-late) + " ms late, started again at " +
                   shortest_number(h));
      start_sound(h);
      sound.restarted_late = true;
      return;
    }
    note_sound_pace(now);
    h = picture_at(anchor_now(), now, span());
    late = (*c - h) / so.rate;
    if (so.off_pace) {
      // The picture keeps real time and drops what comes late; the sound is put back to it.
      if (anchor_now().rate != so.rate) set_anchor(PlayAnchor{h, now, so.rate, 1});
      if (std::fabs(late) > 150) {
        native_trace("sound: off real time, put at " + shortest_number(h) + " (was " +
                     shortest_number(*c) + ")");
        start_sound(h);
        return;
      }
    } else if (std::fabs(late) > 150) {
      native_trace("sound: clock put at " + shortest_number(*c) + " (was " + shortest_number(h) +
                   ")");
      set_anchor(PlayAnchor{*c, now, so.rate, 1});
      pump();
    } else {
      double u = sound_follow_rate(so.rate, late);
      if (anchor_now().rate != u) set_anchor(PlayAnchor{h, now, u, 1});
    }
  }
  if (!c && !so.active) return;
  if (has_main_view()) so.pump_timer = main_view_at(main_view_now() + 40, [this] { sound_pump(); });
}

}  // namespace rovel
