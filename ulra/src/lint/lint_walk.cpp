/*
 * Lays the view tree's placed nodes into the window's record table as temporary records, runs a
 * check over them together with the window's own records, and takes them out again. A walk lists
 * the placed nodes, parents before children, appends a box record for each and a words record
 * where it has words, hangs old views' records under their host nodes, runs the check through the
 * settle hook and undoes everything in destructors. Text is judged on those records in two parts:
 * what is cut, clipped, overrun or overlapping, and what loses room to its row. For corners, a
 * second builder lays the same shape of records into a store and leaves the window untouched.
 */
#include "lint/lint_walk.h"

#include "lint/corners.h"

#include "lint/corner_records.h"

#include <algorithm>
#include <cmath>
#include <memory>
#include <utility>

#include "hostapi/host_text.h"
#include "hostapi/plain_facades.h"
#include "text/text_engine.h"
#include "text/text_layout.h"
#include "view/trace_sites.h"
#include "view/tree.h"
#include "window_host/node_recording.h"
#include "window_host/old_views.h"
#include "window_host/window_host.h"
#include "window_input/lint_records.h"
#include "window_input/text_fit.h"
#include "words/laid_words.h"
#include "words/text_block.h"

namespace ulra {

namespace {

// The index is not checked, which is why the loops below test `>= 0 && < w.node_count` before they
// read a parent, child or sibling.
const UiNode& rec(const WindowTree& w, int32_t i) { return *w.nodes[static_cast<size_t>(i)]; }

// Halves go up: 2.5 gives 3, -2.5 gives -2, and anything in [-0.5, 0) gives 0.
std::string rounded(double v) {
  const double r = std::floor(v + 0.5);
  return std::to_string(static_cast<long long>(r == 0 ? 0 : r));
}

// A surrogate pair counts as one and a lone half counts as one by itself, so a letter followed by
// an emoji is three units but gives 2.
int32_t code_points(const String& s) {
  int32_t n = 0;
  for (size_t i = 0; i < s.size(); ++i) {
    if (s[i] >= 0xD800 && s[i] <= 0xDBFF && i + 1 < s.size() && s[i + 1] >= 0xDC00 &&
        s[i + 1] <= 0xDFFF)
      ++i;
    ++n;
  }
  return n;
}

// Kind 7 keeps its words in `drawn.rich`, so its `text` may be empty; kind 1 is read through
// `text` and `placed_text`.
bool is_words(const UiNode& r) { return r.kind == 1 || r.kind == 7; }

// The record's words and the words of the records inside it, joined by single spaces.
void gather_words(const WindowTree& w, int32_t i, String& out) {
  const UiNode& r = rec(w, i);
  if (is_words(r) && !r.text.empty()) {
    if (!out.empty()) out.push_back(u' ');
    out += r.text;
  }
  for (int32_t c = r.first_child; c >= 0 && c < w.node_count; c = rec(w, c).next_sibling)
    gather_words(w, c, out);
}

// Shortens to 24 code points: text of exactly 24 comes back whole, while 25 gives the first 24 and
// an ellipsis. Nothing comes back when the subtree holds no words, which lets describe_box turn to
// an ancestor.
std::optional<std::string> words_short(const WindowTree& w, int32_t i) {
  String all;
  gather_words(w, i, all);
  if (all.empty()) return std::nullopt;
  String out;
  int32_t n = 0;
  size_t k = 0;
  for (; k < all.size() && n < 24; ++k, ++n) {
    out.push_back(all[k]);
    // The low half is copied in the same step as the high half, so a pair costs one of the 24 and
    // is not split.
    if (all[k] >= 0xD800 && all[k] <= 0xDBFF && k + 1 < all.size()) out.push_back(all[++k]);
  }
  if (k < all.size()) out += u"\u2026";
  return host_text::to_utf8(out);
}

// A box standing for a sideways box clips as a layer of its own.
bool clips(const UiNode& r) {
  // Wider than the field `r.clips`: the kinds that clip by nature count too. lint_text_fit uses
  // both, the field for the painted clip and this for the sideways span, so the two are not
  // interchangeable.
  return r.clips || r.sideways_id != 0 || r.kind == 2 || r.kind == 4 || r.kind == 6;
}

bool lint_skips(const WindowTree& w, int32_t i) {
  const UiNode& r = rec(w, i);
  // NaN marks an inset that is not set, so an inset of 0 already takes the record out of the flow.
  // Such records, and those drawn at an offset, may lie over or outside their neighbours without a
  // finding.
  const bool out_of_flow = r.pinned || !std::isnan(r.inset_left) || !std::isnan(r.inset_top) ||
                           !std::isnan(r.inset_right) || !std::isnan(r.inset_bottom);
  const bool drawn_moved = r.offset_x != 0 || r.offset_y != 0;
  return out_of_flow || drawn_moved || w.lint_marks_offset.count(i) != 0;
}

bool has_content(const UiNode& r) {
  // Written as the negation of a conjunction so that a NaN size or opacity counts as no content.
  if (!(r.laid_width > 0 && r.laid_height > 0 && r.drawn.opacity > 0.01)) return false;
  if (is_words(r)) return !r.text.empty() || (r.drawn.rich && r.drawn.rich->words_block);
  if (r.kind == 3 || r.kind == 5 || r.kind == 8) return true;
  return draws_box(r) || (r.drawn.shapes != nullptr) || !r.drawn.lines.empty();
}

// The walk marks box records, and the words record made for a node is a child of its box, so the
// parent is asked too. One step up is enough for that.
bool zoomed(const WindowTree& w, int32_t i) {
  if (w.lint_zoomed.count(i) != 0) return true;
  const int32_t p = rec(w, i).parent;
  return p >= 0 && w.lint_zoomed.count(p) != 0;
}

// Whether the view tree lets the words be cut, or a box on the way up does.
bool cut_allowed(const WindowTree& w, int32_t i) {
  const UiNode& own = rec(w, i);
  // The search goes up from the words to the nearest box of fixed width. A box set to be cut, or
  // one with a maximum width, allows the cut on the way, and a fixed box is tested for its maximum
  // before it ends the search. Growing counts for the words' own record alone.
  if (own.cut_allowed || own.max_lines > 0) return true;
  for (int32_t s = i; s >= 0 && s < w.node_count; s = rec(w, s).parent) {
    const UiNode& r = rec(w, s);
    if (r.width_rule.kind == BoxSize::Cut) return true;
    if (s == i && r.width_rule.kind == BoxSize::Grow) return true;
    if (r.max_width < 1e9) return true;
    if (r.width_rule.kind == BoxSize::Fixed) return false;
  }
  return false;
}

// (clusters shown - 1, width needed) of words cut on one line.
std::optional<std::pair<int32_t, double>> words_cut(const UiNode& r) {
  // Nothing comes back for wrapping text, for words shown whole, or for a shorter text shown in
  // their place. The count leaves out the ellipsis: "Sett…" gives 4.
  if (!is_words(r) || r.multiline || !(r.laid_width > 0)) return std::nullopt;
  if (r.kind == 7) {
    if (!r.drawn.rich || !r.drawn.rich->words_block || !r.drawn.rich->short_block)
      return std::nullopt;
    LaidWordsPtr shown = TextBlock::laid_at(*r.drawn.rich->short_block, 1e9);
    return std::make_pair(static_cast<int32_t>(shown->size()) - 1, r.block_natural_width);
  }
  if (!r.placed_text) return std::nullopt;
  const String& shown = r.placed_text->text;
  if (shown == r.text) return std::nullopt;
  const bool ellipsis = !shown.empty() && shown.back() == u'\u2026';
  // A shown text found among the shorter ones was chosen rather than cut, even when it ends in an
  // ellipsis itself.
  if (!ellipsis ||
      std::find(r.shorter_texts.begin(), r.shorter_texts.end(), shown) != r.shorter_texts.end())
    return std::nullopt;
  const int32_t weight = static_cast<int32_t>(r.font_weight);
  // With shorter texts at hand the last of them is what has to fit, so the need is its width and
  // not that of the full words.
  const double need = r.shorter_texts.empty()
                          ? r.natural_width
                          : text_width(r.shorter_texts.back(), r.font_size, weight, 0);
  return std::make_pair(code_points(shown) - 1, need);
}

// The width a wrapping text needs: its widest unbreakable run (at least four times its size),
// and never more than its words on one line.
double wrap_need(const UiNode& r) {
  // For size 10, a widest run of 12 and 28 for the whole line, the floor of 40 beats 12, but the
  // line caps it: the need is 28.
  const int32_t weight = static_cast<int32_t>(r.font_weight);
  double widest = 0;
  String run;
  // The added space closes the last run, which would otherwise go unmeasured.
  const String words = r.text + u" ";
  for (char16_t c : words) {
    // Units from 0x2E80 up end a run and are not measured themselves, since text can break beside
    // them. Surrogate halves lie in that range, so an emoji ends a run as well.
    const bool ends = c == u' ' || c == u'\t' || c == u'\n' || c == u'\u200B' || c >= 0x2E80;
    if (!ends) {
      run.push_back(c);
      continue;
    }
    if (!run.empty()) widest = std::max(widest, text_width(run, r.font_size, weight, 0));
    run.clear();
  }
  const double one_line = text_width(r.text, r.font_size, weight, 0);
  return std::min(one_line, std::max(widest, 4 * r.font_size));
}

// Looks at later siblings alone, for one that takes up room beside this child. When the child
// grows, a neighbour that grows too does not count as company.
bool has_row_company(const WindowTree& w, int32_t c) {
  const bool grows = rec(w, c).width_rule.kind == BoxSize::Grow;
  for (int32_t s = rec(w, c).next_sibling; s >= 0 && s < w.node_count; s = rec(w, s).next_sibling) {
    const UiNode& r = rec(w, s);
    if (lint_skips(w, s) || !(r.laid_width > 1) || !(r.drawn.opacity > 0.01)) continue;
    // A leaf that paints nothing is no company, but a box with children counts even if it draws
    // nothing itself.
    if (r.first_child < 0 && !has_content(r)) continue;
    if (grows && r.width_rule.kind == BoxSize::Grow) continue;
    return true;
  }
  return false;
}

// An empty string counts as only space, so callers need no separate test for it.
bool only_space(const String& s) {
  return std::all_of(s.begin(), s.end(), [](char16_t c) {
    return c == u' ' || c == u'\t' || c == u'\n' || c == u'\r' || c == u'\u00a0';
  });
}

bool wide_kind(const UiNode& r) { return r.kind == 2 || r.kind == 4 || r.kind == 6; }
bool layer_clip(const UiNode& r) { return r.sideways_id != 0; }

// Whether the record can get narrower when its row is tight: words do if they wrap or may be cut,
// and a box does if a child does. A fixed or width-keeping record ends the search for its whole
// subtree.
bool gives_way(const WindowTree& w, int32_t i) {
  const UiNode& r = rec(w, i);
  if (r.keeps_width || r.width_rule.kind == BoxSize::Fixed || lint_skips(w, i)) return false;
  if (!(r.drawn.opacity > 0.01) || !(r.laid_width > 1)) return false;
  if (r.kind == 1) return !r.text.empty() && (r.multiline || r.width_rule.kind == BoxSize::Cut);
  for (int32_t c = r.first_child; c >= 0 && c < w.node_count; c = rec(w, c).next_sibling)
    if (gives_way(w, c)) return true;
  return false;
}

// The later neighbour in a row that gives way too when the words wrap beside it.
std::optional<int32_t> beside_partner(const WindowTree& w, int32_t i) {
  int32_t c = i;
  for (int32_t p = rec(w, i).parent; p >= 0 && p < w.node_count; p = rec(w, p).parent) {
    const UiNode& child = rec(w, c);
    const UiNode& parent = rec(w, p);
    // A width that is fixed, kept or cut on the way up means the words do not wrap for the row's
    // sake, and a scrolling or clipping parent shuts them off from the row.
    if (child.keeps_width || child.width_rule.kind == BoxSize::Fixed ||
        child.width_rule.kind == BoxSize::Cut || layer_clip(parent) || wide_kind(parent))
      return std::nullopt;
    // Axis 0 is a row. The first one that does not wrap settles the answer, whether or not a
    // partner is found in it.
    if (parent.axis == 0 && !parent.wraps) {
      const bool grows = child.width_rule.kind == BoxSize::Grow;
      for (int32_t s = child.next_sibling; s >= 0 && s < w.node_count; s = rec(w, s).next_sibling) {
        const UiNode& r = rec(w, s);
        // Two growing boxes are not reported as partners, so the search goes on to the next
        // sibling.
        if (grows && r.width_rule.kind == BoxSize::Grow) continue;
        // The neighbour must still stand more than 1 above its minimum width, otherwise it has
        // nothing left to give.
        if (r.laid_width > 1 && r.laid_width > r.min_width + 1 && gives_way(w, s)) return s;
      }
      return std::nullopt;
    }
    // Outside a row the climb goes on through sole children; a box with other children beside this
    // one ends it without a partner.
    if (parent.first_child != c || child.next_sibling >= 0) return std::nullopt;
    c = p;
  }
  return std::nullopt;
}

bool has_words(const WindowTree& w, int32_t i) {
  const UiNode& r = rec(w, i);
  if (lint_skips(w, i) || !(r.drawn.opacity > 0.01) || !(r.laid_width > 1) || !(r.laid_height > 1))
    return false;
  if (r.kind == 1) return !only_space(r.text);
  for (int32_t c = r.first_child; c >= 0 && c < w.node_count; c = rec(w, c).next_sibling)
    if (has_words(w, c)) return true;
  return false;
}

// The middle of the first line of the first words found, depth first. Words at y 10, laid 48 high
// with lines of 20, give 10 + 20 / 2 = 20, not the 34 of the whole block.
std::optional<double> words_centre(const WindowTree& w, int32_t i) {
  const UiNode& r = rec(w, i);
  if (lint_skips(w, i) || !(r.drawn.opacity > 0.01) || !(r.laid_width > 1) || !(r.laid_height > 1))
    return std::nullopt;
  if (is_words(r) && !only_space(r.text)) {
    const double laid = r.placed_text ? r.placed_text->line_height : 0;
    double m = r.laid_height;
    // The line height of the placed text comes first and the record's own is the fallback; with
    // neither, the whole laid height stands for one line.
    if (laid > 0) {
      m = std::min(r.laid_height, laid);
    } else if (r.line_height > 0) {
      m = std::min(r.laid_height, r.line_height);
    }
    return r.y + m * 0.5;
  }
  for (int32_t c = r.first_child; c >= 0 && c < w.node_count; c = rec(w, c).next_sibling)
    if (std::optional<double> y = words_centre(w, c)) return y;
  return std::nullopt;
}

// Words under other words, in a row whose later boxes are shorter and centred on them.
bool centred_beside_shorter(const WindowTree& w, int32_t i) {
  // Climbs to the nearest row, noting whether words stand before this branch on the way, then
  // tests every later visible box in that row. A single one that gives way, is not shorter by more
  // than 1, or is off centre makes the answer false, and so does a row with no such box.
  int32_t c = i;
  bool mark = false;
  int32_t row = -1;
  for (int32_t p = rec(w, i).parent; p >= 0 && p < w.node_count; p = rec(w, p).parent) {
    const UiNode& parent = rec(w, p);
    if (wide_kind(parent) || layer_clip(parent)) return false;
    if (parent.axis == 0 && !parent.wraps) {
      row = p;
      break;
    }
    // Stops at the branch the climb came from, so that just what stands before the words counts.
    for (int32_t s = parent.first_child; s >= 0 && s != c; s = rec(w, s).next_sibling)
      if (has_words(w, s)) mark = true;
    c = p;
  }
  if (row < 0 || !mark) return false;
  const UiNode& item = rec(w, c);
  const double centre = item.y + item.laid_height * 0.5;
  const std::optional<double> words = words_centre(w, c);
  bool looked = false;
  for (int32_t s = item.next_sibling; s >= 0 && s < w.node_count; s = rec(w, s).next_sibling) {
    const UiNode& r = rec(w, s);
    if (lint_skips(w, s) || !(r.laid_width > 1) || !(r.drawn.opacity > 0.01)) continue;
    if (r.first_child < 0 && !has_content(r)) continue;
    looked = true;
    const double own = r.y + r.laid_height * 0.5;
    // Centred means within 1 of the middle of the whole item or of its first line of words; a box
    // is off when it misses both.
    const bool off = std::fabs(own - centre) > 1 && (!words || std::fabs(own - *words) > 1);
    if (gives_way(w, s) || item.laid_height <= r.laid_height + 1 || off) return false;
  }
  return looked;
}

}  // namespace

// Names a record by its own words, else by those of the nearest ancestor that has some, else by
// place alone, such as "「Save」 (at 12,40 80×24, node 17)". The node number is the index in the
// table at that moment, which for a temporary record holds during its walk alone.
std::string describe_box(const WindowTree& w, int32_t i) {
  const UiNode& r = rec(w, i);
  const std::string place = "at " + rounded(r.x) + "," + rounded(r.y) + " " +
                            rounded(r.laid_width) + "\u00d7" + rounded(r.laid_height) + ", node " +
                            std::to_string(i);
  if (std::optional<std::string> words = words_short(w, i))
    return "\u300c" + *words + "\u300d (" + place + ")";
  for (int32_t p = r.parent; p >= 0 && p < w.node_count; p = rec(w, p).parent)
    if (std::optional<std::string> words = words_short(w, p))
      return "a box in \u300c" + *words + "\u300d (" + place + ")";
  return "a box (" + place + ")";
}

// Gives an empty string when the place of making is not known, so callers can append the result
// without a test.
std::string describe_node(const Tree& tree, NodeId node) {
  const auto [made, asked] = trace_names(tree, node);
  if (made.empty()) return {};
  std::string text = "made at " + made;
  if (!asked.empty() && asked != made) text += ", in what was asked for at " + asked;
  return " (" + text + ")";
}

// Handed out by reference so that a host can assign its hook. While it is empty, checks run
// directly.
std::function<void(const std::function<void()>&)>& lint_settle_hook() {
  static std::function<void(const std::function<void()>&)> hook;
  return hook;
}

// The checks judge the layout, not the scale text is drawn at for the moment.
void lint_settled(const std::function<void()>& check) {
  // Set while the hook is running a check, so that a check started from within another runs at
  // once instead of entering the hook again.
  static bool settled = false;
  const auto& settle = lint_settle_hook();
  if (!settle || settled) {
    check();
    return;
  }
  struct Done {
    // Done in a destructor so that a check that throws does not leave the flag set, which would
    // keep later checks from being settled.
    ~Done() { settled = false; }
  } done;
  settled = true;
  settle(check);
}

void lint_tree_walk(WindowTree& window, Tree* tree, const std::function<void()>& check,
                    bool full_facts) {
  // Not a per-frame walk: it makes new records, and it also fills in the zooms, the node ids and
  // how each box is placed.
  lint_tree_walk(window, tree, check, false, false, full_facts);
}

namespace {
// Records the per-frame walk lends out, kept between frames so that a frame makes none.
std::vector<std::unique_ptr<UiNode>>& frame_pool() {
  static std::vector<std::unique_ptr<UiNode>> pool;
  return pool;
}

// A lent record back to its defaults in what the per-frame walk writes and its check reads: a
// whole record is many cache lines, and a frame lends one out per placed node.
void reset_lent_record(UiNode& r) {
  static const UiNode defaults;
  // Whatever the per-frame walk comes to write must be put back here as well, else a lent record
  // shows the value of the node it served last. `slot` and `parent` are missing because
  // take_walk_record sets them for every record.
  r.kind = 0;
  r.key = 0;
  r.view_node.reset();
  r.first_child = r.last_child = r.next_sibling = -1;
  r.child_counter = 0;
  r.x = r.y = r.laid_width = r.laid_height = 0;
  r.offset_x = r.offset_y = 0;
  r.margin = defaults.margin;
  r.padding = defaults.padding;
  r.pinned = false;
  // NaN and not 0: a 0 would read as a set inset, and lint_skips would pass the record over.
  r.inset_left = r.inset_top = r.inset_right = r.inset_bottom = UiNode::kNaN;
  r.clips = r.scrolls = r.pressable = false;
  r.text.clear();
  r.font_size = defaults.font_size;
  r.font_weight = defaults.font_weight;
  r.multiline = defaults.multiline;
  r.radius_mode = 0;
  r.radius_worked_out = r.state_look = r.lit = r.overflowing = false;
  r.linked_corners.reset();
  UiNode::Drawn& d = r.drawn;
  d.opacity = 1;
  d.radius = 0;
  d.corners.reset();
  d.ground = 0;
  d.edge_width = 0;
  d.edge_colour = 0;
  d.glass.reset();
  d.rich.reset();
}
}  // namespace

namespace {

// The node's hover or press state as its own signals hold it, else as the tree's targets say.
bool state_bit(const Tree& tree, int32_t slot, const std::optional<Signal<int32_t>>& bit,
               NodeId target) {
  // The live test comes before the slot is used, since the target's node may be gone.
  if (bit) return bit->untracked() != 0;
  return tree.is_live(target) && tree.is_inside(slot, target.slot);
}

void walk_view_tree(WindowTree& window, Tree* tree, const std::function<void()>& check,
                    bool per_frame, bool painted_only, bool full_facts,
                    const std::vector<char>* keep);

// What a walk lists as it goes.
struct WalkScratch {
  // In the order of the walk, parents before children; walk_view_tree needs that order to find
  // parent records.
  std::vector<PlacedEntry> entries;
  std::vector<int32_t> record_of_slot, entry_of_slot;
  // Taken while a walk runs, so that a walk started inside its check does not overwrite these
  // lists.
  bool in_use{false};
};

}  // namespace

void lint_tree_walk(WindowTree& window, Tree* tree, const std::function<void()>& check,
                    bool per_frame, bool painted_only, bool full_facts) {
  walk_view_tree(window, tree, check, per_frame, painted_only, full_facts, nullptr);
}

// `keep` goes by place in `tree.order`, not by slot. Such a walk is per frame and takes its
// records from the pool.
void lint_tree_walk_kept(WindowTree& window, Tree* tree, const std::function<void()>& check,
                         const std::vector<char>& keep) {
  walk_view_tree(window, tree, check, true, false, false, &keep);
}

namespace {

// The placed nodes `keep` keeps, by place in the order in `entry_at`; a node not kept is listed
// where it coincides with its listed parent (a surface that lends the parent its corners), and
// the subtrees of the others are passed over whole.
void list_kept_entries(Tree& tree, const std::vector<char>& keep, std::vector<PlacedEntry>& entries,
                       std::vector<int32_t>& entry_at) {
  entries.clear();
  // -1 means not listed. A parent is visited before its children, so its entry is settled when a
  // child asks for it.
  entry_at.assign(tree.order.size(), -1);
  tree.walk_placed(
      [&](int32_t pos, const PaintedRecord&, double x, double y, double alpha, double scale, double,
          double) {
        const size_t at = static_cast<size_t>(pos);
        const int32_t slot = tree.order[at];
        const Node& n = tree.node(slot);
        PlacedEntry e{
            NodeId{slot, n.generation}, x, y, n.placed_width, n.placed_height, scale, alpha};
        // Places beyond the end of `keep` count as not kept. Returning true below passes over the
        // node's subtree, and false goes on into it.
        if (at >= keep.size() || !keep[at]) {
          const int32_t p = tree.parent_position[at];
          const int32_t pe = p >= 0 ? entry_at[static_cast<size_t>(p)] : -1;
          if (pe < 0) return true;
          const PlacedEntry& q = entries[static_cast<size_t>(pe)];
          // Sizes are compared as drawn: 100 at scale 0.5 coincides with 50 at scale 1. As the
          // parent need only be listed, a chain of coinciding surfaces under a kept node is listed
          // link by link.
          if (std::fabs(q.x - e.x) > 0.5 || std::fabs(q.y - e.y) > 0.5 ||
              std::fabs(q.width * q.scale - e.width * e.scale) > 0.5 ||
              std::fabs(q.height * q.scale - e.height * e.scale) > 0.5)
            return true;
        }
        entry_at[at] = static_cast<int32_t>(entries.size());
        entries.push_back(e);
        return false;
      },
      nullptr, nullptr, -1, false);
}

// Lists the placed nodes the walk makes records for. Given `keep`, subtrees of nodes not kept
// are passed over whole, but for a node that coincides with its kept parent: a surface that
// lends the parent its corners.
void list_placed_entries(Tree* tree, const std::vector<char>* keep, bool full_facts,
                         WalkScratch& scratch, PlacedMap& placed) {
  std::vector<PlacedEntry>& entries = scratch.entries;
  entries.clear();
  if (keep != nullptr) {
    // `entry_of_slot` serves here as a buffer by place in the order. index_entries_by_slot has to
    // refill it by slot before it is read as its name says.
    list_kept_entries(*tree, *keep, entries, scratch.entry_of_slot);
  } else {
    tree->each_placed_all(
        [&](int32_t slot, const PaintedRecord&, double x, double y, double alpha, double scale) {
          const Node& n = tree->node(slot);
          PlacedEntry e{
              NodeId{slot, n.generation}, x, y, n.placed_width, n.placed_height, scale, alpha};
          entries.push_back(e);
          // The map by slot is filled for full facts alone; the functions that take it are called
          // in that case, or merely pass it on.
          if (full_facts) placed[slot] = e;
        });
  }
}

// A record for the walk under parent: one lent from the pool or a new one, the window's own
// record in its place kept aside.
int32_t take_walk_record(WindowTree& window, std::vector<std::unique_ptr<UiNode>>& kept, bool reuse,
                         int32_t parent) {
  // `nodes` may be longer than `node_count`. With a count of 10 and 12 entries, the first two
  // temporary records push those at 10 and 11 into `kept`, and the third is appended at 12. So
  // `kept[k]` belongs at base + k, which the restoring relies on.
  const int32_t i = window.node_count;
  std::unique_ptr<UiNode> fresh;
  if (reuse && !frame_pool().empty()) {
    fresh = std::move(frame_pool().back());
    frame_pool().pop_back();
    reset_lent_record(*fresh);
  } else {
    fresh = ui_node_new();
  }
  fresh->slot = i;
  if (static_cast<size_t>(i) < window.nodes.size()) {
    kept.push_back(std::move(window.nodes[static_cast<size_t>(i)]));
    window.nodes[static_cast<size_t>(i)] = std::move(fresh);
  } else {
    window.nodes.push_back(std::move(fresh));
  }
  window.node_count = i + 1;
  // The record lives on the heap, so this reference holds when `nodes` grows for later records.
  UiNode& r = *window.nodes[static_cast<size_t>(i)];
  r.parent = parent;
  if (parent >= 0) {
    window.append_child_record(parent, i);
    ++window.node(parent).child_counter;
  }
  return i;
}

// By view slot: each entry's place in the list (-1 until placed), and the record made for it.
void index_entries_by_slot(const Tree& tree, WalkScratch& scratch) {
  std::vector<int32_t>& entry_of_slot = scratch.entry_of_slot;
  entry_of_slot.assign(static_cast<size_t>(std::max(0, tree.size())), -1);
  for (size_t k = 0; k < scratch.entries.size(); ++k) {
    const size_t slot = static_cast<size_t>(scratch.entries[k].node.slot);
    // A slot beyond the tree's size makes the list longer instead of being dropped.
    // `record_of_slot` then takes the same length, so one bounds test does for both.
    if (slot >= entry_of_slot.size()) entry_of_slot.resize(slot + 1, -1);
    entry_of_slot[slot] = static_cast<int32_t>(k);
  }
  scratch.record_of_slot.assign(entry_of_slot.size(), -1);
}

// What the checks read of a placed node's box, the same for a box record and a corner record:
// where it lies, its look, whether it takes presses.
template <class Record>
void take_placed_look(Record& r, Tree& tree, const PlacedEntry& e, const Node& n, bool test_host) {
  // Both kinds of record must have these fields under the same names. Corners of their own are
  // applied by the callers afterwards, over the uniform radius written here.
  r.x = e.x;
  r.y = e.y;
  r.laid_width = e.width;
  r.laid_height = e.height;
  r.clips = n.paint.clips;
  r.drawn.opacity = e.opacity;
  r.drawn.ground = n.paint.ground.value_or(0);
  r.drawn.edge_width = n.paint.edge.width;
  r.drawn.edge_colour = n.paint.edge.colour;
  r.drawn.radius = n.paint.radius;
  if (n.cold_read().press_handler) {
    // One is added so that slot 0 does not give 0, the value of a record without a key.
    r.key = static_cast<uint32_t>(e.node.slot) + 1;
    r.pressable = true;
  }
  // A ground that follows the hover or press state is a look of its own in that state.
  r.state_look = n.paint.ground_over.has_value() || (n.ground_read & 1) != 0;
  // Without a test host `lit` keeps its default, and neither the signals nor the targets are read.
  if (test_host)
    r.lit = state_bit(tree, e.node.slot, n.hovered_signal, tree.hover_target) ||
            state_bit(tree, e.node.slot, n.pressed_signal, tree.press_target);
}

// What the checks read of a placed node, written into its box record.
void fill_box_record(WindowTree& window, Tree& tree, const PlacedEntry& e, const Node& n, UiNode& r,
                     int32_t i, int32_t parent, const PlacedEntry* parent_entry,
                     const PlacedMap& placed, bool per_frame, bool full_facts, bool test_host) {
  take_placed_look(r, tree, e, n, test_host);
  if (n.paint.image || n.paint.picture) window.lint_pictures.insert(i);
  if (parent >= 0 && tree.is_scroll_content(e.node)) {
    window.lint_scroll_content.insert(i);
    const UiNode& p = *window.nodes[static_cast<size_t>(parent)];
    // Content larger than its scroller by more than half a unit in either direction marks the
    // scroller as overflowing; smaller differences pass as rounding.
    if (e.height > p.laid_height + 0.5 || e.width > p.laid_width + 0.5)
      window.node(parent).overflowing = true;
  }
  if (!per_frame) {
    // Any scale but 1 counts as zoomed, and lint_text_fit passes such boxes over.
    if (e.scale != 1) {
      window.lint_zoomed.insert(i);
      window.lint_scales[i] = e.scale;
    }
    window.lint_node_ids[i] = e.node;
    if (!full_facts)
      if (std::optional<BoxFacts> f = box_facts(tree, e.node)) {
        // For lint_skips it matters that an inset is set, not what it is, so 0 stands for any
        // placement above 1.
        if (f->placement == 1) r.pinned = true;
        if (f->placement > 1) r.inset_left = 0;
        r.offset_x = f->offset.first;
        r.offset_y = f->offset.second;
        r.margin = f->margin;
      }
  }
  if (full_facts) {
    fill_record_from_view(window, i, r, e, parent_entry, placed, tree);
    // Has to follow the fill above, which comes before the marks are read, and it replaces the
    // plain "has a press handler" from the look: here the node must be usable as well.
    r.pressable = window.lint_marks_pressable.count(i) != 0 && tree.can_use(e.node);
    if (r.kind == 3) window.layout_field_record(i, e, placed);
  }
}

// An old view's own records hang under the box record of the node that hosts them, for the
// time of the check, so that walks up from them pass through the view tree.
struct Hung {
  // `parent` is what the record had before it was hung, kept for putting it back.
  int32_t root, parent;
};

void hang_old_view_records(WindowTree& window, const Tree& tree, int32_t base,
                           const std::vector<int32_t>& record_of_slot, std::vector<Hung>& hung) {
  for (const auto& [node, root] : old_view_records) {
    // A root must be one of the window's own records, below `base`; the records from there on
    // belong to this walk.
    if (root < 0 || root >= base || static_cast<size_t>(node.slot) >= record_of_slot.size())
      continue;
    const int32_t host = record_of_slot[static_cast<size_t>(node.slot)];
    // No record means the host was not listed, and a different generation means the slot now holds
    // another node. In both cases the old view stays where it was.
    if (host < 0 || !(tree.node(node.slot).generation == node.generation)) continue;
    hung.push_back({root, window.node(root).parent});
    window.node(root).parent = host;
  }
}

void walk_view_tree(WindowTree& window, Tree* tree, const std::function<void()>& check,
                    bool per_frame, bool painted_only, bool full_facts,
                    const std::vector<char>* keep) {
  // Without a view tree the check still runs, over the window's own records alone and with no walk
  // base set.
  if (tree == nullptr) {
    lint_settled(check);
    return;
  }
  // Walks of this kind lend records from the pool and use the lists kept between frames; others
  // make and drop their own.
  const bool reuse = per_frame && !painted_only;
  const int32_t base = window.node_count;
  const size_t old_size = window.nodes.size();
  std::vector<std::unique_ptr<UiNode>> kept;
  // Whatever the check does, the window gets its own records back.
  struct Restore {
    WindowTree& w;
    int32_t base;
    size_t old_size;
    std::vector<std::unique_ptr<UiNode>>& kept;
    bool reuse;
    ~Restore() {
      // Puts the displaced records back at base + k. The temporary one there goes to the pool if
      // it was lent, and is freed by the assignment if not.
      for (size_t k = 0; k < kept.size(); ++k) {
        std::unique_ptr<UiNode>& at = w.nodes[static_cast<size_t>(base) + k];
        if (reuse && at) frame_pool().push_back(std::move(at));
        at = std::move(kept[k]);
      }
      if (reuse)
        for (size_t k = old_size; k < w.nodes.size(); ++k)
          if (w.nodes[k]) frame_pool().push_back(std::move(w.nodes[k]));
      // Drops what was appended past the old end; after a pooled walk these entries are empty, as
      // their records have just moved to the pool.
      w.nodes.resize(old_size);
      w.lint_scales.clear();
      w.lint_pictures.clear();
      w.lint_scroll_content.clear();
      w.node_count = base;
      w.lint_walk_base = -1;
      w.lint_marks_handlers.clear();
      w.lint_marks_pressable.clear();
      w.lint_marks_height_points.clear();
      w.lint_marks_offset.clear();
      w.lint_marks_rescaled.clear();
      w.lint_zoomed.clear();
      w.lint_field_layouts.clear();
      w.lint_node_ids.clear();
    }
  } restore{window, base, old_size, kept, reuse};

  // The frame's walk keeps its lists between frames; a walk inside a walk has its own.
  static WalkScratch frame_scratch;
  // Used when this walk does not pool, or when an outer walk still holds the static lists.
  WalkScratch own_scratch;
  WalkScratch& scratch = reuse && !frame_scratch.in_use ? frame_scratch : own_scratch;
  scratch.in_use = true;
  struct Release {
    WalkScratch& s;
    ~Release() { s.in_use = false; }
  } release{scratch};
  PlacedMap placed;
  list_placed_entries(tree, keep, full_facts, scratch, placed);
  const std::vector<PlacedEntry>& entries = scratch.entries;
  // The index of the first temporary record, by which a check tells the view tree's records from
  // the window's own. It is set for full facts alone.
  if (full_facts) window.lint_walk_base = base;
  // A box record and a words record at most for each entry.
  kept.reserve(2 * entries.size() + 8);
  const bool test_host = host_test_host_mode() != 0;
  index_entries_by_slot(*tree, scratch);
  std::vector<int32_t>& record_of_slot = scratch.record_of_slot;
  const std::vector<int32_t>& entry_of_slot = scratch.entry_of_slot;
  for (const PlacedEntry& e : entries) {
    const Node& n = tree->node(e.node.slot);
    // The nearest placed ancestor holds the parent record.
    int32_t parent = -1;
    const PlacedEntry* parent_entry = nullptr;
    // Ancestors that were not listed have no record and are stepped over. An ancestor listed after
    // its child would be missed the same way, so the order of `entries` matters.
    for (int32_t s = n.parent; s >= 0; s = tree->node(s).parent) {
      if (static_cast<size_t>(s) >= record_of_slot.size() || record_of_slot[size_t(s)] < 0)
        continue;
      parent = record_of_slot[size_t(s)];
      parent_entry = &entries[static_cast<size_t>(entry_of_slot[size_t(s)])];
      break;
    }
    const int32_t i = take_walk_record(window, kept, reuse, parent);
    record_of_slot[static_cast<size_t>(e.node.slot)] = i;
    UiNode& r = *window.nodes[static_cast<size_t>(i)];
    fill_box_record(window, *tree, e, n, r, i, parent, parent_entry, placed, per_frame, full_facts,
                    test_host);
    const NodeRecordExtras* extra = node_paint_extras() ? node_paint_extras()(*tree, n) : nullptr;
    if (extra != nullptr) {
      // Must come after the box record is filled, since it replaces the uniform radius taken from
      // the paint.
      if (extra->corners) set_record_corners(r, *extra->corners);
      if (extra->glass) r.drawn.glass = extra->glass;
    }
    const bool rich = extra != nullptr && extra->rich && !extra->rich->runs.empty();
    // A node without words of either sort needs no second record.
    if (n.paint.words.empty() && !rich) continue;
    const int32_t t = take_walk_record(window, kept, reuse, i);
    UiNode& words = *window.nodes[static_cast<size_t>(t)];
    // The words get a child record over the whole box of their node, so the checks see them as
    // words inside a box.
    words.kind = 1;
    words.x = e.x;
    words.y = e.y;
    words.laid_width = e.width;
    words.laid_height = e.height;
    words.text = single_text_run(n.paint.words, n.paint.words_look.wraps != 0, false);
    if (full_facts) fill_text_record(window, words, e, placed, *tree);
  }
  std::vector<Hung> hung;
  hang_old_view_records(window, *tree, base, record_of_slot, hung);
  // Declared after `restore` and so destroyed before it: the old parents are back before the
  // temporary records go.
  struct Unhang {
    WindowTree& w;
    std::vector<Hung>& hung;
    ~Unhang() {
      // Backwards, so that a root hung twice ends with the parent it had first: the second entry
      // saved just the host set by the first.
      for (auto it = hung.rbegin(); it != hung.rend(); ++it) w.node(it->root).parent = it->parent;
    }
  } unhang{window, hung};
  lint_settled(check);
}

}  // namespace

// The counters change with the tree and `base` with the window's own records, so a stored view can
// be told from a current one. `base` belongs in the key because the stored record numbers start
// there.
CornerStore::ViewKey view_key_of(const Tree& tree, int32_t base) {
  return CornerStore::ViewKey{&tree,
                              tree.structure_counter_a,
                              tree.placement_count,
                              tree.repaint_count,
                              tree.layout_generation,
                              tree.layout_count,
                              tree.relayout_count,
                              base,
                              tree.order.size(),
                              tree.pixel_scale};
}

// Builds what walk_view_tree builds for a kept walk, but in `s.recs` from `base` up, and neither
// the window's records nor their parents are changed. The store is marked valid at the end,
// together with the key of the tree it was laid from.
void lay_view_into_store(CornerStore& s, Tree& tree, const std::vector<char>& keep, int32_t base) {
  // Becomes true if a handover is active, or if any listed node, or an ancestor stepped over on
  // the way to its parent, is moved by something or shares a handover.
  bool rides = tree.active_handovers > 0;
  std::vector<PlacedEntry>& entries = s.entries;
  list_kept_entries(tree, keep, entries, s.entry_at);
  const bool test_host = host_test_host_mode() != 0;
  std::vector<CornerRec>& recs = s.recs;
  int32_t count = base;
  // Appends a cleared record at the end of its parent's list of children. Growing `recs` may move
  // all the records, so a reference from an earlier call must not be used after the next one.
  auto take = [&](int32_t parent) -> CornerRec& {
    const int32_t i = count++;
    if (recs.size() < static_cast<size_t>(count)) recs.resize(static_cast<size_t>(count));
    CornerRec& r = recs[static_cast<size_t>(i)];
    // Cleared because the vector keeps the records of the previous laying.
    r = CornerRec{};
    r.parent = parent;
    if (parent >= 0) {
      CornerRec& p = recs[static_cast<size_t>(parent)];
      if (p.last_child >= 0)
        recs[static_cast<size_t>(p.last_child)].next_sibling = i;
      else
        p.first_child = i;
      p.last_child = i;
    }
    return r;
  };
  std::vector<int32_t>& record_of_slot = s.record_of_slot;
  std::vector<int32_t>& entry_of_slot = s.entry_of_slot;
  entry_of_slot.assign(static_cast<size_t>(std::max(0, tree.size())), -1);
  for (size_t k = 0; k < entries.size(); ++k) {
    const size_t slot = static_cast<size_t>(entries[k].node.slot);
    if (slot >= entry_of_slot.size()) entry_of_slot.resize(slot + 1, -1);
    entry_of_slot[slot] = static_cast<int32_t>(k);
  }
  record_of_slot.assign(entry_of_slot.size(), -1);
  bool pictures = false;
  for (const PlacedEntry& e : entries) {
    const Node& n = tree.node(e.node.slot);
    rides = rides || n.cold_read().moved_by || n.shared_handover;
    int32_t parent = -1;
    // Ancestors without a record are tested for movement before they are passed over. The climb
    // can stop at the first one with a record, since that one and those above it were tested on
    // its own turn.
    for (int32_t a = n.parent; a >= 0; a = tree.node(a).parent) {
      if (static_cast<size_t>(a) >= record_of_slot.size() || record_of_slot[size_t(a)] < 0) {
        rides = rides || tree.node(a).cold_read().moved_by || tree.node(a).shared_handover;
        continue;
      }
      parent = record_of_slot[size_t(a)];
      break;
    }
    const int32_t i = count;
    CornerRec& r = take(parent);
    record_of_slot[static_cast<size_t>(e.node.slot)] = i;
    take_placed_look(r, tree, e, n, test_host);
    if (n.paint.image || n.paint.picture) r.picture = pictures = true;
    if (parent >= 0 && tree.is_scroll_content(e.node)) {
      r.scroll_content = true;
      CornerRec& p = recs[static_cast<size_t>(parent)];
      if (e.height > p.laid_height + 0.5 || e.width > p.laid_width + 0.5) p.overflowing = true;
    }
    const NodeRecordExtras* extra = node_paint_extras() ? node_paint_extras()(tree, n) : nullptr;
    if (extra != nullptr) {
      if (extra->corners) {
        // The same rule as for window records: {8, 8, 8, 0} gives radius 8 and keeps its corners,
        // while four equal values leave just the radius.
        const auto [lo, hi] = std::minmax_element(extra->corners->begin(), extra->corners->end());
        r.drawn.radius = *hi;
        if (*hi - *lo <= 1e-6)
          r.drawn.corners.reset();
        else
          r.drawn.corners = *extra->corners;
      }
      if (extra->glass) r.drawn.glass.on = true;
    }
    const bool rich = extra != nullptr && extra->rich && !extra->rich->runs.empty();
    if (n.paint.words.empty() && !rich) continue;
    // From here on `r` may dangle, as taking a record can move the vector; all writes to the box
    // record have to come before this.
    CornerRec& words = take(i);
    words.kind = 1;
    words.x = e.x;
    words.y = e.y;
    words.laid_width = e.width;
    words.laid_height = e.height;
  }
  // `recs` is not shortened, so entries from `count` on may be left over from a larger view and
  // must not be read.
  s.count = count;
  s.view_count = count;
  s.view_pictures = pictures;
  // Joined with what is already there, as the window's own records may have pictures too; it is
  // not cleared here.
  s.any_picture = s.any_picture || pictures;
  // An old view's own records hang under the box record of the node that hosts them.
  s.hung.clear();
  for (const auto& [node, root] : old_view_records) {
    // The same tests as in hang_old_view_records, but the pairs of root and host are noted in the
    // store and no parent is changed.
    if (root < 0 || root >= base || static_cast<size_t>(node.slot) >= record_of_slot.size())
      continue;
    const int32_t host = record_of_slot[static_cast<size_t>(node.slot)];
    if (host < 0 || !(tree.node(node.slot).generation == node.generation)) continue;
    s.hung.emplace_back(root, host);
  }
  s.hung_from = old_view_records;
  s.view_key = view_key_of(tree, base);
  s.view_rides = rides || host_test_host_mode() != 0;
  s.view_valid = true;
}

// Goes forward once and relies on parents having lower indices than their children; a record whose
// parent comes later counts as hidden. Each opacity is tested by itself, not the product down the
// chain.
std::vector<bool> shown_flags(const WindowTree& w) {
  std::vector<bool> shown(static_cast<size_t>(std::max(0, w.node_count)), false);
  for (int32_t i = 0; i < w.node_count; ++i) {
    const UiNode& r = rec(w, i);
    const bool parent_shown =
        r.parent < 0 || (r.parent < i && shown[static_cast<size_t>(r.parent)]);
    shown[static_cast<size_t>(i)] = r.drawn.opacity > 0.01 && parent_shown;
  }
  return shown;
}

namespace {

struct InkRect {
  double x0, y0, x1, y1;
};
constexpr InkRect kUnbounded{-1e9, -1e9, 1e9, 1e9};
// Inside out, so that the first rectangle joined by min and max replaces it whole, and `x0 <= x1`
// tells whether anything was painted.
constexpr InkRect kEmptyInk{1e9, 1e9, -1e9, -1e9};

bool transformed(const WindowTree& w, int32_t i) { return w.lint_marks_rescaled.count(i) != 0; }

// Uses the product of the opacities: two nested boxes at 0.05 each pass a test by themselves, but
// together give 0.0025 and are not seen.
bool seen_through(const WindowTree& w, int32_t i) {
  double alpha = 1;
  for (int32_t a = i; a >= 0 && a < w.node_count; a = rec(w, a).parent)
    alpha *= rec(w, a).drawn.opacity;
  return alpha > 0.01;
}

// Sideways only: in a window 400 wide, a box at 380 that is 50 wide gives max(30, -380) = 30. A
// negative result means it lies within both edges.
double edge_overhang(const WindowTree& w, const UiNode& r) {
  return std::max(r.x + r.laid_width - w.width, -r.x);
}

}  // namespace

std::vector<Finding> lint_text_fit(const WindowTree& w) {
  std::vector<Finding> out;
  const size_t count = static_cast<size_t>(std::max(0, w.node_count));
  // 1. Ink: what each record and the records inside it paint, cut by what clips it.
  std::vector<InkRect> ink(count, kEmptyInk), clip(count, InkRect{0, 0, 0, 0});
  // The left and right limits set by the clipping ancestors, also those that clip by their kind;
  // `clip` above is narrowed by the field `clips` alone.
  std::vector<std::pair<double, double>> span(count, {0, 0});
  std::vector<char> shown(count, 1), clipped(count, 0), held(count, 0), cut(count, 0),
      past(count, 0), at_edge(count, 0);
  for (size_t i = 0; i < count; ++i) {
    const UiNode& r = rec(w, static_cast<int32_t>(i));
    if (has_content(r)) ink[i] = {r.x, r.y, r.x + r.laid_width, r.y + r.laid_height};
  }
  // Runs backwards so that a record's children have joined their ink to it before it joins its own
  // to its parent.
  for (int32_t i = w.node_count - 1; i >= 0; --i) {
    const UiNode& r = rec(w, i);
    const InkRect own = ink[size_t(i)];
    // Records out of the flow or nearly invisible keep their ink to themselves, so they neither
    // widen a parent nor cause an overlap there.
    if (r.parent < 0 || r.parent >= w.node_count || lint_skips(w, i) || !(r.drawn.opacity > 0.01) ||
        !(own.x0 <= own.x1))
      continue;
    const UiNode& p = rec(w, r.parent);
    InkRect add = own;
    if (clips(p)) {
      add = {std::max(add.x0, p.x), std::max(add.y0, p.y), std::min(add.x1, p.x + p.laid_width),
             std::min(add.y1, p.y + p.laid_height)};
      if (add.x1 < add.x0 || add.y1 < add.y0) continue;
    }
    InkRect& to = ink[size_t(r.parent)];
    to = {std::min(to.x0, add.x0), std::min(to.y0, add.y0), std::max(to.x1, add.x1),
          std::max(to.y1, add.y1)};
  }
  // 2. Flags, parents first.
  for (int32_t i = 0; i < w.node_count; ++i) {
    const size_t k = size_t(i);
    const UiNode& r = rec(w, i);
    const int32_t pi = r.parent;
    if (pi < 0 || pi >= w.node_count) {
      shown[k] = r.drawn.opacity > 0.01;
      held[k] = lint_skips(w, i);
      clip[k] = kUnbounded;
      span[k] = {-1e9, 1e9};
      continue;
    }
    const size_t q = size_t(pi);
    const UiNode& p = rec(w, pi);
    clipped[k] = clipped[q] || clips(p);
    shown[k] = shown[q] && r.drawn.opacity > 0.01;
    const bool open = transformed(w, pi);
    // Under a rescaled parent the limits from above are dropped rather than compared with boxes of
    // another scale.
    if (open) {
      clip[k] = kUnbounded;
    } else {
      clip[k] = clip[q];
      if (p.clips)
        clip[k] = {std::max(clip[k].x0, p.x), std::max(clip[k].y0, p.y),
                   std::min(clip[k].x1, p.x + p.laid_width),
                   std::min(clip[k].y1, p.y + p.laid_height)};
    }
    // Set for a record out of the flow or moved, handed down to its descendants, and cleared below
    // a parent whose field `clips` is set.
    held[k] = lint_skips(w, i) ? 1 : p.clips ? 0 : held[q];
    if (open) {
      span[k] = {-1e9, 1e9};
    } else if (clips(p)) {
      span[k] = {std::max(span[q].first, p.x), std::min(span[q].second, p.x + p.laid_width)};
    } else {
      span[k] = span[q];
    }
  }
  // 3. Checks.
  for (int32_t i = 0; i < w.node_count; ++i) {
    const size_t k = size_t(i);
    if (!shown[k] || zoomed(w, i)) continue;
    const UiNode& r = rec(w, i);
    const int32_t pi = r.parent >= 0 && r.parent < w.node_count ? r.parent : -1;
    if (std::optional<std::pair<int32_t, double>> c = words_cut(r); c && seen_through(w, i)) {
      const InkRect& box = clip[k];
      const bool outside = r.x >= box.x1 || r.y >= box.y1 || r.x + r.laid_width <= box.x0 ||
                           r.y + r.laid_height <= box.y0;
      // Words that were moved wholly outside their clip are not on show, so nothing is said of
      // them. Otherwise, two or more characters left are reported if the cut is not allowed, and
      // fewer are reported in any case: "A…" leaves 1.
      if (held[k] && outside) {
      } else if (c->first >= 2) {
        if (!cut_allowed(w, i)) {
          // Kind 7 need not have a placed text, and words_cut does not ask for one there; reading
          // it without this test could go through a null pointer.
          const String laid = r.kind == 7 ? String{} : r.placed_text->text;
          out.push_back({i, describe_box(w, i) +
                                ": its words cut short without saying they may be (showing "
                                "\u2018" +
                                host_text::to_utf8(laid) + "\u2019)"});
        }
      } else {
        out.push_back({i, describe_box(w, i) + ": its words cut to " + std::to_string(c->first) +
                              " characters (they need " + rounded(c->second) + ")"});
      }
    }
    if (r.kind == 1 && r.multiline && r.laid_width > 0 && !r.text.empty()) {
      const double need = wrap_need(r);
      if (need > r.laid_width + 1)
        out.push_back({i, describe_box(w, i) + ": its words wrapped " + rounded(r.laid_width) +
                              " across (they need " + rounded(need) + ")"});
    }
    const bool skipped = lint_skips(w, i);
    // Past the window's edge: told once, for the outermost box that runs past it.
    if (!clipped[k] && r.laid_width > 0 && r.x < w.width && r.x + r.laid_width > 0) {
      const double over = edge_overhang(w, r);
      const double parent_over = pi >= 0 ? edge_overhang(w, rec(w, pi)) : 0;
      // A box whose parent already runs over by more than 1 stays silent, so one overflow is told
      // once.
      if (over > 1 && !(parent_over > 1) && !skipped) {
        out.push_back(
            {i, describe_box(w, i) + " runs " + rounded(over) + " past the window's edge"});
        at_edge[k] = 1;
      }
    }
    const bool words = is_words(r) && (!r.text.empty() || r.drawn.rich);
    if ((words || (r.kind == 0 && r.pressable)) && r.laid_width > 0 && !skipped) {
      const auto [lo, hi] = span[k];
      const double over = std::max(lo - r.x, r.x + r.laid_width - hi);
      // The box must still lie partly within the span; one clipped away entirely, such as a row
      // scrolled out, is not reported. For a span of 0 to 200, a box at 150 that is 80 wide is cut
      // off 30.
      if (over > 1 && r.x < hi && lo < r.x + r.laid_width && !(pi >= 0 && cut[size_t(pi)])) {
        cut[k] = 1;
        out.push_back(
            {i, describe_box(w, i) + " is cut off " + rounded(over) + " by what clips it"});
      }
    }
    if (!at_edge[k] && !cut[k] && has_content(r) && r.laid_width > 0 && !skipped) {
      // A negative margin on a side, on the record or on an ancestor passed on the way up, lets
      // the record stand out on that side. Index 0 is left and 2 is right.
      bool left_free = r.margin[0] < 0, right_free = r.margin[2] < 0;
      bool passed_past = false;
      // Compares the record with the nearest ancestor that draws itself, and stops early at one
      // that clips, is rescaled or is out of the flow.
      for (int32_t a = pi; a >= 0 && a < w.node_count; a = rec(w, a).parent) {
        const UiNode& A = rec(w, a);
        if (draws_own(A) && !clips(A) && !transformed(w, a)) {
          // An ancestor on the way has been reported already, and what lies inside it would repeat
          // the same overrun. Parents come first, so its mark is set by now.
          if (passed_past) break;
          const double over =
              std::max(left_free ? 0 : A.x - r.x,
                       right_free ? 0 : (r.x + r.laid_width) - (A.x + A.laid_width));
          if (over > 1 && r.x < A.x + A.laid_width && A.x < r.x + r.laid_width) {
            past[k] = 1;
            out.push_back(
                {i, describe_box(w, i) + " runs " + rounded(over) + " past " + describe_box(w, a)});
          }
          break;
        }
        if (lint_skips(w, a) || transformed(w, a) || clips(A)) break;
        if (past[size_t(a)]) passed_past = true;
        if (A.margin[0] < 0) left_free = true;
        if (A.margin[2] < 0) right_free = true;
      }
    }
    // Handed down after this record's own checks, so that everything under a cut box stays silent
    // about the same cut.
    if (pi >= 0 && cut[size_t(pi)]) cut[k] = 1;
    // Children of a box that overlap one another.
    if (r.kind == 0 && r.first_child >= 0 && !clips(r)) {
      std::vector<int32_t> kids;
      for (int32_t c = r.first_child; c >= 0 && c < w.node_count; c = rec(w, c).next_sibling)
        if (!lint_skips(w, c) && ink[size_t(c)].x1 >= ink[size_t(c)].x0) kids.push_back(c);
      for (size_t a = 0; a < kids.size(); ++a)
        for (size_t b = a + 1; b < kids.size(); ++b) {
          const UiNode& A = rec(w, kids[a]);
          const UiNode& B = rec(w, kids[b]);
          // The earlier child's right and bottom margins and the later one's left and top are
          // those that can pull the two together; a negative one allows the overlap.
          if (A.margin[2] < 0 || A.margin[3] < 0 || B.margin[0] < 0 || B.margin[1] < 0) continue;
          const InkRect& p = ink[size_t(kids[a])];
          const InkRect& q = ink[size_t(kids[b])];
          const double wide = std::min(p.x1, q.x1) - std::max(p.x0, q.x0);
          const double high = std::min(p.y1, q.y1) - std::max(p.y0, q.y0);
          // Both directions must exceed 1, so boxes that merely touch do not count. The message
          // gives the overlap along the parent's axis.
          if (wide > 1 && high > 1)
            out.push_back({i, describe_box(w, kids[a]) + " and " + describe_box(w, kids[b]) +
                                  " overlap by " + rounded(r.axis == 0 ? wide : high) + ", in " +
                                  describe_box(w, i)});
        }
    }
  }
  return out;
}

// `shown` goes by record index, as shown_flags makes it; a record beyond its end counts as hidden.
std::vector<Finding> lint_row_sharing(const WindowTree& w, const std::vector<bool>& shown) {
  std::vector<Finding> out;
  // Words in a layer that scrolls by itself share no row with what lies outside it.
  std::vector<char> under_layer(static_cast<size_t>(std::max(0, w.node_count)), 0);
  for (int32_t i = 0; i < w.node_count; ++i) {
    const int32_t p = rec(w, i).parent;
    if (p >= 0 && p < i)
      under_layer[size_t(i)] = under_layer[size_t(p)] || layer_clip(rec(w, p)) ? 1 : 0;
  }
  for (int32_t i = 0; i < w.node_count; ++i) {
    const UiNode& r = rec(w, i);
    if (r.kind != 1 || r.text.empty() || !(r.laid_width > 0) || !r.placed_text) continue;
    if (static_cast<size_t>(i) >= shown.size() || !shown[static_cast<size_t>(i)]) continue;
    if (under_layer[size_t(i)]) continue;
    const size_t lines = r.placed_text->line_count();
    if (r.multiline) {
      // Reported from the structure alone, without measuring: even if all fits now, other words
      // could make the two break. The record then skips the measured checks.
      if (std::optional<int32_t> e = beside_partner(w, i)) {
        out.push_back({i, describe_box(w, i) + ": may go on in lines beside " +
                              describe_box(w, *e) +
                              ", after it in their row, which gives way too: how far each "
                              "gives is the other's length (a short name broken beside long "
                              "words)"});
        continue;
      }
    }
    const bool wrapped = r.multiline && lines > 1;
    // Natural width is compared with a slack of 1, so rounding does not count as a cut.
    const bool cut = !r.multiline && r.natural_width > r.laid_width + 1;
    if (!wrapped && !cut) continue;
    // The room left free in the nearest row that has company after the words' box.
    double free_room = 0;
    bool cut_mark = r.width_rule.kind == BoxSize::Cut;
    int32_t child = i;
    // Climbs to the first row with company after this branch. If a clipping ancestor or the top
    // comes first, `free_room` stays 0 and nothing is reported.
    for (int32_t p = r.parent;; p = rec(w, p).parent) {
      if (p < 0 || p >= w.node_count || clips(rec(w, p))) break;
      const UiNode& row = rec(w, p);
      const UiNode& c = rec(w, child);
      if (row.axis == 0 && !row.wraps && has_row_company(w, child)) {
        // Measures to the far end of the row, over the later neighbours, as if they were gone. In
        // a row 300 wide with padding 10, a child ending at 210 without a margin gets 290 - 210 =
        // 80. In a mirrored row that end is on the left.
        free_room = row.mirrored ? (c.x - c.margin[0]) - (row.x + row.padding[0])
                                 : (row.x + row.laid_width - row.padding[2]) -
                                       (c.x + c.laid_width + c.margin[2]);
        break;
      }
      child = p;
      if (row.width_rule.kind == BoxSize::Cut) cut_mark = true;
    }
    // Words that may be cut, by their own rule or by that of a box on the way, are left alone;
    // wrapped words are still examined.
    if (cut && cut_mark) continue;
    const double alone = std::min(r.laid_width + free_room, r.max_width);
    if (!(free_room > 1 && alone > r.laid_width + 1)) continue;
    // Lays the same words out anew at the width they would have alone, so the findings rest on
    // real line breaks and not on an estimate.
    TextLayoutPtr again =
        layout_text_lines(r.text, r.font_size, static_cast<int32_t>(r.font_weight), alone,
                          r.multiline, 0, r.line_height, 0, r.letter_spacing, 0);
    const int32_t last_line =
        r.placed_text->line_starts.empty() ? 0 : r.placed_text->line_starts.back();
    // With 20 units and the last line starting at 18, 2 are left: a short last line, reported
    // wherever one line would do. With 3 or more, words with others above them and shorter boxes
    // centred beside them are let off.
    const bool long_last = static_cast<int32_t>(r.text.size()) - last_line >= 3;
    if (wrapped && again->line_count() == 1 && (!long_last || !centred_beside_shorter(w, i))) {
      out.push_back({i, describe_box(w, i) + ": " + std::to_string(lines) +
                            " lines for what shares their row (alone there, one: " +
                            rounded(again->width) + " of " + rounded(alone) + ")"});
    } else if (cut && again->width <= alone + 1) {
      out.push_back({i, describe_box(w, i) +
                            ": cut short for what shares their row (alone there, whole: " +
                            rounded(again->width) + " of " + rounded(alone) + ")"});
    }
  }
  return out;
}

// With `v` at 0 both checks run; any other value gives the row check alone.
std::vector<String> lint_words_findings(WindowTree& window, int32_t v) {
  std::vector<String> out;
  Tree* tree = current_view_tree.get();
  lint_tree_walk(
      window, tree,
      [&] {
        const int32_t base = window.lint_walk_base;
        // Without a view tree the walk sets no base, so this also keeps `*tree` below from being
        // reached with a null pointer.
        if (base < 0) return;
        std::vector<Finding> found;
        if (v == 0) found = lint_text_fit(window);
        for (Finding& f : lint_row_sharing(window, shown_flags(window)))
          found.push_back(std::move(f));
        for (const Finding& f : found) {
          // The checks ran over the window's own records too; lint_squeeze reports those by
          // itself, so they are dropped here to avoid telling them twice.
          if (f.node < base) continue;
          // The words record made for a node's words speaks for its box's node.
          auto id = window.lint_node_ids.find(f.node);
          if (id == window.lint_node_ids.end())
            id = window.lint_node_ids.find(rec(window, f.node).parent);
          // The text is finished inside the check, because the records and the node ids are gone
          // once the walk returns.
          std::string line = f.message;
          if (id != window.lint_node_ids.end()) line += describe_node(*tree, id->second);
          out.push_back(host_text::from_utf8(line));
        }
      },
      true);
  return out;
}

std::vector<String> lint_squeeze(WindowTree& window) {
  std::vector<String> out;
  // First the window's own records as they stand, outside any walk, then those of the view tree
  // laid in for the last call.
  for (const Finding& f : lint_text_fit(window)) out.push_back(host_text::from_utf8(f.message));
  for (const Finding& f : lint_row_sharing(window, shown_flags(window)))
    out.push_back(host_text::from_utf8(f.message));
  for (String& line : lint_words_findings(window, 0)) out.push_back(std::move(line));
  return out;
}

}  // namespace ulra
