#pragma once
// Hit regions inside old views follow their old view: the paint recorded them where the old
// view stood then, the view tree may have moved or scaled it since. The live lists are
// rewritten from the copies kept at recording, never from their own earlier values.
#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

#include "view/node.h"
#include "window/window_tree.h"

namespace ulra {

struct Tree;

// One old view painted in the last frame, in paint order: its ranges of hit regions and of
// scroll areas and boxes, and where its origin stood when it was painted.
struct OldViewHits {
  NodeId node;
  int32_t hit_first{0}, hit_end{0};
  int32_t scroll_first{0}, scroll_end{0};
  double origin_x{0}, origin_y{0};
};

// Where the old view stands now against where it was painted.
struct OldViewShift {
  double dx{0}, dy{0};
  double scale{1};
  bool shown{true};  // scale > 0
};

struct OldViewMapping {
  std::function<double(double)> map_x, map_y;
  bool shown{true};
};

// The ranges of the last paint and the values as recorded (per window).
extern std::vector<OldViewHits> old_view_hit_ranges;
struct RecordedHits {
  std::vector<double> hit_rects, hit_clips, scroll_rects;
  std::vector<WindowTree::ScrollBox> scroll_boxes;
};
extern RecordedHits recorded_hits;

// The shift of an old view; the default reads the window's old-view placements (an old
// view without a placement is hidden).
extern std::function<OldViewShift(const OldViewHits&, Tree*)> old_view_shift;

// Publishes the last paint's ranges and recorded copies, then moves the regions.
void publish_hit_lists(WindowTree& w, std::vector<OldViewHits> ranges);
void move_old_view_hits(WindowTree& w, Tree* tree);
OldViewMapping old_view_mapping(const OldViewHits& entry, Tree* tree);
bool scroll_box_shown(const WindowTree& w, int32_t id);

// Whether an index lies in an old view's range of hit regions, or of scroll areas and boxes.
bool in_hit_range(const OldViewHits& entry, int32_t index);
bool in_scroll_range(const OldViewHits& entry, int32_t index);

// The view tree settled to now and the old views' regions moved to where they stand then.
void refresh_hits_now(WindowTree& w);

}  // namespace ulra
