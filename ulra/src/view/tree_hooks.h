#pragma once
// What the view tree asks of the window it is shown in, kept in one hooks record per tree
// with answers for a tree no window has taken over; the builder defaults of `beside` and
// `focusable`; and small tree queries and setters the window host, input, paint and the
// scrolling code share.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "signals/signal.h"
#include "view/beside.h"
#include "view/tree.h"

namespace ulra {

struct TreeHooks {
  std::function<double()> text_scale_of;  // the host's text scale, 1 = normal
  std::function<double()> display_scale;  // the window's display scale
  std::function<bool()> system_state;     // a system-state answer of the window host
  std::function<double()> window_value;   // the value of a window signal
  std::function<bool(const String& key, double size)> image_ready;
  std::function<void(const String& key, double size)> want_image;
  std::function<void()> release_focus;  // empty until a window installs one
};

// Six closures with their fixed answers (1, 1, false, 0, not ready, drop) and no seventh.
TreeHooks tree_hooks_default();
// The tree's record, made with the defaults on first use.
TreeHooks& tree_hooks(Tree& tree);
// Replaces exactly the slots given; the text scale also becomes the tree's text measure scale.
void set_hooks(Tree& tree, std::optional<std::function<double()>> text_scale_of,
               std::optional<std::function<double()>> display_scale,
               std::optional<std::function<bool()>> system_state,
               std::optional<std::function<double()>> window_value,
               std::optional<std::function<bool(const String&, double)>> image_ready,
               std::optional<std::function<void(const String&, double)>> want_image,
               std::optional<std::function<void()>> release_focus);

// Scroll offsets of list rows by slot (with the row's generation).
void set_row_scroll_offset(Tree& tree, NodeId row, double offset);
void clear_row_scroll_offset(Tree& tree, NodeId row);
// The node, or a node inside it, has a list-row scroll offset.
bool holds_scrolled_row(Tree& tree, NodeId id);
// Whether any row has a scroll offset; whether the node or one of its ancestors has one.
bool has_scrolled_rows(Tree& tree);
bool under_scrolled_row(Tree& tree, NodeId id);

// Text and display scales through the hooks: 1 for a node made under a fixed-scale child.
double text_scale_of_id(const Tree& tree, NodeId id);
// Tracked: re-runs when all text is measured again.
double text_scale(View v);
void bump_remeasure_version(Tree& tree);
double display_scale(Tree& tree);

// Pictures: a request made while the tree runs timers or an event waits for the drain.
void want_image(View v, const String& key, double size);
bool image_ready(View v, const String& key, double size);
void drain_image_requests(Tree& tree);

// The earliest timer due (at least 0), and the latest wake-up time (-1 when none).
std::optional<double> next_timer_due(const Tree& tree);
double latest_wake(const Tree& tree);
// A live node that is an open modal root.
bool is_open_modal(const Tree& tree, NodeId id);

// `beside_of` with the builder's defaults: side 2, align 1, gap 4, margin 8; a pointer mode
// or keep-side of -1 and an absent offset count as 0.
View beside(View v, NodeId anchor, std::optional<int32_t> side = std::nullopt,
            std::optional<int32_t> align = std::nullopt, std::optional<double> gap = std::nullopt,
            std::optional<double> margin = std::nullopt, int32_t pointer_mode = -1,
            std::optional<double> offset = std::nullopt, bool match_width = false,
            AnchorPart anchor_part = nullptr, int32_t keep_side = -1);
// `set_focusable` with tab kind 3 when absent, the flag taken as a Bool.
View focusable(View v, bool on, std::optional<int32_t> tab_kind = std::nullopt, int32_t flag = 1);

// The node takes its parent's free space and may be shrunk to nothing, so a scroll box stays
// inside its parent instead of growing with its content.
View fill_space(View v, const std::source_location& loc = std::source_location::current());

// Pages' lists: a list inside a row of another page's list breaks the host's grid, which is
// reported once at the node; the list is kept all the same.
void mark_paged_list(Tree& tree, int32_t slot);
bool is_paged_list(Tree& tree, int32_t slot);
std::optional<std::string> paged_list_nesting(Tree& tree, int32_t slot);
// Where a node was made, with the site that asked for its part when that differs.
std::string made_at_text(const Tree& tree, int32_t slot);
// The first child that takes part in layout, looking through pass-through children; -1.
int32_t first_row_of(const Tree& tree, int32_t slot);

// Paint-time movers: a node whose drawn place follows a scroll box's motion between layouts
// (an elastic box's content, a bar's thumb) names the box and the shift at a paint time.
using PaintShift = std::function<Point(double t)>;
void set_scroll_mover(Tree& tree, int32_t slot, int32_t box_slot, PaintShift shift);
// The box slot whose scrolling shifts the node at paint time; -1 without a shift or dead id.
int32_t scroll_mover_of(Tree& tree, NodeId id);
// The node's shift at a paint time, (0, 0) without one.
Point paint_shift_at(Tree& tree, int32_t slot, double t);

// Expanders: before a press on a node whose access record carries an expanded state, the
// tree asks for a closure to run after the handler (a scroll box around it keeps it in place).
using PressAnchor = std::function<std::function<void()>(NodeId pressed)>;
void set_press_anchor(Tree& tree, PressAnchor ask);
// The closure for a press on `pressed`; empty when nothing asks.
std::function<void()> press_anchor(Tree& tree, NodeId pressed);

// Groups: a node may head a group with a key; the placing walk keeps a node inside the group
// that holds it. `head_group` answers the group's index.
int32_t head_group(Tree& tree, int32_t slot, int32_t key);
// The nearest ancestor heading a group keyed `key` (-1 past the root) and the largest value
// of the clipping group heads passed on the way (-infinity when none).
std::pair<int32_t, double> group_head_of(Tree& tree, int32_t slot, int32_t key,
                                         const std::vector<double>& values);
// Dependents: nodes noted again, and placed again, whenever their layout parent is placed.
void add_dependent(Tree& tree, int32_t layout_parent, int32_t slot);
void renote_dependents(Tree& tree, int32_t slot);
// The nodes `renote_dependents` queued, taken (with their generations).
std::vector<NodeId> take_place_again(Tree& tree);

}  // namespace ulra
