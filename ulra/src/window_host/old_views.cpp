/*
 * Registers old views, finds placed ones a spot among the window tree's records, and fills it by
 * running the view's builder or by taking over what the previous build made. place_old_views is
 * the build hook; it calls old_view_run, which notes in the KeptPart what the next build needs to
 * decide on reuse. After layout, publish_old_view_sizes carries laid sizes back into the signals
 * that size the nodes. check_old_view_placements compares the placements around a tree sync and
 * asks for another layout if they differ.
 */
#include "window_host/old_views.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <utility>

#include "signals/graph.h"
#include "view/binding.h"
#include "window/frame_marks.h"
#include "window/side_tables.h"
#include "window/window_tree.h"
#include "window_host/paint_pass.h"
#include "window_host/small_services.h"
#include "window_host/window_host.h"

namespace ulra {

std::vector<std::shared_ptr<OldView>> old_views;
int32_t old_view_counter = 0;
std::vector<NodeId> old_views_building;
std::vector<std::pair<NodeId, int32_t>> old_view_records;
std::vector<RecordOwner> record_owners;
std::shared_ptr<Signal<std::string>> placement_signature_signal =
    std::make_shared<Signal<std::string>>(std::string());
std::function<void(WindowTree&)> window_tree_build_hook = place_old_views;

namespace {

#define HERE place_of(__FILE__, __LINE__, 0)

// The pointer goes into old_view_placements and holds only until that list changes; null means the
// node has no placement.
const OldViewPlacement* placement_of(NodeId node) {
  for (const OldViewPlacement& p : old_view_placements) {
    if (p.node == node) return &p;
  }
  return nullptr;
}

}  // namespace

void run_with_record_owner(int32_t record, const std::function<void()>& step) {
  for (const RecordOwner& r : record_owners) {
    if (r.index == record) {
      // Copied out of the list: the step may run content that changes record_owners, which would
      // leave r dangling.
      EffectScope owner = r.owner;
      with_owner(owner.node(), step);
      return;
    }
  }
  step();
}

std::shared_ptr<OldView> old_view_of(NodeId node) {
  for (const auto& ov : old_views) {
    if (ov->node == node) return ov;
  }
  return nullptr;
}

View old_view(View view, OldViewOptions options) {
  make_old_view(std::move(options), view);
  return view;
}

void renew_old_view_watch(OldView& ov) {
  if (ov.watch) ov.watch.dispose();
  ov.watch = watch([] {
    // Something the content read changed: the window tree must be built again.
    if (building_frame) {
      note_old_view_read("what an old view read changed as the frame was built");
    } else {
      mark_layout_dirty();
    }
  });
}

void make_old_view(OldViewOptions options, View view) {
  if (node_from_handle(view) == nullptr) return;
  auto ov = std::make_shared<OldView>();
  ov->node = view.id();
  if (options.measure) {
    // Empty until publish_old_view_sizes sets the first measured height. Minimum and maximum
    // answer the same number, which pins the node: with an estimate of 40 and a measured 52 it is
    // held at 40, then at 52.
    ov->height_signal.emplace(std::optional<double>());
    Signal<std::optional<double>> hs = *ov->height_signal;
    std::optional<double> estimate = options.height_estimate;
    auto height = [hs, estimate]() -> std::optional<double> {
      const std::optional<double>& h = hs.get();
      return h ? h : estimate;
    };
    set_min_height(view, Live<std::optional<double>>::by(height));
    set_max_height(view, Live<std::optional<double>>::by(height));
    // These options are taken over only for a measured old view; without measure they are dropped.
    ov->height_from_content = options.content_height;
    ov->width_signals = options.width_signals;
    ov->on_height_change = options.on_height_change;
    ov->flag = options.flag;
  }
  ov->name = "old island " + std::to_string(old_view_counter++);
  ov->owner = effect_scope([&] { renew_old_view_watch(*ov); });
  std::function<void()> builder = std::move(options.builder);
  NodeId node = ov->node;
  // Holds the builder and the node id, not ov: ov owns this closure, and a shared pointer back to
  // it would be a cycle that keeps both alive.
  ov->build = [builder, node] {
    std::optional<NodeId> saved = current_old_view;
    current_old_view = node;
    old_views_building.push_back(node);
    // Puts the outer old view back even if the builder throws, so nested old views unwind
    // properly.
    struct Restore {
      std::optional<NodeId> saved;
      ~Restore() { current_old_view = saved; }
    } restore{saved};
    if (builder) builder();
  };
  if (building_frame) mark_layout_dirty_for("an old view made as the frame was built", HERE);
  ov->part = std::make_shared<KeptPart>();
  ov->part->name = ov->name;
  ov->part->build = ov->build;
  ov->part->measure = options.measure;
  ov->entry = -1;
  ov->record_index = -1;
  old_views.push_back(ov);
  // The paint pass paints the old view's records in its node's place.
  if (NodePaintExtras* e = paint_extras.get(node)) {
    e->old_view_host = true;
  } else {
    NodePaintExtras made;
    made.old_view_host = true;
    paint_extras.set(node, std::move(made));
  }
  view.on_gone([node] { let_old_view_go(node); });
}

namespace {

// The records the part made in the previous build can stand for this build: nothing the
// content read changed, it starts at the same index in the same container and seed, and
// no record of this build moved one of them.
bool can_keep(const OldView& ov, const KeptPart& part, const WindowTree& w) {
  // Records are reused by index, so the build must stand exactly where it stood then. A part that
  // made records 12 to 19 in build 7 can stand in build 8 only if node_count is 12 again, under
  // the same open parent and key seed, and the previous build held at least 20 records.
  if (!ov.watch || part.kept_build != build_number - 1 || part.kept_start != w.node_count ||
      part.kept_container != w.open_parent || w.open_parent < 0 || part.kept_seed != w.key_seed ||
      part.kept_end > previous_record_count)
    return false;
  // Reuse overwrites the container's child links and counter with the kept ones, so it must have
  // no child yet and the counter the part started from.
  const UiNode& c = *w.nodes[static_cast<size_t>(w.open_parent)];
  if (c.first_child >= 0 || c.child_counter != part.counter_before) return false;
  for (int32_t i = part.kept_start; i < part.kept_end; ++i) {
    const UiNode& r = *w.nodes[static_cast<size_t>(i)];
    if (r.slot != i || r.serial != build_number - 1) return false;
  }
  return !ov.watch.is_stale();
}

}  // namespace

void old_view_run(OldView& ov) {
  if (!ov.part || ov.part->disposed || !ov.part->build) return;
  std::shared_ptr<KeptPart> part = ov.part;  // a content that lets the old view go keeps it
  WindowTree& w = window_tree();
  if (can_keep(ov, *part, w)) {
    // The records are stamped as this build's and node_count jumps past them, as if they had just
    // been pushed; without the new serial the next build's can_keep would refuse them.
    for (int32_t i = part->kept_start; i < part->kept_end; ++i) {
      w.nodes[static_cast<size_t>(i)]->serial = build_number;
    }
    w.node_count = part->kept_end;
    UiNode& c = w.node(w.open_parent);
    c.first_child = part->kept_first;
    c.last_child = part->kept_last;
    c.child_counter = part->counter_after;
    // The builder, which notes the node here when it runs, is skipped on this path.
    old_views_building.push_back(ov.node);
    part->kept_build = build_number;
    part->steps.reused();
    return;
  }
  int32_t start = w.node_count;
  int32_t container = w.open_parent;
  // -1 says the container was empty before the content ran, which decides below whether the part
  // may be kept.
  int32_t before_last = container >= 0 ? w.node(container).last_child : -1;
  part->counter_before = container >= 0 ? w.node(container).child_counter : 0;
  part->kept_seed = w.key_seed;
  part->steps.reuse_steps.clear();
  // Steps asked for while the content builds land in this part's list; the outer part's list is
  // put back afterwards, so nested parts do not mix.
  KeptPartSteps* outer = std::exchange(kept_part_being_built(), &part->steps);
  if (ov.watch) {
    ov.watch.run([&] { part->build(); });
  } else {
    part->build();
  }
  kept_part_being_built() = outer;
  // Cleared first, so that the early return leaves a part can_keep refuses instead of one
  // described by an older range.
  part->kept_build = -1;
  if (container < 0 || before_last >= 0) return;  // only a part alone in its container is kept
  UiNode& c = w.node(container);
  part->kept_start = start;
  part->kept_end = w.node_count;
  part->kept_container = container;
  part->kept_first = c.first_child;
  part->kept_last = c.last_child;
  part->counter_after = c.child_counter;
  part->kept_build = build_number;
}

void let_old_view_go(NodeId node) {
  auto it = std::find_if(old_views.begin(), old_views.end(),
                         [&](const std::shared_ptr<OldView>& ov) { return ov->node == node; });
  if (it == old_views.end()) return;
  // Keeps the old view alive past its removal from the list, so its watch, scope and part can
  // still be disposed; old_view_of no longer finds it by then.
  std::shared_ptr<OldView> ov = *it;
  old_views.erase(it);
  for (auto id = window_tree().id_map.begin(); id != window_tree().id_map.end();) {
    if (id->second.node && *id->second.node == node) {
      id = window_tree().id_map.erase(id);
    } else {
      ++id;
    }
  }
  if (ov->watch) ov->watch.dispose();
  if (ov->owner) ov->owner.stop();
  if (ov->part) ov->part->dispose();
  old_view_watches.remove(node);
}

void clear_old_view_records() { old_view_records.clear(); }

void place_old_views(WindowTree& window) {
  Tree* tree = current_view_tree.get();
  if (tree != nullptr) {
    // Equal counts do not prove the placements current: one old view may have gone and another
    // come. Hence each is also looked up by node.
    bool sync = tree->frame_wanted || old_view_placements.size() != old_views.size();
    if (!sync) {
      for (const auto& ov : old_views) {
        if (placement_of(ov->node) == nullptr) {
          sync = true;
          break;
        }
      }
    }
    if (sync) sync_window_tree(*tree, true);
  }
  // Read for the dependency alone: a build that tracks its reads is told when another signature is
  // published.
  placement_signature_signal->get();
  for (const auto& ov : old_views) ov->record_index = -1;
  // Here only the first placed old view is built, straight into the open parent without a record
  // of its own; that parent's index stands as its record.
  if (full_window_old_view) {
    std::shared_ptr<OldView> first;
    for (const auto& ov : old_views) {
      if (placement_of(ov->node) != nullptr) {
        first = ov;
        break;
      }
    }
    if (!first) return;
    record_owners.clear();
    clear_old_view_records();
    int32_t here = window.open_parent >= 0 ? window.open_parent : 0;
    record_owners.push_back(RecordOwner{here, first->owner, first->node});
    first->record_index = here;
    run_with_record_owner(here, [&] { old_view_run(*first); });
    return;
  }
  record_owners.clear();
  clear_old_view_records();
  for (size_t pi = 0; pi < old_view_placements.size(); ++pi) {
    // A copy, since running the content may change the list being walked.
    const OldViewPlacement p = old_view_placements[pi];
    std::shared_ptr<OldView> ov = old_view_of(p.node);
    if (!ov) continue;
    double o = 0;
    if (tree != nullptr && ov->height_signal && !ov->height_from_content) {
      // A box placed at another height than the one measured keeps the content's bottom on its
      // own: placed 40 and measured 52 give o = -12, so the content starts 12 above the box and
      // ends with it. Read untracked, so the build does not hang on the height.
      std::optional<double> a = ov->height_signal->untracked();
      if (a && *a != p.height) o = p.height - *a;
    }
    int32_t index = window.push_node(0);
    UiNode& rec = window.node(index);
    // Made anew each build from the placement alone: its box says all it paints, so it keeps
    // one count and a paint kept for the old view can stand through the build.
    rec.made_count = 0;
    rec.x = p.snapped_x;
    rec.y = p.snapped_y;
    rec.width = p.width;
    // Otherwise the height stays unset, for layout to find from the content and
    // publish_old_view_sizes to report.
    if (o != 0 || !ov->height_signal || ov->height_from_content) rec.height = p.height;
    ov->record_index = index;
    record_owners.push_back(RecordOwner{index, ov->owner, p.node});
    with_scope(index, [&] {
      run_with_record_owner(index, [&] {
        if (o != 0) {
          int32_t shift = window.push_node(0);
          window.node(shift).made_count = 0;
          window.node(shift).y = o;
          with_scope(shift, [&] { old_view_run(*ov); });
        } else {
          old_view_run(*ov);
        }
      });
    });
    NodeId node = p.node;
    double px = p.snapped_x, py = p.snapped_y;
    // Lets the record follow its node without a rebuild: built at x 10 and now placed at 14, it
    // answers 4. A node no longer placed answers no shift.
    window.set_record_paint(index, [node, px, py]() -> std::pair<double, double> {
      old_view_placement_version->get();
      const OldViewPlacement* now = placement_of(node);
      if (now == nullptr) return {0, 0};
      return {now->snapped_x - px, now->snapped_y - py};
    });
    old_view_records.emplace_back(node, index);
    old_view_record_ids.set(node, index);
  }
}

void publish_old_view_sizes(WindowTree& window) {
  // Walked by index with a shared copy, because the signals and callbacks below may change
  // old_views.
  for (size_t i = 0; i < old_views.size(); ++i) {
    std::shared_ptr<OldView> ov = old_views[i];
    if (!ov->height_signal || ov->record_index < 0 || ov->record_index >= window.node_count)
      continue;
    UiNode& rec = window.node(ov->record_index);
    double d = rec.laid_height;
    if (ov->height_from_content) d = measure_record(window, ov->record_index);
    std::optional<double> held = ov->height_signal->untracked();
    // Only a changed height is set and asks for layout again, so the passes settle once it
    // repeats. The first measurement has no earlier height to report and skips the callback.
    if (!held || *held != d) {
      ov->height_signal->set(d);
      if (held && ov->on_height_change) ov->on_height_change(*held, d);
      mark_layout_dirty_for("an old view's height, what it holds laid out", HERE);
    }
    if (ov->width_signals && ov->width_signals->second.untracked() != rec.laid_width) {
      ov->width_signals->second.set(rec.laid_width);
      mark_layout_dirty_for("an old view's width, what it holds laid out", HERE);
    }
  }
}

void update_window_metrics(WindowTree& window) {
  untracked([&] {
    window_corner_radius_signal->set(window_corner_radius());
    window_inset_signal->set(window_inset() ? 1 : 0);
    publish_window_theme(window.layout_width);
    if (current_view_tree) current_view_tree->set_viewport_value(viewport_value_for(window.scale));
  });
}

void Tree::count_old_view_pass() { ++old_view_pass_count; }

void check_old_view_placements(WindowTree& window) {
  if (current_view_tree) current_view_tree->count_old_view_pass();
  update_window_metrics(window);
  Tree* tree = current_view_tree.get();
  if (tree == nullptr || !tree_wants_frame(*tree)) return;
  // Two buffers kept between attempts: the check allocates nothing once they have grown.
  static std::string s1, s2;
  placement_signature_into(s1);
  sync_window_tree(*tree, true);
  refresh_pointer_if_stale();
  placement_signature_into(s2);
  if (s1 != s2) {
    mark_layout_dirty_for("the window's tree placed an old view otherwise as the frame was built",
                          HERE);
  }
}

int32_t window_entry_of(NodeId node) {
  std::shared_ptr<OldView> ov = old_view_of(node);
  return ov ? ov->entry : -1;
}

std::string placement_signature() {
  std::string s;
  placement_signature_into(s);
  return s;
}

// Starts with the number of old views and the mode, then lists each placement, so one view in slot
// 5, generation 2 begins "1P|5.2:". %a writes doubles exactly, so even the smallest move changes
// the string; x, y and the scales are not part of it.
void placement_signature_into(std::string& s) {
  char buf[160];
  std::snprintf(buf, sizeof buf, "%zu%c", old_views.size(), full_window_old_view ? 'F' : 'P');
  s.assign(buf);
  for (const OldViewPlacement& p : old_view_placements) {
    std::snprintf(buf, sizeof buf, "|%d.%d:%a,%a,%a,%a", p.node.slot, p.node.generation,
                  p.snapped_x, p.snapped_y, p.width, p.height);
    s += buf;
  }
}

void publish_placement_signature() { placement_signature_signal->set(placement_signature()); }

}  // namespace ulra
