#pragma once
// Property ids and their binding slots, and the binder every property setter goes through:
// a constant is written at once, a getter follows its sources through a binding run that
// the frame's bindings phase (or a drain of the deferred list) runs again.
#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <source_location>
#include <string>
#include <type_traits>
#include <utility>
#include <variant>

#include "layout/properties.h"
#include "signals/signal.h"
#include "signals/watch.h"
#include "view/builders.h"
#include "view/small_fn.h"
#include "view/tree.h"

namespace ulra {

// The node properties by id, 0 Width to 109 WordsOptical.
enum class PropertyKind : int32_t {
  Width,
  Height,
  Padding,
  Margin,
  Row,
  Grow,
  Ground,
  Alpha,
  Offset,
  Words,
  RunsSet,
  RunsInk,
  RunsPressed,
  RunsPicked,
  RunsMarks,
  Over,
  Shift,
  MovedBy,
  Presses,
  Modal,
  Shapes,
  Tint,
  Radius,
  Glass,
  Says,
  Hides,
  Focusable,
  TabStop,
  Cursor,
  Basis,
  Ink,
  Shadow,
  MaxWidth,
  MaxHeight,
  WordsLook,
  AllowEllipsis,
  Shrink,
  Gap,
  Wraps,
  WrapsLeast,
  Shorter,
  MinWidth,
  LinesUp,
  LiesAlong,
  Scale,
  DrawnAs,
  OverAll,
  Stacked,
  MovesWindow,
  KeepsHeld,
  Clips,
  BoundsInput,
  OverScrim,
  Measured,
  WordsCentered,
  EllipsisPast,
  Points,
  Picture,
  Drop,
  Fits,
  OneOf,
  FitWhole,
  Turn,
  Lines,
  Fades,
  Stretch,
  Opens,
  CutsSoftly,
  DrawnOff,
  GroundDrawn,
  MinHeight,
  Aspect,
  Nowhere,
  Edge,
  Image,
  ImageFor,
  ImageCover,
  ImageContain,
  ImageCoverAt,
  ImageFade,
  ImageIn,
  Corners,
  Bones,
  BoneWhole,
  Comes,
  GoneEmpty,
  FillsAcross,
  WordsBreaks,
  WordsHalo,
  WordsEdge,
  GlyphsBy,
  InUse,
  FlipIn,
  ClipsPast,
  LaysAnew,
  DefaultPress,
  GroundOver,
  Ring,
  FocusRing,
  BesideOf,
  EdgeDashed,
  Notch,
  ShadowOut,
  CutAcross,
  Magnifies,
  Sticky,
  Reveals,
  TakesUnseen,
  Rects,
  WordsOptical,
};
inline constexpr int32_t property_kind_count = 110;

// The printed name of an id ("?" outside the table).
const char* property_name(int32_t id);
// Writes the name of the id to a text sink.
void write_property_name(int32_t id, std::string& sink);
// The binding slot of an id, 0 to 106 (96 is never produced).
int32_t property_change_class(int32_t id);
// True for ChangeKind 0 and 3 and for the ids whose changes move boxes or input.
bool change_is_structural(int32_t id, int32_t kind);
// Words to draw and nothing else.
bool paints_only_words(const Node& n);
// The ids that share a slot with another id; no setter binds them.
// Inline, so a setter's own id folds away.
constexpr bool shares_binding_slot(int32_t id) {
  switch (id) {
    case 14:
    case 94:
    case 95:
    case 96:
    case 89:
    case 97:
    case 92:
    case 100:
      return true;
    default:
      return false;
  }
}

// A setter's value: a constant (is) or a getter (by).
// A getter is held inside the value when its closure is small.
template <class T>
struct Live {
  std::variant<T, SmallFn<T()>> value;
  Live(T v) : value(std::move(v)) {}  // NOLINT: constants convert
  template <class F>
    requires(std::is_invocable_r_v<T, F> && !std::is_convertible_v<F, T>)
  Live(F f) : value(SmallFn<T()>(std::move(f))) {}  // NOLINT
  static Live is(T v) { return Live(std::move(v)); }
  static Live by(std::function<T()> f) { return Live(std::move(f)); }
  bool is_constant() const { return value.index() == 0; }
};

// -- Node binding list --
bool has_binding(const Node& n, int32_t slot);
// Replaces an entry of the slot (disposing the old binding) or appends one; run is the
// getter's run record, when there is one.
void put_binding(Node& n, int32_t slot, std::function<void()> dispose, BindingRun* run = nullptr);
// The same for a getter's run record, which the entry keeps.
void put_getter_binding(Tree& tree, Node& n, int32_t slot, std::shared_ptr<BindingRun> run);
void drop_binding(Node& n, int32_t slot);
// The getter's run bound in the slot (a ground or ink colour, by which) writes its colours
// through write_colour from now on.
void take_colour_writes(Node& n, int32_t slot, uint8_t which);
// Disposes every binding of the node (its removal).
void dispose_bindings(Node& n);

// -- Rebuild records --
Rebuild* current_rebuild();
// Runs body with record as the current rebuild record.
void with_rebuild(Rebuild* record, const std::function<void()>& body);
bool rebuild_has_set(const Rebuild& r, int32_t slot);
bool rebuild_has_dropped(const Rebuild& r, int32_t slot);
void rebuild_mark(Rebuild& r, int32_t slot, bool on);

inline void mark_built(View) {}

namespace binding_detail {
void notify(Tree& tree, const BindingRunRef& r);
void schedule(Tree& tree, const BindingRunRef& r);
// The marks of notify and schedule; true when the run is to be listed (the caller lists it, so
// a hook makes the run's reference only for a run not listed yet).
bool notify_marks(Tree& tree, BindingRun& r);
bool schedule_marks(Tree& tree, BindingRun& r);
// A colour only paint reads (1 ground, 2 ink) written into the node and marked for its repaint,
// as the ground and ink writers and a repaint's change mark do.
// Here, not in the source file: it runs once a recoloured node, from the run's own step.
inline void write_colour(Tree& tree, int32_t slot, Node& n, uint8_t which, uint32_t v) {
  if (which == 1) {
    n.paint.ground = v;
    tree.mark_repaint_as(slot, true);
  } else {
    n.paint.ink = v;
    tree.mark_repaint_as(slot, false);
  }
}
inline void run_begin(Tree& tree, BindingRun& r, bool& go) {
  r.queued = false;
  r.deferred = false;
  go = false;
  if (!r.alive) {
    r.key_path.clear();
    return;
  }
  if (r.watch.is_paused()) {
    r.watch.invalidate();
    r.key_path.clear();
    return;
  }
  ++tree.stats.bindings_run;
  r.key_path.clear();
  go = true;
}
void run_end(Tree& tree);
std::function<void()> make_dispose(Tree& tree, BindingRunRef r);
// Ends a run record's life: it runs no more and its watch stops.
void stop_run(Tree& tree, BindingRun& r);
// The tree's run lists name the record no more; for a record going while still listed.
void forget_listed(Tree& tree, const BindingRun& r);
inline void log_change(Tree& tree, int32_t slot, int32_t kind) {
  if (!tree.log_writes || kind == 4) return;
  tree.property_change_log.push_back(PropertyChange{slot, tree.now()});
  cap_log(tree.property_change_log);
}
void rule_for_shared_slot(int32_t id, const std::source_location& loc);
}  // namespace binding_detail

// A reactive binding: runs the getter under a watch and hands each value to the guarded
// writer; answers the dispose closure.
template <class T>
std::function<void()> binding_effect(Tree& tree, std::function<T()> getter,
                                     std::function<void(const T&)> guarded, int32_t slot,
                                     BindingRun** made = nullptr, bool paint_only = false) {
  auto rec = std::make_shared<BindingRun>();
  rec->slot = slot;
  rec->paint_only = paint_only;
  if (made != nullptr) *made = rec.get();
  std::weak_ptr<BindingRun> weak = rec;
  Tree* t = &tree;
  rec->watch = watch([t, weak] {
    if (auto r = weak.lock()) binding_detail::schedule(*t, r);
  });
  rec->watch.on_change([t, weak] {
    if (auto r = weak.lock()) binding_detail::notify(*t, r);
  });
  BindingRun* raw = rec.get();
  rec->run = [t, raw, getter = std::move(getter), guarded = std::move(guarded)] {
    bool go = false;
    binding_detail::run_begin(*t, *raw, go);
    if (!go) return;
    int32_t prev_slot = t->binding_node_slot;
    t->binding_node_slot = raw->slot;
    struct RestoreSlot {
      Tree* t;
      int32_t s;
      ~RestoreSlot() { t->binding_node_slot = s; }
    } restore_slot{t, prev_slot};
    T value = raw->watch.run(getter);
    SetFor<double> time(t->time_override, raw->stamp);
    raw->stamp = -1.0;
    SetFor<bool> clock(t->apply_from_clock, raw->from_clock_or_layout);
    SetFor<bool> logs(t->log_writes, raw->log_writes);
    raw->log_writes = false;
    DepthGuard apply(t->apply_depth);
    untracked([&] { guarded(value); });
  };
  rec->run();
  ++tree.live_binding_count;
  return binding_detail::make_dispose(tree, std::move(rec));
}

// A getter's binding in one record: the getter, the guarded writer and the last value
// written live here, and every closure made for it holds only the record's address (small
// enough to sit inside the closure), so binding a getter allocates the record and nothing else.
template <class T>
struct GetterRun final : BindingRun, std::enable_shared_from_this<GetterRun<T>> {
  Tree* tree{nullptr};
  int32_t generation{0};
  int32_t kind{0};
  bool getter_paint_only{false};
  SmallFn<T()> getter;
  std::function<void(Node&, const T&)> writer;
  bool (*eq)(const T&, const T&){nullptr};
  std::optional<T> prev;
  // A ground (1) or ink (2) colour: written without the general writer (see write_colour).
  uint8_t colour{0};

  // Its watch may outlive it in the node's scope: stopped here, so no callback reaches a
  // record that is gone.
  ~GetterRun() {
    if (watch.cell() != nullptr) watch.dispose();
    if (listed != 0 && tree != nullptr) binding_detail::forget_listed(*tree, *this);
  }

  // Records let go by their nodes, kept for the next bindings of this kind: a rebuild that
  // binds the same getters again makes no new record. Never destroyed, as a record's watch
  // must not be stopped after the reactive runtime is gone.
  static std::vector<std::shared_ptr<GetterRun>>& spare() {
    static auto* list = new std::vector<std::shared_ptr<GetterRun>>;
    return *list;
  }
  static constexpr size_t kSpareMost = 4096;

  static void put_back(std::shared_ptr<BindingRun>&& r) {
    std::vector<std::shared_ptr<GetterRun>>& list = spare();
    auto rec = std::static_pointer_cast<GetterRun>(std::move(r));
    // What the getter captured goes now, not when the record is next taken.
    rec->getter = nullptr;
    rec->writer = nullptr;
    rec->prev.reset();
    // A listed record's entries name it by address: it stays until they are gone.
    if (list.size() < kSpareMost || rec->listed != 0) list.push_back(std::move(rec));
  }

  // A spare record no list holds any more, made as new; or a new one.
  static std::shared_ptr<GetterRun> take() {
    std::vector<std::shared_ptr<GetterRun>>& list = spare();
    // A record still on a pending list is left for a later take.
    for (size_t looked = 0; looked < 4 && looked < list.size(); ++looked) {
      size_t i = list.size() - 1 - looked;
      if (list[i].use_count() != 1 || list[i]->listed != 0) continue;
      std::shared_ptr<GetterRun> rec = std::move(list[i]);
      list[i] = std::move(list.back());
      list.pop_back();
      rec->queued = rec->deferred = false;
      rec->alive = true;
      rec->stamp = -1.0;
      rec->from_clock_or_layout = rec->log_writes = rec->held = false;
      rec->phase = 0;
      rec->key_path.clear();
      return rec;
    }
    auto rec = std::make_shared<GetterRun>();
    rec->recycle = &GetterRun::put_back;
    return rec;
  }

  // Skips a node that went and a value equal to the last one.
  void write(const T& v) {
    Tree* t = tree;
    Node& m = t->node(slot);
    if (!m.alive || m.generation != generation) return;
    ++t->stats.binding_writes;
    if (prev.has_value() && eq(*prev, v)) {
      ++t->stats.equal_writes_skipped;
      return;
    }
    prev = v;
    if constexpr (std::is_same_v<T, uint32_t>) {
      if (colour != 0) {
        binding_detail::write_colour(*t, slot, m, colour, v);
        binding_detail::log_change(*t, slot, kind);
        return;
      }
    }
    writer(m, v);
    t->apply_change(slot, kind);
    binding_detail::log_change(*t, slot, kind);
  }

  void step() {
    Tree* t = tree;
    bool go = false;
    binding_detail::run_begin(*t, *this, go);
    if (!go) return;
    int32_t prev_slot = t->binding_node_slot;
    t->binding_node_slot = slot;
    struct RestoreSlot {
      Tree* t;
      int32_t s;
      ~RestoreSlot() { t->binding_node_slot = s; }
    } restore_slot{t, prev_slot};
    T value = watch.run([this] {
      SetFor<bool> flag(tree->paint_only_getter, getter_paint_only);
      return getter();
    });
    SetFor<double> time(t->time_override, stamp);
    stamp = -1.0;
    SetFor<bool> clock(t->apply_from_clock, from_clock_or_layout);
    SetFor<bool> logs(t->log_writes, log_writes);
    log_writes = false;
    DepthGuard apply(t->apply_depth);
    untracked([&] { write(value); });
  }
};

// Starts a getter's binding of the node in slot: runs the getter under a watch and writes
// each value through the guarded writer. Answers the record; its entry on the node keeps it.
template <class T>
std::shared_ptr<GetterRun<T>> bind_getter(Tree& tree, int32_t slot, int32_t generation,
                                          int32_t kind, SmallFn<T()> getter,
                                          std::function<void(Node&, const T&)> writer,
                                          bool (*eq)(const T&, const T&), bool getter_paint_only,
                                          bool paint_only) {
  std::shared_ptr<GetterRun<T>> rec = GetterRun<T>::take();
  GetterRun<T>* raw = rec.get();
  rec->slot = slot;
  rec->paint_only = paint_only;
  rec->tree = &tree;
  rec->generation = generation;
  rec->kind = kind;
  rec->getter_paint_only = getter_paint_only;
  rec->getter = std::move(getter);
  rec->writer = std::move(writer);
  rec->eq = eq;
  rec->colour = 0;
  // A spare record's watch is made new again: its closures name only the record.
  const std::source_location site = std::source_location::current();
  if (!rec->watch || !rec->watch.revive(site)) {
    rec->watch = watch(
        [raw] {
          if (!binding_detail::schedule_marks(*raw->tree, *raw)) return;
          raw->tree->pending_bindings.push_back(ListedRun::pooled(raw));
          raw->tree->schedule_frame();
        },
        site);
    rec->watch.on_change([raw] {
      if (binding_detail::notify_marks(*raw->tree, *raw))
        raw->tree->deferred.push_back(ListedRun::pooled(raw));
    });
  }
  if (!rec->run) rec->run = [raw] { raw->step(); };
  rec->step();
  ++tree.live_binding_count;
  return rec;
}

// Binds a property of the view's node to a constant or a getter. writer stores a value
// into the node; eq tells a value equal to the last written one.
// Any writer callable is taken: a constant is written through it directly, so a setter's
// constant makes no std::function and its value is not moved on; only a getter's record
// keeps the writer, as a std::function.
template <class T, class W>
void bind_live_with(View view, int32_t id, Live<T>& value, int32_t kind, W&& writer,
                    bool (*eq)(const T&, const T&), const std::source_location& loc) {
  Node* n = node_from_handle(view);
  if (n == nullptr) return;
  Tree& tree = *view.tree;
  mark_built(view);
  if (shares_binding_slot(id)) binding_detail::rule_for_shared_slot(id, loc);
  ++tree.property_set_count;
  int32_t slot = view.slot, generation = view.generation;
  Rebuild* rb = current_rebuild();
  if (!(value.is_constant() && rb != nullptr && rb->slot == slot && rb->generation == generation))
    rb = nullptr;
  // A constant on a node with no bindings (a node being built has none until a getter is
  // bound) has no entry to replace and no rebuild record to keep: written and marked only.
  if (rb == nullptr && value.is_constant() && n->bindings.empty()) {
    writer(*n, std::get<0>(value.value));
    tree.apply_change(slot, kind);
    return;
  }
  int32_t bslot = property_change_class(id);
  if (rb != nullptr && !rb->first_run) {
    if (rebuild_has_set(*rb, bslot)) {
      writer(*n, std::get<0>(value.value));
      tree.apply_change(slot, kind);
      return;
    }
    if (rebuild_has_dropped(*rb, bslot) || has_binding(*n, bslot)) return;
  }
  drop_binding(tree.node(slot), bslot);
  if (!value.is_constant()) {
    bool paint_only = !change_is_structural(id, kind);
    std::shared_ptr<GetterRun<T>> run;
    std::function<void(Node&, const T&)> kept_writer(std::forward<W>(writer));
    // One pointer captured, so the closure handed to owns sits inside it.
    struct Made {
      Tree& tree;
      int32_t slot, generation, kind;
      Live<T>& value;
      std::function<void(Node&, const T&)>& writer;
      bool (*eq)(const T&, const T&);
      bool paint_only;
      std::shared_ptr<GetterRun<T>>& run;
    } made{tree, slot, generation, kind, value, kept_writer, eq, paint_only, run};
    view.owns([m = &made] {
      m->run = bind_getter<T>(m->tree, m->slot, m->generation, m->kind,
                              std::move(std::get<1>(m->value.value)), std::move(m->writer), m->eq,
                              m->paint_only, m->paint_only && m->kind == 1);
    });
    Node* m = node_from_handle(view);
    if (m != nullptr) {
      put_getter_binding(tree, *m, bslot, std::move(run));
    } else if (run) {
      binding_detail::stop_run(tree, *run);
      // Back to the pool, which holds it while a list still names it.
      auto* recycle = run->recycle;
      recycle(std::move(run));
    }
    return;
  }
  writer(tree.node(slot), std::get<0>(value.value));
  tree.apply_change(slot, kind);
  if (rb != nullptr) {
    rebuild_mark(*rb, bslot, true);
    put_binding(tree.node(slot), bslot, [rb, bslot] { rebuild_mark(*rb, bslot, false); });
  }
}

template <class T>
void bind_live(
    View view, int32_t id, Live<T> value, int32_t kind, std::function<void(Node&, const T&)> writer,
    bool (*eq)(const T&, const T&) = [](const T& a, const T& b) { return default_equal(a, b); },
    const std::source_location& loc = std::source_location::current()) {
  bind_live_with<T>(view, id, value, kind, std::move(writer), eq, loc);
}

// -- Node property setters (one row each in the property table) --
// Each takes a constant or a getter and answers the View it was given, so calls chain.
using Loc = std::source_location;
View set_alpha(View v, Live<double> alpha, const Loc& loc = Loc::current());
View set_ground(View v, Live<uint32_t> colour, const Loc& loc = Loc::current());
// The ground drawn displaced and resized from the laid box; only placing follows a change.
View set_ground_drawn(View v, Live<GroundBox> box, const Loc& loc = Loc::current());
View set_ink(View v, Live<uint32_t> colour, const Loc& loc = Loc::current());
View set_words(View v, Live<String> words, const Loc& loc = Loc::current());
// The whole words setter: the ink (none leaves the node's), the look (none keeps the node's;
// no_wrap stores a copy that does not wrap) and the second option are stored before the
// words are bound.
View set_words(View v, Live<String> words, std::optional<uint32_t> ink,
               std::optional<TextLook> look, bool no_wrap, bool option_b,
               const Loc& loc = Loc::current());
// A node that claims pointer gestures (a scroll view): the claim counts as interactive.
View set_claim(View v, std::function<bool(double, double)> handler, int32_t flag,
               std::shared_ptr<void> record, std::function<bool(double, double)> test);
View set_box_record(View v, std::shared_ptr<void> record);
// Width in points (none: automatic), or as a fraction of the parent (1.0 = all of it).
View set_width(View v, Live<std::optional<double>> width, const Loc& loc = Loc::current());
View set_width_fraction(View v, Live<double> fraction, const Loc& loc = Loc::current());
View set_height_fraction(View v, Live<double> fraction, const Loc& loc = Loc::current());
// Both gaps of the node, in points.
View set_gap(View v, Live<double> gap, const Loc& loc = Loc::current());
View set_max_height(View v, Live<std::optional<double>> height, const Loc& loc = Loc::current());
View set_min_height(View v, Live<std::optional<double>> height, const Loc& loc = Loc::current());
// Width limits kept on the node; capped 1 keeps the limit within the available size. A
// limit set to none differs from one never set: a minimum set to none turns off the
// automatic minimum of text in a row.
View set_max_width(View v, Live<std::optional<double>> width, int32_t capped,
                   const Loc& loc = Loc::current());
View set_min_width(View v, Live<std::optional<double>> width, int32_t capped,
                   const Loc& loc = Loc::current());
// An explicit flex shrink factor; or the automatic shrink of text on (true) or off (false).
View set_shrink(View v, Live<double> factor, const Loc& loc = Loc::current());
View set_shrinks(View v, Live<bool> automatic, const Loc& loc = Loc::current());
View set_lines_up(View v, Live<std::optional<LinesUp>> align, const Loc& loc = Loc::current());
View set_lies_along(View v, Live<LiesAlong> along, const Loc& loc = Loc::current());
View set_aspect(View v, Live<double> ratio, const Loc& loc = Loc::current());
View set_nowhere(View v, Live<bool> on, const Loc& loc = Loc::current());
View set_fills_across(View v, Live<bool> on, const Loc& loc = Loc::current());
View set_says(View v, Live<std::shared_ptr<const SaysRecord>> says,
              const Loc& loc = Loc::current());
View set_hides(View v, Live<bool> on, const Loc& loc = Loc::current());
View set_allow_ellipsis(View v, Live<bool> on, const Loc& loc = Loc::current());
View set_drawn_as(View v, Live<String> name, const Loc& loc = Loc::current());
View set_shadow(View v, Live<NodeShadow> shadow, const Loc& loc = Loc::current());
View set_words_halo(View v, Live<std::shared_ptr<const void>> halo,
                    const Loc& loc = Loc::current());
View set_words_look(View v, Live<TextLook> look, const Loc& loc = Loc::current());
// Children along a row (true) or a column.
View set_row(View v, Live<bool> row, const Loc& loc = Loc::current());
View set_height(View v, Live<std::optional<double>> height, const Loc& loc = Loc::current());
View set_grow(View v, Live<double> grow, const Loc& loc = Loc::current());
View set_basis(View v, Live<std::optional<double>> basis, const Loc& loc = Loc::current());
// Insets in points: left, top, right, bottom.
using Insets = std::array<double, 4>;
View set_padding(View v, Live<Insets> padding, const Loc& loc = Loc::current());
View set_margin(View v, Live<Insets> margin, const Loc& loc = Loc::current());
View set_radius(View v, Live<double> radius, const Loc& loc = Loc::current());
View set_edge(View v, Live<Edge> edge, const Loc& loc = Loc::current());
View set_clips(View v, Live<bool> clip, int32_t mode = 0, const Loc& loc = Loc::current());
View set_shapes(View v, Live<std::vector<int32_t>> shapes, const Loc& loc = Loc::current());
// Tint 0 is none.
View set_tint(View v, Live<uint32_t> tint, const Loc& loc = Loc::current());
View set_fades(View v, Live<Insets> fades, const Loc& loc = Loc::current());
// A picture by its image-store key, decoded at `width`; the fallback key's picture shows
// while the key's is not decoded at that width yet. None shows no picture.
struct ImageSource {
  String key;
  String fallback;
  double width{0};
  bool operator==(const ImageSource&) const = default;
};
View set_image(View v, Live<std::optional<ImageSource>> source, const Loc& loc = Loc::current());
View set_image_contain(View v, Live<bool> on, const Loc& loc = Loc::current());
View set_picture(View v, Live<std::shared_ptr<void>> picture, const Loc& loc = Loc::current());
View set_padding_all(View v, Live<double> padding, const Loc& loc = Loc::current());
// The scale about an origin; placing holds it back so no edge moves more than `limit` points
// (0: no limit).
View set_scale(View v, Live<double> scale, ScaleOrigin origin, double limit,
               const Loc& loc = Loc::current());
View set_scale_at(View v, Live<double> scale, std::optional<ScaleOrigin> origin = std::nullopt,
                  std::optional<double> limit = std::nullopt, const Loc& loc = Loc::current());
View set_drawn_off(View v, Live<Point> offset, int32_t mode, const Loc& loc = Loc::current());
// Taken out of the flow and laid over the parent: it fills the parent, or hangs from its top
// edge with its own height when open_bottom is set; given insets place each given side.
View set_over(View v, Live<bool> on, int32_t open_bottom = 0,
              std::optional<std::array<std::optional<double>, 4>> insets = std::nullopt,
              const Loc& loc = Loc::current());
// LinesUp from a Bool: baseline (5) or start, the first line's middle (6) or centre.
View set_lines_up_baseline(View v, Live<bool> on, const Loc& loc = Loc::current());
View set_lines_up_middle(View v, Live<bool> on, const Loc& loc = Loc::current());
// The angle, and a kind kept beside it for the window host to read.
View set_turn(View v, Live<double> angle, int32_t kind = 0, const Loc& loc = Loc::current());
View set_bounds_input(View v, Live<bool> on, const Loc& loc = Loc::current());

// Setters applied through the structure watcher: they neither mark the node built (except
// focusable) nor count a property set.
View set_cursor(View v, Live<std::optional<int32_t>> cursor);
void apply_cursor(View v, std::optional<int32_t> cursor);  // calls the tree's hook on a change
View set_points(View v, Live<bool> on);
// Presses, Modal, OverAll and MovesWindow, applied by their effects below.
View set_presses(View v, Live<bool> on);
View set_modal(View v, Live<bool> on);
View set_over_all(View v, Live<bool> on);
View set_moves_window(View v, Live<int32_t> drag_mode);
void apply_presses(View v, bool on);
// A modal root: everything outside the topmost one is unreachable for input.
void apply_modal(View v, bool on);
void apply_over_all(View v, bool on);
void apply_window_drag_mode(View v, int32_t mode);
void apply_points(View v, bool on);
View set_focusable_with(View v, Live<bool> on, int32_t tab_kind, int32_t tab_flag);
// Tab kind defaults to 3.
View set_focusable(View v, Live<bool> on, std::optional<int32_t> tab_kind = std::nullopt,
                   bool tab_flag = true);

}  // namespace ulra
