// One container's flex layout: items, lines, flexible lengths, the cross axis, alignment,
// the line cache and placement of the child_nodes.
#include <cmath>
#include <limits>

#include "layout/engine.h"

namespace ulra {

namespace {

// Negative and non-finite factors take no part in flexing.
double sane_factor(double f) {
  // NaN fails the first comparison, so it becomes 0 like a negative factor and can't spread into
  // the sums of factors.
  return f > 0 && f < std::numeric_limits<double>::infinity() ? f : 0;
}

// How many children ahead of the one being sized a layout asks for: far enough to hide the
// wait, near enough that a long list's lines are not let go again before they are read.
constexpr size_t kPrefetchedChildren = 8;
// Unrolled: the span is the same for every node, so each line costs one instruction.
inline void prefetch_node(const LayoutNode* n) {
  const char* c = reinterpret_cast<const char*>(n);
  // The byte count is rounded up to whole 64-byte lines: 130 bytes give (130 + 63) / 64 = 3.
  const size_t lines = size_t(n->layout_read_end() - c + 63) / 64;
#pragma GCC unroll 32
  for (size_t i = 0; i < lines; ++i) __builtin_prefetch(c + 64 * i);
}

bool has_relative_insets(const LayoutStyle& s) {
  // Insets shift an item only when its position is 0. The units are or-ed together, so one set
  // inset is enough.
  return s.position == 0 &&
         (s.inset_left.unit | s.inset_top.unit | s.inset_right.unit | s.inset_bottom.unit) != 0;
}

double resolve_gap(const StyleLength& g, double base) {
  // Unit 1 is taken as it stands and unit 2 as a percentage: 10 against a base of 200 gives 20.
  // Any other unit, or a result that is undefined, gives no gap.
  double v = g.unit == 1 ? g.value : g.unit == 2 ? g.value * base / 100 : kUndefined;
  return defined(v) ? v : 0;
}

// The largest presence of a collapsing column's items; 1 when one is simply present.
double max_presence(const FlexScratch& s) {
  // An empty column counts as fully present, so outer_size takes nothing off its padding. When
  // there are items but all are absent, the result is 0 instead and the whole padding goes.
  if (s.count == 0) return 1;
  double best = 0;
  for (int32_t i = 0; i < s.count; ++i) {
    const LayoutNode& c = *s.items[i].node;
    if (c.is_absent()) continue;
    const BoxChannel& ch = c.style.channel;
    // An item can lower the result only if its channel is running towards a zero end or it
    // collapses with its children. One other item, or one at full presence, settles the answer at
    // 1.
    bool zero_running = ch.zero_end && ch.running();
    if ((!zero_running && !c.style.collapses_with_children) || ch.presence_factor >= 1) return 1;
    best = std::max(best, ch.presence_factor);
  }
  return best;
}

// The depth's scratch record, released when the call ends.
struct ScratchHold {
  FlexScratch* s;
  ScratchHold() {
    LayoutContext& g = g_layout;
    // The pool grows by one record when the nesting goes deeper than before. The pointer taken
    // here is held while children are laid out at greater depths, so the pool must keep its
    // elements in place as it grows.
    if (size_t(g.depth) >= g.pool.size()) g.pool.emplace_back();
    s = &g.pool[g.depth];
    // Raising the depth gives a nested layout the next record, so that it can't overwrite the
    // items this one is still working on.
    ++g.depth;
    s->count = 0;
    s->lines.clear();
  }
  ~ScratchHold() {
    s->count = 0;
    --g_layout.depth;
  }
};

}  // namespace

// Turns an alignment code into an offset before the first entry and an extra space between
// neighbours. With 60 free and 3 entries, code 7 gives 30 between; code 8 gives 20 between and 10
// in front; code 9 gives 15 for both. Used for items along a line and for lines across the
// container.
Distribution distribute_free_space(int32_t code, double free, int32_t count) {
  Distribution d;
  if (count <= 0) return d;
  switch (code) {
    // Codes 3 and 2 also accept negative free space: the lead turns negative and the content
    // sticks out at the start, or equally at both ends. Codes 7, 8 and 9 add nothing in that case.
    case 3:
      d.lead = free;
      break;
    case 2:
      d.lead = free / 2;
      break;
    case 7:
      if (count > 1 && free > 0) d.between = free / (count - 1);
      break;
    case 8:
      if (free > 0) {
        double x = free / count;
        d.between = x;
        d.lead = x / 2;
      }
      break;
    case 9:
      if (free > 0) {
        double x = free / (count + 1);
        d.between = x;
        d.lead = x;
      }
      break;
    default:
      break;
  }
  return d;
}

// Shares out the line's space by freezing items pass by pass. Both hypo_sum and free include the
// items' margins but not the gaps. On return each item of the range has its main size in target.
// Example: free 400, two items of base 100 and grow 1, the first with a maximum of 120. Both try
// 200, the first freezes at 120, and the second then gets 280.
void resolve_flexible_lengths(FlexScratch& s, int32_t first, int32_t end, double hypo_sum,
                              double free) {
  bool shrinking = hypo_sum >= free;
  double margins = 0, initial = free;
  bool any = false;
  for (int32_t i = first; i < end; ++i) {
    FlexItem& it = s.items[i];
    // An item that never flexes keeps this size as its target, so it must be set before any early
    // return.
    it.work = it.target = it.hypo;
    double factor = shrinking ? it.shrink : it.grow;
    // An item whose limits already pushed it against the direction of flexing stays frozen: when
    // shrinking, one raised above its base by a minimum; when growing, one held below its base by
    // a maximum.
    bool flexible = factor != 0 && (shrinking ? !(it.hypo > it.base) : !(it.hypo < it.base));
    margins += it.main_margins;
    if (flexible) {
      it.flags &= ~0x10;
      it.factor = factor;
      // Padding and border bound the size from below even where no minimum is defined.
      it.floor = std::max(or_zero(it.min_main), it.main_pb);
      initial -= it.base;
      any = true;
    } else {
      it.flags |= 0x10;
      initial -= it.hypo;
    }
  }
  initial -= margins;
  if (!any) return;
  bool unfrozen = true;
  // A pass with a zero total freezes everything left, and a nonzero total freezes the items that
  // violate in its direction, so the loop normally ends well before 64. The bound guards against
  // sums that never settle.
  for (int32_t pass = 0; pass < 64 && unfrozen; ++pass) {
    int32_t n = 0;
    double frozen_sum = 0, base_sum = 0, sum_f = 0, sum_s = 0;
    for (int32_t i = first; i < end; ++i) {
      const FlexItem& it = s.items[i];
      if (it.flags & 0x10) {
        frozen_sum += it.work;
      } else {
        ++n;
        base_sum += it.base;
        sum_f += it.factor;
        sum_s += it.factor * it.base;
      }
    }
    double room = free - margins - frozen_sum;
    double remaining = room - base_sum;
    // Factors that add up to less than 1 take only that fraction of the initial space. With a sum
    // of 0.5 and 100 free at the start, 50 is handed out and the rest stays empty.
    if (sum_f < 1) {
      double c = sum_f * initial;
      if (std::fabs(remaining) > std::fabs(c)) remaining = c;
    }
    double total = 0;
    for (int32_t i = first; i < end; ++i) {
      FlexItem& it = s.items[i];
      if (it.flags & 0x10) continue;
      double size = it.base;
      // The last flexible item takes the whole room directly. The formulas below would give the
      // same size, but with rounding errors from the multiplication and division.
      if (n == 1 && sum_f >= 1 && (!shrinking || sum_s > 0))
        size = room;
      else if (!shrinking)
        size = it.base + remaining * it.factor / sum_f;
      else if (sum_s > 0)
        size = it.base + remaining * it.factor * it.base / sum_s;
      double clamped = size;
      if (clamped > it.max_main) clamped = it.max_main;  // false for an undefined maximum
      // The floor is applied after the maximum, so it wins when the two conflict.
      if (clamped < it.floor) clamped = it.floor;
      it.violation = clamped - size;
      it.work = clamped;
      total += it.violation;
    }
    unfrozen = false;
    for (int32_t i = first; i < end; ++i) {
      FlexItem& it = s.items[i];
      if (it.flags & 0x10) continue;
      // A positive total means the minimums took more than the maximums gave back, so the items
      // raised to their floor freeze; a negative total freezes those cut to their maximum. The
      // others are shared out again in the next pass.
      bool freeze =
          total == 0 || (total > 0 && it.violation > 0) || (total < 0 && it.violation < 0);
      if (freeze) {
        it.flags |= 0x10;
        it.target = it.work;
      } else {
        unfrozen = true;
      }
    }
  }
  // If the passes run out, the items still open take the sizes of the last one.
  if (unfrozen)
    for (int32_t i = first; i < end; ++i) s.items[i].target = s.items[i].work;
}

namespace {

// Finds the container's baseline, measured from its top edge, by asking one item of the first
// line. The first item aligned to the wanted baseline is preferred, then the first one that is in
// flow. Without any, the answer is the bottom edge, or half the height for a middle baseline.
double items_baseline(LayoutNode& node, const LayoutBox& bx, FlexScratch& s, bool row, double k,
                      double L, double width, double height, double O, double Q, double P, double R,
                      bool middle) {
  const FlexItem* chosen = nullptr;
  int32_t end = s.lines.empty() ? 0 : s.lines[0].end;
  for (int32_t i = 0; i < end; ++i) {
    const FlexItem& it = s.items[i];
    const LayoutNode& c = *it.node;
    if (c.style.position == 1 || c.style.display == 1) continue;
    if (node.has_collapsing_children && c.style.collapses_with_children && c.all_children_gone())
      continue;
    if (it.align == (middle ? 6 : 5)) {
      chosen = &it;
      break;
    }
    if (!chosen) chosen = &it;
  }
  if (!chosen) return middle ? height / 2 : height;
  // From here to the rounding of y, the steps mirror place_items: reduced top padding, snapping,
  // relative offset, pixel rounding. If the two drift apart, the baseline no longer matches where
  // the child is placed.
  double top = bx.padding_top + bx.border_top;
  if (k > 0) top -= bx.padding_top * k;
  if (L > 0) top = ceil_to_pixels(top, L);
  double y = (row ? chosen->cross_pos : chosen->main_pos) + top;
  if (chosen->flags & 0x40) y += chosen->node->style.relative_offset(width - O, height - Q, false);
  if (L > 0) y = std::floor(y * L + 0.5) / L;
  y = round_to_pixels(y);
  double w = row ? chosen->target : chosen->cross, h = row ? chosen->cross : chosen->target;
  return y + chosen->node->baseline(w, h, P, R, middle);
}

}  // namespace

namespace {

// One container's flex layout along one axis, in named steps over the values they share: one
// body for rows and one for columns, so that the axis is chosen once rather than at every
// value read along it. The letters are the sizes the steps are written in: O and Q the
// horizontal and vertical padding and border, P and R the definite inner width and height,
// S and U the inner sizes the box may take, X and W the main axis's definite and available
// size (V and Va the cross axis's), Z and G the main and cross gaps, L the pixel snap scale.
template <bool row>
struct FlexRun {
  LayoutNode& node;
  const LayoutBox& bx;
  const double a, b, c, d;
  const bool final;
  LayoutContext& g = g_layout;
  const LayoutStyle& st;
  // The baseline request this run must answer: 0 for none, 2 for the middle baseline.
  const int32_t query;
  double O, Q, P, R, S, U, X, W, V, Va, Wc, main_pb, cross_pb, Z, G, L;
  // Borrowed from the ScratchHold in flex_layout_along, so it is valid only while that hold lives.
  FlexScratch* scratch = nullptr;
  size_t look_ahead = 0;
  ChildSpan flow{}, kept{};
  bool fitted = false;  // kept holds what a fitting row keeps of the flow
  bool wraps = false;
  // Notes gathered while the items are sized, which let later steps skip work or refuse the line
  // cache.
  bool some_stretch = false, baseline_items = false, open_cross = false, auto_margins = false;
  bool nested_drops = false, row_channels = false, variable_gaps = false;
  // o is the inner main size that resolve_lines settles. k is the share of the vertical padding a
  // collapsing column loses, from 0 to 1; it stays 0 for a row.
  double o = 0, k = 0, width = 0, height = 0;

  FlexRun(LayoutNode& node_, const LayoutBox& bx_, double a_, double b_, double c_, double d_,
          bool final_)
      : node(node_),
        bx(bx_),
        a(a_),
        b(b_),
        c(c_),
        d(d_),
        final(final_),
        st(node_.style),
        query(g_layout.baseline_query) {
    // The request was copied into query and is cleared before any child is measured; otherwise a
    // nested layout would take it for its own.
    g.baseline_query = 0;
    O = bx.horizontal_pb(), Q = bx.vertical_pb();
    // Padding and border larger than the box leave an inner size of 0, never a negative one.
    P = defined(a) ? std::max(a - O, 0.0) : kUndefined;
    R = defined(b) ? std::max(b - Q, 0.0) : kUndefined;
    // Without a definite width, the offered width is first held to the box's own limits and then
    // loses padding and border. An offer of 500 with a maximum of 300 and 20 of padding leaves
    // 280.
    S = defined(P)   ? P
        : defined(c) ? std::max(clamp_min_max(c, bx.min_width, bx.max_width) - O, 0.0)
                     : kUndefined;
    U = defined(R)   ? R
        : defined(d) ? std::max(clamp_min_max(d, bx.min_height, bx.max_height) - Q, 0.0)
                     : kUndefined;
    X = row ? P : R, W = row ? S : U, V = row ? R : P, Va = row ? U : S;
    // With overflow 2, items are measured for their base size without a limit along the main axis.
    // W itself stays, so wrapping still sees the available size.
    Wc = st.overflow == 2 ? kUndefined : W;
    main_pb = row ? O : Q, cross_pb = row ? Q : O;
    // The main gap of a row is read from row_gap and its cross gap from column_gap; a column reads
    // them the other way round. Percentages resolve against the definite sizes only, so they give
    // 0 in an open container.
    Z = resolve_gap(row ? st.row_gap : st.column_gap, X);
    G = resolve_gap(row ? st.column_gap : st.row_gap, V);
    L = row ? 0 : (st.snap_scale > 0 ? st.snap_scale : 0);
    // The small subtraction keeps a gap that already lies on the grid from moving up a step. At L
    // = 2, 1.5 stays 1.5, while 1.2 becomes ceil(2.4) / 2 = 1.5.
    if (L > 0 && Z != 0) Z = std::ceil(Z * L - 1e-6) / L;
  }

  // A measuring hook is asked first, with the sizes as they stand.
  void ask_measure_hook() {
    if (node.measure && node.measure_is_hook) {
      // The modes tell the hook how to read each size: 1 is exact, 2 is an upper limit, 0 is open,
      // with 0 passed as the size.
      int32_t wm = defined(P) ? 1 : defined(S) ? 2 : 0;
      int32_t hm = defined(R) ? 1 : defined(U) ? 2 : 0;
      bool before = g.pass_final;
      g.pass_final = final;
      MeasuredSize m = node.measure(defined(S) ? S : 0, wm, defined(U) ? U : 0, hm);
      // The flag is shared by the whole layout, so the value of the enclosing pass is put back
      // after the hook.
      g.pass_final = before;
      // A positive width drops the node's cached lines and measurements, since the hook may have
      // changed what they were based on. The measured size itself is not used here.
      if (m.width > 0) {
        node.line_cache_generation = kNoGeneration;
        node.measure_cache_len = 0;
        node.last_valid = 0;
      }
    }
  }

  // The children in flow, and of them the ones a fitting row keeps.
  void choose_children() {
    FlexScratch& s = *scratch;
    // A child is first read here, then field by field as it is sized: the lines a child's
    // sizing reads are asked for all at once, for the first few children. Only under a
    // container laid before: children made by this frame's build were just written and are at
    // hand, and asking for them again costs more than it saves.
    look_ahead = node.laid_generation != kNoGeneration ? kPrefetchedChildren : 0;
    for (size_t i = 0, n = std::min(node.child_nodes.size(), look_ahead); i < n; ++i)
      prefetch_node(node.child_nodes[i]);
    flow = flow_children(node, s.flow);
    kept = flow;
    // Choosing the first child that fits takes precedence over dropping by priority. An open width
    // is replaced by 1e9, so width hardly limits the choice, whereas dropping is skipped entirely
    // when W is undefined.
    if (row && st.first_that_fits) {
      choose_first_that_fits(flow, defined(W) ? W : 1e9, P, R, s.kept);
      kept = s.kept;
      fitted = true;
    } else if (row && st.drop_to_fit && defined(W)) {
      drop_by_priority(flow, W, Z, P, R, s, s.kept);
      kept = s.kept;
      fitted = true;
    }
    wraps = st.wrap != 0;
  }

  // A final pass at the sizes the last measuring pass kept its lines for takes the items'
  // sizes and places from that cache; false when there is none for these sizes.
  bool read_line_cache() {
    FlexScratch& s = *scratch;
    // The entry was written by a measuring pass with a known width and an open height, so its
    // third value is the height that came out. It matches when the final pass asks for that same
    // width and height within the same generation.
    if (!(final && node.line_cache_generation == g.generation && defined(a) && defined(b) &&
          node.line_cache.size() >= 3 && node.line_cache[0] == a && node.line_cache[2] == b))
      return false;
    {
      const double* lc = node.line_cache.data();
      int32_t idx = 0;
      for (LayoutNode* cp : kept) {
        if (cp->style.position == 1) {
          g.absolute_child_seen = true;
          continue;
        }
        // Three header values come first, then four per item, so the item at index 2 starts at 3 +
        // 8 = 11. The check stops before reading past the stored values.
        if (size_t(3 + 4 * idx + 4) > node.line_cache.size()) break;
        // A negative line marks a child that was left out or hidden earlier; it is in flow again
        // now.
        if (cp->line < 0) cp->line = 0;
        FlexItem& it = s.push_item(cp, 0);
        // Placement needs only the relative inset flag from the item's flags. Alignment can stay 0
        // because rows with baseline items are never cached.
        it.flags = has_relative_insets(cp->style) ? 0x40 : 0;
        // The index advances only for children that become items, in the same order in which
        // add_item pushed them. Counting absolute children would shift every later entry.
        const double* v = lc + 3 + 4 * idx++;
        it.target = v[0], it.cross = v[1], it.main_pos = v[2], it.cross_pos = v[3];
      }
      width = lc[1];
      height = lc[2];
    }
    return true;
  }

  // Every kept child as an item: its margins, factors, limits, base and hypothetical size.
  void size_items() {
    for (size_t at = 0; at < kept.size(); ++at) {
      LayoutNode* cp = kept[at];
      // A long list keeps its children asked for as many ahead as were asked for at the start.
      if (look_ahead && at + look_ahead < kept.size()) prefetch_node(kept[at + look_ahead]);
      add_item(cp);
    }
  }

  // Fills one FlexItem from the child's style and box, measuring the child only if its base size
  // can't be read from them. Later steps rely on the hypothetical size and the flags set here.
  void add_item(LayoutNode* cp) {
    FlexScratch& s = *scratch;
    LayoutNode& ch = *cp;
    const LayoutStyle& cs_ = ch.style;
    // Absolute children take no space in a line. The shared flag only records that one was met.
    if (cs_.position == 1) {
      g.absolute_child_seen = true;
      return;
    }
    const LayoutBox& cb = ch.resolved_box(P, R);
    const int32_t align = align_self_of(st, cs_);
    FlexItem& it = s.push_item(cp, align);
    double cs = row ? cb.height : cb.width;
    double cm = row ? cb.margin_top + cb.margin_bottom : cb.margin_left + cb.margin_right;
    const StyleLength& cms = row ? cs_.margin_top : cs_.margin_left;
    const StyleLength& cme = row ? cs_.margin_bottom : cs_.margin_right;
    // Stretching needs align 4, an open cross size and no cross margin of unit 0, since such
    // margins take the free cross space themselves.
    bool stretch = (align == 4) & !defined(cs) & (cms.unit != 0) & (cme.unit != 0);
    int32_t fl = 0;
    // The bits 0x1, 0x2, 0x4 and 0x8 mark left, top, right and bottom margins that absorb free
    // space. main_positions and cross_positions each test the pair of their axis.
    if (cs_.margin_left.unit == 0) fl |= 0x1;
    if (cs_.margin_top.unit == 0) fl |= 0x2;
    if (cs_.margin_right.unit == 0) fl |= 0x4;
    if (cs_.margin_bottom.unit == 0) fl |= 0x8;
    if (stretch) {
      fl |= 0x20;
      // 0x100 lets the stretched cross size exceed the item's maximum.
      if (cs_.size_overrides_max) fl |= 0x100;
      some_stretch = true;
    }
    if (has_relative_insets(cs_)) fl |= 0x40;
    it.line = 0;
    // Noted without a branch: most items note nothing.
    baseline_items |= (align == 5) | (align == 6);
    // An item whose cross size is open or depends on a height keeps the row out of the line cache.
    open_cross |= !defined(cs) | (cb.height_depends != 0);
    double min_main = row ? ch.auto_min_width(cb, P, R) : cb.min_height;
    // When lines break at minimum sizes, a shrinkable item's minimum is raised to its minimum row
    // width, so that the flexing afterwards can't go below the size the break was decided on.
    if (row && wraps && st.wrap_at_min_size && cs_.shrink != 0) {
      double mrw = ch.min_row_width(P, R);
      if (!defined(min_main)) {
        if (mrw > 0) min_main = mrw;
      } else if (mrw > min_main) {
        min_main = mrw;
      }
    }
    // Measuring for the minimum may have resolved the box for other bases; only a content
    // minimum or a minimum row width measures.
    const bool measured_min =
        row && (cs_.content_min || (wraps && st.wrap_at_min_size && cs_.shrink != 0));
    const LayoutBox& bb = measured_min ? box_in_generation(ch, P, R) : cb;
    double max_main = row ? bb.max_width : bb.max_height;
    it.min_cross = row ? bb.min_height : bb.min_width;
    it.max_cross = row ? bb.max_height : bb.max_width;
    // In a container that drops children to fit, one with a priority is kept at full size or
    // dropped whole, so its shrink factor becomes 0.
    bool dropped_factor = st.drop_to_fit && cs_.priority != 0;
    if (row && !dropped_factor)
      it.squeeze = cs_.squeeze_to >= 0                       ? cs_.squeeze_to
                   : (cs_.content_min || cs_.squeeze_to < 0) ? -1
                                                             : kUndefined;
    else
      it.squeeze = kUndefined;
    double ms = row ? bb.margin_left : bb.margin_top, me = row ? bb.margin_right : bb.margin_bottom;
    // Margins in a snapped column go up to the grid here, so that snapped item sizes plus margins
    // stay on it.
    if (!row && L > 0 && (ms != 0 || me != 0)) {
      ms = ceil_to_pixels(ms, L);
      me = ceil_to_pixels(me, L);
    }
    it.mm_start = ms;
    it.mm_end = me;
    it.main_margins = ms + me;
    it.cm_start = row ? bb.margin_top : bb.margin_left;
    it.cm_end = row ? bb.margin_bottom : bb.margin_right;
    it.cross_margins = cm;
    it.def_cross = cs;
    it.grow = sane_factor(cs_.grow);
    it.shrink = dropped_factor ? 0 : sane_factor(cs_.shrink);
    // Without a basis the base is the box's main size.
    double base = cs_.basis.unit != 0 ? cs_.basis_size(bb, row, X) : row ? bb.width : bb.height;
    double basis_floor = kUndefined;
    bool from_style = defined(base);
    // A growing item with a fixed basis in an open container is first measured by its content,
    // with the basis kept as a lower bound. resolve_lines returns to the basis once the line has a
    // main size to fill. A percentage basis stays undefined here and does not take this path.
    if (it.grow > 0 && !defined(X) && cs_.basis.unit != 0 &&
        defined(resolve_length(cs_.basis, X))) {
      basis_floor = base;
      base = kUndefined;
      from_style = false;
    }
    if (!defined(base)) {
      double mcs = cs;
      // An item that will be stretched is measured at its stretched cross size, because its main
      // size may depend on it. When wrapping, the line's cross size isn't known yet, so it stays
      // open.
      if (!defined(mcs) && stretch && defined(V) && !wraps) mcs = std::max(V - cm, 0.0);
      double am = defined(Wc) ? Wc - it.main_margins : kUndefined;
      double ac = defined(Va) ? Va - cm : kUndefined;
      FlexSize m = row ? ch.layout_cached(kUndefined, mcs, am, ac, P, R, false)
                       : ch.layout_cached(mcs, kUndefined, ac, am, P, R, false);
      base = row ? m.width : m.height;
      if (defined(basis_floor)) {
        base = std::max(base, basis_floor);
      } else if (row && cs_.drop_to_fit && is_row(cs_.direction)) {
        // 0x80 marks a nested row that can drop children of its own, so that resolve_lines can
        // shrink it before the ordinary flexing.
        fl |= 0x80;
        nested_drops = true;
      }
    }
    // The box is read again because measuring the child may have resolved it anew.
    const LayoutBox& cb2 = ch.box;
    it.main_pb = row ? cb2.horizontal_pb() : cb2.vertical_pb();
    const BoxChannel& chn = cs_.channel;
    bool running = chn.running();
    // A collapsing child at rest below full presence gives up its minimum and its padding floor,
    // and its margins shrink with it: a margin of 8 at presence 0.25 counts as 2.
    if (node.has_collapsing_children && !row && cs_.collapses_with_children && !running &&
        chn.presence_factor < 1) {
      min_main = kUndefined;
      it.main_pb = 0;
      it.mm_start *= chn.presence_factor;
      it.mm_end *= chn.presence_factor;
      if (L > 0) {
        it.mm_start = ceil_to_pixels(it.mm_start, L);
        it.mm_end = ceil_to_pixels(it.mm_end, L);
      }
      it.main_margins = it.mm_start + it.mm_end;
    } else if (!(row && running && chn.along_width)) {
      base = std::max(base, it.main_pb);
    }
    // A channel running along the main axis drives the base, but only one that came from the
    // style; a base measured from content is left alone. Below full presence the minimum and
    // padding floor go too, so that the item can shrink to nothing.
    if (running && (chn.along_width != 0) == row) {
      if (row) {
        it.squeeze = kUndefined;
        row_channels = true;
      }
      if (from_style) {
        double v = ch.style.channel.drive(base);
        if (defined(v)) base = v;
      }
      if (ch.style.channel.presence_factor < 1) {
        min_main = kUndefined;
        it.main_pb = 0;
      }
    }
    it.min_main = min_main;
    it.max_main = max_main;
    it.base = base;
    it.hypo = clamp_min_max(base, min_main, max_main);
    it.basis_floor =
        (!defined(basis_floor) || running) ? kUndefined : std::max(basis_floor, it.main_pb);
    auto_margins |= (fl & 0xF) != 0;
    it.flags = fl;
  }

  // Gaps that follow their items' presence.
  void note_variable_gaps() {
    FlexScratch& s = *scratch;
    // One such item is enough to make the line compute its gaps one by one, so the search stops
    // there.
    for (int32_t i = 0; i < s.count && !variable_gaps; ++i) {
      const BoxChannel& chn = s.items[i].node->style.channel;
      if (!row)
        variable_gaps = chn.presence_factor < 1 && (chn.zero_end || !chn.running());
      else if (row_channels)
        variable_gaps = chn.running() && chn.along_width && chn.presence_factor < 1 && chn.zero_end;
    }
  }

  // The items into lines: one line unless the container wraps.
  void break_lines() {
    FlexScratch& s = *scratch;
    // An empty container still gets one line, because later steps read the first line without
    // checking.
    if (!wraps || s.count == 0) {
      s.push_line(0, s.count);
    } else {
      double limit = defined(X) ? X : W;
      int32_t start = 0;
      double acc = 0;
      for (int32_t i = 0; i < s.count; ++i) {
        const FlexItem& it = s.items[i];
        double size = it.hypo + it.main_margins;
        // Here an item counts with the smallest size it can shrink to, so a line takes as many
        // items as fit when squeezed.
        if (row && st.wrap_at_min_size && it.shrink != 0)
          size = std::max(or_zero(it.min_main), it.main_pb) + it.main_margins;
        // The first item of a line is accepted even if it is wider than the limit, so no line is
        // empty and the loop always moves on.
        if (i == start) {
          acc = size;
          continue;
        }
        double cand = acc + Z + size;
        // The tolerance keeps rounding errors from breaking a line that fits exactly. With a limit
        // of 100, a gap of 10 and items of 40, two make 90 and the third would make 140, so it
        // starts a new line.
        if (defined(limit) && cand > limit + 1e-4) {
          s.push_line(start, i);
          start = i;
          acc = size;
        } else {
          acc = cand;
        }
      }
      s.push_line(start, s.count);
    }
  }

  // Each line's gaps and flexible lengths, then the main size the lines need.
  void resolve_lines() {
    FlexScratch& s = *scratch;
    double box_max_main = (row ? bx.max_width : bx.max_height) - main_pb;
    double box_min_main = (row ? bx.min_width : bx.min_height) - main_pb;
    double largest = 0;
    for (FlexLine& ln : s.lines) {
      int32_t n = ln.end - ln.start;
      double gaps = 0;
      if (!variable_gaps) {
        gaps = n >= 2 ? (n - 1) * Z : 0;
      } else {
        double q = 0;
        for (int32_t i = ln.start; i < ln.end; ++i) {
          FlexItem& it = s.items[i];
          const BoxChannel& chn = it.node->style.channel;
          double p = chn.presence_factor;
          // A running channel that doesn't end at zero keeps its full gap.
          if (p < 1 && chn.running() && !chn.zero_end) p = 1;
          if (i == ln.start) {
            it.gap = 0;
          } else {
            // A gap follows the smaller of this item's presence and the largest one before it.
            // Presences 1, 0.5, 1 give gaps of 0.5 Z and Z, so the half-present item gives up half
            // of one gap and no more.
            double gp = Z * std::min(p, q);
            if (L > 0) gp = ceil_to_pixels(gp, L);
            it.gap = gp;
            gaps += gp;
          }
          q = std::max(q, p);
        }
      }
      double H = 0;
      for (int32_t i = ln.start; i < ln.end; ++i) {
        FlexItem& it = s.items[i];
        if (L > 0) it.hypo = it.node->style.snap_main_size(it.hypo, L);
        H += it.hypo + it.main_margins;
      }
      double used = gaps + H;
      // M is the size the line is flexed to. In an open container it is set only when the content
      // passes a limit: content of 340 in an available 300 shrinks to 300. Otherwise it stays
      // undefined and the items keep their hypothetical sizes.
      double M = X;
      if (!defined(M)) {
        if (defined(W) && used > W)
          M = W;
        else if (defined(box_max_main) && used > box_max_main)
          M = box_max_main;
        else if (defined(box_min_main) && used < box_min_main)
          M = box_min_main;
      }
      if (row && !defined(X) && defined(M)) {
        for (int32_t i = ln.start; i < ln.end; ++i) {
          FlexItem& it = s.items[i];
          // Now that the row has a size to fill, the items measured by content go back to their
          // basis. H is corrected by the difference so that it still matches the items when the
          // flexing chooses between growing and shrinking.
          if (!defined(it.basis_floor)) continue;
          double h2 = clamp_min_max(it.basis_floor, it.min_main, it.max_main);
          H += h2 - it.hypo;
          it.base = it.basis_floor;
          it.hypo = h2;
        }
      }
      if (nested_drops && !wraps && defined(M) && gaps + H > M + 0.01)
        H = shrink_nested_drop_rows(s, ln.start, ln.end, M - gaps, P, R);
      if (defined(M)) {
        resolve_flexible_lengths(s, ln.start, ln.end, H, M - gaps);
        if (row && st.overflow != 2) cap_widest_items(s, ln.start, ln.end, M - gaps, P, R);
      } else {
        for (int32_t i = ln.start; i < ln.end; ++i) s.items[i].target = s.items[i].hypo;
      }
      double sum = gaps;
      for (int32_t i = ln.start; i < ln.end; ++i) {
        FlexItem& it = s.items[i];
        // Hypothetical sizes were snapped above, so only a target changed by flexing needs it.
        if (L > 0 && it.target != it.hypo) it.target = it.node->style.snap_main_size(it.target, L);
        sum += it.target + it.main_margins;
      }
      ln.used = sum;
      largest = std::max(largest, sum);
    }
    // A container wrapped onto several lines takes the whole available size. Otherwise the longest
    // line decides, with padding and border added for the clamp, because the limits apply to the
    // outer size.
    if (defined(X))
      o = X;
    else if (wraps && defined(W) && s.lines.size() > 1)
      o = W;
    else
      o = clamp_min_max(largest + main_pb, row ? bx.min_width : bx.min_height,
                        row ? bx.max_width : bx.max_height) -
          main_pb;
  }

  // Cross sizes of the items.
  void item_cross_sizes() {
    FlexScratch& s = *scratch;
    for (int32_t i = 0; i < s.count; ++i) {
      FlexItem& it = s.items[i];
      // Needs the main sizes from resolve_lines: an item with an open cross size is measured at
      // its final main size, as a text's height depends on its width. Stretching in a single line
      // of known size needs no measurement.
      if (defined(it.def_cross)) {
        it.cross = clamp_min_max(it.def_cross, it.min_cross, it.max_cross);
      } else if ((it.flags & 0x20) && !wraps && defined(V)) {
        it.cross = clamp_min_max(std::max(V - it.cross_margins, 0.0), it.min_cross,
                                 (it.flags & 0x100) ? kUndefined : it.max_cross);
      } else {
        double ac = defined(Va) ? Va - it.cross_margins : kUndefined;
        FlexSize m =
            row ? it.node->layout_cached(it.target, kUndefined, it.target, ac, P, R, false)
                : it.node->layout_cached(kUndefined, it.target, ac, it.target, P, R, false);
        it.cross = clamp_min_max(row ? m.height : m.width, it.min_cross, it.max_cross);
      }
    }
  }

  // Line cross sizes, the container's cross size, stretched items and the lines' places.
  void line_cross_sizes() {
    FlexScratch& s = *scratch;
    // A single line in a container of definite size takes that size. A row with baseline items
    // still goes through the loop, because cross_positions needs their baselines, and gets its
    // size back afterwards.
    bool single = !wraps && defined(V) && s.lines.size() == 1;
    if (single && !(row && baseline_items)) {
      s.lines[0].cross = V;
    } else {
      for (size_t li = 0; li < s.lines.size(); ++li) {
        FlexLine& ln = s.lines[li];
        double outer = 0, top = 0, below = 0;
        for (int32_t i = ln.start; i < ln.end; ++i) {
          FlexItem& it = s.items[i];
          it.line = int32_t(li);
          if (row && (it.align == 5 || it.align == 6)) {
            it.baseline = it.node->baseline(it.target, it.cross, P, R, it.align == 6) + it.cm_start;
            if (it.baseline > top) top = it.baseline;
            // Baseline items are lined up, so the line needs the largest part above plus the
            // largest part below. Heights 20 and 30 with baselines 15 and 10 need 15 + 20 = 35,
            // more than the taller item.
            below = std::max(below, it.cross + it.cross_margins - it.baseline);
          } else {
            outer = std::max(outer, it.cross + it.cross_margins);
          }
        }
        ln.baseline = top;
        ln.cross = std::max(outer, top + below);
      }
      if (single) s.lines[0].cross = V;
    }
    int32_t nl = int32_t(s.lines.size());
    double total = 0;
    for (const FlexLine& ln : s.lines) total += ln.cross;
    if (nl > 1) total += (nl - 1) * G;
    if (!defined(V))
      V = clamp_min_max(cross_pb + total, row ? bx.min_height : bx.min_width,
                        row ? bx.max_height : bx.max_width) -
          cross_pb;
    // Align-content 4 shares positive free space equally among the lines: two lines totalling 160
    // in a container of 200 grow by 20 each.
    if (wraps && st.align_content == 4 && V - total > 0 && nl >= 1) {
      double extra = (V - total) / nl;
      for (FlexLine& ln : s.lines) ln.cross += extra;
    } else if (!wraps) {
      s.lines[0].cross = V;
    }
    // Stretched items are sized again here, since the line's cross size is final only now.
    if (some_stretch) {
      for (int32_t i = 0; i < s.count; ++i) {
        FlexItem& it = s.items[i];
        if (!(it.flags & 0x20)) continue;
        it.cross = clamp_min_max(std::max(s.lines[it.line].cross - it.cross_margins, 0.0),
                                 it.min_cross, (it.flags & 0x100) ? kUndefined : it.max_cross);
      }
    }
    // The total is summed again because the lines may have grown; the old one would hand out the
    // same space twice.
    total = 0;
    for (const FlexLine& ln : s.lines) total += ln.cross;
    if (nl > 1) total += (nl - 1) * G;
    Distribution ld =
        wraps ? distribute_free_space(st.align_content, V - total, nl) : Distribution{};
    double lpos = ld.lead;
    for (FlexLine& ln : s.lines) {
      ln.pos = lpos;
      lpos += ln.cross + G + ld.between;
    }
  }

  // Main positions along each line: auto margins, else the free space by justify.
  void main_positions() {
    FlexScratch& s = *scratch;
    int32_t start_bit = row ? 0x1 : 0x2, end_bit = row ? 0x4 : 0x8;
    bool reversed = st.direction == 2 || st.direction == 3;
    for (const FlexLine& ln : s.lines) {
      int32_t count = 0;
      if (auto_margins)
        for (int32_t i = ln.start; i < ln.end; ++i)
          count +=
              ((s.items[i].flags & start_bit) ? 1 : 0) + ((s.items[i].flags & end_bit) ? 1 : 0);
      // Margins of unit 0 come before justify: if the line has any, they split the positive free
      // space and justify does nothing. With 60 free and three such margins, each gets 20.
      double free = o - ln.used, share = 0;
      Distribution dd;
      if (count > 0) {
        if (free > 0) share = free / count;
      } else {
        // Only these codes hand out free space; the others leave it at the end.
        const int32_t j = st.justify;
        if (j == 2 || j == 3 || j >= 7) dd = distribute_free_space(j, free, ln.end - ln.start);
      }
      if (L > 0) {
        dd.between = ceil_to_pixels(dd.between, L);
        dd.lead = ceil_to_pixels(dd.lead, L);
      }
      double pos = dd.lead;
      for (int32_t i = ln.start; i < ln.end; ++i) {
        FlexItem& it = s.items[i];
        // The step after the previous item added the full gap Z, so it is exchanged here for this
        // item's own.
        if (variable_gaps && i != ln.start) pos = pos - Z + it.gap;
        pos += ((it.flags & start_bit) ? share : 0) + it.mm_start;
        // A reversed direction mirrors the place within the inner size: o = 300, pos = 10 and a
        // target of 50 give 240.
        it.main_pos = reversed ? o - pos - it.target : pos;
        pos += it.target + ((it.flags & end_bit) ? share : 0) + it.mm_end + Z + dd.between;
      }
    }
  }

  // Cross positions within each line.
  void cross_positions() {
    FlexScratch& s = *scratch;
    int32_t cs_bit = row ? 0x2 : 0x1, ce_bit = row ? 0x8 : 0x4;
    for (int32_t i = 0; i < s.count; ++i) {
      FlexItem& it = s.items[i];
      const FlexLine& ln = s.lines[it.line];
      double cfree = ln.cross - it.cross - it.cm_start - it.cm_end, off = 0;
      double position;
      // Two free margins centre the item and a free start margin alone pushes it to the end. An
      // item larger than its line gets no negative offset here, unlike align 2 and 3 below.
      if (it.flags & cs_bit) {
        off = std::max(cfree, 0.0);
        if (it.flags & ce_bit) off /= 2;
        position = it.cm_start + ln.pos + off;
      } else if (!(it.flags & ce_bit)) {
        if (row && (it.align == 5 || it.align == 6)) {
          // Moves the item so that its baseline falls on the line's; both are measured from the
          // margin edge.
          position = ln.pos + ln.baseline - it.baseline + it.cm_start;
        } else {
          off = it.align == 2 ? cfree / 2 : it.align == 3 ? cfree : 0;
          position = it.cm_start + ln.pos + off;
        }
      } else {
        position = it.cm_start + ln.pos;
      }
      // Wrap 2 mirrors the cross axis, which turns around the order of the lines and the places
      // within them.
      it.cross_pos = st.wrap == 2 ? V - position - it.cross : position;
      if (final) it.node->line = it.line;
    }
  }

  // The container's own size, a collapsing column's share of its padding taken off.
  void outer_size() {
    FlexScratch& s = *scratch;
    width = (row ? o : V) + O;
    height = (row ? V : o) + Q;
    if (st.collapses_with_children && !row) {
      // With padding 10 + 10 and a largest presence of 0.25, k is 0.75 and the height loses 15. A
      // definite height is kept as it is.
      k = 1 - max_presence(s);
      if (k > 0) {
        height = defined(b) ? b : std::max(height - (bx.padding_top + bx.padding_bottom) * k, 0.0);
        // The column passes its items' presence on as its own, for an enclosing column to read
        // when it sizes this node. A running channel keeps its own value.
        if (!st.channel.running()) node.style.channel.presence_factor = 1 - k;
      }
    }
  }

  // A measuring pass of a plain row keeps its items' sizes and places for the final pass.
  void keep_line_cache() {
    FlexScratch& s = *scratch;
    if (!final) {
      // The last condition checks that the final pass, which derives its inner height from the
      // stored outer one, gets exactly V back. If adding and subtracting Q loses a digit, the
      // cached places could differ from a fresh layout.
      if (row && !wraps && defined(a) && !defined(b) && !open_cross && !baseline_items &&
          !bx.width_depends && !bx.height_depends && std::max(height - Q, 0.0) == V) {
        size_t need = size_t(4 * s.count + 3);
        // The buffer only grows, so it may hold old values past the current items.
        if (node.line_cache.size() < need) node.line_cache.resize(need);
        double* lc = node.line_cache.data();
        lc[0] = a, lc[1] = width, lc[2] = height;
        for (int32_t i = 0; i < s.count; ++i) {
          const FlexItem& it = s.items[i];
          double* v = lc + 3 + 4 * i;
          v[0] = it.target, v[1] = it.cross, v[2] = it.main_pos, v[3] = it.cross_pos;
        }
        node.line_cache_generation = g.generation;
      } else {
        // Dropping the stamp keeps a final pass from using lines stored earlier in the generation
        // for other sizes.
        node.line_cache_generation = kNoGeneration;
      }
    }
  }

  // The items laid at their sizes and placed.
  void place_items() {
    FlexScratch& s = *scratch;
    double bl = bx.border_left + bx.padding_left;
    double bt = bx.border_top + bx.padding_top;
    if (k > 0) bt -= bx.padding_top * k;
    if (L > 0) bt = ceil_to_pixels(bt, L);
    for (int32_t i = 0; i < s.count; ++i) {
      FlexItem& it = s.items[i];
      LayoutNode& ch = *it.node;
      double w = row ? it.target : it.cross, h = row ? it.cross : it.target;
      // A childless node with no measuring function and two known sizes needs no layout of its
      // own. Its result is computed below and entered in its last_ fields by hand, which spares
      // the call.
      if (g.incremental || !ch.child_nodes.empty() || ch.measure || !defined(w) || !defined(h)) {
        FlexSize r = ch.layout_cached(w, h, w, h, P, R, true);
        ch.width = r.width;
        ch.height = r.height;
      } else {
        const LayoutBox& cb = ch.has_box ? ch.box : g.default_box;
        // Padding and border win over the maximum: limited to 30 with 40 of padding, the width is
        // 40.
        double rw = std::max(clamp_min_max(w, ch.style.cap_min_width(cb.min_width), cb.max_width),
                             cb.horizontal_pb());
        double rh = std::max(clamp_min_max(h, cb.min_height, cb.max_height), cb.vertical_pb());
        ch.last_width_asked = w;
        ch.last_height_asked = h;
        ch.last_width_base = P;
        ch.last_height_base = R;
        ch.last_width = rw;
        ch.last_height = rh;
        ch.last_valid = 1;
        ch.laid_generation = g.generation;
        ++g.counters.flex_sized;
        ch.width = rw;
        ch.height = rh;
      }
      double dx = 0, dy = 0;
      if (it.flags & 0x40) {
        dx = ch.style.relative_offset(width - O, height - Q, true);
        dy = ch.style.relative_offset(width - O, height - Q, false);
      }
      double mx = row ? it.main_pos : it.cross_pos, my = row ? it.cross_pos : it.main_pos;
      ch.x = round_to_pixels(mx + bl + dx);
      double v = dy + my + bt;
      // Rounds to the nearest grid step: 3.3 at L = 2 becomes floor(7.1) / 2 = 3.5.
      if (L > 0) v = std::floor(v * L + 0.5) / L;
      ch.y = round_to_pixels(v);
    }
  }

  // Hidden children, collapsed ones and those a fitting row left out are marked so.
  void mark_children_out_of_flow() {
    for (LayoutNode* cp : node.child_nodes) {
      LayoutNode& ch = *cp;
      if (ch.style.display == 1) {
        // The hidden subtree is cleared once and stamped with the child's laid generation, so
        // later passes skip it until the child has been laid again.
        if (ch.hidden_generation == kNoGeneration || ch.hidden_generation != ch.laid_generation) {
          ch.line = -1;
          ch.mark_hidden();
          ch.clear_results();
          ch.hidden_generation = ch.laid_generation;
        }
      } else if (ch.style.position == 1 && ch.line < 0) {
        ch.line = 0;
      } else if (node.has_collapsing_children && ch.style.display == 0 &&
                 ch.style.collapses_with_children && ch.all_children_gone()) {
        ch.line = -1;
        ch.mark_hidden();
        ch.clear_results();
      }
    }
    // A fitting row compares the flow with the kept children. The ones kept get a valid line back
    // in case an earlier pass had left them out.
    if (fitted) {
      // Children a fitting row left out are not laid.
      for (LayoutNode* cp : flow) {
        bool in = false;
        for (LayoutNode* kp : kept) in = in || kp == cp;
        if (!in) {
          cp->line = -1;
          cp->mark_hidden();
        } else if (cp->line < 0) {
          cp->line = 0;
        }
      }
    }
  }
};

template <bool row>
FlexSize flex_layout_along(LayoutNode& node, const LayoutBox& bx, double a, double b, double c,
                           double d, bool final) {
  FlexRun<row> f(node, bx, a, b, c, d, final);
  f.ask_measure_hook();
  // Taken before the first use of scratch and held until the baseline is read, because
  // items_baseline still needs the items.
  ScratchHold hold;
  f.scratch = hold.s;
  f.choose_children();
  // Each step reads what the ones before it wrote: lines need hypothetical sizes, cross sizes need
  // main targets, and positions need both. The cache replaces the whole sequence.
  if (!f.read_line_cache()) {
    f.size_items();
    f.note_variable_gaps();
    f.break_lines();
    f.resolve_lines();
    f.item_cross_sizes();
    f.line_cross_sizes();
    f.main_positions();
    f.cross_positions();
    f.outer_size();
    f.keep_line_cache();
  }
  if (final) {
    f.place_items();
    f.mark_children_out_of_flow();
  }
  // The answer goes through the shared context, and it comes last because laying out the children
  // uses the same context.
  if (f.query != 0)
    g_layout.baseline_answer = items_baseline(node, bx, *hold.s, row, f.k, f.L, f.width, f.height,
                                              f.O, f.Q, f.P, f.R, f.query == 2);
  return FlexSize{f.width, f.height};
}

}  // namespace

FlexSize flex_layout(LayoutNode& node, const LayoutBox& bx, double a, double b, double c, double d,
                     bool final) {
  // The choice of axis is made here once; the two instances share the code but not the branches.
  return is_row(node.style.direction) ? flex_layout_along<true>(node, bx, a, b, c, d, final)
                                      : flex_layout_along<false>(node, bx, a, b, c, d, final);
}

}  // namespace ulra
