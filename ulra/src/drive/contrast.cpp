/*
 * Judges whether painted words, icons, lines and marks stand out from what lies beneath them,
 * working from the instance list of a painted frame. contrast_probe_reset comes first and a frame
 * must be painted after it, because the audit learns from the owner log which record or view node
 * painted an instance. The audit then rebuilds the colour under an instance's centre from the
 * instances before it, blends the instance's own colour in and compares the two. Instances owned
 * by a view node go to judge_node and the rest to judge_record. contrast_probe_stop puts the paint
 * switches back.
 */
#include "drive/contrast.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <tuple>

#include "drive/script_text.h"
#include "drive/wheel_report.h"
#include "hostapi/host_text.h"
#include "layout/properties.h"
#include "lint/corners.h"
#include "paint/corners.h"
#include "paint/instances.h"
#include "rides/owner_log.h"
#include "rides/rides.h"
#include "style/luminance.h"
#include "view/node_queries.h"
#include "view/tree.h"
#include "window/window_tree.h"

namespace ulra {

double relative_luminance(const Rgb& c) { return relative_luminance(c[0], c[1], c[2]); }

// The lighter colour goes on top whichever way round the two are passed, so the result is at least
// 1. The 0.05 also keeps the division finite for black: white against black gives 1.05 / 0.05 =
// 21.
double contrast_ratio(const Rgb& a, const Rgb& b) {
  double la = relative_luminance(a), lb = relative_luminance(b);
  if (la < lb) std::swap(la, lb);
  return (la + 0.05) / (lb + 0.05);
}

// Weight matters between 18.66 and 24: size 20 at weight 700 needs 3, the same size at 600 needs
// 4.5.
double min_text_ratio(double size, double weight) {
  return size >= 24 || (size >= 18.66 && weight >= 700) ? 3 : 4.5;
}

std::string ratio_text(double ratio) {
  // Rounding to whole hundredths before splitting lets a carry reach the units: 2.999 becomes 300
  // and prints "3.00". The two-digit remainder keeps the zero of 3.05.
  int64_t h = static_cast<int64_t>(std::floor(ratio * 100 + 0.5));
  char buf[40];
  std::snprintf(buf, sizeof buf, "%lld.%02lld", static_cast<long long>(h / 100),
                static_cast<long long>(h % 100));
  return buf;
}

// Blends the stored channel values directly, without converting them to linear light. f = 0 gives
// a and f = 1 gives b; from 1 towards 0 with f = 0.25 a channel becomes 0.75.
Rgb mix_rgb(const Rgb& a, const Rgb& b, double f) {
  return {a[0] + (b[0] - a[0]) * f, a[1] + (b[1] - a[1]) * f, a[2] + (b[2] - a[2]) * f};
}

// The limit is half of one 8-bit step (1/255), tested per channel, so neighbouring 8-bit values
// such as 128 and 129 already differ. Written as a negated "less than", the test makes a NaN
// channel unlike anything.
bool colours_alike(const Rgb& a, const Rgb& b) {
  for (int i = 0; i < 3; ++i)
    if (!(std::fabs(a[i] - b[i]) < 1.0 / 510)) return false;
  return true;
}

// The clamp holds a channel to 0..255 and so to two hex digits, which is what makes seven
// characters and the terminator fit the eight-byte buffer. A channel of 0.5 gives 127.5 + 0.5 =
// 128, "80".
std::string colour_hex(const Rgb& c) {
  char buf[8];
  int v[3];
  for (int i = 0; i < 3; ++i)
    v[i] = static_cast<int>(std::floor(std::clamp(c[i], 0.0, 1.0) * 255 + 0.5));
  std::snprintf(buf, sizeof buf, "#%02x%02x%02x", v[0], v[1], v[2]);
  return buf;
}

// -- The owner log's switch --

namespace {
// The group override as it was before the probe was armed; it has meaning while probe_on is true.
std::optional<bool> groups_before;
bool probe_on = false;
}  // namespace

// May be called again while armed: the log starts afresh, but the saved override stays the one
// from the first call.
void contrast_probe_reset(WindowTree& w) {
  reset_owner_log();
  paint_owners.on = true;
  w.instances.track_owner = [](int32_t place) { note_owner(place); };
  // Kept paint made without owners is painted afresh, and nothing goes out as a group.
  rides().owners_on = 1;
  // Saved on the first arming alone. A second call would otherwise save the false set just below,
  // and the stop would then restore that instead of the earlier setting.
  if (!probe_on) groups_before = ride_groups_override();
  ride_groups_override() = false;
  probe_on = true;
}

// Does nothing unless armed, so drive_reset can call it at any time. Without the test it would
// write an old groups_before over the current override.
void contrast_probe_stop(WindowTree& w) {
  if (!probe_on) return;
  paint_owners.on = false;
  w.instances.track_owner = nullptr;
  rides().owners_on = 0;
  ride_groups_override() = groups_before;
  probe_on = false;
}

// Decodes the log's single number: 0 and up is a view node's slot, -2 and down is a record (-2 is
// record 0, -5 is record 3), and -1 is nobody. A slot that is out of range or no longer alive
// gives an owner with neither. The role stays 0 here; Audit::run fills it in.
PaintOwner instance_owner(const Tree* tree, int32_t place) {
  PaintOwner o;
  int32_t n = owner_of(place);
  if (n >= 0 && tree && n < tree->size() && tree->node(n).alive)
    o.node = NodeId{n, tree->node(n).generation};
  else if (n <= -2)
    o.record = -(n + 2);
  return o;
}

namespace {

using host_text::to_utf8;

// A view onto one instance's row of numbers. It owns nothing, so it must not outlive the instance
// storage or a change of its size.
struct Inst {
  const double* v;
  int32_t kind() const { return static_cast<int32_t>(v[slot::kind]); }
  Rgb rgb() const { return {v[slot::red], v[slot::green], v[slot::blue]}; }
  Rgb edge_rgb() const { return {v[12], v[13], v[14]}; }
  double alpha() const { return v[slot::alpha]; }
  double cx() const { return v[0] + v[2] * 0.5; }
  double cy() const { return v[1] + v[3] * 0.5; }
};

// With no positive radius the answer is true without a look at the rectangle, so the caller must
// have tested the rectangle itself, as in_clip does for its first clip.
bool inside_rounded(double px, double py, const double* rect, const double* radii,
                    const double* smooth) {
  if (radii[0] <= 0 && radii[1] <= 0 && radii[2] <= 0 && radii[3] <= 0) return true;
  return rounded_rect_distance(px, py, rect[0], rect[1], rect[2], rect[3],
                               {radii[0], radii[1], radii[2], radii[3]},
                               {smooth[0], smooth[1], smooth[2], smooth[3]}, 1e30) <= 0;
}

bool in_clip(const Inst& in, double px, double py) {
  const double* a = in.v + slot::clip_a;
  // Edges count as inside, and the negated form turns a NaN coordinate into "outside".
  if (!(px >= a[0] && px <= a[2] && py >= a[1] && py <= a[3])) return false;
  if (!inside_rounded(px, py, a, in.v + slot::clip_a_radii, in.v + slot::clip_a_smooth))
    return false;
  const double* br = in.v + slot::clip_b_radii;
  // The second clip is consulted when at least one of its corners has a positive radius; otherwise
  // it limits nothing here.
  if (br[0] > 0 || br[1] > 0 || br[2] > 0 || br[3] > 0)
    return inside_rounded(px, py, in.v + slot::clip_b, br, in.v + slot::clip_b_smooth);
  return true;
}

// Tests the rectangle, then both clips, then the four corners as circular arcs, cheapest first.
bool contains(const Inst& in, double px, double py) {
  const double x = in.v[0], y = in.v[1], w = in.v[2], h = in.v[3];
  if (!(px >= x && px <= x + w && py >= y && py <= y + h) || !in_clip(in, px, py)) return false;
  const double half = std::min(w, h) / 2;
  // Corners: top left, top right, bottom right, bottom left.
  const double cxs[4] = {x, x + w, x + w, x}, cys[4] = {y, y, y + h, y + h};
  for (int k = 0; k < 4; ++k) {
    // A radius is capped at half the shorter side: a 40 by 20 box with radius 30 is tested with
    // 10.
    double r = std::min(in.v[slot::corners + k], half);
    if (!(r > 0)) continue;
    double dx = std::fabs(px - cxs[k]), dy = std::fabs(py - cys[k]);
    if (dx < r && dy < r) {
      // Distance from the arc's centre, needed just in the r by r square at the corner. With r =
      // 10, a point 2 in from both sides gives 64 + 64 = 128 > 100 and is outside; 3 in gives 98
      // and is inside.
      double ox = r - dx, oy = r - dy;
      if (ox * ox + oy * oy > r * r) return false;
    }
  }
  return true;
}

// What an instance lays over a point.
struct Cover {
  // Opacity means a known colour laid on with the given strength. Picture means something is there
  // whose colour the instance does not tell, so no background can be worked out through it.
  enum Kind { None, Opacity, Picture } kind{None};
  double opacity{0};
};

// Holds the state of one audit. run must fill owners, content, pictures and exempt before an
// instance is judged, as the checks index and search them without testing that they are ready.
struct Audit {
  const WindowTree& w;
  Tree* tree;
  double minimum;
  int32_t n{0};
  // Points into the window's own instance numbers, so the list must not grow or move while the
  // audit runs.
  const double* base{nullptr};
  // One entry per instance, at the same index as the instance.
  std::vector<PaintOwner> owners{};
  std::vector<bool> content{};  // per record: it or a record inside it holds content
  // Record indices. Nothing inside a record in pictures is judged; exempt spares everything inside
  // it but instances of kind 0.
  std::set<int32_t> pictures{}, exempt{};
  std::vector<std::string> out{};

  Inst at(int32_t i) const { return Inst{base + static_cast<size_t>(i) * kInstanceSize}; }

  // Walks up the parents, and a record counts as inside itself. The step limit ends the walk even
  // if the parent links form a loop.
  bool record_inside(int32_t inner, int32_t outer) const {
    for (int32_t i = inner, steps = 0; i >= 0 && i < w.node_count && steps <= w.node_count;
         ++steps) {
      if (i == outer) return true;
      i = w.nodes[static_cast<size_t>(i)]->parent;
    }
    return false;
  }
  bool within_any(int32_t record, const std::set<int32_t>& set) const {
    for (int32_t i = record, steps = 0; i >= 0 && i < w.node_count && steps <= w.node_count;
         ++steps) {
      if (set.count(i) != 0) return true;
      i = w.nodes[static_cast<size_t>(i)]->parent;
    }
    return false;
  }
  // A later owner is the given one or lies inside it.
  bool same_or_inside(const PaintOwner& later, const PaintOwner& given) const {
    // Owners compare only within their own sort. A record against a view node, or an instance
    // without an owner, gives false and so counts as foreign paint.
    if (later.record >= 0 && given.record >= 0) return record_inside(later.record, given.record);
    if (later.node.slot >= 0 && given.node.slot >= 0)
      return later.node == given.node || (tree && tree->holds(given.node, later.node));
    return false;
  }

  Cover cover(int32_t i, double x, double y, int32_t excluded) const {
    Inst in = at(i);
    int32_t k = in.kind();
    if (k == 11) {
      // Paint of kind 11 from the excluded record is skipped, so the strokes of one drawing do not
      // become each other's background. Passing -1 switches this off.
      if (in.v[slot::radius] == 0 && in.alpha() > 0.002 && contains(in, x, y) &&
          !(excluded >= 0 && owners[static_cast<size_t>(i)].record == excluded))
        return {Cover::Opacity, in.alpha()};
      return {};
    }
    // An alpha of 0.002 or less counts as not painted.
    if (k == 0)
      return in.alpha() > 0.002 && contains(in, x, y) ? Cover{Cover::Opacity, in.alpha()} : Cover{};
    // Two strengths multiply here: 0.5 and 0.4 cover with 0.2.
    if (k == 5 || k == 6)
      return contains(in, x, y) ? Cover{Cover::Opacity, in.v[slot::p15] * in.alpha()} : Cover{};
    if (k == 4 || k == 9) return contains(in, x, y) ? Cover{Cover::Picture, 0} : Cover{};
    return {};
  }

  // Later in the list means painted on top. Any foreign cover counts, even a faint one, and the
  // item is then left unjudged; paint by the owner itself or by something inside it does not
  // count.
  bool covered_by_later(int32_t i, double x, double y, const PaintOwner& owner) const {
    for (int32_t j = i + 1; j < n; ++j)
      if (cover(j, x, y, -1).kind != Cover::None &&
          !same_or_inside(owners[static_cast<size_t>(j)], owner))
        return true;
    return false;
  }

  // The colour under the point as the instances before `i` composed it, and the colours met.
  std::optional<std::pair<Rgb, std::vector<Rgb>>> background_at(int32_t i, double x, double y) {
    int32_t excluded = owners[static_cast<size_t>(i)].record;
    int32_t from = -1;
    // Looks downwards for the nearest practically solid layer, since nothing beneath it can show.
    // A picture met before that layer makes the colour unknowable; one beneath it does no harm
    // because the search has stopped.
    for (int32_t j = i - 1; j >= 0; --j) {
      Cover c = cover(j, x, y, excluded);
      if (c.kind == Cover::Picture) return std::nullopt;
      if (c.kind == Cover::Opacity && c.opacity >= 0.999) {
        from = j;
        break;
      }
    }
    // With no solid layer under the point, the window's clear colour is the ground.
    Rgb colour = from >= 0 ? at(from).rgb() : Rgb{w.clear_rgb[0], w.clear_rgb[1], w.clear_rgb[2]};
    std::vector<Rgb> along{colour};
    // Goes back up in paint order, because blending depends on the order. White, then black at
    // 0.25, then black at 0.5 gives 0.75 and then 0.375. The second result lists the layers' own
    // colours before blending, which the judges use to find a repeated colour.
    for (int32_t j = from + 1; j < i; ++j) {
      Cover c = cover(j, x, y, excluded);
      if (c.kind != Cover::Opacity) continue;
      colour = mix_rgb(colour, at(j).rgb(), c.opacity);
      along.push_back(at(j).rgb());
    }
    return std::make_pair(colour, along);
  }

  // Gives the place and size, then a few nearby words so that a reader can find a record that has
  // no words of its own.
  std::string record_description(int32_t i) const {
    const UiNode& r = *w.nodes[static_cast<size_t>(i)];
    auto half_up = [](double v) { return whole_text(std::floor(v + 0.5)); };
    std::string out = " at " + half_up(r.x) + "," + half_up(r.y) + " " + half_up(r.laid_width) +
                      "\u00d7" + half_up(r.laid_height);
    std::string by;
    // Depth first: a record's own text, then its drawn name, then its children in sibling order.
    // The first hit ends the search, and below depth 256 it goes no further, which bounds the
    // recursion.
    std::function<bool(int32_t, int)> search = [&](int32_t k, int depth) {
      const UiNode& q = *w.nodes[static_cast<size_t>(k)];
      if (!q.text.empty() && (q.kind == 1 || q.kind == 7 || q.kind == 3)) {
        by = to_utf8(cut_words(q.text, 16));
        return true;
      }
      if (!q.drawn.name.empty()) {
        by = to_utf8(cut_words(q.drawn.name, 16));
        return true;
      }
      if (depth > 256) return false;
      for (int32_t c = q.first_child; c >= 0 && c < w.node_count;
           c = w.nodes[static_cast<size_t>(c)]->next_sibling)
        if (search(c, depth + 1)) return true;
      return false;
    };
    int32_t at_record = i;
    // Tries the record itself and then up to four ancestors, so the words quoted come from the
    // closest surroundings that have some.
    for (int up = 0; up <= 4 && at_record >= 0 && at_record < w.node_count; ++up) {
      if (search(at_record, 0)) break;
      at_record = w.nodes[static_cast<size_t>(at_record)]->parent;
    }
    if (!by.empty()) out += " by \"" + by + "\"";
    return out;
  }

  // Line breaks become spaces so that a finding stays on one log line. A shortened text is `most`
  // units long plus the ellipsis.
  static String cut_words(String s, size_t most) {
    std::replace(s.begin(), s.end(), u'\n', u' ');
    if (s.size() > most) s = s.substr(0, most) + u"\u2026";
    return s;
  }

  // A record's words for a report: its own, else those of the first later record inside it.
  String record_words(int32_t i) const {
    const UiNode& r = *w.nodes[static_cast<size_t>(i)];
    if (!r.text.empty()) return r.text;
    // Looking at later indices alone is enough as long as a record is stored before those inside
    // it, which the backward pass in run relies on too.
    for (int32_t k = i + 1; k < w.node_count; ++k)
      if (record_inside(k, i) && !w.nodes[static_cast<size_t>(k)]->text.empty())
        return w.nodes[static_cast<size_t>(k)]->text;
    return {};
  }

  // The tail reads like "#ffffff on #eeeeee 1.16:1", followed by the ratio that was needed.
  std::string finding(const std::string& label, const std::string& where, const Rgb& seen,
                      const Rgb& under, double ratio, double need) const {
    return label + where + ": " + colour_hex(seen) + " on " + colour_hex(under) + " " +
           ratio_text(ratio) + ":1, under " + y_text(need);
  }

  // An empty line stands for an item that passed, so it is dropped here rather than at the
  // callers.
  void append(const std::string& line) {
    if (line.empty()) return;
    if (std::find(out.begin(), out.end(), line) == out.end()) out.push_back(line);
  }

  // A fill or border of a mark: ratio and line, or nothing when there is nothing to tell.
  std::optional<std::pair<double, std::string>> mark_check(int32_t i, const std::string& label,
                                                           double x, double y, const Rgb& colour,
                                                           double alpha) {
    auto bg = background_at(i, x, y);
    if (!bg) return std::nullopt;
    const PaintOwner& own = owners[static_cast<size_t>(i)];
    if (covered_by_later(i, x, y, own)) return std::nullopt;
    Rgb seen = mix_rgb(bg->first, colour, alpha);
    // A solid mark that repeats a colour already laid beneath it is passed over.
    if (alpha >= 0.999)
      for (const Rgb& c : bg->second)
        if (colours_alike(c, colour)) return std::nullopt;
    // A mark that cannot be seen at all against its ground is not reported either, so a ratio of
    // about 1 does not come from here.
    if (colours_alike(seen, bg->first)) return std::nullopt;
    double ratio = contrast_ratio(seen, bg->first);
    return std::make_pair(
        ratio, finding(label, record_description(own.record), seen, bg->first, ratio, minimum));
  }

  // Tells a box that serves as ground for something from a bare mark. Something counts as lying
  // over it when its centre falls in the box, or when a later visible box or a kind 10 instance
  // from a record inside this one covers the box's centre.
  bool box_has_content_over(int32_t i, int32_t record) const {
    Inst in = at(i);
    double l = in.v[0], t = in.v[1], r = l + in.v[2], b = t + in.v[3];
    for (int32_t j = i + 1; j < n; ++j) {
      Inst o = at(j);
      int32_t k = o.kind();
      bool content_kind = k == 1 || k == 3 || k == 4 || k == 7 || k == 9 || k == 11 ||
                          owners[static_cast<size_t>(j)].role == 3;
      if (content_kind && o.cx() >= l && o.cx() <= r && o.cy() >= t && o.cy() <= b) return true;
      int32_t jr = owners[static_cast<size_t>(j)].record;
      if (((k == 0 && o.alpha() > 0.002) || k == 10) && jr >= 0 && jr != record &&
          record_inside(jr, record) && contains(o, in.cx(), in.cy()))
        return true;
    }
    return false;
  }

  bool line_on_same_colour_box(int32_t i) const {
    Inst in = at(i);
    // Looks at the whole list, not just earlier instances, since the box may be painted before or
    // after the line.
    for (int32_t j = 0; j < n; ++j) {
      if (j == i) continue;
      Inst o = at(j);
      int32_t jr = owners[static_cast<size_t>(j)].record;
      // The test for a missing record must come before content is indexed with it.
      if (o.kind() != 0 || o.alpha() < 0.999 || jr < 0 || !content[static_cast<size_t>(jr)] ||
          !colours_alike(o.rgb(), in.rgb()))
        continue;
      // Touching counts with one unit of slack: for a box ending at 100, a line starting at 101 is
      // near and one starting at 102 is not.
      bool x_near = o.v[0] <= in.v[0] + in.v[2] + 1 && in.v[0] <= o.v[0] + o.v[2] + 1;
      bool y_near = o.v[1] <= in.v[1] + in.v[3] + 1 && in.v[1] <= o.v[1] + o.v[3] + 1;
      if (x_near && y_near) return true;
    }
    return false;
  }

  // Compares later words with the record's laid-out box and asks for an overlap of more than one
  // unit both ways, so words that merely touch it do not count.
  bool path_under_words(int32_t i, const UiNode& r) const {
    for (int32_t j = i + 1; j < n; ++j) {
      Inst o = at(j);
      if (o.kind() != 1) continue;
      double ox = std::min(o.v[0] + o.v[2], r.x + r.laid_width) - std::max(o.v[0], r.x);
      double oy = std::min(o.v[1] + o.v[3], r.y + r.laid_height) - std::max(o.v[1], r.y);
      if (ox > 1 && oy > 1) return true;
    }
    return false;
  }

  // The verdict kept for one item. An empty line means that the kept piece passed.
  struct Entry {
    double ratio{0};
    std::string line;
  };
  std::map<int32_t, Entry> by_record{};
  // Items in the order they were first painted, since the map alone would report them by key.
  std::vector<int32_t> record_order{};
  // Keyed by slot, generation and role, so a reused slot is a different item and a node's words
  // are kept apart from its icon or line.
  std::map<std::tuple<int32_t, int32_t, int32_t>, Entry> by_node{};
  std::vector<std::tuple<int32_t, int32_t, int32_t>> node_order{};

  template <class Key>
  static void keep(std::map<Key, Entry>& table, std::vector<Key>& order, const Key& key,
                   bool lowest, double ratio, std::string line) {
    // Words keep their lowest ratio, so the worst piece decides; drawings keep their highest, so
    // one clear piece is enough. An icon with pieces at 1.4 and 5.2 keeps 5.2 and its empty line.
    // On a tie the first piece stays.
    auto it = table.find(key);
    if (it == table.end()) {
      table.emplace(key, Entry{ratio, std::move(line)});
      order.push_back(key);
    } else if (lowest ? ratio < it->second.ratio : ratio > it->second.ratio) {
      it->second = Entry{ratio, std::move(line)};
    }
  }

  // Sorts an instance into words, line, icon or mark and drops what cannot or need not be judged.
  // Marks and edges go straight to the output, while words, icons and lines wait in by_record
  // until every piece has been seen.
  void judge_record(int32_t i) {
    const PaintOwner& own = owners[static_cast<size_t>(i)];
    if (own.record < 0 || own.record >= w.node_count) return;
    const UiNode& r = *w.nodes[static_cast<size_t>(own.record)];
    Inst in = at(i);
    const int32_t k = in.kind();
    const bool words = k == 1 && (r.kind == 1 || r.kind == 7 || r.kind == 3);
    const bool judged =
        words || k == 10 || k == 11 || own.role == 3 || (k == 0 && r.kind == 0 && !r.scrolls);
    if (!judged) return;
    const double cx = in.cx(), cy = in.cy();
    // The centre is the point sampled, so an instance whose centre lies off the window or outside
    // its clips is not judged.
    if (cx < 0 || cx > w.width || cy < 0 || cy > w.height || !in_clip(in, cx, cy)) return;
    if (within_any(own.record, pictures)) return;
    if (k != 0 && within_any(own.record, exempt)) return;
    // A kind 11 instance with a zero radius slot that joins a solid content box of its own colour,
    // or runs beneath words, is not judged as a separate thing.
    if (k == 11 && in.v[slot::radius] == 0 &&
        (line_on_same_colour_box(i) || path_under_words(i, r)))
      return;
    if (!words && k != 10 && k != 11) {
      // A mark or an edge.
      if (own.role != 3 &&
          (content[static_cast<size_t>(own.record)] || box_has_content_over(i, own.record)))
        return;
      // A mark may be told apart by its fill or by its border, so the better of the two decides.
      std::optional<std::pair<double, std::string>> best;
      if (in.alpha() > 0.002) best = mark_check(i, "mark", cx, cy, in.rgb(), in.alpha());
      const double bw = in.v[slot::p6];
      // Samples the middle of the left border at half height: a box at x = 10 with a border 2 wide
      // is read at x = 11.
      const double ex = in.v[0] + bw * 0.5;
      if (bw > 0 && ex >= 0 && in_clip(in, ex, cy) && in.v[slot::p15] > 0.002)
        if (auto e = mark_check(i, "edge", ex, cy, in.edge_rgb(), in.v[slot::p15]))
          if (!best || e->first > best->first) best = e;
      // The slack of 0.005 agrees with the printed rounding: 1.246 would print as 1.25 and is not
      // reported against 1.25.
      if (best && best->first < minimum - 0.005) append(best->second);
      return;
    }
    auto bg = background_at(i, cx, cy);
    if (!bg || covered_by_later(i, cx, cy, own)) return;
    Rgb seen = mix_rgb(bg->first, in.rgb(), in.alpha());
    double ratio = contrast_ratio(seen, bg->first);
    std::string label;
    double need = minimum;
    if (words) {
      label = "words \"" + to_utf8(cut_words(record_words(own.record), 24)) + "\" " +
              y_text(r.font_size) + "/" + y_text(r.font_weight);
      need = min_text_ratio(r.font_size, r.font_weight);
    } else {
      // These two exits are for drawings only. Words in the colour of their ground do get
      // reported, with a ratio of 1.
      if (colours_alike(seen, bg->first)) return;
      if (in.alpha() >= 0.999)
        for (const Rgb& c : bg->second)
          if (colours_alike(c, in.rgb())) return;
      bool icon = k == 11 && r.laid_width <= 48 && r.laid_height <= 48;
      label = icon ? "icon" : "line";
      need = icon ? 3 : minimum;
    }
    // A piece that passes still goes to keep, with an empty line, because its ratio may outrank
    // that of a failing piece.
    std::string line = ratio < need - 0.005 ? finding(label, record_description(own.record), seen,
                                                      bg->first, ratio, need)
                                            : std::string();
    keep(by_record, record_order, own.record, words, ratio, std::move(line));
  }

  // Asks the node and then its ancestors. It uses tree without a test, so the caller must have
  // checked it, as judge_node does.
  bool said_image(NodeId id) const {
    for (int32_t s = id.slot, steps = 0; s >= 0 && steps <= tree->size(); ++steps) {
      NodeId at_id{s, tree->node(s).generation};
      if (says_role_26(*tree, at_id)) return true;
      s = tree->node(s).parent;
    }
    return false;
  }

  // The view node's counterpart of judge_record: same sampling point and same background, but the
  // words and their look come from the node.
  void judge_node(int32_t i) {
    const PaintOwner& own = owners[static_cast<size_t>(i)];
    if (!tree || !tree->is_live(own.node)) return;
    Inst in = at(i);
    const int32_t k = in.kind();
    const bool words = k == 1;
    if (!words && !(k == 11 && own.role != 0)) return;
    if (tree->inside_inert(own.node.slot) || said_image(own.node)) return;
    const double cx = in.cx(), cy = in.cy();
    if (cx < 0 || cx > w.width || cy < 0 || cy > w.height || !in_clip(in, cx, cy)) return;
    auto bg = background_at(i, cx, cy);
    if (!bg || covered_by_later(i, cx, cy, own)) return;
    const Node& node = tree->node(own.node.slot);
    Rgb seen = mix_rgb(bg->first, in.rgb(), in.alpha());
    double ratio = contrast_ratio(seen, bg->first);
    std::string label;
    double need = minimum;
    if (words) {
      const TextLook& look = node.paint.words_look;
      label = "words \"" + to_utf8(cut_words(node.paint.words, 40)) + "\" " + y_text(look.size) +
              "/" + y_text(look.weight);
      need = min_text_ratio(look.size, look.weight);
    } else {
      if (colours_alike(seen, bg->first)) return;
      if (in.alpha() >= 0.999)
        for (const Rgb& c : bg->second)
          if (colours_alike(c, in.rgb())) return;
      label = own.role == 1 ? "icon" : "line";
      need = own.role == 1 ? 3 : minimum;
    }
    auto half_up = [](double v) { return whole_text(std::floor(v + 0.5)); };
    // The place given is the instance's top left corner, not the node's.
    std::string line = ratio < need - 0.005 ? finding(label,
                                                      " (a node of the window's tree's) at " +
                                                          half_up(in.v[0]) + "," + half_up(in.v[1]),
                                                      seen, bg->first, ratio, need)
                                            : std::string();
    keep(by_node, node_order, {own.node.slot, own.node.generation, own.role}, words, ratio,
         std::move(line));
  }

  std::vector<std::string> run() {
    n = w.instances.count;
    base = w.instances.numbers.data();
    owners.resize(static_cast<size_t>(n));
    for (int32_t i = 0; i < n; ++i) {
      PaintOwner o = instance_owner(tree, i);
      // A drawing counts as an icon when the name it was drawn from contains "/icon/"; other kind
      // 11 drawings of a node get role 2 and are held to `minimum`.
      if (o.node.slot >= 0 && at(i).kind() == 11)
        o.role = to_utf8(tree->node(o.node.slot).paint.drawn_as).find("/icon/") != std::string::npos
                     ? 1
                     : 2;
      owners[static_cast<size_t>(i)] = o;
    }
    content.assign(static_cast<size_t>(w.node_count), false);
    // Runs backwards so that a record is settled before its parent is reached. Text in record 2
    // inside 1 inside 0 marks 1, and then 1 marks 0.
    for (int32_t i = w.node_count; i-- > 0;) {
      const UiNode& r = *w.nodes[static_cast<size_t>(i)];
      bool holds = r.kind == 1 || r.kind == 3 || (r.kind >= 5 && r.kind <= 8) ||
                   r.drawn.shapes != nullptr || !r.drawn.lines.empty();
      if (holds) content[static_cast<size_t>(i)] = true;
      if (content[static_cast<size_t>(i)] && r.parent >= 0 && r.parent < w.node_count)
        content[static_cast<size_t>(r.parent)] = true;
      if (r.kind == 5 || (r.drawn.says && r.drawn.says->role == 26)) pictures.insert(i);
      if (r.drawn.says && r.drawn.says->exempt) exempt.insert(i);
    }
    for (int32_t p : picture_records(w)) pictures.insert(p);
    for (int32_t i = 0; i < n; ++i) {
      if (owners[static_cast<size_t>(i)].node.slot >= 0)
        judge_node(i);
      else
        judge_record(i);
    }
    // Added after the loop, when the deciding piece of each item is known. Marks were appended
    // during the loop and so come first.
    for (int32_t r : record_order) append(by_record[r].line);
    for (const auto& key : node_order) append(by_node[key].line);
    return out;
  }
};

}  // namespace

std::vector<std::string> contrast_audit(WindowTree& w, Tree* tree, double minimum) {
  // Must precede run, which takes the instance count and data pointer once and keeps them.
  flatten_groups_from(w, 0);
  Audit a{w, tree, minimum};
  return a.run();
}

}  // namespace ulra
