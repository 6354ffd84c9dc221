// Property ids, binding slots and the run records of reactive bindings.
#include "view/binding.h"

#include "layout/properties.h"
#include "signals/walks.h"

#include <array>
#include <cstdio>

namespace ulra {

namespace {

// Maps property ids to names and binding slots, keeps each node's list of bindings, and marks
// binding runs for running again. A setter drops what its slot holds, starts a getter's run, then
// stores the run in the node's list. When a source changes, notify or schedule marks the run and
// lists it on the tree, and run_begin clears those marks when it runs. Stopping clears alive
// first, so a run still named by a list does nothing. The table is indexed by id, so its order
// must match PropertyKind.
constexpr std::array<const char*, property_kind_count> kNames = {
    "Width",         "Height",       "Padding",     "Margin",      "Row",        "Grow",
    "Ground",        "Alpha",        "Offset",      "Words",       "RunsSet",    "RunsInk",
    "RunsPressed",   "RunsPicked",   "RunsMarks",   "Over",        "Shift",      "MovedBy",
    "Presses",       "Modal",        "Shapes",      "Tint",        "Radius",     "Glass",
    "Says",          "Hides",        "Focusable",   "TabStop",     "Cursor",     "Basis",
    "Ink",           "Shadow",       "MaxWidth",    "MaxHeight",   "WordsLook",  "AllowEllipsis",
    "Shrink",        "Gap",          "Wraps",       "WrapsLeast",  "Shorter",    "MinWidth",
    "LinesUp",       "LiesAlong",    "Scale",       "DrawnAs",     "OverAll",    "Stacked",
    "MovesWindow",   "KeepsHeld",    "Clips",       "BoundsInput", "OverScrim",  "Measured",
    "WordsCentered", "EllipsisPast", "Points",      "Picture",     "Drop",       "Fits",
    "OneOf",         "FitWhole",     "Turn",        "Lines",       "Fades",      "Stretch",
    "Opens",         "CutsSoftly",   "DrawnOff",    "GroundDrawn", "MinHeight",  "Aspect",
    "Nowhere",       "Edge",         "Image",       "ImageFor",    "ImageCover", "ImageContain",
    "ImageCoverAt",  "ImageFade",    "ImageIn",     "Corners",     "Bones",      "BoneWhole",
    "Comes",         "GoneEmpty",    "FillsAcross", "WordsBreaks", "WordsHalo",  "WordsEdge",
    "GlyphsBy",      "InUse",        "FlipIn",      "ClipsPast",   "LaysAnew",   "DefaultPress",
    "GroundOver",    "Ring",         "FocusRing",   "BesideOf",    "EdgeDashed", "Notch",
    "ShadowOut",     "CutAcross",    "Magnifies",   "Sticky",      "Reveals",    "TakesUnseen",
    "Rects",         "WordsOptical",
};

Rebuild* g_rebuild = nullptr;

// Slots go up to 106, so two words of 64 bits hold them all. Slot 92, for example, is bit 28 of
// word 1. The slot is not range-checked here.
bool bit(const uint64_t (&w)[2], int32_t slot) { return (w[slot / 64] >> (slot % 64)) & 1u; }
void set_bit(uint64_t (&w)[2], int32_t slot, bool on) {
  // The one is 64 bits wide because the shift goes up to 63, past what an int can take.
  uint64_t m = uint64_t{1} << (slot % 64);
  if (on) {
    w[slot / 64] |= m;
  } else {
    w[slot / 64] &= ~m;
  }
}

}  // namespace

const char* property_name(int32_t id) {
  if (id < 0 || id >= property_kind_count) return "?";
  return kNames[static_cast<size_t>(id)];
}

void write_property_name(int32_t id, std::string& sink) { sink += property_name(id); }

// Four slots each serve two ids: 89 for 14 and 94, 91 for 95 and 96, 92 for 89 and 97, 94 for 92
// and 100. This list must agree with shares_binding_slot, which bind_live_with asks before it
// reports a clash.
int32_t property_change_class(int32_t id) {
  switch (id) {
    case 14:
      return 89;
    case 60:
      return 84;
    case 78:
      return 85;
    case 87:
      return 87;
    case 88:
      return 90;
    case 89:
      return 92;
    case 90:
      return 86;
    case 91:
      return 88;
    case 92:
      return 94;
    case 93:
      return 95;
    case 94:
      return 89;
    case 95:
      return 91;
    case 96:
      return 91;
    case 97:
      return 92;
    case 98:
      return 93;
    case 99:
      return 97;
    case 100:
      return 94;
    default:
      break;
  }
  // The ids listed one by one above leave gaps, so each later range shifts down by the gaps before
  // it: 15 gives 14, 61 gives 59, 79 gives 76. From 101 on the shift stays 3, so 109 gives 106.
  if (id >= 0 && id <= 13) return id;
  if (id >= 15 && id <= 59) return id - 1;
  if (id >= 61 && id <= 77) return id - 2;
  if (id >= 79 && id <= 86) return id - 3;
  if (id >= 101 && id <= 109) return id - 3;
  // The cases and ranges cover 0 to 109, so only an id outside the table gets here. It aborts
  // because a made-up slot could replace another property's binding.
  std::fprintf(stderr, "view: property id %d outside the table\n", id);
  std::abort();
}

// For a getter, bind_live_with takes the opposite of this answer as the paint-only flag, so an id
// missing from the list has its getter run as one that only paint reads.
bool change_is_structural(int32_t id, int32_t kind) {
  if (kind == 0 || kind == 3) return true;
  switch (id) {
    case 8:
    case 16:
    case 17:
    case 18:
    case 19:
    case 44:
    case 46:
    case 47:
    case 48:
    case 51:
    case 68:
    case 92:
    case 99:
    case 105:
    case 107:
      return true;
    default:
      return false;
  }
}

bool paints_only_words(const Node& n) {
  const PaintRecord& p = n.paint;
  if (p.words.empty() && p.words_runs.empty()) return false;
  // A colour whose low byte is zero counts as drawing nothing: 0xFF000000 passes this test and
  // 0x00000001 fails it. The edge below must have both a width and such a visible colour to count.
  if (p.ground && (*p.ground & 0xFF) != 0) return false;
  if (p.edge.width > 0 && (p.edge.colour & 0xFF) != 0) return false;
  if (p.image) return false;
  if (!p.rects.empty() || !p.lines.empty() || !p.shapes.empty()) return false;
  if (p.picture) return false;
  return !n.self_drawn;
}

// -- Node binding list --

namespace {
// A run record the node no longer keeps: back to its kind's spares, or freed.
void let_go(std::shared_ptr<BindingRun>&& run) {
  // A run without a recycle function is left in the caller's pointer, which frees it on going out
  // of scope if nothing else shares it.
  if (run && run->recycle != nullptr) {
    auto* recycle = run->recycle;
    recycle(std::move(run));
  }
}
}  // namespace

bool has_binding(const Node& n, int32_t slot) {
  for (const BindingEntry& e : n.bindings) {
    if (e.slot == slot) return true;
  }
  return false;
}

void put_binding(Node& n, int32_t slot, std::function<void()> dispose, BindingRun* run) {
  for (BindingEntry& e : n.bindings) {
    if (e.slot != slot) continue;
    // The binding it replaces stops here, or its watch would go on writing.
    std::function<void()> old = std::move(e.dispose);
    e.dispose = std::move(dispose);
    e.run = run;
    if (old) old();
    return;
  }
  n.bindings.push_back(BindingEntry{slot, std::move(dispose), run, nullptr});
}

void put_getter_binding(Tree& tree, Node& n, int32_t slot, std::shared_ptr<BindingRun> run) {
  BindingRun* raw = run.get();
  Tree* t = &tree;
  for (BindingEntry& e : n.bindings) {
    if (e.slot != slot) continue;
    std::function<void()> old = std::move(e.dispose);
    std::shared_ptr<BindingRun> old_run = std::move(e.keep);
    // The closure names the record by bare address; the entry's keep is what holds the record
    // alive for it.
    e.dispose = [t, raw] { binding_detail::stop_run(*t, *raw); };
    e.run = raw;
    e.keep = std::move(run);
    // The old run is stopped before it goes to the spares. Once there it could be taken for
    // another binding, and a late stop would end that one instead.
    if (old) old();
    let_go(std::move(old_run));
    return;
  }
  n.bindings.push_back(
      BindingEntry{slot, [t, raw] { binding_detail::stop_run(*t, *raw); }, raw, std::move(run)});
}

// The cast is unchecked, so the slot must be one whose getter yields uint32_t. Testing keep leaves
// out runs from binding_effect, which are plain BindingRun records and not GetterRun.
void take_colour_writes(Node& n, int32_t slot, uint8_t which) {
  for (BindingEntry& e : n.bindings)
    if (e.slot == slot && e.run != nullptr && e.keep)
      static_cast<GetterRun<uint32_t>*>(e.run)->colour = which;
}

void drop_binding(Node& n, int32_t slot) {
  for (size_t i = 0; i < n.bindings.size(); ++i) {
    if (n.bindings[i].slot != slot) continue;
    std::function<void()> d = std::move(n.bindings[i].dispose);
    std::shared_ptr<BindingRun> run = std::move(n.bindings[i].keep);
    // The entry leaves the list before its dispose runs, so a dispose that reaches this node's
    // bindings finds neither a half-emptied entry nor a list about to shift.
    n.bindings.erase(n.bindings.begin() + static_cast<std::ptrdiff_t>(i));
    if (d) d();
    let_go(std::move(run));
    return;
  }
}

void dispose_bindings(Node& n) {
  if (n.bindings.empty()) return;
  std::vector<BindingEntry> list;
  // Disposing works on a list taken off the node, so a dispose that touches the node's bindings
  // cannot disturb this loop.
  list.swap(n.bindings);
  for (BindingEntry& e : list) {
    if (e.dispose) e.dispose();
    let_go(std::move(e.keep));
  }
  // The list's storage stays with the node for its next life.
  list.clear();
  // If a dispose bound something meanwhile, the node keeps that new list and the old storage is
  // freed.
  if (n.bindings.empty()) n.bindings.swap(list);
}

// -- Rebuild records --

Rebuild* current_rebuild() { return g_rebuild; }

// A null record is allowed: bind_live_with then treats constants as set outside a rebuild.
void with_rebuild(Rebuild* record, const std::function<void()>& body) {
  SetFor<Rebuild*> cur(g_rebuild, record);
  body();
}

bool rebuild_has_set(const Rebuild& r, int32_t slot) { return bit(r.set_slots, slot); }
bool rebuild_has_dropped(const Rebuild& r, int32_t slot) { return bit(r.dropped_slots, slot); }

void rebuild_mark(Rebuild& r, int32_t slot, bool on) {
  // Marking a slot with the state it already has changes nothing, which keeps count equal to the
  // number of set slots.
  if (bit(r.set_slots, slot) == on) return;
  set_bit(r.set_slots, slot, on);
  if (on) {
    ++r.count;
    return;
  }
  // The dropped bit stays on even if the slot is set again. Say a rebuild sets a width and a later
  // setter outside it binds that slot: drop_binding runs the rebuild's dispose, which lands here,
  // and the next rebuild's constant width is skipped instead of overwriting the newer value.
  set_bit(r.dropped_slots, slot, true);
  // The hook runs last, with the bits and the count already settled, and gets the slot that
  // emptied the record.
  if (--r.count == 0 && r.on_empty) r.on_empty(slot);
}

// -- Binding runs --

void ListedRun::forget() {
  // Never alive, queued or deferred: every list walk passes over it.
  static BindingRun* const gone = [] {
    auto* r = new BindingRun;
    r->alive = false;
    return r;
  }();
  if (run_ == nullptr) return;
  // The count goes down before keep_ is reset, since that reset may free the record.
  // GetterRun::take reuses a record only once its count is 0.
  --run_->listed;
  keep_.reset();
  run_ = gone;
  ++run_->listed;
}

namespace binding_detail {

namespace {
// The structure state a change hook reads, read once a walk: no hook the walk calls changes it,
// and one write reaches every binding of its source.
struct WalkStructure {
  uint64_t serial{0};
  bool keyed{false};
  bool batched{false};
};

WalkStructure seen_in_walk;

const WalkStructure& structure_of_walk() {
  WalkStructure& seen = seen_in_walk;
  const uint64_t serial = walk_serial();
  // Serial 0 is never served from the kept copy, so the state is read afresh on each such call.
  if (serial == 0 || serial != seen.serial) {
    seen.serial = serial;
    seen.keyed = !current_key_path_empty();
    seen.batched = structure_applying() || tree_batch_depth() > 0;
  }
  return seen;
}
}  // namespace

bool notify_marks(Tree& tree, BindingRun& r) {
  if (!r.alive) return false;
  const WalkStructure& walk = structure_of_walk();
  if (walk.keyed) {
    // Paths add up over several changes, even when the run is already deferred, until run_begin
    // clears them.
    std::vector<int32_t> path = current_key_path();
    r.key_path.insert(r.key_path.end(), path.begin(), path.end());
  } else if (!tree.laying_out && tree.frame_depth == 0) {
    tree.frame_mark = false;
  }
  if (walk.batched) {
    r.log_writes = true;
  } else {
    r.log_writes = r.slot >= 0 && !tree.publishing_time && !tree.laying_out && !tree.notifying;
  }
  if (r.deferred) return false;
  // A queued run already had this flag set by schedule_marks along with its stamp, so the two stay
  // from the same change.
  if (!r.queued) r.from_clock_or_layout = tree.publishing_time || tree.laying_out || tree.notifying;
  r.deferred = true;
  return true;
}

void notify(Tree& tree, const BindingRunRef& ref) {
  if (notify_marks(tree, *ref)) tree.deferred.push_back(ref);
}

// Only the first change before a run sets the stamp. The run writes its value under that time, so
// a change at 2.0 followed by one at 2.5 is written as of 2.0.
bool schedule_marks(Tree& tree, BindingRun& r) {
  if (!r.alive || r.queued) return false;
  r.queued = true;
  if (tree.notifying) {
    r.stamp = tree.notified_time;
  } else {
    r.stamp = tree.clock_source ? tree.clock_source() : tree.timers_time;
  }
  r.from_clock_or_layout = tree.publishing_time || tree.laying_out || tree.notifying;
  return true;
}

void schedule(Tree& tree, const BindingRunRef& ref) {
  if (!schedule_marks(tree, *ref)) return;
  tree.pending_bindings.push_back(ref);
  tree.schedule_frame();
}

void run_end(Tree& tree) { (void)tree; }

void stop_run(Tree& tree, BindingRun& r) {
  if (!r.alive) return;
  r.alive = false;
  --tree.live_binding_count;
  // The handle is copied out first because the record's own may be cleared before the watch is
  // disposed.
  Watch w = r.watch;
  // A pooled record keeps its stopped watch and its run, which names only the record and does
  // nothing while it is not alive, for its next binding.
  if (r.recycle == nullptr) {
    r.run = [] {};
    r.watch = Watch();
  }
  w.dispose();
}

// Entries are compared by address alone, since this is called from the record's destructor.
void forget_listed(Tree& tree, const BindingRun& r) {
  for (std::vector<ListedRun>* list :
       {&tree.pending_bindings, &tree.deferred, &tree.binding_scratch})
    for (ListedRun& e : *list)
      if (e.get() == &r) e.forget();
}

// The closure holds a strong reference while the hooks made in binding_effect hold weak ones, so
// the closure keeps the record alive. A second call returns at once, and the live count drops
// once.
std::function<void()> make_dispose(Tree& tree, BindingRunRef r) {
  Tree* t = &tree;
  return [t, r = std::move(r)] {
    if (!r->alive) return;
    r->alive = false;
    // Replacing the run frees the getter and writer it captured, even if the closure itself is
    // kept longer.
    r->run = [] {};
    --t->live_binding_count;
    Watch w = r->watch;
    r->watch = Watch();
    w.dispose();
  };
}

// For id 97 the text names Ring, which shares slot 92 with WordsEdge.
void rule_for_shared_slot(int32_t id, const std::source_location& loc) {
  report_rule(std::string("View::bind at ") + loc.file_name() + ":" + std::to_string(loc.line()) +
              ": " + property_name(id) +
              " shares its binding slot with another property; binding it replaces the other's "
              "binding");
}

}  // namespace binding_detail

}  // namespace ulra
