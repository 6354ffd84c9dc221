/*
 * Builds the control that picks applications and the card it opens, as views over the filter state
 * kept in the model. A press on the button sets the shared open signal, and the panel shows its
 * layer while that signal is true. The card reads usage rows and totals through closures that are
 * called again for fresh values, and its presses go back to the model as select, only, show all or
 * clear. Button, ticks and hint then follow the same selection. The button should be built before
 * the card opens, because the card reads the button's node id to place itself.
 */
#include "rovel/views/app_filter_panel.h"

#include <memory>
#include <string>

#include "motion/motion.h"
#include "rovel/common/kit_pictures.h"
#include "rovel/model/app_filter.h"
#include "rovel/model/app_state.h"
#include "rovel/model/segments.h"
#include "rovel/model/theme_colors.h"
#include "rovel/model/timeline.h"
#include "rovel/store/text_format.h"
#include "rovel/views/band_builders.h"
#include "rovel/views/kit_parts.h"
#include "scroll/scroll_box.h"
#include "scroll/scroll_state.h"
#include "scroll/view_bars.h"
#include "view/beside.h"
#include "view/binding.h"
#include "view/builders.h"
#include "view/node_state.h"

namespace rovel {

namespace {

using ulra::Live;
using Colour = Live<std::uint32_t>;

// Wraps a theme colour function rather than its result, so the colour is asked for when it is read
// and is not fixed at build time.
Colour colour(std::uint32_t (*of)()) {
  return Colour::by([of] { return of(); });
}
// Holds the pointer, not a copy of the text, so the argument must outlive the view. The callers
// here pass string literals. Translating inside the closure lets the words be looked up again
// later.
Live<String> tr(const char16_t* chinese) {
  return Live<String>::by([chinese] { return translate_text(chinese); });
}
// Colours are packed with alpha in the lowest byte, so 0x222327ff becomes 0x22232700. Fading from
// this value keeps the hue, where fading from plain 0 would mix in black.
std::uint32_t clear_alpha(std::uint32_t rgba) { return rgba & 0xffffff00u; }

// A height of 0 or less sets no height and leaves the row to its content, which the header and
// footer rely on.
void centred_row(ulra::View v, double height, double gap) {
  ulra::set_row(v, true);
  if (height > 0) ulra::set_height(v, std::optional<double>(height));
  ulra::set_gap(v, gap);
  ulra::set_lines_up(v, std::optional<ulra::LinesUp>(ulra::LinesUp::center));
}

void centred_both(ulra::View v) {
  ulra::set_lines_up(v, std::optional<ulra::LinesUp>(ulra::LinesUp::center));
  ulra::set_lies_along(v, ulra::LiesAlong::center);
}

// The builder captures by reference and moves tint out, so it relies on child running it once,
// before this function returns. Shrink is 0 so that a crowded row cannot squeeze the icon.
void path_icon(ulra::View parent, const String& path, double size, double stroke,
               std::function<std::uint32_t()> tint) {
  parent.child([&](ulra::View v) {
    ulra::set_width(v, std::optional<double>(size));
    ulra::set_height(v, std::optional<double>(size));
    ulra::set_shrink(v, 0.0);
    ulra::set_picture(v, std::static_pointer_cast<void>(std::make_shared<VectorPicture>(
                             icon_of_path(path, size, size, stroke))));
    ulra::set_tint(v, Colour::by(std::move(tint)));
  });
}

// Widening char by char is enough here, since to_string gives only ASCII digits and a minus sign.
String decimal(long long n) {
  std::string s = std::to_string(n);
  return String(s.begin(), s.end());
}

// The selection holds entry keys, while badges are looked up by the entry's app. This scans the
// totals for the first entry with that key and gives an empty string when there is none.
String process_of(const String& key) {
  for (const AppUsageEntry& e : app_usage_totals().entries)
    if (e.key == key) return e.app;
  return String();
}

void clear_button(ulra::View parent) {
  part_pressable(
      parent, tr(u"清除过滤"), [] { app_filter_clear(); },
      [](ulra::View b) {
        HoverPress hp = hover_press_motion(b);
        ulra::set_width(b, std::optional<double>(18.0));
        ulra::set_height(b, std::optional<double>(18.0));
        ulra::set_shrink(b, 0.0);
        ulra::set_radius(b, 4.0);
        centred_both(b);
        // At rest the ground has zero alpha and only the cross shows. Hover raises it to the full
        // colour, with the cross brightening by the same hover value.
        ulra::set_ground(b, Colour::by([hp] {
                           std::uint32_t s = color_border_strong();
                           return mix_rgba(clear_alpha(s), s, hp.hover_now());
                         }));
        path_icon(b, u"M2.5 2.5l5 5M7.5 2.5l-5 5", 10, 1.4,
                  [hp] { return mix_rgba(color_text_muted(), color_text(), hp.hover_now()); });
      },
      false);
}

// The key and app are copied because the press and colour closures outlive the entry reference.
// Only the time is passed as a function, so it can change without the row being built again.
void app_row(ulra::View list, const AppUsageEntry& entry, std::function<double()> time) {
  String key = entry.key, app = entry.app;
  part_pressable(
      list, Live<String>(key), [key] { app_filter_select(key); },
      [&](ulra::View row) {
        // The pointer on "only this" is that button's hover, not the row's: both count.
        auto only = std::make_shared<std::optional<ulra::View>>();
        // The slot is shared because this closure is handed out before the inner button exists. It
        // stays empty until part_pressable returns below, and node_alive keeps a removed button
        // from being asked for its hover.
        auto hovered = [row, only] {
          bool on_button =
              *only && ulra::node_alive(**only) && ((*only)->hovered() != 0 || (*only)->pressed());
          return row.hovered() != 0 || on_button;
        };
        ulra::set_height(row, std::optional<double>(34.0));
        ulra::set_radius(row, 6.0);
        // Keyboard focus lights the row just as the pointer does, but it does not bring up the
        // inner button, which follows hovered alone.
        ulra::set_ground(row, Colour::by([row, hovered] {
                           bool lit = hovered() || ulra::is_focused(row);
                           return lit ? color_raised() : 0u;
                         }));
        // A long name is cut at the row's edge, never drawn over the next row.
        ulra::set_clips(row, true);
        row.child([&](ulra::View line) {
          centred_row(line, 34, 10);
          ulra::set_padding(line, ulra::Insets{10, 0, 10, 0});
          line.child([&](ulra::View tick) {
            // Searches the selection at each read, so ticks also change when another row, the
            // inner button or a clear alters the selection.
            auto chosen = [key] {
              const std::vector<String>& s = app_filter_selection().get();
              return std::find(s.begin(), s.end(), key) != s.end();
            };
            ulra::set_width(tick, std::optional<double>(16.0));
            ulra::set_height(tick, std::optional<double>(16.0));
            ulra::set_shrink(tick, 0.0);
            ulra::set_radius(tick, 4.0);
            centred_both(tick);
            ulra::set_ground(tick, Colour::by([chosen] { return chosen() ? color_text() : 0u; }));
            // An unticked box is an outline 1.5 wide with no ground. A ticked one is filled with
            // the text colour and needs no edge.
            ulra::set_edge(
                tick, Live<ulra::Edge>::by([chosen] {
                  return chosen() ? ulra::Edge{0, 0} : ulra::Edge{1.5, color_text_muted()};
                }));
            // The tick is drawn in the page colour because the box beneath it is then filled with
            // the text colour.
            ulra::show(tick, chosen, [](ulra::View shown) {
              path_icon(shown, u"M2.3 5.8l2.2 2.2 4.3-4.6", 11, 1.8, [] { return color_page(); });
            });
          });
          band_app_badge(line, app, 16);
          // Zero basis with grow 1 gives the name whatever width the other parts leave. The
          // minimum width of 0 lets it become narrower than its words, without which the ellipsis
          // would have no occasion to appear.
          ulra::View name = part_text(line, one_line_words(key), 13, colour(color_text), 400);
          keep_one_line(name);
          ulra::set_grow(name, 1.0);
          ulra::set_basis(name, std::optional<double>(0.0));
          ulra::set_shrink(name, 1.0);
          ulra::set_min_width(name, std::optional<double>(0.0), 0);
          ulra::set_allow_ellipsis(name, true);
          // Does not shrink, so a long name gives way and the time and share stay whole.
          line.child([&](ulra::View trailing) {
            centred_row(trailing, 22, 6);
            ulra::set_shrink(trailing, 0.0);
            // Both forms are built with the row: "only this" lies over the time and share
            // and shows, and takes presses, while the pointer is on the row or on it.
            trailing.child([&, hovered](ulra::View t) {
              centred_row(t, 0, 6);
              // Fading the time out instead of removing it keeps its width, so the name is not
              // laid out again each time the pointer enters or leaves.
              ulra::set_alpha(t, Live<double>::by([hovered] { return hovered() ? 0.0 : 1.0; }));
              part_text(t, Live<String>::by([time] { return duration_words(time()); }), 12,
                        colour(color_text_secondary), 400);
              // The fixed width with the text at its end keeps the times of all rows in one
              // column, whether the share is short or long.
              t.child([&](ulra::View share) {
                ulra::set_row(share, true);
                ulra::set_width(share, std::optional<double>(34.0));
                ulra::set_lines_up(share, std::optional<ulra::LinesUp>(ulra::LinesUp::center));
                ulra::set_lies_along(share, ulra::LiesAlong::end);
                // Both the time and the total are read here, so a share can change because other
                // applications gained time.
                part_text(share, Live<String>::by([time] {
                            return app_share_text(time(), app_usage_totals().total);
                          }),
                          12, colour(color_text_muted), 400);
              });
            });
            *only = part_pressable(
                trailing, tr(u"只看它"), [key] { app_filter_only(key); },
                [&](ulra::View b) {
                  HoverPress hp = hover_press_motion(b);
                  ulra::set_over(
                      b, true, 1,
                      std::array<std::optional<double>, 4>{0, 0, std::nullopt, std::nullopt});
                  centred_row(b, 22, 0);
                  ulra::set_padding(b, ulra::Insets{7, 0, 7, 0});
                  ulra::set_radius(b, 5.0);
                  ulra::set_lies_along(b, ulra::LiesAlong::center);
                  // The mirror of the time's alpha, using the same hovered closure, so one is at 1
                  // exactly when the other is at 0.
                  ulra::set_alpha(b, Live<double>::by([hovered] { return hovered() ? 1.0 : 0.0; }));
                  ulra::set_presses(b, Live<bool>::by(hovered));
                  ulra::set_ground(b, Colour::by([hp] {
                                     return mix_rgba(color_border(), color_border_strong(),
                                                     hp.hover_now());
                                   }));
                  ulra::View label = part_text(b, tr(u"只看它"), 12, colour(color_text), 500);
                  ulra::set_shrink(label, 0.0);
                  // A new TextLook starts from its defaults, so the size and weight already given
                  // to part_text are set again beside the change to wraps.
                  ulra::TextLook look;
                  look.size = 12;
                  look.weight = 500;
                  look.line_height = part_text_line_height(12);
                  look.wraps = 0;
                  ulra::set_words_look(label, look);
                },
                true);
          });
        });
      },
      true);
}

// Stands for the applications left out of the rows, with their count and summed time. The stats
// closure asks the model at each read, so the line comes and goes as the count moves between zero
// and more.
void others_row(ulra::View list) {
  auto stats = [] { return app_usage_stats(); };
  ulra::show(
      list, [stats] { return stats().others > 0; },
      [stats](ulra::View shown) {
        part_pressable(
            shown, tr(u"显示全部"), [] { app_filter_show_all().set(true); },
            [stats](ulra::View row) {
              centred_row(row, 34, 10);
              ulra::set_padding(row, ulra::Insets{10, 0, 10, 0});
              ulra::set_radius(row, 6.0);
              ulra::set_ground(row, Colour::by([row] {
                                 bool lit = row.hovered() != 0 || ulra::is_focused(row);
                                 return lit ? color_raised() : 0u;
                               }));
              ulra::set_edge(row, Live<ulra::Edge>::by([row] {
                               return ulra::is_focused(row) ? ulra::Edge{1.5, color_text_soft()}
                                                            : ulra::Edge{0, 0};
                             }));
              // One application has a phrase of its own, which lets a translation word the
              // singular separately. With n at 4 the number is put into the general phrase.
              ulra::View label = part_text(row, Live<String>::by([stats] {
                                             std::int32_t n = stats().others;
                                             if (n == 1) return translate_text(u"其他 1 个");
                                             return translate_format(u"其他 {0} 个", {decimal(n)});
                                           }),
                                           13, colour(color_text_secondary), 400);
              ulra::set_grow(label, 1.0);
              ulra::set_basis(label, std::optional<double>(0.0));
              ulra::set_min_width(label, std::optional<double>(0.0), 0);
              // Lines the words up with the names above: tick 16, gap 10, badge 16 and gap 10 make
              // 52.
              ulra::set_padding(label, ulra::Insets{52, 0, 0, 0});
              part_text(row,
                        Live<String>::by([stats] { return duration_words(stats().others_time); }),
                        12, colour(color_text_muted), 400);
              // Stands in for the share column so that the times end at the same place: the row's
              // gap of 10 plus 30 equals the 6 plus 34 in an application row.
              row.child([](ulra::View gap) {
                ulra::set_width(gap, std::optional<double>(30.0));
                ulra::set_shrink(gap, 0.0);
              });
            },
            true);
      });
}

// The list grows with its rows up to 400 and scrolls beyond that, so the header and footer stay in
// view.
void card_list(ulra::View card) {
  card.child([](ulra::View area) {
    ulra::set_max_height(area, std::optional<double>(400.0));
    ulra::set_shrink(area, 1.0);
    auto state = ulra::ScrollState::make(false, false, 0);
    ulra::scroll_area(area, state, ulra::ContentBuilder([](ulra::View list) {
                        // Rows are matched by key, so new times for the same applications reach
                        // the existing rows through their item signals.
                        ulra::list_of<AppUsageEntry, String>(
                            list, [] { return app_usage_stats().rows; },
                            [](const AppUsageEntry& e) { return e.key; },
                            [](ulra::View row, const ulra::Signal<AppUsageEntry>& item) {
                              // The first read is untracked so that building the row does not
                              // depend on the item. Later times arrive through the get in the time
                              // closure.
                              AppUsageEntry e = item.untracked();
                              ulra::Signal<AppUsageEntry> it = item;
                              app_row(row, e, [it] { return it.get().time; });
                            });
                        ulra::show(
                            list,
                            [] {
                              // Both parts are checked: when no row is listed but others is above
                              // zero, the line for the others is shown instead of the empty
                              // message.
                              AppUsageRows r = app_usage_stats();
                              return r.rows.empty() && r.others == 0;
                            },
                            [](ulra::View empty) {
                              centred_row(empty, 34, 0);
                              ulra::set_padding(empty, ulra::Insets{10, 0, 10, 0});
                              part_text(empty, tr(u"暂无应用记录"), 12, colour(color_text_muted),
                                        400);
                            });
                        others_row(list);
                      }),
                      ulra::default_bar_look());
  });
}

void card_content(ulra::View card) {
  card.child([](ulra::View header) {
    centred_row(header, 0, 0);
    ulra::set_padding(header, ulra::Insets{10, 2, 10, 8});
    ulra::View title = part_text(header, tr(u"前台应用"), 13, colour(color_text), 600);
    ulra::set_grow(title, 1.0);
    // The total is the same figure that the row shares are taken of, not a sum over the listed
    // rows.
    part_text(header, Live<String>::by([] {
                return translate_format(
                    u"过去 {0} · 共录 {1}",
                    {span_words(recorded_span()), duration_words(app_usage_totals().total)});
              }),
              12, colour(color_text_muted), 400);
  });
  card_list(card);
  card.child([](ulra::View d) { part_divider(d, colour(color_hairline)); });
  card.child([](ulra::View footer) {
    centred_row(footer, 0, 0);
    ulra::set_padding(footer, ulra::Insets{10, 8, 6, 0});
    // While a filter is active the hint says that playback and the 15 second jumps pass only
    // through the chosen applications. Otherwise it invites the user to tick some.
    ulra::View hint = part_text(footer, Live<String>::by([] {
                                  return translate_text(app_filter_active()
                                                            ? u"播放和前进/后退 15 秒只经过所选应用"
                                                            : u"勾选应用后，只看它们的时段");
                                }),
                                12, colour(color_text_muted), 400);
    ulra::set_grow(hint, 1.0);
    ulra::set_basis(hint, std::optional<double>(0.0));
    ulra::set_shrink(hint, 1.0);
    ulra::set_min_width(hint, std::optional<double>(0.0), 0);
    ulra::show(
        footer, [] { return app_filter_active(); },
        [](ulra::View shown) {
          part_text_button(
              shown, tr(u"清除"), [] { app_filter_clear(); }, String(), false, true, false);
        });
  });
}

}  // namespace

// The signal belongs to the model, so a change made there opens or closes the card just as the
// button does.
ulra::Signal<bool>& app_filter_open() { return app_filter_menu_shown(); }

// One id serves the whole program: empty until a button is built, and replaced if another one is.
std::optional<ulra::NodeId>& app_filter_button_id() {
  static std::optional<ulra::NodeId> id;
  return id;
}

void app_filter_button(ulra::View parent) {
  ulra::View button = part_pressable(
      parent, tr(u"按应用统计和过滤"),
      [] {
        // Folds the list back before opening, so a "show all" from an earlier visit does not carry
        // over.
        app_filter_show_all().set(false);
        app_filter_open().set(true);
      },
      [](ulra::View b) {
        HoverPress hp = hover_press_motion(b);
        focus_edge(b, [] { return color_text_soft(); });
        centred_row(b, 28, 5);
        ulra::set_shrink(b, 0.0);
        ulra::set_padding(b, ulra::Insets{8, 0, 4, 0});
        ulra::set_radius(b, 6.0);
        ulra::set_nowhere(b, Live<bool>::by([] { return !has_segments(); }));
        // With a filter active the button keeps a visible ground even at rest. Without one it
        // starts at zero alpha and fades in with the hover.
        ulra::set_ground(b, Colour::by([hp] {
                           double h = hp.hover_now();
                           if (app_filter_active())
                             return mix_rgba(color_border(), color_border_strong(), h);
                           return mix_rgba(clear_alpha(color_border()), color_border(), h);
                         }));
        // Shared by the funnel icon and the summary text so both change together. An active filter
        // gives full text colour whatever the hover.
        auto ink = [hp] {
          if (app_filter_active()) return color_text();
          return mix_rgba(color_text_secondary(), color_text(), hp.hover_now());
        };
        // The key is only whether a filter is active, so going from one chosen application to two
        // keeps this branch and leaves the change to the list inside.
        ulra::pick_keyed(
            b, [] { return app_filter_active() ? 1 : 0; },
            [ink](ulra::View lead, std::int32_t active) {
              if (active == 0) {
                path_icon(lead, u"M2 2.8h10L8.2 7.4V11L5.8 12.2V7.4Z", 14, 1.4, ink);
                return;
              }
              centred_row(lead, 0, 3);
              ulra::list_of<String, String>(
                  lead,
                  [] {
                    // Takes a copy, so cutting it to three badges leaves the model's selection
                    // whole. With five chosen, the first three get a badge.
                    std::vector<String> s = app_filter_selection().get();
                    if (s.size() > 3) s.resize(3);
                    return s;
                  },
                  [](const String& k) { return k; },
                  [](ulra::View badge, const ulra::Signal<String>& key) {
                    // An untracked read is enough because the item is its own key: a different
                    // string is a different item with its own badge.
                    band_app_badge(badge, process_of(key.untracked()), 16);
                  },
                  -1, 1);
            },
            false, true);
        ulra::View text = part_text(
            b, Live<String>::by([] { return app_filter_summary(app_filter_selection().get()); }),
            12, Colour::by(ink), 500);
        ulra::set_max_width(text, std::optional<double>(180.0), 0);
        ulra::set_shrink(text, 1.0);
        ulra::set_min_width(text, std::optional<double>(0.0), 0);
        ulra::set_allow_ellipsis(text, true);
        ulra::set_padding(text, ulra::Insets{0, 0, 4, 0});
        ulra::show(
            b, [] { return app_filter_active(); }, [](ulra::View shown) { clear_button(shown); }, 0,
            false, true);
      },
      false);
  // Stored once the pressable has returned its view. The panel reads it while building the card.
  app_filter_button_id() = button.id();
}

// Nests a layer over everything and the card within it: the layer takes presses outside the card
// and closes it, and the card holds the content.
void app_filter_panel(ulra::View root) {
  ulra::show(
      root, [] { return app_filter_open().get(); },
      [](ulra::View shown) {
        ulra::set_over(shown, true);
        ulra::set_over_all(shown, true);
        shown.child([](ulra::View layer) {
          ulra::set_over(layer, true);
          ulra::set_modal(layer, true);
          ulra::set_presses(layer, true);
          ulra::set_lines_up(layer, std::optional<ulra::LinesUp>(ulra::LinesUp::start));
          layer.on_press([] { app_filter_open().set(false); });
          // Shared because the alpha and scale closures go on reading it after this builder has
          // returned. Reduced motion cuts the length from 120 to 1, which makes the card appear
          // practically at once.
          auto appear = std::make_shared<ulra::Motion>(0.0);
          appear->go(1.0, ulra::Way::curve(reduced_motion() ? 1 : 120, 1, 0), layer.tree_now());
          layer.child([&](ulra::View card) {
            ulra::set_width(card, std::optional<double>(384.0));
            ulra::set_padding(card, ulra::Insets{6, 10, 6, 8});
            ulra::set_radius(card, 10.0);
            ulra::set_ground(card,
                             Colour::by([] { return theme_color(0x222327ffu, 0xffffffffu); }));
            ulra::set_edge(card, Live<ulra::Edge>::by([] {
                             return ulra::Edge{1.0, color_press()};
                           }));
            ulra::set_shadow(card, Live<ulra::NodeShadow>::by([] {
                               return ulra::NodeShadow{32, color_shade()};
                             }));
            ulra::set_presses(card, true);
            // The empty handler takes presses that land between the controls, so they do not count
            // as presses on the layer and close the card.
            card.on_press([] {});
            ulra::set_alpha(
                card, Live<double>::by([appear, card] { return appear->value_on(card).first; }));
            // Grows from 0.96 to 1, passing 0.98 when the motion is halfway. Reduced motion keeps
            // the full size throughout.
            ulra::set_scale_at(card, Live<double>::by([appear, card] {
                                 if (reduced_motion()) return 1.0;
                                 return 0.96 + 0.04 * appear->value_on(card).first;
                               }),
                               ulra::ScaleOrigin{0, 1.0, 1.0});
            // Without a stored id the card is left in the layer's normal flow. With one it is
            // lifted out of the flow and placed 6 from the button.
            if (std::optional<ulra::NodeId> anchor = app_filter_button_id()) {
              ulra::BesideOf b;
              b.anchor = *anchor;
              b.side = 0;
              b.align = 2;
              b.gap = 6;
              b.margin = 8;
              ulra::set_over(
                  card, true, 1,
                  std::array<std::optional<double>, 4>{0, 0, std::nullopt, std::nullopt});
              ulra::beside_of(card, b);
            }
            card_content(card);
          });
        });
      });
}

}  // namespace rovel
