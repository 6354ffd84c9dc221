/*
 * Records the instances a node paints and puts them out again in later frames instead of painting
 * the node anew. open_ride and close_ride bracket a recording and must nest like a stack; in
 * between, the note functions add nodes, glyphs and pictures, or spoil the recording. find_ride
 * decides whether a stored ride still fits, and reuse_ride puts it out, as a reference to a group
 * the host holds where possible and as copied instances otherwise. Moving rows follow the same
 * path through their own functions, but are recorded at rest and without a clip, so that
 * refresh_row_refs can move them by rewriting one reference. The shared state sits in rides(),
 * with ride_table holding the ride of each node; replaced or released group ids are queued until
 * drop_released_groups tells the host.
 */
#include "rides/rides.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <unordered_map>

#include "hostapi/facades.h"
#include "paint/blit.h"
#include "paint/clip_stack.h"
#include "paint/frame_out.h"
#include "paint/instances.h"
#include "paint/shape.h"
#include "rides/channels.h"
#include "rides/retained_rows.h"
#include "text/glyph_atlas.h"
#include "text/text_engine.h"
#include "window/frame_marks.h"
#include "window/side_tables.h"
#include "window/window_state.h"
#include "window/window_tree.h"

namespace ulra {

namespace {

std::shared_ptr<RideState> ride_state = std::make_shared<RideState>();
// Process-wide on purpose: see next_host_group_id.
int32_t group_counter = 0;

// Several growth steps may be needed for a long range. Growing can move the numbers, so take
// pointers into them after this call.
void make_room(WindowTree& window, int32_t n) {
  size_t need = static_cast<size_t>(window.instances.count + n) * kInstanceSize;
  while (window.instances.numbers.size() < need) grow_instances(window.instances);
}

// Counts pieces of four numbers each and rounds up to a multiple of six. With 28 numbers there are
// 7 pieces and the answer is 12; with 24 there are 6 and it stays 6.
int32_t value_boundary(const WindowTree& window) {
  return (static_cast<int32_t>(window.instances.pieces.size() / 4) + 5) / 6 * 6;
}

Rect4 union_box(const Rect4& a, const Rect4& b) {
  return {std::min(a[0], b[0]), std::min(a[1], b[1]), std::max(a[2], b[2]), std::max(a[3], b[3])};
}

// Hands the group to both the frame output and the host; drop_released_groups takes it back from
// both.
void upload(const Ride& ride) {
  // The host takes the masks as numbers; one list serves every upload.
  static std::vector<double> moves;
  moves.assign(ride.moves.begin(), ride.moves.end());
  frame_out().keep_group(ride.group_id, ride.instances.data(), ride.count);
  host_set_instance_group(ride.group_id, ride.instances, moves, ride.count);
  ++rides().uploads;
}

// Appends the ride's glyph values and answers the glyph shift of its put-out.
double append_values(WindowTree& window, const Ride& ride) {
  if (ride.value_blocks.empty()) return 0;
  // The shift is the new position less the recorded one. Values recorded at 12 and now put at 30
  // give 18, so an instance that pointed to 14 will point to 32.
  return put_shared_pieces(window.instances, ride.value_blocks, ride.values_key, nullptr) -
         ride.value_base;
}

// The boundary may lie past the end of the pieces, since it is rounded up; then the ride put no
// values of its own.
std::vector<double> values_since(const WindowTree& window, int32_t base) {
  size_t from = static_cast<size_t>(base) * 4;
  const std::vector<double>& v = window.instances.pieces;
  if (from >= v.size()) return {};
  return {v.begin() + static_cast<ptrdiff_t>(from), v.end()};
}

// Runs a picture's own step again at its shifted place, as pictures are not copied with the rest
// of a ride. The picture is noted with its new range, both in the ride being recorded around it
// and in a moving row.
void repaint_picture(WindowTree& window, const Ride& ride, const RidePicture& pic, double dx,
                     double dy, OpenRide* into) {
  RidePicture out = pic;
  out.first = window.instances.count;
  out.x = pic.x + dx;
  out.y = pic.y + dy;
  if (pic.clip) {
    ClipEntry c = *pic.clip;
    bool b_none = c[12] == 0 && c[13] == 0 && c[14] == 0 && c[15] == 0;
    // Sides equal to the ride's clip came from outside and stay; the others belong to the content
    // and move. Even positions are x and odd ones y.
    for (size_t i = 0; i < 4; ++i)
      if (c[i] != ride.clip[i]) c[i] += (i % 2 == 0) ? dx : dy;
    // The second rectangle may have taken a side from either rectangle of the ride's clip, so it
    // is compared with both.
    if (!b_none)
      for (size_t i = 12; i < 16; ++i)
        if (c[i] != ride.clip[i - 12] && c[i] != ride.clip[i]) c[i] += (i % 2 == 0) ? dx : dy;
    ClipStack& cs = clip_stack();
    // The entry is pushed by hand because it must stand exactly as noted, not intersected again
    // with the current top. The two flag lists are first brought to one less than the number of
    // entries, so the pushed flag lands on the new one: with 3 entries they are cut or filled to 2
    // and then grow to 3.
    cs.numbers.insert(cs.numbers.end(), c.begin(), c.end());
    cs.keeps_outer.resize(cs.numbers.size() / kClipEntry - 1, 0);
    cs.keeps_outer.push_back(pic.keeps_outer ? 1 : 0);
    cs.adds_no_cut.resize(cs.numbers.size() / kClipEntry - 1, 0);
    cs.adds_no_cut.push_back(pic.adds_no_cut ? 1 : 0);
    if (pic.step) pic.step(window, out.x, out.y, pic.scale, pic.opacity, true);
    // The shifted clip is kept, so that a ride recorded around this one compares later moves with
    // where the picture now stands.
    out.clip = c;
    pop_clip();
  } else if (pic.step) {
    pic.step(window, out.x, out.y, pic.scale, pic.opacity, false);
  }
  out.end = window.instances.count;
  if (into != nullptr) into->pictures.push_back(out);
  add_row_picture(out);
}

}  // namespace

RideState& rides() { return *ride_state; }

// The guard makes repeated calls harmless: the state and the side tables are registered once.
void register_ride_state() {
  static bool done = false;
  if (done) return;
  done = true;
  register_window_state(state_entry_new<std::shared_ptr<RideState>>(
      ride_state, [] { return std::make_shared<RideState>(); }));
  register_window_state(state_entry_side_table(ride_table));
  register_window_state(state_entry_side_table(no_steady_table));
  register_channel_state();
}

// Ids start at 1 and grow, so the tests for group_id > 0 elsewhere mean that a ride has a group.
int32_t next_host_group_id() { return ++group_counter; }
int32_t last_host_group_id() { return group_counter; }

std::optional<bool>& ride_groups_override() {
  static std::optional<bool> answer;
  return answer;
}

// A set override wins in both directions; otherwise the host decides.
bool ride_groups_on() {
  if (ride_groups_override()) return *ride_groups_override();
  return host_keeps_instance_groups();
}

// The pointer goes into a vector, so opening or closing a ride makes it stale. Ask again after
// anything that may do so.
OpenRide* innermost_open_ride() {
  std::vector<OpenRide>& open = rides().open_rides;
  return open.empty() ? nullptr : &open.back();
}

void spoil_open_ride() {
  if (OpenRide* r = innermost_open_ride()) r->spoiled = true;
}

// Starts a recording by noting where the frame's instances and values stand now; close_ride later
// takes everything past those marks. The box begins as the laid-out size and grows with each node
// painted.
void open_ride(WindowTree& window, NodeId node, int32_t pass, double x, double y, double opacity,
               double right, double bottom, double laid_width, double laid_height, bool old_view,
               bool steady, int32_t clip_depth, int32_t after_depth) {
  OpenRide r;
  r.node = node;
  r.made_at = pass;
  r.start = window.instances.count;
  r.value_base = value_boundary(window);
  // Blocks shared from before this point would lie outside the values copied at close, so sharing
  // starts afresh inside the ride.
  forget_shared_pieces();
  r.clip_depth = clip_depth;
  r.after_depth = after_depth;
  r.x = x;
  r.y = y;
  r.opacity = opacity;
  r.width = right - x;
  r.height = bottom - y;
  // The index of the clip entry is kept, and close_ride reads the entry from there; that entry
  // must therefore still be in place at close.
  r.clip_index = static_cast<int32_t>(top_clip_position());
  r.box = {x, y, x + laid_width, y + laid_height};
  r.old_view = old_view;
  r.steady = steady;
  rides().open_rides.push_back(std::move(r));
  // Steady rides are not counted, which is why close_ride skips them too and abandon_steady_rides
  // leaves this number alone.
  if (!steady) ++rides().open_primary;
}

void note_painted_node(NodeId node, double x, double y, double scale, double width, double height,
                       bool old_view_host, bool placeholder_or_glass) {
  RideState& s = rides();
  if (s.moving_row) {
    ++s.moving_row->nodes;
    // Such content keeps a moving row from becoming a group, but the row goes on recording;
    // close_moving_row then paints it flat.
    if (old_view_host || placeholder_or_glass) s.moving_row->no_group = true;
  }
  OpenRide* r = innermost_open_ride();
  if (r == nullptr || r->spoiled) return;
  ++r->nodes;
  // An old-view ride is opened for its host, so that one host does not spoil it; any other old
  // view inside does.
  bool own_old_view = old_view_host && r->old_view && r->node == node;
  if (scale != 1 || placeholder_or_glass || (old_view_host && !own_old_view)) r->spoiled = true;
  // Width and height come unscaled. A spoiled ride stops growing, since its box is not used any
  // more.
  r->box = union_box(r->box, {x, y, x + scale * width, y + scale * height});
}

// While no check is set here, ride_glyphs_hold answers yes for any ride.
std::function<bool(const std::vector<double>&)>& glyph_deps_hold() {
  static std::function<bool(const std::vector<double>&)> hook;
  return hook;
}

// A kept ride still finds its glyphs where its instances sample them; the check stamps their
// cells as used, so the atlas does not hand them to other glyphs while the copy stands.
bool ride_glyphs_hold(const Ride& r) {
  const std::function<bool(const std::vector<double>&)>& check = glyph_deps_hold();
  if (!check || r.glyph_deps.empty()) return true;
  TextEngine& e = text_engine();
  const std::type_info* kind = &check.target_type();
  // The last good answer stands only for the same atlas version, scale and kind of check. A new
  // ride carries version -1, so its first reuse goes through the full check below.
  if (r.glyphs_held_version == e.atlas_version && r.glyphs_held_scale == e.device_scale &&
      r.glyphs_held_check == kind) {
    // No glyph left or moved in the atlas since the last check held: its places stand.
    for (int32_t s : r.glyph_shelves) {
      // The lowest bit names the atlas and the rest the shelf: shelf 5 of the colour atlas is
      // stored as 11, and 11 >> 1 gives 5 again.
      GlyphAtlas* atlas = (s & 1) ? e.colour_atlas.get() : e.mono_atlas.get();
      if (atlas) atlas->touch_shelf(s >> 1);
    }
    return true;
  }
  // One failed list is enough to refuse the ride, and the stored version stays as it was, so
  // nothing is remembered as good.
  for (const std::vector<double>& deps : r.glyph_deps)
    if (!deps.empty() && !check(deps)) return false;
  r.glyph_shelves.clear();
  // Dependencies come in threes, with the glyph's key first. The shelves are gathered so that
  // later calls can touch them without asking for each glyph.
  for (const std::vector<double>& deps : r.glyph_deps)
    for (size_t k = 0; k + 2 < deps.size(); k += 3) {
      auto it = e.places.find(static_cast<int32_t>(deps[k]));
      if (it != e.places.end() && it->second.shelf >= 0)
        r.glyph_shelves.push_back(it->second.shelf * 2 + (it->second.in_colour_atlas ? 1 : 0));
    }
  // Many glyphs share a shelf; after sorting and removing doubles each is touched once.
  std::sort(r.glyph_shelves.begin(), r.glyph_shelves.end());
  r.glyph_shelves.erase(std::unique(r.glyph_shelves.begin(), r.glyph_shelves.end()),
                        r.glyph_shelves.end());
  r.glyphs_held_version = e.atlas_version;
  r.glyphs_held_scale = e.device_scale;
  r.glyphs_held_check = kind;
  return true;
}

void add_glyph_deps(const std::vector<double>& deps) {
  if (deps.empty()) return;
  // The same list can go to three takers: a collector, the innermost ride and the moving row.
  // Outer rides get it when the inner one closes unspoiled.
  if (std::vector<double>* c = glyph_dep_collector()) c->insert(c->end(), deps.begin(), deps.end());
  RideState& s = rides();
  if (OpenRide* r = innermost_open_ride()) r->glyph_deps.push_back(deps);
  if (s.moving_row) s.moving_row->glyph_deps.push_back(deps);
}

void note_picture(WindowTree& window, NodeId node, double x, double y, double scale, double opacity,
                  bool painted, const PictureStep& step) {
  RideState& s = rides();
  // With nothing recording, the step just runs and leaves no note.
  if (s.open_rides.empty() && !s.moving_row) {
    if (step) step(window, x, y, scale, opacity, painted);
    return;
  }
  RidePicture pic;
  pic.first = window.instances.count;
  // The clip position is read before the step runs, so that the note holds the clip the picture
  // was painted under.
  size_t at = top_clip_position();
  if (step) step(window, x, y, scale, opacity, painted);
  pic.end = window.instances.count;
  pic.node = node;
  pic.x = x;
  pic.y = y;
  pic.scale = scale;
  pic.opacity = opacity;
  // A missing clip marks a picture that was not painted, and replay later takes that as its sign.
  if (painted) pic.clip = clip_entry_copy(at);
  int32_t level = static_cast<int32_t>(at / kClipEntry);
  pic.keeps_outer = clip_keeps_outer_at(level);
  pic.adds_no_cut = clip_adds_no_cut_at(level);
  pic.step = step;
  if (OpenRide* r = innermost_open_ride()) r->pictures.push_back(pic);
  add_row_picture(pic);
}

void ride_set(NodeId node, std::shared_ptr<Ride> ride) {
  // Releasing first queues the old ride's group id. Setting the table directly would leave that id
  // listed as live.
  ride_release(node);
  ride_table.set(node, std::move(ride));
}

namespace {
// Rides let go that nothing else holds: a ride closed later fills their lists again in place
// instead of allocating new ones (a scroll by a fraction of a pixel closes every ride anew).
// Only small ones are kept: a page's ride holds thousands of instances, and kept spare its
// lists would hold their room for the rest of the process.
std::vector<std::shared_ptr<Ride>> spare_rides;
constexpr size_t kMostSpareRides = 64;
constexpr size_t kMostSpareNumbers = 4096;  // instance numbers a spare may keep room for

// Capacity is tested and not size, because a spare keeps the room of its lists even when they are
// empty.
bool worth_keeping(const Ride& r) {
  return r.instances.capacity() <= kMostSpareNumbers && r.moves.capacity() <= kMostSpareNumbers;
}

std::shared_ptr<Ride> fresh_ride() {
  if (spare_rides.empty()) return std::make_shared<Ride>();
  std::shared_ptr<Ride> r = std::move(spare_rides.back());
  spare_rides.pop_back();
  // The two lists are lifted out before the ride is reset, so it starts with default fields but
  // keeps their allocated room.
  std::vector<double> instances = std::move(r->instances);
  std::vector<int32_t> moves = std::move(r->moves);
  instances.clear();
  moves.clear();
  *r = Ride{};
  r->instances = std::move(instances);
  r->moves = std::move(moves);
  return r;
}
}  // namespace

// Frees a node's ride and queues its group for the host, which is told later in
// drop_released_groups.
void ride_release(NodeId node) {
  std::shared_ptr<Ride>* r = ride_table.get(node);
  if (r == nullptr) return;
  if (*r && (*r)->group_id > 0) {
    RideState& s = rides();
    // This must come before the use count below: live_groups holds a reference of its own, and a
    // grouped ride would otherwise not become a spare.
    s.live_groups.erase((*r)->group_id);
    s.dropped_groups.push_back((*r)->group_id);
  }
  std::shared_ptr<Ride> old = std::move(*r);
  ride_table.remove(node);
  // A count of 1 means nobody else can still read the ride, so its lists may be filled again.
  if (old && old.use_count() == 1 && spare_rides.size() < kMostSpareRides && worth_keeping(*old))
    spare_rides.push_back(std::move(old));
}

// Counts the room of the two lists that spares keep, not the ride objects themselves.
size_t spare_ride_bytes() {
  size_t n = 0;
  for (const std::shared_ptr<Ride>& r : spare_rides)
    n += r->instances.capacity() * sizeof(double) + r->moves.capacity() * sizeof(int32_t);
  return n;
}

void ride_forget(NodeId node) {
  ride_release(node);
  std::vector<Steadiness>& st = rides().steadiness;
  // With the count at zero the node must again be seen unchanged before ride_steady agrees to
  // record it.
  if (node.slot >= 0 && static_cast<size_t>(node.slot) < st.size())
    st[static_cast<size_t>(node.slot)].count = 0;
}

namespace {

// A ride just recorded whose pieces equal a block already put this frame, after the start of
// the ride around it, points its instances there and takes its own copy back out: the many
// small recordings of one shared picture (a long marker lane made anew by a zoom step, or its
// first frame) then put their pieces once rather than once each. The ride keeps its values,
// so that a later reuse puts them as before.
struct ClosedValues {
  // Both are counted in single numbers, not in pieces of four.
  size_t at{0}, length{0};
};
// Entries from earlier frames may linger here; share_closed_values compares the actual numbers
// before it uses one.
std::unordered_map<uint64_t, ClosedValues>& closed_values() {
  static std::unordered_map<uint64_t, ClosedValues> table;
  return table;
}

void share_closed_values(WindowTree& window, int32_t start, int32_t value_base,
                         const std::vector<double>& values, uint64_t key) {
  std::vector<double>& pieces = window.instances.pieces;
  const size_t base = static_cast<size_t>(value_base) * 4, length = values.size();
  // The ride's values must be the very end of the pieces, since they are cut off below; anything
  // after them would be lost.
  if (key == 0 || length == 0 || pieces.size() != base + length) return;
  const OpenRide* outer = innermost_open_ride();
  // A block before the outer ride's start would be missing from the values that ride copies at its
  // own close, so it cannot be shared.
  const size_t floor = outer != nullptr ? static_cast<size_t>(outer->value_base) * 4 : 0;
  auto& table = closed_values();
  auto it = table.find(key);
  // The bounds come before the comparison: memcmp runs only once the block is known to lie before
  // this ride's values, and so inside the list.
  if (it != table.end() && it->second.length == length && it->second.at >= floor &&
      it->second.at % 4 == 0 && it->second.at + length <= base &&
      std::memcmp(pieces.data() + it->second.at, values.data(), length * sizeof(double)) == 0) {
    // The position is turned from numbers into pieces. With value_base 30 and a block at number
    // 48, which is piece 12, the shift is 18, and an instance pointing to 33 then points to 15.
    const double shift = static_cast<double>(value_base) - static_cast<double>(it->second.at / 4);
    for (int32_t i = start; i < window.instances.count; ++i) {
      double* p = window.instances.at(i);
      if (holds_pieces(p[5])) p[12] -= shift;
    }
    cut_blocks(window.instances, base);
    return;
  }
  // The table is emptied at a fixed size so that it cannot grow for ever; the cost is a few blocks
  // not shared.
  if (table.size() >= 4096) table.clear();
  table[key] = ClosedValues{base, length};
}

}  // namespace

// Ends the innermost recording and either stores it or releases what the node held before. What
// was painted stays in the frame in both cases.
void close_ride(WindowTree& window) {
  RideState& s = rides();
  if (s.open_rides.empty()) return;
  OpenRide r = std::move(s.open_rides.back());
  // The ride is taken off first, so that innermost_open_ride below answers the one around it.
  s.open_rides.pop_back();
  if (!r.steady) --s.open_primary;
  if (OpenRide* p = innermost_open_ride(); p != nullptr && !p->spoiled) {
    // An outer ride cannot keep a copy of spoiled content or of an old view, so it is spoiled as
    // well. Otherwise it takes over the nodes, box, pictures and glyphs.
    if (r.spoiled || r.old_view) {
      p->spoiled = true;
    } else {
      p->nodes += r.nodes;
      p->box = union_box(p->box, r.box);
      p->pictures.insert(p->pictures.end(), r.pictures.begin(), r.pictures.end());
      p->glyph_deps.insert(p->glyph_deps.end(), r.glyph_deps.begin(), r.glyph_deps.end());
    }
  }
  ClipEntry c = clip_entry_copy(static_cast<size_t>(r.clip_index));
  // Answers 0 for strictly inside, 1 for wholly before, 2 for wholly past and -1 for touching or
  // crossing. Against a clip of 0 to 100, a box of 10 to 50 gives 0, one of -30 to -5 gives 1, and
  // one of 0 to 50 gives -1.
  auto relation = [](double lo, double hi, double clo, double chi) {
    if (lo > clo && hi < chi) return 0;
    if (clo > hi) return 1;
    if (lo > chi) return 2;
    return -1;
  };
  int h = relation(r.box[0], r.box[2], c[0], c[2]);
  int v = relation(r.box[1], r.box[3], c[1], c[3]);
  bool plain = true;
  // Corners count for both rectangles of the entry: slots 4 to 7 and 16 to 19.
  for (size_t i = 4; i < 8; ++i) plain = plain && c[i] == 0 && c[i + 12] == 0;
  // An ordinary ride must lie strictly inside the clip on at least one axis. Old-view and steady
  // rides are spared that test, and steady ones may also have round corners in the clip.
  if (r.spoiled || (!r.old_view && !r.steady && h != 0 && v != 0) || (!r.steady && !plain)) {
    ride_release(r.node);
    return;
  }
  std::shared_ptr<Ride> ride = fresh_ride();
  int32_t n = window.instances.count - r.start;
  const std::vector<double>& all = window.instances.numbers;
  ride->instances.assign(
      all.begin() + static_cast<ptrdiff_t>(r.start) * kInstanceSize,
      all.begin() + static_cast<ptrdiff_t>(window.instances.count) * kInstanceSize);
  ride->moves.resize(static_cast<size_t>(std::max(n, 0)));
  // Masks are taken while the instances stand in their recorded place and the clip entry is at
  // hand; a later put-out relies on them alone.
  for (int32_t i = 0; i < n; ++i)
    ride->moves[static_cast<size_t>(i)] =
        ride_moves(ride->instances, static_cast<size_t>(i) * kInstanceSize, c.data(), c.size());
  ride->value_blocks = values_since(window, r.value_base);
  ride->values_key = pieces_key_of(ride->value_blocks);
  ride->value_base = r.value_base;
  ride->pictures = std::move(r.pictures);
  // Picture ranges become relative to the ride, so they fit its own list wherever it is put out.
  for (RidePicture& p : ride->pictures) {
    p.first -= r.start;
    p.end -= r.start;
  }
  ride->glyph_deps = std::move(r.glyph_deps);
  // No atlas version has been checked yet, so the first reuse does the full check.
  ride->glyphs_held_version = -1;
  ride->box = r.box;
  // Moving along an axis is allowed only where the box lay strictly inside the clip, because there
  // nothing was cut off.
  ride->moves_x = plain && h == 0;
  ride->moves_y = plain && v == 0;
  ride->count = n;
  ride->made_at = r.made_at;
  ride->x = r.x;
  ride->y = r.y;
  ride->opacity = r.opacity;
  ride->width = r.width;
  ride->height = r.height;
  ride->clip = c;
  ride->nodes = r.nodes;
  ride->scale = window.scale;
  ride->zoom = s.zoom;
  ride->picture_generation = s.picture_generation;
  ride->owners_on = s.owners_on;
  ride->layer_roots = s.layer_roots;
  if (s.owners_on)
    for (int32_t i = 0; i < n; ++i) ride->owners.push_back(owner_entry_at(r.start + i));
  // A ride inside another gets no group of its own: the outer one needs real instances to copy.
  if (s.open_rides.empty() && ride_groups_on() && instances_groupable(ride->instances, n))
    ride->group_id = next_host_group_id();
  ride_set(r.node, ride);
  if (ride->group_id > 0) {
    s.live_groups[ride->group_id] = ride;
    upload(*ride);
  }
  // This comes last because it rewrites value positions in the frame and may cut the pieces; the
  // ride has its own copies by now.
  share_closed_values(window, r.start, r.value_base, ride->value_blocks, ride->values_key);
}

// Answers the stored ride if putting it out at x and y would give what painting gives now, and
// null at the first difference.
std::shared_ptr<Ride> find_ride(WindowTree& window, NodeId node, int32_t paint_stamp, double x,
                                double y, double opacity, double scale, double right, double bottom,
                                bool old_view_host) {
  std::shared_ptr<Ride>* held = ride_table.get(node);
  if (held == nullptr || !*held) return nullptr;
  const Ride& r = **held;
  RideState& s = rides();
  double dx = x - r.x, dy = y - r.y;
  // An old view is reused just where it was painted, and only while what it read still holds.
  if (old_view_host && (dx != 0 || dy != 0 || !old_view_ride_holds(window, node))) return nullptr;
  if (scale != 1 || opacity != r.opacity || right - x != r.width || bottom - y != r.height)
    return nullptr;
  // These are the settings the ride was recorded under. A ride older than paint_stamp is out of
  // date even if they agree.
  if (r.scale != window.scale || r.zoom != s.zoom || r.picture_generation != s.picture_generation ||
      r.owners_on != s.owners_on || r.layer_roots != s.layer_roots || r.made_at < paint_stamp)
    return nullptr;
  // An offset that is not whole after scaling would put the content between the positions it was
  // painted for.
  if (!is_whole_multiple(dx, window.scale) || !is_whole_multiple(dy, window.scale)) return nullptr;
  // The shifted box must still lie strictly inside the clip. For a box of 10 to 50 in a clip of 0
  // to 100, a move by 40 passes and one by 50 fails, as it would touch the edge.
  if (dx != 0 && !(r.moves_x && r.box[0] + dx > r.clip[0] && r.box[2] + dx < r.clip[2]))
    return nullptr;
  if (dy != 0 && !(r.moves_y && r.box[1] + dy > r.clip[1] && r.box[3] + dy < r.clip[3]))
    return nullptr;
  ClipEntry top = top_clip_entry();
  // The whole clip entry must agree, because the move masks were derived from it.
  for (size_t i = 0; i < 24; ++i)
    if (!(top[i] == r.clip[i])) return nullptr;
  // The glyph check stands last because it also marks glyphs as used, which should not happen for
  // a ride refused on other grounds.
  if (!ride_glyphs_hold(r)) return nullptr;
  return *held;
}

void put_group_reference(WindowTree& window, int32_t id, int32_t first, int32_t count,
                         int32_t place, double dx, double dy, double g) {
  double* p = window.instances.at(place);
  // Clearing the place leaves slots 16 to 19 at zero, which is read as a reference without a clip
  // of its own.
  std::fill(p, p + kInstanceSize, 0.0);
  p[0] = dx;
  p[1] = dy;
  p[5] = 13;
  p[12] = id;
  p[13] = first;
  p[14] = count;
  p[15] = g;
  std::vector<int32_t>& refs = rides().group_refs;
  // The list stays sorted: flattening and trimming work from its end, and refresh_row_refs
  // searches it by halves.
  refs.insert(std::upper_bound(refs.begin(), refs.end(), place), place);
}

// Appends entries first to end of the ride and moves the frame's count past them. Used for the
// stretches between pictures as well as for a whole ride.
void put_ride_range(WindowTree& window, const Ride& ride, int32_t first, int32_t end, double dx,
                    double dy, double g) {
  int32_t n = end - first;
  if (n <= 0) return;
  make_room(window, n);
  int32_t q = window.instances.count;
  RideState& s = rides();
  // A reference is written only when nothing records around it and neither another paint mode nor
  // damage suppression is on; otherwise the instances themselves are put.
  if (ride.group_id > 0 && s.mode == 0 && !s.damage_suppressed && s.open_rides.empty()) {
    put_group_reference(window, ride.group_id, first, n, q, dx, dy, g);
  } else if (ride.has_refs) {
    ride_put_out(ride, window.instances.numbers, q, dx, dy, g, {0, 0, 0, 0});
  } else {
    put_out_run(ride, first, n, window.instances.numbers, q, dx, dy, g, {0, 0, 0, 0});
  }
  // Owner entries are kept beside the instances and are put for each place, also where a single
  // reference stands for the range.
  if (ride.owners_on)
    for (int32_t j = 0; j < n; ++j)
      if (static_cast<size_t>(first + j) < ride.owners.size())
        put_owner_entry(q + j, ride.owners[static_cast<size_t>(first + j)]);
  window.instances.count = q + n;
}

void reuse_ride(WindowTree& window, const Ride& ride, double dx, double dy) {
  RideState& s = rides();
  // Each reuse gets fresh capture numbers. The map is cleared once here, and not per stretch, so
  // that instances on both sides of a picture still share a capture.
  s.capture_renumbering.clear();
  // The values go in first, since every stretch below needs their shift.
  double g = append_values(window, ride);
  OpenRide* p = innermost_open_ride();
  if (p != nullptr && p->spoiled) p = nullptr;
  int32_t d = 0;
  // Pictures divide the ride into stretches. With 10 instances and a picture from 3 to 5, the
  // calls put 0 to 3, paint the picture, then put 5 to 10.
  for (const RidePicture& pic : ride.pictures) {
    put_ride_range(window, ride, d, pic.first, dx, dy, g);
    repaint_picture(window, ride, pic, dx, dy, p);
    d = pic.end;
  }
  put_ride_range(window, ride, d, ride.count, dx, dy, g);
  ++s.rides_reused;
  s.kept_instances += ride.count;
  if (p != nullptr) {
    p->nodes += ride.nodes;
    // The ride around this one must see the box where it now lies, not where it was recorded.
    p->box =
        union_box(p->box, {ride.box[0] + dx, ride.box[1] + dy, ride.box[2] + dx, ride.box[3] + dy});
    p->glyph_deps.insert(p->glyph_deps.end(), ride.glyph_deps.begin(), ride.glyph_deps.end());
  }
}

// Expands the references from a place onwards. The list is sorted, so the loop may stop at the
// first one before it.
void flatten_groups_from(WindowTree& window, int32_t place) {
  std::vector<int32_t>& refs = rides().group_refs;
  while (!refs.empty() && refs.back() >= place) {
    int32_t at = refs.back();
    refs.pop_back();
    flat_from(window.instances.numbers, at);
  }
}

// Needed after the frame's count has been lowered: a reference past the end would otherwise be
// expanded or refreshed over other content.
void trim_group_refs(WindowTree& window) {
  RideState& s = rides();
  while (!s.group_refs.empty() && s.group_refs.back() >= window.instances.count)
    s.group_refs.pop_back();
  std::erase_if(s.row_refs, [&](const RowRef& r) { return r.place >= window.instances.count; });
}

// Tells whether a node has stood unchanged long enough to be worth recording. The first call sets
// the count to 0, the second raises it to 1, and the third, finding 1, may answer true.
bool ride_steady(NodeId node, int32_t paint_stamp, int32_t pass, double x, double y, double opacity,
                 bool eligible) {
  if (node.slot < 0) return false;
  std::vector<Steadiness>& st = rides().steadiness;
  if (st.size() <= static_cast<size_t>(node.slot)) st.resize(static_cast<size_t>(node.slot) + 1);
  Steadiness& e = st[static_cast<size_t>(node.slot)];
  // Another generation means the slot now belongs to a different node. A NaN position also fails
  // here and starts the count again.
  if (e.generation != node.generation || e.pass < paint_stamp || !(e.x == x) || !(e.y == y) ||
      !(e.opacity == opacity)) {
    e = Steadiness{node.generation, pass, x, y, opacity, 0};
    ride_release(node);
    return false;
  }
  int32_t before = e.count;
  // The count stops at the largest value, so it cannot overflow.
  if (e.count < std::numeric_limits<int32_t>::max()) ++e.count;
  e.pass = pass;
  return before >= 1 && before < std::numeric_limits<int32_t>::max() && eligible &&
         !no_steady_table.has(node);
}

// Gives up the steady rides at the top of the stack and stops at the first other one. Their nodes
// are barred from ride_steady through no_steady_table.
void abandon_steady_rides() {
  RideState& s = rides();
  while (!s.open_rides.empty() && s.open_rides.back().steady) {
    NodeId n = s.open_rides.back().node;
    s.open_rides.pop_back();
    ride_release(n);
    no_steady_table.set(n, 1);
  }
}

// -- Moving rows --

void open_moving_row(WindowTree& window, NodeId node, int32_t list_row, int32_t pass, double x,
                     double y, double opacity, double right, double bottom, double scale,
                     double offset_x, double offset_y, int32_t clip_depth, int32_t after_depth) {
  MovingRow m;
  ClipEntry before = top_clip_entry();
  // The clip in force is saved before the empty one is pushed; the row is cut by it later, through
  // its reference.
  m.clip_rect = {before[0], before[1], before[2], before[3]};
  // The row is recorded without a clip, so its stored instances do not depend on where it stands
  // while it moves.
  push_clip_none();
  m.clip = top_clip_entry();
  m.node = node;
  m.list_row = list_row;
  m.made_at = pass;
  m.start = window.instances.count;
  m.value_base = value_boundary(window);
  forget_shared_pieces();
  m.clip_depth = clip_depth;
  m.after_depth = after_depth;
  m.x = x;
  m.y = y;
  m.opacity = opacity;
  m.width = right - x;
  m.height = bottom - y;
  m.scale = scale;
  m.offset_x = offset_x;
  m.offset_y = offset_y;
  rides().moving_row = std::move(m);
}

// A spoiled row is still put out as a group in this frame, but find_row_ride will not reuse it.
void spoil_moving_row() {
  if (rides().moving_row) rides().moving_row->spoiled = true;
}

void add_row_picture(const RidePicture& picture) {
  if (rides().moving_row) rides().moving_row->pictures.push_back(picture);
}

void put_row_reference(WindowTree& window, int32_t q, int32_t id, int32_t first, int32_t n,
                       double g, double dx, double dy, NodeId node, double scale, double ox,
                       double oy, const Rect4& c) {
  // The place is not cleared here and group_refs is not touched; both are up to the caller.
  double* p = window.instances.at(q);
  p[0] = dx + ox;
  p[1] = dy + oy;
  p[5] = 13;
  p[12] = id;
  p[13] = first;
  p[14] = n;
  p[15] = g;
  std::copy(c.begin(), c.end(), p + 16);
  RowRef ref;
  ref.place = q;
  // The whole reference is copied, so that refresh_row_refs can write it back even after the place
  // has been expanded.
  std::copy(p, p + kInstanceSize, ref.reference.begin());
  ref.node = node;
  ref.dx = dx;
  ref.dy = dy;
  ref.scale = scale;
  rides().row_refs.push_back(ref);
}

std::function<std::optional<double>(NodeId)>& list_motion_end() {
  static std::function<std::optional<double>(NodeId)> hook;
  return hook;
}

void note_moved_row(int32_t list_row, NodeId row) {
  rides().moved_ids.push_back(list_row);
  // A negative list row is noted, but has no motion to follow.
  if (list_row < 0 || !list_motion_end()) return;
  if (std::optional<double> end = list_motion_end()(row))
    clock_read_until(*end, "src/ui/view_ride/rides.cpp moving row");
}

namespace {

// The way out for a row that cannot be a group: its instances stay in the frame and are moved and
// clipped there.
void paint_flat(WindowTree& window, const MovingRow& m, int32_t n) {
  ride_release(m.node);
  // References must be expanded first, since the masks below are worked out for real instances.
  flatten_groups_from(window, m.start);
  for (int32_t i = 0; i < n; ++i) {
    size_t q = static_cast<size_t>(m.start + i) * kInstanceSize;
    int32_t mask = ride_moves(window.instances.numbers, q, m.clip.data(), m.clip.size());
    move_and_clip(window.instances.numbers.data() + q, mask, m.offset_x, m.offset_y, m.clip_rect[0],
                  m.clip_rect[1], m.clip_rect[2], m.clip_rect[3]);
  }
  note_moved_row(m.list_row, m.node);
}

}  // namespace

// Turns the row just painted into one reference that carries its offset and clip. Answers false
// when the row was painted flat or was spoiled.
bool close_moving_row(WindowTree& window) {
  RideState& s = rides();
  if (!s.moving_row) return true;
  MovingRow m = std::move(*s.moving_row);
  // The state is cleared before anything else, so no early return leaves a row open.
  s.moving_row.reset();
  int32_t n = window.instances.count - m.start;
  if (n <= 0) {
    ride_release(m.node);
    return true;
  }
  if (m.no_group || !ride_groups_on() || s.mode != 0 || s.damage_suppressed) {
    paint_flat(window, m, n);
    return false;
  }
  // Entries: a plain instance is one, a reference stands for its count of places.
  std::vector<int32_t> places;
  bool has_refs = false;
  // A reference to 5 places gives one entry and the walk jumps 5 ahead, so the stored list can be
  // shorter than the n places it covers.
  for (int32_t covered = 0; covered < n;) {
    int32_t at = m.start + covered;
    places.push_back(at * kInstanceSize);
    const double* p = window.instances.at(at);
    if (p[5] == 13) {
      has_refs = true;
      covered += std::max<int32_t>(1, static_cast<int32_t>(p[14]));
    } else {
      ++covered;
    }
  }
  size_t k = places.size();
  std::shared_ptr<Ride>* held = ride_table.get(m.node);
  std::shared_ptr<Ride> old = held ? *held : nullptr;
  std::shared_ptr<Ride> ride = fresh_ride();
  // If the entries equal those of the last ride, its group id is used again and nothing is
  // uploaded.
  bool kept =
      old && old->group_id > 0 && old->moves.size() == k &&
      old->instances.size() == k * kInstanceSize &&
      same_ride_instances(window.instances.numbers, places, old->instances, old->moves, m.clip);
  if (kept) {
    ride->instances = old->instances;
    ride->moves = old->moves;
    ride->group_id = old->group_id;
  } else {
    ride->instances.resize(k * kInstanceSize);
    ride->moves.resize(k);
    for (size_t e = 0; e < k; ++e) {
      const double* p = window.instances.numbers.data() + places[e];
      std::copy(p, p + kInstanceSize,
                ride->instances.begin() + static_cast<ptrdiff_t>(e * kInstanceSize));
      // A reference moves by its origin alone, so its mask is 0.
      ride->moves[e] = p[5] == 13
                           ? 0
                           : ride_moves(window.instances.numbers, static_cast<size_t>(places[e]),
                                        m.clip.data(), m.clip.size());
    }
    if (!instances_groupable(ride->instances, static_cast<int32_t>(k))) {
      paint_flat(window, m, n);
      return false;
    }
    ride->group_id = next_host_group_id();
  }
  ride->made_at = m.made_at;
  ride->x = m.x;
  ride->y = m.y;
  ride->opacity = m.opacity;
  ride->width = m.width;
  ride->height = m.height;
  ride->value_blocks = values_since(window, m.value_base);
  ride->values_key = pieces_key_of(ride->value_blocks);
  ride->value_base = m.value_base;
  ride->glyph_deps = std::move(m.glyph_deps);
  ride->glyphs_held_version = -1;
  ride->nodes = m.nodes;
  // The row's own scale is multiplied in, and find_row_ride compares the same product.
  ride->scale = window.scale * m.scale;
  ride->zoom = s.zoom;
  ride->picture_generation = s.picture_generation;
  ride->owners_on = s.owners_on;
  ride->layer_roots = s.layer_roots;
  ride->clip = m.clip;
  // Recorded without a clip, nothing was cut off, so the row may move along both axes.
  ride->moves_x = ride->moves_y = true;
  // This counts entries, whereas the reference below is given n, the places they cover once
  // expanded.
  ride->count = static_cast<int32_t>(k);
  ride->has_refs = has_refs;
  std::vector<PlaceRange> ranges;
  for (const RidePicture& p : m.pictures) ranges.push_back({p.first, p.end});
  // Picture ranges were noted as places in the frame and must be found again among the entries. If
  // that fails, the ride counts as having lost its pictures and is not reused.
  std::optional<std::vector<PlaceRange>> rebased = rebase_ranges(ranges, places);
  if (rebased && !m.spoiled) {
    ride->row_pictures = m.pictures;
    for (size_t i = 0; i < rebased->size(); ++i) {
      ride->row_pictures[i].first = (*rebased)[i].first;
      ride->row_pictures[i].end = (*rebased)[i].end;
    }
  }
  ride->pictures_lost = m.spoiled || !rebased;
  if (kept) {
    // ride_set would release the old ride and queue its id for dropping, yet that id is still in
    // use here.
    ride_table.set(m.node, ride);
  } else {
    ride_set(m.node, ride);
    upload(*ride);
  }
  // Under a kept id this replaces the old ride object, so later expansions read the new one.
  s.live_groups[ride->group_id] = ride;
  double* first = window.instances.at(m.start);
  std::fill(first, first + kInstanceSize, 0.0);
  // References inside the row now live in the ride. Left in this list they would be expanded over
  // places the row's own reference covers.
  std::erase_if(s.group_refs, [&](int32_t p) { return p >= m.start; });
  // Everything left in the list lies before the row, so adding at the end keeps it sorted.
  s.group_refs.push_back(m.start);
  put_row_reference(window, m.start, ride->group_id, 0, n, 0, 0, 0, m.node, m.scale, m.offset_x,
                    m.offset_y, m.clip_rect);
  return !m.spoiled;
}

// Like find_ride, but without tests of clip or box, because a moving row was recorded under no
// clip and gets one with its reference.
std::shared_ptr<Ride> find_row_ride(WindowTree& window, NodeId node, int32_t paint_stamp, double x,
                                    double y, double opacity, double right, double bottom,
                                    double scale) {
  std::shared_ptr<Ride>* held = ride_table.get(node);
  if (held == nullptr || !*held) return nullptr;
  const Ride& r = **held;
  RideState& s = rides();
  if (r.group_id < 0 || r.pictures_lost) return nullptr;
  if (!(opacity == r.opacity) || !(right - x == r.width) || !(bottom - y == r.height))
    return nullptr;
  if (scale * window.scale != r.scale || r.zoom != s.zoom ||
      r.picture_generation != s.picture_generation || r.owners_on != s.owners_on)
    return nullptr;
  if (r.made_at < paint_stamp || r.layer_roots != s.layer_roots) return nullptr;
  if (!is_whole_multiple(x - r.x, window.scale) || !is_whole_multiple(y - r.y, window.scale))
    return nullptr;
  // Pictures can change by themselves, so their steps are run again and compared before the row is
  // reused.
  if (!r.row_pictures.empty() && !list_pictures_same(window, r)) return nullptr;
  if (!ride_glyphs_hold(r)) return nullptr;
  return *held;
}

// Paints the noted pictures past the end of the frame, compares them with the stored instances and
// sets the count back, so nothing stays in the frame.
bool list_pictures_same(WindowTree& window, const Ride& ride) {
  int32_t saved = window.instances.count;
  for (const RidePicture& pic : ride.row_pictures) {
    if (!pic.clip) {
      if (pic.step) pic.step(window, pic.x, pic.y, pic.scale, pic.opacity, false);
      continue;
    }
    ClipStack& cs = clip_stack();
    cs.numbers.insert(cs.numbers.end(), pic.clip->begin(), pic.clip->end());
    cs.keeps_outer.resize(cs.numbers.size() / kClipEntry - 1, 0);
    cs.keeps_outer.push_back(pic.keeps_outer ? 1 : 0);
    cs.adds_no_cut.resize(cs.numbers.size() / kClipEntry - 1, 0);
    cs.adds_no_cut.push_back(pic.adds_no_cut ? 1 : 0);
    int32_t f = window.instances.count;
    if (pic.step) pic.step(window, pic.x, pic.y, pic.scale, pic.opacity, true);
    int32_t w = window.instances.count;
    pop_clip();
    // A picture stored as 3 to 5 must give exactly 2 instances now; any other number is already a
    // difference.
    bool same = w - f == pic.end - pic.first;
    // The bound is checked before the loop reads the stored numbers.
    if (static_cast<size_t>(pic.first + (w - f)) * kInstanceSize > ride.instances.size())
      ride_fault("list_pictures_same: a picture past its list", "src/ui/view_ride/rides.cpp");
    for (int32_t i = 0; same && i < w - f; ++i) {
      const double* a = window.instances.at(f + i);
      const double* b = ride.instances.data() + static_cast<size_t>(pic.first + i) * kInstanceSize;
      for (int j = 0; j < kInstanceSize; ++j)
        if (!(a[j] == b[j])) {
          same = false;
          break;
        }
    }
    // Set back after each picture and before the early return, so that the count is right on both
    // ways out.
    window.instances.count = saved;
    if (!same) return false;
  }
  window.instances.count = saved;
  return true;
}

void reuse_row_ride(WindowTree& window, const Ride& ride, NodeId node, double dx, double dy,
                    double scale, double ox, double oy, const Rect4& clip) {
  double g = append_values(window, ride);
  int32_t q = window.instances.count;
  put_ride_range(window, ride, 0, ride.count, 0, 0, g);
  // Written over the place just put, at q: the range call makes the room, notes the owners and
  // moves the count on, and this adds the row's offset and clip.
  put_row_reference(window, q, ride.group_id, 0, ride.count, g, dx, dy, node, scale, ox, oy, clip);
  rides().kept_instances += ride.count;
}

// Takes the row's offset back out of instances that were painted at their moved place, since the
// row is stored at rest. With an offset of 30, an instance at 130 goes back to 100.
void rest_moving_row(WindowTree& window, int32_t from) {
  RideState& s = rides();
  if (!s.moving_row) return;
  const MovingRow& m = *s.moving_row;
  if (m.offset_x == 0 && m.offset_y == 0) return;
  for (int32_t i = from; i < window.instances.count; ++i) {
    size_t q = static_cast<size_t>(i) * kInstanceSize;
    int32_t mask = ride_moves(window.instances.numbers, q, m.clip.data(), m.clip.size());
    shift_by_moves(window.instances.numbers.data() + q, mask, -m.offset_x, -m.offset_y);
  }
}

// Moves the rows of a frame already built by rewriting their references, without painting them.
// Answers whether any was written; their places can be gathered, sorted and without doubles, in
// changed.
bool refresh_row_refs(WindowTree& window, double time,
                      const std::function<std::optional<Point>(NodeId)>& offset_of,
                      std::vector<int32_t>* changed) {
  RideState& s = rides();
  bool wrote = false;
  for (const RowRef& r : s.row_refs) {
    if (r.place >= window.instances.count) continue;
    std::optional<Point> off = offset_of ? offset_of(r.node) : std::nullopt;
    // A row without an offset now is left as it stands.
    if (!off) continue;
    double* p = window.instances.at(r.place);
    // The whole reference is restored, because its place may hold expanded instances by now.
    std::copy(r.reference.begin(), r.reference.end(), p);
    // An offset of 12 at scale 2 with dx 5 gives 29.
    p[0] = off->x * r.scale + r.dx;
    p[1] = off->y * r.scale + r.dy;
    wrote = true;
    auto it = std::lower_bound(s.group_refs.begin(), s.group_refs.end(), r.place);
    // Flattening removes a reference from the list, so it is put back at its sorted place once it
    // stands in the frame again.
    if (it == s.group_refs.end() || *it != r.place) s.group_refs.insert(it, r.place);
    if (changed != nullptr) {
      auto c = std::lower_bound(changed->begin(), changed->end(), r.place);
      if (c == changed->end() || *c != r.place) changed->insert(c, r.place);
    }
    // Frames keep coming while the row moves, and one comes at its end.
    if (!list_motion_end()) continue;
    if (std::optional<double> end = list_motion_end()(r.node); end && *end > time) {
      window.wants_frame = true;
      // The string is never freed, so a reference to it stays valid to the end of the process.
      static const std::string& label = *new std::string("a moving row's motion");
      want_frame_at(*end, true, label);
    }
  }
  return wrote;
}

// Tells the frame output and the host about the groups released since the last call, then empties
// the queue so that each is dropped once.
void drop_released_groups() {
  RideState& s = rides();
  for (int32_t id : s.dropped_groups) {
    frame_out().forget_group(id);
    host_drop_instance_group(id);
  }
  s.dropped_groups.clear();
}

void drop_all_rides() {
  RideState& s = rides();
  // The ids must be queued before the list is cleared, or the host would keep those groups.
  for (const auto& [id, ride] : s.live_groups) s.dropped_groups.push_back(id);
  s.live_groups.clear();
  s.steadiness.clear();
  s.open_rides.clear();
  s.open_primary = 0;
  s.moving_row.reset();
  ride_table.clear();
  no_steady_table.clear();
}

// Both lists hold places of this frame, which mean nothing in the next.
void end_ride_frame() {
  RideState& s = rides();
  s.group_refs.clear();
  s.row_refs.clear();
}

// May stay empty; callers test it before they call it.
std::function<bool()>& tickers_pending() {
  static std::function<bool()> hook;
  return hook;
}

std::function<int32_t()>& effect_counter() {
  static std::function<int32_t()> hook;
  return hook;
}

bool wants_old_view_ride(bool host, bool has_old_view, bool placeholder, bool full_window,
                         bool invalidation_pending) {
  return host && has_old_view && !placeholder && !full_window && !invalidation_pending;
}

std::function<uint64_t(WindowTree&, int32_t)>& old_view_records_key() {
  static std::function<uint64_t(WindowTree&, int32_t)> hook;
  return hook;
}

namespace {

uint64_t records_key_of(WindowTree& window, NodeId node) {
  // Zero stands for "no key": old_view_ride_holds refuses a later build when it finds one.
  const int32_t* index = old_view_record_ids.get(node);
  if (index == nullptr || *index < 0 || !old_view_records_key()) return 0;
  return old_view_records_key()(window, *index);
}

}  // namespace

// Tells whether the last paint of an old view still stands: nothing it read has changed, its
// records are the same, and no ticker is waiting.
bool old_view_ride_holds(WindowTree& window, NodeId node) {
  OldViewWatch* o_ = old_view_watches.get(node);
  if (o_ == nullptr) return false;
  OldViewWatch& o = *o_;
  // A negative serial marks a paint that asked for more work and so must not be reused.
  if (o.watch.is_stale() || o.frame_serial < 0) return false;
  if (o.frame_serial != window.frame_serial) {
    // A build since the paint: it stands while the records stand where and as they were.
    const int32_t* index = old_view_record_ids.get(node);
    if (o.records_key == 0 || index == nullptr || *index != o.record ||
        records_key_of(window, node) != o.records_key)
      return false;
    // The paint is this build's too: the frames until the next build need not ask again.
    o.frame_serial = window.frame_serial;
  }
  // Asked on each call, as tickers can start after the paint without the watch or the records
  // noticing.
  return !(tickers_pending() && tickers_pending()());
}

// Runs an old view's paint under a watch and notes whether the result may be reused. Outside the
// node's own old-view ride it just paints, since nothing would be kept.
void paint_old_view(WindowTree& w, NodeId node, const std::function<void()>& paint) {
  OpenRide* r = innermost_open_ride();
  if (r == nullptr || !r->old_view || !(r->node == node)) {
    paint();
    return;
  }
  OldViewWatch* held = old_view_watches.get(node);
  if (held == nullptr) {
    OldViewWatch made;
    made.watch =
        Watch([] { paint_changed("a value an old view's paint read changed as it was painted"); });
    // Until a paint has finished cleanly the watch holds for no frame.
    made.frame_serial = -1;
    old_view_watches.set(node, std::move(made));
    held = old_view_watches.get(node);
  }
  OldViewWatch& o = *held;
  // The paint's own asks are noted apart from the frame's, then put back together.
  const bool dirty_before = w.layout_dirty;
  const double wish_before = w.wished_frame_ms;
  w.layout_dirty = false;
  w.wished_frame_ms = -1;
  // The number is compared after the paint, so an effect made on the way shows.
  const int32_t effects = effect_counter() ? effect_counter()() : 0;
  const size_t values = w.instances.pieces.size();
  std::vector<std::vector<double>> kept_deps(r->glyph_deps.begin(), r->glyph_deps.end());
  r->glyph_deps.clear();
  o.watch.run([&] { paint(); });
  if (w.instances.pieces.size() < values) w.instances.pieces.resize(values);
  // Any ask for layout or a frame, a new effect or a waiting ticker means that the next paint may
  // differ, so this one is not kept.
  const bool dirty = w.layout_dirty || w.wished_frame_ms >= 0 ||
                     (effect_counter() && effect_counter()() != effects) ||
                     (tickers_pending() && tickers_pending()());
  w.layout_dirty = dirty_before || w.layout_dirty;
  // The earlier of the two wishes wins, and -1 means none: 40 before and 25 now give 25, while 40
  // before and none now give 40.
  if (wish_before >= 0)
    w.wished_frame_ms =
        w.wished_frame_ms >= 0 ? std::min(wish_before, w.wished_frame_ms) : wish_before;
  o.frame_serial = dirty ? -1 : w.frame_serial;
  const int32_t* index = old_view_record_ids.get(node);
  o.record = index != nullptr ? *index : -1;
  o.records_key = dirty ? 0 : records_key_of(w, node);
  // The paint's glyphs join the ride's, after what it held before.
  OpenRide* again = innermost_open_ride();
  if (again != nullptr) {
    // The innermost ride was asked for again, as rides opened during the paint may have moved the
    // vector that r pointed into.
    std::vector<std::vector<double>> collected = std::move(again->glyph_deps);
    again->glyph_deps = std::move(kept_deps);
    again->glyph_deps.insert(again->glyph_deps.end(), collected.begin(), collected.end());
  }
}

}  // namespace ulra
