// Layout nodes: tree edits, the caches in front of every layout request, and what precedes
// the flex algorithm (presence channels, aspect ratio, limits, measured and plain leaves).
#include <algorithm>
#include <cmath>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

#include "layout/engine.h"

namespace ulra {

// Answers size requests for layout nodes and places the absolutely positioned ones, working
// through one shared context that holds the generation, snap scale and baseline exchange. A
// request enters `layout_cached`, which tries the last final result, then the stored measurements,
// and otherwise sizes the node: a moving channel first, then the resolved box, then a leaf's
// content or `flex_layout`. Entry points such as `layout` and `settles_in_place` advance the
// generation, and a node drops stale caches only when it is next touched. Absolute children are
// placed after the flow, once the sizes they depend on are known. The last part supplies pooled
// storage for child lists and nodes.
LayoutContext g_layout;

LayoutCounters& layout_counters() { return g_layout.counters; }
uint32_t layout_generation() { return g_layout.generation; }
double layout_device_scale() { return g_layout.scale; }
bool layout_pass_final() { return g_layout.pass_final; }

// A measure closure leaves its baselines in the shared context; `store_reported_baselines`
// collects them right after the call. Both values are set undefined before measuring, so a closure
// that reports nothing cannot pass on another node's baselines.
void report_baselines(double first, double middle) {
  g_layout.reported_first = first;
  g_layout.reported_middle = middle;
}

void LayoutNode::reset() {
  // The arrays are moved out first because assigning a fresh node would let their storage go. The
  // measurement cache is not cleared like the others: its old values cannot be read, since
  // `measure_cache_len` returns to 0.
  std::vector<int32_t> kept_slots = std::move(children);
  ChildList kept_nodes = std::move(child_nodes);
  MeasureEntries kept_cache = std::move(measure_cache);
  std::vector<int32_t> kept_path = std::move(record_sync.path_children);
  kept_slots.clear();
  kept_nodes.clear();
  kept_path.clear();
  *this = LayoutNode{};
  children = std::move(kept_slots);
  child_nodes = std::move(kept_nodes);
  measure_cache = std::move(kept_cache);
  record_sync.path_children = std::move(kept_path);
}

// The child's collapsing flag is read at this moment, so its style must be set before it is
// linked. Removing children does not lower `has_collapsing_children`; `link_slots` starts it again
// from 0.
void LayoutNode::add_child(LayoutNode* child) {
  child_nodes.push_back(child);
  if (child->style.collapses_with_children) has_collapsing_children = 1;
}

// The same index is taken out of both lists so that slots and linked nodes stay in step. Each list
// checks its own range, because the slots may not have been linked yet.
void LayoutNode::remove_child_at(size_t i) {
  if (i < child_nodes.size()) child_nodes.erase(child_nodes.begin() + long(i));
  if (i < children.size()) children.erase(children.begin() + long(i));
}

void LayoutNode::truncate_children(size_t n) {
  if (child_nodes.size() > n) child_nodes.resize(n);
  if (children.size() > n) children.resize(n);
}

// Clears only the geometry, down the whole subtree; caches and stamps stay usable.
void LayoutNode::clear_results() {
  x = y = width = height = 0;
  for (LayoutNode* c : child_nodes) c->clear_results();
}

// Unlike `clear_results`, this also drops `last_valid`, so a node shown again cannot be answered
// from its last final layout.
void LayoutNode::mark_hidden() {
  x = y = width = height = 0;
  last_valid = 0;
  laid_generation = g_layout.generation;
  for (LayoutNode* c : child_nodes) c->mark_hidden();
}

bool LayoutNode::is_gone(bool parent_collapsing) const {
  if (style.display == 1) return true;
  return parent_collapsing && style.collapses_with_children && all_children_gone();
}

// True for a node without children, so an empty collapsing node under a parent that has collapsing
// children is gone.
bool LayoutNode::all_children_gone() const {
  for (const LayoutNode* c : child_nodes)
    if (!c->is_gone(has_collapsing_children != 0) && !c->is_absent()) return false;
  return true;
}

// A running channel keeps an empty node present. Otherwise the node is absent when every child is
// hidden or absent itself, which includes having no children.
bool LayoutNode::is_absent() const {
  if (!style.absent_when_empty || style.channel.running()) return false;
  for (const LayoutNode* c : child_nodes)
    if (c->style.display != 1 && !c->is_absent()) return false;
  return true;
}

void flow_children_of(const LayoutNode& node, std::vector<LayoutNode*>& out) {
  bool collapsing = node.has_collapsing_children != 0;
  for (LayoutNode* c : node.child_nodes) {
    if (c->style.display == 1) continue;
    if (c->style.display == 2) {
      // A contents node has no box of its own, so its results are zeroed and its children join the
      // parent's flow in its place. Clearing reaches those children too, so it has to come before
      // they are laid out.
      c->clear_results();
      flow_children_of(*c, out);
      continue;
    }
    if (collapsing && c->style.collapses_with_children && c->all_children_gone()) continue;
    out.push_back(c);
  }
}

// When every child takes part as it is, the returned span views `child_nodes` directly and nothing
// is copied. Otherwise it views `scratch`, so the span holds only until that vector or the child
// list is changed.
ChildSpan flow_children(LayoutNode& node, std::vector<LayoutNode*>& scratch) {
  if (!node.has_collapsing_children) {
    bool plain = true;
    for (const LayoutNode* c : node.child_nodes) {
      if (c->style.display != 0) {
        plain = false;
        break;
      }
    }
    if (plain) return node.child_nodes;
  }
  scratch.clear();
  flow_children_of(node, scratch);
  return scratch;
}

void LayoutNode::shift_children(double d) {
  if (!style.channel.anchor_end || d == 0) return;
  for (LayoutNode* c : child_nodes) c->y += d;
}

// Caches.

void LayoutNode::reset_for_generation() {
  if (cache_generation == g_layout.generation) return;
  cache_generation = g_layout.generation;
  // Runs once per node and generation. A full pass forgets every earlier answer, while an
  // incremental pass forgets only those of a dirty node, so a clean node keeps measurements from
  // earlier generations.
  if (!g_layout.incremental || dirty) {
    measure_cache_len = 0;
    dirty = 0;
    last_valid = 0;
    first_baseline = middle_line = kUndefined;
  }
}

// The returned reference is to the node's single box: resolving later against other bases rewrites
// what an earlier caller still holds. The bases and the style's change count are recorded with it
// to tell which request the box answers.
const LayoutBox& LayoutNode::resolved_box(double w, double h) {
  reset_for_generation();
  if (box_stands(*this, w, h)) return box;
  style.resolve_into(w, h, box);
  has_box = true;
  box_width_base = w;
  box_height_base = h;
  box_change_count = style.change_count;
  return box;
}

void LayoutNode::resolve_fixed_box() {
  if ((has_box && box_change_count == style.change_count) || style.box_depends_on_bases()) return;
  style.resolve_into(kUndefined, kUndefined, box);
  has_box = true;
  // Undefined bases are recorded because none were used in resolving this box.
  box_width_base = box_height_base = kUndefined;
  box_change_count = style.change_count;
}

// Tells whether the last final result stands under new percentage bases. With both sizes given, a
// base may change as long as the box does not depend on it: going from a 300 by 200 base to 320 by
// 200 is accepted unless `width_depends` is set.
bool LayoutNode::percent_bases_compatible(double a, double b, double e, double f) {
  if (same(last_width_base, e) && same(last_height_base, f)) return true;
  if (!defined(a) || !defined(b)) return false;
  const LayoutBox& bx = resolved_box(e, f);
  if (!same(last_width_base, e) && bx.width_depends) return false;
  if (!same(last_height_base, f)) return !bx.height_depends;
  return true;
}

bool LayoutNode::fixed_size_cached() const {
  return last_valid && defined(last_width_asked) && defined(last_height_asked) &&
         style.height.unit == 1;
}

namespace {

// Checks one axis of a stored measurement. An entry that came out at 120 also answers a request
// for exactly 120. For an open size, an entry measured with 300 available that came out at 180
// answers 200 available, but not 150. An entry measured with less room than now is refused, since
// the content might use the extra room.
bool cache_entry_fits(double asked, double avail, double e_asked, double e_avail, double e_result) {
  if (defined(asked)) return same(e_asked, asked) || std::fabs(e_result - asked) <= 1e-4;
  if (!defined(avail) || defined(e_asked)) return !defined(e_asked) && !defined(e_avail);
  if (defined(e_avail)) {
    if (e_avail == avail) return true;
    if (e_avail > avail) return e_result <= avail + 1e-4;
    return false;
  }
  return e_result <= avail + 1e-4;
}

}  // namespace

namespace {

// A node's size from its box: sizes the box gives, aspect ratio, limits, then a leaf's content
// or the flex layout of its children.
[[gnu::always_inline]] inline FlexSize sized_in_box(LayoutNode& n, const LayoutBox& bx, double a,
                                                    double b, double c, double d, bool final) {
  LayoutContext& g = g_layout;
  const LayoutStyle& style = n.style;
  if (!defined(a)) a = bx.width;
  if (!defined(b)) b = bx.height;
  double r = style.aspect_ratio;
  // The ratio is width over height and fills in only a missing side: with a ratio of 2, a width of
  // 200 gives a height of 100. The known side is limited before the conversion, and the derived
  // side is limited afterwards, so limits win over the ratio.
  if (r > 0) {
    if (defined(a) && !defined(b))
      b = clamp_min_max(a, style.cap_min_width(bx.min_width), bx.max_width) / r;
    else if (defined(b) && !defined(a))
      a = clamp_min_max(b, bx.min_height, bx.max_height) * r;
  }
  if (defined(a)) a = clamp_min_max(a, style.cap_min_width(bx.min_width), bx.max_width);
  if (defined(b)) b = clamp_min_max(b, bx.min_height, bx.max_height);
  double hpb = bx.horizontal_pb(), vpb = bx.vertical_pb();
  if (n.child_nodes.empty() && !n.measure_is_hook) {
    if (n.measure) {
      // With both sizes known the closure is not called, so no baselines are stored here;
      // `baseline` measures for them if they are asked for.
      if (defined(a) && defined(b)) return FlexSize{a, b};
      // The closure works in content size, so padding and border come off first. With 20 of them,
      // a given width of 200 is passed as exactly 180, while 300 available under a maximum of 250
      // is passed as at most 230.
      double cw = defined(a)   ? a - hpb
                  : defined(c) ? std::max(clamp_min_max(c, bx.min_width, bx.max_width) - hpb, 0.0)
                               : kUndefined;
      double chh = defined(b) ? b - vpb
                   : defined(d)
                       ? std::max(clamp_min_max(d, bx.min_height, bx.max_height) - vpb, 0.0)
                       : kUndefined;
      int32_t wm = defined(a) ? 1 : defined(cw) ? 2 : 0;
      int32_t hm = defined(b) ? 1 : defined(chh) ? 2 : 0;
      ++g.counters.flex_measured;
      g.reported_first = g.reported_middle = kUndefined;
      MeasuredSize m = n.measure(defined(cw) ? cw : 0, wm, defined(chh) ? chh : 0, hm);
      n.store_reported_baselines(bx);
      if (!defined(a)) a = clamp_min_max(m.width + hpb, bx.min_width, bx.max_width);
      if (!defined(b)) b = clamp_min_max(m.height + vpb, bx.min_height, bx.max_height);
      return FlexSize{a, b};
    }
    // An empty leaf is never smaller than its padding and border, even where a smaller size was
    // asked for.
    double w = defined(a) ? std::max(a, hpb) : clamp_min_max(hpb, bx.min_width, bx.max_width);
    double h = defined(b) ? std::max(b, vpb) : clamp_min_max(vpb, bx.min_height, bx.max_height);
    return FlexSize{w, h};
  }
  // The node is first laid out at its natural height, then keeps a fraction of the content part
  // only: a natural 120 with 20 of padding and border at 0.25 gives 0.25 * 100 + 20 = 45. The
  // baseline query is set aside meanwhile, so that this trial does not answer it.
  double frac = style.content_height_fraction;
  if (defined(frac) && !defined(b)) {
    int32_t q = g.baseline_query;
    g.baseline_query = 0;
    FlexSize m = flex_layout(n, bx, a, kUndefined, c, d, false);
    g.baseline_query = q;
    b = clamp_min_max(std::min(std::max(frac, 0.0), 1.0) * (m.height - vpb) + vpb, bx.min_height,
                      bx.max_height);
    if (!defined(a)) a = m.width;
  }
  return flex_layout(n, bx, a, b, c, d, final);
}

// Apart, so that the copy is made only on the rare node that needs one.
[[gnu::noinline]] FlexSize sized_without_max(LayoutNode& n, const LayoutBox& bx, double a, double b,
                                             double c, double d, bool final) {
  // The box belongs to the node's cache and must keep its maximums, so they are lifted in a copy,
  // and only on an axis whose size is given.
  LayoutBox copy = bx;
  if (defined(a)) copy.max_width = kUndefined;
  if (defined(b)) copy.max_height = kUndefined;
  return sized_in_box(n, copy, a, b, c, d, final);
}

// Measuring or laying out one node, in line in the cache in front of it.
[[gnu::always_inline]] inline FlexSize measured_or_laid(LayoutNode& n, double a, double b, double c,
                                                        double d, double e, double f, bool final) {
  BoxChannel& ch = n.style.channel;
  // 1. Content anchored at the far edge: laid out at its natural height, then shifted.
  if (ch.anchor_end && final && defined(b)) {
    // The anchor and the channel are switched off so that the nested requests see an ordinary node
    // instead of entering this branch again. With a given height of 40 and a natural height of
    // 100, the children are laid out over 100 and then moved by -60, which keeps their far end at
    // the node's far edge.
    double now = ch.now;
    ch.anchor_end = 0;
    ch.now = kUndefined;
    double h = n.measure_or_lay_out(a, kUndefined, c, d, e, f, false).height;
    FlexSize r = n.measure_or_lay_out(a, h, c, d, e, f, true);
    ch.now = now;
    // The anchor has to be restored before the shift, because `shift_children` does nothing
    // without it.
    ch.anchor_end = 1;
    n.shift_children(b - h);
    return FlexSize{r.width, b};
  }
  bool running = ch.running();
  // Written only when it differs: a first layout leaves the channel untouched.
  if (!running && ch.presence_factor != 1) ch.presence_factor = 1;
  if (running && ch.along_width) {
    if (!defined(a)) {
      // The channel is off while the natural extent is measured; otherwise the nested request
      // would drive it again. Despite its name, `h` is a width here. The content is laid out at
      // that full width while the parent is told the driven one.
      double now = ch.now;
      ch.now = kUndefined;
      double h = n.measure_or_lay_out(kUndefined, b, c, d, e, f, false).width;
      ch.now = now;
      double w = ch.drive(h);
      if (defined(w)) {
        FlexSize r = n.measure_or_lay_out(h, b, c, d, e, f, final);
        return FlexSize{w, r.height};
      }
    } else if (final && ch.presence_factor < 1 && a < ch.natural) {
      // The parent has settled on less than the natural width. With a natural 200 and a given 120,
      // the content is still laid out at 200 and the answer is 120, so it does not wrap again as
      // the node narrows.
      FlexSize r = n.measure_or_lay_out(ch.natural, b, c, d, e, f, true);
      return FlexSize{a, r.height};
    }
  } else if (running) {
    if (!defined(b)) {
      double now = ch.now;
      ch.now = kUndefined;
      double h = n.measure_or_lay_out(a, kUndefined, c, d, e, f, false).height;
      ch.now = now;
      double l = ch.drive(h);
      if (defined(l)) {
        FlexSize r = n.measure_or_lay_out(a, h, c, d, e, f, final);
        // Takes effect only with the far edge anchored: a driven height of 30 against a natural 80
        // moves the children by -50.
        if (final) n.shift_children(l - h);
        return FlexSize{r.width, l};
      }
    } else if (final && ch.presence_factor < 1) {
      // Laying the content out at its natural height needs a width, so an open one is measured
      // first with the channel off.
      double aw = a;
      if (!defined(aw)) {
        double now = ch.now;
        ch.now = kUndefined;
        aw = n.measure_or_lay_out(kUndefined, kUndefined, c, d, e, f, false).width;
        ch.now = now;
      }
      if (ch.natural > b) {
        FlexSize r = n.measure_or_lay_out(aw, ch.natural, c, d, e, f, true);
        return FlexSize{r.width, b};
      }
    }
  }
  // 5. The box, with the maximum given up where a parent's size overrides it.
  const LayoutBox& bx = box_in_generation(n, e, f);
  if (n.style.size_overrides_max &&
      ((defined(a) && defined(bx.max_width)) || (defined(b) && defined(bx.max_height))))
    return sized_without_max(n, bx, a, b, c, d, final);
  return sized_in_box(n, bx, a, b, c, d, final);
}

}  // namespace

// Goes past the caches on purpose: the channel steps call this with altered channel state, which
// the cache keys do not record.
FlexSize LayoutNode::measure_or_lay_out(double a, double b, double c, double d, double e, double f,
                                        bool final) {
  return measured_or_laid(*this, a, b, c, d, e, f, final);
}

FlexSize LayoutNode::layout_cached(double a, double b, double c, double d, double e, double f,
                                   bool final) {
  LayoutContext& g = g_layout;
  reset_in_generation(*this);
  // A final result is reused only for the same size request with bases that do not matter to it.
  // The new bases are stored for the next comparison, and `reused_generation` lets the placing of
  // absolute children skip the subtree.
  if (final && g.incremental && last_valid && same(a, last_width_asked) &&
      same(b, last_height_asked) && percent_bases_compatible(a, b, e, f)) {
    last_width_base = e;
    last_height_base = f;
    reused_generation = g.generation;
    ++g.counters.flex_cached;
    return FlexSize{last_width, last_height};
  }
  // Stored measurements hold a size but no child positions, so they serve only requests that are
  // not final. Each entry is eight numbers: the asked sizes, the available sizes, the bases and
  // the resulting sizes, width before height in each pair.
  if (!final && measure_cache_len > 0) {
    const LayoutBox& bx = box_in_generation(*this, e, f);
    bool wd = bx.width_depends, hd = bx.height_depends;
    bool plain = child_nodes.empty() && !measure_is_hook;
    const double* m = measure_cache.data();
    for (int32_t i = 0; i < measure_cache_len; i += 8) {
      const double* en = m + i;
      bool we = same(en[4], e), he = same(en[5], f);
      if (!we || !he) {
        // An entry made under other bases is refused if the box depends on the base that changed.
        // A container must also have been asked for the same sizes, whereas a plain leaf may still
        // match by its result.
        if ((wd && !we) || (hd && !he)) continue;
        if (!plain && (!same(en[0], a) || !same(en[1], b))) continue;
      }
      if (cache_entry_fits(a, c, en[0], en[2], en[6]) &&
          cache_entry_fits(b, d, en[1], en[3], en[7])) {
        ++g.counters.flex_cached;
        return FlexSize{en[6], en[7]};
      }
    }
  }
  ++g.counters.flex_sized;
  FlexSize r = measured_or_laid(*this, a, b, c, d, e, f, final);
  if (final) {
    last_width_asked = a;
    last_height_asked = b;
    last_width_base = e;
    last_height_base = f;
    last_width = r.width;
    last_height = r.height;
    last_valid = 1;
    laid_generation = g.generation;
    if (!g.incremental) return r;
  }
  // At most 16 entries of eight numbers are kept. When they are full, writing starts again at the
  // front and the length falls to 8, which forgets the rest. One doubling always makes enough
  // room: the third entry starts at 16 and needs 24, so 16 grows to 32.
  int32_t pos = measure_cache_len < 128 ? measure_cache_len : 0;
  if (measure_cache.size() < size_t(pos + 8)) measure_cache.resize(measure_cache.size() * 2);
  double* en = measure_cache.data() + pos;
  en[0] = a, en[1] = b, en[2] = c, en[3] = d, en[4] = e, en[5] = f, en[6] = r.width,
  en[7] = r.height;
  measure_cache_len = pos + 8;
  return r;
}

// Reports count from the top of the content box, stored values from the top of the node: a first
// baseline of 12 with 8 of padding and 1 of border becomes 21. An undefined report stays
// undefined.
void LayoutNode::store_reported_baselines(const LayoutBox& bx) {
  double top = bx.padding_top + bx.border_top;
  first_baseline = g_layout.reported_first + top;
  middle_line = g_layout.reported_middle + top;
  g_layout.reported_first = g_layout.reported_middle = kUndefined;
}

double LayoutNode::baseline(double w, double h, double p, double r, bool middle) {
  LayoutContext& g = g_layout;
  if (!child_nodes.empty()) {
    // The flex layout answers through the context, so the cache is bypassed: a cached size would
    // leave the query unanswered. With no answer, the node's bottom edge serves as its baseline
    // and half its height as its middle.
    g.baseline_query = middle ? 2 : 1;
    g.baseline_answer = kUndefined;
    FlexSize s = measure_or_lay_out(w, h, w, h, p, r, false);
    double answer = g.baseline_answer;
    g.baseline_query = 0;
    g.baseline_answer = kUndefined;
    if (defined(answer)) return answer;
    return middle ? s.height / 2 : s.height;
  }
  if (measure && !measure_is_hook) {
    // Measures again only when neither value is held, as after a layout that was given both sizes
    // and never called the closure.
    if (!defined(first_baseline) && !defined(middle_line)) {
      const LayoutBox& bx = resolved_box(p, r);
      g.reported_first = g.reported_middle = kUndefined;
      double cw = defined(w) ? std::max(w - bx.horizontal_pb(), 0.0) : 0;
      double chh = defined(h) ? std::max(h - bx.vertical_pb(), 0.0) : 0;
      measure(cw, defined(w) ? 1 : 0, chh, defined(h) ? 1 : 0);
      store_reported_baselines(bx);
    }
    double v = middle ? middle_line : first_baseline;
    if (defined(v)) return v;
  }
  FlexSize s = layout_cached(w, h, w, h, p, r, false);
  return middle ? s.height / 2 : s.height;
}

// Entry points.

void LayoutNode::layout(LayoutNode& root, double aw, double ah, bool whole_units, bool incremental,
                        double s) {
  LayoutContext& g = g_layout;
  ++g.generation;
  // Earlier results were snapped at one scale, so they can be kept only if the root's box carries
  // the stamp of this same scale. Whole-unit passes always lay everything out.
  g.incremental =
      incremental && !whole_units && (root.has_box ? s == root.box.scale_stamp : s == 0);
  g.scale = s;
  g.absolute_child_seen = false;
  LayoutBox fb = root.style.resolve_box(aw, ah);
  bool abs = root.style.position == 1;
  // The root's own size comes first, then the space offered. An absolute root without a size is
  // left open and shrinks to its content: with a maximum width of 400 in 600, it is asked for no
  // width with 400 available.
  double w = defined(fb.width) ? fb.width : abs ? kUndefined : aw;
  double h = defined(fb.height) ? fb.height : abs ? kUndefined : ah;
  double avw = defined(w) ? w : defined(fb.max_width) ? fb.max_width : aw;
  double avh = defined(h) ? h : defined(fb.max_height) ? fb.max_height : ah;
  FlexSize r = root.layout_cached(w, h, avw, avh, avw, avh, true);
  root.width = r.width;
  root.height = r.height;
  double dx = 0, dy = 0;
  if (root.style.position != 2) {
    const LayoutStyle& st = root.style;
    double l = resolve_length(st.inset_left, aw), rr = resolve_length(st.inset_right, aw);
    double t = resolve_length(st.inset_top, ah), bb = resolve_length(st.inset_bottom, ah);
    // Left wins over right and top over bottom; a right inset of 10 moves the root by -10. A
    // static root ignores its insets.
    dx = defined(l) ? l : defined(rr) ? -rr : 0;
    dy = defined(t) ? t : defined(bb) ? -bb : 0;
  }
  double x = dx + fb.margin_left, y = dy + fb.margin_top;
  if (s > 0) {
    // Snaps to the nearest device pixel, halves going up: at scale 2, 3.3 becomes floor(7.1) / 2 =
    // 3.5.
    x = std::floor(x * s + 0.5) / s;
    y = std::floor(y * s + 0.5) / s;
  }
  root.x = x;
  root.y = y;
  if (g.absolute_child_seen &&
      !(root.reused_generation == g.generation && root.style.position != 2))
    place_children(root, root, 0, 0);
  if (whole_units) round_to_pixels(root, 0, 0);
  // Rounding to whole units alters the stored results, so the stamp is made undefined; it then
  // equals no scale, and the next pass is a full one.
  if (root.has_box) root.box.scale_stamp = whole_units ? kUndefined : s;
}

// Only a measurement: no final result is recorded, and the generation is not advanced, so the
// current caches are both used and added to. A width the style itself resolves to replaces the one
// passed in.
double LayoutNode::height_for_width(LayoutNode& node, double width) {
  LayoutBox fb = node.style.resolve_box(width, kUndefined);
  double w = defined(fb.width) ? fb.width : width;
  return node.layout_cached(w, kUndefined, w, kUndefined, w, kUndefined, false).height;
}

double LayoutNode::width_for_height(LayoutNode& node, double height) {
  LayoutBox fb = node.style.resolve_box(kUndefined, height);
  double h = defined(fb.height) ? fb.height : height;
  return node.layout_cached(kUndefined, h, kUndefined, h, kUndefined, h, false).width;
}

// Needs an earlier final layout to repeat, and leaves the node's position alone. A node that was
// not marked dirty may simply get its last result back.
void LayoutNode::relayout_at_last_size(LayoutNode& n) {
  LayoutContext& g = g_layout;
  ++g.generation;
  g.incremental = true;
  g.absolute_child_seen = false;
  FlexSize r = n.layout_cached(n.last_width_asked, n.last_height_asked, n.last_width_asked,
                               n.last_height_asked, n.last_width_base, n.last_height_base, true);
  n.width = r.width;
  n.height = r.height;
  if (g.absolute_child_seen) place_children(n, n, 0, 0);
}

bool LayoutNode::settles_in_place(LayoutNode& n, double s) {
  if (!n.last_valid || !defined(n.last_width_asked) || !defined(n.last_height_asked)) return false;
  LayoutContext& g = g_layout;
  // What the parent was told, to be told the same again.
  static thread_local std::vector<double> asked;
  // The answers are copied out because marking the node dirty empties its cache, and replaying the
  // requests writes new entries over the same storage.
  asked.assign(n.measure_cache.data(), n.measure_cache.data() + n.measure_cache_len);
  const double a = n.last_width_asked, b = n.last_height_asked;
  const double e = n.last_width_base, f = n.last_height_base;
  const double lw = n.last_width, lh = n.last_height;
  const double first = n.first_baseline, middle = n.middle_line;
  const double x = n.x, y = n.y;
  ++g.generation;
  g.incremental = true;
  g.scale = s;
  g.absolute_child_seen = false;
  n.dirty = 1;
  bool same_answers = true;
  for (size_t i = 0; i + 8 <= asked.size() && same_answers; i += 8) {
    const double* en = asked.data() + i;
    FlexSize r = n.layout_cached(en[0], en[1], en[2], en[3], en[4], en[5], false);
    same_answers = same(r.width, en[6]) && same(r.height, en[7]);
  }
  // Any answer that differs means the parent could lay out differently. The caches have been reset
  // by now, so the parent's next final request lays this node out afresh.
  if (!same_answers) return false;
  FlexSize r = n.layout_cached(a, b, a, b, e, f, true);
  n.x = x;
  n.y = y;
  if (!same(r.width, lw) || !same(r.height, lh) || !same(n.first_baseline, first) ||
      !same(n.middle_line, middle))
    return false;
  n.width = r.width;
  n.height = r.height;
  if (g.absolute_child_seen) place_children(n, n, 0, 0);
  return true;
}

// Places one child against a container that acts as both its block and its parent. The returned
// generation can be compared with the stamps this pass leaves on nodes.
uint32_t LayoutNode::relayout_absolute_child(LayoutNode& container, LayoutNode& child) {
  LayoutContext& g = g_layout;
  ++g.generation;
  g.incremental = true;
  g.absolute_child_seen = false;
  place_absolute(container, container, child, 0, 0);
  if (child.reused_generation != g.generation && !child.child_nodes.empty())
    place_children(child, child, 0, 0);
  return g.generation;
}

namespace {

// `block` is what insets are measured from, `parent` gives the position when there are none, and
// `holder` is the node whose children are walked; it differs from `parent` only beneath a contents
// node. `ox` and `oy` are the parent's offset from the block.
void place_under(LayoutNode& block, LayoutNode& parent, LayoutNode& holder, double ox, double oy) {
  uint32_t gen = g_layout.generation;
  // Resolved at the first absolute child (most holders have none): placing one never changes
  // the block's or the parent's style.
  struct Boxes {
    LayoutBox block, parent;
  };
  std::optional<Boxes> boxes;
  for (LayoutNode* cp : holder.child_nodes) {
    LayoutNode& c = *cp;
    if (c.style.display == 1) continue;
    if (parent.has_collapsing_children && c.style.collapses_with_children && c.all_children_gone())
      continue;
    if (c.style.display == 2) {
      place_under(block, parent, c, ox, oy);
      continue;
    }
    if (c.style.position == 1) {
      if (!boxes) {
        boxes.emplace();
        block.style.resolve_into(kUndefined, kUndefined, boxes->block);
        parent.style.resolve_into(kUndefined, kUndefined, boxes->parent);
      }
      LayoutNode::place_absolute(block, boxes->block, parent, boxes->parent, c, ox, oy);
      if (c.reused_generation != gen && !c.child_nodes.empty())
        LayoutNode::place_children(c, c, 0, 0);
    } else if (!c.child_nodes.empty()) {
      // A static child does not become a block, so the outer block is passed on with the offset
      // added up: 10 plus a child at 20 gives 30. Its subtree is visited even if its layout was
      // reused, since absolute nodes in it depend on that outer block.
      if (c.style.position == 2)
        LayoutNode::place_children(block, c, ox + c.x, oy + c.y);
      else if (c.reused_generation != gen)
        LayoutNode::place_children(c, c, 0, 0);
    }
  }
}

// Reversal mirrors the offset within the free space: with 100 free, code 3 gives 100, or 0 when
// reversed. Negative free space is treated alike, so code 2 lets an oversized child stick out
// equally on both sides.
double static_offset(int32_t code, double free, bool reversed) {
  double off = (code == 2 || code == 8 || code == 9) ? free / 2 : code == 3 ? free : 0;
  return reversed ? free - off : off;
}

}  // namespace

void LayoutNode::place_children(LayoutNode& block, LayoutNode& node, double ox, double oy) {
  place_under(block, node, node, ox, oy);
}

void LayoutNode::place_absolute(LayoutNode& cb, LayoutNode& n, LayoutNode& k, double ox,
                                double oy) {
  LayoutBox cbox = cb.style.resolve_box(kUndefined, kUndefined);
  LayoutBox nbox = n.style.resolve_box(kUndefined, kUndefined);
  place_absolute(cb, cbox, n, nbox, k, ox, oy);
}

void LayoutNode::place_absolute(LayoutNode& cb, const LayoutBox& cbox, LayoutNode& n,
                                const LayoutBox& nbox, LayoutNode& k, double ox, double oy) {
  // Insets and percentages refer to the block inside its borders, padding included. An open size
  // between two insets fills the gap, so 300 with insets of 10 and 20 and no margins gives 270; it
  // never goes below 0.
  double W = cb.width - cbox.border_left - cbox.border_right;
  double H = cb.height - cbox.border_top - cbox.border_bottom;
  LayoutBox kb = k.style.resolve_box(W, H);
  double l = resolve_length(k.style.inset_left, W), r = resolve_length(k.style.inset_right, W);
  double t = resolve_length(k.style.inset_top, H), b = resolve_length(k.style.inset_bottom, H);
  double w = kb.width, h = kb.height;
  if (!defined(w) && defined(l) && defined(r))
    w = std::max(W - l - r - kb.margin_left - kb.margin_right, 0.0);
  if (!defined(h) && defined(t) && defined(b))
    h = std::max(H - t - b - kb.margin_top - kb.margin_bottom, 0.0);
  if (defined(w)) w = clamp_min_max(w, kb.min_width, kb.max_width);
  if (defined(h)) h = clamp_min_max(h, kb.min_height, kb.max_height);
  // The first request finds the size, and the second lays the child out finally at exactly that
  // size.
  FlexSize m = k.layout_cached(w, h, defined(w) ? w : W, defined(h) ? h : H, W, H, false);
  FlexSize fin = k.layout_cached(m.width, m.height, m.width, m.height, W, H, true);
  k.width = fin.width;
  k.height = fin.height;
  double free_x = n.width - nbox.horizontal_pb() - k.width - kb.margin_left - kb.margin_right;
  double free_y = n.height - nbox.vertical_pb() - k.height - kb.margin_top - kb.margin_bottom;
  bool main_reversed = n.style.direction == 2 || n.style.direction == 3;
  int32_t self = align_self_of(n.style, k.style);
  double offx, offy;
  if (is_row(n.style.direction)) {
    offx = static_offset(n.style.justify, free_x, main_reversed);
    offy = static_offset(self, free_y, n.style.wrap == 2);
  } else {
    offx = static_offset(self, free_x, n.style.wrap == 2);
    offy = static_offset(n.style.justify, free_y, main_reversed);
  }
  double x = nbox.border_left + nbox.padding_left + kb.margin_left + offx;
  double y = nbox.padding_top + nbox.border_top + kb.margin_top + offy;
  // An inset replaces the position derived from the parent's alignment. It is measured from the
  // block, while `x` and `y` are relative to the parent, hence the subtraction of the offset. A
  // right inset of 10 in a 300 wide block with a border of 1, a 50 wide child and an offset of 20
  // gives 219.
  if (defined(l))
    x = l + cbox.border_left + kb.margin_left - ox;
  else if (defined(r))
    x = cb.width - cbox.border_right - r - k.width - kb.margin_right - ox;
  if (defined(t))
    y = kb.margin_top + t + cbox.border_top - oy;
  else if (defined(b))
    y = cb.height - cbox.border_bottom - b - k.height - kb.margin_bottom - oy;
  double s = g_layout.scale;
  if (s > 0) {
    x = std::floor(x * s + 0.5) / s;
    y = std::floor(y * s + 0.5) / s;
  }
  k.x = x;
  k.y = y;
}

namespace {

// The blocks child lists take their storage from, one free list per room of 2^k nodes; rooms
// above the largest class are the allocator's own. Made once and never freed, as the node
// blocks: a list may be let go after every other static is gone.
struct ChildListBlocks {
  static constexpr uint32_t kClasses = 11;  // rooms of 1 to 1,024 nodes
  static constexpr size_t kBlockBytes = size_t(64) << 10;
  std::mutex lock;
  LayoutNode** free[kClasses]{};
  char* carve{nullptr};
  size_t left{0};

  // The smallest class whose room suffices: 5 nodes need class 3, which holds 8.
  static uint32_t class_of(size_t room) {
    uint32_t k = 0;
    while ((size_t(1) << k) < room) ++k;
    return k;
  }
  // Storage for at least `room` nodes; `room` becomes what it holds.
  LayoutNode** take(uint32_t& room) {
    const uint32_t k = class_of(room);
    if (k >= kClasses) return new LayoutNode*[room];
    room = uint32_t(1) << k;
    std::lock_guard<std::mutex> hold(lock);
    if (LayoutNode** head = free[k]) {
      // A free piece of storage keeps the link to the next one in its own first slot, so the free
      // lists need no memory of their own.
      free[k] = reinterpret_cast<LayoutNode**>(head[0]);
      return head;
    }
    const size_t bytes = size_t(room) * sizeof(LayoutNode*);
    if (left < bytes) {
      carve = static_cast<char*>(::operator new(kBlockBytes));
      left = kBlockBytes;
    }
    LayoutNode** out = reinterpret_cast<LayoutNode**>(carve);
    carve += bytes;
    left -= bytes;
    return out;
  }
  // `room` must be the value `take` handed back, since it selects the free list, or `delete[]` for
  // storage that came straight from the allocator.
  void give(LayoutNode** data, uint32_t room) {
    const uint32_t k = class_of(room);
    if (k >= kClasses) {
      delete[] data;
      return;
    }
    std::lock_guard<std::mutex> hold(lock);
    data[0] = reinterpret_cast<LayoutNode*>(free[k]);
    free[k] = data;
  }
};

ChildListBlocks& child_list_blocks() {
  static ChildListBlocks* blocks = new ChildListBlocks;
  return *blocks;
}

}  // namespace

void ChildList::grow(size_t n) {
  uint32_t room = uint32_t(std::max<size_t>(n, size_t(cap_) * 2));
  LayoutNode** fresh = child_list_blocks().take(room);
  for (uint32_t i = 0; i < size_; ++i) fresh[i] = data_[i];
  // Release only after copying: it overwrites the first slot with a free-list link, and another
  // list may take the storage at once. It leaves `size_` alone, which keeps the element count
  // across the growth.
  release();
  data_ = fresh;
  cap_ = room;
}

void ChildList::release() {
  if (data_) child_list_blocks().give(data_, cap_);
  data_ = nullptr;
  cap_ = 0;
}

void ChildList::resize(size_t n) {
  reserve(n);
  for (size_t i = size_; i < n; ++i) data_[i] = nullptr;
  size_ = uint32_t(n);
}

void ChildList::assign(const_iterator first, const_iterator last) {
  const size_t n = size_t(last - first);
  if (n > cap_) {
    // The source may lie in this list's own storage only when it fits, so growing first is safe.
    size_ = 0;
    grow(n);
  }
  // Copying front to back also works when the source is a later part of this same list.
  for (size_t i = 0; i < n; ++i) data_[i] = first[i];
  size_ = uint32_t(n);
}

ChildList::iterator ChildList::insert(const_iterator at, LayoutNode* n) {
  // The position is kept as an index because growing replaces the storage that `at` points into.
  const size_t pos = size_t(at - data_);
  if (size_ == cap_) grow(size_ + 1);
  for (size_t i = size_; i > pos; --i) data_[i] = data_[i - 1];
  data_[pos] = n;
  ++size_;
  return data_ + pos;
}

// Keeps the order of the remaining children. `at` must point at an existing element, not at the
// end.
ChildList::iterator ChildList::erase(const_iterator at) {
  const size_t pos = size_t(at - data_);
  for (size_t i = pos + 1; i < size_; ++i) data_[i - 1] = data_[i];
  --size_;
  return data_ + pos;
}

namespace {

// The blocks layout nodes are taken from. Made once and never freed: records kept in
// statics may give their nodes back after every other static is gone.
struct LayoutNodeBlocks {
  static constexpr size_t kPerBlock = 256;
  std::mutex lock;
  std::vector<std::unique_ptr<LayoutNode[]>> blocks;
  // Starts out as if a block were full, so the first `take` allocates one. Nodes stay at their
  // addresses for good, as only the list of blocks ever grows.
  size_t used_in_last{kPerBlock};
  std::vector<LayoutNode*> spare;

  LayoutNode* take() {
    std::lock_guard<std::mutex> hold(lock);
    if (!spare.empty()) {
      LayoutNode* n = spare.back();
      spare.pop_back();
      return n;
    }
    if (used_in_last == kPerBlock) {
      blocks.push_back(std::make_unique<LayoutNode[]>(kPerBlock));
      used_in_last = 0;
    }
    return &blocks.back()[used_in_last++];
  }
  void give(LayoutNode* n) {
    // A fresh node, its arrays let go, waits for its next holder.
    *n = LayoutNode{};
    // The node is emptied before this lock is taken, so handing back its child storage, which
    // takes the list blocks' lock, does not happen while this one is held.
    std::lock_guard<std::mutex> hold(lock);
    spare.push_back(n);
  }
};

LayoutNodeBlocks& layout_node_blocks() {
  static LayoutNodeBlocks* blocks = new LayoutNodeBlocks;
  return *blocks;
}

}  // namespace

LayoutNodeHold::LayoutNodeHold() : node_(layout_node_blocks().take()) {}
// The copy links to the same child nodes as the original, because only the pointers are copied.
LayoutNodeHold::LayoutNodeHold(const LayoutNodeHold& other) : node_(layout_node_blocks().take()) {
  *node_ = *other.node_;
}
// Giving the node back empties it for another holder, so any child list still linking to it must
// be relinked first.
LayoutNodeHold::~LayoutNodeHold() { layout_node_blocks().give(node_); }

}  // namespace ulra
