#pragma once
// What a driver target text names on screen: window-tree records and view-tree nodes whose
// words (or names) match, their points, the points at which a press really reaches them, why
// a press cannot, and the words on screen in one line.
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "view/node.h"

namespace ulra {

struct WindowTree;
struct Tree;

struct WindowTarget {
  double x{0}, y{0};
  int32_t record{-1};
  double left{0}, top{0}, right{0}, bottom{0};
};
struct ViewTarget {
  double x{0}, y{0};
  NodeId node;
  double left{0}, top{0}, right{0}, bottom{0};
};
struct TargetPoint {
  double x{0}, y{0};
  int32_t record{-1};
  std::optional<NodeId> node;
};
using DrivePoint = std::pair<double, double>;

std::vector<WindowTarget> drive_targets(const WindowTree& window, const std::string& target);
std::vector<ViewTarget> drive_view_targets(const WindowTree& window, Tree* tree,
                                           const std::string& target);
// Window-tree matches, then view-tree ones.
std::vector<TargetPoint> nodes_with_words(const WindowTree& window, Tree* tree,
                                          const std::string& target);
// Points at which a press reaches each match: the centre, else the grid point nearest to it.
std::vector<DrivePoint> press_points(WindowTree& window, Tree* tree, const std::string& target);
// The point at which a press reaches one match, or nothing when none does.
std::optional<DrivePoint> press_point_for(WindowTree& window, Tree* tree, const WindowTarget& t);
std::optional<DrivePoint> view_press_point(WindowTree& window, Tree& tree, const ViewTarget& t);

// Whether the record or an ancestor is painted away from its box.
bool drawn_apart(const WindowTree& window, int32_t index);
// What a placed view node reads as: its field's text, else its words.
std::string entry_words(Tree& tree, NodeId node);
// The box of the target's words inside a view node placed at (x, y) and scale: the whole
// words for an "=" target, else the first occurrence of the target.
struct WordsBox4 {
  double left{0}, top{0}, right{0}, bottom{0};
};
std::optional<WordsBox4> words_box_in(Tree& tree, NodeId node, const std::string& target, double x,
                                      double y, double scale);

// Largest y, the earliest on a tie; smallest y likewise.
DrivePoint lowest_point(const std::vector<DrivePoint>& points);
DrivePoint topmost_point(const std::vector<DrivePoint>& points);

// What lies at a point that a press there would reach.
std::string why_not_pressable(WindowTree& window, Tree* tree, double x, double y);
// The failure text of a press step that found no pressable point after `waited` ms.
std::string find_pressable(WindowTree& window, Tree* tree, const std::string& target,
                           double waited);

// A control on screen that a press reaches: view nodes with a press or drag action, named
// by their accessible label, else the words inside them, else their drawn icon ("icon:NAME"),
// else "box WxH"; the point is where a press reaches it.
struct DriveControl {
  std::string name;
  double x{0}, y{0};
};
std::vector<DriveControl> pressable_controls(WindowTree& window, Tree* tree);

// The words on screen, each record's or node's once, in paint order.
std::vector<std::string> screen_words(const WindowTree& window, Tree* tree);
// The words on screen joined by " | ", cut at `cap` UTF-16 units and "…" (0: whole).
std::string screen_summary(const WindowTree& window, Tree* tree, size_t cap = 1500);
// The same words with where each lies, "WORDS@X,Y,W,H" joined by " | ", so a script can tell
// words drawn over each other.
std::string screen_boxes(const WindowTree& window, Tree* tree);

}  // namespace ulra
