#pragma once
// The window tree's layout pass: each record's flex node is brought up to date from the
// record (slots written only on a difference, leaves re-measured only when their content
// changed), the flex engine lays the subtree out once, and placing writes window boxes back.
#include <cstdint>
#include <utility>
#include <vector>

#include "window/window_tree.h"

namespace ulra {

struct WindowTree;
struct Len;
struct TextLayout;
using TextLayoutPtr = std::shared_ptr<const TextLayout>;

// Result of syncing one record: 0 nothing changed, 2 placing needed, 3 changed (dirty).
inline constexpr int32_t kSyncSame = 0, kSyncPlace = 2, kSyncChanged = 3;

double lay_out_at(WindowTree& w, int32_t index, double x, double y, double width, double height);
// A record kept from an earlier build and changed since without a build: its next pass brings
// it and the path above it up to date. Records a build keyed anew, and records made by hand
// (no build), are compared field by field at every pass and need no mark.
void mark_record_changed(WindowTree& w, int32_t index);
// Called at the end of a build: the records it wrote again exactly as the last pass found
// them, over children that stand too, are taken as kept, so a build that changed nothing
// leaves the next pass nothing to look at below the root. A changed record, and every record
// above it, is compared field by field at the pass as before.
void note_rewritten_records(WindowTree& w);
struct LayoutPassCounters {
  int64_t records_synced{0};    // records brought up to date (kept ones skipped are not counted)
  int64_t settled_in_place{0};  // changed children laid again without their parent
  int64_t records_visited{0};   // records the pass looked at, kept ones included
};
LayoutPassCounters& layout_pass_counters();
int32_t sync_layout_node(WindowTree& w, int32_t index, int32_t parent_axis);
double snap_length(const WindowTree& w, double x);

// Size rules from style tokens; a Within token is refused as a size (reported, taken as Hug).
BoxSize box_size_from(const Len& len);

// Placing.
void place_laid_subtree(WindowTree& w, int32_t index, double ox, double oy, uint32_t generation);
void place_laid_node(WindowTree& w, int32_t index, double ox, double oy, uint32_t generation);
// The children of `parent` that the current pass brought up to date along a marked path, when
// it visited no others; null when it looked at them all.
const std::vector<int32_t>* marked_path_children(const WindowTree& w, int32_t parent,
                                                 uint32_t generation);
void place_subtree(WindowTree& w, int32_t index, double ox, double oy);
void shift_subtree(WindowTree& w, int32_t index, double dx, double dy);
void eval_offset(UiNode& n, double width, double height, double origin_y);
void eval_moving_offset(const WindowTree& w, UiNode& n, double width, double height);
void update_moving_offsets(WindowTree& w);
// The records that follow a placement closure, moved to where it now puts them.
inline void follow_placements(WindowTree& w) { update_moving_offsets(w); }

// Leaves.
MeasuredSize measure_leaf(WindowTree& w, UiNode& n, double width, int32_t width_mode, double height,
                          int32_t height_mode);
TextLayoutPtr text_layout(UiNode& n, double width);
TextLayoutPtr fit_text(UiNode& n, const TextLayoutPtr& layout, double width);
double narrowest_text_width(UiNode& n);
double natural_text_width(UiNode& n);
TextLayoutPtr lay_out_text(const UiNode& n, double width);
TextLayoutPtr lay_out_line(const UiNode& n, const String& s);
TextLayoutPtr lay_out_string(const UiNode& n, const String& s, double width, bool wrap);
TextLayoutPtr block_layout(UiNode& n, double width);
std::pair<double, double> measure_text_size(const String& text, double size, int32_t weight,
                                            double width, bool multiline, double a, double b);

// Baselines handed to the flex engine from a measure closure.
void report_text_baselines(const TextLayout& block);
void report_box_baselines(const TextLayout& layout);

}  // namespace ulra
