// The layout hook of a scroll box: measure, publish, measure again while that changes things.
#include "scroll/box_measure.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "signals/graph.h"
#include "view/tree.h"

namespace ulra {

namespace {

// Runs a scroll box's layout call: it measures the content, publishes visible size and extent
// through signals, and repeats until a round publishes nothing new or the limit is reached. In
// vertical boxes whose content length is not given, each round first lets anchor_and_slack correct
// the offset and slack. A vertical measure-only call measures at most once and publishes neither
// sizes nor extent; its length is kept for the performing call to compare with.
constexpr double kBoxInf = std::numeric_limits<double>::infinity();

void tell_viewport(ScrollBoxMeasure& m, std::optional<double> w, std::optional<ViewportHeight> h,
                   bool performing) {
  if (m.on_viewport) m.on_viewport(w, h, performing);
}

// Keeps an anchored node where it was, or lets the slack shrink toward what the offset
// still needs; measures again when the slack changed.
void anchor_and_slack(ScrollBoxMeasure& m, double& c, double& v, double width, int32_t wm,
                      double height, int32_t hm) {
  ScrollState& st = *m.state;
  const double s = m.slack.untracked();
  const double o = st.offset.untracked();
  const double d = c - s;
  // The anchor holds while the offset is the one it last set and its views live; any other move of
  // the offset ends it.
  if (m.anchor && !(o == m.anchored_offset && m.anchor->alive())) {
    m.anchor.reset();
    m.cancel_expiry();
  }
  if (m.anchor) {
    const AnchorRecord& a = *m.anchor;
    // The offset follows the growth above the node: a sum going from 300 to 340 at old offset 200
    // gives 240. With 600 of real content and 400 visible, the reach is 200, so the slack becomes
    // 40.
    double n = std::max(0.0, a.views_sum() + a.old_offset - a.old_sum);
    m.slack.set(std::max(0.0, n - (d - v)));
    if (n != o) {
      st.offset.set(n);
      if (m.box_moved) m.box_moved();
    }
    m.anchored_offset = n;
    if (m.expired) {
      m.expired = false;
      m.anchor.reset();
    }
  } else {
    // Without an anchor the slack can shrink but not grow, so scrolling back gives the extra room
    // up bit by bit.
    double w = std::max(0.0, o + v - d);
    if (w < m.slack.untracked()) m.slack.set(w);
  }
  if (m.slack.untracked() != s) {
    if (m.run_room_bindings) m.run_room_bindings();
    // The slack is part of the measured length, so c and v must be taken again before the caller
    // publishes them.
    std::tie(c, v) = m.measure_content(width, wm, height, hm);
  }
}

}  // namespace

int32_t scroll_box_measure(ScrollBoxMeasure& m, double width, int32_t wm, double height, int32_t hm,
                           bool performing) {
  if (!m.state || !m.measure_content) return 0;
  ScrollState& st = *m.state;
  std::optional<double> told_w;
  if (performing || wm == 1) told_w = width;
  std::optional<ViewportHeight> told_h;
  if (performing || hm == 1)
    told_h = ViewportHeight{hm == 1 ? std::optional<double>(height) : std::nullopt,
                            (hm == 1 || hm == 2) ? height : kBoxInf};
  tell_viewport(m, told_w, told_h, performing);

  const double main_len = m.horizontal ? width : height;
  const int32_t main_mode = m.horizontal ? wm : hm;
  int32_t measures = 0;
  const bool repeats = performing || (m.horizontal && wm != 0);
  if (!repeats) {
    if (hm == 0) return 0;
    auto [c, v] = m.measure_content(width, wm, height, hm);
    (void)v;
    ++measures;
    m.measured_length = c;
  } else {
    for (;;) {
      if (measures == ScrollBoxMeasure::kMaxMeasures) {
        // What the box can go changes what it holds, on and on: the last result stands and
        // the box is measured again at the next layout.
        if (!m.unsettled_reported) {
          m.unsettled_reported = true;
          report_rule(
              "View::scrolls: how far it can go changes what it holds and that how far it can "
              "go, on and on");
        }
        if (m.lay_out_again) m.lay_out_again();
        break;
      }
      auto [c, v] = m.measure_content(width, wm, height, hm);
      ++measures;
      if (!m.horizontal && !m.content_length_given)
        anchor_and_slack(m, c, v, width, wm, height, hm);
      m.measured_length = c;
      ScrollSizes sizes = m.horizontal ? ScrollSizes{v, height} : ScrollSizes{width, v};
      double extent = c - v;
      // Compared before publishing, as the values are equal afterwards. The first layout has no
      // extent yet, so it takes at least two measures.
      bool changed = untracked([&] {
        std::optional<ScrollSizes> cur = st.sizes.get();
        std::optional<double> e = m.extent.get();
        return cur != sizes || e != extent;
      });
      batch_begin();
      // Taken out before it runs, so it runs once and may leave a new closure for the next round.
      std::function<void()> run = std::move(m.after_measure);
      m.after_measure = [] {};
      if (run) run();
      st.sizes.set(sizes);
      m.extent.set(extent);
      batch_end();
      if (m.run_room_bindings) m.run_room_bindings();
      if (!changed) break;
      tell_viewport(m, std::nullopt, std::nullopt, true);
    }
  }

  if (performing) {
    // The earlier length was capped by its limit, so the new one is capped alike. If 400 was
    // answered and the content now measures 380, another layout is asked for; the record is
    // cleared first so that it asks once.
    if (m.measure_pass && std::fabs(std::min(m.measured_length, m.measure_pass->second) -
                                    m.measure_pass->first) > 0.5) {
      m.measure_pass.reset();
      if (m.lay_out_again) m.lay_out_again();
    }
  } else if (main_mode != 1) {
    double limit = main_mode == 2 ? main_len : kBoxInf;
    m.measure_pass = std::make_pair(std::min(m.measured_length, limit), limit);
  }
  return measures;
}

void scroll_box_take_anchor(ScrollBoxMeasure& m, AnchorRecord anchor) {
  m.cancel_expiry();
  m.cancel_expiry = [] {};
  // The offset at this moment replaces whatever old_offset the caller filled in, so both start
  // equal and the next measure does not drop the anchor as moved.
  m.anchored_offset = m.state ? m.state->offset.untracked() : 0;
  anchor.old_offset = m.anchored_offset;
  m.anchor = std::move(anchor);
  m.expired = false;
}

void scroll_box_anchor_expired(ScrollBoxMeasure& m) { m.expired = true; }

}  // namespace ulra
