// The marker pins standing on the strip's top edge, and the playhead bubble: a label with the
// time of day over a stem through the strip, drawn as one outline.
#include "rovel/views/band_builders.h"

#include "motion/motion.h"
#include "rovel/model/app_state.h"
#include "rovel/model/controller.h"
#include "rovel/model/logs.h"
#include "rovel/model/overlay_state.h"
#include "rovel/model/player_state.h"
#include "rovel/model/segments.h"
#include "rovel/model/theme_colors.h"
#include "rovel/model/timeline.h"
#include "rovel/store/text_format.h"
#include "rovel/views/band_geometry.h"
#include "rovel/views/kit_parts.h"
#include "rovel/views/timeline_view.h"
#include "signals/graph.h"
#include "view/binding.h"
#include "view/builders.h"
#include "view/node_state.h"
#include "view/rows_in_view.h"
#include "view/tree.h"
#include "window_host/paint_support.h"
#include "zq/tokens.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <memory>
#include <tuple>
#include <vector>

namespace rovel {

namespace {

const char16_t* const kPinOutline =
    u"M8 20.5C8 20.5.75 13.2.75 8a7.25 7.25 0 0 1 14.5 0c0 5.2-7.25 12.5-7.25 12.5z";
const char16_t* const kPinHole = u"M5.4 8a2.6 2.6 0 1 0 5.2 0a2.6 2.6 0 1 0-5.2 0z";

// A pin is 16 wide; a crowded one keeps its shape and gives `width` as its own width, so that
// the node narrowed to its press area draws it at its size.
VectorPicture pin_picture(std::uint32_t body, std::uint32_t hole, double width) {
  VectorPicture p{width, 21, {}};
  PathShape shade_wide = path_shape(kPinOutline, 0x00000000u, 0x0000001au, 2.5);
  PathShape shade = path_shape(kPinOutline, 0x00000040u, 0x00000033u, 1.25);
  shade_wide.offset_y = 1.0;
  shade.offset_y = 1.0;
  p.shapes.push_back(shade_wide);
  p.shapes.push_back(shade);
  p.shapes.push_back(path_shape(kPinOutline, hole, hole, 1.25));
  p.shapes.push_back(path_shape(kPinOutline, body, 0, 0));
  p.shapes.push_back(path_shape(kPinHole, hole, 0, 0));
  return p;
}

}  // namespace

// The pictures are shared by every pin of the same colours and width (quarter pixels). A fade
// gives every frame colours of its own: the pictures used least lately go past a bound, which
// holds every width of a couple of looks (pins keep the pictures they show).
std::shared_ptr<void> pin_picture_of(std::uint32_t body, std::uint32_t hole, double width) {
  struct Made {
    std::shared_ptr<void> picture;
    std::uint64_t used{0};
  };
  static std::map<std::tuple<std::uint32_t, std::uint32_t, double>, Made> made;
  static std::uint64_t uses = 0;
  constexpr std::size_t kMost = 256;
  Made& slot = made[{body, hole, width}];
  slot.used = ++uses;
  if (!slot.picture) {
    slot.picture = std::make_shared<VectorPicture>(pin_picture(body, hole, width));
    if (made.size() > kMost) {
      std::vector<std::uint64_t> ages;
      for (const auto& [key, m] : made) ages.push_back(m.used);
      std::nth_element(ages.begin(), ages.begin() + kMost / 2, ages.end());
      const std::uint64_t keep_from = ages[kMost / 2];
      std::erase_if(made, [&](const auto& e) { return e.second.used < keep_from; });
    }
    pin_pictures_kept() = made.size();
  }
  return slot.picture;
}

std::size_t& pin_pictures_kept() {
  static std::size_t kept = 0;
  return kept;
}

namespace {

// A pin is as wide as the room before the next pin, 4 to 16 px on quarter pixels (a few
// pictures serve every crowded width); a crowded pin is dimmer.
double crowded_width(double x, std::optional<double> next_x) {
  if (!next_x) return 16.0;
  return std::round(std::clamp(*next_x - x, 4.0, 16.0) * 4) / 4;
}

std::shared_ptr<void> lane_pin_picture(double w) {
  std::uint32_t body = w >= 16 ? color_text() : theme_color(0x484a51ffu, 0xaeb3bbffu);
  return pin_picture_of(body, color_panel(), w);
}

// The pin popping in, drawn by its own row while it grows: the lane leaves it out meanwhile.
struct PinPop {
  ulra::Signal<double> marker{-1};
  std::shared_ptr<ulra::Motion> motion;
};

// The stretch of the axis whose markers get pins: the shown range with a quarter of a span
// each side, kept while the view stays inside it so that scrolling reuses the pins it made,
// and the cell of a few pixels in which at most one marker gets a pin: 4 px, the narrowest a
// crowded pin gets, so that no pin stands wholly under its neighbour's press area.
struct PinStretch {
  double lo{0}, hi{0}, cell{0}, span{0};
  bool operator==(const PinStretch&) const = default;
};

constexpr double kPinCellPx = 4, kPinMargin = 0.25;

// Where a pin stands in its layer and how wide its press area is.
struct PinPlace {
  double x{0}, width{16};
  bool operator==(const PinPlace&) const = default;
};

// The length of a pixel in axis time, the stretch's first pixel and the span the axis folds for.
struct PinScale {
  double pixel{0}, origin{0}, span{0};
  bool operator==(const PinScale&) const = default;
};

PinStretch pin_stretch_of(const ViewRange& r, double w, double span,
                          const std::optional<PinStretch>& previous) {
  if (r.span_ms <= 0 || w <= 0) return {};
  double cell = std::exp2(std::ceil(std::log2(kPinCellPx * r.span_ms / w)));
  if (previous && previous->cell == cell && previous->span == span && r.offset_ms >= previous->lo &&
      r.offset_ms + r.span_ms <= previous->hi)
    return *previous;
  double margin = r.span_ms * kPinMargin;
  return PinStretch{r.offset_ms - margin, r.offset_ms + r.span_ms + margin, cell, span};
}

// The pin under the pointer, drawn once more over the others in full colour.
ulra::Signal<std::optional<double>>& hovered_marker() {
  static ulra::Signal<std::optional<double>> s(std::nullopt);
  return s;
}

void marker_menu(double m, double x, double y) {
  double bs = buffer_start();
  MenuItems items;
  items.push_back(MenuItem{
      translate_text(u"移除这里的标记"), String{}, [m] {
        rewrite_markers(m);
        show_toast(translate_format(u"已移除 {0} 的标记", {clock_text(m, false)}), u"bookmark");
      }});
  items.push_back(std::nullopt);
  items.push_back(MenuItem{translate_text(u"从这里开始剪辑"), String{}, [t = m - bs] {
                             bool was = clip_mode().untracked();
                             set_clip_in(t);
                             if (!was)
                               clip_out().set(
                                   std::min(clip_in().untracked() + kClipLength, recorded_span()));
                             zoom_to_selection();
                           }});
  items.push_back(MenuItem{translate_text(u"剪辑到这里结束"), String{}, [t = m - bs] {
                             bool was = clip_mode().untracked();
                             set_clip_out(t);
                             if (!was)
                               clip_in().set(std::max(0.0, clip_out().untracked() - kClipLength));
                             zoom_to_selection();
                           }});
  open_overlay_menu_at(x, y, std::move(items));
}

// A pin whose centre lies this close to the label, or on it, is hidden by it.
constexpr double kPinUnderLabel = 4;

// A pin in full colour over the others, taking no presses: laid out only while `x` gives the
// strip x of its tip, which stands at `tip_y`.
void full_pin(ulra::View parent, double tip_y,
              std::function<std::optional<double>(ulra::View picture)> x) {
  parent.child([&](ulra::View over) {
    ulra::set_over(over, true, 1,
                   std::array<std::optional<double>, 4>{0, 0, std::nullopt, std::nullopt});
    ulra::set_presses(over, false);
    over.child([&](ulra::View picture) {
      ulra::set_over(picture, true, 1,
                     std::array<std::optional<double>, 4>{0, 0, std::nullopt, std::nullopt});
      ulra::set_width(picture, std::optional<double>(16.0));
      ulra::set_height(picture, std::optional<double>(21.0));
      ulra::set_picture(picture, ulra::Live<std::shared_ptr<void>>::by(
                                     [] { return pin_picture_of(color_text(), color_panel()); }));
      ulra::set_nowhere(picture, ulra::Live<bool>::by([x, picture] { return !x(picture); }));
      ulra::set_drawn_off(picture, ulra::Live<ulra::Point>::by([x, picture, tip_y] {
                            return ulra::Point{x(picture).value_or(0) - 8, tip_y - 20.5};
                          }),
                          0);
    });
  });
}

// The pin of a marker the playhead's label would hide, drawn again standing on the label's top
// edge (its tip one pixel above it). Only drawn: the pin on the strip under the label keeps the
// press, the menu and what a screen reader hears, and the bottom bar's marker button removes it.
void lifted_pin(ulra::View shown,
                std::shared_ptr<ulra::Computed<std::optional<std::pair<double, double>>>> under) {
  full_pin(shown, kBubbleTop - 1, [under](ulra::View) -> std::optional<double> {
    if (const auto& m = under->get()) return m->second;
    return std::nullopt;
  });
}

// The markers that get pins and where they stand, worked out once a step for the lane and
// every pin.
struct PinAxis {
  ulra::Computed<PinStretch> stretch;
  ulra::Computed<std::vector<double>> pinned;
  ulra::Computed<PinScale> scale;
  ulra::Computed<double> shift;
  ulra::Computed<std::vector<double>> pinned_x;
};

// The pinned markers of the view `layer` shows, and the layer drawn off to follow the view.
PinAxis pin_axis_of(ulra::View layer, const WidthGetter& width) {
  ulra::View shown = layer;
  ulra::Computed<PinStretch> stretch([shown, width](const std::optional<PinStretch>& previous) {
    return pin_stretch_of(drawn_view_range(shown), width(), view_span_ms(), previous);
  });
  ulra::Computed<std::vector<double>> pinned([stretch] {
    (void)buffer_version().get();
    const PinStretch& s = stretch.get();
    if (s.cell <= 0) return std::vector<double>{};
    return markers_on_axis(s.lo, s.hi, s.cell, s.span);
  });
  // Pins stand at whole pixels from the stretch's first pixel, and the layer is drawn off by
  // the view's pixels from there: a scroll moves the layer alone and leaves every pin as it was.
  ulra::Computed<PinScale> scale([shown, width, stretch] {
    ViewRange r = drawn_view_range(shown);
    double w = width();
    if (!(r.span_ms > 0) || !(w >= 1)) return PinScale{};
    double pixel = r.span_ms / w;
    return PinScale{pixel, std::round(stretch.get().lo / pixel), view_span_ms()};
  });
  ulra::Computed<double> shift([shown, scale] {
    const PinScale& k = scale.get();
    if (!(k.pixel > 0)) return 0.0;
    return k.origin - std::round(drawn_view_range(shown).offset_ms / k.pixel);
  });
  ulra::set_drawn_off(layer, ulra::Live<ulra::Point>::by([shift] {
                        return ulra::Point{shift.get(), 0};
                      }),
                      0);
  // The x of every pinned marker, in the list's order, worked out once a step for the lane
  // and every pin: a pin finds its own and its neighbour's by a search of the list.
  ulra::Computed<std::vector<double>> pinned_x([pinned, scale] {
    const std::vector<double>& ms = pinned.get();
    const PinScale& k = scale.get();
    std::vector<double> xs(ms.size(), 0.0);
    if (!(k.pixel > 0)) return xs;
    const FoldAxis* fold = fold_record();
    const double bs = buffer_start();
    for (size_t i = 0; i < ms.size(); ++i)
      xs[i] = axis_time_to_pos(fold, ms[i] - bs, k.span) / k.pixel - k.origin;
    return xs;
  });
  return PinAxis{stretch, pinned, scale, shift, pinned_x};
}

// A pin's x and its press width: as wide as the room before the next pin.
struct PinPlaceOf {
  ulra::Computed<std::vector<double>> pinned, pinned_x;
  PinPlace operator()(double m) const {
    const std::vector<double>& ms = pinned.get();
    auto it = std::lower_bound(ms.begin(), ms.end(), m);
    if (it == ms.end() || *it != m) return PinPlace{};
    const std::vector<double>& xs = pinned_x.get();
    size_t i = static_cast<size_t>(it - ms.begin());
    std::optional<double> next;
    if (i + 1 < xs.size()) next = xs[i + 1];
    return PinPlace{xs[i], crowded_width(xs[i], next)};
  }
};

// The one lane node that draws every pin but the one popping in.
void pin_lane(ulra::View layer, const PinAxis& axis, const WidthGetter& width,
              const std::shared_ptr<PinPop>& popping) {
  ulra::Computed<std::vector<double>> pinned = axis.pinned, pinned_x = axis.pinned_x;
  ulra::Computed<double> shift = axis.shift;
  layer.child([&](ulra::View lane) {
    ulra::set_over(lane, true, 1,
                   std::array<std::optional<double>, 4>{0, 0, std::nullopt, std::nullopt});
    // As wide as the strip: a node of no width is culled with all it draws.
    ulra::set_width(lane, ulra::Live<std::optional<double>>::by(
                              [width] { return std::optional<double>(width()); }));
    ulra::set_height(lane, std::optional<double>(21.0));
    ulra::set_presses(lane, false);
    ulra::set_clips(lane, false);
    ulra::set_drawn_off(lane, ulra::Point{0, -21.5}, 0);
    ulra::set_picture(
        lane,
        ulra::Live<std::shared_ptr<void>>::by([lane, pinned, pinned_x, shift, width, popping] {
          const std::vector<double>& ms = pinned.get();
          const std::vector<double>& xs = pinned_x.get();
          double w = width(), dx = shift.get();
          double left_out = -1;
          if (double m = popping->marker.get();
              m >= 0 && popping->motion && popping->motion->value_on(lane).first < 1)
            left_out = m;
          auto picture = std::make_shared<VectorPicture>();
          picture->width = w;
          picture->height = 21;
          picture->placed.reserve(ms.size());
          for (size_t i = 0; i < ms.size(); ++i) {
            double x = xs[i];
            if (x + dx < 0 || x + dx > w || ms[i] == left_out) continue;
            std::optional<double> next;
            if (i + 1 < xs.size()) next = xs[i + 1];
            picture->placed.push_back({lane_pin_picture(crowded_width(x, next)), x - 8, 0});
          }
          return std::static_pointer_cast<void>(picture);
        }));
  });
}

// A row's pop: the pin of the marker just added grows from 30% about its tip, once, whichever
// row it lands in. The motion is read only once it ran, so pins at rest keep a plain scale.
struct RowPop {
  std::shared_ptr<ulra::Motion> pop;
  ulra::Signal<bool> popped;
};

template <class Marker>
RowPop row_pop(ulra::View row, const ulra::Signal<MarkerRow>& item, Marker marker,
               const std::shared_ptr<PinPop>& popping) {
  auto pop = std::make_shared<ulra::Motion>(1.0);
  ulra::Signal<bool> popped(false);
  auto pop_if_new = [pop, popped, row, popping](double m) {
    if (m != last_marker_time() || reduced_motion()) return;
    last_marker_time() = -1;
    popped.set(true);
    popping->motion = pop;
    popping->marker.set(m);
    pop->jump(0.3);
    pop->go(1.0, ulra::Way::curve(220, 1, 0), row.tree_now());
  };
  pop_if_new(item.peek().marker);
  // Only a row handed the marker just added reacts: a zoom step hands hundreds of rows
  // other markers.
  ulra::watch<std::optional<double>>(
      row,
      [marker]() -> std::optional<double> {
        double m = marker();
        if (m != last_marker_time()) return std::nullopt;
        return m;
      },
      [pop_if_new](const std::optional<double>& m) {
        if (m) pop_if_new(*m);
      },
      false);
  return RowPop{pop, popped};
}

// The pin's press, scale, picture while it pops in, size, and place on the strip.
template <class Marker, class Parked, class XOf, class PinW>
void pin_on_strip(ulra::View pin, const ulra::Signal<MarkerRow>& at,
                  const ulra::Live<String>& label_of, const RowPop& p,
                  const std::shared_ptr<PinPop>& popping, const WidthGetter& width,
                  const ulra::Computed<double>& shift, Marker marker, Parked parked, XOf x_of,
                  PinW pin_w) {
  auto pop = p.pop;
  ulra::Signal<bool> popped = p.popped;
  make_pressable(
      pin, label_of, [at] { seek_to(at.untracked().marker - buffer_start()); }, false);
  ulra::set_scale(pin, ulra::Live<double>::by([pop, popped, pin] {
                    if (!popped.get()) return 1.0;
                    return pop->value_on(pin).first;
                  }),
                  ulra::ScaleOrigin{0, 0.5, 0.976}, 0);
  // The row draws its pin only while it pops in; the lane draws it the rest of the time.
  ulra::set_picture(
      pin, ulra::Live<std::shared_ptr<void>>::by([pin_w, pop, popped, pin, popping,
                                                  marker]() -> std::shared_ptr<void> {
        if (!popped.get() || popping->marker.get() != marker() || pop->value_on(pin).first >= 1)
          return nullptr;
        return lane_pin_picture(pin_w());
      }));
  ulra::set_width(pin, ulra::Live<std::optional<double>>::by(
                           [pin_w] { return std::optional<double>(pin_w()); }));
  ulra::set_height(pin, std::optional<double>(21.0));
  ulra::set_clips(pin, false);
  ulra::set_nowhere(pin, ulra::Live<bool>::by([x_of, width, shift, parked] {
                      if (parked()) return true;
                      double x = x_of() + shift.get();
                      return x < 0 || x > width();
                    }));
  // A crowded pin scales about the middle of its narrower node while it pops in: moved by
  // what that puts its tip off by, so that the tip stays at the marker.
  ulra::set_drawn_off(pin, ulra::Live<ulra::Point>::by([x_of, pop, popped, pin, pin_w] {
                        double off = 0;
                        if (popped.get()) off = (8 - pin_w() / 2) * (1 - pop->value_on(pin).first);
                        return ulra::Point{x_of() - 8 + off, -21.5};
                      }),
                      0);
}

// The pin's menu, its tip, and the pin under the pointer told to the hovered marker.
template <class Marker, class Parked>
void pin_menu_tip_and_hover(ulra::View pin, const ulra::Signal<MarkerRow>& at,
                            const std::shared_ptr<ulra::Computed<String>>& label, Marker marker,
                            Parked parked) {
  pin.on_secondary_press([at](const ulra::SecondaryPress& e) {
    marker_menu(at.untracked().marker, e.window_x, e.window_y);
  });
  // The tip follows the label, and whether the row is parked, only while it may show: a
  // zoom step hands hundreds of rows new markers or parks them, and each tip would
  // otherwise weigh again whether to show.
  auto is_parked = std::make_shared<ulra::Computed<bool>>(parked);
  attach_tip(pin, ulra::Live<String>::by([label, is_parked, pin] {
               auto text = [&] { return is_parked->get() ? String{} : label->get(); };
               if (pin.hovered() != 0 || ulra::focused(pin) != 0) return text();
               return ulra::untracked(text);
             }),
             String{});
  auto hovered_now = std::make_shared<std::optional<double>>();
  auto show_hover = [hovered_now](std::optional<double> m) {
    if (*hovered_now == m) return;
    if (*hovered_now && hovered_marker().untracked() == *hovered_now)
      hovered_marker().set(std::nullopt);
    *hovered_now = m;
    if (m) hovered_marker().set(m);
  };
  ulra::watch<std::optional<double>>(
      pin,
      [pin, marker]() -> std::optional<double> {
        if (pin.hovered() == 0) return std::nullopt;
        return marker();
      },
      [show_hover](const std::optional<double>& m) { show_hover(m); }, false);
}

// One row of the pins: the marker it is handed, or parked, shown nowhere, without one.
void marker_row(ulra::View row, const ulra::Signal<MarkerRow>& item, const WidthGetter& width,
                const PinPlaceOf& place_of, const ulra::Computed<double>& shift,
                const std::shared_ptr<PinPop>& popping) {
  ulra::Signal<MarkerRow> at = item;
  auto marker = [at] { return at.get().marker; };
  ulra::set_over(row, true, 1,
                 std::array<std::optional<double>, 4>{0, 0, std::nullopt, std::nullopt});
  // Worked out once a frame for all that read it: a long marker list makes many pins.
  // Crowded pins narrow to the room before the next pin, so each keeps a press area.
  auto place = std::make_shared<ulra::Computed<PinPlace>>([place_of, marker] {
    const double m = marker();
    return std::isfinite(m) ? place_of(m) : PinPlace{};
  });
  auto parked = [marker] { return !std::isfinite(marker()); };
  auto x_of = [place] { return place->get().x; };
  auto pin_w = [place] { return place->get().width; };
  auto label = std::make_shared<ulra::Computed<String>>([marker] {
    const double m = marker();
    return std::isfinite(m) ? clock_text(m, false) : String{};
  });
  auto label_of = ulra::Live<String>::by([label] { return label->get(); });
  const RowPop p = row_pop(row, item, marker, popping);
  // The row is the pin: one node that is pressed, read out and drawn, so that a long
  // marker list costs a node a pin rather than one for each part of it.
  ulra::View pin = row;
  pin_on_strip(pin, at, label_of, p, popping, width, shift, marker, parked, x_of, pin_w);
  pin_menu_tip_and_hover(pin, at, label, marker, parked);
}

}  // namespace

bool a_pin_is_hovered() { return hovered_marker().get().has_value(); }

void band_marker_pins(const ulra::View& strip, const WidthGetter& width) {
  strip.child([&](ulra::View layer) {
    ulra::set_over(layer, true, 1,
                   std::array<std::optional<double>, 4>{0, 0, std::nullopt, std::nullopt});
    const PinAxis axis = pin_axis_of(layer, width);
    ulra::Computed<double> shift = axis.shift;
    PinPlaceOf place_of{axis.pinned, axis.pinned_x};
    // Pins are keyed by a row number that a marker keeps while it stays pinned; a marker that
    // comes takes the number of one that went. A zoom step or a move past the stretch thus hands
    // the rows it has new markers instead of making hundreds of pins again.
    // Rows a zoom step leaves without a marker are parked, shown nowhere, for the next step
    // that pins more markers: gliding in and out hands rows markers instead of making them.
    // Every pin is drawn by one lane node: the pin pictures placed once per pin, so that a zoom
    // step re-places one node's paint rather than recording a node per pin. The rows below
    // keep the presses, the menu, the tooltip and what a screen reader hears.
    auto popping = std::make_shared<PinPop>();
    pin_lane(layer, axis, width, popping);
    auto rows = std::make_shared<MarkerRows>();
    rows->parks = true;
    ulra::EachOptions<MarkerRow, std::int32_t> o;
    ulra::Computed<std::vector<double>> pinned = axis.pinned;
    o.items = [pinned, rows] { return rows->assign(pinned.get()); };
    o.key = [](const MarkerRow& p) { return p.index; };
    o.build = [width, place_of, shift, popping](ulra::View row,
                                                const ulra::Signal<MarkerRow>& item) {
      marker_row(row, item, width, place_of, shift, popping);
    };
    ulra::each(layer, std::move(o));
    // A zoom step hands hundreds of rows new markers: the rows whose pins stand outside the
    // strip, or are parked, say and draw nothing, and catch up once they show again.
    ulra::follow_laid_rows(*layer.tree, layer.slot);
    // Inside the drawn-off layer: its shift is taken back out.
    full_pin(layer, -1, [width, shift](ulra::View picture) -> std::optional<double> {
      std::optional<double> h = hovered_marker().get();
      if (!h) return std::nullopt;
      double x = band_x_of(picture, *h - buffer_start(), width());
      if (x < 0 || x > width()) return std::nullopt;
      return x - shift.get();
    });
  });
}

void playhead_bubble(const ulra::View& strip, const WidthGetter& width) {
  strip.child([&](ulra::View layer) {
    ulra::set_over(layer, true, 1,
                   std::array<std::optional<double>, 4>{0, 0, std::nullopt, std::nullopt});
    ulra::set_presses(layer, false);
    double extra = std::ceil(zq::measure_words_width(u".000", 11, 600));
    auto p = std::make_shared<ulra::Motion>(0.0);
    ulra::watch<bool>(
        layer, [] { return frame_stepped().get(); },
        [p, layer](const bool& on) {
          p->go(on ? 1.0 : 0.0, ulra::Way::curve(reduced_motion() ? 1 : 160, 1, 0),
                layer.tree_now());
        },
        false);
    auto progress = [p, layer] { return p->value_on(layer).first; };
    // The label is 62 wide by design; a face whose digits run wider widens it to fit.
    double base =
        std::max(kBubbleWidth, std::ceil(zq::measure_words_width(u"00:00:00", 11, 600)) + 12);
    auto c_of = [progress, extra, base] { return base + extra * progress(); };
    auto x_at = [layer, width](double ms) -> std::optional<double> {
      double w = width();
      ViewRange r = on_whole_pixels(drawn_view_range(layer), w);
      double a = axis_time_to_pos(ms, view_span_ms());
      if (r.span_ms <= 0 || a < r.offset_ms || a > r.offset_ms + r.span_ms) return std::nullopt;
      return std::max(1.0, std::min(w * (a - r.offset_ms) / r.span_ms, std::max(1.0, w - 1)));
    };
    auto x_in_view = [layer, x_at] { return x_at(playhead_ms_at(layer)); };
    // The player asks where a later playhead would stand before it moves the one drawn.
    static int installed = 0;
    const int mine = ++installed;
    playhead_column() = [x_at](double ms) -> std::optional<double> {
      std::optional<double> x = ulra::untracked([&] { return x_at(ms); });
      if (!x) return std::nullopt;
      return std::floor(*x * ulra::window_scale() + 0.5);
    };
    layer.on_gone([mine] {
      if (installed == mine) playhead_column() = nullptr;
    });
    struct Geometry {
      double width{0}, notch{0};
      bool operator==(const Geometry&) const = default;
    };
    auto geometry = std::make_shared<ulra::Computed<Geometry>>([x_in_view, c_of, width] {
      double c = c_of(), x = x_in_view().value_or(0);
      double left = bubble_left(x, c, width());
      return Geometry{std::round(c * 20) / 20,
                      std::round(std::clamp(x - 1 - left, 0.0, std::max(0.0, c - 2)) * 20) / 20};
    });
    // The marker whose pin would stand under the label (the one nearest the playhead), with
    // its x on the strip.
    auto under = std::make_shared<ulra::Computed<std::optional<std::pair<double, double>>>>(
        [layer, width, x_in_view, c_of]() -> std::optional<std::pair<double, double>> {
          (void)buffer_version().get();
          std::optional<double> x = x_in_view();
          double w = width();
          ViewRange r = on_whole_pixels(drawn_view_range(layer), w);
          if (!x || !(r.span_ms > 0) || !(w > 0)) return std::nullopt;
          double c = c_of(), left = bubble_left(*x, c, w), per_px = r.span_ms / w;
          double span = view_span_ms(), bs = buffer_start();
          std::optional<std::pair<double, double>> best;
          for (double m :
               markers_on_axis(r.offset_ms + (left - kPinUnderLabel) * per_px,
                               r.offset_ms + (left + c + kPinUnderLabel) * per_px, per_px, span)) {
            double mx = (axis_time_to_pos(m - bs, span) - r.offset_ms) / per_px;
            if (!best || std::fabs(mx - *x) < std::fabs(best->second - *x)) best = {m, mx};
          }
          return best;
        });
    ulra::show(
        layer, [] { return has_segments(); },
        [&](ulra::View shown) {
          shown.child([&](ulra::View bubble) {
            ulra::set_over(bubble, true, 1,
                           std::array<std::optional<double>, 4>{0, 0, std::nullopt, std::nullopt});
            ulra::set_width(bubble, ulra::Live<std::optional<double>>::by(
                                        [c_of] { return std::optional<double>(c_of()); }));
            ulra::set_height(bubble, std::optional<double>(kBubbleShape));
            ulra::set_nowhere(bubble, ulra::Live<bool>::by([x_in_view] { return !x_in_view(); }));
            ulra::set_drawn_off(bubble, ulra::Live<ulra::Point>::by([x_in_view, c_of, width] {
                                  double x = x_in_view().value_or(0);
                                  return ulra::Point{bubble_left(x, c_of(), width()), kBubbleTop};
                                }),
                                0);
            ulra::set_picture(
                bubble, ulra::Live<std::shared_ptr<void>>::by([geometry] {
                  Geometry g = geometry->get();
                  VectorPicture pic =
                      icon_of_path(bubble_path(g.width, kBubbleLabel, kBubbleShape, g.notch),
                                   g.width, kBubbleShape, 0);
                  return std::static_pointer_cast<void>(std::make_shared<VectorPicture>(pic));
                }));
            ulra::set_tint(bubble, ulra::Live<std::uint32_t>::by([] { return color_text(); }));
            bubble.child([&](ulra::View text_box) {
              ulra::set_width(text_box, ulra::Live<std::optional<double>>::by(
                                            [c_of] { return std::optional<double>(c_of()); }));
              ulra::set_height(text_box, std::optional<double>(kBubbleLabel));
              ulra::set_lines_up(text_box, std::optional<ulra::LinesUp>(ulra::LinesUp::center));
              ulra::set_lies_along(text_box, ulra::LiesAlong::center);
              text_box.child([&](ulra::View row) {
                ulra::set_row(row, true);
                ulra::set_padding(row, ulra::Insets{0, 0, 0, 0.5});
                part_text(row, ulra::Live<String>::by([layer] {
                            return clock_text(buffer_start() + playhead_ms_at(layer), false);
                          }),
                          11, ulra::Live<std::uint32_t>::by([] { return color_page(); }), 600);
                row.child([&](ulra::View clip) {
                  ulra::set_width(clip, ulra::Live<std::optional<double>>::by([extra, progress] {
                                    return std::optional<double>(extra * progress());
                                  }));
                  ulra::set_shrink(clip, 0.0);
                  ulra::set_clips(clip, true);
                  ulra::set_min_width(clip, std::optional<double>(0.0), 0);
                  clip.child([&](ulra::View inner) {
                    ulra::set_width(inner, std::optional<double>(extra));
                    ulra::set_shrink(inner, 0.0);
                    // Hidden at rest: no new words every frame while playing.
                    part_text(inner, ulra::Live<String>::by([layer, progress] {
                                if (progress() <= 0) return String{};
                                return ms_fraction_text(buffer_start() + playhead_ms_at(layer));
                              }),
                              11, ulra::Live<std::uint32_t>::by([progress] {
                                return mix_rgba(color_page() & 0xffffff00u, color_page(),
                                                progress());
                              }),
                              600);
                  });
                });
              });
            });
          });
          lifted_pin(shown, under);
        });
  });
}

}  // namespace rovel
