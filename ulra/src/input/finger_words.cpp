#include "input/finger_words.h"

#include <algorithm>

#include "field/text_field.h"
#include "input/selection.h"
#include "window/window_tree.h"

namespace ulra {

namespace {

bool inside(const WindowTree& w, int32_t index, int32_t ancestor) {
  for (int32_t p = w.nodes[index]->parent; p >= 0 && p < int32_t(w.nodes.size());
       p = w.nodes[p]->parent) {
    if (p == ancestor) return true;
  }
  return false;
}

}  // namespace

bool is_word_space(const String& text, int32_t index) {
  if (index < 0 || index >= int32_t(text.size())) return false;
  const char16_t c = text[index];
  return c == 9 || c == 10 || c == 13 || c == 32 || c == 0x3000;
}

std::pair<int32_t, int32_t> word_span(const String& text, int32_t index) {
  auto [a, b] = word_range_at(text, index);
  while (a < b && is_word_space(text, a)) ++a;
  while (b > a && is_word_space(text, b - 1)) --b;
  return {a, b};
}

std::pair<int32_t, int32_t> finger_word_around(const String& text, int32_t index) {
  const int32_t n = int32_t(text.size());
  if (n == 0) return {0, 0};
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
  for (int32_t j = index + 1; words.empty() && j < count; ++j) {
    if (w.nodes[j] && !w.nodes[j]->text.empty() && inside(w, j, index)) words = w.nodes[j]->text;
  }
  std::replace(words.begin(), words.end(), u'\n', u' ');
  constexpr size_t kShort = 40;
  if (words.size() <= kShort) return words;
  // A cut between the two halves of a surrogate pair would leave half a character.
  size_t cut = kShort;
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
    if (std::any_of(kept.begin(), kept.end(), [&](const auto& k) { return k.key == b.key; }))
      continue;
    kept.push_back(std::move(b));
  }
  if (kept.empty()) return false;
  auto by_path = [](const SelectionWordsBox& a, const SelectionWordsBox& b) {
    return path_compare(a.path, b.path) < 0;
  };
  const auto [first, last] = std::minmax_element(kept.begin(), kept.end(), by_path);
  s.anchor = SelectionPoint{first->key, 0, first->path};
  s.focus = SelectionPoint{last->key, static_cast<int32_t>(last->text.size()), last->path};
  s.picked.clear();
  for (const SelectionWordsBox& b : kept)
    s.picked.push_back({b.key, PickedRun{0, static_cast<int32_t>(b.text.size()), b.text, b.path}});
  s.first_word.reset();
  s.handle = 0;
  s.drag_dx = s.drag_dy = 0;
  s.selecting = false;
  publish_selection();
  return true;
}

}  // namespace ulra
