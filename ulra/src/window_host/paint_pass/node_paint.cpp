// A node's own paint: recorded once at its own origin and copied in while the recording holds,
// recordings a rebuild let go handed to the nodes it makes, spare recordings reused, stale ones
// swept when glyphs are placed anew.
#include "window_host/paint_pass/pass_state.h"

namespace ulra {

namespace paint_pass_parts {
namespace {
// Recordings of plainly painted nodes a rebuild let go, by the key of the look they were made
// from, for the nodes it makes in the same frame: a node painted with no recording of its own
// takes one whose look is its own. Emptied at the frame's end.
struct HandedRecordings {
  struct Entry {
    uint64_t key{0};
    int32_t next{-1};
    std::shared_ptr<RecordedPaint> rec;
  };
  std::vector<Entry> entries;
  std::vector<int32_t> heads;  // a power of two of chains; -1 ends one
  int32_t live{0};
  size_t any_from{0};  // entries below it may still hold a recording
  // The entry of the recording the last frame copied in at each place: a new node painted
  // there takes the one that lay where it lands before any other of its look.
  std::vector<int32_t> by_place;
  std::vector<int32_t> places;  // the places written in `by_place`

  void chain_all(size_t buckets) {
    heads.assign(buckets, -1);
    for (size_t i = 0; i < entries.size(); ++i) {
      const size_t b = entries[i].key & (buckets - 1);
      entries[i].next = heads[b];
      heads[b] = static_cast<int32_t>(i);
    }
  }
  void add(uint64_t key, std::shared_ptr<RecordedPaint> r) {
    if ((entries.size() + 1) * 2 > heads.size()) chain_all(std::max<size_t>(64, heads.size() * 2));
    const size_t b = key & (heads.size() - 1);
    const int32_t place = r->put_pass == last_keyed_pass ? r->put_at : -1;
    entries.push_back(Entry{key, heads[b], std::move(r)});
    heads[b] = static_cast<int32_t>(entries.size() - 1);
    any_from = entries.size();
    ++live;
    if (place >= 0) {
      if (by_place.size() <= static_cast<size_t>(place))
        by_place.resize(static_cast<size_t>(place) + 1, -1);
      by_place[static_cast<size_t>(place)] = heads[b];
      places.push_back(place);
    }
  }
  // The recording copied in at `place` last frame, when it is still here and `fits` accepts
  // it; its chain passes over the emptied entry.
  template <class Fits>
  std::shared_ptr<RecordedPaint> take_at(int32_t place, const Fits& fits) {
    if (live == 0 || place < 0 || static_cast<size_t>(place) >= by_place.size()) return nullptr;
    const int32_t at = by_place[static_cast<size_t>(place)];
    if (at < 0) return nullptr;
    Entry& e = entries[static_cast<size_t>(at)];
    if (!e.rec || e.rec.use_count() != 1 || !fits(*e.rec)) return nullptr;
    --live;
    return std::move(e.rec);
  }
  // The first recording under the key that `fits` accepts; entries taken before are unlinked
  // as they are passed, so many equal looks are taken one after another without a walk.
  template <class Fits>
  std::shared_ptr<RecordedPaint> take(uint64_t key, const Fits& fits) {
    if (live == 0) return nullptr;
    int32_t* link = &heads[key & (heads.size() - 1)];
    while (*link >= 0) {
      Entry& e = entries[static_cast<size_t>(*link)];
      if (!e.rec) {
        *link = e.next;
        continue;
      }
      if (e.key == key && e.rec.use_count() == 1 && fits(*e.rec)) {
        *link = e.next;
        --live;
        return std::move(e.rec);
      }
      link = &e.next;
    }
    return nullptr;
  }
  // Any recording, for its storage; its chain passes over the emptied entry.
  std::shared_ptr<RecordedPaint> take_any() {
    while (live > 0 && any_from > 0) {
      Entry& e = entries[--any_from];
      if (!e.rec) continue;
      std::shared_ptr<RecordedPaint> r = std::move(e.rec);
      --live;
      if (r.use_count() == 1) return r;
    }
    return nullptr;
  }
  void clear() {
    entries.clear();
    for (int32_t p : places) by_place[static_cast<size_t>(p)] = -1;
    places.clear();
    any_from = 0;
    if (!heads.empty()) std::fill(heads.begin(), heads.end(), -1);
    live = 0;
  }
};
HandedRecordings handed_recordings;
StalePaintSweep sweep_state;
}  // namespace
}  // namespace paint_pass_parts

StalePaintSweep& stale_paint_sweep() {
  using namespace paint_pass_parts;
  return sweep_state;
}

void sweep_stale_paint(double s) {
  using namespace paint_pass_parts;
  StalePaintSweep& sw = sweep_state;
  // The atlas counts its placements; another count means glyphs were placed anew.
  const int32_t atlas = frame_atlas_generation();
  if (atlas != sw.atlas) {
    sw.atlas = atlas;
    sw.force = true;
  }
  if (!sw.force && sw.scale && *sw.scale == s) return;
  sw.force = false;
  sw.scale = s;
  ++sw.sweeps;
  // Recordings waiting for a new node are held by no table this sweep reads.
  handed_recordings.clear();
  // Cells are held at the scale the words painters place glyphs at.
  const double placed_at = text_engine().device_scale;
  std::vector<NodeId> gone;
  for (const NodeId& id : recorded_paint_table.entries()) {
    const std::shared_ptr<RecordedPaint>* r = recorded_paint_table.get(id);
    if (r && *r && !(*r)->glyph_deps.empty() &&
        !glyphs_still_placed((*r)->glyph_deps, placed_at, false))
      gone.push_back(id);
  }
  for (const NodeId& id : gone) recorded_paint_table.remove(id);
  if (!gone.empty()) ++rides().picture_generation;
  gone.clear();
  for (const NodeId& id : ride_table.entries()) {
    const std::shared_ptr<Ride>* r = ride_table.get(id);
    if (r == nullptr || !*r) continue;
    for (const std::vector<double>& deps : (*r)->glyph_deps)
      if (!deps.empty() && !glyphs_still_placed(deps, placed_at, false)) {
        gone.push_back(id);
        break;
      }
  }
  for (const NodeId& id : gone) ride_release(id);
}

namespace paint_pass_parts {
namespace {

// Recordings given up this frame. Whether another holder still shares one is asked as it is
// taken, when its storage is read anyway: asked as it is given up, it cost a cache miss for
// every node a rebuild lets go.
std::vector<std::shared_ptr<RecordedPaint>> spare_recordings;

std::shared_ptr<RecordedPaint> spare_recording() {
  while (!spare_recordings.empty()) {
    std::shared_ptr<RecordedPaint> r = std::move(spare_recordings.back());
    spare_recordings.pop_back();
    if (r.use_count() == 1) return r;
  }
  if (std::shared_ptr<RecordedPaint> r = handed_recordings.take_any()) return r;
  return std::make_shared<RecordedPaint>();
}
}  // namespace
}  // namespace paint_pass_parts

void drop_recording(NodeId id) {
  using namespace paint_pass_parts;
  if (std::shared_ptr<RecordedPaint>* r = recorded_paint_table.get(id);
      r != nullptr && *r && spare_recordings.size() < 4096)
    spare_recordings.push_back(std::move(*r));
  recorded_paint_table.remove(id);
}

void forget_spare_recordings() {
  using namespace paint_pass_parts;
  spare_recordings.clear();
  handed_recordings.clear();
}

bool hand_over_recording(NodeId gone) {
  using namespace paint_pass_parts;
  std::shared_ptr<RecordedPaint>* r = recorded_paint_table.get(gone);
  if (r == nullptr || !*r || !(*r)->look_kept || (*r)->colours.stale) return false;
  const uint64_t key = (*r)->look_key;
  handed_recordings.add(key, std::move(*r));
  recorded_paint_table.remove(gone);
  return true;
}

void prefetch_repainted(const Tree& tree, NodeId id) {
  using namespace paint_pass_parts;
  if (id.slot < 0 || id.slot >= tree.size()) return;
  const Node& n = tree.node(id.slot);
  __builtin_prefetch(&n.generation);
  __builtin_prefetch(&n.repaint_change);
  const size_t slot = static_cast<size_t>(id.slot);
  if (slot < painted_at.size()) __builtin_prefetch(&painted_at[slot]);
  if (slot < stamps.size()) __builtin_prefetch(&stamps[slot]);
  // The recording's flags, and its use count, which make_shared put just before it.
  if (const std::shared_ptr<RecordedPaint>* r = recorded_paint_table.get(id); r != nullptr && *r) {
    const char* at = reinterpret_cast<const char*>(r->get());
    __builtin_prefetch(at - 16);
    __builtin_prefetch(&(*r)->colours);
  }
}

void repainted_recording(Tree& tree, NodeId id) {
  using namespace paint_pass_parts;
  const uint8_t change = tree.is_live(id) ? tree.take_repaint_change(id.slot) : 2;
  if (PaintedAt* e = painted_at_of(id.slot, id.generation, in_place.pass))
    e->changes = std::max(e->changes, change);
  std::shared_ptr<RecordedPaint>* r = recorded_paint_table.get(id);
  // A node made anew holds no recording yet: there is nothing to let go.
  if (r == nullptr) return;
  if (*r && r->use_count() == 1 && (*r)->colours.able) {
    // Taken already this frame (0) leaves the recording as the first take left it.
    if (change == 1 || (change == 0 && (*r)->colours.stale)) {
      (*r)->colours.stale = true;
      return;
    }
  }
  drop_recording(id);
}

void clear_recording(RecordedPaint& r) {
  // Every value back to its made one, the lists emptied but keeping their storage. Set one by
  // one: assigning a whole blank recording costs more than the recording itself.
  static const RecordedPaint blank;
  PaintRecording& g = r.recording;
  const PaintRecording& b = blank.recording;
  g.instances.clear();
  g.owners.clear();
  g.classes.clear();
  // The block is handed out only with pieces: a recording that listed none left it as made,
  // and is spared the look at it (a cache miss a node in a recolour).
  const bool had_pieces = !g.pieces.empty();
  g.pieces.clear();
  g.pieces_key = b.pieces_key;
  g.snaps.clear();
  // A block still listed by the window's pieces is not this recording's alone.
  if (!g.piece_blocks)
    g.piece_blocks = std::make_shared<PieceBlock>();
  else if (had_pieces && g.piece_blocks.use_count() == 1)
    *g.piece_blocks = PieceBlock{};
  else if (had_pieces)
    g.piece_blocks = std::make_shared<PieceBlock>();
  g.glass_index = b.glass_index;
  g.glass_group = b.glass_group;
  g.glass_off = b.glass_off;
  g.scale = b.scale;
  g.x_at = b.x_at;
  g.centre_x = b.centre_x;
  g.centre_y = b.centre_y;
  g.box_end = b.box_end;
  g.edge_apart = b.edge_apart;
  g.edge_index = b.edge_index;
  g.overflow_start = b.overflow_start;
  g.overflow_end = b.overflow_end;
  g.width = b.width;
  g.height = b.height;
  r.theme_stamp = blank.theme_stamp;
  r.theme_bound = blank.theme_bound;
  r.scale_bound = blank.scale_bound;
  r.scale = blank.scale;
  r.x_phase = blank.x_phase;
  r.border_above = blank.border_above;
  r.pivot_x = blank.pivot_x;
  r.pivot_y = blank.pivot_y;
  r.border_index = blank.border_index;
  r.has_text = blank.has_text;
  r.glyph_deps.clear();
  r.glyph_pieces.clear();
  r.links.words.reset();
  r.links.areas.clear();
  r.links.held.reset();
  r.pressed_link = blank.pressed_link;
  r.colours = blank.colours;
  r.placed_groups.clear();
  r.look_key = blank.look_key;
  r.look_kept = blank.look_kept;  // what `look` holds is read only while this is set
  r.written = next_recording_write();
  r.put_at = blank.put_at;
  r.put_pass = blank.put_pass;
  // A field added to either record must be reset above.
  static_assert(sizeof(PaintRecording) == 232 && sizeof(RecordedPaint) == 656,
                "reset every field of a recording in clear_recording");
}

NodeRecorder& node_recorder() {
  static NodeRecorder recorder = record_node_plainly;
  return recorder;
}

namespace paint_pass_parts {
namespace {

// The installed recorder is nearly always the node painter: called straight, a fresh node pays
// no call through the hook's function object.
void run_node_recorder(RecordedPaint& out, WindowTree& window, const Tree& tree, const Node& n,
                       double width, double height, bool border_above) {
  using Plain =
      void (*)(RecordedPaint&, WindowTree&, const Tree&, const Node&, double, double, bool);
  const NodeRecorder& recorder = node_recorder();
  if (const Plain* f = recorder.target<Plain>(); f != nullptr && *f == &record_node_paint)
    record_node_paint(out, window, tree, n, width, height, border_above);
  else
    recorder(out, window, tree, n, width, height, border_above);
}

}  // namespace
}  // namespace paint_pass_parts

void record_node_plainly(RecordedPaint& out, WindowTree& window, const Tree& tree, const Node& n,
                         double width, double height, bool border_above) {
  using namespace paint_pass_parts;
  clear_recording(out);
  InstanceArray& arr = window.instances;
  const int32_t start = arr.count;
  const PaintRecord& p = drawn_paint_record(n);
  if (p.shadow.size > 0 && (p.shadow.colour & 0xffu) != 0) {
    push_inst(arr, 0, 0, width, height, p.radius, static_cast<double>(InstanceKind::shadow),
              p.shadow.size, 0, p.shadow.colour, 1.0, 0, 0, 0, 1.0);
  }
  uint32_t ground = p.ground_over.value_or(p.ground.value_or(0));
  bool edge_now = p.edge.width > 0 && p.edge.colour != 0 && !border_above;
  const GroundBox& gd = tree.ground_drawn(node_being_recorded());
  if (!gd.is_zero()) {
    // A ground drawn off the laid box keeps the edge on the box.
    if (ground != 0)
      push_box(arr, gd.dx, gd.dy, std::max(0.0, width + gd.dw), std::max(0.0, height + gd.dh),
               p.radius, ground, 0, 0, 1.0);
    if (edge_now) push_box(arr, 0, 0, width, height, p.radius, 0, p.edge.width, p.edge.colour, 1.0);
  } else if (ground != 0 || edge_now) {
    push_box(arr, 0, 0, width, height, p.radius, ground, edge_now ? p.edge.width : 0,
             edge_now ? p.edge.colour : 0, 1.0);
  }
  if (!p.words.empty()) {
    // The words as one run box of their laid line; the text painter replaces this.
    double size = p.words_look.size;
    double run = std::min(width, size * 0.5 * static_cast<double>(p.words.size()));
    push_inst(arr, 0, std::max(0.0, (height - p.words_look.line_height) / 2), run,
              p.words_look.line_height, 0, static_cast<double>(InstanceKind::glyph), size, 0,
              p.ink.value_or(0x000000ffu), 1.0, 0, static_cast<double>(p.words.size()), 0, 0);
    out.has_text = true;
  }
  if (border_above && p.edge.width > 0) {
    out.border_index = arr.count - start;
    push_box(arr, 0, 0, width, height, p.radius, 0, p.edge.width, p.edge.colour, 1.0);
  }
  out.recording.instances.assign(
      arr.numbers.begin() + static_cast<ptrdiff_t>(start) * kInstanceSize,
      arr.numbers.begin() + static_cast<ptrdiff_t>(arr.count) * kInstanceSize);
  out.recording.width = width;
  out.recording.height = height;
  out.recording.box_end = out.recording.count();
  arr.count = start;
}

namespace paint_pass_parts {
namespace {

// The steps of painting one view node, each taken into the flattened paint_view_node.

// What paints the node live each frame, besides its recording.
struct LivePainters {
  bool field, stream, picture, image;
};

// A border drawn after what lies inside the box.
bool node_border_above(const Tree& tree, const Node& n, const LivePainters& lv, bool extras_draw) {
  const PaintRecord& p = n.paint;
  bool live_child = false;
  for (int32_t c : n.children)
    if (tree.node(c).alive) {
      live_child = true;
      break;
    }
  return p.edge.width > 0 &&
         (live_child || lv.picture || lv.image || !p.words.empty() || !p.words_runs.empty() ||
          !p.shapes.empty() || lv.field || lv.stream || extras_draw);
}

// A node without a recording takes the recording of a node let go whose look was its own.
void take_handed_recording(WindowTree& w, Tree& tree, NodeId id, Node& n, double width,
                           double height, bool border_above,
                           std::shared_ptr<RecordedPaint>*& held) {
  if (std::optional<PlainLook> look = plain_look(tree, id, n, width, height, border_above, false)) {
    auto fits = [&](const RecordedPaint& r) { return recorded_look_is(r, n, *look); };
    // The one that lay where this node lands first, told by its fields: its copy there may
    // stand as it is. Another is looked up by the look's key.
    std::shared_ptr<RecordedPaint> taken = handed_recordings.take_at(w.instances.count, fits);
    if (!taken) {
      key_look(*look, n);
      taken = handed_recordings.take(look->key, fits);
    }
    if (taken) {
      recorded_paint_table.set(id, std::move(taken));
      held = recorded_paint_table.get(id);
      ++stats.recordings_handed;
    }
  }
}

// Whether the recording held still paints the node as it is now.
bool recording_holds(const WindowTree& w, NodeId id, const Node& n,
                     std::shared_ptr<RecordedPaint>* held, bool border_above, double offset_x) {
  bool reuse = held != nullptr && *held;
  // A new ground alone is written into the recording's boxes; else it is recorded again.
  if (reuse && (*held)->colours.stale)
    reuse = held->use_count() == 1 && recolour_recording(**held, n);
  if (reuse) {
    const RecordedPaint& r = **held;
    reuse = (!r.theme_bound || r.theme_stamp == theme_gen) &&
            (!r.scale_bound || r.scale == w.scale) && r.border_above == border_above;
    // Its glyphs must still sit in the atlas cells it samples (the check stamps them used).
    reuse =
        reuse && (r.glyph_deps.empty() || !glyph_deps_hold() || glyph_deps_hold()(r.glyph_deps));
    // A press that moved onto, off or between its links shows them anew.
    if (reuse && r.links.words)
      reuse = pressed_link_of(*r.links.words, stable_id_of(id)) == r.pressed_link;
    if (reuse && r.has_text) {
      // A fractional move keeps the recording when its glyphs take their new phase.
      const NodePaintExtras* ex = paint_extras.slot_count() ? paint_extras.get(id) : nullptr;
      const bool no_look = !(ex && ex->halo_radius > 0);
      const bool whole = is_whole_multiple(offset_x - r.x_phase, w.scale);
      reuse = r.scale == w.scale &&
              (whole || (no_look && !r.glyph_pieces.empty() &&
                         rephase_glyphs((*held)->glyph_pieces, offset_x, w.scale)));
      if (reuse) (*held)->x_phase = offset_x;
      // Glyphs placed in their new phase wrote the recording's instances.
      if (reuse && !whole) (*held)->written = next_recording_write();
    }
  }
  return reuse;
}

// Recorded again where it lies, into the recording it had or one given up.
void record_node_again(WindowTree& w, Tree& tree, int32_t slot, NodeId id, Node& n, double width,
                       double height, bool border_above, bool turn_origin, double offset_x,
                       std::shared_ptr<RecordedPaint>*& held) {
  push_clip_none();
  const NodeId outer = node_being_recorded();
  node_being_recorded() = id;
  std::shared_ptr<RecordedPaint> rec =
      held != nullptr && *held && held->use_count() == 1 ? *held : spare_recording();
  run_node_recorder(*rec, w, tree, n, width, height, border_above);
  node_being_recorded() = outer;
  pop_clip();
  rec->scale = w.scale;
  rec->x_phase = offset_x;
  rec->theme_stamp = theme_gen;
  rec->border_above = border_above;
  if (turn_origin) {
    Point a = tree.scale_anchor(slot, width, height);
    rec->pivot_x = a.x;
    rec->pivot_y = a.y;
  }
  if (held == nullptr || held->get() != rec.get()) {
    recorded_paint_table.set(id, rec);
    held = recorded_paint_table.get(id);
  }
  ++stats.recordings_made;
}

// Whether the copy stands as a part of the frame, and whether its border comes last.
struct CopyPart {
  bool part, border_last;
};

// A copy that only its own numbers make (no pieces, glass, owners, border taken out for after
// the children, live painter, scale, turn or insets) is a part of the frame: where the last
// frame left the same copy at the same place it stands, and is not compared again.
CopyPart copy_recording_in(WindowTree& w, int32_t slot, NodeId id,
                           std::shared_ptr<RecordedPaint>* held, const LivePainters& lv, double x,
                           double y, double opacity, double scale, double turn,
                           const BoxShift& insets, uint64_t clip_hash) {
  const RecordedPaint& rec = **held;
  const int32_t S = w.instances.count;
  const int32_t n_own = rec.recording.count();
  const bool border_last = rec.border_index >= 0 && rec.border_index == n_own - 1;
  const bool part = copy_may_stand && (rec.border_index < 0 || border_last) &&
                    rec.recording.pieces.empty() && rec.recording.glass_index < 0 &&
                    !blit_owner_hook() && !lv.field && !lv.stream && !lv.picture && !lv.image &&
                    scale == 1 && turn == 0 && insets.dx == 0 && insets.dy == 0 && insets.dw == 0 &&
                    insets.dh == 0 && !insets.corners;
  const uint64_t stamp = part ? copy_stamp(rec, x, y, opacity, w.scale, clip_hash) : 0;
  if (part && kept_runs.keep_part(w.instances, copy_key(rec), stamp)) {
    ++stats.copies_left;
  } else {
    view_blit(
        w.instances, (static_cast<int64_t>(id.generation) << 32) | static_cast<uint32_t>(slot),
        rec.recording, x, y, opacity, x, y, insets, w.scale, part && border_last ? n_own - 1 : -1);
    if (part) kept_runs.end_part(w.instances);
  }
  if (part && border_last) {
    const std::vector<double>& clip = clip_stack().numbers;
    if (clip.size() < kClipEntry) fatal_error("paint_view_node: no clip pushed");
    part_border.rec = *held;
    part_border.index = n_own - 1;
    part_border.x = x;
    part_border.y = y;
    part_border.opacity = opacity;
    part_border.scale = w.scale;
    std::copy_n(clip.end() - kClipEntry, kClipEntry, part_border.clip.begin());
    part_border_held = true;
    // Its numbers follow from what the copy's do: the copy's stamp stands for them too.
    part_border_key = copy_key(rec) ^ 1;
    part_border_stamp = stamp;
  }
  (*held)->put_at = part ? S : -1;
  (*held)->put_pass = running != nullptr ? running->number : 0;
  return {part, border_last};
}

// A scaled node's copy is scaled about its corner.
void scale_copy_about_corner(WindowTree& w, int32_t S, double x, double y, double scale) {
  for (int32_t i = S; i < w.instances.count; ++i) {
    double* q = w.instances.at(i);
    q[0] = x + (q[0] - x) * scale;
    q[1] = y + (q[1] - y) * scale;
    q[2] *= scale;
    q[3] *= scale;
    q[4] *= scale;
    for (int k = 36; k < 40; ++k) q[k] *= scale;
    if (q[5] != 5 && q[5] != 6) q[6] *= scale;
  }
}

// Live painters, never recorded; a ride or row holding them is never kept. A node that shows a
// placeholder runs none of them.
void run_live_painters(WindowTree& w, NodeId id, const Node& n, const LivePainters& lv, double x,
                       double y, double opacity, double scale, const BoxShift& insets) {
  bool live = lv.field || lv.stream || lv.picture || lv.image;
  if (live) {
    note_live_paint();
    const NodePaintExtras* ex = paint_extras.slot_count() ? paint_extras.get(id) : nullptr;
    live = !(ex && ex->placeholder != 0);
  }
  const double width = n.painted->width, height = n.painted->height;
  if (live && lv.picture) note_picture(w, id, x, y, scale, opacity, true, *picture_steps.get(id));
  if (live && lv.image) note_picture(w, id, x, y, scale, opacity, true, node_image_step(id));
  if (live && lv.field) {
    spoil_open_ride();
    spoil_moving_row();
    (*field_painters.get(id))(w, x, y, width* scale, height* scale, scale, opacity);
  }
  if (live && lv.stream) {
    spoil_open_ride();
    spoil_moving_row();
    // The picture fills the content box inside the node's insets.
    double r = n.paint.radius * scale;
    stream_node_paint(w, **stream_views.get(id), x + scale * insets.dx, y + scale * insets.dy,
                      std::max(0.0, width + insets.dw) * scale,
                      std::max(0.0, height + insets.dh) * scale, std::nullopt, {r, r, r, r});
  }
}

// Turn about the box centre, or the node's own origin.
void turn_copy(WindowTree& w, const Node& n, const RecordedPaint& rec, const LivePainters& lv,
               bool turn_origin, int32_t S, double x, double y, double scale, double turn) {
  ClipEntry c = top_clip_entry();
  const double width = n.painted->width, height = n.painted->height;
  double px = x + width * scale / 2, py = y + height * scale / 2;
  if (turn_origin) {
    if (lv.picture || lv.image) {
      std::tie(px, py) = instances_centre(w.instances.numbers, S, w.instances.count);
    } else {
      px = x + rec.pivot_x * scale;
      py = y + rec.pivot_y * scale;
    }
  }
  turn_instances(w.instances.numbers, S, w.instances.count, turn, px, py, {c[0], c[1], c[2], c[3]});
}

}  // namespace
}  // namespace paint_pass_parts

// Run for every node painted: what it calls in this unit is taken in.
[[gnu::flatten]] int32_t paint_view_node(WindowTree& w, Tree& tree, int32_t slot, double x,
                                         double y, double opacity, double scale, double offset_x,
                                         double /*offset_y*/, double turn, const BoxShift& insets) {
  using namespace paint_pass_parts;
  Node& n = tree.node(slot);
  NodeId id{slot, n.generation};
  const PaintRecord& p = n.paint;
  // Read before a recording can run a pass of its own.
  const uint64_t clip_hash = copy_clip_hash;
  const LivePainters lv{held_in(field_painters, id), held_in(stream_views, id),
                        held_in(picture_steps, id), p.image != nullptr};
  // The node is the walk's own, live: its scale origin is read where it lies.
  const bool turn_origin = n.alive && !(p.scale_origin == ScaleOrigin{});
  // Nothing of its own to draw: its recording goes.
  const bool extras_draw = extras_draw_of(tree, n);
  if (!p.draws_anything(p.ring, false) && !lv.field && !lv.stream && !lv.picture && !extras_draw) {
    recorded_paint_table.remove(id);
    outline_cache_entries.remove(id);
    tree_paint_records.remove(id);
    return -1;
  }
  const double width = n.painted->width, height = n.painted->height;
  const bool border_above = node_border_above(tree, n, lv, extras_draw);
  std::shared_ptr<RecordedPaint>* held = recorded_paint_table.get(id);
  if ((held == nullptr || !*held) && handed_recordings.live > 0 && !lv.field && !lv.stream &&
      !lv.picture && !turn_origin)
    take_handed_recording(w, tree, id, n, width, height, border_above, held);
  if (!recording_holds(w, id, n, held, border_above, offset_x))
    record_node_again(w, tree, slot, id, n, width, height, border_above, turn_origin, offset_x,
                      held);
  const RecordedPaint& rec = **held;
  add_glyph_deps(rec.glyph_deps);
  const int32_t S = w.instances.count;
  const CopyPart cp =
      copy_recording_in(w, slot, id, held, lv, x, y, opacity, scale, turn, insets, clip_hash);
  if (scale != 1) scale_copy_about_corner(w, S, x, y, scale);
  run_live_painters(w, id, n, lv, x, y, opacity, scale, insets);
  if (turn != 0) turn_copy(w, n, rec, lv, turn_origin, S, x, y, scale, turn);
  ++stats.nodes_painted;
  return rec.border_index >= 0 && !(cp.part && cp.border_last) ? S + rec.border_index : -1;
}

}  // namespace ulra
