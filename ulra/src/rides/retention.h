#pragma once
// Row retention reasons: whether a made-list row may be kept as flat instances, and if not,
// the short name of the property at fault.
#include <cstdint>
#include <limits>
#include <memory>
#include <string>
#include <vector>

namespace ulra {

struct WindowTree;
struct LayerRecord;

// Properties of a window-tree record that keep its list row from being retained as flat
// instances; each is set by the builder or painter that uses it.
struct RowRetentionMarks {
  bool glass{false}, passes{false}, portal{false}, shot{false}, floats{false}, mark{false};
  bool moved{false}, place{false}, ticks{false}, corner_by{false}, paints{false};
  double stick{std::numeric_limits<double>::quiet_NaN()};
};

// What the paint side keeps beside the window-tree records, by record index (per window):
// the retention marks and the layer records of this build, and the layer records of the last.
struct RecordPaintSide {
  std::vector<RowRetentionMarks> marks;
  std::vector<std::shared_ptr<const LayerRecord>> layers, last_layers;
  RowRetentionMarks& marks_of(int32_t index);
  void set_layer(int32_t index, std::shared_ptr<const LayerRecord> layer);
  // A new build: this build's layer records become the last ones.
  void turn();
};
RecordPaintSide& record_paint_side();
void register_record_paint_side();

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
  int32_t owners_target{-1};  // the owner log's current node
  double paint_opacity{1};
  // Any record of the row asks to be painted in every plain pass.
  bool row_passes{false};
  double zoom{1};
  bool selection_highlighted{false};
  bool layers_on{false};
  // Whether the paint pass is collecting a raised node's instance range (1) or not (0).
  int32_t range_on{0};
};

// "" when the row may be kept.
std::string why_row_not_retained(const WindowTree& window, const MadeRowFacts& row, int32_t first,
                                 const RetentionContext& context);

}  // namespace ulra
