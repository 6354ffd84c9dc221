#include "rovel/views/timeline_view.h"

#include "motion/motion.h"
#include "rovel/common/prefs.h"
#include "rovel/model/app_state.h"
#include "rovel/model/controller.h"
#include "rovel/model/logs.h"
#include "rovel/model/overlay_state.h"
#include "rovel/model/player_state.h"
#include "rovel/model/region.h"
#include "rovel/model/segments.h"
#include "rovel/model/theme_colors.h"
#include "rovel/model/windows_data.h"
#include "rovel/store/data_folder.h"
#include "rovel/views/axis_pictures.h"
#include "rovel/views/band_geometry.h"
#include "rovel/views/kit_parts.h"
#include "rovel/views/ticks.h"
#include "rovel/views/timeline_says.h"
#include "signals/graph.h"
#include "view/binding.h"
#include "view/builders.h"
#include "view/by_room.h"
#include "view/tree.h"
#include "zq/tokens.h"

#include <algorithm>
#include <cmath>
#include <memory>
#include <utility>

namespace rovel {

std::optional<ulra::View>& timeline_area_view() {
  static std::optional<ulra::View> v;
  return v;
}
std::optional<ulra::View>& timeline_strip_view() {
  static std::optional<ulra::View> v;
  return v;
}

namespace {

double untracked_width(const WidthGetter& width) {
  return ulra::untracked([&] { return width(); });
}

ulra::Live<std::uint32_t> pair_colour(std::uint32_t dark, std::uint32_t light) {
  return ulra::Live<std::uint32_t>::by([dark, light] { return theme_color(dark, light); });
}

}  // namespace

double range_x_of(const RenderRange& range, double t, double view_span) {
  if (range.span_ms <= 0) return 0;
  return (axis_time_to_pos(t, view_span) - range.offset_ms) / range.span_ms * range.width;
}

std::vector<BadgeSpot> badge_spots(const RenderRange& range, double view_span,
                                   const std::vector<AppRun>& runs) {
  std::vector<BadgeSpot> out;
  for (std::size_t i = 0; i < runs.size();) {
    std::size_t j = i + 1;
    // One badge per stretch of the same application, seams under 1.5 s closed.
    while (j < runs.size() && runs[j].app == runs[i].app &&
           runs[j].start_ms - runs[j - 1].end_ms <= 1500)
      ++j;
    if (!runs[i].app.empty()) {
      double x0 = range_x_of(range, runs[i].start_ms, view_span);
      double x1 = range_x_of(range, runs[j - 1].end_ms, view_span);
      if (x1 - x0 >= 52 && x1 > 0 && x0 < range.width) out.push_back({x0, x1 - x0, runs[i].app});
    }
    i = j;
  }
  return out;
}

double playhead_x(const ulra::View& view, double w) {
  ViewRange r = on_whole_pixels(drawn_view_range(view), w);
  if (r.span_ms <= 0) return 0;
  double p = axis_time_to_pos(playhead_ms_at(view), view_span_ms());
  return std::max(0.0, std::min(w * (p - r.offset_ms) / r.span_ms, w));
}

RenderRange render_range(const ulra::View& view, double w) {
  return render_range_of(drawn_view_range(view), w, overview_resizing());
}

RenderRange kept_render_range(const ulra::View& view, double w) {
  static RenderRange remembered;
  return kept_render_range_of(render_range(view, w), drawn_view_range(view), overview_dragging(),
                              remembered);
}

double picture_shift(const ulra::View& view, const RenderRange& range, double w) {
  ViewRange r = on_whole_pixels(drawn_view_range(view), w);
  if (r.span_ms <= 0) return 0;
  return picture_shift_of(r, range, w);
}

namespace {

// Words on one line: a label that does not fit is cut with an ellipsis, never wrapped.
ulra::View line_text(ulra::View parent, ulra::Live<String> text, double size,
                     ulra::Live<std::uint32_t> colour, std::int32_t weight) {
  ulra::View v = part_text(parent, std::move(text), size, std::move(colour), weight);
  ulra::TextLook look;
  look.size = size;
  look.weight = weight;
  look.line_height = part_text_line_height(size);
  look.wraps = 0;
  look.max_lines = 1;
  ulra::set_words_look(v, look);
  ulra::set_allow_ellipsis(v, true);
  return v;
}

// A box laid over its parent at (x, y), w × h.
ulra::View plain_box(ulra::View parent, double x, double y, double w, double h,
                     ulra::Live<std::uint32_t> ground) {
  return parent.child([&](ulra::View v) {
    ulra::set_over(v, true, 1,
                   std::array<std::optional<double>, 4>{x, y, std::nullopt, std::nullopt});
    ulra::set_width(v, std::optional<double>(w));
    ulra::set_height(v, std::optional<double>(h));
    ulra::set_ground(v, std::move(ground));
  });
}

// One picture built for a render range; rebuilt when the range, the buffer version or what
// `salt` names changes, and kept in between.
using RangePicture = std::function<std::optional<VectorPicture>(const RenderRange&)>;
using PictureNow = std::function<std::shared_ptr<VectorPicture>()>;
PictureNow range_picture(std::function<RenderRange()> range, std::function<String()> salt,
                         RangePicture make) {
  struct Memo {
    RenderRange range;
    std::int32_t version{-1};
    String salt;
    std::shared_ptr<VectorPicture> picture;
  };
  auto memo = std::make_shared<Memo>();
  return [memo, range = std::move(range), salt = std::move(salt), make = std::move(make)] {
    RenderRange r = range();
    std::int32_t v = buffer_version().get();
    String k = salt();
    if (!(r == memo->range) || v != memo->version || k != memo->salt || memo->version < 0) {
      memo->range = r;
      memo->version = v;
      memo->salt = std::move(k);
      std::optional<VectorPicture> p =
          r.width > 0 ? ulra::untracked([&] { return make(r); }) : std::nullopt;
      if (p) cut_in_columns(*p, kStripColumnPx);
      memo->picture = p ? std::make_shared<VectorPicture>(std::move(*p)) : nullptr;
    }
    return memo->picture;
  };
}

// A node over its parent drawing the picture `now` gives, 32 high and as wide as the picture's
// range; `x` is where its left edge is drawn.
ulra::View picture_node(ulra::View parent, PictureNow now, std::function<RenderRange()> range,
                        std::function<double()> x) {
  return parent.child([&](ulra::View node) {
    ulra::set_over(node, true, 1,
                   std::array<std::optional<double>, 4>{0, 0, std::nullopt, std::nullopt});
    ulra::set_presses(node, false);
    ulra::set_picture(node, ulra::Live<std::shared_ptr<void>>::by(
                                [now] { return std::static_pointer_cast<void>(now()); }));
    ulra::set_width(node, ulra::Live<std::optional<double>>::by([now, range] {
                      now();
                      return std::optional<double>(range().width);
                    }));
    ulra::set_height(node, std::optional<double>(kStripHeight));
    ulra::set_nowhere(node, ulra::Live<bool>::by([now] { return now() == nullptr; }));
    ulra::set_drawn_off(node, ulra::Live<ulra::Point>::by([x] { return ulra::Point{x(), 0}; }), 0);
  });
}

// A layer over the content node holding one picture built for a render range, only shifted
// while the view moves inside that range.
void picture_layer(ulra::View parent, std::function<RenderRange()> range, WidthGetter width,
                   std::function<String()> salt, RangePicture make) {
  PictureNow now = range_picture(range, std::move(salt), std::move(make));
  picture_node(parent, now, range,
               [parent, range, width] { return picture_shift(parent, range(), width()); });
}

// The fold's state as a key: the gap marks move with the view span and the fold itself.
String fold_salt() {
  const FoldAxis* axis = fold_record();
  if (!axis) return String{};
  std::string k = std::to_string(axis->pieces.size()) + ":" + std::to_string(view_span_ms());
  return String(k.begin(), k.end());
}

// The ground bakes the appearance's colours in: it is built again when they change.
String base_salt() {
  String k = fold_salt();
  std::uint32_t c = color_raised();
  k += u'/';
  for (int i = 0; i < 8; ++i) k += static_cast<char16_t>(u'a' + ((c >> (4 * i)) & 15));
  return k;
}

String chosen_salt() {
  String k = base_salt();
  for (const String& app : app_filter_chosen().get()) {
    k += app;
    k += u'\n';
  }
  return k;
}

std::optional<VectorPicture> gap_marks_of(const RenderRange& r) {
  return gap_marks_picture(fold_record(), r.width, r.offset_ms, r.span_ms, kStripHeight,
                           view_span_ms(), theme_color(0xffffff24u, 0x00000024u));
}

// The strip's ground: each piece of the fold with its application runs and its unrecorded
// gaps hatched and outlined, and the folded gaps' marks over it.
std::optional<VectorPicture> base_of(const RenderRange& r) {
  const std::vector<AppRun>& runs = app_runs();
  const TimeRuns& gaps = unrecorded_gaps();
  const bool segments = has_segments();
  std::optional<VectorPicture> pieces = fold_strip_layout(
      fold_record(), r.width, r.offset_ms, r.span_ms, [&](double w, double start, double span) {
        return strip_piece_picture_of(w, start, span, runs, gaps, segments);
      });
  std::optional<VectorPicture> marks = gap_marks_of(r);
  if (!pieces) return marks;
  if (marks)
    pieces->shapes.insert(pieces->shapes.end(), marks->shapes.begin(), marks->shapes.end());
  return pieces;
}

std::optional<VectorPicture> filter_mask_of(const RenderRange& r) {
  std::vector<String> chosen = app_filter_chosen().get();
  if (chosen.empty()) return std::nullopt;
  MaskColours colours{theme_color(0x1b1c1fc0u, 0xf2f3f5c0u), theme_color(0xffffff10u, 0x00000012u)};
  const std::vector<AppRun>& runs = app_runs();
  bool segments = has_segments();
  return fold_strip_layout(fold_record(), r.width, r.offset_ms, r.span_ms,
                           [&](double w, double start, double duration) {
                             return filter_mask_picture(w, start, duration, chosen, runs,
                                                        app_display_name, segments, colours);
                           });
}

// Whether the stretch [left, right] of the strip holds no application's name: a tile's badge and
// name start 9 px into its run and are cut at its end (the name shows from kTileNamePx on).
bool clear_of_app_names(double left, double right, const std::function<double(double)>& x_of) {
  for (const AppRun& run : app_runs()) {
    double start = x_of(run.start_ms), end = x_of(run.end_ms);
    if (start >= right) break;
    if (end <= left || end - start < kTileMinPx) continue;
    double words = 9 + 14;
    if (end - start >= kTileNamePx)
      words += 7 + std::ceil(
                       zq::measure_words_width(one_line_words(app_display_name(run.app)), 12, 400));
    double label_end = std::min(start + words, end - 6);
    if (start < right && label_end > left) return false;
  }
  return true;
}

// Segments the player could not read, as boxes of their own over the strip: the user sees
// where the recording is damaged before playing into it. The tint lies under the envelope and
// the tiles; the words come on a pill of their own above the tiles (`words`), so that they
// never run into an application's name.
void band_unreadable(ulra::View content, const WidthGetter& width, bool words) {
  content.child([&](ulra::View layer) {
    ulra::set_over(layer, true);
    ulra::set_presses(layer, false);
    ulra::pick_keyed(
        layer,
        [] {
          (void)buffer_version().get();
          return static_cast<std::int32_t>(unreadable_segments().get().size());
        },
        [width, words](ulra::View holder, std::int32_t) {
          ulra::set_over(holder, true);
          ulra::set_presses(holder, false);
          std::vector<std::pair<double, double>> spans;
          ulra::untracked([&] {
            double first = buffer_start();
            for (const std::string& path : unreadable_segments().get())
              for (const Segment& seg : segment_list())
                if (to_utf8(seg.path) == path)
                  spans.push_back({seg.startMs - first, seg.startMs - first + seg.durationMs});
          });
          for (const auto& [a, b] : spans) {
            holder.child([&](ulra::View box) {
              auto x_of = [box, width](double t) {
                ViewRange r = on_whole_pixels(drawn_view_range(box), width());
                if (r.span_ms <= 0) return 0.0;
                return (axis_time_to_pos(t, view_span_ms()) - r.offset_ms) / r.span_ms * width();
              };
              ulra::set_over(
                  box, true, 1,
                  std::array<std::optional<double>, 4>{0, 0, std::nullopt, std::nullopt});
              ulra::set_height(box, std::optional<double>(kStripHeight));
              ulra::set_width(box, ulra::Live<std::optional<double>>::by([x_of, a = a, b = b] {
                                return std::optional<double>(std::max(0.0, x_of(b) - x_of(a) - 1));
                              }));
              ulra::set_drawn_off(box, ulra::Live<ulra::Point>::by([x_of, a = a] {
                                    return ulra::Point{x_of(a), 0};
                                  }),
                                  0);
              ulra::set_clips(box, true);
              ulra::set_lies_along(box, ulra::LiesAlong::center);
              ulra::set_lines_up(box, std::optional<ulra::LinesUp>(ulra::LinesUp::center));
              if (!words) {
                ulra::set_ground(box, pair_colour(0x6b2a2aff, 0xf2c4c4ff));
                return;
              }
              // The words sit at the box's right end, and only where they stand clear of every
              // application's name on the strip: elsewhere the tint alone marks the box. They
              // keep to the strip's upper half, above the time labels along its foot.
              ulra::set_row(box, true);
              ulra::set_lies_along(box, ulra::LiesAlong::end);
              ulra::set_lines_up(box, std::optional<ulra::LinesUp>(ulra::LinesUp::start));
              ulra::set_padding(box, ulra::Insets{0, 1, 6, 0});
              box.child([x_of, a = a, b = b](ulra::View pill) {
                auto text = [] { return translate_text(u"这段录像无法读取"); };
                ulra::set_ground(pill, pair_colour(0x6b2a2aff, 0xf2c4c4ff));
                ulra::set_radius(pill, 4.0);
                ulra::set_padding(pill, ulra::Insets{6, 1, 6, 1});
                ulra::set_shrink(pill, 0.0);
                ulra::set_nowhere(pill, ulra::Live<bool>::by([x_of, a, b, text] {
                                    double right = x_of(b) - 1 - 6;
                                    double left =
                                        right -
                                        std::ceil(zq::measure_words_width(text(), 11, 400)) - 12;
                                    if (left < x_of(a) + 4) return true;
                                    return !clear_of_app_names(left - 6, right, x_of);
                                  }));
                line_text(pill, ulra::Live<String>::by(text), 11,
                          ulra::Live<std::uint32_t>::by([] { return color_text(); }), 400);
              });
            });
          }
        });
  });
}

// The recorded sound as a soft envelope over the strip, piece by piece of the fold; pieces
// that stay the same are kept, so a new segment makes only the buffer's end again.
std::optional<VectorPicture> envelope_of(const RenderRange& r) {
  static KeptStripPieces pieces;
  if (!has_segments()) {
    pieces = KeptStripPieces{};
    return std::nullopt;
  }
  // Drawn black and tinted by its layers, so a change of appearance rebuilds nothing.
  std::uint32_t colour = 0x000000ffu;
  std::vector<std::optional<VectorPicture>> made =
      pieces.build(fold_record(), r.width, r.offset_ms, r.span_ms, colour, 1,
                   [&](double w, double start, double duration) {
                     return std::vector<std::optional<VectorPicture>>{level_envelope_of(
                         w, start, duration, colour, app_run_spans(w, start, duration),
                         [](double first, std::int32_t count, double width) {
                           ActivityBins b = activity_bins(first, count, width, false);
                           return std::make_pair(std::move(b.peaks), b.any);
                         })};
                   });
  return std::move(made[0]);
}

// The envelope twice: whole over the strip, and stronger left of the playhead, where a box w
// wide that clips shows only the played part of the same picture.
void envelope_layers(ulra::View content, const WidthGetter& width) {
  auto kept = [content, width] { return kept_render_range(content, width()); };
  PictureNow now = range_picture(kept, fold_salt, envelope_of);
  auto shift = [content, kept, width] { return picture_shift(content, kept(), width()); };
  ulra::View whole = picture_node(content, now, kept, shift);
  ulra::set_tint(whole, pair_colour(0xedeef033u, 0x17181b29u));
  content.child([&](ulra::View box) {
    ulra::set_over(box, true, 1,
                   std::array<std::optional<double>, 4>{0, 0, std::nullopt, std::nullopt});
    ulra::set_presses(box, false);
    ulra::set_clips(box, true);
    ulra::set_height(box, std::optional<double>(kStripHeight));
    ulra::set_width(box, ulra::Live<std::optional<double>>::by(
                             [width] { return std::optional<double>(width()); }));
    ulra::set_nowhere(box, ulra::Live<bool>::by([now] { return now() == nullptr; }));
    // Only paint offsets follow the playhead: playing lays nothing out.
    ulra::set_drawn_off(box, ulra::Live<ulra::Point>::by([box, width] {
                          double w = width();
                          return ulra::Point{playhead_x(box, w) - w, 0};
                        }),
                        0);
    ulra::View played = picture_node(box, now, kept, [box, shift, width] {
      double w = width();
      return w - playhead_x(box, w) + shift();
    });
    ulra::set_tint(played, pair_colour(0xedeef046u, 0x17181b37u));
  });
}

// The content node: the strip's pictures, faded while clip mode is on.
void content_node(ulra::View strip, const WidthGetter& width) {
  strip.child([&](ulra::View content) {
    ulra::set_over(content, true);
    ulra::set_presses(content, false);
    ulra::set_clips(content, true);
    auto fade = std::make_shared<ulra::Motion>(clip_mode().untracked() ? kClipModeAlpha : 1.0);
    ulra::watch<bool>(
        content, [] { return clip_mode().get(); },
        [fade, content](const bool& on) {
          fade->go(on ? kClipModeAlpha : 1.0,
                   ulra::Way::curve(reduced_motion() ? 1 : kClipFadeMs, 1, 0), content.tree_now());
        },
        false);
    ulra::set_alpha(
        content, ulra::Live<double>::by([fade, content] { return fade->value_on(content).first; }));

    auto current = [content, width] { return render_range(content, width()); };
    picture_layer(content, current, width, base_salt, base_of);
    band_current_run(content, width);
    // Over the current run's bar: a damaged segment is marked even while the playhead is in it.
    band_unreadable(content, width, false);
    envelope_layers(content, width);
    ticks_strip(content, width);
    band_app_tiles(content, width);
    band_unreadable(content, width, true);
    band_gap_labels(content, width);
    picture_layer(content, current, width, chosen_salt, filter_mask_of);
  });
}

void strip_view(ulra::View root, const WidthGetter& width) {
  root.child([&](ulra::View strip) {
    timeline_strip_view() = strip;
    strip_mounted() = true;
    strip.on_gone([] { strip_mounted() = false; });
    ulra::set_height(strip, std::optional<double>(kStripHeight));
    ulra::set_presses(strip, true);
    timeline_says(strip);
    ulra::set_cursor(
        strip, ulra::Live<std::optional<std::int32_t>>::by([strip, width] {
          std::int32_t k = strip_drag().get();
          bool clip = clip_mode().get();
          std::optional<double> hover;
          double w = width(), reach = 0;
          if (k == 0 && clip && w > 0) {
            if (std::optional<double> x = band_hover_x()) {
              ViewRange r = on_whole_pixels(drawn_view_range(strip), w);
              hover = axis_pos_to_time(r.offset_ms + std::clamp(*x / w, 0.0, 1.0) * r.span_ms,
                                       view_span_ms());
              reach = kHandleReachPx / w * r.span_ms;
            }
          }
          return std::optional<std::int32_t>(
              strip_cursor_kind(k, clip, hover, clip_in().get(), clip_out().get(), reach));
        }));
    strip.on_drag([width](const ulra::DragEvent& e) {
      strip_drag_event(e.phase, e.x, untracked_width(width));
    });
    content_node(strip, width);
    band_input_heat(strip, width);
    band_marker_pins(strip, width);
    band_clip_handles(strip, width);
    band_hover_line(strip, width);
    playhead_bubble(strip, width);
    band_back_to_playhead(strip, width);
    strip.on_secondary_press([width](const ulra::SecondaryPress& e) {
      double w = untracked_width(width);
      if (w > 0) open_context_menu(e.window_x, e.window_y, band_time_at_now(e.local_x, w), false);
    });
    band_hover_card(strip, width);
    gap_hover_layer(strip, width);
  });
}

}  // namespace

void mount_timeline(const ulra::View& view) {
  ulra::by_room(view, [](ulra::View root, ulra::Room& room) {
    timeline_area_view() = root;
    ulra::Room* r = &room;
    WidthGetter width = [r] { return r->wide(); };
    ulra::set_padding(root, ulra::Insets{0, kTimelineTopPad, 0, 0});
    root.on_wheel([width](const ulra::WheelEvent& e) {
      double w = untracked_width(width);
      if (w <= 0) return false;
      strip_wheel(e.local_x, e.dx, e.dy, e.flags, w);
      return true;
    });
    ulra::set_presses(root, true);
    root.on_drag([width](const ulra::DragEvent& e) {
      strip_drag_event(e.phase, e.x, untracked_width(width));
    });
    strip_view(root, width);
    window_scope_track(root, width);
    mount_overview_bar(root);
  });
}

std::int32_t strip_cursor_kind(std::int32_t drag, bool clip_mode, std::optional<double> hover_time,
                               double clip_in, double clip_out, double reach) {
  if (drag == 1 || drag == 2) return 3;
  if (drag == 3 || drag == 4) return 0;
  if (!clip_mode || !hover_time) return 0;
  double t = *hover_time;
  return std::fabs(t - clip_in) < reach || std::fabs(t - clip_out) < reach ? 3 : 0;
}

namespace {
double& gap_hover_moved_at() {
  static double v = -1e18;
  return v;
}
WidthGetter& gap_hover_width() {
  static WidthGetter w;
  return w;
}
}  // namespace

ulra::Signal<std::optional<double>>& gap_hover_x() {
  static ulra::Signal<std::optional<double>> s(std::nullopt);
  return s;
}

std::optional<std::size_t> hovered_gap(const ulra::View& view) {
  std::optional<double> x = gap_hover_x().get();
  if (!x || strip_drag().get() != 0 || app_filter_menu_shown().get()) return std::nullopt;
  double w = gap_hover_width() ? gap_hover_width()() : 0;
  return gap_at_pointer(on_whole_pixels(drawn_view_range(view), w), *x, w);
}

std::optional<GapLabel> gap_label(const ulra::View& view, const WidthGetter& width) {
  std::optional<std::size_t> i = hovered_gap(view);
  if (!i || !folding_active()) return std::nullopt;
  return gap_label_of(on_whole_pixels(drawn_view_range(view), width()), *i, width());
}

double gap_label_left(double label_x, double box_width, double width) {
  return std::clamp(label_x - box_width / 2, 0.0, std::max(0.0, width - box_width));
}

void gap_hover_layer(const ulra::View& strip, const WidthGetter& width) {
  strip.child([&](ulra::View layer) {
    ulra::set_over(layer, true);
    ulra::set_presses(layer, false);
    gap_hover_width() = width;
    ulra::watch<std::optional<double>>(
        layer, [] { return band_hover_x(); },
        [layer](const std::optional<double>& x) {
          if (x) {
            gap_hover_moved_at() = main_view_now();
            gap_hover_x().set(x);
            return;
          }
          // A short leave (the pointer crossing a child's edge) keeps the label.
          (void)layer.at(layer.tree_now() + 120, [] {
            if (ulra::untracked([] { return band_hover_x(); })) return;
            if (main_view_now() - gap_hover_moved_at() < 119) return;
            gap_hover_x().set(std::nullopt);
          });
        },
        true);
    auto label = std::make_shared<std::function<std::optional<GapLabel>()>>(
        [layer, width] { return gap_label(layer, width); });
    auto box_width = [label] {
      std::optional<GapLabel> l = (*label)();
      return l ? std::ceil(zq::measure_words_width(l->text, 11.5, 400)) + 16 : 0.0;
    };
    layer.child([&](ulra::View box) {
      ulra::set_over(box, true, 1,
                     std::array<std::optional<double>, 4>{0, -30, std::nullopt, std::nullopt});
      ulra::set_presses(box, false);
      ulra::set_padding(box, ulra::Insets{8, 3, 8, 3});
      ulra::set_radius(box, 6.0);
      ulra::set_ground(box, pair_colour(0x222327ffu, 0xffffffffu));
      ulra::set_edge(box, ulra::Live<ulra::Edge>::by([] { return ulra::Edge{1, color_press()}; }));
      ulra::set_nowhere(box, ulra::Live<bool>::by([label] { return !(*label)(); }));
      ulra::set_drawn_off(box, ulra::Live<ulra::Point>::by([label, box_width, width] {
                            std::optional<GapLabel> l = (*label)();
                            if (!l) return ulra::Point{0, 0};
                            return ulra::Point{gap_label_left(l->x, box_width(), width()), 0};
                          }),
                          0);
      part_text(box, ulra::Live<String>::by([label] {
                  std::optional<GapLabel> l = (*label)();
                  return l ? l->text : String{};
                }),
                11.5, ulra::Live<std::uint32_t>::by([] { return color_text(); }), 400);
    });
  });
}

namespace {
// What tick labels keep clear of, in pixels at the drawn range.
struct ClearPx {
  std::vector<BadgeBox> badges;
  std::vector<GapBox> gaps;
  bool operator==(const ClearPx& o) const {
    return std::equal(badges.begin(), badges.end(), o.badges.begin(), o.badges.end()) &&
           std::equal(gaps.begin(), gaps.end(), o.gaps.begin(), o.gaps.end());
  }
};
}  // namespace

void ticks_strip(const ulra::View& view, const WidthGetter& width) {
  view.child([&](ulra::View layer) {
    ulra::set_over(layer, true);
    ulra::set_presses(layer, false);
    // The tick list is made again on a new window; a tick it keeps keeps its row and only the
    // rows of ticks that came are built.
    struct Row {
      std::int32_t id{0};
      Tick tick;
      double label_w{0};
      bool operator==(const Row&) const = default;
    };
    // What labels keep clear of: application stretches wide enough for a badge and the
    // unrecorded gaps, in buffer time, listed once per window.
    struct Listed {
      std::vector<Row> rows;
      std::vector<std::array<double, 3>> badges;  // start, end, label width
      TimeRuns gaps;
      double gap_label_width{0};
    };
    struct Memo {
      TickWindow window;
      std::int32_t version{-1};
      bool english{false};
      std::int32_t key{0};
      std::int32_t made{0};
    };
    auto memo = std::make_shared<Memo>();
    auto key = std::make_shared<ulra::Computed<std::int32_t>>([memo, layer, width] {
      ViewRange r = drawn_view_range(layer);
      TickWindow tw = tick_window(r.offset_ms, r.span_ms, width());
      std::int32_t v = buffer_version().get();
      // The day labels ("12月18日" / "Dec 18") are words of the language.
      bool english = is_english();
      if (!(tw == memo->window) || v != memo->version || english != memo->english) {
        memo->window = tw;
        memo->version = v;
        memo->english = english;
        ++memo->key;
      }
      return memo->key;
    });
    auto listed = std::make_shared<ulra::Computed<std::shared_ptr<const Listed>>>(
        [memo, key, layer, width, last = std::shared_ptr<const Listed>()]() mutable {
          (void)key->get();
          auto next = std::make_shared<Listed>();
          ulra::untracked([&] {
            TickSource src;
            src.axis = fold_record();
            src.view_span = view_span_ms();
            src.buffer_start = buffer_start();
            src.recorded_span = recorded_span();
            src.has_segments = has_segments();
            const TickWindow& tw = memo->window;
            ViewRange r = drawn_view_range(layer);
            double reach = 30 / std::max(1.0, width()) * r.span_ms, s = src.view_span;
            for (const AppRun& run : app_runs()) {
              if (run.app.empty() || run.end_ms - run.start_ms < reach) continue;
              double a = axis_time_to_pos(run.start_ms, s), b = axis_time_to_pos(run.end_ms, s);
              if (b - a < reach || b < tw.start || a > tw.end) continue;
              next->badges.push_back(
                  {run.start_ms, run.end_ms,
                   std::ceil(zq::measure_words_width(app_display_name(run.app), 12, 400))});
            }
            for (const auto& [a, b] : unrecorded_gaps()) {
              if (axis_time_to_pos(b, s) < tw.start || axis_time_to_pos(a, s) > tw.end) continue;
              next->gaps.push_back({a, b});
            }
            next->gap_label_width =
                std::ceil(zq::measure_words_width(translate_text(u"未录制"), 11, 400));
            // A tick listed before with the same words and weight is the same row; both lists
            // run in time order.
            const std::vector<Row>* before = last ? &last->rows : nullptr;
            std::size_t at = 0;
            for (Tick& tick : tick_marks(src, tw.start, tw.end, tw.step)) {
              while (before && at < before->size() && (*before)[at].tick.time < tick.time) ++at;
              if (before && at < before->size() && (*before)[at].tick == tick) {
                next->rows.push_back((*before)[at]);
                continue;
              }
              double label_w =
                  std::ceil(zq::measure_words_width(tick.label, 10, tick.major ? 600 : 500));
              next->rows.push_back(Row{memo->made++, std::move(tick), label_w});
            }
          });
          last = next;
          return std::shared_ptr<const Listed>(next);
        });
    // Where they stand at the drawn range, worked out once a frame for every tick.
    auto clear_px = std::make_shared<ulra::Computed<ClearPx>>([layer, width, listed] {
      std::shared_ptr<const Listed> l = listed->get();
      double w = width(), s = view_span_ms();
      ViewRange r = on_whole_pixels(drawn_view_range(layer), w);
      auto px = [&](double t) {
        return r.span_ms > 0 ? (axis_time_to_pos(t, s) - r.offset_ms) / r.span_ms * w : 0;
      };
      ClearPx c;
      c.badges.reserve(l->badges.size());
      for (const auto& b : l->badges) c.badges.push_back({px(b[0]), px(b[1]), b[2]});
      c.gaps.reserve(l->gaps.size());
      for (const auto& [a, b] : l->gaps) c.gaps.push_back({px(a), px(b)});
      return c;
    });
    // The label's place among them at the drawn range, or none.
    auto place = [clear_px, width, listed](double x, double label_w) {
      const ClearPx& c = clear_px->get();
      return tick_label_x(x, label_w, width(), c.badges, c.gaps, listed->get()->gap_label_width);
    };
    ulra::EachOptions<Row, std::int32_t> o;
    o.items = [listed] { return listed->get()->rows; };
    o.key = [](const Row& r) { return r.id; };
    o.build = [width, place](ulra::View one, const ulra::Signal<Row>& item) {
      const Row row = item.untracked();
      const Tick& tick = row.tick;
      const double label_w = row.label_w;
      ulra::set_over(one, true);
      // The tick's x follows the drawn range every frame; the list only on a new window.
      auto x_of = [one, width, t = tick.time] {
        ViewRange r = on_whole_pixels(drawn_view_range(one), width());
        if (r.span_ms <= 0) return -1e6;
        return (axis_time_to_pos(t, view_span_ms()) - r.offset_ms) / r.span_ms * width();
      };
      ulra::set_drawn_off(one, ulra::Live<ulra::Point>::by([x_of] {
                            return ulra::Point{x_of(), 0};
                          }),
                          0);
      ulra::set_nowhere(
          one, ulra::Live<bool>::by([x_of, place, label_w] { return !place(x_of(), label_w); }));
      std::uint32_t a = tick.major ? 0x99 : 0x66;
      plain_box(one, -0.5, 30, 1, 2, pair_colour(0xffffff00u | a, 0x00000000u | a));
      // Minor ticks differ by weight only: the muted ink is too faint on the lighter
      // application bands for words this small.
      ulra::View label =
          line_text(one, tick.label, 10, ulra::Live<std::uint32_t>::by([] { return color_text(); }),
                    tick.major ? 600 : 500);
      ulra::set_over(label, true, 1,
                     std::array<std::optional<double>, 4>{0, 17, std::nullopt, std::nullopt});
      ulra::set_drawn_off(label, ulra::Live<ulra::Point>::by([x_of, place, label_w] {
                            double x = x_of();
                            double lx = place(x, label_w).value_or(x - label_w / 2);
                            return ulra::Point{lx - x, 0};
                          }),
                          0);
    };
    ulra::each(layer, std::move(o));
  });
}

}  // namespace rovel
