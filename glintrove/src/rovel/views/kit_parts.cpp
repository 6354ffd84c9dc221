/*
 * Builds the small controls that the views are made of: texts, icons, dividers, tips and several
 * kinds of button. The buttons go through part_pressable, which makes the child, lets
 * make_pressable give it focus, a spoken name and a press handler, and then runs a content builder
 * for the look. Inside that builder hover_press_motion starts the hover and press motions, and the
 * colour closures read them so that fills and inks follow the animation. Builders run during the
 * call and may capture by reference; live closures run later and hold their views, motions and
 * flags by value.
 */
#include "rovel/views/kit_parts.h"

#include "zq/icons.h"
#include "zq/tips.h"

#include <cmath>
#include <utility>

#include "rovel/common/kit_pictures.h"
#include "rovel/model/app_state.h"
#include "rovel/model/region.h"
#include "rovel/model/theme_colors.h"
#include "view/builders.h"
#include "view/describe.h"
#include "view/node_state.h"
#include "window/access_records.h"
#include "zq/tips.h"

namespace rovel {
namespace {

// A Live holds either a plain value (alternative 0) or a function that computes one (alternative
// 1). The kind is tested first because std::get throws when asked for the alternative that is not
// held.
template <class T>
T read_live(const ulra::Live<T>& live) {
  if (live.is_constant()) return std::get<0>(live.value);
  return std::get<1>(live.value)();
}

// Gives both kinds of Live the same shape, a function to call. Nothing is read until that call, so
// a computed value is fresh each time.
template <class T>
std::function<T()> getter_of(ulra::Live<T> live) {
  return [live = std::move(live)] { return read_live(live); };
}

// Colours are 0xRRGGBBAA, with alpha in the lowest byte: 0xffffff1a with alpha 0 becomes
// 0xffffff00.
uint32_t with_alpha(uint32_t colour, uint32_t alpha) { return (colour & 0xFFFFFF00u) | alpha; }

void centre_both(ulra::View v) {
  ulra::set_lines_up(v, std::optional<ulra::LinesUp>(ulra::LinesUp::center));
  ulra::set_lies_along(v, ulra::LiesAlong::center);
}

// Under reduced motion a glide lasts 1 ms instead of being skipped, so callers still run the same
// motion to the same end: 180 becomes 1.
double glide_ms(double ms) { return reduced_motion() ? 1 : ms; }

}  // namespace

// Draws an edge only while `v` has focus. `colour` is called at that time and not stored as a
// value, so the edge follows a theme change.
void focus_edge(ulra::View v, std::function<uint32_t()> colour) {
  ulra::set_edge(v, ulra::Live<ulra::Edge>::by([v, colour = std::move(colour)] {
                   return ulra::is_focused(v) ? ulra::Edge{1.5, colour()} : ulra::Edge{};
                 }));
}

// Hover runs from 0 at rest to 1, while press is a scale that rests at 1 and goes down to 0.97.
// Both are read on the view the motions were made for.
double HoverPress::hover_now() const { return hover->value_on(view).first; }
double HoverPress::press_now() const { return press->value_on(view).first; }

// At hover 0 the ground is the same colour with no alpha, so it fades in without a change of hue.
// On dark the full fill is white at alpha 0x1a, 26 of 255 or about a tenth.
uint32_t icon_button_ground(bool on_dark, double hover) {
  uint32_t c = on_dark ? 0xffffff1au : color_border();
  return mix_rgba(with_alpha(c, 0), c, hover);
}

// `danger` is tested first, so `quiet` makes no difference to a dangerous button. Its red stays
// the same and only the alpha rises on hover, from 0x24 to 0x38 or from 0x1a to 0x2b by theme. A
// quiet button starts clear; the others always show a fill.
uint32_t text_button_ground(bool quiet, bool danger, double hover) {
  if (danger)
    return mix_rgba(theme_color(0xff4d4d24, 0xe5383b1a), theme_color(0xff4d4d38, 0xe5383b2b),
                    hover);
  uint32_t b = color_border();
  return quiet ? mix_rgba(with_alpha(b, 0), b, hover) : mix_rgba(b, color_border_strong(), hover);
}

ulra::View part_text(ulra::View parent, ulra::Live<String> text, double size,
                     ulra::Live<uint32_t> colour, int32_t weight) {
  return parent.child([&](ulra::View v) {
    ulra::TextLook look;
    look.size = size;
    look.weight = weight;
    look.line_height = part_text_line_height(size);
    ulra::set_words(v, std::move(text));
    ulra::set_words_look(v, look);
    ulra::set_ink(v, std::move(colour));
  });
}

// The content builder runs after make_pressable, so it can override what that set or add a press
// handler of its own. A null builder is allowed and leaves a bare pressable view.
ulra::View part_pressable(ulra::View parent, ulra::Live<String> label, std::function<void()> action,
                          std::function<void(ulra::View)> content, bool keeps_region) {
  return parent.child([&](ulra::View v) {
    make_pressable(v, std::move(label), std::move(action), keeps_region);
    if (content) content(v);
  });
}

void make_pressable(ulra::View v, ulra::Live<String> label, std::function<void()> action,
                    bool keeps_region) {
  ulra::set_presses(v, true);
  ulra::set_focusable_with(v, true, 3, 1);
  // A fixed or a computed label ends up as a getter that is called inside the live record, so the
  // spoken name follows a label that changes, such as that of play and pause.
  std::function<String()> text = getter_of(std::move(label));
  ulra::set_says(v, ulra::Live<std::shared_ptr<const ulra::SaysRecord>>::by(
                        [text] { return ulra::access_info(ulra::kRoleButton, text()); }));
  // Region mode ends before the action runs, so an action that starts it again is not undone. A
  // null action is allowed, and the press then does no more than end the mode.
  v.on_press([action = std::move(action), keeps_region] {
    if (!keeps_region) end_region_mode();
    if (action) action();
  });
}

// Both motions start at their resting values, 0 for hover and 1 for press. They are shared
// pointers because the watchers, the scale closure and the returned copy all have to reach the
// same two motions after this call ends.
HoverPress hover_press_motion(ulra::View view) {
  HoverPress hp{std::make_shared<ulra::Motion>(0.0), std::make_shared<ulra::Motion>(1.0), view};
  // Focus and a held press count as hover, so a button reached from the keyboard lights up just as
  // it does under the pointer.
  ulra::watch<bool>(
      view, [view] { return view.hovered() != 0 || view.pressed() || ulra::is_focused(view); },
      [hover = hp.hover, view](const bool& on) {
        hover->go(on ? 1.0 : 0.0, ulra::Way::curve(glide_ms(100), 1, 0), view.tree_now());
      },
      false);
  ulra::watch<bool>(
      view, [view] { return view.pressed(); },
      [press = hp.press, view](const bool& pressed) {
        // With reduced motion the scale is put at 1 whether the button is held or not, so it never
        // shrinks; otherwise a held button goes to 0.97, which shows a 32-high one at about 31.
        if (reduced_motion()) {
          press->jump(1.0);
        } else {
          press->go(pressed ? 0.97 : 1.0, ulra::Way::curve(100, 1, 0), view.tree_now());
        }
      },
      false);
  // Bound here for every caller. One that wants no shrinking sets a fixed scale after this call,
  // as the consent sheet's link does.
  ulra::set_scale_at(view, ulra::Live<double>::by([hp] { return hp.press_now(); }));
  return hp;
}

ulra::View part_icon_button(ulra::View parent, ulra::Live<String> icon, ulra::Live<String> label,
                            std::function<void()> action, IconButtonLook look) {
  // Without a tip text of its own the button shows its label as the tip. The copy has to be taken
  // before `label` is moved into the call below.
  ulra::Live<String> tip = look.tip_text ? *look.tip_text : label;
  return part_icon_button_full(parent, std::move(icon), std::move(label), std::move(action),
                               look.width, look.height, look.icon_size, look.on_dark == 1,
                               look.shortcut, look.placement, std::move(tip));
}

// The colours for `on_dark` are fixed and ignore the theme, since the surface under such a button
// is dark in either one. The closing `false` means that a press ends region mode.
ulra::View part_icon_button_full(ulra::View parent, ulra::Live<String> icon,
                                 ulra::Live<String> label, std::function<void()> action,
                                 double width, double height, double icon_size, bool on_dark,
                                 const String& shortcut, int32_t placement,
                                 ulra::Live<String> tip_text) {
  return part_pressable(
      parent, std::move(label), std::move(action),
      [&](ulra::View v) {
        HoverPress hp = hover_press_motion(v);
        ulra::set_width(v, std::optional<double>(width));
        ulra::set_height(v, std::optional<double>(height));
        ulra::set_radius(v, 6.0);
        centre_both(v);
        focus_edge(v, [on_dark] { return on_dark ? 0xffffffb3u : color_text_soft(); });
        ulra::set_ground(v, ulra::Live<uint32_t>::by([hp, on_dark] {
                           return icon_button_ground(on_dark, hp.hover_now());
                         }));
        part_icon(v, std::move(icon), icon_size, ulra::Live<uint32_t>::by([hp, on_dark] {
                    double h = hp.hover_now();
                    return on_dark ? mix_rgba(0xa4a8b0ffu, 0xedeef0ffu, h)
                                   : mix_rgba(color_text_secondary(), color_text(), h);
                  }));
        attach_tip(v, std::move(tip_text), shortcut, placement);
      },
      false);
}

ulra::View part_text_button(ulra::View parent, ulra::Live<String> label,
                            std::function<void()> action, const String& icon, bool quiet,
                            bool compact, bool danger) {
  // The label is needed twice, as the spoken name and as the drawn words. It is moved into
  // part_pressable before the builder runs, so the words need this copy.
  ulra::Live<String> text = label;
  return part_pressable(
      parent, std::move(label), std::move(action),
      [&](ulra::View v) {
        HoverPress hp = hover_press_motion(v);
        ulra::set_row(v, true);
        ulra::set_height(v, std::optional<double>(compact ? 28.0 : 32.0));
        ulra::set_padding(v, compact ? ulra::Insets{9, 0, 10, 0} : ulra::Insets{12, 0, 12, 0});
        ulra::set_gap(v, compact ? 6.0 : 7.0);
        ulra::set_radius(v, compact ? 6.0 : 8.0);
        ulra::set_lines_up(v, std::optional<ulra::LinesUp>(ulra::LinesUp::center));
        focus_edge(v, [] { return color_text_soft(); });
        ulra::set_ground(v, ulra::Live<uint32_t>::by([hp, quiet, danger] {
                           return text_button_ground(quiet, danger, hp.hover_now());
                         }));
        // The order of tests matches text_button_ground: danger first, then quiet. Only a quiet
        // button's ink changes on hover; the other two show hover through the ground alone. The
        // icon and the words share it.
        auto ink = [hp, quiet, danger]() -> uint32_t {
          if (danger) return theme_color(0xff7d7dff, 0xb91c1cff);
          if (!quiet) return color_text();
          return mix_rgba(color_text_secondary(), color_text(), hp.hover_now());
        };
        // With no icon no child is made at all, so the row's gap does not push the words to the
        // right.
        if (!icon.empty()) part_icon(v, icon, compact ? 14 : 16, ulra::Live<uint32_t>::by(ink));
        part_text(v, std::move(text), compact ? 12 : 13, ulra::Live<uint32_t>::by(ink), 500);
      },
      false);
}

ulra::View part_primary_button(ulra::View parent, ulra::Live<String> title,
                               std::function<void()> action, const String& icon,
                               std::optional<ulra::Live<String>> subtitle) {
  // Copied for the drawn words, as `title` itself is moved into the spoken name.
  ulra::Live<String> text = title;
  return part_pressable(
      parent, std::move(title), std::move(action),
      [&](ulra::View v) {
        HoverPress hp = hover_press_motion(v);
        ulra::set_row(v, true);
        ulra::set_height(v, std::optional<double>(32.0));
        ulra::set_padding(v, ulra::Insets{12, 0, 12, 0});
        ulra::set_gap(v, 7.0);
        ulra::set_radius(v, 8.0);
        ulra::set_lines_up(v, std::optional<ulra::LinesUp>(ulra::LinesUp::center));
        // The ground is the text colour, so the focus edge is muted to stay visible against it.
        focus_edge(v, [] { return color_text_muted(); });
        ulra::set_ground(v, ulra::Live<uint32_t>::by([hp] {
                           return mix_rgba(color_text(), color_contrast(), hp.hover_now());
                         }));
        if (!icon.empty())
          part_icon(v, icon, 16, ulra::Live<uint32_t>::by([] { return color_page(); }));
        part_text(v, std::move(text), 13, ulra::Live<uint32_t>::by([] { return color_page(); }),
                  600);
        // The subtitle has the same kind of ink as the title but at alpha 0x9e, 158 of 255, so it
        // reads as secondary on the filled ground.
        if (subtitle)
          part_text(v, std::move(*subtitle), 12,
                    ulra::Live<uint32_t>::by([] { return theme_color(0x1112149e, 0xffffff9e); }),
                    400);
      },
      false);
}

// The glyph changes shape between play (0) and pause (1). The button keeps no state: a press only
// calls `action`, and the glyph moves when `playing` changes, so an action that fails to start
// playback leaves it as it was.
void play_pause_button(ulra::View parent, std::function<void()> action,
                       std::function<bool()> playing, bool on_dark) {
  auto label = [playing] { return translate_text(playing() ? u"暂停" : u"播放"); };
  part_pressable(
      parent, ulra::Live<String>::by(label), std::move(action),
      [&](ulra::View v) {
        HoverPress hp = hover_press_motion(v);
        // Starting from the present state makes a button mounted during playback show pause at
        // once instead of gliding to it. The read is untracked because the watch below handles
        // later changes.
        auto morph = std::make_shared<ulra::Motion>(ulra::untracked(playing) ? 1.0 : 0.0);
        ulra::watch<bool>(
            v, playing,
            [morph, v](const bool& on) {
              morph->go(on ? 1.0 : 0.0, ulra::Way::curve(glide_ms(180), 1, 0), v.tree_now());
            },
            false);
        ulra::set_width(v, std::optional<double>(36.0));
        ulra::set_height(v, std::optional<double>(32.0));
        ulra::set_radius(v, 6.0);
        centre_both(v);
        focus_edge(v, [on_dark] { return on_dark ? 0xffffffb3u : color_text_soft(); });
        ulra::set_ground(v, ulra::Live<uint32_t>::by([hp, on_dark] {
                           return icon_button_ground(on_dark, hp.hover_now());
                         }));
        v.child([&](ulra::View glyph) {
          ulra::set_width(glyph, std::optional<double>(20.0));
          ulra::set_height(glyph, std::optional<double>(20.0));
          // A new picture is made for each value of the motion, so during the 180 ms glide the
          // glyph is drawn at the shapes in between.
          ulra::set_picture(glyph, ulra::Live<std::shared_ptr<void>>::by([morph, glyph] {
                              return std::shared_ptr<void>(std::make_shared<VectorPicture>(
                                  play_pause_picture(morph->value_on(glyph).first)));
                            }));
          ulra::set_tint(glyph, ulra::Live<uint32_t>::by(
                                    [on_dark] { return on_dark ? 0xedeef0ffu : color_text(); }));
        });
      },
      false);
  (void)label;
}

void part_icon(ulra::View parent, ulra::Live<String> icon, double size, ulra::Live<uint32_t> tint) {
  parent.child([&](ulra::View v) {
    ulra::set_width(v, std::optional<double>(size));
    ulra::set_height(v, std::optional<double>(size));
    centre_both(v);
    // The name is read in two places, for the picture and for the key that scripts look up, so one
    // getter serves both and they change together.
    std::function<String()> name = getter_of(std::move(icon));
    std::function<uint32_t()> tint_of = getter_of(std::move(tint));
    // Known names show the app's own picture; others are the component library's to draw.
    ulra::set_picture(
        v, ulra::Live<std::shared_ptr<void>>::by([name, size] {
          // Read once, so that both lookups below work on the same name.
          String n = name();
          std::optional<VectorPicture> p = icon_of_name(n);
          if (!p) p = zq::icon_picture(zq::draw_icon_named(n, size), size);
          return std::shared_ptr<void>(std::make_shared<VectorPicture>(std::move(*p)));
        }));
    ulra::set_tint(v, ulra::Live<uint32_t>::by(tint_of));
    // Named as the library's icons are, so a script finds it as "icon:NAME".
    ulra::set_drawn_as(v, ulra::Live<String>::by([name] { return zq::icon_drawn_as_key(name()); }));
  });
}

void part_divider(ulra::View parent, ulra::Live<uint32_t> colour) {
  parent.child([&](ulra::View v) {
    ulra::set_height(v, std::optional<double>(1.0));
    ulra::set_fills_across(v, true);
    ulra::set_ground(v, std::move(colour));
  });
}

// Takes up the free room of its row, which pushes whatever comes after it to the far end.
void part_spacer(ulra::View parent) {
  parent.child([](ulra::View v) { ulra::set_grow(v, 1.0); });
}

void attach_tip(ulra::View view, ulra::Live<String> text, const String& shortcut,
                int32_t placement) {
  std::function<String()> getter;
  // The tip host wants a plain getter. `fixed` points into `text`, a parameter that ends with this
  // call, so the closure copies the string; a computed text is turned into a function instead.
  if (const String* fixed = std::get_if<String>(&text.value)) {
    getter = [t = *fixed] { return t; };
  } else {
    getter = std::get<1>(text.value).to_function();
  }
  zq::TipOptions options;
  options.placement = placement;
  options.shortcut = shortcut;
  zq::tip_host().tip(view, std::move(getter), std::move(options));
}

ulra::View part_line(ulra::View parent, std::function<String()> text, double size,
                     std::function<uint32_t()> ink, int32_t weight, double line_height,
                     bool wraps) {
  return parent.child([&](ulra::View v) {
    ulra::TextLook look;
    look.size = size;
    look.weight = weight;
    // A line height of 0 or less asks for the default, 1.4 times the size rounded: 13 gives 18.2,
    // so 18, and 12 gives 16.8, so 17.
    look.line_height = line_height > 0 ? line_height : std::round(size * 1.4);
    look.wraps = wraps ? 1 : 0;
    ulra::set_words(v, ulra::Live<String>::by(std::move(text)));
    ulra::set_words_look(v, look);
    ulra::set_ink(v, ulra::Live<uint32_t>::by(std::move(ink)));
    // With no minimum width the line may become narrower than its words. When it does not wrap,
    // the ellipsis below marks what was cut.
    ulra::set_min_width(v, std::optional<double>(0.0), 0);
    if (!wraps) ulra::set_allow_ellipsis(v, true);
  });
}

void keep_one_line(ulra::View text) {
  // Starts from the look the view already has, so size, weight and line height survive. Call this
  // after the look is set: a later set_words_look replaces the whole record, these two fields
  // included.
  ulra::TextLook look = text.tree->node(text.slot).paint.words_look;
  look.wraps = 0;
  look.max_lines = 1;
  ulra::set_words_look(text, look);
}

// Replaces each break or tab by one space, so the length stays the same and "a\r\nb" gets two
// spaces. The characters tested are single UTF-16 units outside the surrogate range, so going unit
// by unit cannot split a pair.
String one_line_words(const String& text) {
  String out = text;
  for (char16_t& c : out)
    if (c == u'\n' || c == u'\r' || c == u'\t' || c == u'\v' || c == u'\f' || c == 0x2028 ||
        c == 0x2029 || c == 0x85)
      c = u' ';
  return out;
}

// The counterpart of part_line for words that must not be cut: it neither wraps nor shrinks nor
// takes an ellipsis, so in a tight row its neighbours have to give way.
ulra::View part_whole(ulra::View parent, std::function<String()> text, double size,
                      std::function<uint32_t()> ink, int32_t weight) {
  return parent.child([&](ulra::View v) {
    ulra::TextLook look;
    look.size = size;
    look.weight = weight;
    look.line_height = std::round(size * 1.4);
    look.wraps = 0;
    ulra::set_words(v, ulra::Live<String>::by(std::move(text)));
    ulra::set_words_look(v, look);
    ulra::set_ink(v, ulra::Live<uint32_t>::by(std::move(ink)));
    ulra::set_shrink(v, 0.0);
    ulra::set_shrinks(v, false);
  });
}

}  // namespace rovel
