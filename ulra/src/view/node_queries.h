#pragma once
// Small questions a Tree answers about one node for the window host, the accessibility
// export, the driver and app code. A dead id gets the fixed answer each query names.
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <source_location>
#include <string>
#include <utility>
#include <vector>

#include "view/binding.h"
#include "view/node_state.h"
#include "view/tree.h"

namespace ulra {

// Roles by the numbers the role table prints.
namespace role {
constexpr int32_t Button = 2, Link = 3, Checkbox = 4, Switch = 5, Radio = 6, Slider = 8, Tab = 10,
                  MenuItem = 18, MenuItemCheckbox = 19, MenuItemRadio = 20, Option = 22, Image = 26,
                  Table = 34;
}

String drawn_as_of(const Tree& t, NodeId id);      // empty when dead
double window_scale_of(const Tree& t, NodeId id);  // 1.0 when dead
std::shared_ptr<const SaysRecord> node_says(const Tree& t, NodeId id);
String says_label_of(const Tree& t, NodeId id);
bool says_role_26(const Tree& t, NodeId id);
bool is_inert_at(const Tree& t, NodeId id);
// 0 the arrow, 1 the hand over pressable nodes; an explicit Cursor value passes through.
int32_t cursor_of(const Tree& t, NodeId id);
bool is_pressable_role(int32_t role);
bool role_is_not_table(int32_t role);
// The node names the child whose text names it (accessibility); -1 for none.
void set_labelled_child(View v, int32_t child_slot);
bool is_access_element(const Tree& t, int32_t slot);

// The press-cursor switch, one for every Tree of the process; writing the value it holds
// already does nothing, a change calls the Tree's cursor-changed hook once.
void set_press_cursor(Tree& t, int32_t on);
bool press_cursor_on();
void set_cursor_changed_hook(Tree& t, std::function<void()> hook);

// Node geometry.
std::optional<PlacedBox> window_origin_scale(const Tree& t, int32_t slot);
// The scale a node is placed with: its Scale, held back so the edge farthest from the origin
// moves at most `cap` points at the largest scale seen (paint.scale_limit is the cap).
double placed_scale(const Node& n, double width, double height, double ox, double oy);
bool origin_from_content(const ScaleOrigin& o);
bool origin_equal(const ScaleOrigin& a, const ScaleOrigin& b);
bool may_ellipsize(const Tree& t, NodeId id);
// Appends the readable text of a subtree: Says labels stand for their subtrees.
void subtree_text(const Tree& t, int32_t slot, String& out,
                  const std::function<String(NodeId)>& fallback);
void append_with_space(String& out, const String& text);
double snap_to_pixels(double s, double x);

// Appends an entry to the transition log when the node keeps a trace record; past 4,095
// entries only the newest from position 2,048 on are kept first.
void note_transition_trace(Tree& t, int32_t slot, const std::string& name, double time);
const std::vector<TransitionTrace>& transition_log(Tree& t);
// The paint side record of a node: one shared default for every node.
struct NodePaintExtra {
  double a{0}, b{0};
};
const NodePaintExtra& node_paint_extra(const Tree& t, NodeId id);
// The paint values a builder gave a node beyond its paint record; setting them repaints the
// node. Null for none.
struct NodeRecordExtras;
View set_record_extras(View v, std::shared_ptr<const NodeRecordExtras> extras);
const NodeRecordExtras* record_extras_of(const Node& n);
// How layout measures the rich words a node's extras carry: the words the node carries (null
// for none; the same object while they stay), and their size at a width limit (-1: none) and
// text scale. The window host installs both; a node given rich words takes the words
// measure so that it hugs them, and is measured again only when its words change.
struct RichMeasure {
  std::function<const void*(const Node&)> words_of;
  std::function<LaidSize(const Node&, double limit, double scale)> measure;
};
RichMeasure& rich_measure();
// The scroll step, axis and extent a scroll view installs on the node it scrolls.
View set_scroll_handlers(View v, std::function<std::pair<double, double>(double, double)> step,
                         bool horizontal, std::function<double()> extent);

// The tree's one-shot flag; 0 afterwards.
int32_t take_flag(Tree& t);
void raise_flag(Tree& t);
// Whether a Sticky node may have moved this frame.
bool sticky_in_view(const Tree& t);
// How far a Sticky node is pushed down to stay at its pin line: clamped into [0, room] and
// put on whole device pixels (halves up) when the pixel scale is above 0.
double sticky_offset(double pin_line, double unpinned_top, double room, double pixel_scale);

// Words with the builder defaults: no line limit, the default text look (15, 400, 22),
// and options given as -1 taken as 0.
View words(View v, Live<String> text, std::optional<int32_t> line_limit = std::nullopt,
           std::optional<TextLook> look = std::nullopt, int32_t no_wrap = -1, int32_t option_b = -1,
           const std::source_location& loc = std::source_location::current());

}  // namespace ulra
