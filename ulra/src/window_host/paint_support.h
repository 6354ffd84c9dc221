#pragma once
// Small services the paint passes lean on: a node's picture drawn and asked for at its pixel
// size, one instance appended with its side entry, the paint capture of lifted nodes,
// glyphs of kept paint touched, isolated and clipped painting, the centre of instances, the
// shift of a record's words, a point mapper, cached outlines and one-line closures.
#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "rides/owner_log.h"
#include "signals/graph.h"
#include "signals/signal.h"
#include "style/theme.h"
#include "view/node.h"
#include "window/side_table.h"

namespace ulra {

struct WindowTree;
struct Tree;

// -- Pictures --
// What the painter needs of a node's paint box to draw its picture.
struct PaintBox {
  NodeId node;
  double width{0}, height{0}, radius{0};
  std::optional<std::array<double, 4>> radii;  // top-left, top-right, bottom-right, bottom-left
  bool has_picture{false};
  std::string key, fallback_key;
  double max_px{1e9};
  std::optional<std::array<double, 4>> inner;  // x, y, w, h
  int32_t fit{0};
  double requested_w{0}, requested_h{0};
  std::optional<std::pair<uint32_t, uint32_t>> tint;
  bool tint_a{false}, tint_b{false};
  double extra{0};
  bool paint_mode{false};
  bool old_view_host{false};
};
// The image code's steps; the window host's picture table installs them.
struct PictureSteps {
  // Asks for the picture at a pixel size; answers whether it is ready.
  std::function<bool(const std::string& key, double px)> picture_at;
  // key, (x, y, w, h) inside the outer (x, y, w, h), tint (a pair, or a mode in .first with
  // .second 0xffffffff), radius, alpha, max px, fit.
  std::function<void(const std::string&, std::array<double, 4>, std::array<double, 4>,
                     std::pair<uint32_t, uint32_t>, double, double, double, int32_t)>
      draw_in;
  // key, (x, y, w, h), tint, radius, alpha, extra, max px.
  std::function<void(const std::string&, std::array<double, 4>, std::pair<uint32_t, uint32_t>,
                     double, double, double, double)>
      draw_placed;
  // Paints a window-tree picture record (by index, at an opacity) from a picture the window
  // side holds ready this frame; answers whether it painted it.
  std::function<bool(WindowTree&, int32_t, double)> record_picture;
};
PictureSteps& picture_steps_of_window();
// A tint mode carried in a tint pair.
constexpr uint32_t kTintMode = 0xffffffffu;
void prepare_picture(WindowTree& window, const PaintBox& box, double scale);
// The view tree's image hook: asks the window for the picture at that size; whether it is
// ready.
bool image_ready_hook(const String& key, double size);
void paint_picture(WindowTree& window, const PaintBox& box, double x, double y, double scale,
                   double alpha);

// -- Instances and their side entries --
void append_instance(WindowTree& window, const double* values, const OwnerEntry& side);

// -- Paint capture of lifted nodes --
struct CaptureRequest {
  NodeId owner, target;
};
struct CaptureState {
  NodeId owner;
  std::vector<std::pair<int32_t, int32_t>> ranges;
  std::optional<std::pair<NodeId, int32_t>> open;
};
std::optional<CaptureState>& capture_state();
std::vector<CaptureRequest>& paint_capture_requests();
// Marks the open retained row as capturing (it is then not kept); installed by the rows.
bool& retained_row_capturing();
void paint_capture_step(WindowTree& window, Tree& tree, std::optional<NodeId> node);
bool inside_lifted_node(const Tree& tree, NodeId node);

// -- Glyphs of kept paint --
// Touches glyph dependencies (glyph id, atlas x, atlas y) in the atlas; installed by the
// glyph atlas.
std::function<void(const std::vector<double>&)>& touch_glyph_deps();
bool touch_node_glyphs(Tree& tree, int32_t slot, double alpha, bool old_view_host);
// The atlas test of a dependency list at glyph scale s: every glyph still placed at its x and
// y, placed within 0.001 of s when it occupies a cell; stops at the first that fails. With
// `touch`, the cells of the glyphs that pass are stamped as used.
bool glyphs_still_placed(const std::vector<double>& deps, double s, bool touch);
// Puts the atlas test into the retained paint's hooks.
void install_atlas_glyph_checks();
void touch_retained_glyphs();

// -- Clip and state isolation --
std::vector<int32_t>& paint_state_stack_a();
std::vector<int32_t>& paint_state_stack_b();
void paint_isolated(const std::function<void()>& step);
void clip_to_size(double width, double height, const std::function<void()>& step);
void clip_within_top(double width, double height, const std::function<void()>& step);

// -- Geometry --
std::pair<double, double> list_instances_centre(const std::vector<double>& values);
struct WordsShift {
  double from_x{0}, from_y{0}, to_x{0}, to_y{0}, scale{1};
};
std::optional<WordsShift> record_words_shift(WindowTree& window, int32_t index);
struct TransformBox {
  double origin_x{0}, offset_x{0}, origin_y{0}, offset_y{0}, scale{1};
  std::pair<double, double> to_local(double x, double y) const {
    return {(x - offset_x) / scale + origin_x, (y - offset_y) / scale + origin_y};
  }
};

// -- Outlines --
using ShapeOutline = std::function<std::vector<double>(double width, double height)>;
struct OutlineEntry {
  const void* shape{nullptr};
  double width{0}, height{0};
  std::vector<double> outline, extra, result;
};
extern NodeSideTable<OutlineEntry> outline_cache_entries;
extern int32_t outline_rebuilds;
std::vector<double> node_outline_cached(NodeId node, const std::vector<double>& extra,
                                        const void* shape_key, const ShapeOutline& shape,
                                        double width, double height);

// -- One-line closures --
uint32_t theme_ink();
double window_scale();
// A record that opens a scroll area or a list (where layer lookups stop going up).
bool node_has_scroll_or_list(WindowTree& window, int32_t index);
// Whether `first` is where the run of records with the same text that ends at `index` starts.
bool same_text_run_start(int32_t first, WindowTree& window, int32_t index);
// The draw step of a holder record: its fill, run under the reactive owner of the record.
std::function<void()> record_owner_step(int32_t record, std::function<void()> fill);

}  // namespace ulra
