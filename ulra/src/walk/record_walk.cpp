// The window tree's record walk: per-record paint state, the order of a record's paint, the
// skipping of transparent and clipped-away records, bones, pictures, and the hit regions and
// bars registered on the way.
#include "walk/record_walk.h"

#include <algorithm>
#include <cmath>
#include <optional>
#include <utility>

#include "hostapi/host_text.h"
#include "paint/clip_stack.h"
#include "paint/colour.h"
#include "paint/flow_line.h"
#include "paint/images.h"
#include "paint/instances.h"
#include "paint/node_paint.h"
#include "paint/text_paint.h"
#include "paint/utilities.h"
#include "rides/channels.h"
#include "rides/owner_log.h"
#include "rides/rides.h"
#include "scroll/scroll_entries.h"
#include "text/text_engine.h"
#include "text/text_layout.h"
#include "walk/animated_frames.h"
#include "walk/entry_glass.h"
#include "walk/field_record.h"
#include "walk/hit_visit.h"
#include "walk/paint_clips.h"
#include "walk/record_hooks.h"
#include "walk/records_key.h"
#include "walk/scroll_content.h"
#include "window/frame_marks.h"
#include "window/side_tables.h"
#include "window/window_state.h"
#include "window_host/layer_paint.h"
#include "window_host/old_views.h"
#include "window_host/paint_pass.h"
#include "window_host/paint_support.h"
#include "window_host/stream_node.h"
#include "window_host/window_host.h"
#include "window_input/hit_regions.h"
#include "window_input/paint_offset.h"
#include "words/laid_words.h"
#include "words/paint_words.h"
#include "words/text_block.h"

namespace ulra {

namespace {

// A record whose opacity product is at or below this is skipped with its subtree: 0.03 under a
// parent at 0.05 makes 0.0015 and paints nothing.
constexpr double kCutOff = 0.002;

// While true, records marked hidden_until_shown are painted, and paint_children captures no clips.
bool paints_hidden = false;
// The paint opacity saved by the record that starts a group, with that record's index. paint_node
// puts the former value back after a record, so a group reaches no further than its starter's
// subtree.
OpacityGroup group;
LineCulling culling;

bool has_shapes_or_lines(const UiNode& r) {
  return (r.drawn.shapes && r.drawn.shapes->entries && !r.drawn.shapes->entries->empty()) ||
         !r.drawn.lines.empty();
}

// Alpha is the low byte: 0x11223300 shows nothing, 0x11223301 does.
bool alpha_shows(ColourWord c) { return (c & 0xffu) != 0; }

bool keyed_by(const std::vector<QueuedRecord>& queue, int32_t index) {
  return std::any_of(queue.begin(), queue.end(),
                     [index](const QueuedRecord& e) { return e.key == index; });
}

// A record that entries were queued to follow paints their queue once its own paint is done:
// the deferred layers, the pending stacking layers, the queued records.
void paint_keyed_queues(WindowTree& w, int32_t index) {
  // The paint calls are given no record: the key only decides whether a queue is painted now.
  const LayerPaintState& s = layer_paint_state();
  if (keyed_by(s.queue2, index)) paint_deferred(w);
  if (keyed_by(s.queue3, index)) paint_layer_queue(w);
  if (keyed_by(s.queue4, index)) paint_queued(w);
  if (keyed_by(s.queue5, index)) paint_queued_second(w);
}

// The ground and notch of a record's box: the layered painter's when it gives them.
ColourWord box_ground(const LayerRecord* layer, const UiNode& r) {
  // A picture gets no ground box from the walk; paint_image_record hands its ground to paint_image
  // instead.
  if (r.kind == 5) return 0;
  return layer && layer->ground ? layer->ground() : r.drawn.ground;
}
void set_box_notch(InstanceArray& instances, const LayerRecord* layer, const UiNode& r) {
  // The notch goes on the instance pushed last, so this must directly follow the push of the box.
  // Square boxes take none.
  if (r.drawn.radius <= 0) return;
  const std::array<double, 3> n = layer && layer->notch ? layer->notch() : r.drawn.notch;
  set_last_notch(instances, n[0], n[1], n[2]);
}

// The record's box walk_meets the clip; touching counts as meeting.
bool walk_meets(const UiNode& r, const std::array<double, 4>& c) {
  // A box spanning x 0 to 50 still meets a clip that starts at 50, but not one that starts at
  // 50.5.
  return !(r.x + r.laid_width < c[0] || r.y + r.laid_height < c[1] || r.x > c[2] || r.y > c[3]);
}

bool is_white(int32_t c) {
  // The last two are the ideographic space and the no-break space, which are trimmed from line
  // ends like plain ones.
  return c == '\t' || c == '\n' || c == '\r' || c == ' ' || c == 0x3000 || c == 0x00A0;
}

// Needs a matching pop_clip; paint_one pops after the children and the bar.
void push_box_clip_of(const UiNode& r) {
  const double rad = r.drawn.radius;
  if (r.drawn.corners) {
    const std::array<double, 4>& k = *r.drawn.corners;
    push_clip_box(r.x, r.y, r.laid_width, r.laid_height, k[0], k[1], k[2], k[3]);
  } else {
    push_clip_box(r.x, r.y, r.laid_width, r.laid_height, rad, rad, rad, rad);
  }
}

void register_state() {
  // The walk may be installed again, but its state must join the window state once only.
  static bool done = false;
  if (done) return;
  done = true;
  register_window_state(state_entry_new<bool>(paints_hidden, [] { return false; }));
  register_window_state(state_entry_new<OpacityGroup>(group, [] { return OpacityGroup{}; }));
}

}  // namespace

bool& paints_hidden_records() { return paints_hidden; }
OpacityGroup& opacity_group() { return group; }
LineCulling& line_culling() { return culling; }

void apply_box_corners(InstanceArray& instances, const UiNode& r) {
  // Acts on the last instance, so it has to come right after the push it is meant for, before
  // anything else is pushed.
  if (r.drawn.corners && instances.count > 0) set_last_corners(instances, *r.drawn.corners);
}

void note_hit_target(WindowTree& w, int32_t id) {
  // Speaks of the region recorded last, so it must be called straight after that recording. Ids
  // are kept once but region indices are added on each call: two regions of id 7 leave one id and
  // two indices.
  if (hit_recording_off || w.hit_ids_next.empty()) return;
  if (std::find(w.hover_only_ids_next.begin(), w.hover_only_ids_next.end(), id) ==
      w.hover_only_ids_next.end())
    w.hover_only_ids_next.push_back(id);
  w.hover_only_regions.push_back(static_cast<int32_t>(w.hit_ids_next.size()) - 1);
}

// -- The walk --

void WindowTree::paint_node(int32_t index, double a) {
  UiNode& r = node(index);
  // 1.
  if (r.drawn.hidden_until_shown && !paints_hidden) return;
  // 2. What was deferred below a layer paints before it.
  const bool queues = layer_paint_state().mode != 1;
  const bool starts_layer = queues && r.drawn.starts_layer;
  if (queues && (starts_layer || r.drawn.flush_deferred)) paint_deferred(*this);
  if (starts_layer) raise_top_ranges(*this);
  // 3.
  const size_t h0 = hit_ids_next.size();
  // Used in step 9 together with h0. With 5 regions before and 8 after, the closed region begins
  // at 5; with none added, nothing is closed. Layers deferred earlier were painted above, before
  // h0 was read, so their regions stay out of the span, while the keyed queues of step 8 fall
  // inside it.
  const int32_t id = r.key_id;
  // Undone after the paint; a return put between the two would leave the depth raised for the
  // records that follow.
  if (r.drawn.collects_ids) ++hit_mark_depth;
  // 4.
  HeldRecordHooks held_hooks = install_record_hooks(*this, index);
  // 5.
  PaintState& ps = paint_state();
  const double held_opacity = ps.paint_opacity;
  const OpacityGroup held_group = group;
  // Read once, so that the note on entry and the one on leaving follow the same answer.
  const bool culling_on = ps.watch_set;
  const int32_t held_record = culling.current;
  const double held_ox = ps.snap_ox, held_oy = ps.snap_oy;
  set_paint_offset(*this, index);
  if (culling_on) note_record_start(instances.count, index);
  // 6. While owners are logged, what the record paints is its own.
  const bool owners = paint_owners.recording();
  const int32_t held_owner = paint_owners.current_owner;
  // Record 0 becomes -2 and record 5 becomes -7, which keeps records apart from -1 and from owners
  // numbered 0 and up.
  if (owners) paint_owners.current_owner = -(index + 2);
  paint_one(index, a);
  if (owners) paint_owners.current_owner = held_owner;
  // 7.
  if (culling_on && held_record >= 0) note_record_start(instances.count, held_record);
  ps.paint_opacity = held_opacity;
  group = held_group;
  ps.snap_ox = held_ox;
  ps.snap_oy = held_oy;
  restore_record_hooks(held_hooks);
  if (r.drawn.collects_ids) --hit_mark_depth;
  // 8. Queues keyed by this record paint after it.
  if (queues) paint_keyed_queues(*this, index);
  if (starts_layer) raise_top_ranges(*this);
  // 9. The record's region spans what its subtree recorded, so hit testing can skip it.
  if (id != 0 && h0 < hit_ids_next.size()) close_hit_region(*this, static_cast<int32_t>(h0), id);
}

// Children paint in sibling order, except that deferred ones come last: of A, B and C with B
// deferred, the order is A, C, B. A child refused by skip is left out of both walks.
void WindowTree::paint_children(int32_t record, double a,
                                const std::function<bool(int32_t)>& skip) {
  const UiNode& r = node(record);
  const bool scroll_box = r.kind == 2;
  // 1.
  if (scroll_box && !paints_hidden && clip_capture_ids.count(r.key_id) != 0)
    captured_clips.push_back(current_clip_rects().rect);
  // 2. Children the layered painter defers wait for a second walk.
  bool left = false;
  for (int32_t c = r.first_child; c >= 0; c = node(c).next_sibling) {
    if (skip && skip(c)) continue;
    if (layer_kind(*this, c) == 1) {
      left = true;
    } else if (scroll_box) {
      paint_scroll_child(*this, record, c, a);
    } else {
      paint_node(c, a);
    }
  }
  // 3.
  if (!left) return;
  // Deferred children go straight to paint_node, even in a scroll box, where the others pass
  // through paint_scroll_child.
  for (int32_t c = r.first_child; c >= 0; c = node(c).next_sibling)
    if ((!skip || !skip(c)) && layer_kind(*this, c) == 1) paint_node(c, a);
}

// Paints one record and its subtree. The opacity a is the product of the ancestors' opacities: at
// 0.5, a record of opacity 0.5 draws and hands its children 0.25. The paint opacity in the shared
// state is a separate value, which differs for boxes in a group.
void WindowTree::paint_one(int32_t i, double a) {
  // 1.
  if (paint_layered(*this, i, a)) return;
  if (layer_paint_state().mode == 1) {
    // The hit-only visit receives a before the record's own opacity is multiplied in.
    hit_visit(*this, i, a);
    return;
  }
  UiNode& r = node(i);
  const UiNode::Drawn& d = r.drawn;
  // 2.
  const double a1 = a * d.opacity;
  if (a1 <= kCutOff) return;
  // 3.
  PaintState& ps = paint_state();
  const double base = ps.paint_opacity;
  // The starter saves the paint opacity in force, and members further down draw their boxes with
  // that value, whatever the current one has become. The test on the index keeps the first value
  // if the same record is entered again.
  if (d.group_start && group.record != i) group = {base, i};
  const double box_opacity = d.group_member || group.record == i ? group.opacity : base;
  ps.paint_opacity = box_opacity;
  // 4.
  const ClipRects clip = current_clip_rects();
  const std::array<double, 4>& c = clip.rect;
  // Noted ahead of the clip test in step 6, so a box that its clip hides has an entry too, and
  // paint_clip_of can tell that it is hidden. A box skipped for its opacity gets none.
  if (r.kind == 0) note_paint_clip(*this, i, c);
  // 5.
  if (ps.watch_set && r.kind == 5 &&
      (r.x + r.laid_width < ps.watch_left || r.x > ps.watch_right ||
       r.y + r.laid_height < ps.watch_top || r.y > ps.watch_bottom)) {
    // Only pictures are dropped as whole records for lying off the watched part; words are tested
    // line by line. The count keeps track of what was left out.
    ++ps.cut_off;
    ps.paint_opacity = base;
    return;
  }
  // 6. Children of a plain box may reach into the clip though the box does not.
  if (!walk_meets(r, c)) {
    count_cut_off();
    ps.paint_opacity = base;
    // A box at y 0 to 20 under a clip from 50 to 200 draws nothing and records no region itself,
    // yet its child at y 100 must still appear. A box that clips, or one of another kind, is
    // dropped with its children.
    if ((r.kind == 0 || r.kind == 4) && !r.clips) paint_children(i, a1);
    return;
  }
  // 7. A whole bone.
  if (d.bone_colour != 0 && d.bone_kind == 1) {
    // Without a radius the bone has fully rounded ends: a 100 by 40 box takes 20. The return below
    // leaves out children and hit regions, so one bone stands for the whole subtree.
    const double rad = d.radius > 0 ? d.radius : std::min(r.laid_width, r.laid_height) / 2;
    push_bone_box(instances, r.x, r.y, r.laid_width, r.laid_height, rad, d.bone_colour, a1);
    apply_box_corners(instances, r);
    ps.paint_opacity = base;
    return;
  }
  // From here on bones are drawn part by part: ground and edge take the bone colour if they would
  // have shown, and the content is replaced according to its kind.
  const bool bones = d.bone_colour != 0;
  // 8.1 Glass.
  if (d.glass) paint_entry_glass(instances, r, *d.glass, a1);
  // 8.2 Shadow, which a pane draws itself.
  if (d.shadow_blur > 0 && !d.glass) {
    // A negative offset stands for the default: a blur of 20 drops the shadow by 7. The shadow is
    // pushed ahead of the ground so that it lies beneath it.
    const double dy = d.shadow_dy < 0 ? 0.35 * d.shadow_blur : d.shadow_dy;
    push_inst(instances, r.x, r.y + dy, r.laid_width, r.laid_height, d.radius, 2, 0, d.shadow_blur,
              d.shadow_colour, a1, d.shadow_outside ? 1 : 0, d.shadow_outside ? dy : 0, 0, 0);
    apply_box_corners(instances, r);
  }
  // 8.3-8.5 Ground, and the edge unless it goes over the children.
  const bool edge_over =
      d.edge_width > 0 && (r.first_child >= 0 || r.kind != 0 || has_shapes_or_lines(r));
  const LayerRecord* layer = paint_record(*this, i);
  ColourWord ground = box_ground(layer, r);
  ColourWord edge = d.edge_colour;
  if (bones) {
    if (alpha_shows(ground)) ground = d.bone_colour;
    if (alpha_shows(edge)) edge = d.bone_colour;
  }
  if (alpha_shows(ground) || (d.edge_width > 0 && !edge_over)) {
    // An edge that goes over the children is passed with colour 0 here and drawn by
    // paint_deferred_edge at the end. A dashed edge is passed with width 0, since the outline
    // pushed below draws it.
    push_box(instances, r.x, r.y, r.laid_width, r.laid_height, d.radius, ground,
             d.edge_dashed ? 0 : d.edge_width, edge_over ? 0 : edge, a1);
    set_box_notch(instances, layer, r);
    apply_box_corners(instances, r);
    if (d.edge_dashed && !edge_over)
      push_outline_edge(instances, r.x, r.y, r.laid_width, r.laid_height, d.radius, d.edge_width,
                        edge, a1);
  }
  // 8.6
  ps.paint_opacity = base;
  // 8.7 Hit region.
  if ((r.hit_target || r.hover_only) && r.key_id != 0 && !bones) {
    // The region is the part of the box inside the clip; step 6 has already sent away boxes wholly
    // outside. note_hit_target reads the newest region, so nothing may be recorded between the two
    // calls. Bones record no region.
    const bool registered = record_hit_rect(*this, r.key_id, std::max(r.x, c[0]),
                                            std::max(r.y, c[1]), std::min(r.x + r.laid_width, c[2]),
                                            std::min(r.y + r.laid_height, c[3]), r.hit_flags) &&
                            !hit_recording_off;
    if (registered && r.hover_only) note_hit_target(*this, r.key_id);
  }
  // 8.8 Scroll region.
  if (!hit_recording_off && (d.scroll_region || d.scroll_region_moves) && r.key_id != 0 && !bones)
    note_scroll_region(*this, r, c[0], c[1], c[2], c[3]);
  // 8.9 Shapes and lines.
  if (bones && has_shapes_or_lines(r)) {
    // One bone the size of the record stands in for all its shapes and lines.
    push_record_bone(*this, r, a1);
  } else {
    if (d.shapes) {
      d.shapes->x = r.x;
      d.shapes->y = r.y;
      push_node_shapes(instances, *d.shapes, a1);
    }
    push_lines(instances, r.x, r.y, d.lines, a1);
  }
  // 8.10
  const bool container = r.kind == 0 || r.kind == 2 || r.kind == 4;
  if (bones) {
    push_bones_by_kind(*this, r, a1);
  } else if (r.kind == 1) {
    // 8.11
    if (r.placed_text) {
      const double inner = std::max(0.0, r.laid_width - r.padding[0] - r.padding[2]);
      const double tx = r.x + r.padding[0], ty = r.y + r.padding[1];
      push_text_layout(instances, *r.placed_text, tx, ty, d.text_colour, a1, d.centred ? inner : -1,
                       nullptr, nullptr);
      const ClipRects clip = current_clip_rects();
      emit_text_runs(*r.placed_text, tx, ty, clip.rect[1], clip.rect[3]);
    }
  } else if (r.kind == 3) {
    paint_text_field_entry(*this, r, a1);
  } else if (r.kind == 5) {
    paint_image_record(*this, i, r, a1);
  } else if (r.kind == 6) {
    if (d.flow_line) {
      // A copy is placed and painted, so the stored line keeps its own x and y, unlike the shapes
      // above, which are moved in place.
      FlowLineNode line = *d.flow_line;
      line.x = r.x;
      line.y = r.y;
      paint_flow_line(instances, line, a1);
    }
  } else if (r.kind == 7) {
    paint_rich_record(*this, r, a1);
  } else if (r.kind == 8) {
    paint_stream_record(*this, i, r);
  }
  // 8.12 Containers: clip, bar state, children, bar.
  if (container) {
    // Pushed after the record's own shadow and ground and popped before its deferred edge, so the
    // clip cuts only what is inside: children and bar.
    if (r.clips) push_box_clip_of(r);
    std::optional<ScrollEntry> bar;
    if (r.kind == 2 || (d.scroll_bar && r.key_id != 0)) {
      bar = enter_scroll_entry(*this, i);
      // Inside the frame's paint the entry is this walk's to register.
      if (bar && paint_phase == 1) scroll_boxes_next.push_back(*bar);
    }
    // Panes inside take a capture of their own; the liquid ones are drawn first, side by
    // side, and not again as their records paint.
    const bool breaks_glass = d.opens_glass_capture && !instances.glass.glass_off;
    // The liquid pass is a count and not a flag because such containers can nest: when an inner
    // one finishes, the outer one's pass is still on.
    if (breaks_glass) {
      reset_glass_capture(instances);
      paint_liquid_panes(*this, instances, i, a1);
      reset_glass_capture(instances);
      ++instances.glass.liquid_pass;
    }
    // The target is the box's centre and half its shorter side, at least 1: a 300 by 60 pane at
    // the origin gives 150, 30, 30. The former target returns after the children, so it does not
    // leak to later siblings.
    const std::array<double, 3> held_ink = glass_ink_target(instances);
    if (d.glass && d.glass->liquid && d.glass->inks_words)
      set_glass_ink_target(instances, {r.x + r.laid_width / 2, r.y + r.laid_height / 2,
                                       std::max(1.0, std::min(r.laid_width, r.laid_height) / 2)});
    std::optional<ScrollContent> content;
    if (r.kind == 2) content = begin_scroll_content(*this, i);
    if (d.paint_closure) d.paint_closure(i, a1);
    paint_children(i, a1);
    // Ended before the bar is painted, so that the bar is not part of the scrolled content but
    // lies over it, still within the box's clip.
    if (content) end_scroll_content(*this, i, *content);
    set_glass_ink_target(instances, held_ink);
    if (breaks_glass) {
      --instances.glass.liquid_pass;
      reset_glass_capture(instances);
    }
    if (bar) paint_scroll_bar(*this, *bar, a1, true, false);
    if (r.clips) pop_clip();
  }
  // 8.13
  const double held = ps.paint_opacity;
  // The edge belongs to the box, so it takes the box's opacity and not the one the children were
  // painted with.
  ps.paint_opacity = box_opacity;
  paint_deferred_edge(*this, i, r, a1);
  ps.paint_opacity = held;
}

void paint_deferred_edge(WindowTree& w, int32_t i, const UiNode& r, double a) {
  const UiNode::Drawn& d = r.drawn;
  const bool edge_over =
      d.edge_width > 0 && (r.first_child >= 0 || r.kind != 0 || has_shapes_or_lines(r));
  // This test must stay the same as the one in paint_one. If the two differed, an edge would be
  // drawn twice or not at all.
  if (!edge_over) return;
  ColourWord edge =
      d.bone_colour != 0 && alpha_shows(d.edge_colour) ? d.bone_colour : d.edge_colour;
  // Over the ground and with the notch its box was painted with.
  const LayerRecord* layer = paint_record(w, i);
  const ColourWord ground = box_ground(layer, r);
  if (d.edge_dashed) {
    push_outline_edge(w.instances, r.x, r.y, r.laid_width, r.laid_height, d.radius, d.edge_width,
                      edge, a);
    return;
  }
  // Pre-composited over the ground, so the edge looks as it would drawn with it.
  if (alpha_shows(ground)) edge = color_over(ground, edge);
  // The ground is 0 because the box was filled before the children; filling it again would cover
  // them.
  push_box(w.instances, r.x, r.y, r.laid_width, r.laid_height, d.radius, 0, d.edge_width, edge, a);
  set_box_notch(w.instances, layer, r);
  apply_box_corners(w.instances, r);
}

// -- Rich words --

namespace {

// The words of a rich record laid at its inner width, with the block they were laid from.
struct RichLaid {
  LaidWordsPtr laid;
  // Points into the record's own rich words, so it is good only as long as the block there stays
  // in place.
  const TextBlock* block{nullptr};
};
RichLaid rich_laid(const UiNode& r) {
  if (!r.drawn.rich) return {};
  RichWords& rich = *r.drawn.rich;
  const double inner = std::max(0.0, r.laid_width - r.padding[0] - r.padding[2]);
  LaidWordsPtr laid = node_text_layout(rich, inner);
  // The short block is used only when there is no words block. Either both members of the result
  // are set or neither is, which is why callers test laid alone.
  const std::optional<TextBlock>& block = rich.words_block ? rich.words_block : rich.short_block;
  if (!laid || !block) return {};
  return {laid, &*block};
}

// The first and last clusters of a laid line that are not white space (-1, -1: none).
std::pair<int32_t, int32_t> inked_clusters(const LaidWords& laid, size_t line) {
  const ShapedRuns& s = laid.runs();
  // For clusters 10 to 14 holding space, a, space, b, space the answer is 11 and 13: white space
  // between words stays, only the ends go. The check against the size keeps a line end past the
  // runs from being read.
  int32_t first = -1, last = -1;
  for (int32_t k = laid.line_starts[line]; k < laid.line_ends[line] && size_t(k) < s.size(); ++k) {
    if (is_white(s.first_char[size_t(k)])) continue;
    if (first < 0) first = k;
    last = k;
  }
  return {first, last};
}

// One run per line of rich words that walk_meets from..to, trimmed of white space, as text records
// give theirs.
void emit_rich_runs(const LaidWords& laid, double x, double y, double from, double to) {
  if (!text_runs_kept()) return;
  const ShapedRuns& s = laid.runs();
  for (size_t line = 0; line < laid.line_count(); ++line) {
    const double top = y + laid.line_tops[line], bottom = top + laid.line_heights[line];
    // A line that merely touches the band still gives its run.
    if (to < top || from > bottom) continue;
    const auto [first, last] = inked_clusters(laid, line);
    if (first < 0) continue;
    const size_t a = size_t(first), b = size_t(last);
    // The last cluster's length is added so that it is included whole: clusters starting at 4 and
    // 9, the last one 1 long, give the text from 4 up to 10.
    const int32_t start = s.cluster_start[a], end = s.cluster_start[b] + s.cluster_length[b];
    channel_stores().runs.push_back(
        {host_text::to_utf8(s.text.substr(size_t(start), size_t(end - start))),
         x + laid.cluster_x[a], x + laid.cluster_x[b] + s.advance[b], y + laid.line_baselines[line],
         top, bottom});
  }
}

}  // namespace

void paint_rich_record(WindowTree& w, const UiNode& r, double a) {
  RichLaid words = rich_laid(r);
  if (!words.laid) return;
  // Holds one colour per run in the block's order; a run without ink of its own takes the record's
  // text colour.
  std::vector<uint32_t> colours;
  for (const WordsRun& run : words.block->runs)
    colours.push_back(run.ink != 0 ? run.ink : r.drawn.text_colour);
  WordsPainter p;
  p.window = &w.instances;
  p.band_tracking = paint_state().watch_set;
  p.note_line_band = note_line;
  if (p.band_tracking) {
    // The painter gives both x values before both y values, while cull_line_test wants left, top,
    // right, bottom; hence the changed order. Returning true leaves the words out.
    p.glyph_not_ready = [](int32_t key, double scale, double x0, double x1, double y0, double y1) {
      return cull_line_test(key, scale, x0, y0, x1, y1);
    };
    p.shrink_band = widen_painted_band;
  }
  const ClipRects clip = current_clip_rects();
  const double inner = std::max(0.0, r.laid_width - r.padding[0] - r.padding[2]);
  paint_words(p, *words.block, *words.laid, r.x + r.padding[0], r.y + r.padding[1], colours, a,
              clip.rect[1], clip.rect[3], nullptr, r.drawn.centred ? inner : -1);
  emit_rich_runs(*words.laid, r.x + r.padding[0], r.y + r.padding[1], clip.rect[1], clip.rect[3]);
  // Linked runs are targets of their own.
  if (!hit_recording_off) hit_words(w, r);
}

void push_rich_bones(WindowTree& w, const LaidWords& laid, double x, double y, double size,
                     ColourWord colour, double a) {
  const ShapedRuns& s = laid.runs();
  const ClipRects clip = current_clip_rects();
  for (size_t line = 0; line < laid.line_count(); ++line) {
    const double top = y + laid.line_tops[line], lh = laid.line_heights[line];
    if (clip.rect[3] < top || clip.rect[1] > top + lh) {
      count_cut_off();
      continue;
    }
    // Noted before the bar is pushed, so the instance count is that of the line's first instance.
    if (paint_state().watch_set) note_line(w.instances.count, top, lh);
    const auto [first, last] = inked_clusters(laid, line);
    if (first < 0) continue;
    // The bar is sized by the run holding the first inked cluster: a line that opens in size 24
    // and goes on in 14 gets 24. The block's size serves if no run holds it.
    double run_size = size;
    for (size_t run = 0; run < s.run_first.size(); ++run)
      if (s.run_first[run] <= first && first < s.run_end[run]) run_size = s.run_size[run];
    push_bone_bar(w.instances, x + laid.cluster_x[size_t(first)],
                  x + laid.cluster_x[size_t(last)] + s.advance[size_t(last)], top, lh, run_size,
                  colour, a);
  }
}

// -- Bones --

void push_record_bone(WindowTree& w, const UiNode& r, double a) {
  push_bone_box(w.instances, r.x, r.y, r.laid_width, r.laid_height,
                corner_radius_default(r.drawn.radius, r.laid_width, r.laid_height),
                r.drawn.bone_colour, a);
  apply_box_corners(w.instances, r);
}

void push_text_bones(WindowTree& w, const TextLayout& L, double x, double y, double cw, double size,
                     ColourWord colour, double a) {
  if (!L.shaped) return;
  const ShapedText& s = *L.shaped;
  const ClipRects clip = current_clip_rects();
  const double lh = L.line_height;
  const double off = s.half_spacing;
  // The three lists are read by the same index, so the shortest sets the limit.
  const size_t n = std::min({s.size(), L.xs.size(), L.line_of.size()});
  for (size_t line = 0; line < L.line_count(); ++line) {
    const double top = static_cast<double>(line) * lh + y;
    if (clip.rect[3] < top || clip.rect[1] > top + lh) {
      count_cut_off();
      continue;
    }
    if (paint_state().watch_set) note_line(w.instances.count, top, lh);
    int64_t first = -1, last = -1;
    for (size_t k = 0; k < n; ++k) {
      if (L.line_of[k] != static_cast<int32_t>(line) || is_white(s.first_chars[k])) continue;
      if (first < 0) first = static_cast<int64_t>(k);
      last = static_cast<int64_t>(k);
    }
    if (first < 0) continue;
    const double centring = cw >= 0 && line < L.line_widths.size()
                                ? std::max(0.0, (cw - L.line_widths[line]) * 0.5)
                                : 0;
    const double m = centring + x + off;
    // Half the letter spacing is taken off at each end. With off at 1, x at 0 and no centring, a
    // first cluster at 0 and a last one at 40 with advance 12 give a bar from 1 to 51, not 0 to
    // 52.
    push_bone_bar(w.instances, m + L.xs[size_t(first)],
                  m + L.xs[size_t(last)] + s.advances[size_t(last)] - 2 * off, top, lh, size,
                  colour, a);
  }
}

void push_bones_by_kind(WindowTree& w, const UiNode& r, double a) {
  const double inner = std::max(0.0, r.laid_width - r.padding[0] - r.padding[2]);
  switch (r.kind) {
    case 1:
      if (r.placed_text)
        push_text_bones(w, *r.placed_text, r.x + r.padding[0], r.y + r.padding[1],
                        r.drawn.centred ? inner : -1, r.font_size, r.drawn.bone_colour, a);
      break;
    case 5:
    case 6:
    case 8:
      push_record_bone(w, r, a);
      break;
    case 7:
      if (RichLaid words = rich_laid(r); words.laid)
        push_rich_bones(w, *words.laid, r.x + r.padding[0], r.y + r.padding[1], words.block->size,
                        r.drawn.bone_colour, a);
      break;
    // Containers and text fields add nothing here: their bone is the recoloured ground and edge
    // that paint_one has already pushed.
    default:
      break;
  }
}

// -- Pictures --

void paint_image_record(WindowTree& w, int32_t index, const UiNode& r, double a) {
  const PictureSteps& steps = picture_steps_of_window();
  // A window's own picture step comes first, even for a record without a path, and ends the paint
  // when it answers true.
  if (steps.record_picture && steps.record_picture(w, index, a)) return;
  if (r.picture_path.empty()) return;
  const UiNode::Drawn& d = r.drawn;
  // A picture may take more than one instance, so the corners are set below on all from this one
  // on and not just on the last. If none was pushed, the loop does nothing.
  const int32_t first = w.instances.count;
  auto moved = w.moved_images.find(index);
  if (moved != w.moved_images.end()) {
    const WindowTree::MovedImage& m = moved->second;
    std::optional<VisibleRect> frame;
    // A moved picture is drawn at its shifted place and size, but its frame stays at the record's
    // laid box.
    if (d.framed) frame = VisibleRect{r.x, r.y, r.laid_width, r.laid_height};
    paint_image(w.instances, r.picture_path, r.x + m.dx, r.y + m.dy, m.width, m.height, ImageFit{},
                d.radius, a, m.fades != 0, d.fit_mode, d.ground, d.framed, frame);
  } else {
    const String key =
        d.still ? r.picture_path
                : animated_frame_key(r.picture_path, r.laid_width, r.laid_height, d.image_fit);
    paint_image(w.instances, key, r.x, r.y, r.laid_width, r.laid_height, d.image_fit, d.radius, a,
                true, d.fit_mode, d.ground, d.framed);
  }
  if (d.corners)
    for (int32_t k = first; k < w.instances.count; ++k) {
      const std::array<double, 4>& c = *d.corners;
      set_inst_corners(w.instances, k, c[0], c[1], c[2], c[3]);
    }
}

// -- Streams --

void paint_stream_record(WindowTree& w, int32_t index, const UiNode& r) {
  auto it = w.record_streams.find(index);
  if (it == w.record_streams.end() || !it->second) return;
  const double rad = r.drawn.radius;
  // One radius serves all four corners unless the record has its own set. The stream gets no
  // opacity from the walk.
  const std::array<double, 4> radii =
      r.drawn.corners ? *r.drawn.corners : std::array<double, 4>{rad, rad, rad, rad};
  stream_node_paint(w, *it->second, r.x, r.y, r.laid_width, r.laid_height, std::nullopt, radii);
}

// -- Culling bookkeeping --

void note_line(int32_t count, double top, double height) {
  std::vector<double>& l = culling.lines;
  // Entries are triples of instance count, top and height. After (10, 40, 18) a note of (12, 40,
  // 18) adds nothing, so a line painted in several pieces keeps the count of its first piece.
  if (l.size() > 2 && l[l.size() - 2] == top && l.back() == height) return;
  l.insert(l.end(), {static_cast<double>(count), top, height});
}

void note_record_start(int32_t count, int32_t index) {
  culling.records.insert(culling.records.end(), {count, index});
  culling.current = index;
  // The triple with height -1 parts the records: without it, a line with the same top and height
  // as the previous record's last line would be taken for a repeat and dropped.
  note_line(count, 0, -1);
}

bool cull_line_test(int32_t key, double scale, double left, double top, double right,
                    double bottom) {
  const PaintState& ps = paint_state();
  // Lines that meet or touch the watched part are never left out, whatever the state of their
  // glyphs.
  if (left <= ps.watch_right && right >= ps.watch_left && top <= ps.watch_bottom &&
      bottom >= ps.watch_top)
    return false;
  // Off the watched part a line is painted only when its glyphs are ready as they are.
  const TextEngine& e = text_engine();
  auto it = e.places.find(key);
  if (it == e.places.end()) return true;
  // A place without a shelf draws nothing at any scale: nothing to wait for.
  if (it->second.shelf < 0) return false;
  // A place made at scale 1 serves a request for 1.0005 but not one for 1.5.
  return std::fabs(it->second.scale - scale) > 0.001;
}

void widen_painted_band(double top, double bottom) {
  // The band from low to high shrinks so that it holds no line left out beyond the watched part.
  // With the watch starting at 100, a line ending at 90 raises low to at least 90.001, and the
  // nearest such line decides. A line inside the watched part cannot be kept out this way, so it
  // is counted as cut off.
  const PaintState& ps = paint_state();
  if (bottom < ps.watch_top)
    culling.low = std::max(culling.low, bottom + 0.001);
  else if (top > ps.watch_bottom)
    culling.high = std::min(culling.high, top - 0.001);
  else
    ++paint_state().cut_off;
}

// -- Installation --

void install_record_walk() {
  register_state();
  record_painter() = [](WindowTree& w, int32_t i, double a) {
    // A window without a view tree paints its records with no clip of the pass around them:
    // the window's own box is theirs.
    const bool bare = clip_stack().numbers.size() < size_t(kClipEntry);
    if (bare) {
      clip_to_size(w.width, w.height, [&] { w.paint_node(i, a); });
    } else {
      w.paint_node(i, a);
    }
  };
  old_view_records_key() = records_paint_key;
  PaintPassHooks& hooks = paint_pass_hooks();
  // A hook set earlier stays, so whoever installs first decides how old views' records paint.
  if (!hooks.paint_old_view_record)
    hooks.paint_old_view_record = [](WindowTree& w, NodeId host) {
      const int32_t* index = old_view_record_ids.get(host);
      // The id table may hold an index beyond the present records, so it is checked before use.
      // The record starts at full opacity.
      if (index != nullptr && *index >= 0 && *index < w.node_count) w.paint_node(*index, 1.0);
    };
}

}  // namespace ulra
