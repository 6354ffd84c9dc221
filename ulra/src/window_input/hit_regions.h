#pragma once
// Hit regions of the window tree and what follows the pointer over them: recording the
// regions as a paint draws its targets, the hovered target with the regions that contain it,
// the press chain that shows the pressed look, where the last frame drew a target, and
// whether the window tree itself (not a view-tree node) owns a point. Region i contains
// region j exactly when i < j < hit_ends[i]; a higher number lies on top.
#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <unordered_set>
#include <utility>
#include <vector>

#include "view/node.h"
#include "window/window_tree.h"
#include "window_host/hit_record.h"

namespace ulra {

struct Tree;

// Hit flag value: a press on the target passes through to what lies beneath.
constexpr int32_t hit_flag_pass_through = 8;

// The pressed look of the press held now waits 100 ms (set by the pointer handling for touch
// presses on touch-first devices).
extern bool delayed_press_look;

bool region_contains(const WindowTree& w, int32_t i, int32_t j);
void collect_region_ancestors(const WindowTree& w, int32_t index, std::vector<int32_t>& list);

// The topmost region at a point over the last frame's lists: every region, or the pressable
// ones only (hover-only regions skipped). `extra_skip` adds marked ids to leave out.
int32_t hit_all_at(const WindowTree& w, double x, double y);
int32_t hit_pressable_at(const WindowTree& w, double x, double y,
                         const std::unordered_set<int32_t>* extra_skip = nullptr);

void hover_at(WindowTree& w, double x, double y);
void clear_hover(WindowTree& w);
int32_t press_index_at(const WindowTree& w, int32_t id, double x, double y);
void press_chain_at(WindowTree& w, int32_t id, double x, double y);
void press_chain_for_id(WindowTree& w, int32_t id);

// Whether the press look shows on id. A delayed look (touch on touch-first devices) waits
// 100 ms after the press and asks for a frame then.
bool is_pressed(WindowTree& w, int32_t id);
// Touch and pen show the pressed target as hovered; a mouse the hovered chain.
bool is_hovered(WindowTree& w, int32_t id);

// Where the last frame drew a target: its topmost region widened by the regions of the same
// id drawn directly before it. None when it was not drawn.
std::optional<std::array<double, 4>> drawn_rect_of(const WindowTree& w, int32_t id);

// The layer of a window-tree region as the paint recorded it (-1 none), and whether a
// window-tree layer lies on top of the view tree at a point.
extern std::function<int32_t(int32_t region)> region_layer_of;
bool layer_on_top_at(int32_t layer, double x, double y);
// The ids a hit test at the point must skip: the marked ids, and the regions of every old
// view when a plain view node lies over the point.
std::unordered_set<int32_t> hit_exclusions_at(const WindowTree& w, double x, double y);
// Whether the window tree, not the view tree, owns the point.
bool hit_target_at(WindowTree& w, double x, double y, bool through_layers);
bool window_hit_target_at(double x, double y);

// The regions of the view nodes that take pointer input, by their stable ids, nested as the
// nodes are; recorded after the paint walk, so that subtrees put out from kept paint count too.
void record_view_hit_regions(WindowTree& w, Tree& tree);

// Record lookups of the pointer and action code.
std::optional<NodeId> node_by_key(const WindowTree& w, int32_t key);
// The layer a record paints in: that of its top-level record (the root's child holding it);
// -1 for a record out of range or detached.
int32_t layer_root_of(const WindowTree& w, int32_t index);
// The layer a child record paints in: its own when it starts a layer, else that of the
// nearest earlier sibling that starts one (0, the page's, before any); -1 when the record is
// not the parent's child.
int32_t child_layer(const WindowTree& w, int32_t parent, int32_t child);
// Where a keyed record lies inside the record of a node: (top, bottom) below the node's top.
std::optional<std::pair<double, double>> record_span_in(const WindowTree& w, NodeId node,
                                                        int32_t key);

// Which window-tree target of the old view hosted by `node` lies under the point: a hit
// region's id times 2, or, with no region there, a words box's run id times 2 plus 1; none
// when what lies there belongs to another node. Wide, since stable ids fill most of 32 bits.
std::optional<int64_t> old_view_hit_at(WindowTree& w, Tree* tree, NodeId node, double x, double y);

}  // namespace ulra
