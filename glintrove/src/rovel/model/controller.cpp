/*
 * Turns play, pause, seek, scrub and frame-step requests into changes of the app's signals and
 * calls on one main player, made on first use. Control also runs the other way: the player's
 * callbacks read the segment list and report the position, the end and finished steps, which can
 * pause playback, run the installed filter step or move the view. Both directions share the play
 * flag, the play anchor and the numbered play state. A change of the flag is compared with its old
 * value, so the play state has to be noted before the flag is written.
 */
#include "rovel/model/controller.h"

#include "rovel/model/playhead.h"
#include "rovel/model/viewer_prefs.h"

#include "native/files/files.h"
#include "rovel/model/app_state.h"
#include "rovel/model/player_state.h"
#include "rovel/model/segments.h"
#include "rovel/model/strip.h"
#include "rovel/model/timeline.h"
#include "rovel/store/data_folder.h"
#include "rovel/store/text_format.h"
#include "runtime/host_questions.h"

#include <algorithm>

namespace rovel {

ulra::Signal<bool>& frame_stepped() {
  static ulra::Signal<bool> s(false);
  return s;
}
ulra::Signal<PlayState>& main_play_state() {
  static ulra::Signal<PlayState> s(PlayState{});
  return s;
}
double& last_flush_request_at() {
  static double v = 0;
  return v;
}
bool player_held() {
  // Drag state 3 does not hold the player until the scrub has also moved; a nonzero scrubbing()
  // holds it by itself.
  return (strip_drag().untracked() == 3 && scrub_moved().untracked()) || scrubbing() != 0;
}

namespace {
PlayerAppHooks& app_hooks() {
  static PlayerAppHooks h;
  return h;
}
bool is_playing() { return playing().untracked() != 0; }
}  // namespace

void set_player_app_hooks(PlayerAppHooks hooks) {
  // The overview's hook is installed on its own; a filter installed later keeps it.
  if (!hooks.overview_dragging) hooks.overview_dragging = app_hooks().overview_dragging;
  app_hooks() = std::move(hooks);
}
void set_player_overview_hook(std::function<bool()> dragging) {
  app_hooks().overview_dragging = std::move(dragging);
}

void wire_main_player(NativePlayer& p) {
  p.segment_count = [] { return static_cast<std::int32_t>(segment_list().size()); };
  // The index is not checked here, so a caller has to stay below segment_count. The list is read
  // anew at each call, so a changed buffer shows at once.
  p.segment_path = [](std::int32_t i) { return to_utf8(segment_list()[i].path); };
  // Player time counts from the start of the buffer: a segment starting at 65000 in a buffer
  // starting at 60000 is placed at 5000.
  p.segment_start = [](std::int32_t i) { return segment_list()[i].startMs - buffer_start(); };
  p.segment_duration = [](std::int32_t i) { return segment_list()[i].durationMs; };
  p.span = [] { return recorded_span(); };
  p.anchor = &play_anchor();
  p.speed = [] { return playback_speed().untracked(); };
  p.playing = [] { return is_playing(); };
  p.held = [] { return player_held(); };
  p.on_position = [](double h) { return on_player_position(h); };
  p.on_ended = [] { on_player_ended(); };
  p.after_step = [] { follow_playhead(); };
  p.aspect = &picture_aspect();
  p.on_read = [](const std::string& path, bool readable) { note_segment_read(path, readable); };
  // A host that plays no sound gets none queued: the picture runs on its own clock.
  p.has_audio = [] { return ulra::host_has_audio(); };
}

NativePlayer& ensure_main_player() {
  if (NativePlayer* p = main_player()) return *p;
  // Lives as long as the process: timers of a gone window must not outlive it at exit.
  static NativePlayer* player = new NativePlayer();
  // The callbacks are set before the player is published, so code that gets it from main_player()
  // finds them in place.
  wire_main_player(*player);
  set_main_player(player);
  // A new stream takes the level in force, as a later change would hand it over.
  player->stream().set_volume(effective_volume());
  return *player;
}

void set_play_state(bool old_value, bool new_value, ulra::Signal<PlayState>& signal) {
  // The sequence grows only on a real change: {4, playing} becomes {5, paused}, and a second pause
  // notifies nobody.
  if (old_value == new_value) return;
  signal.set(PlayState{signal.untracked().sequence + 1, new_value});
}
void note_play_state(bool old_value, bool new_value, ulra::Signal<PlayState>* signal) {
  set_play_state(old_value, new_value, signal ? *signal : main_play_state());
}

void set_main_playing(bool on) {
  if (on) frame_stepped().set(false);
  // Has to run before playing() is set, because is_playing() supplies the old value here.
  note_play_state(is_playing(), on);
  playing().set(on ? 1 : 0);
  ensure_main_player().set_playing(on);
}

void seek_player(double position, bool near) {
  frame_stepped().set(false);
  note_playhead_jump(position);
  NativePlayer& p = ensure_main_player();
  p.seek(position, near);
  // The player's index may be negative or past the list; the current segment then keeps its former
  // value.
  if (p.segment_index >= 0 && p.segment_index < static_cast<std::int32_t>(segment_list().size()))
    current_segment_index() = p.segment_index;
}

void scrub_player(double position) {
  frame_stepped().set(false);
  ensure_main_player().quick_seek(position);
}

void set_speed(double rate) {
  playback_speed().set(rate);
  ensure_main_player().set_rate(rate);
}

namespace {
// Pauses where the main player stands.
void pause_here() {
  NativePlayer& p = ensure_main_player();
  note_play_state(is_playing(), false);
  playing().set(0);
  // The anchor is frozen with playing 0 at the position the player has now, so the playhead stays
  // there once halt() has run.
  play_anchor().set(PlayAnchor{p.position(), main_view_now(), playback_speed().untracked(), 0});
  p.halt();
}
}  // namespace

void on_player_ended() { pause_here(); }

bool on_player_position(double position) {
  // A position can arrive past the out point: with the out point at 8000 and a report of 8012,
  // playback pauses and the head is put back on 8000. The filter step runs only outside clip mode.
  if (clip_mode().untracked() && position >= clip_out().untracked()) {
    pause_here();
    seek_player(clip_out().untracked(), false);
    return true;
  }
  if (!clip_mode().untracked() && app_hooks().filter_step) return app_hooks().filter_step(position);
  return false;
}

void step_frame(std::int32_t delta) {
  pause_here();
  NativePlayer& p = ensure_main_player();
  const auto& list = segment_list();
  if (list.empty()) return;
  double span = recorded_span(), head = playhead_ms();
  // Keeps the lookup 50 ms inside the recording: a head at 60000 of 60000 is looked up at 59950.
  // The outer max covers recordings shorter than 50 ms.
  double t = std::max(0.0, std::min(head, span - 50));
  Located at = locate_in_buffer(t);
  auto last = static_cast<std::int32_t>(list.size()) - 1;
  double wall = native::wall_clock_ms();
  // A forward step in the last segment, within a second of the end, asks for a flush, but not
  // again until more than 2000 ms have passed.
  if (delta > 0 && at.index == last && head >= span - 1000 &&
      wall - last_flush_request_at() > 2000) {
    last_flush_request_at() = wall;
    request_flush();
  }
  if (!p.open_segment(at.index) || !p.video) return;
  std::int32_t n = delta + p.video->sample_at(at.inside + 0.5);
  // Crossing a segment border lands on the neighbour's nearest frame, whatever is left of delta:
  // five back from frame 2 gives the last frame of the segment before.
  auto land = [&](std::int32_t seg, bool last_sample) {
    if (seg < 0 || seg > last || !p.open_segment(seg) || !p.video || p.video->count() == 0) return;
    std::int32_t s = last_sample ? p.video->count() - 1 : 0;
    double at_ms = p.video->pts_ms(s) + p.segment_start(seg);
    seek_player(at_ms, false);
    // seek_player() clears this flag, so it has to be set after the seek.
    frame_stepped().set(true);
  };
  if (n < 0) {
    if (at.index >= 1) land(at.index - 1, true);
  } else if (n < p.video->count()) {
    seek_player(p.video->pts_ms(n) + p.segment_start(at.index), false);
    frame_stepped().set(true);
  } else {
    land(at.index + 1, false);
  }
}

void follow_playhead() {
  NativePlayer* p = main_player();
  if (p) current_segment_index() = p->segment_index;
  if (!is_playing()) return;
  if (strip_drag().untracked() != 0) return;
  if (app_hooks().overview_dragging && app_hooks().overview_dragging()) return;
  if (follow_live().untracked()) return;
  if (!(main_view_now() - view_touched_at() > 3000)) return;
  ulra::untracked([] {
    double span = view_span_ms(), p = axis_time_to_pos(playhead_ms(), span);
    double offset = view_offset().get();
    // The view moves only when the head has left it. With a span of 60000 and the head at 130000
    // the offset becomes 124000, a tenth of the span before the head, and is then clamped.
    if (!(p > offset + span || p < offset)) return;
    mark_view_change();
    view_offset().set(p - span * 0.1);
    clamp_view_offset();
  });
}

}  // namespace rovel
