// The overview bar under the timeline: the whole buffer on the folded axis, its recorded
// stretches, markers and playhead, and a thumb over the part the timeline shows. Dragging the
// thumb pans, dragging its ends zooms, pressing beside it centres the view there first.
#include "rovel/views/band_builders.h"

#include "rovel/common/drawing.h"
#include "rovel/model/app_state.h"
#include "rovel/model/logs.h"
#include "rovel/model/player_state.h"
#include "rovel/model/region.h"
#include "rovel/model/segments.h"
#include "rovel/model/strip.h"
#include "rovel/model/theme_colors.h"
#include "rovel/model/timeline.h"
#include "rovel/model/timeline_state.h"
#include "rovel/store/text_format.h"
#include "rovel/views/band_geometry.h"
#include "rovel/views/kit_parts.h"
#include "signals/graph.h"
#include "view/binding.h"
#include "view/builders.h"
#include "view/by_room.h"
#include "view/node_state.h"
#include "view/tree.h"

#include <algorithm>
#include <cmath>
#include <memory>

namespace rovel {

namespace {

ulra::Signal<bool>& dragging_signal() {
  static ulra::Signal<bool> s(false);
  return s;
}
ulra::Signal<bool>& resizing_signal() {
  static ulra::Signal<bool> s(false);
  return s;
}

struct OverviewDrag {
  std::int32_t mode{0};
  double start_offset{0}, start_span{0};
};
OverviewDrag& drag_state() {
  static OverviewDrag d;
  return d;
}
double& press_x() {
  static double x = 0;
  return x;
}

std::array<std::optional<double>, 4> at_corner() { return {0.0, 0.0, std::nullopt, std::nullopt}; }

// The pointer's x over the view in quarter pixels, -1 while it is elsewhere.
double pointer_x_over(const ulra::View& view) {
  if (!view.pointer_over()) return -1;
  std::int32_t q = ulra::pointer_value(view, [](double x, double) {
    return static_cast<std::int32_t>(std::floor(std::max(0.0, x) * 4 + 0.5));
  });
  return q < 0 ? -1 : q / 4.0;
}

double overview_scale(double bar_w) {
  (void)buffer_version().get();
  double l = axis_length(view_span_ms());
  return l > 0 ? bar_w / l : 0;
}

std::pair<double, double> overview_thumb(double bar_w) {
  (void)buffer_version().get();
  double s = view_span_ms();
  return overview_thumb_of(bar_w, axis_length(s), view_offset().get(), s);
}

void overview_on_drag(const ulra::DragEvent& e, double bar_w) {
  double s = ulra::untracked([] { return view_span_ms(); });
  double l = ulra::untracked([s] { return axis_length(s); });
  if (bar_w <= 0 || l <= 0) return;
  double k = bar_w / l, p = e.x;
  if (e.phase == ulra::DragEvent::Down) {
    end_region_mode();
    auto [x, w] = ulra::untracked([bar_w] { return overview_thumb(bar_w); });
    std::int32_t mode = overview_press_mode(p, x, w);
    if (mode == 0) {
      set_view_range(p / k - s / 2, s);
      mode = 3;
    }
    drag_state() = {mode, view_offset().untracked(), s};
    dragging_signal().set(true);
    resizing_signal().set(mode == 1 || mode == 2);
    press_x() = p;
    return;
  }
  if (e.phase == ulra::DragEvent::Move) {
    const OverviewDrag& st = drag_state();
    double d = (p - press_x()) / k;
    OverviewMove m = overview_move(st.mode, st.start_offset, st.start_span, d, l);
    if (st.mode == 1 || st.mode == 2) {
      set_view_range(m.offset, m.span);
    } else if (st.mode == 3) {
      view_offset().set(m.offset);
      follow_live().set(m.follow);
      clamp_view_offset_now();
    }
    return;
  }
  drag_state() = {};
  resizing_signal().set(false);
  dragging_signal().set(false);
}

// The recorded pieces in bar pixels.
std::vector<std::pair<double, double>> strip_pieces(double bar_w) {
  double s = view_span_ms();
  double k = overview_scale(bar_w);
  std::vector<std::pair<double, double>> px;
  const FoldAxis* fold = fold_record();
  const TimeRuns& pieces = fold ? fold->pieces : recorded_runs();
  px.reserve(pieces.size());
  for (const auto& [a, b] : pieces)
    px.push_back({k * axis_time_to_pos(a, s), k * axis_time_to_pos(b, s)});
  return px;
}

OverviewColours strip_colours() {
  return {theme_color(0xffffff17u, 0x00000017u), color_border_strong(), color_hairline()};
}

void build_content(ulra::View content, const WidthGetter& width) {
  ulra::set_height(content, std::optional<double>(12.0));
  ulra::set_presses(content, true);
  ulra::set_cursor(content, ulra::Live<std::optional<std::int32_t>>::by([content, width] {
                     double p = pointer_x_over(content);
                     if (p < 0) return std::optional<std::int32_t>(0);
                     auto [x, w] = overview_thumb(width());
                     bool edge = std::fabs(p - x) <= 6 || std::fabs(p - x - w) <= 6;
                     return std::optional<std::int32_t>(edge ? 3 : 0);
                   }));
  content.on_drag([width](const ulra::DragEvent& e) {
    overview_on_drag(e, ulra::untracked([&] { return width(); }));
  });

  // Hover time label, above the bar.
  content.child([&](ulra::View box) {
    ulra::set_over(box, true, 1, at_corner());
    ulra::set_presses(box, false);
    ulra::set_padding(box, ulra::Insets{6, 2, 6, 2});
    ulra::set_radius(box, 4.0);
    ulra::set_ground(box, ulra::Live<std::uint32_t>::by([] { return color_raised(); }));
    ulra::set_edge(box, ulra::Live<ulra::Edge>::by([] { return ulra::Edge{1, color_press()}; }));
    ulra::set_nowhere(box, ulra::Live<bool>::by([content] {
                        return pointer_x_over(content) < 0 || strip_drag().get() != 0;
                      }));
    ulra::set_drawn_off(
        box, ulra::Live<ulra::Point>::by([content, width] {
          return ulra::Point{overview_label_x(pointer_x_over(content), width()), -22};
        }),
        0);
    part_text(box, ulra::Live<String>::by([content, width] {
                double p = pointer_x_over(content), k = overview_scale(width());
                if (p < 0 || k <= 0) return String{};
                return clock_text(buffer_start() + axis_pos_to_time(p / k, view_span_ms()), true);
              }),
              11, ulra::Live<std::uint32_t>::by([] { return color_text_secondary(); }), 400);
  });

  // Strip picture: rebuilt only when what it shows changes.
  content.child([&](ulra::View strip) {
    ulra::set_over(strip, true, 1, at_corner());
    ulra::set_presses(strip, false);
    ulra::set_width(strip, ulra::Live<std::optional<double>>::by(
                               [width] { return std::optional<double>(width()); }));
    ulra::set_height(strip, std::optional<double>(12.0));
    ulra::set_nowhere(strip, ulra::Live<bool>::by([width] { return width() <= 0; }));
    // A zoom step often moves no piece by the tenth of a pixel the paths are written in: the
    // picture is then handed on as it is, and the renderer has nothing new.
    struct Kept {
      OverviewStripKey key;
      std::shared_ptr<VectorPicture> picture;
    };
    auto kept = std::make_shared<Kept>();
    auto picture = std::make_shared<ulra::Computed<std::shared_ptr<void>>>([width, kept] {
      double w = width();
      std::vector<std::pair<double, double>> px = strip_pieces(w);
      OverviewColours colours = strip_colours();
      OverviewStripKey key = overview_strip_key(w, px, colours);
      if (!kept->picture || !(key == kept->key)) {
        kept->picture = std::make_shared<VectorPicture>(overview_strip_of(w, px, colours));
        kept->key = std::move(key);
      }
      return std::static_pointer_cast<void>(kept->picture);
    });
    ulra::set_picture(strip,
                      ulra::Live<std::shared_ptr<void>>::by([picture] { return picture->get(); }));
  });

  // Thumb.
  content.child([&](ulra::View thumb) {
    ulra::set_over(thumb, true, 1, at_corner());
    ulra::set_presses(thumb, false);
    ulra::set_height(thumb, std::optional<double>(12.0));
    ulra::set_radius(thumb, 2.5);
    ulra::set_ground(
        thumb, ulra::Live<std::uint32_t>::by([] { return theme_color(0xedeef01fu, 0x17181b1fu); }));
    ulra::set_edge(thumb, ulra::Live<ulra::Edge>::by([] { return ulra::Edge{1.5, color_text()}; }));
    ulra::set_width(thumb, ulra::Live<std::optional<double>>::by([width] {
                      return std::optional<double>(overview_thumb(width()).second);
                    }));
    ulra::set_drawn_off(thumb, ulra::Live<ulra::Point>::by([width] {
                          return ulra::Point{overview_thumb(width()).first, 0};
                        }),
                        0);
  });

  // Start and end grips.
  for (int i = 0; i < 2; ++i) {
    content.child([&](ulra::View grip) {
      ulra::set_over(grip, true, 1, at_corner());
      ulra::set_presses(grip, false);
      ulra::set_width(grip, std::optional<double>(2.0));
      ulra::set_height(grip, std::optional<double>(4.0));
      ulra::set_radius(grip, 1.0);
      ulra::set_ground(grip, ulra::Live<std::uint32_t>::by([] { return color_text(); }));
      ulra::set_drawn_off(grip, ulra::Live<ulra::Point>::by([width, i] {
                            auto [x, w] = overview_thumb(width());
                            return ulra::Point{i == 0 ? x + 4 : x + w - 6, 4};
                          }),
                          0);
    });
  }

  // Playhead line, moved by its paint offset every frame while playing.
  content.child([&](ulra::View line) {
    ulra::set_over(line, true, 1, at_corner());
    ulra::set_presses(line, false);
    ulra::set_width(line, std::optional<double>(2.0));
    ulra::set_height(line, std::optional<double>(12.0));
    ulra::set_radius(line, 1.0);
    ulra::set_ground(line, ulra::Live<std::uint32_t>::by([] { return color_text(); }));
    ulra::set_drawn_off(line, ulra::Live<ulra::Point>::by([line, width] {
                          double k = overview_scale(width());
                          double p =
                              std::clamp(k * axis_time_to_pos(playhead_ms_at(line), view_span_ms()),
                                         1.0, std::max(1.0, width() - 1));
                          return ulra::Point{p - 1, 0};
                        }),
                        0);
  });

  // Markers: pressing one moves the playhead there.
  content.child([&](ulra::View layer) {
    // Every dot reads the scale: worked out once for all of them.
    auto scale =
        std::make_shared<ulra::Computed<double>>([width] { return overview_scale(width()); });
    ulra::set_over(layer, true, 1, at_corner());
    // One dot per 4 px of the bar (a dot's width) at most, none before the buffer: a
    // long-lived marker file would otherwise make a view per line, and closer dots only
    // cover one another. The dots change with every zoom step, so rows are handed on.
    auto rows = std::make_shared<MarkerRows>();
    ulra::EachOptions<MarkerRow, std::int32_t> o;
    o.items = [width, rows] {
      (void)buffer_version().get();
      double s = view_span_ms(), k = overview_scale(width());
      if (k <= 0) return rows->assign({});
      return rows->assign(markers_on_axis(0, axis_length(s), 4 / k, s));
    };
    o.key = [](const MarkerRow& r) { return r.index; };
    o.build = [scale](ulra::View row, const ulra::Signal<MarkerRow>& item) {
      ulra::Signal<MarkerRow> at = item;
      // The row is the pressable, its ring and its dot: one node a marker, as a long marker list
      // makes hundreds of dots. The dot is the ground drawn inside the box; the ring stays on it.
      ulra::set_over(row, true, 1, at_corner());
      auto label = std::make_shared<ulra::Computed<String>>(
          [at] { return clock_text(at.get().marker, false); });
      auto label_of = ulra::Live<String>::by([label] { return label->get(); });
      make_pressable(
          row, label_of, [at] { scrub_to(at.untracked().marker - buffer_start()); }, false);
      ulra::set_height(row, std::optional<double>(12.0));
      attach_tip(row, label_of, String{});
      // Tab reaches the dot: without a ring of its own nothing shows where the focus is. The
      // radius rounds the ring; the dot's smaller box rounds to a circle by the same radius.
      ulra::set_radius(row, 6.0);
      ulra::set_edge(
          row, ulra::Live<ulra::Edge>::by([row] {
            return ulra::is_focused(row) ? ulra::Edge{1.5, color_text_soft()} : ulra::Edge{};
          }));
      ulra::set_ground(row, ulra::Live<std::uint32_t>::by([] { return color_text(); }));
      ulra::set_ground_drawn(row, ulra::Live<ulra::GroundBox>::by([row] {
                               bool lit = row.hovered() != 0 || ulra::is_focused(row);
                               double inset = lit ? 3.0 : 4.0;  // a 6 px dot lit, else 4 px
                               return ulra::GroundBox{inset, inset, -2 * inset, -2 * inset};
                             }));
      // The pressable itself moves, not only what it draws, so that a screen reader finds the
      // dot where it stands.
      ulra::set_width(row, std::optional<double>(12.0));
      ulra::set_drawn_off(row, ulra::Live<ulra::Point>::by([scale, at] {
                            double k = scale->get();
                            double x = k * axis_time_to_pos(at.get().marker - buffer_start(),
                                                            view_span_ms());
                            return ulra::Point{x - 6, 0};
                          }),
                          0);
    };
    ulra::each(layer, std::move(o));
  });
}

}  // namespace

bool overview_dragging() { return dragging_signal().get(); }
bool overview_resizing() { return resizing_signal().get(); }

void mount_overview_bar(const ulra::View& view) {
  view.child([](ulra::View bar) {
    ulra::set_row(bar, true);
    ulra::set_margin(bar, ulra::Insets{0, 4, 0, 0});
    ulra::set_lines_up(bar, std::optional<ulra::LinesUp>(ulra::LinesUp::center));
    bar.child([](ulra::View grow) {
      ulra::set_grow(grow, 1.0);
      ulra::set_basis(grow, std::optional<double>(0.0));
      ulra::by_room(grow, [](ulra::View content, ulra::Room& room) {
        ulra::Room* r = &room;
        build_content(content, [r] { return r->wide(); });
      });
    });
  });
}

}  // namespace rovel
