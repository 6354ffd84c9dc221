// The shared record's storage, and the small queries callers make of what the pass keeps.
#include "window_host/paint_pass/pass_state.h"

namespace ulra {

// Defines the globals that the paint phases share, and answers questions about a node from them
// and from the tree. The side tables are keyed by node id; the state in paint_pass_parts goes by
// slot, by walk position, or stands once for the pass. The memory of the last frame is exchanged
// with a window's PassMemo through swap_memo, and a second call with the same memo puts both back.
// Hooks, lists and the extras test are made on first call and handed out by reference.
NodeSideTable<std::shared_ptr<StreamShown>> stream_views;
NodeSideTable<FieldPainter> field_painters;
NodeSideTable<PictureStep> picture_steps;
NodeSideTable<NodePaintExtras> paint_extras;
bool old_view_invalidation_pending = false;

bool keeps_words(NodeId node) {
  return field_painters.has(node) || stream_views.has(node) || picture_steps.has(node);
}

PaintPassHooks& paint_pass_hooks() {
  static PaintPassHooks hooks;
  return hooks;
}

PaintPassLists& paint_pass_lists() {
  static PaintPassLists lists;
  return lists;
}

namespace paint_pass_parts {
PaintPassStats stats;
int32_t theme_gen = 0;
int32_t pass_counter = 0;
PassKeep keep;
PassLaid laid;
bool live_paint = false;
std::vector<PaintedAt> painted_at;
std::vector<double> clip_pool;
std::vector<uint64_t> clip_pool_hashes;
InPlace in_place;
std::vector<NodeId> repaints_since;
KeptRuns kept_runs;
PassListing listing;
bool copy_may_stand = false;
uint64_t copy_clip_hash = 0;
std::vector<Reach> reach;
std::vector<Reach> own_box;
std::vector<uint8_t> reach_ok;
std::vector<uint8_t> self_ok;
std::vector<uint8_t> tail_sorted;
std::vector<int32_t> tail_len;
Pass* running = nullptr;
int32_t last_keyed_pass = 0;

// Each PaintedAt holds an index into clip_pool, so the tables must change hands together: a node's
// place read against another window's pool would name the wrong clip.
void swap_memo(PassMemo& m) {
  std::swap(m.painted_at, painted_at);
  std::swap(m.clip_pool, clip_pool);
  std::swap(m.clip_pool_hashes, clip_pool_hashes);
  std::swap(m.in_place, in_place);
  std::swap(m.repaints_since, repaints_since);
  std::swap(m.kept_runs, kept_runs);
  std::swap(m.listing, listing);
}
}  // namespace paint_pass_parts

PaintPassStats& paint_pass_stats() {
  using namespace paint_pass_parts;
  return stats;
}

bool ride_excluded(Tree& t, NodeId node, double time) {
  if (under_scrolled_row(t, node)) return true;
  const PaintPassHooks& hooks = paint_pass_hooks();
  return hooks.reveal_at && hooks.reveal_at(node, time).has_value();
}

// Looks at the node itself and then each ancestor below the scope, so a link on a parent carries
// its whole subtree out. For scope A, child B and grandchild C, asking for C reads C, then B. When
// the scope is no ancestor the walk ends at the root.
bool escapes_scope(const Tree& t, NodeId node, NodeId scope) {
  if (paint_extras.count() == 0 || !t.is_live(node)) return false;
  for (int32_t s = node.slot; s >= 0 && s != scope.slot; s = t.node(s).parent) {
    const NodePaintExtras* ex = paint_extras.get(NodeId{s, t.node(s).generation});
    if (ex && ex->escape_link && *ex->escape_link == scope) return true;
  }
  return false;
}

bool has_turn_origin(const Tree& t, NodeId node) {
  return t.is_live(node) && !(t.node(node.slot).paint.scale_origin == ScaleOrigin{});
}

// A dead node, an empty table, no entry and an entry without insets all give the default BoxShift.
BoxShift content_insets(const Tree& t, NodeId node) {
  BoxShift b;
  if (!t.is_live(node) || !paint_extras.slot_count()) return b;
  const NodePaintExtras* ex = paint_extras.get(node);
  if (ex == nullptr || !ex->content_insets) return b;
  const std::array<double, 4>& i = *ex->content_insets;
  b = {i[0], i[1], i[2], i[3], ex->content_insets_radii};
  return b;
}

// An empty `skip` paints every child; a skipped child is passed over with what lies under it, and
// its siblings still follow.
void paint_children_plain(WindowTree& w, int32_t record, double opacity,
                          const std::function<bool(int32_t)>& skip) {
  if (!record_painter() || record < 0 || record >= w.node_count) return;
  for (int32_t c = w.node(record).first_child; c >= 0 && c < w.node_count;
       c = w.node(c).next_sibling)
    if (!skip || !skip(c)) record_painter()(w, c, opacity);
}
int32_t& theme_generation() {
  using namespace paint_pass_parts;
  return theme_gen;
}

// The default can be replaced through the reference; extras_draw_of takes an empty function as
// "draws nothing".
NodeExtrasDraw& node_extras_draw() {
  static NodeExtrasDraw draws = [](const Tree&, const Node& n) {
    return record_extras_of(n) != nullptr;
  };
  return draws;
}

NodeId& node_being_recorded() {
  static NodeId id;
  return id;
}

}  // namespace ulra
