/*
 * Carries samples from a feeder to the host's decoder and brings their outcomes back. A pushed
 * sample gets a pending note; the host's replies, and the replies a stream queues itself for
 * dropped samples, wait as text in one message list. present_streams parses that list, presents
 * the last shown time and fills finished_frames, which deliver_stream_frames then hands to the
 * feeder's callback. live_streams owns the streams until close removes them, and loops that can
 * run callbacks walk a copy of it.
 */
#include "runtime/stream.h"

#include <cmath>
#include <cstdio>

#include "frame_watch/frame_watch.h"
#include "hostapi/facades.h"
#include "hostapi/host_text.h"
#include "json/json.h"
#include "paint/stream_pictures.h"
#include "runtime/app.h"
#include "runtime/host_said.h"
#include "runtime/hostcall.h"
#include "runtime/small_routines.h"
#include "window/draw_log.h"
#include "window/frame_marks.h"
#include "window/frame_state.h"
#include "window/window_tree.h"

namespace ulra {

std::vector<StreamPtr> live_streams;

namespace {

// Shared by all streams, so a note's number tells apart frames of different streams that have the
// same time.
int32_t g_note_counter = 0;

// Two spaces in a row give an empty token and an empty text gives one empty token, so the result
// has at least one entry and t[0] can be read.
std::vector<std::string_view> split_spaces(std::string_view text) {
  std::vector<std::string_view> out;
  size_t start = 0;
  while (true) {
    size_t at = text.find(' ', start);
    out.push_back(text.substr(start, at == std::string_view::npos ? at : at - start));
    if (at == std::string_view::npos) break;
    start = at + 1;
  }
  return out;
}

// A missing token, one that is not a number, and a number of zero or less all read as 0.
double positive_number_at(const std::vector<std::string_view>& tokens, size_t i) {
  if (i >= tokens.size()) return 0;
  std::optional<double> v = parse_number_token(tokens[i]);
  return v && *v > 0 ? *v : 0;
}

String take_message(int32_t id) {
  String text = host_stream_take_message(id);
  if (!text.empty() && draw_log_wanted()) {
    std::string line = "VIEWSAID {\"stream\":{\"id\":" + std::to_string(id) + ",\"e\":";
    write_json_string(line, host_text::to_utf8(text));
    line += "}}";
    draw_log_line(host_text::from_utf8(line));
  }
  return text;
}

// One message; answers the time of a shown frame.
std::optional<double> parse_stream_message(Stream& s, std::string_view text) {
  std::vector<std::string_view> t = split_spaces(text);
  if (t.empty()) return std::nullopt;
  if (t[0] == "f" && t.size() >= 4) {
    std::optional<double> time = parse_number_token(t[1]);
    if (!time) return std::nullopt;
    double x = positive_number_at(t, 4);
    // A sample pushed as decode-only still finishes and goes back to the feeder, but gives no time
    // to present and leaves last_shown alone.
    if (s.take_hidden(*time)) {
      s.finished_frames.emplace_back(*time, x);
      s.finish_pushed(*time);
      return std::nullopt;
    }
    std::optional<double> w = parse_number_token(t[2]);
    std::optional<double> h = parse_number_token(t[3]);
    if (!w || !h) return std::nullopt;
    s.last_shown = *time;
    // The size given with the configuration wins over the one in the message, which serves whole
    // pictures and unusable configured sizes.
    if (s.configured && s.width >= 1 && s.height > 0) {
      s.video_size = std::make_pair(s.width, s.height);
    } else {
      s.video_size = std::make_pair(clamp_to_int(*w), clamp_to_int(*h));
    }
    s.finished_frames.emplace_back(*time, x);
    s.finish_pushed(*time);
    return time;
  }
  if (t[0] == "d" && t.size() >= 2) {
    std::optional<double> time = parse_number_token(t[1]);
    if (!time) return std::nullopt;
    // Called for its clean-up: the dropped time and earlier ones leave the hidden list.
    s.take_hidden(*time);
    s.finished_frames.emplace_back(*time, positive_number_at(t, 2));
    s.finish_pushed(*time);
    return std::nullopt;
  }
  if (t[0] == "b") {
    // Set before the callback runs, so samples the feeder pushes from it are already held to the
    // key-frame rule.
    s.wait_key = true;
    if (s.on_broken) s.on_broken();
    return std::nullopt;
  }
  if (t[0] == "D" && t.size() >= 4) {
    std::optional<double> time = parse_number_token(t[1]);
    if (time && parse_number_token(t[2]) && parse_number_token(t[3])) s.apply_report(*time);
  }
  return std::nullopt;
}

}  // namespace

std::optional<double> parse_number_token(std::string_view token) {
  if (token.empty()) return std::nullopt;
  std::optional<JsonValue> v = parse_json(token);
  if (!v || !v->is_number()) return std::nullopt;
  return v->number;
}

std::string stream_time_text(double time) { return exact_number_text(time); }

StreamPtr Stream::make(std::function<void(double)> on_frame, std::function<void()> on_broken,
                       bool wants_layer, std::function<bool(double)> accept_frame) {
  auto s = std::make_shared<Stream>();
  s->on_frame = std::move(on_frame);
  s->on_broken = std::move(on_broken);
  s->wants_layer = wants_layer;
  s->accept_frame = std::move(accept_frame);
  // The list's reference keeps the stream alive even if the feeder lets go of its own; close gives
  // it up.
  live_streams.push_back(s);
  return s;
}

void Stream::attach() {
  if (attached) return;
  // Set even when the host answers with id 0, so creation is tried once. A rate chosen before this
  // point was kept in the stream and is passed on here.
  attached = true;
  id = host_create_stream();
  if (rate && id != 0) host_stream_set_rate(id, *rate);
  // Layer views need native views of their own; until they exist a stream asking for one
  // shows through its picture like any other.
}

void Stream::configure(int32_t codec, const Bytes& record, int32_t w, int32_t h) {
  if (closed) return;
  attach();
  configured = true;
  is_h265 = codec == 1;
  is_av1 = codec == 2;
  width = w;
  height = h;
  // A new configuration starts from a key frame; earlier non-key samples are answered as dropped.
  wait_key = true;
  if (id == 0) return;
  if (codec == 0) {
    host_stream_push_h264(id, record, w, h);
  } else if (codec == 1) {
    if (host_hevc_gpu()) host_stream_push_h265(id, record, w, h);
  } else if (host_decodes_av1()) {
    host_stream_push_av1(id, record, w, h);
  }
}

void Stream::push_h264(const Bytes& record, int32_t w, int32_t h) { configure(0, record, w, h); }
void Stream::push_h265(const Bytes& record, int32_t w, int32_t h) { configure(1, record, w, h); }
void Stream::push_av1(const Bytes& record, int32_t w, int32_t h) { configure(2, record, w, h); }

void Stream::push_at(const Bytes& picture, double time) {
  if (closed) return;
  attach();
  // Whole pictures end the configured state, so compressed samples are dropped until the next
  // configuration.
  configured = false;
  note_pushed(time);
  if (id != 0) {
    host_stream_push_at(id, picture, time);
  } else {
    // With no host stream the feeder still gets its time back, through the same queue as a host
    // reply.
    drop_frame(time, true);
  }
}

void Stream::push_sound(const Bytes& block) {
  if (closed) return;
  // An empty block is passed to a host stream that exists but does not create one. Other blocks
  // must be exactly kSoundBlockBytes long, or they are ignored.
  if (block.empty()) {
    if (attached && id != 0) host_stream_push_sound(id, block);
    return;
  }
  if (block.size() != kSoundBlockBytes) return;
  attach();
  if (id != 0) host_stream_push_sound(id, block);
}

void Stream::set_rate(double r) {
  if (closed) return;
  rate = r;
  if (attached && id != 0) host_stream_set_rate(id, r);
}

void Stream::hold(bool on) {
  if (closed) return;
  wait_key = on;
  if (id != 0 && configured) host_stream_hold(id, on);
}

double Stream::sound_played_ms() const {
  return closed || id == 0 ? 0.0 : host_stream_sound_played_ms(id);
}
double Stream::sound_queued_ms() const {
  return closed || id == 0 ? 0.0 : host_stream_sound_queued_ms(id);
}
// Unlike the two readings above, this asks the host without a stream id, so it can answer before
// the stream is attached.
double Stream::sound_reserve_ms() const { return closed ? 0.0 : host_stream_sound_reserve_ms(id); }

void Stream::close() {
  if (closed) return;
  closed = true;
  // Frames still pending are finished here, since no later reply will close their notes.
  for (const auto& [time, note] : frame_log) finish_request(8, note, true);
  frame_log.clear();
  messages.clear();
  finished_frames.clear();
  hidden_times.clear();
  if (id != 0) host_close_stream(id);
  for (size_t i = 0; i < live_streams.size(); ++i) {
    if (live_streams[i].get() == this) {
      // This may release the last reference to the stream, so no member is touched afterwards.
      live_streams.erase(live_streams.begin() + static_cast<long>(i));
      break;
    }
  }
}

void Stream::note_pushed(double time) {
  int32_t note = ++g_note_counter;
  host_notice(8, note, "stream " + std::to_string(id) + " frame " + stream_time_text(time));
  frame_log.emplace_back(time, note);
}

void Stream::drop_frame(double time, bool show) {
  // Written in the host's own "d" form, so a local drop is parsed, finished and delivered like one
  // the host reports.
  messages.push_back("d " + stream_time_text(time));
  if (show) said();
}

void Stream::said() {
  if (!frame_building) {
    // While a frame is being built, messages normally wait for its present_streams. If that has
    // already run for this stream, another layout is asked for, or they would lie until some other
    // cause made a frame.
    mark_layout_dirty_for("stream " + std::to_string(id) + " said", "src/ui/stream");
  } else if (window_tree().frame_count == presented_frame) {
    mark_layout_dirty();
  }
}

// Answers whether this exact time was hidden, and forgets it and all earlier ones. With 40, 60 and
// 80 stored, asking for 60 answers true and leaves 80.
bool Stream::take_hidden(double time) {
  bool found = false;
  std::vector<double> kept;
  for (double t : hidden_times) {
    if (t == time) found = true;
    if (t > time) kept.push_back(t);
  }
  hidden_times.swap(kept);
  return found;
}

// A finished time also closes the notes of earlier frames: with 20, 40 and 60 pending, 40 leaves
// just 60.
void Stream::finish_pushed(double time) {
  std::vector<std::pair<double, int32_t>> kept;
  for (const auto& entry : frame_log) {
    if (entry.first <= time) {
      finish_request(8, entry.second, true);
    } else {
      kept.push_back(entry);
    }
  }
  frame_log.swap(kept);
}

void Stream::apply_report(double time) {
  // A negative time leaves the last shown frame as it was.
  if (time >= 0) last_shown = time;
}

void stream_push_frame(Stream& s, const Bytes& sample, bool key, double time, bool show) {
  if (s.closed) return;
  s.attach();
  // Noted before the checks below, so a dropped sample also has a note for its "d" message to
  // close.
  s.note_pushed(time);
  bool decodable = s.is_av1    ? host_decodes_av1()
                   : s.is_h265 ? host_hevc_gpu()
                               : host_cells().h264->get();
  // While wait_key is set, non-key samples are dropped; the first key sample that passes clears
  // it.
  if (s.id == 0 || !s.configured || !decodable || (s.wait_key && !key)) {
    s.drop_frame(time, show);
    return;
  }
  s.wait_key = false;
  if (show) {
    host_stream_push_frame(s.id, sample, key, time);
  } else if (host_stream_push_decode_only(s.id, sample, key, time, false)) {
    // Remembered only once the host has accepted the sample; a refused one is dropped without
    // asking for a layout, and its time goes back with a later frame.
    s.hidden_times.push_back(time);
  } else {
    s.drop_frame(time, false);
  }
}

bool stream_poll(Stream& s) {
  if (s.closed || s.id == 0) return false;
  bool taken = false;
  // The cap bounds one poll; messages beyond it stay with the host for the next.
  for (int i = 0; i < kMessagesPerPoll; ++i) {
    String text = take_message(s.id);
    if (text.empty()) break;
    s.messages.push_back(host_text::to_utf8(text));
    taken = true;
  }
  return taken;
}

void on_stream_message(int32_t id) {
  // Nothing is read in the middle of a frame; the poke leaves the messages for a later poll.
  if (frame_building) {
    frame_watch_poke();
    return;
  }
  for (const StreamPtr& s : std::vector<StreamPtr>(live_streams)) {
    if (s->id != id) continue;
    if (stream_poll(*s)) frame_watch_poke_request();
    return;
  }
  // Reached when no live stream has this id.
  stream_wake();
}

std::vector<std::function<bool()>>& stream_pollers() {
  // Allocated once and never freed, so the list outlives the destruction of other statics at exit.
  static auto* list = new std::vector<std::function<bool()>>();
  return *list;
}

void poll_all_streams() {
  bool any = false;
  // The poll stands left of the ||, so a stream is polled even after an earlier one had news.
  for (const StreamPtr& s : std::vector<StreamPtr>(live_streams)) any = stream_poll(*s) || any;
  if (any) frame_watch_poke();
}

void present_streams() {
  for (const StreamPtr& s : std::vector<StreamPtr>(live_streams)) {
    if (s->closed) continue;
    s->presented_frame = window_tree().frame_count;
    std::vector<std::string> taken;
    // Swapping first means messages queued by an on_broken callback go to the fresh list and wait
    // for the next present.
    taken.swap(s->messages);
    std::optional<double> newest;
    for (const std::string& text : taken)
      if (std::optional<double> t = parse_stream_message(*s, text)) newest = t;
    if (newest && s->id != 0) {
      // After "f 20 ..." and "f 40 ..." in one batch only 40 is presented, while both times are in
      // finished_frames.
      host_stream_present(s->id, *newest);
      note_stream_picture_shown(s->id);
    }
  }
}

void deliver_stream_frames() {
  for (const StreamPtr& s : std::vector<StreamPtr>(live_streams)) {
    if (s->finished_frames.empty()) continue;
    std::vector<std::pair<double, double>> taken;
    // The list is emptied before the callbacks run, so times added meanwhile are kept for the next
    // delivery.
    taken.swap(s->finished_frames);
    for (const auto& [time, extra] : taken) {
      // The message's extra number can be read from the stream during the callback only, and is 0
      // outside it.
      s->frame_extra = extra;
      if (s->on_frame) s->on_frame(time);
      s->frame_extra = 0;
    }
  }
}

std::string stream_diagnostics(int32_t picture_id) {
  // Picture ids are the base plus the stream id, so 4194307 means stream 3. The base itself is
  // refused, which keeps unattached streams with id 0 from matching.
  if (picture_id <= stream_image_base) return {};
  for (const StreamPtr& s : live_streams) {
    if (s->id != picture_id - stream_image_base) continue;
    if (!s->video_size || !s->has_shown()) return "stream";
    return "stream " + std::to_string(s->video_size->first) + "x" +
           std::to_string(s->video_size->second) + " ts=" + stream_time_text(*s->last_shown);
  }
  return {};
}

}  // namespace ulra
