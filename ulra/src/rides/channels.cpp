/*
 * Captures what painting appended to the window's side lists since a mark, and replays it later at
 * another offset and under another clip. A caller marks a list of channels, paints, takes the
 * output and may then rewind; marks pair with channels by position, so the same list has to serve
 * each step. Captured outputs own copies and putting them back leaves them unchanged, so one
 * capture can be replayed again. Hits, scrolls, bars and tells live in the WindowTree, while
 * selection rectangles, runs and mouse drags live in the file-wide `stores`.
 */
#include "rides/channels.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <unordered_map>
#include <unordered_set>

#include "hostapi/host_text.h"
#include "paint/clip_stack.h"
#include "rides/owner_log.h"
#include "window/window_state.h"
#include "window/window_tree.h"
#include "words/paint_words.h"

namespace ulra {

namespace {

// Holds one window's lists at a time: the channels work on this single object, and
// register_channel_state enters it in the window-switch registry.
ChannelStores stores;

// Decides whether a moved and cut rectangle is put back. Without a clip everything stays. With
// one, a rectangle cut down to zero width or height still stays: {100, 0, 100, 20} is kept, the
// inverted {120, 0, 100, 20} is not.
bool kept(const OffsetRecord& o, const Rect4& r) {
  return o.clip_index < 0 || (r[0] <= r[2] && r[1] <= r[3]);
}

// Needs clip_index >= 0, which callers test first, because the cast would turn -1 into a huge
// position. The entry is read at put-back time, so the index must refer to the clip stack as it
// stands then, not as it stood at capture.
Rect4 clip_a(const OffsetRecord& o) {
  ClipEntry e = clip_entry_copy(static_cast<size_t>(o.clip_index));
  return {e[0], e[1], e[2], e[3]};
}

template <class T>
std::vector<T> tail(const std::vector<T>& v, size_t from) {
  // A mark at or past the end gives an empty list, so no iterator is formed beyond end(). `from`
  // counts elements, so callers scale it for lists with several numbers per entry.
  if (from >= v.size()) return {};
  return {v.begin() + static_cast<ptrdiff_t>(from), v.end()};
}

void num(std::string& out, double v) {
  out += ' ';
  out += dump_number(v);
}

// -- hits --
struct HitsOut : ChannelOutput {
  // Parallel lists: region i owns ids[i], flags[i], ends[i], four numbers from rects[4 * i] and 24
  // from clips[24 * i]. `ends` and `hover_only` count from the capture's mark, not from the start
  // of the window's list.
  std::vector<int32_t> ids, flags, ends;
  std::vector<double> rects, clips;
  std::vector<int32_t> hover_only;
  // Works in two passes: an end refers to later regions, so it must be known which of those
  // survive the clip before the first end is written.
  void put_back(WindowTree& w, const OffsetRecord& o) const override {
    size_t n = ids.size();
    int32_t b = static_cast<int32_t>(w.hit_ids_next.size());
    std::vector<Rect4> r(n);
    // prefix[i] counts the kept regions before i and so turns an old index into a new one. Take
    // three regions with ends 3, 2, 3, the middle one cut away, and b = 10: prefix is 0, 1, 1, 2,
    // and both remaining ends become 10 + prefix[3] = 12.
    std::vector<int32_t> prefix(n + 1, 0);
    for (size_t i = 0; i < n; ++i) {
      r[i] =
          clip_bounded_rect(o, rects[4 * i], rects[4 * i + 1], rects[4 * i + 2], rects[4 * i + 3]);
      prefix[i + 1] = prefix[i] + (kept(o, r[i]) ? 1 : 0);
    }
    for (size_t i = 0; i < n; ++i) {
      if (prefix[i + 1] == prefix[i]) continue;
      w.hit_ids_next.push_back(ids[i]);
      w.hit_flags_next.push_back(flags[i]);
      // An end outside the captured regions is brought into 0..n, which keeps the look-up inside
      // the n + 1 entries of prefix.
      size_t end = static_cast<size_t>(std::clamp<int32_t>(ends[i], 0, static_cast<int32_t>(n)));
      w.hit_ends_next.push_back(b + prefix[end]);
      w.hit_rects_next.insert(w.hit_rects_next.end(), r[i].begin(), r[i].end());
      // The position is noted before the insert and the pointer formed after it, because the
      // insert may move the vector's storage.
      size_t at = w.hit_clips_next.size();
      w.hit_clips_next.insert(w.hit_clips_next.end(),
                              clips.begin() + static_cast<ptrdiff_t>(24 * i),
                              clips.begin() + static_cast<ptrdiff_t>(24 * i + 24));
      clip_entry_fix(o, w.hit_clips_next.data() + at);
    }
    for (int32_t k : hover_only) {
      // A region the clip dropped loses its hover-only entry too. A kept one is listed at its new
      // index: with the numbers above, k = 2 becomes 10 + prefix[2] = 11.
      if (k < 0 || static_cast<size_t>(k) >= n ||
          prefix[static_cast<size_t>(k) + 1] == prefix[static_cast<size_t>(k)])
        continue;
      w.hover_only_ids_next.push_back(ids[static_cast<size_t>(k)]);
      w.hover_only_regions.push_back(b + prefix[static_cast<size_t>(k)]);
    }
  }
  void dump(std::string& out) const override {
    for (size_t i = 0; i < ids.size(); ++i) {
      out += "hit " + std::to_string(dump_id(ids[i])) + " " + std::to_string(ends[i]);
      if (flags[i] != 0) out += " marks " + std::to_string(flags[i]);
      for (size_t k = 0; k < 4; ++k) num(out, rects[4 * i + k]);
      out += " clip";
      for (size_t k = 0; k < 24; ++k) num(out, clips[24 * i + k]);
      out += '\n';
    }
    for (int32_t k : hover_only) out += "points " + std::to_string(k) + "\n";
  }
};
struct HitsChannel : FrameChannel {
  int32_t len(const WindowTree& w) const override {
    return static_cast<int32_t>(w.hit_ids_next.size());
  }
  Captured take_since(const WindowTree& w, int32_t mark) const override {
    auto out = std::make_shared<HitsOut>();
    size_t m = static_cast<size_t>(std::max(mark, 0));
    out->ids = tail(w.hit_ids_next, m);
    out->flags = tail(w.hit_flags_next, m);
    // Ends become relative to the mark, so they can be placed on any later base: with mark 10, an
    // end of 13 is stored as 3.
    for (int32_t e : tail(w.hit_ends_next, m)) out->ends.push_back(e - mark);
    out->rects = tail(w.hit_rects_next, 4 * m);
    out->clips = tail(w.hit_clips_next, 24 * m);
    // Brings the side lists to the length the ids call for, since put_back and dump index them by
    // region without a check of their own.
    out->flags.resize(out->ids.size(), 0);
    out->ends.resize(out->ids.size(), 0);
    out->rects.resize(4 * out->ids.size(), 0);
    out->clips.resize(24 * out->ids.size(), 0);
    // The binary search relies on hover_only_regions being in ascending order; put_back keeps that
    // order as long as the captured indices ascend.
    auto it = std::lower_bound(w.hover_only_regions.begin(), w.hover_only_regions.end(), mark);
    for (; it != w.hover_only_regions.end(); ++it) out->hover_only.push_back(*it - mark);
    return out;
  }
  void cut_to(WindowTree& w, int32_t mark) const override { cut_hit_regions(w, mark); }
};

// -- scrolls --
struct ScrollsOut : ChannelOutput {
  std::vector<int32_t> ids;
  std::vector<double> rects;
  void put_back(WindowTree& w, const OffsetRecord& o) const override {
    for (size_t i = 0; i < ids.size(); ++i) {
      Rect4 r =
          clip_bounded_rect(o, rects[4 * i], rects[4 * i + 1], rects[4 * i + 2], rects[4 * i + 3]);
      if (!kept(o, r)) continue;
      w.scroll_ids_next.push_back(ids[i]);
      w.scroll_rects_next.insert(w.scroll_rects_next.end(), r.begin(), r.end());
    }
  }
  void dump(std::string& out) const override {
    for (size_t i = 0; i < ids.size(); ++i) {
      out += "scrolls " + std::to_string(dump_id(ids[i]));
      for (size_t k = 0; k < 4; ++k) num(out, rects[4 * i + k]);
      out += '\n';
    }
  }
};
struct ScrollsChannel : FrameChannel {
  int32_t len(const WindowTree& w) const override {
    return static_cast<int32_t>(w.scroll_ids_next.size());
  }
  Captured take_since(const WindowTree& w, int32_t mark) const override {
    auto out = std::make_shared<ScrollsOut>();
    size_t m = static_cast<size_t>(std::max(mark, 0));
    out->ids = tail(w.scroll_ids_next, m);
    out->rects = tail(w.scroll_rects_next, 4 * m);
    out->rects.resize(4 * out->ids.size(), 0);
    return out;
  }
  void cut_to(WindowTree& w, int32_t mark) const override {
    size_t m = static_cast<size_t>(std::max(mark, 0));
    // The size test lets the cut only shorten: a bare resize would pad a list already shorter than
    // the mark with zero entries.
    if (w.scroll_ids_next.size() > m) w.scroll_ids_next.resize(m);
    if (w.scroll_rects_next.size() > 4 * m) w.scroll_rects_next.resize(4 * m);
  }
};

// -- sels --
struct SelsOut : ChannelOutput {
  std::vector<SelectionRect> entries;
  void put_back(WindowTree&, const OffsetRecord& o) const override {
    for (const SelectionRect& e : entries) {
      Rect4 r = clip_bounded_rect(o, e.rect[0], e.rect[1], e.rect[2], e.rect[3]);
      if (!kept(o, r)) continue;
      // Only the rectangle is cut by the clip; x and y just move. Alpha and caret return to their
      // defaults instead of the captured values, so whatever they held at capture is not replayed.
      SelectionRect fresh = e;
      fresh.x += o.dx;
      fresh.y += o.dy;
      fresh.rect = r;
      fresh.alpha = 1.0;
      fresh.caret = -1.0;
      stores.sels.push_back(std::move(fresh));
    }
  }
  void dump(std::string& out) const override {
    for (const SelectionRect& e : entries) {
      out += "sel " + selection_key_text(e.key) + " [";
      for (size_t i = 0; i < e.ints.size(); ++i) out += (i ? ", " : "") + std::to_string(e.ints[i]);
      out += "]";
      num(out, e.x);
      num(out, e.y);
      for (double v : e.rect) num(out, v);
      out += " " + std::to_string(e.runs) + "\n";
    }
  }
};
struct SelsChannel : FrameChannel {
  int32_t len(const WindowTree&) const override { return static_cast<int32_t>(stores.sels.size()); }
  Captured take_since(const WindowTree&, int32_t mark) const override {
    auto out = std::make_shared<SelsOut>();
    out->entries = tail(stores.sels, static_cast<size_t>(std::max(mark, 0)));
    return out;
  }
  void cut_to(WindowTree&, int32_t mark) const override {
    if (stores.sels.size() > static_cast<size_t>(std::max(mark, 0)))
      stores.sels.resize(static_cast<size_t>(std::max(mark, 0)));
  }
};

// -- bars --
struct BarsOut : ChannelOutput {
  std::vector<WindowTree::ScrollBox> entries;
  void put_back(WindowTree& w, const OffsetRecord& o) const override {
    // The loop copies each entry, so the move is applied to the copy and a later put-back starts
    // again from the captured position.
    for (WindowTree::ScrollBox e : entries) {
      Rect4 r = clip_bounded_rect(o, e.rect[0], e.rect[1], e.rect[2], e.rect[3]);
      if (!kept(o, r)) continue;
      e.rect = r;
      // The thumb is where a press grabs the bar: it moves with the track.
      e.thumb_x += o.dx;
      e.thumb_y += o.dy;
      w.scroll_boxes_next.push_back(e);
    }
  }
  void dump(std::string& out) const override {
    for (const WindowTree::ScrollBox& e : entries) {
      out += "bar " + std::to_string(dump_id(e.box_id)) + " " +
             std::to_string(static_cast<uint32_t>(e.across));
      for (double v : e.rect) num(out, v);
      // The thumb's size is printed with the extent along the bar first: on a down bar, a thumb 8
      // wide and 40 high reads 2560 512, in 1/64 px.
      const bool down = e.across == 0;
      for (double v : {e.thumb_x, e.thumb_y, down ? e.thumb_h : e.thumb_w,
                       down ? e.thumb_w : e.thumb_h, e.ratio})
        num(out, v);
      out += " " + std::to_string(e.key) + "\n";
    }
  }
};
struct BarsChannel : FrameChannel {
  int32_t len(const WindowTree& w) const override {
    return static_cast<int32_t>(w.scroll_boxes_next.size());
  }
  Captured take_since(const WindowTree& w, int32_t mark) const override {
    auto out = std::make_shared<BarsOut>();
    out->entries = tail(w.scroll_boxes_next, static_cast<size_t>(std::max(mark, 0)));
    return out;
  }
  void cut_to(WindowTree& w, int32_t mark) const override {
    if (w.scroll_boxes_next.size() > static_cast<size_t>(std::max(mark, 0)))
      w.scroll_boxes_next.resize(static_cast<size_t>(std::max(mark, 0)));
  }
};

// -- runs --
struct RunsOut : ChannelOutput {
  std::vector<TextRunEntry> entries;
  void put_back(WindowTree&, const OffsetRecord& o) const override {
    Rect4 c = o.clip_index >= 0 ? clip_a(o) : Rect4{0, 0, 0, 0};
    for (TextRunEntry e : entries) {
      e.x0 += o.dx;
      e.x1 += o.dx;
      e.baseline += o.dy;
      e.top += o.dy;
      e.bottom += o.dy;
      // Runs are dropped whole by height and never shortened, and their horizontal ends are not
      // tested. For a clip from 100 to 200, a run whose bottom is 99 goes, while one that ends
      // exactly at 100 stays.
      if (o.clip_index >= 0 && (e.top > c[3] || e.bottom < c[1])) continue;
      stores.runs.push_back(std::move(e));
    }
  }
  void dump(std::string& out) const override {
    for (const TextRunEntry& e : entries) {
      out += "run ";
      for (double v : {e.x0, e.x1, e.baseline, e.top, e.bottom}) out += dump_number(v) + " ";
      out += e.text + "\n";
    }
  }
};
struct RunsChannel : FrameChannel {
  int32_t len(const WindowTree&) const override { return static_cast<int32_t>(stores.runs.size()); }
  Captured take_since(const WindowTree&, int32_t mark) const override {
    auto out = std::make_shared<RunsOut>();
    out->entries = tail(stores.runs, static_cast<size_t>(std::max(mark, 0)));
    return out;
  }
  void cut_to(WindowTree&, int32_t mark) const override {
    if (stores.runs.size() > static_cast<size_t>(std::max(mark, 0)))
      stores.runs.resize(static_cast<size_t>(std::max(mark, 0)));
  }
};

// -- mouse_drags --
struct DragsOut : ChannelOutput {
  std::vector<uint8_t> bytes;
  // The bytes carry no position, so the offset and clip have no part here.
  void put_back(WindowTree&, const OffsetRecord&) const override {
    stores.mouse_drags.insert(stores.mouse_drags.end(), bytes.begin(), bytes.end());
  }
  void dump(std::string& out) const override {
    for (uint8_t b : bytes) out += "mouse_drags " + std::to_string(b) + "\n";
  }
};
struct DragsChannel : FrameChannel {
  int32_t len(const WindowTree&) const override {
    return static_cast<int32_t>(stores.mouse_drags.size());
  }
  Captured take_since(const WindowTree&, int32_t mark) const override {
    auto out = std::make_shared<DragsOut>();
    out->bytes = tail(stores.mouse_drags, static_cast<size_t>(std::max(mark, 0)));
    return out;
  }
  void cut_to(WindowTree&, int32_t mark) const override {
    if (stores.mouse_drags.size() > static_cast<size_t>(std::max(mark, 0)))
      stores.mouse_drags.resize(static_cast<size_t>(std::max(mark, 0)));
  }
};

// -- tells --
struct TellsOut : ChannelOutput {
  std::vector<std::pair<int32_t, std::function<void()>>> entries;
  // Appends copies of the functions without calling them; the capture keeps its own for the next
  // put-back.
  void put_back(WindowTree& w, const OffsetRecord&) const override {
    w.tells.insert(w.tells.end(), entries.begin(), entries.end());
  }
  void dump(std::string& out) const override {
    for (const auto& e : entries) out += "tells " + std::to_string(dump_id(e.first)) + "\n";
  }
};
struct TellsChannel : FrameChannel {
  int32_t len(const WindowTree& w) const override { return static_cast<int32_t>(w.tells.size()); }
  Captured take_since(const WindowTree& w, int32_t mark) const override {
    auto out = std::make_shared<TellsOut>();
    out->entries = tail(w.tells, static_cast<size_t>(std::max(mark, 0)));
    return out;
  }
  void cut_to(WindowTree& w, int32_t mark) const override {
    if (w.tells.size() > static_cast<size_t>(std::max(mark, 0)))
      w.tells.resize(static_cast<size_t>(std::max(mark, 0)));
  }
};

}  // namespace

ChannelStores& channel_stores() { return stores; }

// A node's id goes through dump_id, but a keyed text prints its raw numbers: id 7, slot 2,
// generation 1 and path 0, 3 read "w7/2/1/[0, 3]". Any kind other than 1 and 2 reads "0".
std::string selection_key_text(const SelectionKey& key) {
  if (key.kind == 1) return std::to_string(dump_id(key.id));
  if (key.kind != 2) return "0";
  std::string out = "w" + std::to_string(key.id) + "/" + std::to_string(key.slot) + "/" +
                    std::to_string(key.generation) + "/[";
  for (size_t i = 0; i < key.path.size(); ++i) out += (i ? ", " : "") + std::to_string(key.path[i]);
  return out + "]";
}

void emit_visible_runs(std::vector<TextRunEntry>& runs, const TextLayout& layout, double x,
                       double y, double from, double to) {
  // The lines are taken as the words' own recorder takes them.
  static TextRecorder& rec = *new TextRecorder{true, {}};
  // The recorder is shared by all calls, so the lines of the previous text must go first or they
  // would be emitted again. It also means this function must not be entered from two threads at
  // once.
  rec.lines.clear();
  record_painted_lines(rec, false, layout, x, y, nullptr, from, to);
  for (const PaintedLine& l : rec.lines)
    runs.push_back(
        {host_text::to_utf8(l.text), l.x_start, l.x_end, l.baseline_y, l.line_top, l.line_bottom});
}

bool text_runs_kept() { return stores.runs_on && !paint_owners.current_source; }

void emit_text_runs(const TextLayout& layout, double x, double y, double from, double to) {
  if (!text_runs_kept()) return;
  emit_visible_runs(stores.runs, layout, x, y, from, to);
}

void register_channel_state() {
  // The factory gives a ChannelStores with empty lists and runs off.
  register_window_state(state_entry_new<ChannelStores>(stores, [] { return ChannelStores{}; }));
}

Rect4 clip_bounded_rect(const OffsetRecord& o, double l, double t, double r, double b) {
  l += o.dx;
  r += o.dx;
  t += o.dy;
  b += o.dy;
  if (o.clip_index < 0) return {l, t, r, b};
  Rect4 c = clip_a(o);
  // A rectangle wholly outside the clip comes out inverted, and `kept` depends on that: 120..150
  // cut by 0..100 gives left 120 and right 100. Clamping it to an empty rectangle here would let
  // it pass as kept.
  return {std::max(l, c[0]), std::max(t, c[1]), std::min(r, c[2]), std::min(b, c[3])};
}

// Edits the 24 numbers in place. The rectangles at 0 and 12 move, only the first is cut by the
// clip, and the remaining numbers stay as captured.
void clip_entry_fix(const OffsetRecord& o, double* e) {
  auto move = [&](double* rect) {
    // Four zeros are taken as no rectangle and stay so; moved by (0, 30) they would turn into 0,
    // 30, 0, 30 and look like a real one.
    if (rect[0] == 0 && rect[1] == 0 && rect[2] == 0 && rect[3] == 0) return;
    rect[0] += o.dx;
    rect[2] += o.dx;
    rect[1] += o.dy;
    rect[3] += o.dy;
  };
  move(e);
  move(e + 12);
  if (o.clip_index < 0) return;
  Rect4 c = clip_a(o);
  e[0] = std::max(e[0], c[0]);
  e[1] = std::max(e[1], c[1]);
  e[2] = std::min(e[2], c[2]);
  e[3] = std::min(e[3], c[3]);
}

// The order fixes which mark belongs to which channel. The channels hold no data of their own, so
// one static instance of each serves every window.
const std::vector<const FrameChannel*>& row_channels() {
  static HitsChannel hits;
  static ScrollsChannel scrolls;
  static SelsChannel sels;
  static BarsChannel bars;
  static RunsChannel runs;
  static const std::vector<const FrameChannel*> list{&hits, &scrolls, &sels, &bars, &runs};
  return list;
}

// Kept apart from the row list; neither of these channels uses the offset when it puts entries
// back.
const std::vector<const FrameChannel*>& made_channels() {
  static DragsChannel drags;
  static TellsChannel tells;
  static const std::vector<const FrameChannel*> list{&drags, &tells};
  return list;
}

std::vector<int32_t> channels_mark(const std::vector<const FrameChannel*>& list,
                                   const WindowTree& w) {
  std::vector<int32_t> marks;
  marks.reserve(list.size());
  for (const FrameChannel* c : list) marks.push_back(window_list_len(*c, w));
  return marks;
}

// Copies without cutting, so it has to run before channels_rewind, which removes the very entries
// it reads. Stops at the shorter of the two lists.
std::vector<Captured> channels_take(const std::vector<const FrameChannel*>& list,
                                    const WindowTree& w, const std::vector<int32_t>& marks) {
  std::vector<Captured> out;
  for (size_t i = 0; i < list.size() && i < marks.size(); ++i)
    out.push_back(list[i]->take_since(w, marks[i]));
  return out;
}

void channels_rewind(const std::vector<const FrameChannel*>& list, WindowTree& w,
                     const std::vector<int32_t>& marks) {
  for (size_t i = 0; i < list.size() && i < marks.size(); ++i) list[i]->cut_to(w, marks[i]);
}

// Works from the outputs alone, without a channel list, and skips null ones. Entries are appended
// to the current lists, and a clip index in `o` must be valid on the clip stack during this call.
void channels_put_back(const std::vector<Captured>& outputs, WindowTree& w, const OffsetRecord& o) {
  for (const Captured& c : outputs)
    if (c) c->put_back(w, o);
}

std::string channels_dump(const std::vector<Captured>& outputs) {
  std::string out;
  for (const Captured& c : outputs)
    if (c) c->dump(out);
  return out;
}

// Cuts the five region lists together so they stay parallel, with 4 rectangle and 24 clip numbers
// per region. A negative n counts as 0.
void cut_hit_regions(WindowTree& w, int32_t n) {
  size_t m = static_cast<size_t>(std::max(n, 0));
  auto cut = [](auto& v, size_t k) {
    if (v.size() > k) v.resize(k);
  };
  cut(w.hit_ids_next, m);
  cut(w.hit_flags_next, m);
  cut(w.hit_ends_next, m);
  cut(w.hit_rects_next, 4 * m);
  cut(w.hit_clips_next, 24 * m);
  // Popping from the back suffices because the indices ascend: with n = 5, {2, 5, 7} becomes {2}.
  while (!w.hover_only_regions.empty() && w.hover_only_regions.back() >= n)
    w.hover_only_regions.pop_back();
  // The hover-only and marked ids go back with their regions: an id stays only while a kept
  // region still carries it.
  if (w.hover_only_ids_next.empty() && w.hit_marked_next.empty()) return;
  // Built after hit_ids_next was cut, so it holds just the surviving ids; built earlier it would
  // keep ids whose regions are gone.
  std::unordered_set<int32_t> kept(w.hit_ids_next.begin(), w.hit_ids_next.end());
  auto drop_cut = [&](std::vector<int32_t>& ids) {
    ids.erase(
        std::remove_if(ids.begin(), ids.end(), [&](int32_t id) { return kept.count(id) == 0; }),
        ids.end());
  };
  drop_cut(w.hover_only_ids_next);
  drop_cut(w.hit_marked_next);
}

// The table lasts as long as the process, so an id keeps its ordinal from one dump to the next:
// 900, 35, 900 read 1, 2, 1. The order in which things are dumped therefore decides the numbers.
int64_t dump_id(int64_t id) {
  static std::unordered_map<int64_t, int64_t> ordinals;
  if (id == 0) return 0;
  auto it = ordinals.find(id);
  if (it != ordinals.end()) return it->second;
  int64_t next = static_cast<int64_t>(ordinals.size()) + 1;
  ordinals.emplace(id, next);
  return next;
}

std::string dump_number(double v) {
  // NaN is tested first because it would fail both range tests below and reach the integer cast.
  if (std::isnan(v)) return "0";
  // Rounds to the nearest 1/64, halves upwards: 1.5 gives 96, and 0.01 gives floor(1.14) = 1.
  double s = std::floor(v * 64 + 0.5);
  // The limits are plus and minus 2^63. Values at or beyond them, infinities included, are pinned
  // to the int64 ends, since casting an out-of-range double is undefined.
  if (s >= 9.2233720368547758e18) return std::to_string(std::numeric_limits<int64_t>::max());
  if (s <= -9.2233720368547758e18) return std::to_string(std::numeric_limits<int64_t>::min());
  return std::to_string(static_cast<int64_t>(s));
}

}  // namespace ulra
