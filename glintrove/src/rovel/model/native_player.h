#pragma once
// The player of the recording buffer: one continuous film over many short segment files. It
// reads each segment's sample table itself, pushes the compressed samples with their
// presentation times into a host stream and keeps its clock in the play anchor; the sound is
// decoded here as well and queued to the same stream in 20 ms blocks.

#include "rovel/common/main_timers.h"
#include "rovel/common/media_track.h"
#include "rovel/common/player_stream.h"
#include "signals/signal.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace rovel {

struct PlayAnchor {
  double position{0};     // buffer time, ms
  double anchor_time{0};  // main-view clock ms at which the position held
  double rate{1};
  std::int32_t playing{0};
  bool operator==(const PlayAnchor&) const = default;
};

struct SeekRequest {
  double time{0};
  std::int32_t mode{0};  // 1: near, to the key frame at or before the time
};
struct TimedEntry {
  double value{0};  // sound frames handed out when this stretch begins
  double time{0};   // buffer time at which it begins
};

struct Located {
  std::int32_t index{0};
  double inside{0};
  bool operator==(const Located&) const = default;
};

struct PlayerSound {
  bool active{false};
  std::int32_t segment_index{-1};
  std::string file;
  std::optional<MediaTrack> track;
  std::int32_t next_packet{0};
  std::int32_t decoder{0};
  Bytes decoder_config;
  std::int64_t skip{0};
  Bytes block = Bytes(kSoundBlockBytes, 0);
  std::size_t fill{0};
  double total{0};
  double played_base{0};
  double end_frames{-1};
  double last_played{0};
  double progress_at{0};
  double last_trace_at{0};
  TimerCancel pump_timer;
  bool confirmed{false};
  // When the count was first seen to move: a device fills its buffer as it opens and may play
  // it a second or more later (a sink waking up), so it is heard once its count moves again.
  double first_progress_at{-1};
  // The reading that confirmed the device plays is not taken yet; a start given again once
  // because the device began well behind the picture.
  bool first_heard{false};
  bool restarted_late{false};
  TimerCancel retry_timer;
  double rate{1};
  std::int32_t stretcher{0};
  // The device's pace against the main view's clock, measured a second at a time: a device
  // that does not play 48 frames a millisecond (a dummy or starved output) is no clock.
  double pace_at{-1};
  double pace_played{0};
  double pace_position{0};  // the picture's position at pace_at
  bool off_pace{false};
  // Seconds in a row off pace; from when, and where the picture stood then.
  std::int32_t off_windows{0};
  double suspect_at{0};
  double suspect_position{0};
};

inline constexpr std::size_t kMaxInFlight = 8;

struct NativePlayer {
  // What the player reads of the buffer and the app.
  std::function<std::int32_t()> segment_count = [] { return 0; };
  std::function<std::string(std::int32_t)> segment_path = [](std::int32_t) {
    return std::string();
  };
  std::function<double(std::int32_t)> segment_start = [](std::int32_t) { return 0.0; };
  std::function<double(std::int32_t)> segment_duration = [](std::int32_t) { return 0.0; };
  std::function<double()> span = [] { return 1.0; };
  ulra::Signal<PlayAnchor>* anchor{nullptr};
  std::function<double()> speed = [] { return 1.0; };
  std::function<bool()> playing = [] { return false; };
  std::function<bool()> held = [] { return false; };
  std::function<bool(double)> on_position = [](double) { return false; };
  std::function<void()> on_ended = [] {};
  std::function<void()> after_step = [] {};
  ulra::Signal<double>* aspect{nullptr};
  // Told after each segment it opens anew whether the file could be read (a truncated or
  // damaged file has no picture to show).
  std::function<void(const std::string& path, bool readable)> on_read = [](const std::string&,
                                                                           bool) {};
  // Files and the stream; the defaults are the native reader and the host stream.
  std::function<std::vector<native::Mp4Track>(const std::string&)> read_tracks;
  std::function<Bytes(const std::string&, double, std::int32_t)> read_range;
  std::function<void(const std::string&)> prefetch;
  std::function<bool()> has_audio = [] { return true; };
  // The picture of a GIF frame (a file's "gif" track carries no samples to decode).
  std::function<Bytes(const std::string&, std::int32_t)> gif_picture;
  StreamMaker make_stream;

  std::unique_ptr<PlayerStream> stream_record;
  std::int32_t segment_index{-1};
  std::string file;
  std::optional<MediaTrack> video;
  std::int32_t next_sample{0};
  Bytes sent_config;
  bool config_sent{false};
  std::string shown_file;
  std::int32_t shown_sample{-1};
  TimerCancel pump_timer;
  TimerCancel scrub_timer;
  TimerCancel seek_timer;
  double awaited_us{-1};
  double awaited_at{0};
  bool must_reseek{false};
  // The start frame of a play: its presentation time (-1 none), buffer time, push time.
  double awaited_frame_mark{-1};
  double position_after_seek{0};
  double start_pushed_at{0};
  std::vector<double> in_flight;
  double last_push_at{0};
  bool waiting_room{false};
  std::optional<double> pending_scrub;
  std::optional<SeekRequest> pending_seek;
  PlayerSound sound;
  bool pumping_{false};
  // The sound's time map: output frame counts at which a stretch of buffer time begins.
  std::vector<TimedEntry> sound_entries;
  // The next segment's first samples, given to the decoder before the playhead reaches it so
  // that its first picture is decoded by its time: its file, track and next sample to push.
  std::string ahead_file;
  std::optional<MediaTrack> ahead_video;
  std::int32_t ahead_next{0};
  // The open video's picture size; 0 before one is open.
  std::int32_t picture_width{0};
  std::int32_t picture_height{0};

  NativePlayer() = default;
  NativePlayer(const NativePlayer&) = delete;
  NativePlayer& operator=(const NativePlayer&) = delete;
  ~NativePlayer();

  PlayerStream& stream();
  void on_frame(double time_us);
  void on_broken();

  double position() const;
  PlayAnchor anchor_now() const;
  void set_anchor(const PlayAnchor& a);
  // Gives the stream the clock its pictures are due by: the anchor, standing while a play's
  // start frame is awaited or the user scrubs.
  void send_clock();
  Located locate(double position) const;
  std::int32_t find_segment(std::int32_t hint, const std::string& path) const;
  bool open_segment(std::int32_t index);
  // A sample `counted` is a picture in flight until the stream reports it.
  double push_sample(std::int32_t index, bool show, bool counted = true);
  void seek(double position, bool near);
  void quick_seek(double position);
  void show_key_frame(double position);
  void set_playing(bool on);
  void set_rate(double rate);
  void pump();
  // Pauses where the player stands: no waiting, no start frame, no pump, no sound.
  void halt();
  // The window is put away: no timer, no sound or its decoder, nothing left in the stream's
  // decoder; the next play or seek starts again from a key frame.
  void put_away();

  // Sound.
  void start_sound(double position);
  void stop_sound();
  void sound_pump();
  void note_sound_pace(double now);
  std::optional<double> sound_clock();
  bool ensure_aac_decoder(const MediaTrack& track);
  bool feed_sound_packet();
  void append_pcm(const Bytes& pcm, bool flush);
  void push_sound_block();
  void release_sound();

 private:
  std::vector<native::Mp4Track> tracks_of(const std::string& path) const;
  Bytes bytes_of(const std::string& path, double offset, std::int32_t size) const;
  void prefetch_file(const std::string& path) const;
  double presentation_us(std::int32_t index) const;
  double push_from(const MediaTrack& track, const std::string& path, std::int32_t segment,
                   std::int32_t index, bool show, bool counted);
  // Gives the stream the track's configuration when it is not the one it decodes by.
  void give_config(const native::Mp4Track& t);
  // Hands segment `next`'s samples due within the decode lead to the stream (position h).
  void hand_over(std::int32_t next, double h, double rate);
  void forget_ahead();
  double push_group(std::int32_t key, std::int32_t last);
  void clear_flight();
  void seek_now(double position, bool near);
  void schedule_pump(double delay);
  void sound_retry();
};

// While the main picture area lives and the main player plays: the main-view clock time at
// which the picture on screen was due. The drawn playhead moves with it, so a playing frame is
// made when a picture is due and none between two; none while nothing paces the playhead.
ulra::Signal<std::optional<double>>& shown_picture_clock();
// The main-view clock time at which a playing anchor reaches buffer time `position_ms`.
double due_clock(const PlayAnchor& anchor, double position_ms);

// The buffer position's segment over the app's segment list.
Located locate_in_buffer(double position);
Located locate_over(std::int32_t count, const std::function<double(std::int32_t)>& start,
                    const std::function<double(std::int32_t)>& duration, double position);

// Lines to the log only when "ROVEL_TRACE" is "1".
void native_trace(const std::string& message);
std::string shortest_number(double v);

// A lead of the sound over the picture, in ms of wall time, as the picture's rate.
double sound_follow_rate(double rate, double late_ms);
// Sound frames played per millisecond of the clock, as a share of what a device should play.
double sound_pace(double played_frames, double elapsed_ms);

}  // namespace rovel
