// The window tree's virtualised list: its height tree and the layout of the rows it shows.
#include "scroll/list.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <limits>

#include "hostapi/facades.h"
#include "made/made.h"
#include "motion/drives.h"
#include "paint/utilities.h"
#include "runtime/app.h"
#include "runtime/env_report.h"
#include "scroll/list_host.h"
#include "scroll/list_motion.h"
#include "scroll/physics.h"
#include "scroll/scroll_state.h"
#include "style/current_theme.h"
#include "window/pointer_kind.h"
#include "window/window_tree.h"
#include "window_layout/layout_pass.h"

namespace ulra {

namespace {
constexpr double kListInf = std::numeric_limits<double>::infinity();
}

void ListState::reset_rows(int32_t n, double est) {
  row_count = n;
  estimate = est;
  // -1 marks a row not measured yet, which counts with the estimate.
  heights.assign(size_t(n), -1);
  // Every row counts with the estimate: build the Fenwick tree in linear time.
  height_tree.assign(size_t(n) + 1, 0);
  for (int32_t i = 1; i <= n; ++i) {
    height_tree[size_t(i)] += est;
    // Each finished sum is passed on to the one entry that covers it next. Four rows of 10 give
    // the entries 10, 20, 10 and 40.
    int32_t j = i + (i & -i);
    if (j <= n) height_tree[size_t(j)] += height_tree[size_t(i)];
  }
}

// Sums the heights before the row, not its own. A row at or past the count gives the height of the
// whole content, and one at or below 0 gives 0.
double ListState::top_of_row(int32_t row) const {
  int32_t k = std::min(row, int32_t(height_tree.size()) - 1);
  double s = 0;
  for (; k > 0; k -= k & -k) s += height_tree[size_t(k)];
  return s;
}

// Stores a measured height and adds only the difference to the tree, so both stay in step in
// logarithmic time. An unmeasured row is compared with the estimate, as that is what the tree
// holds for it.
void ListState::set_row_height(int32_t row, double h) {
  if (row < 0 || row >= row_count) {
    std::fprintf(stderr, "list: row %d outside its %d rows\n", row, row_count);
    std::abort();
  }
  double old = heights[size_t(row)];
  double change = h - (old < 0 ? estimate : old);
  heights[size_t(row)] = h;
  // A row measured at just its counted height leaves the version alone, so nothing that watches it
  // is woken.
  if (change == 0) return;
  ++height_changes;
  heights_version.set(height_changes);
  for (int32_t i = row + 1; i <= row_count; i += i & -i) height_tree[size_t(i)] += change;
}

int32_t ListState::row_at(double y) const {
  if (row_count <= 0) return 0;
  // Descend the Fenwick tree: the largest k whose prefix sum does not pass y.
  int32_t pos = 0;
  // The largest power of two within the row count, so the descent starts at the widest range.
  int32_t step = 1;
  while (step * 2 <= row_count) step *= 2;
  double rest = y;
  for (; step > 0; step /= 2) {
    int32_t next = pos + step;
    // Equality moves on, so a y on a boundary belongs to the row below it. With four rows of 10
    // and y 25, the step of 4 fails, the step of 2 leaves 5, the step of 1 fails, and the answer
    // is row 2.
    if (next <= row_count && height_tree[size_t(next)] <= rest) {
      pos = next;
      rest -= height_tree[size_t(next)];
    }
  }
  // A y at or past the end gives the last row.
  return std::min(pos, row_count - 1);
}

bool ListState::can_scroll_toward(double x) const {
  if (x == 0) return false;
  // The anchor and at_end describe the last layout. With a distance still to be taken they may be
  // out of date, so the list answers that it can scroll.
  if (pending_delta != 0 || ease_distance != 0 || ease_velocity != 0) return true;
  if (x > 0) return !at_end;
  return anchor_row > 0 || anchor_offset > 0.001;
}

// Sets an anchor far past any row and leaves the rest to the next layout, which clamps it to the
// content and pulls the last row to the bottom edge. This way the end is found from measured
// heights, not from estimates.
void ListState::jump_to_end() {
  anchor_row = 1 << 30;
  anchor_offset = 1e9;
  pending_delta = 0;
  ease_distance = ease_velocity = ease_done = 0;
  clear_drag();
  overscroll = 0;
  overscroll_side = 0;
  return_velocity = 0;
  at_end = true;
}

void ListState::scroll_to_top() {
  anchor_row = 0;
  anchor_offset = 0;
  pending_delta = 0;
  clear_drag();
  overscroll = 0;
  overscroll_side = 0;
  return_velocity = 0;
  at_end = false;
}

// Turns a running return into a hold. State 2 stores the overscroll that shows and state 1 the raw
// pull, so a rubber band is converted back before the state changes; otherwise the rows would
// jump.
void ListState::stop_fling() {
  clear_drag();
  if (overscroll_state != 2) return;
  if (feel.kind == 1) overscroll = rubber_band_inverse(overscroll, viewport_height);
  overscroll_state = 1;
  return_velocity = 0;
}

void ListState::hold_overscroll(int32_t side, double amount, double density) {
  if (feel.kind != 1 && feel.kind != 2) return;
  // Half a device px or less is ignored. Written as a negation, the test also turns away a NaN.
  if (!(amount * density > 0.5)) return;
  // A pull on the other side starts from nothing instead of adding to the old one.
  if (side != overscroll_side) overscroll = 0;
  overscroll_side = side;
  overscroll_state = 1;
  return_velocity = 0;
  // A stretch is a fraction of the viewport, at most 1; a rubber band adds up raw px without a
  // limit here. A pull of 80 px in an 800 px list adds 0.1 to a stretch and 80 to a band.
  if (feel.kind == 2)
    overscroll = std::min(1.0, overscroll + amount / std::max(viewport_height, 1.0));
  else
    overscroll += amount;
}

// Only the rubber band moves rows. The side gives the sign: down past the start, up past the end.
double ListState::overscroll_shift() const {
  if (feel.kind != 1 || overscroll_side == 0 || !(overscroll > 0)) return 0;
  return overscroll_side *
         (overscroll_state == 2 ? overscroll : rubber_band(overscroll, viewport_height));
}

// fling_kind is numbered apart from feel.kind: 1 has a planned duration, 2 decays at 0.998 per ms,
// and 0 means no fling. The decaying kinds last until the speed has dropped to kLeastFling, and a
// release already below that lasts 0.
double ListState::fling_duration_ms() const {
  if (fling_kind == 1) return std::ceil(fling_duration);
  const double k = fling_kind == 2 ? 0.998 : 0.997;
  const double d = std::log(kLeastFling / std::fabs(fling_velocity0)) / std::log(k);
  return d > 0 ? d : 0;
}

double ListState::fling_end() const {
  if (fling_kind == 0 || velocity == 0) return -1;
  // A fling not stamped with a start yet has no known end, so infinity keeps it counted as moving;
  // -1 stands for no fling and loses every max it is put into.
  if (fling_start < 0) return kListInf;
  return fling_start + fling_duration_ms();
}

// The latest time at which something moves the content, or infinity while a motion still waits for
// its start. motion_end passes it to the scroll bar.
double ListState::moving_until() const {
  double m = last_motion_time;
  if (fling_kind != 0 && velocity != 0) m = std::max(m, fling_end());
  if (overscroll_state == 2)
    m = std::max(m, return_spring.start_time < 0 ? kListInf : return_spring.end_time);
  if (gliding && glide_shows_bar) m = std::max(m, glide_start == kListInf ? kListInf : glide_end);
  return m;
}

double ListState::motion_end(double now, int32_t frame) const {
  // Numbers left from another frame are not used to ask for more frames.
  if (frame != made_frame) return -1;
  // A glide waiting to start and an autoscroll have no end that could be computed.
  if ((gliding && glide_start == kListInf) || autoscroll_speed != 0) return kListInf;
  double e = scroll_bar.busy_until(now, moving_until());
  if (ease_distance != 0 || ease_velocity != 0)
    e = std::max(e, ease_start + ease_settle_time_opt(ease_distance, ease_velocity));
  if (fling_kind != 0 && velocity != 0) e = std::max(e, fling_end());
  if (overscroll_state == 2)
    e = std::max(e, return_spring.start_time < 0 ? kListInf : return_spring.end_time);
  if (gliding) e = std::max(e, glide_end);
  return e;
}

// The token holds the state's own address behind a weak pointer. A holder locks it before use and
// gets nothing once the token is gone. A token that names another address is replaced, so that it
// leads back to this state.
std::weak_ptr<const ListState*> ListState::life_token() {
  if (!life_.p || *life_.p != this) life_.p = std::make_shared<const ListState*>(this);
  return life_.p;
}

void list_scroll_by(WindowTree& w, ListState& list, double distance) {
  // The distance is only noted here; the next layout adds it to the anchor and clamps it. Several
  // calls before that layout add up.
  list.pending_delta += distance;
  list.last_scroll_time = w.frame_ms;
  list_wheel_motion(w, list);
  // A scroll by hand takes over from a glide, which would otherwise keep pulling toward its
  // target.
  list.gliding = false;
  list.glide_row = -1;
}

// Line and page steps go through the pending distance, while the two jumps replace the anchor.
// False means that the key is not one the list handles.
bool list_key_action(WindowTree& w, ListState& list, int32_t key) {
  const double page = ScrollState::page_step(list.viewport_height);
  switch (key) {
    case 5:
      list_scroll_by(w, list, -40);
      return true;
    case 6:
      list_scroll_by(w, list, 40);
      return true;
    case 15:
      list_scroll_by(w, list, -page);
      return true;
    case 16:
      list_scroll_by(w, list, page);
      return true;
    case 8:
      list.scroll_to_top();
      list_wheel_motion(w, list);
      return true;
    case 9:
      list.jump_to_end();
      list_wheel_motion(w, list);
      return true;
  }
  return false;
}

namespace {

struct Laid {
  int32_t row, node;
  double y, height;
};

// A recording of the row kept with other numbers than it shows now is let go.
void note_retained_row(WindowTree&, ListState& list, int32_t row, int32_t, double shift,
                       double height, bool moving) {
  auto it = list.retained_rows.find(row);
  if (it == list.retained_rows.end()) return;
  ListRetainedRow& r = it->second;
  if (r.shift == shift && r.height == height && r.moving == moving) return;
  // The release must run while the old numbers still stand, before the row takes its new ones.
  if (r.release) r.release();
  r.shift = shift;
  r.height = height;
  r.moving = moving;
}

int32_t make_one_row(WindowTree& w, ListState& list, int32_t row) {
  // Counts rows made by either route. A make_row hook takes precedence over the list's own
  // builder.
  ++list.rows_built;
  return list.make_row ? list.make_row(w, row) : list_make_row(w, list, row);
}

// A keyed row shows the height its transition has reached, its content shifted with it or
// sliding from where it was; the heights store follows what shows.
double show_row_transition(WindowTree& w, ListState& list, int32_t row, int32_t node, double h) {
  const double shown = keyed_shown_height(list, row, h, w.frame_ms, w.frame_count);
  // A height can pass through its target while the transition still runs, so the clock is asked as
  // well as the difference.
  const bool moving = std::fabs(shown - h) > 0.001 || keyed_still_moving(list, row, w.frame_ms);
  w.node(node).height_moving = moving;
  double shift;
  // With both an old and a new content to show, the content's shift follows from the shown and
  // final heights, and the record is noted so list_report_resized_rows can tell of it. Otherwise a
  // row may still slide from its former place.
  if (moving && keyed_has_shown_pair(list, row)) {
    w.resized_rows.push_back({node, shown, h});
    shift = keyed_content_shift(list, row, shown, h);
  } else {
    shift = keyed_slide_offset(list, row, w.frame_ms);
  }
  if (shift != 0) {
    // The children are shifted and not the row, whose own box must stay where the list placed it.
    for (int32_t c = w.node(node).first_child; c >= 0; c = w.node(c).next_sibling)
      shift_subtree(w, c, 0, shift);
  }
  // A height between two pixels would put the following rows off the device grid, so the moving
  // height is snapped again.
  const double shown_h = moving ? list_snap_row_height(w, node, shown) : h;
  w.node(node).laid_height = shown_h;
  note_retained_row(w, list, row, node, w.node(node).first_child >= 0 ? shift : 0, shown_h, moving);
  keyed_note_row(list, row, shown_h, shift);
  return shown_h;
}

double show_plain_row(WindowTree& w, ListState& list, int32_t row, int32_t node, double h) {
  w.node(node).height_moving = false;
  note_retained_row(w, list, row, node, 0, h, false);
  return h;
}

// The record the last layout kept for row, taken out of the table; -1 when none.
int32_t take_kept_row(ListState& list, int32_t row) {
  // Needs the table sorted by row, which list_keep_laid_rows sees to. The least possible node
  // number makes the search stop at the row's first entry.
  auto it = std::lower_bound(list.row_node.begin(), list.row_node.end(),
                             std::pair<int32_t, int32_t>{row, std::numeric_limits<int32_t>::min()});
  if (it == list.row_node.end() || it->first != row) return -1;
  // The -1 left behind marks the record as taken. Entries not marked at the end of the layout are
  // given back to their maker.
  return std::exchange(it->second, -1);
}

// Lays one row at y (its record reused when the list kept it) and measures it.
Laid lay_row(WindowTree& w, ListState& list, int32_t list_index, int32_t row, double x, double y,
             double width, std::vector<std::pair<int32_t, int32_t>>& kept) {
  int32_t node = -1;
  const int32_t had = take_kept_row(list, row);
  // The old record was already taken out above, so the list will not release a record that the
  // made rows look after.
  if (list.row_item) {
    // The made rows keep or give back the row's records themselves.
    auto [made, h] = list_made_row(w, list_index, list, row, x, y, width);
    kept.emplace_back(row, made);
    w.node(made).parent = list_index;
    h = list.keyed_rows ? show_row_transition(w, list, row, made, h)
                        : show_plain_row(w, list, row, made, h);
    // Writing the height back replaces the estimate, so later positions taken from the height tree
    // use the measured row.
    list.set_row_height(row, h);
    return Laid{row, made, y, h};
  }
  // A record is reused at the width it was laid for. At another width it is released and the row
  // is made again.
  if (had >= 0 && list.laid_width == width) {
    node = had;
  } else {
    if (had >= 0 && list.release_row) list.release_row(w, had);
    node = make_one_row(w, list, row);
  }
  kept.emplace_back(row, node);
  UiNode& n = w.node(node);
  n.parent = list_index;
  double h = list_snap_row_height(w, node, lay_out_at(w, node, x, y, width, UiNode::kNaN));
  h = list.keyed_rows ? show_row_transition(w, list, row, node, h)
                      : show_plain_row(w, list, row, node, h);
  list.set_row_height(row, h);
  return Laid{row, node, y, h};
}

// Moves the nodes and the noted y together; the later steps read y from the notes and would go
// wrong if the two came apart.
void move_rows(WindowTree& w, std::vector<Laid>& rows, double dy) {
  if (dy == 0) return;
  for (Laid& r : rows) {
    r.y += dy;
    shift_subtree(w, r.node, 0, dy);
  }
}

}  // namespace

std::pair<int32_t, double> list_made_row(WindowTree& w, int32_t list_index, ListState& list,
                                         int32_t row, double x, double y, double width) {
  MadeRowSource src;
  src.list_key_id = w.node(list_index).key_id;
  src.row = row;
  src.item = list.row_item(row);
  src.stamps.list = {list.row_count, 0, 0, 0, 0, 0, 0};
  // Both callbacks capture arguments of this call by reference, so they may not be called after
  // make_made_row has returned.
  src.build = [&](double bx, double by, double bw) {
    const int32_t node = make_one_row(w, list, row);
    const double h = list_snap_row_height(w, node, lay_out_at(w, node, bx, by, bw, UiNode::kNaN));
    return std::pair<int32_t, double>{node, h};
  };
  src.lay_out = [&](int32_t first, double lx, double ly) {
    lay_out_at(w, first, lx, ly, width, UiNode::kNaN);
  };
  return make_made_row(w, src, x, y, width);
}

KeyedRowContext& current_keyed_row() {
  static KeyedRowContext context;
  return context;
}

void list_capture_builder_context(WindowTree& w, ListState& list) {
  // The old theme object is kept when it equals the present one, so an unchanged theme costs no
  // new allocation and holders keep sharing it.
  std::shared_ptr<const Theme> look = std::move(list.builder_context.look);
  Theme now = current_theme();
  if (!look || !(*look == now)) look = std::make_shared<const Theme>(std::move(now));
  list.builder_context = {true, w.open_parent, w.key_seed, std::move(look)};
}

// Rows are made during layout, when the open parent and key seed no longer are those of the place
// that described the list. The captured pair is put in force for the build, so keys come out the
// same as if the row had been built there. Without a capture the present values are used.
int32_t list_make_row(WindowTree& w, ListState& list, int32_t row) {
  const int32_t saved_parent = w.open_parent;
  const uint32_t saved_seed = w.key_seed;
  if (list.builder_context.captured) {
    w.open_parent = list.builder_context.parent;
    w.key_seed = list.builder_context.key_seed;
  }
  const int32_t node = w.take_pooled_entry(0, true, true, static_cast<uint32_t>(hash_mix(row)));
  w.node(node).row_index = row;
  // Saved because a row may hold a list of its own, whose rows set this context again.
  KeyedRowContext saved_rows = current_keyed_row();
  if (list.keyed_rows) current_keyed_row() = {list.keyed_rows, row};
  // Puts the three values back on every way out, including an exception from the builder.
  struct Restore {
    WindowTree& w;
    int32_t parent;
    uint32_t seed;
    KeyedRowContext rows;
    ~Restore() {
      current_keyed_row() = std::move(rows);
      w.open_parent = parent;
      w.key_seed = seed;
    }
  } restore{w, saved_parent, saved_seed, std::move(saved_rows)};
  if (list.row_builder)
    with_scope(node, [&] { with_key_index(row, [&] { list.row_builder(w, row); }); });
  return node;
}

void list_report_resized_rows(WindowTree& w,
                              const std::function<void(int32_t record)>& layout_changed) {
  for (const WindowTree::ResizedRow& r : w.resized_rows) {
    // Record numbers noted during layout can be out of range by now and are skipped.
    if (r.record < 0 || r.record >= static_cast<int32_t>(w.nodes.size())) continue;
    for (int32_t c = w.node(r.record).first_child; c >= 0; c = w.node(c).next_sibling)
      layout_changed(c);
  }
  w.resized_rows.clear();
}

double list_snap_row_height(WindowTree& w, int32_t node, double h) {
  if (!w.snaps || !(w.scale > 0)) return h;
  h = std::ceil(w.scale * h - 0.000001) / w.scale;
  w.node(node).laid_height = h;
  return h;
}

void list_stick_nodes(WindowTree& w, int32_t list_index, const std::vector<int32_t>& rows,
                      double top) {
  // Runs each layout that moved rows and calls out to nothing: its lists keep their storage.
  static std::vector<int32_t> sticky, stack;
  sticky.clear();
  for (int32_t r : rows) {
    stack.assign(1, r);
    while (!stack.empty()) {
      const int32_t i = stack.back();
      stack.pop_back();
      const UiNode& n = w.node(i);
      if (!std::isnan(n.sticky_top)) sticky.push_back(i);
      // A nested list's rows are its own to keep.
      if (n.kind == 2 && i != list_index) continue;
      const size_t at = stack.size();
      for (int32_t c = n.first_child; c >= 0; c = w.node(c).next_sibling) stack.push_back(c);
      // The stack gives back its last entry first, so the children are reversed to be visited in
      // order. Parents come before their children, which the placing below relies on.
      std::reverse(stack.begin() + long(at), stack.end());
    }
  }
  for (int32_t i : sticky) {
    const int32_t p = w.node(i).parent;
    if (p < 0) continue;
    const UiNode& parent = w.node(p);
    // A parent that is itself sticky has been moved by now, so the child is placed against the
    // parent's present position before its own distance is measured.
    place_subtree(w, i, parent.x, parent.y);
    const UiNode& n = w.node(i);
    // The lesser of the way to the sticky line and the room left in the parent. With a line at 0,
    // a parent at -80 of height 100 without padding and a node of 40 at the parent's top, the two
    // are 80 and 60: the node moves 60 and ends with the parent's bottom.
    const double d =
        std::min(top + n.sticky_top - n.y,
                 parent.y + parent.laid_height - parent.padding[3] - n.laid_height - n.y);
    // A node at or below its line stays in its natural place.
    if (d > 0) shift_subtree(w, i, 0, d);
  }
}

void list_shift_row(WindowTree& w, int32_t node, double distance) {
  shift_subtree(w, node, 0, distance);
}

void list_snap_rows_to_pixels(WindowTree& w, int32_t node) {
  if (!w.snaps || !(w.scale > 0)) return;
  std::vector<int32_t> stack{node};
  while (!stack.empty()) {
    const int32_t i = stack.back();
    stack.pop_back();
    const UiNode& n = w.node(i);
    if (n.kind == 2 && n.first_child >= 0) {
      if (ListState* list = list_of_record(w, i)) {
        // Takes off the shift applied last time to find where the rows stand without it. At scale
        // 2 a first row at 10.3 is 20.6 device px, rounds to 21 and needs a shift of 0.2.
        const double d = w.node(n.first_child).y - list->pixel_shift;
        const double s = std::floor(d * w.scale + 0.5) / w.scale - d;
        const double old = list->pixel_shift;
        list->pixel_shift = s;
        // Only the difference is applied, as the rows still carry the old shift. Repeated calls
        // therefore do not add up.
        if (s != old)
          for (int32_t r = n.first_child; r >= 0; r = w.node(r).next_sibling)
            list_shift_row(w, r, s - old);
      }
    }
    const size_t at = stack.size();
    for (int32_t c = n.first_child; c >= 0; c = w.node(c).next_sibling) stack.push_back(c);
    // An outer list is handled before what lies inside it, so an inner list is measured after the
    // outer rows have moved.
    std::reverse(stack.begin() + long(at), stack.end());
  }
}

bool host_snaps_pixels() { return host_lists_flag(-1); }

double value_if_snapping(double x) { return host_snaps_pixels() ? x : 0; }

// Searches depth first and answers the first node with the id, or -1 when the subtree has none.
int32_t find_in_subtree(const WindowTree& w, int32_t node, int32_t id) {
  const auto at = [&w](int32_t i) -> const UiNode& { return *w.nodes[size_t(i)]; };
  if (at(node).key_id == id) return node;
  for (int32_t c = at(node).first_child; c >= 0; c = at(c).next_sibling)
    if (int32_t found = find_in_subtree(w, c, id); found >= 0) return found;
  return -1;
}

// Remembers where the focused text field sits after a layout, so that the next layout can keep it
// clear of the edges. With the mouse, or with nothing focused, the note is dropped.
void list_note_focused_row(WindowTree& w, ListState& list, double top) {
  const int32_t focused = w.focused_id;
  if (focused != 0 && !pointer_is_mouse()) {
    for (size_t i = 0; i < list.laid_nodes.size() && i < list.laid_rows.size(); ++i) {
      const int32_t found = find_in_subtree(w, list.laid_nodes[i], focused);
      if (found < 0) continue;
      const UiNode& field = w.node(found);
      if (field.kind != 3) break;  // not a text field: nothing to keep in view
      const UiNode& row = w.node(list.laid_nodes[i]);
      list.focus_id = focused;
      list.focus_row = list.laid_rows[i];
      // Kept as distances from the list's top and from the row's top, so the note still fits when
      // the list itself moves.
      list.focus_row_top = row.y - top;
      list.focus_node_top = field.y - row.y;
      list.focus_node_height = field.laid_height;
      return;
    }
    // A field scrolled out of the rows is still the one to bring back.
    const bool laid = std::any_of(list.laid_nodes.begin(), list.laid_nodes.end(),
                                  [&](int32_t r) { return find_in_subtree(w, r, focused) >= 0; });
    // The earlier note is kept on purpose here; dropping it would lose the field as soon as its
    // row is no longer laid.
    if (!laid && focused == list.focus_id) return;
  }
  list.focus_row = -1;
}

namespace {

// Row heights still moving keep frames coming until their batch ends.
void tell_row_transitions(WindowTree& w, ListState& list) {
  if (!list.rows_trace) list.rows_trace = motion_trace_new();
  // The drive can outlast the list, so it holds the weak token instead of a reference. With the
  // list gone, it reports -1 and comes to rest.
  std::weak_ptr<const ListState*> life = list.life_token();
  Drive d;
  d.rest_time = [life](double now, int32_t) {
    std::shared_ptr<const ListState*> p = life.lock();
    const double end = p ? (*p)->transitions_end : -1;
    return end > now + 0.001 ? end : -1.0;
  };
  motion_trace_told(w, list.rows_trace, std::move(d), u"a list's rows' heights", u"");
  note_list_relayout(true);
}

// The steps of laying a list's rows, each taken into list_layout_rows.

// A second layout in one frame starts from where the first did, so it lays the same rows.
[[gnu::always_inline]] inline void list_start_from_first_layout(WindowTree& w, ListState& list) {
  const ListState::LayoutKey key{list.anchor_row, list.anchor_offset, list.pending_delta,
                                 list.at_end, list.gliding};
  // The key must equal what the first layout left behind. If a scroll or jump came in between, the
  // present values are a new start and are saved instead. Putting back the old anchor together
  // with its pending distance takes that distance once, not twice.
  if (list.laid_frame == w.frame_count && key == list.post_layout_key) {
    const ListState::LayoutKey& k = list.pre_layout_key;
    list.anchor_row = k.row;
    list.anchor_offset = k.offset;
    list.pending_delta = k.pending;
    list.at_end = k.at_end;
    list.gliding = k.gliding;
    const std::array<double, 5>& g = list.pre_layout_glide;
    list.glide_start = g[0];
    list.glide_distance0 = g[1];
    list.glide_end = g[2];
    list.glide_remaining = g[3];
    list.glide_model = g[4];
  } else {
    list.pre_layout_key = key;
    list.pre_layout_glide = {list.glide_start, list.glide_distance0, list.glide_end,
                             list.glide_remaining, list.glide_model};
  }
}

// A focused field stays clear of the edges while the keyboard measures above 0: its top
// 16 px below the top margin and, where there is room, its bottom as far above the bottom.
[[gnu::always_inline]] inline void list_keep_focused_field_clear(WindowTree& w, ListState& list,
                                                                 double top, double bottom) {
  // A drag, a glide or a pending scroll takes precedence; otherwise this would hold the list in
  // place against the user.
  if (list.focus_row >= 0 && w.focused_id == list.focus_id && list.focus_row < list.row_count &&
      device_measure_value > 0 && !list.dragging && !list.gliding && list.pending_delta == 0) {
    list.anchor_row = list.focus_row;
    list.at_end = false;
    const double f = top + list.focus_row_top + list.focus_node_top;
    const double down = top + list.top_margin + 16 - f;
    // With the list from 0 to 400, no margins and a field of 40 at 500, down is -484 and up is
    // -156, so the field moves up by 156 and ends 16 above the bottom. A field at -30 gives 46 and
    // 0, and moves down to 16.
    const double up =
        std::min(0.0, bottom - list.bottom_margin - 16 - (f + list.focus_node_height));
    // The larger move wins, so a field too tall for both gaps keeps its top clear. The anchor
    // offset counts upward from the row's top to the list's top, hence the negative sign.
    list.anchor_offset = -(std::max(down, up) + list.focus_row_top);
  }
}

[[gnu::always_inline]] inline void list_publish_moving(ListState& list) {
  list.moving =
      (list.dragging || list.velocity != 0 || list.overscroll_state == 2 || list.gliding) ? 1 : 0;
}

[[gnu::always_inline]] inline void list_lay_no_rows(ListState& list) {
  // An empty list counts as being at its end, so one that follows the end does so from its first
  // rows on.
  list.at_end = true;
  list.anchor_row = 0;
  list.anchor_offset = 0;
  list.pending_delta = 0;
  list.first_visible = list.last_visible = -1;
  list.drag_delta = 0;
  list_publish_moving(list);
}

// Where the list's top lies in the content, and what the clamps pulled back.
struct ListTop {
  int32_t first;
  double y, pending, beyond, pulled_end, pulled_start;
};

// The anchor plus what is pending. A distance that passes many rows is taken through the
// height tree instead of laying each row.
[[gnu::always_inline]] inline ListTop list_top_in_content(ListState& list, double top,
                                                          double height) {
  const int32_t n = list.row_count;
  ListTop t{};
  // Rows may have been removed since the anchor was set, so it is brought back into range.
  const int32_t first = std::clamp(list.anchor_row, 0, n - 1);
  t.pending = std::max(list.pending_delta, 0.0);
  double pos;
  if (list.follow_end && list.at_end && list.pending_delta >= 0)
    pos = 1e300;
  else
    pos = list.top_of_row(first) + list.anchor_offset + list.pending_delta;
  const double content = list.content_height();
  const double last_top = std::max(content - height, 0.0);
  // For a followed end this excess has no meaning as a pull, so the pull at the end is then the
  // pending distance alone.
  t.beyond = pos > last_top ? pos - last_top : 0;
  // What the clamps below pull back, for the overscroll rules.
  t.pulled_end = pos == 1e300 ? t.pending : t.beyond;
  t.pulled_start = pos < 0 ? -pos : 0;
  // Clamped to the content's full height and not to the last top, because the heights may be
  // estimates. list_fill_rows pulls the rows down to the bottom once they are measured.
  if (pos > content) pos = content;
  if (pos < 0) pos = 0;
  list.pending_delta = 0;
  list.end_gap = 0;
  t.first = list.row_at(pos);
  // At or above the top edge, as the row contains the position. With rows of 10, a position of 25
  // and the top at 100, row 2 starts at 95.
  t.y = top - (pos - list.top_of_row(t.first));
  return t;
}

// How far the laid rows reach, and whether they were pulled down to the bottom.
struct ListReach {
  double up, down;
  bool pulled_down;
};

// Rows laid down from the first to the bottom, then up to the top; a list too short for its
// box is moved to the bottom, or to the top.
[[gnu::always_inline]] inline ListReach list_fill_rows(WindowTree& w, ListState& list,
                                                       int32_t index, std::vector<Laid>& rows,
                                                       const ListTop& at, double x, double top,
                                                       double bottom, double width) {
  std::vector<std::pair<int32_t, int32_t>>& kept = list.row_node_next;
  const int32_t n = list.row_count;
  rows.push_back(lay_row(w, list, index, at.first, x, at.y, width, kept));
  double up = rows.front().y, down = up + rows.front().height;
  bool pulled_down = false;
  // Pulling the rows back to the top in the first pass can uncover room at the bottom, so a second
  // pass fills downwards again. That pass no longer pulls down, which keeps the two corrections
  // from undoing each other forever.
  for (int pass = 0; pass < 2; ++pass) {
    while (down < bottom && rows.back().row + 1 < n) {
      rows.push_back(lay_row(w, list, index, rows.back().row + 1, x, down, width, kept));
      down += rows.back().height;
    }
    // The loop above ran out of rows, so the last row ends above the bottom edge and everything
    // moves down by the gap.
    if (pass == 0 && down < bottom) {
      double g = bottom - down;
      move_rows(w, rows, g);
      // The part of the gap that the user's own scroll caused is not counted, unless the position
      // had already passed the last top.
      list.end_gap = std::max(at.beyond > 0 ? at.beyond : g - at.pending, 0.0);
      pulled_down = true;
      down = bottom;
      up += g;
    }
    while (up > top && rows.front().row > 0) {
      Laid r = lay_row(w, list, index, rows.front().row - 1, x, 0, width, kept);
      // The height is known only after laying, so the row is laid at 0 and then moved to end where
      // the row below it starts.
      double dy = up - r.height - r.y;
      shift_subtree(w, r.node, 0, dy);
      r.y += dy;
      up = r.y;
      rows.insert(rows.begin(), r);
    }
    if (up > top) {
      // All rows together are shorter than the box. A list that starts at the bottom first lays
      // what remains below, and rests on the bottom edge if it still fits.
      if (list.start_at_bottom) {
        while (rows.back().row + 1 < n && bottom - top + 0.001 >= down - up) {
          rows.push_back(lay_row(w, list, index, rows.back().row + 1, x, down, width, kept));
          down += rows.back().height;
        }
        if (rows.back().row + 1 == n && bottom - top + 0.001 >= down - up) {
          move_rows(w, rows, bottom - down);
          up += bottom - down;
          down = bottom;
          pulled_down = true;
          break;
        }
      }
      // The rows return to the top edge; whatever was pulled down before is taken back here.
      double d = up - top;
      move_rows(w, rows, -d);
      list.end_gap = std::max(list.end_gap - d, 0.0);
      down -= d;
      up = top;
      pulled_down = false;
      if (pass == 0) continue;
    }
    break;
  }
  return {up, down, pulled_down};
}

// Link the laid rows, find the visible ones, the new anchor and whether the end shows.
[[gnu::always_inline]] inline void list_link_rows(WindowTree& w, ListState& list, UiNode& ln,
                                                  const std::vector<Laid>& rows,
                                                  const ListReach& reach, double top,
                                                  double bottom) {
  list.first_visible = list.last_visible = -1;
  int32_t prev = -1;
  for (const Laid& r : rows) {
    UiNode& rn = w.node(r.node);
    // A reused record still carries the link of the last layout, which may lead to a row no longer
    // laid.
    rn.next_sibling = -1;
    if (prev < 0)
      ln.first_child = r.node;
    else
      w.node(prev).next_sibling = r.node;
    prev = r.node;
    // The small tolerance keeps a row that merely touches an edge from counting as visible.
    if (top + 0.001 < r.y + r.height && bottom - 0.001 > r.y) {
      if (list.first_visible < 0) {
        list.first_visible = r.row;
        // The first visible row becomes the anchor, so later height changes in rows above it do
        // not move what is on screen.
        list.anchor_row = r.row;
        list.anchor_offset = top - r.y;
      }
      list.last_visible = r.row;
    }
  }
  ln.last_child = prev;
  // Nothing shows, for example when the box has no height; the first laid row then holds the
  // position.
  if (list.first_visible < 0) {
    list.anchor_row = rows.front().row;
    list.anchor_offset = top - rows.front().y;
  }
  if (rows.back().row == list.row_count - 1) {
    list.at_end = reach.pulled_down || reach.down <= bottom + 0.001;
    list.distance_to_end = reach.down - bottom;
  } else {
    list.at_end = false;
    // The last row was not laid, so the real distance is unknown and a large number stands for far
    // away.
    list.distance_to_end = 1e9;
  }
}

// A glide measures what is left to its target from where the rows now lie; rows not laid
// count through the height tree, so a far target lays no rows on the way.
[[gnu::always_inline]] inline void list_measure_glide(WindowTree& w, ListState& list,
                                                      const std::vector<Laid>& rows, double top,
                                                      double bottom) {
  const int32_t n = list.row_count;
  const Laid& last = rows.back();
  double r = last.y + last.height - bottom;
  if (last.row != n - 1) r += list.top_of_row(n) - list.top_of_row(last.row + 1);
  if (list.glide_row >= 0 && list.glide_row < n) {
    const double ry =
        rows.front().y + list.top_of_row(list.glide_row) - list.top_of_row(rows.front().row);
    // The target row may lie so near the end that its wanted place cannot be reached, so the glide
    // goes no further than the end.
    r = std::min(r, ry - top - list.glide_row_offset);
  }
  list_glide_after_layout(w, list, r);
}

// The overscroll's shift, then rows on whole device pixels, then sticky nodes kept in view.
[[gnu::always_inline]] inline void list_shift_rows(WindowTree& w, ListState& list, int32_t index,
                                                   std::vector<Laid>& rows, const ListTop& at,
                                                   double top) {
  const bool reached_start = rows.front().row == 0 && rows.front().y >= top - 0.001;
  // Takes the drag and what the clamps pulled back, and runs before the shift is read, so the
  // overscroll shown belongs to this layout.
  list_overscroll_from_layout(w, list, list.drag_delta, at.pulled_end, at.pulled_start, list.at_end,
                              reached_start);
  list.drag_delta = 0;
  // The anchor was noted in list_link_rows before this move. Overscroll and pixel shift are thus
  // for show and do not creep into the scroll position from layout to layout.
  if (double shift = list.overscroll_shift(); shift != 0) move_rows(w, rows, shift);
  list.pixel_shift = 0;
  if (w.snaps && w.scale > 0) {
    const double y0 = rows.front().y;
    list.pixel_shift = std::floor(y0 * w.scale + 0.5) / w.scale - y0;
    move_rows(w, rows, list.pixel_shift);
  }
  list.laid_nodes.clear();
  // Filled already here because the sticky pass needs the nodes; list_keep_laid_rows fills it
  // again together with the row numbers.
  for (const Laid& r : rows) list.laid_nodes.push_back(r.node);
  list_stick_nodes(w, index, list.laid_nodes, top);
}

// Records of rows that no longer show go back to their maker, and the laid rows are kept.
[[gnu::always_inline]] inline void list_keep_laid_rows(WindowTree& w, ListState& list,
                                                       const std::vector<Laid>& rows,
                                                       double width) {
  std::vector<std::pair<int32_t, int32_t>>& kept = list.row_node_next;
  // lay_row set the entries it took to -1, so those left belong to rows that were not laid this
  // time.
  for (auto& [row, node] : list.row_node)
    if (node >= 0 && list.release_row) list.release_row(w, node);
  // Rows were laid downwards, then upwards from the first: a row is laid once a layout.
  std::sort(kept.begin(), kept.end());
  list.row_node.swap(kept);
  kept.clear();
  list.laid_width = width;
  list.laid_rows.clear();
  list.laid_nodes.clear();
  for (const Laid& r : rows) {
    list.laid_rows.push_back(r.row);
    list.laid_nodes.push_back(r.node);
  }
}

}  // namespace

// Lays the rows that show, in a fixed order: settle the starting anchor, turn it into a first row
// and its y, fill the box, link the rows and note the new anchor, and only then apply the shifts
// that are for show. Records of the last layout are released at the end, when it is known which
// were reused.
void list_layout_rows(WindowTree& w, ListState& list, int32_t index, double x, double top,
                      double width, double height) {
  const double bottom = top + height;
  const int32_t was_row = list.anchor_row;
  const double was_offset = list.anchor_offset, was_shift = list.overscroll_shift();
  list.viewport_height = height;
  list_step_motions(w, list);
  note_list_relayout(list.transitions_end > w.frame_ms);
  if (!list.row_motions.empty()) keyed_drop_finished(list, w.frame_ms);
  list_start_from_first_layout(w, list);
  list_keep_focused_field_clear(w, list, top, bottom);
  list.laid_frame = w.frame_count;
  UiNode& ln = w.node(index);
  // Cleared up front, so a list left without rows does not keep links to its old ones.
  ln.first_child = ln.last_child = -1;
  if (list.row_count <= 0 || (!list.make_row && !list.row_builder)) {
    list_lay_no_rows(list);
    return;
  }
  const ListTop at = list_top_in_content(list, top, height);
  list.row_node_next.clear();
  // One list of laid rows a depth of lists inside rows, kept with its storage between layouts;
  // a deque, as a list laid inside a row must not move the outer list's rows.
  static std::deque<std::vector<Laid>> laid_lists;
  static size_t depth = 0;
  if (laid_lists.size() <= depth) laid_lists.resize(depth + 1);
  std::vector<Laid>& rows = laid_lists[depth++];
  rows.clear();
  // Lowers the depth on every way out; an exception would otherwise leave this level in use for
  // good.
  struct Leave {
    size_t& d;
    ~Leave() { --d; }
  } leave{depth};
  const ListReach reach = list_fill_rows(w, list, index, rows, at, x, top, bottom, width);
  list_link_rows(w, list, ln, rows, reach, top, bottom);
  if (list.gliding) list_measure_glide(w, list, rows, top, bottom);
  if (list.transitions_end > w.frame_ms) tell_row_transitions(w, list);
  list.post_layout_key = {list.anchor_row, list.anchor_offset, list.pending_delta, list.at_end,
                          list.gliding};
  list_shift_rows(w, list, index, rows, at, top);
  if (list.anchor_row != was_row || list.anchor_offset != was_offset ||
      list.overscroll_shift() != was_shift) {
    // The first list to move in a frame clears the names left from an earlier one; the others add
    // theirs.
    if (w.moved_lists_frame != w.frame_count) w.moved_lists.clear();
    w.moved_lists_frame = w.frame_count;
    w.list_moved = true;
    w.moved_lists.push_back(ln.key_id);
  }
  list_publish_moving(list);
  list_keep_laid_rows(w, list, rows, width);
  // Comes last, since it reads the kept rows and their final positions.
  list_note_focused_row(w, list, top);
}

}  // namespace ulra
