#pragma once
// The words of a view tree that can be selected: scopes that allow or refuse selection, the
// selectable words collected as boxes for the window's text selection, and whether a point
// lies over such words.
#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include "input/selection.h"
#include "view/node.h"
#include "words/laid_words.h"

namespace ulra {

struct Tree;
struct View;

// Words take the nearest scope around them: of the selectable kind or not, with the test the
// collection asks and the one the pointer asks (none: yes).
struct SelectionScope {
  bool selectable{true};
  std::function<bool()> read_back;
  std::function<bool()> pointer;
};
struct SelectionScopes {
  std::vector<std::pair<NodeId, SelectionScope>> scopes;
};
void set_selection_scope(View v, SelectionScope scope);
// The nearest scope at or above the node; none outside every scope.
const SelectionScope* nearest_selection_scope(Tree& tree, NodeId node);

// One node's selectable words as placed: its selection key and path, its layer, the lines
// laid at its width, its origin, the part of it left visible by its clips (left, top, right,
// bottom), its scale, its wrap width (-1 when it does not wrap) and the node.
struct SelectableText {
  WordsKey key;
  std::vector<int32_t> path;
  int32_t layer{0};
  LaidWordsPtr laid;
  double x{0}, y{0};
  std::array<double, 4> visible{};
  double scale{1};
  double wrap_width{-1};
  NodeId node;
};

// The placed-node walk's visitors: every selectable words node in walk order, and whether
// the point lies over one.
std::vector<SelectableText> collect_selectable_text(Tree& tree);
bool point_over_selectable_text(Tree& tree, double px, double py);

// The collected words as boxes of the window's text selection.
std::vector<SelectionWordsBox> selectable_words_boxes(Tree& tree);
// The lines of laid words as the selection reads them.
std::shared_ptr<const WordsLayout> words_layout_of(LaidWordsPtr laid);

}  // namespace ulra
