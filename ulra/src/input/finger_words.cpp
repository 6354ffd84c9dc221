/*
 * Picks whole words for a held finger and keeps the text selection's menu and reports going. Each
 * frame finger_select_tick checks the current press, finds the words box under it and, once the
 * hold is long enough, lets select_word_at write the shared selection and end the press. Selecting
 * all, clearing by tap and the edit menu work on that same selection; the last two wait until its
 * selecting flag is off. Where the selection window's sources have a function set, it is used in
 * place of the window's own lookup.
 */
#include "input/finger_words.h"

#include <algorithm>
#include <cmath>

#include "field/field_window.h"
#include "field/text_field.h"
#include "hostapi/plain_facades.h"
#include "input/back_swipe.h"
#include "input/focus.h"
#include "input/hit_lists.h"
#include "input/input_window.h"
#include "input/selection.h"
#include "runtime/input.h"
#include "window/frame_marks.h"
#include "window/pointer_kind.h"
#include "window/window_tree.h"

namespace ulra {

namespace {

// Walks the parent links upward until a negative or out-of-range index. A record does not count as
// inside itself, and the record at index must exist.
bool inside(const WindowTree& w, int32_t index, int32_t ancestor) {
  for (int32_t p = w.nodes[index]->parent; p >= 0 && p < int32_t(w.nodes.size());
       p = w.nodes[p]->parent) {
    if (p == ancestor) return true;
  }
  return false;
}

// The flags the record `id` was last drawn with (the topmost drawing); 0 when not drawn.
int32_t drawn_flags(const WindowTree& w, int32_t id) {
  for (size_t i = w.hit_ids.size(); i-- > 0;)
    if (w.hit_ids[i] == id) return i < w.hit_flags.size() ? w.hit_flags[i] : 0;
  return 0;
}

// Flag 4 of a drawn record: no text selection starts or ends there.
constexpr int32_t kWordsOff = 4;

// A pointer that is not mouse-like, asked of the selection's sources first (tests set them).
bool finger_like() {
  // With no current_selection the answer is false before selection_window() is asked, so the tick
  // and the tap both do nothing.
  if (!current_selection) return false;
  const SelectionSources& s = selection_window().sources;
  return s.mouse_like ? !s.mouse_like() : !pointer_is_mouse();
}

// A box without a node, or a window without a node_live source, counts as live.
bool box_live(const SelectionWordsBox& b) {
  const SelectionSources& s = selection_window().sources;
  return !b.node || !s.node_live || s.node_live(*b.node);
}

}  // namespace

bool is_word_space(const String& text, int32_t index) {
  if (index < 0 || index >= int32_t(text.size())) return false;
  const char16_t c = text[index];
  return c == 9 || c == 10 || c == 13 || c == 32 || c == 0x3000;
}

std::pair<int32_t, int32_t> word_span(const String& text, int32_t index) {
  // A range of nothing but white space shrinks from the left until both ends meet, so the result
  // is empty and never inverted.
  auto [a, b] = word_range_at(text, index);
  while (a < b && is_word_space(text, a)) ++a;
  while (b > a && is_word_space(text, b - 1)) --b;
  return {a, b};
}

std::pair<int32_t, int32_t> finger_word_around(const String& text, int32_t index) {
  const int32_t n = int32_t(text.size());
  if (n == 0) return {0, 0};
  // An index past the end falls on the last character. In "ab  cd", index 3 is a space: the scan
  // to the left stops at 1, so the word holding "b" is taken although "c" is just as near or
  // nearer.
  const int32_t i = std::clamp(index, 0, n - 1);
  if (!is_word_space(text, i)) return word_span(text, i);
  for (int32_t j = i - 1; j >= 0; --j)
    if (!is_word_space(text, j)) return word_span(text, j);
  for (int32_t j = i + 1; j < n; ++j)
    if (!is_word_space(text, j)) return word_span(text, j);
  return {0, 0};
}

String node_short_words(const WindowTree& w, int32_t index) {
  const int32_t count = int32_t(w.nodes.size());
  if (index < 0 || index >= count || !w.nodes[index]) return String();
  String words = w.nodes[index]->text;
  // The search ends at the first words found, so a record with text of its own never looks at
  // those inside it.
  for (int32_t j = index + 1; words.empty() && j < count; ++j) {
    if (w.nodes[j] && !w.nodes[j]->text.empty() && inside(w, j, index)) words = w.nodes[j]->text;
  }
  std::replace(words.begin(), words.end(), u'\n', u' ');
  constexpr size_t kShort = 40;
  if (words.size() <= kShort) return words;
  // A cut between the two halves of a surrogate pair would leave half a character.
  size_t cut = kShort;
  // If unit 39 is the first half of a pair, the cut moves from 40 to 39 and the whole character is
  // dropped.
  if (words[cut - 1] >= 0xD800 && words[cut - 1] <= 0xDBFF) --cut;
  return words.substr(0, cut) + u"\u2026";
}

bool select_all_words() {
  TextSelection& s = text_selection();
  if (s.picked.empty()) return false;
  const SelectionSources& src = selection_window().sources;
  std::vector<SelectionWordsBox> kept;
  for (SelectionWordsBox& b : src.candidates ? src.candidates() : selection_candidates()) {
    if (!(b.owner == s.owner)) continue;
    if (b.node && src.node_live && !src.node_live(*b.node)) continue;
    // A key may come up more than once among the candidates; the first box with it is kept, so its
    // words are not picked twice.
    if (std::any_of(kept.begin(), kept.end(), [&](const auto& k) { return k.key == b.key; }))
      continue;
    kept.push_back(std::move(b));
  }
  // Nothing has been written to the selection up to here, so a false return leaves it as it was.
  if (kept.empty()) return false;
  auto by_path = [](const SelectionWordsBox& a, const SelectionWordsBox& b) {
    return path_compare(a.path, b.path) < 0;
  };
  // Anchor and focus follow the order of the node paths, not the order in which the candidates
  // were listed.
  const auto [first, last] = std::minmax_element(kept.begin(), kept.end(), by_path);
  s.anchor = SelectionPoint{first->key, 0, first->path};
  s.focus = SelectionPoint{last->key, static_cast<int32_t>(last->text.size()), last->path};
  s.picked.clear();
  for (const SelectionWordsBox& b : kept)
    s.picked.push_back({b.key, PickedRun{0, static_cast<int32_t>(b.text.size()), b.text, b.path}});
  // With selecting off, the edit menu can be offered and a finger tap can clear the selection.
  s.selecting = false;
  clear_selection_drag();
  publish_selection();
  return true;
}

}  // namespace ulra

namespace ulra {

bool select_word_at(const SelectionWordsBox& box, double x, double y, double press_ms) {
  SelectionWindow& w = selection_window();
  // Time and counter together identify a press, so two presses in the same millisecond stay
  // distinct. The mark is set before the word is looked up: a press that finds only white space is
  // spent too and is not tried again.
  if (w.finger_press_time == press_ms && w.finger_press_count == w.press_counter) return false;
  w.finger_press_time = press_ms;
  w.finger_press_count = w.press_counter;
  const String& t = box.text;
  auto [a, b] = finger_word_around(t, words_box_offset_at(box, x, y));
  if (a >= b) return false;
  // The old selection is cleared only once a word is certain, so a failed pick leaves it standing.
  clear_text_selection();
  TextSelection& s = text_selection();
  s.generation += 1;
  s.anchor = SelectionPoint{box.key, a, box.path};
  s.focus = SelectionPoint{box.key, b, box.path};
  s.picked = {{box.key, PickedRun{a, b, t, box.path}}};
  // While this is on, selection_edit_menu offers nothing and tap_clears_selection leaves the pick
  // alone.
  s.selecting = true;
  s.touch_mode = true;
  s.owner = box.owner;
  s.touch_node = box.node;
  s.first_word = std::make_pair(s.anchor, s.focus);
  if (w.sources.scroll_at) s.scroll_id = w.sources.scroll_at(x, y).first;
  // The press is spent on the pick: no click, no drag, no other long press follows.
  end_press();
  host_set_selection_menu(0);
  publish_selection();
  return true;
}

std::optional<SelectionWordsBox> finger_words_at(double x, double y) {
  const WindowTree& w = window_tree();
  // The flag is read from the record that would take the press, before any words are looked up
  // there.
  const int32_t target = press_target_at(w, w.hit_ids, w.hit_rects, x, y);
  if (target != 0 && (drawn_flags(w, target) & kWordsOff) != 0) return std::nullopt;
  const SelectionSources& src = selection_window().sources;
  std::optional<SelectionWordsBox> box = src.words_at ? src.words_at(x, y) : window_words_at(x, y);
  if (box && !box_live(*box)) return std::nullopt;
  return box;
}

void finger_select_tick(double now) {
  if (!finger_like()) return;
  SelectionWindow& sw = selection_window();
  const InputWindow& in = input();
  if (!in.pressed || in.dragging || in.press_ms < 0 || in.press_claimed_ms == in.press_ms) return;
  // A press already tried returns here, which saves the words lookup on each further frame of the
  // same hold.
  if (sw.finger_press_time == in.press_ms && sw.finger_press_count == sw.press_counter) return;
  const WindowTree& w = window_tree();
  const double slop = press_slop();
  if (in.moved || std::fabs(w.pointer_x - in.press_x) > slop ||
      std::fabs(w.pointer_y - in.press_y) > slop)
    return;
  if (text_selection().handle != 0 || in.back_swipe == 2) return;
  if (in.press_target != 0 && is_text_field(in.press_target)) return;
  // The words are looked up where the press began, not where the finger has drifted within the
  // slop.
  std::optional<SelectionWordsBox> box = finger_words_at(in.press_x, in.press_y);
  if (!box) return;
  // For a press at 1000 and a hold of 400, a frame at 1250 asks for one at 1400, where 400 < 400
  // fails and the word is picked. Without that request the pick would depend on something else
  // causing a frame.
  if (now - in.press_ms < long_press_ms) {
    want_frame_at(in.press_ms + long_press_ms, false, "a held finger's word pick");
    return;
  }
  if (!select_word_at(*box, in.press_x, in.press_y, in.press_ms)) return;
  input_request_frame();
}

bool tap_clears_selection(int32_t target) {
  if (!finger_like()) return false;
  const TextSelection& s = text_selection();
  if (s.picked.empty() || s.selecting) return false;
  if (target != 0 && (drawn_flags(window_tree(), target) & kWordsOff) != 0) return false;
  clear_text_selection();
  return true;
}

std::optional<std::array<double, 5>> selection_edit_menu() {
  const TextSelection& s = text_selection();
  if (s.picked.empty() || s.selecting || selected_text().empty()) return std::nullopt;
  const SelectionSources& src = selection_window().sources;
  std::optional<Rect> r =
      selection_bounds(src.candidates ? src.candidates() : selection_candidates());
  if (!r) return std::nullopt;
  // The base commands give 10; one picked run that is not empty adds 64 and makes it 74.
  int32_t commands = 2 | 8;
  if (std::any_of(s.picked.begin(), s.picked.end(),
                  [](const auto& e) { return e.second.start < e.second.end; }))
    commands |= 64;
  return std::array<double, 5>{r->x, r->y, r->width, r->height, double(commands)};
}

void push_field_reports() {
  SelectionWindow& sw = selection_window();
  FieldWindow* f = input_routes().fields;
  if (f == nullptr) {
    if (!sw.report_fields) sw.report_fields = std::make_shared<FieldWindow>();
    f = sw.report_fields.get();
  }
  // The selection's menu shows when no field's caret or menu stands in for it.
  if (!f->cross_menu_request) f->cross_menu_request = [] { return selection_edit_menu(); };
  // Like the menu request, these are filled only when empty, so a callback set elsewhere stays.
  if (!f->cross_selected_words) f->cross_selected_words = [] { return selected_text(); };
  if (!f->cross_selection_has_text)
    f->cross_selection_has_text = [] { return !selected_text().empty(); };
  push_text_caret(*f);
  push_edit_menu(*f);
  push_text_traits(*f);
}

}  // namespace ulra
