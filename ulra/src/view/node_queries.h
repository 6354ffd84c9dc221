#pragma once
// Small questions a Tree answers about one node for the window host, the accessibility
// export, the driver and app code. A dead id gets the fixed answer each query names.
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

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
// moves at most `cap` points at the largest scale seen (paint.scale_extra is the cap).
double placed_scale(const Node& n, double width, double height, double ox, double oy);
bool origin_from_content(const ScaleOrigin& o);
bool origin_equal(const ScaleOrigin& a, const ScaleOrigin& b);
bool may_ellipsize(const Tree& t, NodeId id);
// Appends the readable text of a subtree: Says labels stand for their subtrees.
void subtree_text(const Tree& t, int32_t slot, String& out,
                  const std::function<String(NodeId)>& fallback);
void append_with_space(String& out, const String& text);
double snap_to_pixels(double s, double x);

}  // namespace ulra
