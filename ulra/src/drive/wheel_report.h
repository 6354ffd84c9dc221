#pragma once
// The trail a "wheel" step leaves: one line on where the wheel went, what the view tree found
// and what took it, the nearest words and what was moving; then, for up to 1.5 s, where those
// words went.
#include <optional>
#include <string>
#include <vector>

#include "view/node.h"

namespace ulra {

struct WindowTree;
struct Tree;
struct DriveRunner;

struct NearWords {
  NodeId node;
  std::string words;
  double y{0};  // centre
};
// The placed entry with words nearest to the point (|dx| + |dy| of the centres); the earlier
// wins a tie.
std::optional<NearWords> nearest_words(Tree* tree, double x, double y);

// The node's slot and, when it has one, its drawn-as key; "none" without node or tree.
std::string node_tag(Tree* tree, std::optional<NodeId> node);

// What scrolls at the point before the wheel turns by `amount`: the innermost list record.
struct ScrollSpot {
  int32_t id{0};
  bool list{false};
  bool can_move{false};
};
ScrollSpot scroll_spot_at(WindowTree& w, double x, double y, double amount);
std::string scroll_diagnosis(const ScrollSpot& spot);
// The lists of the window that move by themselves or are dragged.
std::vector<std::string> moving_lists(WindowTree& w);

// The wheel line, logged right after the wheel went in; starts following the nearest words.
void drive_wheel_line(DriveRunner& run, Tree* tree, double x, double y, const std::string& amount,
                      int32_t went, const ScrollSpot& spot, std::optional<NodeId> found,
                      std::optional<NodeId> taken, const std::optional<NearWords>& nearest,
                      const std::vector<std::string>& moving, double now);
// Once a frame: the followed words' moves, their end after 1500 ms, or that they went.
void drive_wheel_report(DriveRunner& run, Tree* tree, double now);

// Shortest text that reads back as the same double.
std::string y_text(double v);

}  // namespace ulra
