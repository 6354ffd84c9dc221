#pragma once
// Row retention reasons: whether a made-list row may be kept as flat instances, and if not,
// the short name of the property at fault.
#include <cstdint>
#include <string>

namespace ulra {

struct WindowTree;

// What the made list knows of one of its rows.
struct MadeRowFacts {
  bool retention_on{true};  // the made list's switch
  bool marked{false};       // all three retention marks set
  int32_t first{-1};
  int32_t count{0};
  bool laid_empty{true};
};

// The paint state the answer depends on.
struct RetentionContext {
  int32_t paint_mode{0};
  bool inside_transform{false};
  bool owners_recording{false};
  double zoom{1};
  bool selection_highlighted{false};
  bool layers_on{false};
};

// "" when the row may be kept.
std::string why_row_not_retained(const WindowTree& window, const MadeRowFacts& row, int32_t first,
                                 const RetentionContext& context);

}  // namespace ulra
