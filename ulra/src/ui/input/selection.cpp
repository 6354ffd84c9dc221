/*
 * Keeps the window's text selection: a mouse press or a touch long press sets anchor and focus, a
 * drag works out the picked range of each text, and publish_selection hands the ranges to the
 * signals. Points compare by offset within one text and by path between texts. The texts, the
 * timer and the gesture calls come through SelectionSources, whose functions may be unset.
 */
#include "ui/input/selection.h"

#include <algorithm>
#include <cmath>

#include "signals/graph.h"

namespace ulra {

// The text engine's word and line rules (declared with the text field, whose header carries
// a second `Rect`).
std::pair<int32_t, int32_t> word_range_at(const String& text, int32_t i);
bool is_hard_break(char16_t u);

std::shared_ptr<SelectionWindow> current_selection = std::make_shared<SelectionWindow>();
SelectionWindow& selection_window() { return *current_selection; }
TextSelection& text_selection() { return current_selection->selection; }

bool WordsKey::operator<(const WordsKey& o) const {
  if (kind != o.kind) return kind < o.kind;
  if (id != o.id) return id < o.id;
  if (reset_count != o.reset_count) return reset_count < o.reset_count;
  if (keyed_node.slot != o.keyed_node.slot) return keyed_node.slot < o.keyed_node.slot;
  if (keyed_node.generation != o.keyed_node.generation)
    return keyed_node.generation < o.keyed_node.generation;
  return path < o.path;
}

// Position by position; a path that begins another comes first, so {1} is before {1, 0} and {1, 0}
// before {2}.
int32_t path_compare(const std::vector<int32_t>& a, const std::vector<int32_t>& b) {
  size_t n = std::min(a.size(), b.size());
  for (size_t i = 0; i < n; ++i) {
    if (a[i] != b[i]) return a[i] < b[i] ? -1 : 1;
  }
  if (a.size() == b.size()) return 0;
  return a.size() < b.size() ? -1 : 1;
}

// Two different texts with equal paths compare as 0, whatever their offsets.
int32_t selection_point_compare(const SelectionPoint& a, const SelectionPoint& b) {
  if (a.key == b.key) return a.offset < b.offset ? -1 : (a.offset > b.offset ? 1 : 0);
  return path_compare(a.path, b.path);
}

// Maps a window point into the text's own units: y 120 with origin 20 and scale 2 is 50. The scale
// must not be 0.
int32_t words_box_offset_at(const SelectionWordsBox& box, double x, double y) {
  if (!box.laid) return 0;
  double ty = (y - box.origin_y) / box.scale, tx = (x - box.origin_x) / box.scale;
  if (box.centre_width != -1.0)
    tx -= std::max(0.0, (box.centre_width - box.laid->line_width_at(ty)) / 2);
  return box.laid->offset_at(tx, ty);
}

namespace {

bool mouse_like() {
  const SelectionSources& s = selection_window().sources;
  return s.mouse_like ? s.mouse_like() : true;
}

int32_t clamp_offset(const SelectionWordsBox& box, int32_t i) {
  return std::clamp(i, 0, static_cast<int32_t>(box.text.size()));
}

// The breaks themselves stay outside the range: in "ab\ncd", offset 4 gives {3, 5} and offset 2,
// on the break, gives {0, 2}.
std::pair<int32_t, int32_t> paragraph_around(const String& t, int32_t i) {
  int32_t a = i, b = i;
  while (a > 0 && !is_hard_break(t[size_t(a - 1)])) --a;
  while (b < int32_t(t.size()) && !is_hard_break(t[size_t(b)])) ++b;
  return {a, b};
}

// Where the word rule gives an empty range, one code unit is taken instead, the last one when i is
// at the end. Only an empty text gives an empty range.
std::pair<int32_t, int32_t> word_around(const String& t, int32_t i) {
  if (t.empty()) return {0, 0};
  auto r = word_range_at(t, std::min(i, int32_t(t.size())));
  if (r.second > r.first) return r;
  int32_t j = std::min(i, int32_t(t.size()) - 1);
  return {j, j + 1};
}

// The pointer leads into the picked vector and holds only until that vector changes.
PickedRun* picked_of(TextSelection& s, const WordsKey& key) {
  for (auto& [k, run] : s.picked)
    if (k == key) return &run;
  return nullptr;
}

struct Nearest {
  const SelectionWordsBox* box{nullptr};
  int32_t offset{0};
};

// Tries in turn the box level with the point and nearest sideways, the next box below it at its
// start, and the lowest box at its end. The answer points into boxes, which must outlive it.
Nearest nearest_box(const std::vector<SelectionWordsBox>& boxes, double x, double y) {
  const SelectionWordsBox *band = nullptr, *below = nullptr, *lowest = nullptr;
  double band_d = 0;
  for (const SelectionWordsBox& b : boxes) {
    if (b.x1 <= b.x0 || b.y1 <= b.y0) continue;
    if (b.y0 <= y && y < b.y1) {
      // Zero inside the box; x 90 against a box from 100 to 200 gives 10. On a tie the earlier box
      // stays.
      double d = x < b.x0 ? b.x0 - x : (x > b.x1 ? x - b.x1 : 0);
      if (band == nullptr || d < band_d) {
        band = &b;
        band_d = d;
      }
    }
    if (y < b.y0 && (below == nullptr || b.y0 < below->y0)) below = &b;
    if (lowest == nullptr || b.y1 >= lowest->y1) lowest = &b;
  }
  if (band != nullptr) return {band, clamp_offset(*band, words_box_offset_at(*band, x, y))};
  if (below != nullptr) return {below, 0};
  if (lowest != nullptr) return {lowest, static_cast<int32_t>(lowest->text.size())};
  return {};
}

}  // namespace

// Only the scroll ids are cleared; the picked text stays.
void stop_text_selection() {
  TextSelection& s = text_selection();
  s.scroll_id = 0;
  s.sideways_id = 0;
}

void clear_text_selection() {
  TextSelection& s = text_selection();
  // The generation is carried over, so the next selection gets a number not used by this one.
  int32_t generation = s.generation;
  stop_text_selection();
  s = TextSelection{};
  s.generation = generation;
  publish_selection();
}

void begin_text_selection(double x, double y, int32_t count) {
  TextSelection& s = text_selection();
  bool mouse = mouse_like();
  // A touch press leaves a touch selection standing. Without one, the press clears what is there,
  // and touch picking is left to the long press.
  if (!mouse && s.touch_mode) return;
  clear_text_selection();
  if (!mouse) return;
  const SelectionSources& src = selection_window().sources;
  std::optional<SelectionWordsBox> box = src.words_at ? src.words_at(x, y) : std::nullopt;
  if (!box) return;
  int32_t i = clamp_offset(*box, words_box_offset_at(*box, x, y));
  // A single press gives an empty range at i, two presses the word, three or more the paragraph.
  std::pair<int32_t, int32_t> range{i, i};
  if (count == 2) range = word_around(box->text, i);
  if (count >= 3) range = paragraph_around(box->text, i);
  s.generation += 1;
  s.anchor = SelectionPoint{box->key, range.first, box->path};
  s.focus = SelectionPoint{box->key, range.second, box->path};
  s.picked = {{box->key, PickedRun{range.first, range.second, box->text, box->path}}};
  // Only a single press goes on as a drag; a word or paragraph is complete at once.
  s.selecting = count < 2;
  s.owner = box->owner;
  if (s.selecting && src.scroll_at) std::tie(s.scroll_id, s.sideways_id) = src.scroll_at(x, y);
  publish_selection();
}

// Works out the picked ranges afresh for a drag at this point. Candidates are narrowed first, then
// the focus is found, then each text gets its part between the two ends.
void collect_picked_runs(double x, double y) {
  TextSelection& s = text_selection();
  const SelectionSources& src = selection_window().sources;
  x += s.drag_dx;
  y += s.drag_dy;
  std::vector<SelectionWordsBox> boxes;
  for (SelectionWordsBox& b :
       src.candidates ? src.candidates() : std::vector<SelectionWordsBox>{}) {
    if (!(b.owner == s.owner)) continue;
    auto same = [](const std::optional<NodeId>& a, const std::optional<NodeId>& b) {
      if (!a || !b) return a.has_value() == b.has_value();
      return a->slot == b->slot && a->generation == b->generation;
    };
    // A touch selection stays within the node where its word was picked.
    if (s.touch_mode && !same(b.node, s.touch_node)) continue;
    if (b.node && src.node_live && !src.node_live(*b.node)) continue;
    boxes.push_back(std::move(b));
  }
  std::vector<std::pair<WordsKey, PickedRun>> c;
  auto in_c = [&](const WordsKey& k) -> PickedRun* {
    for (auto& [key, run] : c)
      if (key == k) return &run;
    return nullptr;
  };
  for (const SelectionWordsBox& b : boxes)
    if (in_c(b.key) == nullptr) c.push_back({b.key, PickedRun{0, 0, b.text, b.path}});
  // A text may have moved in the tree since the last call, and a stale path would compare wrongly.
  // Points whose text is no candidate keep their old path.
  auto refresh = [&](SelectionPoint& p) {
    if (PickedRun* r = in_c(p.key)) p.path = r->path;
  };
  refresh(s.anchor);
  Nearest near = nearest_box(boxes, x, y);
  SelectionPoint focus = s.focus;
  if (near.box == nullptr) {
    refresh(focus);
  } else if (!s.first_word) {
    focus = SelectionPoint{near.box->key, near.offset, near.box->path};
  } else {
    // Copies, so the refreshed paths do not change the stored first word.
    auto [first_start, first_end] = *s.first_word;
    refresh(first_start);
    refresh(first_end);
    auto w = word_around(near.box->text, near.offset);
    SelectionPoint ws{near.box->key, w.first, near.box->path};
    SelectionPoint we{near.box->key, w.second, near.box->path};
    // The first word always stays picked. If it is 10 to 15, dragging onto a word at 2 to 6 gives
    // anchor 15 and focus 2; onto one at 20 to 24, anchor 10 and focus 24.
    if (selection_point_compare(ws, first_start) < 0) {
      s.anchor = first_end;
      focus = ws;
    } else {
      s.anchor = first_start;
      focus = selection_point_compare(we, first_end) > 0 ? we : first_end;
    }
  }
  s.focus = focus;
  bool anchor_first = selection_point_compare(s.anchor, s.focus) <= 0;
  const SelectionPoint& lo = anchor_first ? s.anchor : s.focus;
  const SelectionPoint& hi = anchor_first ? s.focus : s.anchor;
  std::vector<std::pair<WordsKey, PickedRun>> m;
  // Runs of texts that are no longer candidates are carried over with their stored text, so
  // selected_text still has them.
  for (auto& e : s.picked)
    if (in_c(e.first) == nullptr) m.push_back(e);
  for (auto& e : c) m.push_back(e);
  std::vector<std::pair<WordsKey, PickedRun>> kept;
  for (auto& [key, run] : m) {
    int32_t n = static_cast<int32_t>(run.text.size());
    // With the low end at 3 in the first of three texts and the high end at 5 in the third, the
    // ranges are 3 to n, 0 to n and 0 to 5. Texts outside the two ends come out empty.
    int32_t start = key == lo.key ? lo.offset : (path_compare(run.path, lo.path) < 1 ? n : 0);
    int32_t end = key == hi.key ? hi.offset : (path_compare(run.path, hi.path) < 0 ? n : 0);
    end = std::min(end, n);
    start = std::max(0, std::min(start, n));
    if (end < start) end = start;
    // The anchor's run is kept even when empty, so its text remains should it stop being a
    // candidate.
    if (start < end || key == s.anchor.key)
      kept.push_back({key, PickedRun{start, end, run.text, run.path}});
  }
  s.picked = std::move(kept);
  publish_selection();
}

// Does nothing unless a drag is on; the answer tells whether some text is really picked.
bool selection_extend_to(double x, double y) {
  TextSelection& s = text_selection();
  if (!s.selecting) return false;
  collect_picked_runs(x, y);
  return std::any_of(s.picked.begin(), s.picked.end(),
                     [](const auto& e) { return e.second.start < e.second.end; });
}

// Ends only the drag: the picked runs and the touch mode stay.
void end_selection_drag() {
  TextSelection& s = text_selection();
  s.selecting = false;
  s.first_word.reset();
  s.handle = 0;
  s.drag_dx = s.drag_dy = 0;
  stop_text_selection();
}

String selected_text() {
  std::vector<const PickedRun*> runs;
  for (const auto& e : text_selection().picked)
    if (e.second.start < e.second.end) runs.push_back(&e.second);
  // Picked runs are not in document order, since carried-over ones come first, so they are sorted
  // by path before joining.
  std::stable_sort(runs.begin(), runs.end(), [](const PickedRun* a, const PickedRun* b) {
    return path_compare(a->path, b->path) < 0;
  });
  String out;
  for (size_t i = 0; i < runs.size(); ++i) {
    if (i) out += u'\n';
    out += runs[i]->text.substr(size_t(runs[i]->start), size_t(runs[i]->end - runs[i]->start));
  }
  return out;
}

std::optional<std::pair<int32_t, int32_t>> picked_range_of(const WordsKey& key) {
  PickedRun* r = picked_of(text_selection(), key);
  if (r == nullptr || r->start >= r->end) return std::nullopt;
  return std::make_pair(r->start, r->end);
}

std::vector<Rect> picked_rects(const WordsKey& key, const SelectionWordsBox& box) {
  auto range = picked_range_of(key);
  if (!range || !box.laid) return {};
  std::vector<Rect> out = box.laid->range_rects(range->first, range->second);
  // The reverse of the shift in words_box_offset_at, measured at the middle of each rectangle so
  // that it falls on the right line.
  if (box.centre_width != -1.0) {
    for (Rect& r : out)
      r.x += std::max(0.0, (box.centre_width - box.laid->line_width_at(r.y + r.height * 0.5)) / 2);
  }
  return out;
}

// The box around the picked rectangles in window units; none while a drag is on or when nothing is
// picked.
std::optional<Rect> selection_bounds(const std::vector<SelectionWordsBox>& boxes) {
  if (text_selection().selecting) return std::nullopt;
  double l = 1e9, r = -1e9, t = 1e9, b = -1e9;
  bool seen = false;
  for (const SelectionWordsBox& box : boxes) {
    for (const Rect& q : picked_rects(box.key, box)) {
      seen = true;
      l = std::min(l, box.scale * q.x + box.origin_x);
      r = std::max(r, box.scale * (q.x + q.width) + box.origin_x);
      t = std::min(t, box.scale * q.y + box.origin_y);
      b = std::max(b, box.scale * (q.y + q.height) + box.origin_y);
    }
  }
  if (!seen) return std::nullopt;
  return Rect{l, t, r - l, b - t};
}

// Grows with the distance outside the range: with hi 500, a point at 540 gives (40 + 10) * 0.02 =
// 1. The 10 gives a noticeable speed right at the edge. Below lo the answer is negative, and an
// empty range gives 0.
double selection_edge_speed(double lo, double hi, double at) {
  if (!(lo < hi)) return 0;
  if (at < lo) return -(lo - at + 10) * 0.02;
  if (at > hi) return (at - hi + 10) * 0.02;
  return 0;
}

// The first question about a text makes its signal with the present range; publish_selection keeps
// it up to date from then on.
std::optional<std::pair<int32_t, int32_t>> picked_range(const WordsKey& key) {
  SelectionWindow& w = selection_window();
  for (auto& [k, sig] : w.range_signals)
    if (k == key) return sig.get();
  w.range_signals.emplace_back(
      key, Signal<std::optional<std::pair<int32_t, int32_t>>>(picked_range_of(key)));
  return w.range_signals.back().second.get();
}

void publish_selection() {
  SelectionWindow& w = selection_window();
  std::vector<size_t> unread;
  batch([&] {
    for (size_t i = 0; i < w.range_signals.size(); ++i) {
      auto& sig = w.range_signals[i].second;
      sig.set(picked_range_of(w.range_signals[i].first));
      // Without subscribers nothing is listening, and picked_range can make the signal again when
      // asked.
      if (sig.node()->subs == nullptr) unread.push_back(i);
    }
    w.touch_mode_signal.set(w.selection.touch_mode);
  });
  // The map grows with every text node that ever asked; past 64 entries the unread go.
  if (w.range_signals.size() > 64) {
    // Erases from the back, so the indices still to come stay right.
    for (size_t k = unread.size(); k-- > 0;)
      w.range_signals.erase(w.range_signals.begin() + static_cast<ptrdiff_t>(unread[k]));
  }
}

void cancel_long_press() {
  SelectionWindow& w = selection_window();
  // Moved out and cleared before the call, so a cancel that leads back here finds nothing pending.
  std::function<void()> cancel = std::move(w.pending_long_press);
  w.pending_long_press = nullptr;
  if (cancel) cancel();
}

void note_press_dispatched() { ++selection_window().press_counter; }

namespace {

// Narrower than Unicode white space: a no-break space, for example, counts as text.
bool is_pick_space(char16_t c) {
  return c == u'\t' || c == u'\n' || c == u'\r' || c == u' ' || c == u'\u3000';
}

// Starts a touch selection at the word under the point and leaves the drag on, so that moving on
// extends it by words.
void word_pick(const SelectionWordsBox& box, double x, double y) {
  SelectionSources& src = selection_window().sources;
  // Sent before the clearing, so whatever the press does to the selection is gone before the word
  // is set.
  if (src.send_press) src.send_press(x, y);
  clear_text_selection();
  const String& t = box.text;
  if (t.empty()) return;
  int32_t i = std::clamp(words_box_offset_at(box, x, y), 0, int32_t(t.size()) - 1);
  int32_t j = i;
  while (j > 0 && is_pick_space(t[size_t(j)])) --j;
  // Looks back over spaces for a word first, then forwards from i: in "ab  cd" offset 3 picks
  // "ab", in "  cd" offset 0 picks "cd". Text of spaces alone picks nothing.
  if (is_pick_space(t[size_t(j)])) {
    j = i;
    while (j < int32_t(t.size()) && is_pick_space(t[size_t(j)])) ++j;
  }
  if (j >= int32_t(t.size())) return;
  auto [a, b] = word_around(t, j);
  if (b <= a) return;
  TextSelection& s = text_selection();
  s.generation += 1;
  s.anchor = SelectionPoint{box.key, a, box.path};
  s.focus = SelectionPoint{box.key, b, box.path};
  s.picked = {{box.key, PickedRun{a, b, t, box.path}}};
  s.selecting = true;
  s.touch_mode = true;
  s.owner = box.owner;
  s.touch_node = box.node;
  // Makes collect_picked_runs extend by whole words until end_selection_drag clears it.
  s.first_word = std::make_pair(s.anchor, s.focus);
  if (src.scroll_at) s.scroll_id = src.scroll_at(x, y).first;
  publish_selection();
}

}  // namespace

// Cancels the earlier timer first, so at most one is pending. A pointer that hovers like a mouse
// needs none.
void start_long_press(double x, double y, double press_ms) {
  cancel_long_press();
  if (mouse_like()) return;
  SelectionWindow& w = selection_window();
  if (!w.sources.schedule) return;
  // The timer acts only if exactly one press is counted by then. From 4 it expects 5; a further
  // press makes 6 and it does nothing.
  int32_t expected = w.press_counter + 1;
  w.pending_long_press = w.sources.schedule(press_ms + long_press_ms, [x, y, expected] {
    SelectionWindow& sw = selection_window();
    // The timer has fired, so a later cancel_long_press must not call its cancel function.
    sw.pending_long_press = nullptr;
    if (sw.press_counter != expected) return;
    std::optional<SelectionWordsBox> box =
        sw.sources.box_at_forced ? sw.sources.box_at_forced(x, y) : std::nullopt;
    // Without a text under the point the gesture goes on; it is cancelled only when a word can be
    // looked for.
    if (!box) return;
    if (sw.sources.cancel_gesture) sw.sources.cancel_gesture();
    word_pick(*box, x, y);
  });
}

}  // namespace ulra
