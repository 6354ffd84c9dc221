/*
 * Draws and requests pictures, appends instances, and keeps recorded glyphs, clips and outlines
 * usable for the paint passes. Pictures go through the steps installed in picture_steps_of_window.
 * Instances land in the window's array, and paint_capture_step remembers index ranges in it so
 * that a lifted node's instances can be put last when its owner's subtree ends.
 * glyphs_still_placed serves the retained paint's hooks once install_atlas_glyph_checks has run.
 * The capture, the requests and the two state stacks are shared by the whole file, so the order of
 * paint calls matters.
 */
#include "window_host/paint_support.h"

#include <algorithm>
#include <cmath>

#include "hostapi/host_text.h"
#include "paint/clip_stack.h"
#include "paint/instances.h"
#include "rides/retained_rows.h"
#include "rides/rides.h"
#include "signals/signals.h"
#include "style/current_theme.h"
#include "text/glyph_atlas.h"
#include "text/text_engine.h"
#include "view/node_queries.h"
#include "view/tree.h"
#include "window/side_tables.h"
#include "window/window_tree.h"
#include "window_host/layer_paint.h"
#include "window_host/old_views.h"
#include "window_host/paint_pass.h"
#include "window_host/window_host.h"

namespace ulra {

namespace {
std::optional<CaptureState> capture;
std::vector<CaptureRequest> requests;
bool row_capturing = false;
std::vector<int32_t> stack_a, stack_b;
}  // namespace

NodeSideTable<OutlineEntry> outline_cache_entries;
int32_t outline_rebuilds = 0;

// -- Pictures --

PictureSteps& picture_steps_of_window() {
  static PictureSteps steps;
  return steps;
}

bool image_ready_hook(const String& key, double size) {
  const PictureSteps& steps = picture_steps_of_window();
  return steps.picture_at && steps.picture_at(host_text::to_utf8(key), size);
}

// Asks for the picture ahead of painting and ignores the answer. A requested size replaces the box
// size, and the larger side counts: a 40 by 30 box at scale 2 in a window of scale 1.5 asks for
// 120 px, unless max_px is lower.
void prepare_picture(WindowTree& w, const PaintBox& box, double scale) {
  if (!box.has_picture || box.paint_mode) return;
  double s = box.requested_w > 0 || box.requested_h > 0
                 ? std::max(box.requested_w, box.requested_h) * scale
                 : std::max(box.width * scale, box.height * scale);
  PictureSteps& p = picture_steps_of_window();
  if (p.picture_at) p.picture_at(box.key, std::min(s * w.scale, box.max_px));
}

void paint_picture(WindowTree& w, const PaintBox& box, double x, double y, double scale,
                   double alpha) {
  if (!box.has_picture) return;
  PaintOwners& log = paint_owners;
  // The owner is -1 while the picture is drawn and is put back at the end, so a return added in
  // between would leave it at -1.
  const int32_t held_owner = log.current_owner;
  log.current_owner = -1;
  const double W = scale * box.width, H = scale * box.height;
  const double pw = box.inner ? scale * (*box.inner)[2] : W;
  const double ph = box.inner ? scale * (*box.inner)[3] : H;
  PictureSteps& p = picture_steps_of_window();
  std::string key = box.key;
  // Readiness matters here only for a requested size or a fallback. The fallback key is drawn
  // while the picture is not ready, which includes the case where no picture_at step is installed.
  if (box.requested_w > 0 || box.requested_h > 0 || !box.fallback_key.empty()) {
    double s = box.requested_w > 0 || box.requested_h > 0
                   ? std::max(box.requested_w, box.requested_h) * scale
                   : std::max(pw, ph);
    bool ready = p.picture_at ? p.picture_at(box.key, std::min(s * w.scale, box.max_px)) : false;
    if (!ready && !box.fallback_key.empty()) key = box.fallback_key;
  }
  // The count before drawing shows whether draw_in added anything. Without that test the corners
  // would be set on an earlier, unrelated instance.
  const int32_t before = w.instances.count;
  if (box.inner) {
    // An explicit tint wins. Otherwise the pair carries a mode, marked by kTintMode in its second
    // half.
    std::pair<uint32_t, uint32_t> tint =
        box.tint ? *box.tint : std::make_pair(box.tint_a ? 0u : 4u, kTintMode);
    const std::array<double, 4>& in = *box.inner;
    if (p.draw_in)
      p.draw_in(key, {x + in[0] * scale, y + in[1] * scale, in[2] * scale, in[3] * scale},
                {x, y, W, H}, tint, box.radius * scale, alpha, box.max_px, box.fit);
    if (box.radii && w.instances.count > before) {
      const std::array<double, 4>& r = *box.radii;
      set_inst_corners(w.instances, w.instances.count - 1, r[0] * scale, r[1] * scale, r[2] * scale,
                       r[3] * scale);
    }
  } else {
    // Without an explicit tint, tint_a is tested before tint_b, so it decides when both are set.
    std::pair<uint32_t, uint32_t> tint =
        box.tint ? *box.tint : std::make_pair(box.tint_a ? 0u : (box.tint_b ? 3u : 4u), kTintMode);
    if (p.draw_placed)
      p.draw_placed(key, {x, y, W, H}, tint, box.radius * scale, alpha, box.extra, box.max_px);
  }
  log.current_owner = held_owner;
}

// -- Instances --

void append_instance(WindowTree& w, const double* values, const OwnerEntry& side) {
  InstanceArray& a = w.instances;
  while (a.numbers.size() < static_cast<size_t>(a.count + 1) * kInstanceSize) grow_instances(a);
  std::copy(values, values + kInstanceSize, a.at(a.count));
  // The old count is the new instance's index, which also addresses its side entry.
  const int32_t place = a.count++;
  PaintOwners& o = paint_owners;
  // Outside a recording, an entry is written only when the owner list already reaches this place,
  // so no gap arises: with 3 owners, place 3 is written but place 5 is skipped.
  if (!o.recording() && o.owners.size() < static_cast<size_t>(place)) return;
  put_owner_entry(place, side);
}

// -- Capture --

std::optional<CaptureState>& capture_state() { return capture; }
std::vector<CaptureRequest>& paint_capture_requests() { return requests; }
bool& retained_row_capturing() { return row_capturing; }

bool inside_lifted_node(const Tree& tree, NodeId node) {
  for (const CaptureRequest& r : requests)
    if (tree.contains(node, r.target) || node == r.target) return true;
  return false;
}

// Must be called before the node adds its instances, because the current count is taken as the
// start of its range. One call can close a range, end the capture and begin another, in that
// order. A call without a node closes whatever is still open and starts nothing.
void paint_capture_step(WindowTree& w, Tree& tree, std::optional<NodeId> node) {
  const int32_t F = w.instances.count;
  if (capture) {
    CaptureState& C = *capture;
    bool inside_open = C.open && node && tree.contains(C.open->first, *node);
    if (C.open && !inside_open) {
      // Ranges are half open: a target starting at instance 10 with the next node at 14 gives (10,
      // 14), and a target that drew nothing leaves no range.
      if (C.open->second < F) C.ranges.emplace_back(C.open->second, F);
      C.open.reset();
    }
    // The capture outlives its target until painting leaves the owner, so several targets of one
    // owner gather in the same list. If the owner then ends at 20, the range (10, 14) has to move;
    // if it ends at 14, it is already last.
    if (!C.open && !(node && tree.contains(C.owner, *node))) {
      // The captured instances go last, unless they are last already.
      if (C.ranges.size() > 1 || (C.ranges.size() == 1 && C.ranges[0].second < F))
        take_instances_since(w, C.ranges);
      capture.reset();
    }
  }
  // While a target is open, requested nodes inside it stay part of its range and get none of their
  // own.
  if (!node || requests.empty() || (capture && capture->open)) return;
  const CaptureRequest* found = nullptr;
  for (const CaptureRequest& r : requests)
    if (r.target == *node || tree.contains(r.target, *node)) {
      found = &r;
      break;
    }
  if (found == nullptr) return;
  // This comes before the owner test, so it also applies to a target whose owner differs from the
  // running capture's, for which no range is opened.
  spoil_open_ride();
  row_capturing = true;
  if (!capture) {
    capture = CaptureState{found->owner, {}, std::make_pair(found->target, F)};
  } else if (capture->owner == found->owner) {
    capture->open = std::make_pair(found->target, F);
  }
}

// -- Glyphs --

std::function<void(const std::vector<double>&)>& touch_glyph_deps() {
  static std::function<void(const std::vector<double>&)> hook;
  return hook;
}

// Returns false whether or not it touched anything, so the result says nothing about the glyphs.
// Slot 0, nearly invisible nodes and old view hosts are passed over.
bool touch_node_glyphs(Tree& tree, int32_t slot, double alpha, bool old_view_host) {
  if (slot == 0 || alpha <= 0.002 || old_view_host) return false;
  const Node& n = tree.node(slot);
  NodeId id{slot, n.generation};
  if (std::shared_ptr<RecordedPaint>* r = recorded_paint_table.get(id); r && *r)
    if (touch_glyph_deps() && !(*r)->glyph_deps.empty()) touch_glyph_deps()((*r)->glyph_deps);
  return false;
}

bool glyphs_still_placed(const std::vector<double>& deps, double s, bool touch) {
  TextEngine& e = text_engine();
  // The list is flat triples of id, x and y. An incomplete triple at the end is ignored, and an
  // empty list passes.
  for (size_t k = 0; k + 2 < deps.size(); k += 3) {
    auto it = e.places.find(static_cast<int32_t>(deps[k]));
    if (it == e.places.end()) return false;
    const GlyphPlace& g = it->second;
    if (g.x != deps[k + 1] || g.y != deps[k + 2]) return false;
    // A negative shelf means no atlas cell, so there is no scale to compare and nothing to stamp.
    if (g.shelf >= 0) {
      // Written as a negated test so that a NaN scale fails too. At s = 1.5 a glyph placed at
      // 1.5005 passes and one at 1.502 does not.
      if (!(std::fabs(g.scale - s) <= 0.001)) return false;
      if (touch) {
        GlyphAtlas* atlas = g.in_colour_atlas ? e.colour_atlas.get() : e.mono_atlas.get();
        if (atlas) atlas->touch_shelf(g.shelf);
      }
    }
  }
  return true;
}

void install_atlas_glyph_checks() {
  // At the scale the glyph painters place glyphs at, which need not be the window's.
  glyph_deps_hold() = [](const std::vector<double>& deps) {
    // Asking whether the glyphs hold also stamps their cells. If a later glyph fails, the ones
    // before it have already been stamped.
    return glyphs_still_placed(deps, text_engine().device_scale, true);
  };
  touch_glyph_deps() = [](const std::vector<double>& deps) {
    glyphs_still_placed(deps, text_engine().device_scale, true);
  };
}

void touch_retained_glyphs() {
  Tree* tree = current_view_tree.get();
  if (tree == nullptr) return;
  // The walk hands over a position in the tree's order, which is looked up there to get the node's
  // slot.
  tree->walk_placed(
      [tree](int32_t pos, const PaintedRecord&, double, double, double alpha, double, double,
             double) {
        return touch_node_glyphs(*tree, tree->order[static_cast<size_t>(pos)], alpha, false);
      },
      nullptr, nullptr, -1, false);
}

// -- Isolation and clips --

std::vector<int32_t>& paint_state_stack_a() { return stack_a; }
std::vector<int32_t>& paint_state_stack_b() { return stack_b; }

void paint_isolated(const std::function<void()>& step) {
  // The stacks are moved into locals, so isolated steps can nest. A moved-from stack has no
  // dependable content, hence the explicit resets that follow.
  ClipStack saved = std::move(clip_stack());
  std::vector<int32_t> a = std::move(stack_a), b = std::move(stack_b);
  clip_stack() = ClipStack{};
  stack_a.clear();
  stack_b.clear();
  // The step starts with one entry on each stack, so code that reads the top, such as
  // clip_within_top, finds one. Whatever the step leaves pushed is dropped when the saved stacks
  // return.
  push_clip(-kUnboundedClip, -kUnboundedClip, kUnboundedClip, kUnboundedClip);
  stack_a.push_back(1);
  stack_b.push_back(0);
  step();
  clip_stack() = std::move(saved);
  stack_a = std::move(a);
  stack_b = std::move(b);
}

void clip_to_size(double width, double height, const std::function<void()>& step) {
  push_clip(0, 0, width, height);
  step();
  pop_clip();
}

// Narrows the box to the clip already on top: with a top of (10, 0, 50, 80), a 40 by 100 box gives
// (10, 0, 40, 80).
void clip_within_top(double width, double height, const std::function<void()>& step) {
  const double* t = top_clip_numbers();
  push_clip(std::max(0.0, t[0]), std::max(0.0, t[1]), std::min(width, t[2]),
            std::min(height, t[3]));
  step();
  pop_clip();
}

// -- Geometry --

std::pair<double, double> list_instances_centre(const std::vector<double>& v) {
  // The whole-number division drops an incomplete instance at the end.
  const int32_t n = static_cast<int32_t>(v.size() / kInstanceSize);
  if (n == 0) return {0, 0};
  return instances_centre(v, 0, n);
}

// Gives the move from the record's own position to where the view tree places its words. Nothing
// is returned for a bad index, a record without a live view node, a node without words, or a shift
// that would change nothing.
std::optional<WordsShift> record_words_shift(WindowTree& w, int32_t index) {
  if (index < 0 || index >= w.node_count) return std::nullopt;
  Tree* tree = current_view_tree.get();
  const UiNode& r = w.node(index);
  if (tree == nullptr || !r.view_node || !tree->is_live(*r.view_node)) return std::nullopt;
  std::optional<PlacedBox> words = tree->words_rect(*r.view_node);
  if (!words) return std::nullopt;
  WordsShift s{r.x, r.y, words->x, words->y, window_scale_of(*tree, *r.view_node)};
  if (s.scale == 1 && s.from_x == s.to_x && s.from_y == s.to_y) return std::nullopt;
  return s;
}

// -- Outlines --

std::vector<double> node_outline_cached(NodeId node, const std::vector<double>& extra,
                                        const void* shape_key, const ShapeOutline& shape,
                                        double width, double height) {
  OutlineEntry* e = outline_cache_entries.get(node);
  std::vector<double> outline;
  // The shape is compared by its key's address alone, so one key must stand for the same outline
  // at a given size. When only `extra` differs, the outline is reused and just the result is
  // joined anew.
  if (e && e->shape == shape_key && e->width == width && e->height == height) {
    outline = e->outline;
    if (e->extra == extra) return e->result;
  } else {
    outline = shape(width, height);
    ++outline_rebuilds;
  }
  OutlineEntry made{shape_key, width, height, outline, extra, extra};
  // The result is `extra` followed by the outline: {1, 2} and {5, 6, 7} give {1, 2, 5, 6, 7}.
  made.result.insert(made.result.end(), outline.begin(), outline.end());
  // Copied out first, because the entry is moved into the table on the next line.
  std::vector<double> result = made.result;
  outline_cache_entries.set(node, std::move(made));
  return result;
}

// -- Closures --

uint32_t theme_ink() { return current_theme().fg; }

double window_scale() { return window_tree().scale; }

bool node_has_scroll_or_list(WindowTree& w, int32_t index) {
  if (index < 0 || index >= w.node_count) return false;
  const UiNode& r = w.node(index);
  return r.scrolls || r.kind == 2;
}

bool same_text_run_start(int32_t first, WindowTree& w, int32_t index) {
  if (first < 0 || index < 0 || index >= w.node_count) return false;
  const String& text = w.node(index).text;
  // Walks back while the text stays the same. For texts a, b, b, b and index 3 the run starts at
  // 1, so only `first` = 1 answers true.
  int32_t start = index;
  while (start > 0 && w.node(start - 1).text == text) --start;
  return first == start;
}

std::function<void()> record_owner_step(int32_t record, std::function<void()> fill) {
  // The closure owns the fill and holds the record by index, so the fill runs when the returned
  // step is called, not here.
  return [record, fill = std::move(fill)] { run_with_record_owner(record, fill); };
}

}  // namespace ulra
