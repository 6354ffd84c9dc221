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

#include "rides/channels.h"
#include "rides/owner_log.h"
#include "rides/retention.h"
#include "rides/ride_instances.h"
#include "signals/watch.h"

namespace ulra {

struct WindowTree;

struct RetainedRow {
  Watch watch;
  bool valid{false};
  double x{0}, y{0};
  double opacity{1};
  double paint_opacity{1};
  int32_t pass_running{0};
  // The paint pass's range collection when recorded: instances painted inside a raised
  // node's range are moved after the walk, so a recording only holds under the same state.
  int32_t range_state{0};
  int32_t owners_on{0};
  int32_t owners_target{-1};
  // Owner-log entries of the recorded instances; the owner relative to the row's first
  // record (-1 none).
  std::vector<OwnerEntry> owners;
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
  // Band mode: per instance, its owner record minus the row's first (-1 none) and the
  // vertical extent of that owner (height < 0: none).
  std::vector<int32_t> owner_offsets;
  std::vector<double> tops, heights;
  std::vector<Captured> outputs;
  // The atlas glyphs the recording samples (glyph id, atlas x, atlas y).
  std::vector<double> glyph_deps;
  // What a plain pass (hit regions, text boxes) last took from the row, and where.
  bool plain_valid{false};
  double plain_x{0}, plain_y{0}, plain_opacity{1};
  Rect4 plain_band{0, 0, 0, 0};
  std::vector<Captured> plain_outputs;
};

// While a band recording runs, the node painter notes each instance's owner record and the
// vertical extent of that owner (from its clip pushes).
struct BandRecording {
  bool on{false};
  Rect4 visible{0, 0, 0, 0};
  double top{0}, bottom{0};
  std::vector<int32_t> owners;
  std::vector<double> tops, heights;
};
BandRecording& band_recording();
void note_band_instance(int32_t place, int32_t owner, double top, double height);
// Whether a band owner that lies outside the visible part paints through a layered record
// this frame (such an owner's instances are not dropped); installed by the layer painter.
std::function<bool(int32_t record)>& band_owner_layered();

RetainedRow make_retained_row();
// Marks the retained rows being recorded as changed: what they paint now is not kept, and
// they are painted again next frame (a reveal whose last frame reads no clock).
void mark_open_row_changed();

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
// The same during a plain pass: what the row's paint records besides instances is put back
// from the last plain paint while the clip stays inside its band. `rows` collects the rows
// put back, when given.
void paint_retained_row_plain(WindowTree& window, MadeRowSlot& row, int32_t index, double opacity,
                              const RetentionContext& context, const RecordPaint& paint_record,
                              std::vector<int32_t>* rows);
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
