// Node queries of a Tree: drawing, Says records, cursors, accessibility elements, geometry.
#include "view/node_queries.h"

#include <algorithm>
#include <cmath>

#include "signals/graph.h"
#include "view/node_state.h"
#include "view/trace_sites.h"

namespace ulra {

// Answers questions about single nodes of a Tree from the node's paint, cold and extra records,
// falling back to a fixed default when the NodeId is dead. Queries that take a NodeId test is_live
// before they touch the slot, since a slot can be reused by a later node. The few setters write
// the side records that other code here reads back: the cursor hook, the labelled child, the
// record extras, the one-shot flag and the transition log. The press-cursor switch and the rich
// measure are function statics, so all Trees of the process share them.
String drawn_as_of(const Tree& t, NodeId id) {
  return t.is_live(id) ? t.node(id.slot).paint.drawn_as : String{};
}

double window_scale_of(const Tree& t, NodeId id) {
  return t.is_live(id) ? t.window_rect(id.slot, false).scale : 1.0;
}

std::shared_ptr<const SaysRecord> node_says(const Tree& t, NodeId id) {
  return t.is_live(id) ? t.node(id.slot).cold_read().says : nullptr;
}

String says_label_of(const Tree& t, NodeId id) {
  std::shared_ptr<const SaysRecord> s = node_says(t, id);
  return s ? s->label : String{};
}

bool says_role_26(const Tree& t, NodeId id) {
  std::shared_ptr<const SaysRecord> s = node_says(t, id);
  return s && s->role == role::Image;
}

bool is_inert_at(const Tree& t, NodeId id) { return t.is_live(id) && t.inside_inert(id.slot); }

bool is_pressable_role(int32_t r) {
  switch (r) {
    case role::Button:
    case role::Link:
    case role::Checkbox:
    case role::Switch:
    case role::Radio:
    case role::Slider:
    case role::Tab:
    case role::MenuItem:
    case role::MenuItemCheckbox:
    case role::MenuItemRadio:
    case role::Option:
      return true;
    default:
      return false;
  }
}

bool role_is_not_table(int32_t r) { return r != role::Table; }

namespace {

Signal<int32_t>& press_cursor_switch() {
  static Signal<int32_t> on{1};
  return on;
}

}  // namespace

void set_press_cursor(Tree& t, int32_t on) {
  Signal<int32_t>& s = press_cursor_switch();
  // Read untracked, so a computation that calls this setter does not subscribe to the switch it is
  // about to write.
  if (s.untracked() == on) return;
  s.set(on);
  TreeExtra& x = tree_extra(t);
  if (x.cursor_changed) x.cursor_changed();
}

bool press_cursor_on() { return press_cursor_switch().get() != 0; }

void set_cursor_changed_hook(Tree& t, std::function<void()> hook) {
  tree_extra(t).cursor_changed = std::move(hook);
}

// An explicit cursor wins over everything, even on an unreachable node. Otherwise a node is
// pressable through its press handler, or through its Says role unless no_role_cursor is set. The
// switch is read last and tracked, so a caller depends on it only when the node is pressable, has
// points 0 and is reachable.
int32_t cursor_of(const Tree& t, NodeId id) {
  if (!t.is_live(id)) return 0;
  const Node& n = t.node(id.slot);
  if (n.cold_read().cursor) return *n.cold_read().cursor;
  bool pressable = static_cast<bool>(n.cold_read().press_handler) ||
                   (n.cold_read().says && !n.cold_read().no_role_cursor &&
                    is_pressable_role(n.cold_read().says->role));
  if (!pressable || n.points != 0) return 0;
  return t.live_and_reachable(id) && press_cursor_on() ? 1 : 0;
}

void set_labelled_child(View v, int32_t child_slot) {
  Node* n = node_from_handle(v);
  if (n == nullptr) return;
  node_extra(*n).labelled_child = child_slot;
}

// A node counts either through its own Says record or because its direct parent names it as
// labelled_child. Slot 0, negative slots and self-drawn nodes are ruled out before either test.
bool is_access_element(const Tree& t, int32_t slot) {
  if (slot <= 0) return false;
  const Node& n = t.node(slot);
  if (n.self_drawn) return false;
  if (n.cold_read().says) return true;
  if (n.parent < 0) return false;
  const Node& p = t.node(n.parent);
  return p.extra && p.extra->labelled_child == slot;
}

std::optional<PlacedBox> window_origin_scale(const Tree& t, int32_t slot) {
  // A bare slot carries no generation, so this answers for whichever node lives in the slot now.
  if (slot < 0 || slot >= t.size() || !t.node(slot).alive) return std::nullopt;
  return t.window_rect(slot, false);
}

double placed_scale(const Node& n, double w, double h, double ox, double oy) {
  double extra = 1.0;  // a handover's factor; 1 outside one
  double s = extra * n.paint.scale;
  double cap = n.paint.scale_limit;
  // Written as !(cap > 0) so that a NaN limit also means no cap.
  if (!(cap > 0) || extra != 1.0 || s == 1.0) return s;
  double reach = std::max(std::max(ox, w - ox), std::max(oy, h - oy));
  if (!(reach > 0)) return s;
  // Using the largest departure keeps the hold-back proportional over a whole animation. With a
  // 200 by 40 box and its origin at the centre, reach is 100; a limit of 4 and a largest departure
  // of 0.1 give g = 10, so scale 1.1 becomes 1.04 and the far edge moves 4. Halfway, at 1.05, g is
  // still 10 and the result is 1.02.
  double g = std::max(n.paint.largest_departure, std::fabs(s - 1)) * reach;
  if (cap < g) return 1 + (s - 1) * cap / g;
  return s;
}

bool origin_from_content(const ScaleOrigin& o) { return o.kind == 2 || o.kind == 3; }

// Only the fields that matter for a kind are compared: both fractions for kind 0, fy alone for
// kind 3. Other kinds are equal whenever the kinds match, whatever fx and fy hold.
bool origin_equal(const ScaleOrigin& a, const ScaleOrigin& b) {
  if (a.kind != b.kind) return false;
  if (a.kind == 0) return a.fx == b.fx && a.fy == b.fy;
  if (a.kind == 3) return a.fy == b.fy;
  return true;
}

namespace {

// The nearest ancestor that lays the node out, skipping transparent nodes and nodes that
// hold exactly one layout entry.
int32_t laying_parent(const Tree& t, int32_t slot) {
  int32_t p = t.node(slot).parent;
  while (p >= 0 && (t.node(p).transparent || t.has_one_entry(p))) p = t.node(p).parent;
  return p;
}

bool has_max_width(const Node& n) {
  return n.max_width_value.has_value() || n.max_width_given || n.layout.style.max_width.unit != 0;
}

}  // namespace

// Walks from the node to the root until something settles the answer. The node's own ellipsis,
// width and row settings count only at the first step; shrinks or a maximum width counts at every
// level.
bool may_ellipsize(const Tree& t, NodeId id) {
  if (!t.is_live(id)) return false;
  for (int32_t s = id.slot; s >= 0 && s < t.size(); s = t.node(s).parent) {
    const Node& n = t.node(s);
    const LayoutStyle& st = n.layout.style;
    if (s == id.slot) {
      int32_t p = laying_parent(t, s);
      // The row test uses the laying parent rather than the direct one, because a transparent or
      // single-entry wrapper in between would hide the direction. With no such parent, p is
      // negative and the node is not in a row.
      bool in_row = p >= 0 && (t.node(p).layout.style.direction == 1 ||
                               t.node(p).layout.style.direction == 3);
      if (n.allows_ellipsis || st.width.unit == 2) return true;
      if (in_row && ((n.shrink_factor && *n.shrink_factor > 0) || st.grow > 0)) return true;
    }
    if (n.shrinks || has_max_width(n)) return true;
    // Tested after shrinks and the maximum width, so a node that has one of those as well as width
    // unit 1 still answers true. Otherwise unit 1 ends the walk, and ancestors above it have no
    // say.
    if (st.width.unit == 1) return false;
  }
  return false;
}

void append_with_space(String& out, const String& text) {
  if (text.empty()) return;
  if (!out.empty()) out.push_back(u' ');
  out += text;
}

// Depth first, in child order. A node with words "A" and a child labelled "B" whose own child has
// words "C" yields "A B": the label replaces everything below it. The starting slot's own label
// and hidden state are not looked at, so a caller that cares must check them first.
void subtree_text(const Tree& t, int32_t slot, String& out,
                  const std::function<String(NodeId)>& fallback) {
  if (slot < 0 || slot >= t.size()) return;
  const Node& n = t.node(slot);
  if (!n.paint.words.empty()) {
    append_with_space(out, n.paint.words_fitted ? *n.paint.words_fitted : n.paint.words);
  }
  for (int32_t c : t.children_of(slot)) {
    const Node& k = t.node(c);
    if (!k.alive || k.parked_mark || k.hides || k.pending_removal) continue;
    if (k.cold_read().says && !k.cold_read().says->label.empty()) {
      append_with_space(out, k.cold_read().says->label);
      continue;
    }
    // Reached also by a child whose Says label is empty, so an empty label does not silence its
    // subtree. Self-drawn children are never walked into; only the fallback can supply their text.
    if (!k.self_drawn) {
      subtree_text(t, c, out, fallback);
    } else if (fallback) {
      append_with_space(out, fallback(NodeId{c, k.generation}));
    }
  }
}

// Halves go up: s = 2 and x = 10.25 give floor(21) / 2 = 10.5. s must not be 0, since the result
// is divided by it.
double snap_to_pixels(double s, double x) { return std::floor(s * x + 0.5) / s; }

void note_transition_trace(Tree& t, int32_t slot, const std::string& name, double time) {
  if (slot < 0 || slot >= t.size()) return;
  Node& n = t.node(slot);
  if (!n.alive || !n.extra || !n.extra->trace) return;
  auto [made_at, named] = trace_names(t, NodeId{slot, n.generation});
  std::vector<TransitionTrace>& log = tree_extra(t).transition_log;
  // Cutting in bulk moves the remaining entries once per 2,048 appends instead of at every one. At
  // 4,096 entries the oldest 2,048 go, and the push below makes 2,049.
  if (log.size() > 4095) log.erase(log.begin(), log.begin() + 2048);
  log.push_back(TransitionTrace{name, time, std::move(made_at), std::move(named)});
}

// The reference is to the live log, so the next noted transition may move or erase the entries a
// caller is looking at.
const std::vector<TransitionTrace>& transition_log(Tree& t) { return tree_extra(t).transition_log; }

const NodePaintExtra& node_paint_extra(const Tree&, NodeId) {
  static const NodePaintExtra shared;
  return shared;
}

RichMeasure& rich_measure() {
  static RichMeasure m;
  return m;
}

View set_record_extras(View v, std::shared_ptr<const NodeRecordExtras> extras) {
  Node* n = node_from_handle(v);
  if (n == nullptr) return v;
  // Clearing a node that has no extra record returns here, so no empty one is allocated for it.
  if (!extras && !n->extra) return v;
  const RichMeasure& rich = rich_measure();
  // Taken before the assignment below, which may release the old record. The two pointers are only
  // compared, never followed.
  const void* had = rich.words_of ? rich.words_of(*n) : nullptr;
  node_extra(*n).record_extras = std::move(extras);
  const void* has = rich.words_of ? rich.words_of(*n) : nullptr;
  if (has != nullptr && !n->layout.measure) v.tree->set_text_measure(v.slot);
  // Rich words that come, go or change are measured again; a new pressed run or picked
  // range alone only repaints.
  if (had != has) v.tree->mark_layout(v.slot);
  v.tree->mark_repaint(v.slot);
  return v;
}

// The pointer is borrowed from the node and stays good only while something still holds that
// record.
const NodeRecordExtras* record_extras_of(const Node& n) {
  return n.extra ? n.extra->record_extras.get() : nullptr;
}

View set_scroll_handlers(View v, std::function<std::pair<double, double>(double, double)> step,
                         bool horizontal, std::function<double()> extent) {
  Node* n = node_from_handle(v);
  if (n == nullptr) return v;
  NodeExtra& x = node_extra(*n);
  x.scroll_step = std::move(step);
  x.scroll_horizontal = horizontal;
  x.scroll_extent = std::move(extent);
  return v;
}

// Raising the flag several times before a take still yields a single 1.
int32_t take_flag(Tree& t) {
  TreeExtra& x = tree_extra(t);
  int32_t f = x.one_shot_flag;
  x.one_shot_flag = 0;
  return f;
}

void raise_flag(Tree& t) { tree_extra(t).one_shot_flag = 1; }

bool sticky_in_view(const Tree& t) {
  if (t.sticky_map.empty()) return false;
  for (const auto& [slot, entry] : t.sticky_map) {
    if (slot < 0 || slot >= t.size()) continue;
    const Node& n = t.node(slot);
    // An entry can outlast its node, so the generation must match before the slot's present node
    // counts as the sticky one.
    if (n.alive && n.generation == entry.generation && t.is_numbered(slot)) return true;
  }
  return false;
}

double sticky_offset(double pin_line, double unpinned_top, double room, double pixel_scale) {
  double offset = std::clamp(pin_line - unpinned_top, 0.0, std::max(room, 0.0));
  if (pixel_scale > 0) return std::floor(offset * pixel_scale + 0.5) / pixel_scale;
  return offset;
}

View words(View v, Live<String> text, std::optional<int32_t> line_limit,
           std::optional<TextLook> look, int32_t no_wrap, int32_t option_b,
           const std::source_location& loc) {
  TextLook l = look.value_or(TextLook{});
  // The line_limit argument decides even when absent: a max_lines set in the given look is
  // replaced by -1.
  l.max_lines = line_limit.value_or(-1);
  return set_words(v, std::move(text), std::nullopt, l, no_wrap > 0, option_b > 0, loc);
}

}  // namespace ulra
