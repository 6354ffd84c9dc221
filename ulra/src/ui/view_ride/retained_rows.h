#pragma once
// Retained rows: a made-list row's paint recorded once as flat instances under a watch of
// everything the paint read, and copied back at the row's new offset while nothing it read
// changed and the row moved by whole device pixels under an unchanged clip. A row the clip
// cuts is recorded against a band around the clip, so it can follow a scroll until the clip
// leaves the band. A retained row never becomes a host group.
#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "signals/watch.h"
#include "ui/view_ride/channels.h"
#include "ui/view_ride/retention.h"
#include "ui/view_ride/ride_instances.h"

namespace ulra {

struct WindowTree;

struct RetainedRow {
  Watch watch;
  bool valid{false};
  double x{0}, y{0};
  double opacity{1};
  int32_t pass_running{0};
  std::vector<double> instances;
  std::vector<int32_t> clip_marks;  // 1: its own clip inside the row clip
  std::vector<double> values;
  int32_t value_base{0};
  ClipEntry clip{};
  bool has_clip{false};
  bool band{false};
  bool no_band{false};
  Rect4 band_rect{0, 0, 0, 0};
  Rect4 shown_rect{0, 0, 0, 0};
  int32_t record_count{0};
  std::vector<Captured> outputs;
};

RetainedRow make_retained_row();

// A made row as the children painter hands it over: what the made list knows of it and the
// row's retained state, which it owns.
struct MadeRowSlot {
  MadeRowFacts facts;
  std::shared_ptr<RetainedRow> retained;
};

// Paints the row whose first record is `index`; `paint_record` paints a record whole (with
// its children) and is called whenever no recording is shown.
using RecordPaint = std::function<void(WindowTree&, int32_t index, double opacity)>;
void paint_retained_row(WindowTree& window, MadeRowSlot& row, int32_t index, double opacity,
                        const RetentionContext& context, const RecordPaint& paint_record);
bool reuse_retained_row(WindowTree& window, RetainedRow& row, int32_t index, double dx, double dy,
                        size_t clip_position);
bool row_clips_fit(WindowTree& window, int32_t start, const ClipEntry& clip,
                   std::vector<int32_t>& marks, bool band);

// A paint change noticed while a frame runs asks for the next frame at the frame's end, so a
// change late in the frame is never lost; outside a frame it asks at once.
void paint_changed(const std::string& reason);
bool& frame_again();
void end_of_frame_requests();
// The reason the last change gave, for the frame watch.
std::string& paint_change_reason();

}  // namespace ulra
