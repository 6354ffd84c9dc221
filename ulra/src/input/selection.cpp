/*
 * Turns presses and drags into picked character ranges over text laid out in many separate boxes,
 * and gives them back as rectangles, joined text and signals. Paint registers boxes,
 * end_words_paint makes them the last finished frame, and hit tests and drags read that frame plus
 * the boxes the view tree supplies. begin_text_selection sets the anchor, collect_picked_runs
 * rebuilds the ranges as pointer or content moves, and publish_selection passes them on. The
 * selection state sits in the current window's SelectionWindow. Further down, the code also times
 * long presses, chooses the pointer cursor and holds values for keyed records until those records
 * exist.
 */
#include "input/selection.h"

#include <algorithm>
#include <cmath>
#include <unordered_map>

#include "hostapi/plain_facades.h"
#include "input/focus.h"
#include "input/hit_lists.h"
#include "input/input_window.h"
#include "input/layers.h"
#include "input/tree_focus.h"
#include "scroll/sideways.h"
#include "signals/graph.h"
#include "view/tree.h"
#include "window/pointer_kind.h"
#include "window/window_state.h"
#include "window/window_tree.h"

namespace ulra {

// The text engine's word and line rules (declared with the text field, whose header carries
// a second `Rect`).
std::pair<int32_t, int32_t> word_range_at(const String& text, int32_t i);
bool is_hard_break(char16_t u);

// The two accessors below go through this pointer on each call, so a reference taken from them
// belongs to whichever object was current at that moment. Code that runs later, such as the
// long-press timer, calls the accessor again instead of keeping the reference.
std::shared_ptr<SelectionWindow> current_selection = std::make_shared<SelectionWindow>();
SelectionWindow& selection_window() { return *current_selection; }
TextSelection& text_selection() { return current_selection->selection; }

// A strict order for lookup in sorted containers; it does not say where words stand, which is what
// path_compare is for. A field that tells two keys apart has to be compared here too, or both
// would count as one entry.
bool WordsKey::operator<(const WordsKey& o) const {
  if (kind != o.kind) return kind < o.kind;
  if (id != o.id) return id < o.id;
  if (reset_count != o.reset_count) return reset_count < o.reset_count;
  if (keyed_node.slot != o.keyed_node.slot) return keyed_node.slot < o.keyed_node.slot;
  if (keyed_node.generation != o.keyed_node.generation)
    return keyed_node.generation < o.keyed_node.generation;
  return path < o.path;
}

// Compares like a dictionary: the first differing step decides, and a path that is the start of a
// longer one comes before it. So {0,2} comes before {0,2,1}, which comes before {0,3}.
int32_t path_compare(const std::vector<int32_t>& a, const std::vector<int32_t>& b) {
  size_t n = std::min(a.size(), b.size());
  for (size_t i = 0; i < n; ++i) {
    if (a[i] != b[i]) return a[i] < b[i] ? -1 : 1;
  }
  if (a.size() == b.size()) return 0;
  return a.size() < b.size() ? -1 : 1;
}

// Offsets mean something only inside one piece of words, so they decide when the keys match;
// otherwise the paths do. Two different keys with equal paths compare as 0, whatever their
// offsets.
int32_t selection_point_compare(const SelectionPoint& a, const SelectionPoint& b) {
  if (a.key == b.key) return a.offset < b.offset ? -1 : (a.offset > b.offset ? 1 : 0);
  return path_compare(a.path, b.path);
}

// Goes from window coordinates to the box's own layout by taking off the origin and dividing by
// the scale. A box without a layout answers offset 0. The result is not clamped here; callers pass
// it through clamp_offset.
int32_t words_box_offset_at(const SelectionWordsBox& box, double x, double y) {
  if (!box.laid) return 0;
  double ty = (y - box.origin_y) / box.scale, tx = (x - box.origin_x) / box.scale;
  if (box.centre_width != -1.0)
    tx -= std::max(0.0, (box.centre_width - box.laid->line_width_at(ty)) / 2);
  return box.laid->offset_at(tx, ty);
}

namespace {

// Declared ahead of its definition because start_long_press needs it before the part on frame
// boxes.
std::vector<SelectionWordsBox> view_boxes(bool forced);

bool mouse_like_input() {
  const SelectionSources& s = selection_window().sources;
  return s.mouse_like ? s.mouse_like() : true;
}

// An offset equal to the text size is allowed: it is the place after the last character.
int32_t clamp_offset(const SelectionWordsBox& box, int32_t i) {
  return std::clamp(i, 0, static_cast<int32_t>(box.text.size()));
}

// Widens from i in both directions until a hard break or an end of the text, leaving the breaks
// out. If '\n' is a hard break, "ab\ncd" with i = 4 gives 3 to 5. Expects i within 0 and the text
// size.
std::pair<int32_t, int32_t> paragraph_around(const String& t, int32_t i) {
  int32_t a = i, b = i;
  while (a > 0 && !is_hard_break(t[size_t(a - 1)])) --a;
  while (b < int32_t(t.size()) && !is_hard_break(t[size_t(b)])) ++b;
  return {a, b};
}

// Returns a non-empty range for any non-empty text, so a word pick always has something to show.
// Where the word rule gives nothing, one character is taken instead: at the end of a 5-character
// text that is 4 to 5.
std::pair<int32_t, int32_t> word_around(const String& t, int32_t i) {
  if (t.empty()) return {0, 0};
  auto r = word_range_at(t, std::min(i, int32_t(t.size())));
  if (r.second > r.first) return r;
  int32_t j = std::min(i, int32_t(t.size()) - 1);
  return {j, j + 1};
}

// The pointer leads into s.picked, so it goes stale once that vector is changed or replaced.
PickedRun* picked_of(TextSelection& s, const WordsKey& key) {
  for (auto& [k, run] : s.picked)
    if (k == key) return &run;
  return nullptr;
}

struct Nearest {
  const SelectionWordsBox* box{nullptr};
  int32_t offset{0};
};

// Finds the box and offset a drag point stands for, even outside all text. Boxes on the point's
// own row win, the horizontally closest first, with ties going to the earlier one. The result
// points into `boxes`, which must outlive it.
Nearest nearest_box(const std::vector<SelectionWordsBox>& boxes, double x, double y) {
  const SelectionWordsBox *band = nullptr, *below = nullptr, *lowest = nullptr;
  double band_d = 0;
  for (const SelectionWordsBox& b : boxes) {
    if (b.x1 <= b.x0 || b.y1 <= b.y0) continue;
    if (b.y0 <= y && y < b.y1) {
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
  // No box shares the row, so a point above the text or in a gap between rows takes the start of
  // the next box down. Only a point under all boxes reaches the next case, the end of the lowest
  // one.
  if (below != nullptr) return {below, 0};
  if (lowest != nullptr) return {lowest, static_cast<int32_t>(lowest->text.size())};
  return {};
}

}  // namespace

// Stops the scrolling a drag has caused but leaves the picked runs alone. The ids are zeroed last
// because the calls above need them to tell each scroller to stop.
void stop_text_selection() {
  TextSelection& s = text_selection();
  SelectionWindow& w = selection_window();
  if (w.sources.stop_drag_scrollers) w.sources.stop_drag_scrollers();
  w.drag_scrollers.reset();
  if (s.scroll_id != 0 && w.sources.drag_scroll) w.sources.drag_scroll(s.scroll_id, 0);
  // Speed 0 first settles the distance still owed at the old speed, then drops the stored motion.
  if (s.sideways_id != 0) scroll_sideways_to_pick(s.sideways_id, 0, window_tree().frame_ms);
  s.scroll_id = 0;
  s.sideways_id = 0;
}

// Stopping comes before the reset, since the reset wipes the scroll ids it relies on. The
// generation is carried across, so begin_text_selection goes on counting from it and does not
// reuse a number.
void clear_text_selection() {
  TextSelection& s = text_selection();
  int32_t generation = s.generation;
  stop_text_selection();
  s = TextSelection{};
  s.generation = generation;
  publish_selection();
}

// One click sets an empty range and starts a drag; two pick a word and three or more a paragraph,
// both finished at once with `selecting` false. A press on no words simply leaves the old
// selection cleared.
void begin_text_selection(double x, double y, int32_t count) {
  TextSelection& s = text_selection();
  bool mouse = mouse_like_input();
  // A touch press keeps a selection made by touch; without touch mode the old selection is
  // cleared, and nothing new starts from here.
  if (!mouse && s.touch_mode) return;
  clear_text_selection();
  if (!mouse) return;
  const SelectionSources& src = selection_window().sources;
  std::optional<SelectionWordsBox> box = src.words_at ? src.words_at(x, y) : window_words_at(x, y);
  if (!box) return;
  int32_t i = clamp_offset(*box, words_box_offset_at(*box, x, y));
  std::pair<int32_t, int32_t> range{i, i};
  if (count == 2) range = word_around(box->text, i);
  if (count >= 3) range = paragraph_around(box->text, i);
  // Counted up after the clear and only when words were hit, so a new selection can be told from
  // the one before.
  s.generation += 1;
  s.anchor = SelectionPoint{box->key, range.first, box->path};
  s.focus = SelectionPoint{box->key, range.second, box->path};
  s.picked = {{box->key, PickedRun{range.first, range.second, box->text, box->path}}};
  s.selecting = count < 2;
  s.owner = box->owner;
  // Scrollers are looked up only for a drag; a word or paragraph pick is already complete and has
  // nothing to scroll toward.
  if (s.selecting && src.scroll_at) std::tie(s.scroll_id, s.sideways_id) = src.scroll_at(x, y);
  if (s.selecting && box->view_node) note_drag_scrollers(*box);
  publish_selection();
}

// Rebuilds every picked range from the anchor and the point under the pointer, instead of
// adjusting the old ranges. It can therefore run again with the same pointer after content has
// moved beneath it, as selection_drag_upkeep does.
void collect_picked_runs(double x, double y) {
  TextSelection& s = text_selection();
  const SelectionSources& src = selection_window().sources;
  // The stored drag offset moves the point that is tested away from the pointer itself;
  // clear_selection_drag sets it back to 0.
  x += s.drag_dx;
  y += s.drag_dy;
  std::vector<SelectionWordsBox> boxes;
  for (SelectionWordsBox& b : src.candidates ? src.candidates() : selection_candidates()) {
    // A selection stays within the owner it began in, so words of another layer or of the other
    // tree are never mixed in.
    if (!(b.owner == s.owner)) continue;
    auto same = [](const std::optional<NodeId>& a, const std::optional<NodeId>& b) {
      if (!a || !b) return a.has_value() == b.has_value();
      return a->slot == b->slot && a->generation == b->generation;
    };
    // In touch mode the pick is held to boxes of the same node; two boxes that both lack a node
    // count as the same.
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
  // The first box with a given key wins, so a piece of words registered twice is picked once.
  for (const SelectionWordsBox& b : boxes)
    if (in_c(b.key) == nullptr) c.push_back({b.key, PickedRun{0, 0, b.text, b.path}});
  // Paths may have changed since the last call, for instance when siblings were added. The stored
  // points take the current path of their key before anything is compared; a key with no box now
  // keeps its old path.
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
    // After a word pick the drag grows by whole words, and the first word stays picked. With a
    // first word of 6 to 11, a pointer in the word 0 to 5 puts the anchor at 11 and the focus at
    // 0; a pointer in 12 to 17 puts them at 6 and 17.
    auto [first_start, first_end] = *s.first_word;
    refresh(first_start);
    refresh(first_end);
    auto w = word_around(near.box->text, near.offset);
    SelectionPoint ws{near.box->key, w.first, near.box->path};
    SelectionPoint we{near.box->key, w.second, near.box->path};
    if (selection_point_compare(ws, first_start) < 0) {
      s.anchor = first_end;
      focus = ws;
    } else {
      s.anchor = first_start;
      focus = selection_point_compare(we, first_end) > 0 ? we : first_end;
    }
  }
  s.focus = focus;
  // A drag may run backward, so the ends are put in reading order here, while anchor and focus
  // themselves keep their roles.
  bool anchor_first = selection_point_compare(s.anchor, s.focus) <= 0;
  const SelectionPoint& lo = anchor_first ? s.anchor : s.focus;
  const SelectionPoint& hi = anchor_first ? s.focus : s.anchor;
  std::vector<std::pair<WordsKey, PickedRun>> m;
  // Runs whose words have no box this time, such as those scrolled out of view, are carried over
  // with their stored text. Without this a long drag would lose its beginning from the copied
  // text.
  for (auto& e : s.picked)
    if (in_c(e.first) == nullptr) m.push_back(e);
  for (auto& e : c) m.push_back(e);
  std::vector<std::pair<WordsKey, PickedRun>> kept;
  for (auto& [key, run] : m) {
    int32_t n = static_cast<int32_t>(run.text.size());
    // With lo at path {0,1} offset 3 and hi at {0,3} offset 2, a 5-character run at {0,2} gets 0
    // to 5. The run at {0,1} gets 3 to its end, {0,3} gets 0 to 2, and {0,0} gets 5 to 5 if it is
    // also 5 long, which is empty.
    int32_t start = key == lo.key ? lo.offset : (path_compare(run.path, lo.path) < 1 ? n : 0);
    int32_t end = key == hi.key ? hi.offset : (path_compare(run.path, hi.path) < 0 ? n : 0);
    end = std::min(end, n);
    // A stored offset can exceed the text if the words became shorter, so both ends are brought
    // into 0 to n before selected_text cuts with them.
    start = std::max(0, std::min(start, n));
    if (end < start) end = start;
    // The anchor's run is kept even when empty. Its text then survives if the anchor leaves the
    // frame and the drag later turns back over it.
    if (start < end || key == s.anchor.key)
      kept.push_back({key, PickedRun{start, end, run.text, run.path}});
  }
  s.picked = std::move(kept);
  publish_selection();
}

// Returns true only if at least one character is picked; the empty run kept for the anchor does
// not count.
bool selection_extend_to(double x, double y) {
  TextSelection& s = text_selection();
  if (!s.selecting) return false;
  collect_picked_runs(x, y);
  return std::any_of(s.picked.begin(), s.picked.end(),
                     [](const auto& e) { return e.second.start < e.second.end; });
}

void clear_selection_drag() {
  TextSelection& s = text_selection();
  s.first_word.reset();
  s.handle = 0;
  s.drag_dx = s.drag_dy = 0;
}

// Ends the drag but keeps the picked runs. Once `selecting` is false, selection_bounds and
// selection_end begin to answer.
void end_selection_drag() {
  text_selection().selecting = false;
  clear_selection_drag();
  stop_text_selection();
}

// The runs are put in reading order by path, as carried-over runs stand first in the list wherever
// they belong. They are joined with one line break between them, so "one" and "two" give
// "one\ntwo" with none at the end.
String selected_text() {
  std::vector<const PickedRun*> runs;
  for (const auto& e : text_selection().picked)
    if (e.second.start < e.second.end) runs.push_back(&e.second);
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

// An empty run is reported as no range at all, so the anchor's empty run draws nothing.
std::optional<std::pair<int32_t, int32_t>> picked_range_of(const WordsKey& key) {
  PickedRun* r = picked_of(text_selection(), key);
  if (r == nullptr || r->start >= r->end) return std::nullopt;
  return std::make_pair(r->start, r->end);
}

// The rectangles are in the box's own layout units; selection_bounds and selection_end apply scale
// and origin. The middle of each rectangle is used to find its line for the centring inset, as an
// edge could fall on a neighbouring line.
std::vector<Rect> picked_rects(const WordsKey& key, const SelectionWordsBox& box) {
  auto range = picked_range_of(key);
  if (!range || !box.laid) return {};
  std::vector<Rect> out = box.laid->range_rects(range->first, range->second);
  if (box.centre_width != -1.0) {
    for (Rect& r : out)
      r.x += std::max(0.0, (box.centre_width - box.laid->line_width_at(r.y + r.height * 0.5)) / 2);
  }
  return out;
}

// The window rectangle around all picked parts of the given boxes, or nothing while a drag is
// still going on or when no box holds a picked character.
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

// Speed grows with the distance past the edge, and the added 10 gives it a start of about 0.2 just
// outside. With edges 100 and 500, a pointer at 540 gives (40 + 10) * 0.02 = 1 and one at 90 gives
// -0.4. An empty or reversed span gives 0.
double selection_edge_speed(double lo, double hi, double at) {
  if (!(lo < hi)) return 0;
  if (at < lo) return -(lo - at + 10) * 0.02;
  if (at > hi) return (at - hi + 10) * 0.02;
  return 0;
}

// Creates the signal on the first request, already holding the current range, and returns a
// tracked read. From then on publish_selection keeps it up to date, so a reader hears of changes
// to its own words only.
std::optional<std::pair<int32_t, int32_t>> picked_range(const WordsKey& key) {
  SelectionWindow& w = selection_window();
  for (auto& [k, sig] : w.range_signals)
    if (k == key) return sig.get();
  w.range_signals.emplace_back(
      key, Signal<std::optional<std::pair<int32_t, int32_t>>>(picked_range_of(key)));
  return w.range_signals.back().second.get();
}

// Has to run after each change to the picked runs or touch mode, since readers see the signals and
// not the selection itself. The batch lets all of them change together, so a reader does not meet
// a half-updated selection.
void publish_selection() {
  SelectionWindow& w = selection_window();
  std::vector<size_t> unread;
  batch([&] {
    for (size_t i = 0; i < w.range_signals.size(); ++i) {
      auto& sig = w.range_signals[i].second;
      sig.set(picked_range_of(w.range_signals[i].first));
      if (sig.node()->subs == nullptr) unread.push_back(i);
    }
    w.touch_mode_signal.set(w.selection.touch_mode);
    if (w.sources.refresh_picked) w.sources.refresh_picked();
  });
  // The map grows with every text node that ever asked; past 64 entries the unread go.
  if (w.range_signals.size() > 64) {
    // Erased from the highest index down, so the lower ones stay right: with 2 and 5 unread,
    // removing 2 first would move entry 5 to 4.
    for (size_t k = unread.size(); k-- > 0;)
      w.range_signals.erase(w.range_signals.begin() + static_cast<ptrdiff_t>(unread[k]));
  }
}

// The callback is taken out and the field emptied before the call, so a nested cancel finds
// nothing to run. The explicit null is needed because a moved-from std::function may still hold
// something.
void cancel_long_press() {
  SelectionWindow& w = selection_window();
  std::function<void()> cancel = std::move(w.pending_long_press);
  w.pending_long_press = nullptr;
  if (cancel) cancel();
}

// start_long_press compares this count to tell whether its own press is still the latest.
void note_press_dispatched() { ++selection_window().press_counter; }

namespace {

// The press a word pick ends in the view tree, then the pick itself.
void word_pick(const SelectionWordsBox& box, double x, double y, double press_ms) {
  SelectionSources& src = selection_window().sources;
  if (src.clear_press_for_pick) src.clear_press_for_pick();
  if (src.send_press) src.send_press(x, y);
  select_word_at(box, x, y, press_ms);
}

}  // namespace

namespace {

// A hook that is not set answers no.
bool test(const std::function<bool(NodeId)>& f, NodeId id) { return f && f(id); }

// Decides who gets a touch held long enough. The first part settles cases where the press is
// claimed without picking words; if it does not return, the second part delivers the long press,
// picks a word, or both.
void long_press_step(const std::optional<SelectionWordsBox>& box, double x, double y,
                     double press_ms) {
  const SelectionSources& src = selection_window().sources;
  std::optional<LongPressTarget> target = src.press_target();
  if (!target) return;
  // A press-target action: clearing a plain node's press, the long-press kind to a node
  // handle, or nothing for a finished press.
  std::function<void()> action;
  switch (target->kind) {
    case LongPressTarget::plain:
      // The empty function is deliberate: it still tests as set below, so the press is taken even
      // though there is nothing to deliver.
      if (!test(src.excluded, target->node)) action = [] {};
      break;
    case LongPressTarget::handle:
      if (test(src.accepts_long_press, target->node) && !box)
        action = [&] {
          if (src.deliver_long_press) src.deliver_long_press(target->node, x, y);
        };
      break;
    case LongPressTarget::finished:
      if (!box) action = [] {};
      break;
    default:
      break;
  }
  if (action) {
    // Another press target or an excluded node on top at this point ends the whole step, with no
    // word pick either.
    if (hook_or(src.tree_press_target_at, false, x, y)) return;
    std::optional<NodeId> top = src.topmost_hit ? src.topmost_hit(x, y) : std::nullopt;
    if (top && test(src.excluded, *top)) return;
    // When this says no, control falls through to the second switch, where a handle that accepts
    // long presses still gets its event.
    if (hook_or(src.node_accepts_hit, false, x, y)) {
      action();
      if (src.take_press) src.take_press();
      host_set_selection_menu(0);
      input_request_frame();
      return;
    }
  }
  switch (target->kind) {
    case LongPressTarget::no_node:
      // Words are picked only if their own node is the deepest at the point, so a node lying over
      // them is not passed by. The running gesture is cancelled before the pick takes the touch
      // over.
      if (!box || !box_node_is_deepest(*box, x, y)) return;
      if (src.cancel_gesture) src.cancel_gesture();
      word_pick(*box, x, y, press_ms);
      return;
    case LongPressTarget::handle:
      // A handle gets its event first, and the word pick follows if there are words under the
      // finger.
      if (test(src.accepts_long_press, target->node)) {
        if (src.deliver_long_press) src.deliver_long_press(target->node, x, y);
        if (box) word_pick(*box, x, y, press_ms);
      } else if (box && test(src.list_event_accepts, target->node)) {
        if (src.deliver_long_press) src.deliver_long_press(target->node, x, y);
        word_pick(*box, x, y, press_ms);
      }
      return;
    case LongPressTarget::finished:
      if (box) word_pick(*box, x, y, press_ms);
      return;
    default:
      return;
  }
}

}  // namespace

// Replaces any earlier timer, and does nothing for mouse-like input, where dragging selects
// directly. The deadline counts from the press time handed in, not from the time of this call.
void start_long_press(double x, double y, double press_ms) {
  cancel_long_press();
  if (mouse_like_input()) return;
  SelectionWindow& w = selection_window();
  if (!w.sources.schedule) return;
  // This runs before the press itself is counted, hence the 1. With the count at 7 the timer
  // expects 8; a second press makes it 9, and the timer then does nothing.
  int32_t expected = w.press_counter + 1;
  w.pending_long_press = w.sources.schedule(press_ms + long_press_ms, [x, y, expected, press_ms] {
    SelectionWindow& sw = selection_window();
    // The timer has fired, so its cancel function is dropped before anything below can call it.
    sw.pending_long_press = nullptr;
    if (sw.press_counter != expected) return;
    const SelectionSources& src = sw.sources;
    std::optional<SelectionWordsBox> box =
        src.box_at_forced ? src.box_at_forced(x, y) : word_box_at(view_boxes(true), x, y);
    // Without a press-target hook no node can claim the touch, so words under it are picked at
    // once.
    if (!src.press_target) {
      if (!box) return;
      if (src.cancel_gesture) src.cancel_gesture();
      word_pick(*box, x, y, press_ms);
      return;
    }
    long_press_step(box, x, y, press_ms);
  });
}

}  // namespace ulra

namespace ulra {

// -- Words boxes of a frame --

void register_words_box(SelectionWordsBox box) {
  // Boxes must arrive in paint order, because word_box_at and window_words_at search from the back
  // and take the last one as topmost.
  selection_window().words.boxes.push_back(std::move(box));
}

void push_words_off(bool off) {
  WordsFrame& f = selection_window().words;
  f.words_off_stack.push_back(off);
}

// A pop on an empty stack does nothing.
void pop_words_off() {
  WordsFrame& f = selection_window().words;
  if (!f.words_off_stack.empty()) f.words_off_stack.pop_back();
}

// Makes the boxes of this paint the ones hit tests use, then empties the list for the next paint.
// Until this call, lookups go on using the previous complete frame and never see half of one. The
// words-off flag takes the entry still on top of the stack, or false if none is left.
void end_words_paint() {
  WordsFrame& f = selection_window().words;
  f.words_off = !f.words_off_stack.empty() && f.words_off_stack.back();
  f.last_boxes = f.boxes;
  f.boxes.clear();
}

std::optional<SelectionWordsBox> word_box_at(const std::vector<SelectionWordsBox>& boxes, double x,
                                             double y) {
  for (size_t i = boxes.size(); i-- > 0;) {
    const SelectionWordsBox& b = boxes[i];
    // Left and top belong to the box, right and bottom do not, so two boxes sharing an edge never
    // both hold a point.
    if (b.x0 <= x && x < b.x1 && b.y0 <= y && y < b.y1) return b;
  }
  return std::nullopt;
}

namespace {

// A drawn item of the last frame holding the point carries the no-words flag (value 32).
bool no_words_at(double x, double y) {
  const WindowTree& w = window_tree();
  int32_t target = press_target_at(w, w.hit_ids, w.hit_rects, x, y);
  // Bounded by both lists, since the flags may be shorter than the ids.
  for (size_t i = 0; i < w.hit_ids.size() && i < w.hit_flags.size(); ++i) {
    if ((w.hit_flags[i] & 32) == 0) continue;
    // The press target counts even if the point lies outside its drawn rectangle; a target of 0 is
    // no target and must not match.
    if (w.hit_ids[i] == target && target != 0) return true;
    const double* r = &w.hit_rects[i * hit_rect_size];
    if (r[0] <= x && x < r[2] && r[1] <= y && y < r[3]) return true;
  }
  return false;
}

// {0,2,1} starts with {0,2}; an empty prefix fits any path.
bool path_starts_with(const std::vector<int32_t>& path, const std::vector<int32_t>& prefix) {
  return path.size() >= prefix.size() && std::equal(prefix.begin(), prefix.end(), path.begin());
}

std::vector<SelectionWordsBox> view_boxes(bool forced) {
  const SelectionSources& src = selection_window().sources;
  if (!src.view_boxes) return {};
  // Touch input gets view boxes only in touch mode, unless a long press forces them. A plain tap
  // therefore finds no words in the view tree.
  if (!forced && !mouse_like_input() && !text_selection().touch_mode) return {};
  return src.view_boxes(forced);
}

}  // namespace

// View-tree words are tried first and are not subject to the words-off flag; after them come the
// boxes of the last paint, topmost first. A negative x is how end_paint_pointer marks a pointer
// that is not there.
std::optional<SelectionWordsBox> window_words_at(double x, double y) {
  if (x < 0 || no_words_at(x, y)) return std::nullopt;
  if (auto box = word_box_at(view_boxes(false), x, y)) return box;
  SelectionWindow& w = selection_window();
  if (w.words.words_off) return std::nullopt;
  const SelectionSources& src = w.sources;
  int32_t layer = hook_or(src.layer_at, 0, x, y);
  std::optional<std::vector<int32_t>> scroll_path =
      src.scroll_box_path_at ? src.scroll_box_path_at(x, y, layer) : std::nullopt;
  const std::vector<SelectionWordsBox>& boxes = w.words.last_boxes;
  for (size_t i = boxes.size(); i-- > 0;) {
    const SelectionWordsBox& b = boxes[i];
    // Only the layer at the point counts, so words beneath an open layer cannot be reached through
    // it.
    if (b.owner.view || b.owner.number != layer) continue;
    if (!(b.x0 <= x && x < b.x1 && b.y0 <= y && y < b.y1)) continue;
    if (b.node && src.node_live && !src.node_live(*b.node)) continue;
    // Inside a scroll box, words count only if they belong to it. Words outside it that share the
    // same spot are passed over.
    if (scroll_path && !path_starts_with(b.path, *scroll_path)) continue;
    return b;
  }
  return std::nullopt;
}

std::vector<SelectionWordsBox> selection_candidates() {
  std::vector<SelectionWordsBox> out = selection_window().words.last_boxes;
  for (SelectionWordsBox& b : view_boxes(false)) out.push_back(std::move(b));
  return out;
}

bool selection_in_view_tree() { return text_selection().owner.view; }

// -- Drag upkeep --

void scroll_sideways_to_pick(int32_t id, double speed, double now) {
  SelectionWindow& w = selection_window();
  const SelectionSources& src = w.sources;
  std::optional<SidewaysPick> kept = src.sideways_pick ? src.sideways_pick(id) : std::nullopt;
  // The motion lives either with the hook or in the window's own map, and is written back to the
  // same place. The lookup in the map creates an entry, which is erased at the end if the speed is
  // 0.
  SidewaysPick pick = kept ? *kept : w.sideways_picks[id];
  if (pick.speed != 0 && src.sideways_offset) {
    if (std::optional<std::pair<double, double>> state = src.sideways_offset(id)) {
      auto [offset, range] = *state;
      double next = std::max(0.0, now - pick.since) * pick.speed + offset;
      next = std::clamp(next, 0.0, std::max(0.0, range));
      if (next != offset && src.set_sideways_offset) src.set_sideways_offset(id, next);
    }
  }
  pick.speed = speed;
  pick.since = now;
  if (kept && src.set_sideways_pick) {
    src.set_sideways_pick(id, pick);
  } else {
    w.sideways_picks[id] = pick;
  }
  if (speed != 0 && src.note_motion)
    src.note_motion("a box scrolled sideways toward words picked past its edge");
  if (speed == 0 && !kept) w.sideways_picks.erase(id);
}

// Keeps a drag going while the pointer stands still: it refreshes the picks, then sets scroll
// speeds from how far the pointer is past the edges. When the drag is not active the speeds are
// set to 0, which stops a scroller left running.
void selection_drag_upkeep(double now, double pointer_x, double pointer_y, bool held) {
  TextSelection& s = text_selection();
  const SelectionSources& src = selection_window().sources;
  bool active = s.selecting && held;
  if (active && !s.owner.view) collect_picked_runs(pointer_x, pointer_y);
  if (s.scroll_id != 0 && src.scroll_edges) {
    if (std::optional<std::pair<double, double>> edges = src.scroll_edges(s.scroll_id)) {
      double speed = active ? selection_edge_speed(edges->first, edges->second, pointer_y) : 0;
      if (src.drag_scroll) src.drag_scroll(s.scroll_id, speed);
    }
  }
  if (s.sideways_id != 0) {
    double speed = 0;
    if (active && src.sideways_rect) {
      if (std::optional<std::array<double, 4>> r = src.sideways_rect(s.sideways_id))
        speed = selection_edge_speed((*r)[0], (*r)[2], pointer_x);
    }
    // The offset is compared before and after because the box may have stopped at its end. Only
    // real movement puts other words under the pointer, and then the picks are collected a second
    // time.
    std::optional<std::pair<double, double>> before =
        src.sideways_offset ? src.sideways_offset(s.sideways_id) : std::nullopt;
    scroll_sideways_to_pick(s.sideways_id, speed, now);
    std::optional<std::pair<double, double>> after =
        src.sideways_offset ? src.sideways_offset(s.sideways_id) : std::nullopt;
    if (before && after && before->first != after->first && !s.owner.view)
      collect_picked_runs(pointer_x, pointer_y);
  }
}

// The earlier drag's scrollers are stopped and forgotten first, so a box without a view node
// leaves none behind. An id of 0 means no scroller in that direction.
void note_drag_scrollers(const SelectionWordsBox& box) {
  SelectionWindow& w = selection_window();
  if (w.sources.stop_drag_scrollers) w.sources.stop_drag_scrollers();
  w.drag_scrollers.reset();
  if (!box.view_node || !w.sources.enclosing_scrollers) return;
  auto [vertical, horizontal] = w.sources.enclosing_scrollers(*box.view_node);
  if (vertical != 0 || horizontal != 0) w.drag_scrollers = DragScrollers{vertical, horizontal};
}

// Finds where the focus end of the selection is drawn. If the anchor comes first, that is the
// right side of the last rectangle; if the drag ran backward, it is the left side of the first.
// Paths are compared before height on screen, and a tie keeps the rectangle found first.
std::optional<SelectionEnd> selection_end(const std::vector<SelectionWordsBox>& boxes) {
  const TextSelection& s = text_selection();
  if (s.selecting) return std::nullopt;
  int32_t d = selection_point_compare(s.anchor, s.focus);
  std::optional<SelectionEnd> kept;
  for (const SelectionWordsBox& box : boxes) {
    for (const Rect& q : picked_rects(box.key, box)) {
      SelectionEnd c{box, box.scale * q.x + box.origin_x, box.scale * q.y + box.origin_y,
                     box.scale * q.height};
      if (d <= 0) c.x += box.scale * q.width;
      if (!kept) {
        kept = c;
        continue;
      }
      int32_t by_path = path_compare(c.box.path, kept->box.path);
      int32_t order = by_path != 0 ? by_path : (c.y < kept->y ? -1 : (c.y > kept->y ? 1 : 0));
      // The far end: the earliest when the anchor lies after the focus, else the latest.
      if ((d > 0 && order < 0) || (d <= 0 && order > 0)) kept = c;
    }
  }
  return kept;
}

// Picks in a fixed order: a cursor set in the node's flags, a text field, a view's choice, words
// under the pointer, else 0. The result is stored, because a held press has to go on returning it.
int32_t choose_pointer_cursor(const CursorSources& s) {
  const WindowTree& w = window_tree();
  WordsFrame& f = selection_window().words;
  const InputWindow& in = input();
  int32_t node = 0;
  if (in.pressed) {
    // While held over anything but a node that keeps the text cursor, the cursor stays.
    if (in.press_target == 0 || !hook_or(s.keeps_text_cursor, false, in.press_target))
      return f.cursor;
    node = in.press_target;
  } else {
    node = w.hovered_id;
    if (node != 0 && hook_or(s.disabled, false, node)) {
      node = 0;
      // A disabled node gives way to the nearest enabled one, searching the hover chain from its
      // back. If all are disabled, node stays 0 and only words can change the cursor.
      for (size_t i = w.hover_chain.size(); i-- > 0;) {
        if (!hook_or(s.disabled, false, w.hover_chain[i])) {
          node = w.hover_chain[i];
          break;
        }
      }
    }
  }
  int32_t flags = 0;
  // Searched from the back, so if an id was drawn more than once its last region supplies the
  // flags.
  for (size_t i = w.hit_ids.size(); i-- > 0 && node != 0;) {
    if (w.hit_ids[i] == node) {
      flags = i < w.hit_flags.size() ? w.hit_flags[i] : 0;
      break;
    }
  }
  int32_t cursor = 0;
  int32_t explicit_cursor = cursor_from_flags(flags);
  if (explicit_cursor > 0) {
    cursor = explicit_cursor;
  } else if (node != 0 && hook_or(s.is_text_field, false, node)) {
    cursor = 2;
  } else if (node != 0 && (flags & 1) != 0) {
    std::optional<int32_t> chosen = s.view_cursor ? s.view_cursor(node) : std::optional<int32_t>{};
    cursor = chosen ? *chosen : 1;
  } else if (w.pointer_x >= 0 && window_words_at(w.pointer_x, w.pointer_y)) {
    cursor = 2;
  }
  f.cursor = cursor;
  return cursor;
}

void update_pointer_cursor(const CursorSources& s) {
  int32_t cursor = choose_pointer_cursor(s);
  WordsFrame& f = selection_window().words;
  // The cursor last handed out is kept apart from f.cursor, which choose_pointer_cursor has just
  // overwritten. Comparing with that one would never show a change.
  if (cursor == f.cursor_handed) return;
  f.cursor_handed = cursor;
  const InputHooks& h = input().hooks;
  if (h.hand_cursor) {
    h.hand_cursor(cursor);
  } else {
    host_set_cursor(cursor);
  }
}

// Content can move under a still pointer, so hover is worked out again after the paint and before
// the cursor is chosen. Touch has no hover: the pointer is set to -1, which window_words_at takes
// as absent. A held press leaves both as they are.
void end_paint_pointer(const CursorSources& s) {
  InputWindow& in = input();
  WindowTree& w = window_tree();
  if (!in.pressed && w.pointer_x >= 0 && w.pointer_y >= 0) {
    if (mouse_like_input()) {
      if (in.hooks.hover_at) in.hooks.hover_at(w.pointer_x, w.pointer_y);
    } else {
      w.hovered_id = 0;
      w.hover_chain.clear();
      w.pointer_x = w.pointer_y = -1;
    }
  }
  update_pointer_cursor(s);
}

void host_set_edit_menu_scaled(int32_t commands, double x, double y, double w, double h,
                               int32_t extra) {
  // The host call takes scaled coordinates. `commands` serves twice, as the set of commands and,
  // when it is 0, as the sign to hide the menu.
  double s = window_tree().scale;
  (void)extra;
  host_set_edit_menu(commands != 0, x * s, y * s, w * s, h * s, commands);
}

// -- View nodes in the selection --

namespace {

// A node with no parent, or not listed by its parent, gets 0.
int32_t index_in_parent(const Tree& t, int32_t slot) {
  int32_t parent = t.node(slot).parent;
  if (parent < 0 || parent >= t.size()) return 0;
  const std::vector<int32_t>& c = t.node(parent).children;
  auto it = std::find(c.begin(), c.end(), slot);
  return it == c.end() ? 0 : int32_t(it - c.begin());
}

std::optional<int64_t> key_of(Tree& t, int32_t slot) {
  const TreeFocusState& f = tree_focus(t);
  return f.slot_key ? f.slot_key(slot) : std::nullopt;
}

}  // namespace

// Names a node by its nearest keyed ancestor, so the key holds when that ancestor moves among its
// siblings. For child 2 of child 0 of a node keyed 7, the walk collects 2, 0, 7 and stores
// {7,0,2}. A dead view gets a key with no path.
WordsKey selection_key(View v) {
  WordsKey k;
  k.kind = WordsKey::keyed;
  k.reset_count = selection_window().reset_count;
  if (v.tree == nullptr || !v.tree->is_live(v.id())) return k;
  Tree& t = *v.tree;
  std::vector<int32_t> path;
  int32_t s = v.slot;
  // The step limit ends the walk even if the parent links formed a loop.
  for (int32_t steps = 0; steps < t.size() && s > 0 && !key_of(t, s); ++steps) {
    path.push_back(index_in_parent(t, s));
    s = t.node(s).parent;
  }
  if (s < 0) s = 0;
  if (std::optional<int64_t> key = key_of(t, s)) path.push_back(int32_t(*key));
  k.keyed_node = NodeId{s, t.node(s).generation};
  k.path.assign(path.rbegin(), path.rend());
  return k;
}

std::optional<int32_t> order_value(View v) {
  if (v.tree == nullptr || !v.tree->is_live(v.id())) return std::nullopt;
  std::optional<int64_t> key = key_of(*v.tree, v.slot);
  if (!key) return std::nullopt;
  return int32_t(*key);
}

// The place of a node in reading order, from the top down, for path_compare. Unlike selection_key
// it goes on past keyed ancestors. A keyed node gives its key instead of its index, so keyed
// siblings sort correctly only if their keys rise in reading order.
std::vector<int32_t> selection_path(View v) {
  std::vector<int32_t> path;
  if (v.tree == nullptr || !v.tree->is_live(v.id())) return path;
  Tree& t = *v.tree;
  int32_t s = v.slot;
  for (int32_t steps = 0; steps < t.size() && s > 0; ++steps) {
    std::optional<int32_t> order = order_value(View{&t, s, t.node(s).generation});
    path.push_back(order ? *order : index_in_parent(t, s));
    s = t.node(s).parent;
  }
  return {path.rbegin(), path.rend()};
}

// Relies on nodes_at listing the deepest node first. Without that hook or a view node the answer
// is no, and a long press outside any node then picks nothing.
bool box_node_is_deepest(const SelectionWordsBox& box, double x, double y) {
  const SelectionSources& src = selection_window().sources;
  if (!box.view_node || !src.nodes_at) return false;
  std::vector<NodeId> at = src.nodes_at(x, y);
  return !at.empty() && at.front() == *box.view_node;
}

}  // namespace ulra

// -- Values read back beside the selection, and the press into a text field --

namespace ulra {

// How far the words at the selection's end are drawn from the content corner of their record. A
// box origin of 120 with a record at 100 and padding 8 gives 12. The fallback is returned when
// there is no end, the key is not a run, or no record matches.
std::pair<double, double> selection_end_shift(const std::vector<SelectionWordsBox>& boxes,
                                              const std::function<int32_t(int32_t record)>& run_of,
                                              std::pair<double, double> fallback) {
  std::optional<SelectionEnd> end = selection_end(boxes);
  if (!end || end->box.key.kind != WordsKey::run || !run_of) return fallback;
  const WindowTree& w = window_tree();
  for (int32_t i = 0; i < w.node_count && i < int32_t(w.nodes.size()); ++i) {
    const UiNode* r = w.nodes[size_t(i)].get();
    if (r == nullptr || run_of(i) != end->box.key.id) continue;
    return {end->box.origin_x - (r->x + r->padding[0]), end->box.origin_y - (r->y + r->padding[1])};
  }
  return fallback;
}

// Leftmost and rightmost edge of what a record and its descendants draw between top and bottom.
// Something that only touches the band's edge does not count, and nothing found gives no value.
std::optional<std::pair<double, double>> drawn_extent_in_band(
    int32_t record, double top, double bottom, const String& excluded,
    const std::function<double(int32_t record)>& opacity) {
  const WindowTree& w = window_tree();
  int32_t count = int32_t(w.nodes.size());
  if (record < 0 || record >= count) return std::nullopt;
  double left = 1e9, right = -1e9;
  std::vector<int32_t> stack{record};
  // Each record needs at most one turn, so this limit also ends the walk if the child links formed
  // a loop.
  int32_t guard = count;
  while (!stack.empty() && guard-- > 0) {
    int32_t i = stack.back();
    stack.pop_back();
    const UiNode* r = w.nodes[size_t(i)].get();
    if (r == nullptr) continue;
    // Stops before the children are added, so an invisible record hides its whole subtree. The
    // excluded text further down drops only that record, as its children are already on the stack.
    if (opacity && !(opacity(i) > 0)) continue;
    for (int32_t c = r->first_child; c >= 0 && c < count; c = w.nodes[size_t(c)]->next_sibling)
      stack.push_back(c);
    bool text = r->kind == 1 || r->kind == 7;
    if (text && !excluded.empty() && r->text == excluded) continue;
    bool counts = text ? (!r->text.empty() || r->block != nullptr)
                       : (r->kind != 0 || r->paint != nullptr || r->look != nullptr);
    if (!counts || r->y >= bottom || r->y + r->laid_height <= top) continue;
    left = std::min(left, r->x);
    right = std::max(right, r->x + r->laid_width);
  }
  if (left > right) return std::nullopt;
  return std::make_pair(left, right);
}

namespace {

// `index` leads from a key to its record. `flags` and `sideways` wait under a key until
// index_node_key sees its record, while `drawn` is kept by record number and so holds only as long
// as the numbering does.
struct NodeKeys {
  std::unordered_map<uint32_t, int32_t> index;
  std::unordered_map<uint32_t, int32_t> flags;
  std::unordered_map<uint32_t, std::shared_ptr<SidewaysBox>> sideways;
  std::unordered_map<int32_t, int32_t> drawn;  // record -> drawn flags
};
std::shared_ptr<NodeKeys> current_node_keys = std::make_shared<NodeKeys>();
// Each window keeps its own; registered at first use, once the registry exists.
NodeKeys& node_keys() {
  static const bool registered = [] {
    register_window_state(state_entry_new<std::shared_ptr<NodeKeys>>(
        current_node_keys, [] { return std::make_shared<NodeKeys>(); }));
    return true;
  }();
  (void)registered;
  return *current_node_keys;
}

}  // namespace

// If the key already has a record, the flags replace that record's drawn flags at once; otherwise
// they wait and are merged by index_node_key. Key 0 means no key and is ignored.
void keep_pending_flags(uint32_t key, int32_t flags) {
  if (key == 0) return;
  if (int32_t r = indexed_record(key); r >= 0) {
    node_keys().drawn[r] = flags;
    return;
  }
  node_keys().flags[key] = flags;
}

void keep_pending_sideways(uint32_t key, std::shared_ptr<SidewaysBox> box) {
  if (key != 0 && box) node_keys().sideways[key] = std::move(box);
}

int32_t indexed_record(uint32_t key) {
  auto it = node_keys().index.find(key);
  return it == node_keys().index.end() ? -1 : it->second;
}

int32_t record_drawn_flags(int32_t record) {
  auto it = node_keys().drawn.find(record);
  return it == node_keys().drawn.end() ? 0 : it->second;
}

// Drops waiting values along with the index, so anything kept before this call and not yet handed
// to a record is lost.
void forget_node_keys() { node_keys() = NodeKeys{}; }

// Ties a record to its key and hands over what was waiting for it. Waiting values are erased as
// they are used, so indexing the same key again does not apply them twice.
void index_node_key(int32_t record) {
  WindowTree& w = window_tree();
  if (record < 0 || record >= int32_t(w.nodes.size()) || !w.nodes[size_t(record)]) return;
  UiNode& r = *w.nodes[size_t(record)];
  if (r.key == 0) return;
  NodeKeys& k = node_keys();
  k.index[r.key] = record;
  if (auto s = k.sideways.find(r.key); s != k.sideways.end()) {
    // A record without a sideways id has nowhere to put the box, which is then let go.
    if (r.sideways_id != 0) w.sideways_boxes[r.sideways_id] = std::move(s->second);
    k.sideways.erase(s);
  }
  if (auto f = k.flags.find(r.key); f != k.flags.end()) {
    // Bits under 64 are added to the old ones, while the cursor part above is replaced only by a
    // new cursor. Old 5 with pending 66 gives 5 | 2 = 7, then 7 | 64 = 71. Old 69 with pending 2
    // also gives 71, keeping its cursor.
    int32_t pending = f->second;
    int32_t old = k.drawn[record];
    int32_t merged = old | (pending & 63);
    // The cursor bits come from the pending value only when it carries a cursor.
    if (pending >= 64) merged = (merged & 63) | (pending & ~63);
    k.drawn[record] = merged;
    k.flags.erase(f);
  }
}

bool focused_is_text_field() {
  // The tracked read makes a caller's effect run again when the focus moves.
  hand().focused.get();
  return is_text_field(window_tree().focused_id);
}

// Records the press and moves the pointer even if no text field is hit. The target goes first in
// `ids`, so it is preferred over regions drawn above it when the first text field is chosen.
void press_into_text_field(double x, double y) {
  WindowTree& w = window_tree();
  InputWindow& in = input();
  int32_t target = press_target_at(w, w.hit_ids, w.hit_rects, x, y);
  std::vector<int32_t> ids;
  if (target != 0) ids.push_back(target);
  // The regions drawn above the target that hold the point.
  size_t from = 0;
  for (size_t i = w.hit_ids.size(); i-- > 0;) {
    if (w.hit_ids[i] == target) {
      // Later entries are drawn on top, so the search begins just after the target. If the target
      // is not in the list, all regions are looked at.
      from = i + 1;
      break;
    }
  }
  for (size_t i = from; i < w.hit_ids.size() && (i + 1) * hit_rect_size <= w.hit_rects.size();
       ++i) {
    const double* r = &w.hit_rects[i * hit_rect_size];
    if (r[0] <= x && x < r[2] && r[1] <= y && y < r[3] && w.hit_ids[i] != 0 &&
        std::find(ids.begin(), ids.end(), w.hit_ids[i]) == ids.end())
      ids.push_back(w.hit_ids[i]);
  }
  selection_window().words.presses.push_back(WordsFrame::Press{ids, x, y});
  in.last_press_point = std::make_pair(x, y);
  w.pointer_x = x;
  w.pointer_y = y;
  // Layers are settled after the pointer has moved and before any focus change or listener call.
  settle_layers();
  // With no listeners the focus is left alone as well.
  if (in.press_listeners.empty()) return;
  for (int32_t id : ids) {
    if (!is_text_field(id)) continue;
    // Focus moves before the listeners run, so they find the pressed field already focused. Only
    // the first text field gets the press.
    if (w.focused_id != id) give_focus(id, false);
    // Listeners may add or remove listeners.
    auto listeners = in.press_listeners;
    for (const auto& l : listeners)
      if (l) l(id, x, y, 0);
    return;
  }
}

}  // namespace ulra
