#pragma once
// Rides: the kept paint of a steady subtree, and the moving row, the kept paint of one list
// row that slides under a moved-by offset. When the paint pass enters a node that qualifies
// it opens a ride; when it leaves the node, everything painted since becomes the node's
// Ride. While nothing the ride depends on changed, later passes put it out again at the
// node's new place instead of walking the subtree. An outermost ride (and the moving row)
// is also handed to a renderer that keeps instance groups, and is then put out as one
// reference instance (kind 13).
#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <typeinfo>
#include <unordered_map>
#include <vector>

#include "paint/text_paint.h"
#include "rides/owner_log.h"
#include "rides/ride_instances.h"
#include "view/node.h"

namespace ulra {

struct WindowTree;

// Paints (painted) or only sizes (not painted) a node's picture at a place.
using PictureStep = std::function<void(WindowTree&, double x, double y, double scale,
                                       double opacity, bool painted)>;

struct RidePicture {
  int32_t first{0}, end{0};
  NodeId node;
  double x{0}, y{0}, scale{1}, opacity{1};
  std::optional<ClipEntry> clip;  // none: only sized
  bool keeps_outer{false}, adds_no_cut{false};
  PictureStep step;
};

struct Ride {
  int32_t made_at{0};
  double x{0}, y{0}, opacity{1}, width{0}, height{0};
  double scale{1}, zoom{1};
  int32_t picture_generation{0};
  int32_t owners_on{0};
  ClipEntry clip{};
  std::vector<double> instances;
  std::vector<int32_t> moves;
  std::vector<double> value_blocks;
  uint64_t values_key{0};  // shares a put-out's values with a ride of the same ones
  int32_t value_base{0};
  std::vector<RidePicture> pictures;
  Rect4 box{0, 0, 0, 0};
  bool moves_x{false}, moves_y{false};
  int32_t nodes{0};
  std::vector<std::vector<double>> glyph_deps;
  // The last glyph check that held: the atlas version, scale and check it held under, and the
  // shelves its glyphs lie on (shelf * 2, + 1 in the colour atlas). While nothing left the
  // atlas since, the check only stamps those shelves as used.
  mutable int64_t glyphs_held_version{-1};
  mutable double glyphs_held_scale{0};
  mutable const std::type_info* glyphs_held_check{nullptr};
  mutable std::vector<int32_t> glyph_shelves;
  int32_t group_id{-1};
  bool has_refs{false};
  int32_t count{0};
  bool pictures_lost{false};
  std::vector<RidePicture> row_pictures;
  int32_t layer_roots{0};
  // With the owner log on: one entry per instance, the owner as a record index.
  std::vector<OwnerEntry> owners;
};

struct OpenRide {
  NodeId node;
  int32_t made_at{0};
  int32_t start{0};
  int32_t value_base{0};
  // Depths of the pass's clip-owner and after-children stacks when the ride opened.
  int32_t clip_depth{0}, after_depth{0};
  double x{0}, y{0}, opacity{1}, width{0}, height{0};
  int32_t clip_index{0};
  std::vector<RidePicture> pictures;
  bool spoiled{false};
  Rect4 box{0, 0, 0, 0};
  int32_t nodes{0};
  std::vector<std::vector<double>> glyph_deps;
  bool old_view{false};
  bool steady{false};
};

struct MovingRow {
  NodeId node;
  int32_t list_row{-1};
  int32_t made_at{0};
  int32_t start{0};
  int32_t value_base{0};
  int32_t clip_depth{0}, after_depth{0};
  double x{0}, y{0}, opacity{1}, width{0}, height{0}, scale{1};
  double offset_x{0}, offset_y{0};
  Rect4 clip_rect{0, 0, 0, 0};
  ClipEntry clip{};
  bool no_group{false};
  bool spoiled{false};
  int32_t nodes{0};
  std::vector<std::vector<double>> glyph_deps;
  std::vector<RidePicture> pictures;
};

struct RowRef {
  int32_t place{0};
  PaintInstance reference{};
  NodeId node;
  double dx{0}, dy{0}, scale{1};
};

struct Steadiness {
  int32_t generation{0};
  int32_t pass{-1};
  double x{0}, y{0}, opacity{0};
  int32_t count{0};
};

// The per-window ride state (a registered cell). The ride table itself is the per-node side
// table `ride_table`.
struct RideState {
  std::vector<OpenRide> open_rides;
  int32_t open_primary{0};
  std::optional<MovingRow> moving_row;
  std::unordered_map<int32_t, std::shared_ptr<Ride>> live_groups;
  std::vector<int32_t> dropped_groups;
  std::vector<int32_t> group_refs;  // ascending places holding a reference this frame
  std::vector<RowRef> row_refs;
  std::vector<Steadiness> steadiness;
  std::unordered_map<int32_t, int32_t> capture_renumbering;
  int32_t picture_generation{0};
  double zoom{1};
  int32_t layer_roots{0};
  int32_t owners_on{0};
  int32_t mode{0};  // 0 normal; 1 a plain pass; 2 inside a layered record or queue
  bool damage_suppressed{false};
  // The list rows whose moved-by offset was applied instance by instance this pass.
  std::vector<int32_t> moved_ids;
  // Statistics of the frame: instances put out from kept paint, rides reused, uploads.
  int64_t kept_instances{0};
  int64_t rides_reused{0};
  int64_t uploads{0};
};
RideState& rides();
void register_ride_state();

// Host group ids are counted once for the whole process: the renderer keeps one group
// table for all windows, so two windows must never hand out the same id.
int32_t next_host_group_id();
int32_t last_host_group_id();
bool ride_groups_on();
// For tests: answer this instead of asking the host (none: ask).
std::optional<bool>& ride_groups_override();

void open_ride(WindowTree& window, NodeId node, int32_t pass, double x, double y, double opacity,
               double right, double bottom, double laid_width, double laid_height, bool old_view,
               bool steady, int32_t clip_depth, int32_t after_depth);
void close_ride(WindowTree& window);
// The room the rides let go keep for reuse, in bytes.
size_t spare_ride_bytes();
// `paint_stamp`: the pass at which a paint change last reached the node or its subtree.
std::shared_ptr<Ride> find_ride(WindowTree& window, NodeId node, int32_t paint_stamp, double x,
                                double y, double opacity, double scale, double right, double bottom,
                                bool old_view_host = false);
void reuse_ride(WindowTree& window, const Ride& ride, double dx, double dy);
void put_ride_range(WindowTree& window, const Ride& ride, int32_t first, int32_t end, double dx,
                    double dy, double glyph_shift);
void put_group_reference(WindowTree& window, int32_t id, int32_t first, int32_t count,
                         int32_t place, double dx, double dy, double glyph_shift);
void flatten_groups_from(WindowTree& window, int32_t place);
void trim_group_refs(WindowTree& window);
void ride_set(NodeId node, std::shared_ptr<Ride> ride);
void ride_release(NodeId node);
void ride_forget(NodeId node);
OpenRide* innermost_open_ride();
void spoil_open_ride();
void note_painted_node(NodeId node, double x, double y, double scale, double width, double height,
                       bool old_view_host, bool placeholder_or_glass);
void add_glyph_deps(const std::vector<double>& deps);
bool ride_glyphs_hold(const Ride& ride);
// The list a retained row's recording collects its glyph dependencies into, while one runs,
// is the glyph painters' open list (`glyph_dep_collector`, paint/text_paint.h).
// Whether every glyph of a dependency list (glyph id, atlas x, atlas y) is still placed at the
// same atlas place at the current glyph scale, stamping the cells of those that are;
// installed by the glyph atlas. Unset, every list holds.
std::function<bool(const std::vector<double>&)>& glyph_deps_hold();
void note_picture(WindowTree& window, NodeId node, double x, double y, double scale, double opacity,
                  bool painted, const PictureStep& step);
// eligible: the node's own rules (enough content, not a list row, no placeholder or glass).
bool ride_steady(NodeId node, int32_t paint_stamp, int32_t pass, double x, double y, double opacity,
                 bool eligible);
void abandon_steady_rides();

// -- Old views --
// An old-view host's ride is kept only while what its paint read holds and the paint asked
// for no layout, frame or effect; the watch and the frame it last held at are per host
// (`old_view_watches`). Through a build it is kept while its records stand as they were
// painted: the records' key answers the same.
bool wants_old_view_ride(bool old_view_host, bool has_old_view, bool placeholder,
                         bool full_window_view, bool invalidation_pending);
// Runs the old view's paint; under the host's own open ride it runs under the host's watch.
void paint_old_view(WindowTree& window, NodeId node, const std::function<void()>& paint);
// Whether the old-view host's ride may go out again this frame.
bool old_view_ride_holds(WindowTree& window, NodeId node);
// Window tickers that still want a later frame; installed by the window host.
std::function<bool()>& tickers_pending();
// The post-effect counter, read around an old view's paint; installed by the layer painter.
std::function<int32_t()>& effect_counter();
// What the records from a record down paint from, as one number (0: nothing that can stand
// through a build); installed by the record walk. Unset, no old view's ride outlives a build.
std::function<uint64_t(WindowTree&, int32_t record)>& old_view_records_key();

// -- Moving rows --
// The moment a row's motion ends, when it moves: while it lies ahead the paint keeps reading
// the frame clock and the row's reference asks for frames, so frames keep coming until it.
// The window host installs it.
std::function<std::optional<double>(NodeId row)>& list_motion_end();
void note_moved_row(int32_t list_row, NodeId row);
void open_moving_row(WindowTree& window, NodeId node, int32_t list_row, int32_t pass, double x,
                     double y, double opacity, double right, double bottom, double scale,
                     double offset_x, double offset_y, int32_t clip_depth, int32_t after_depth);
// Answers whether the row went out as a group reference that later frames move without a
// paint (a row painted flat, or one whose live content spoiled it, must be painted again).
bool close_moving_row(WindowTree& window);
std::shared_ptr<Ride> find_row_ride(WindowTree& window, NodeId node, int32_t paint_stamp, double x,
                                    double y, double opacity, double right, double bottom,
                                    double scale);
void reuse_row_ride(WindowTree& window, const Ride& ride, NodeId node, double dx, double dy,
                    double scale, double offset_x, double offset_y, const Rect4& clip);
void put_row_reference(WindowTree& window, int32_t place, int32_t id, int32_t first, int32_t n,
                       double g, double dx, double dy, NodeId node, double scale, double ox,
                       double oy, const Rect4& clip);
void rest_moving_row(WindowTree& window, int32_t from);
void spoil_moving_row();
void add_row_picture(const RidePicture& picture);
bool list_pictures_same(WindowTree& window, const Ride& ride);
// After each paint and in frames without one: every row reference takes its node's offset
// (offset_of answers none for a node without one, whose reference stays), its place is
// listed in `changed` (kept ascending), and a row whose motion ends after `time` asks for a
// frame at that end. Answers whether a reference was written.
bool refresh_row_refs(WindowTree& window, double time,
                      const std::function<std::optional<Point>(NodeId)>& offset_of,
                      std::vector<int32_t>* changed = nullptr);

// After the frame was drawn: the groups let go reach the host exactly once.
void drop_released_groups();
// A reset of the window's interface state: every ride and group goes.
void drop_all_rides();
// The frame's group references are gone with its instances.
void end_ride_frame();

}  // namespace ulra
