// The overlay's menu layer: while a menu is set, a modal backdrop over the whole window whose
// press closes it, holding the panel placed at its point or beside its anchor, with one row
// per entry and a hairline per separator.
#include "rovel/views/overlay_menu.h"

#include "motion/motion.h"
#include "rovel/model/app_state.h"
#include "rovel/model/overlay_state.h"
#include "rovel/model/theme_colors.h"
#include "rovel/views/band_geometry.h"
#include "rovel/views/kit_parts.h"
#include "view/beside.h"
#include "view/binding.h"
#include "view/builders.h"
#include "view/by_room.h"
#include "view/node_state.h"
#include "view/tree.h"

#include <algorithm>
#include <memory>

namespace rovel {

namespace {
// The menu roles of the accessibility export.
constexpr std::int32_t kRoleMenuItem = 18, kRoleMenuItemRadio = 20;

// Minimum width equals the height, so a single character sits in a square cap, and longer text
// such as "Ctrl+S" widens it with 6 points of padding on each side.
void key_cap(ulra::View parent, const String& text) {
  parent.child([&](ulra::View cap) {
    ulra::set_height(cap, std::optional<double>(20.0));
    ulra::set_min_width(cap, std::optional<double>(20.0), 0);
    ulra::set_padding(cap, ulra::Insets{6, 0, 6, 0});
    ulra::set_radius(cap, 5.0);
    ulra::set_ground(cap, ulra::Live<std::uint32_t>::by([] { return color_border(); }));
    ulra::set_edge(cap, ulra::Live<ulra::Edge>::by([] {
                     return ulra::Edge{1.0, theme_color(0xffffff1au, 0x00000014u)};
                   }));
    ulra::set_lines_up(cap, std::optional<ulra::LinesUp>(ulra::LinesUp::center));
    ulra::set_lies_along(cap, ulra::LiesAlong::center);
    part_text(cap, text, 12, ulra::Live<std::uint32_t>::by([] { return color_text_secondary(); }),
              500);
  });
}

// In a menu of choices (one of its entries marked "✓") every entry is a radio item that says
// whether it is the current one; in a menu of actions every entry is a plain item.
void menu_row(ulra::View panel, const std::optional<MenuItem>& item, bool choices) {
  // An entry without a value stands for a separator. It gets no role, press or focus handling,
  // just a hairline with 4 points above and below.
  if (!item) {
    panel.child([&](ulra::View sep) {
      ulra::set_padding(sep, ulra::Insets{0, 4, 0, 4});
      part_divider(sep, ulra::Live<std::uint32_t>::by([] { return color_hairline(); }));
    });
    return;
  }
  // The row's closures need an entry of their own, since item is only a reference into the list
  // being walked.
  MenuItem entry = *item;
  part_pressable(
      panel, entry.label,
      [entry] {
        // The menu closes before the action runs. In the other order, an action that opens a menu
        // of its own would have it closed again at once.
        close_overlay_menu();
        if (entry.action) entry.action();
      },
      [&](ulra::View row) {
        ulra::set_row(row, true);
        ulra::set_height(row, std::optional<double>(32.0));
        ulra::set_padding(row, ulra::Insets{10, 0, 10, 0});
        ulra::set_gap(row, 10.0);
        ulra::set_radius(row, 6.0);
        ulra::set_lines_up(row, std::optional<ulra::LinesUp>(ulra::LinesUp::center));
        ulra::set_cursor(row, std::optional<std::int32_t>(0));
        // The record for accessibility is filled while it can still be changed and then handed
        // over as const, so all its fields have to be set before set_says.
        auto says = std::make_shared<ulra::SaysRecord>();
        says->role = choices ? kRoleMenuItemRadio : kRoleMenuItem;
        says->label = entry.label;
        // Checked and selected are written for radio items only; the entries of an action menu
        // keep the record's defaults and do not claim to be unchecked.
        if (choices) {
          bool current = entry.hint == u"✓";
          says->checked = current ? 1 : 0;
          says->selected = current ? 1 : 0;
        }
        ulra::set_says(row, std::shared_ptr<const ulra::SaysRecord>(std::move(says)));
        // Hover and keyboard focus light the row alike. Otherwise the ground is 0, fully
        // transparent, and the panel's colour shows through.
        ulra::set_ground(row, ulra::Live<std::uint32_t>::by([row] {
                           bool lit = row.hovered() != 0 || ulra::is_focused(row);
                           return lit ? theme_color(0x383a40ffu, 0xdadde2ffu) : 0u;
                         }));
        ulra::View label = part_text(row, entry.label, 13,
                                     ulra::Live<std::uint32_t>::by([] { return color_text(); }),
                                     entry.hint == u"✓" ? 500 : 400);
        // The label takes the free width, which pushes the check mark or key cap to the row's
        // right end and lines them up between rows.
        ulra::set_grow(label, 1.0);
        // A hint has two uses: "✓" is drawn as plain text and marks the current choice, while
        // other non-empty text is a shortcut in a key cap. An empty hint adds nothing.
        if (entry.hint == u"✓") {
          part_text(row, String(u"✓"), 13,
                    ulra::Live<std::uint32_t>::by([] { return color_text(); }), 500);
        } else if (!entry.hint.empty()) {
          key_cap(row, entry.hint);
        }
      },
      false);
}

}  // namespace

// The layer exists only while a menu is set, so clearing overlay_menu takes the backdrop and the
// panel away together. Nothing here has to be called to open a menu beyond setting that state.
void mount_overlay_menu(const ulra::View& root) {
  ulra::show(
      root, [] { return overlay_menu().get().has_value(); },
      [](ulra::View shown) {
        ulra::set_over(shown, true);
        ulra::set_over_all(shown, true);
        ulra::by_room(shown, [](ulra::View layer, ulra::Room&) {
          ulra::set_over(layer, true);
          ulra::set_over_all(layer, true);
          layer.child([&](ulra::View backdrop) {
            ulra::set_over(backdrop, true);
            ulra::set_modal(backdrop, true);
            // The backdrop takes presses itself, so a press outside the panel closes the menu and
            // does not also act on what lies below.
            ulra::set_presses(backdrop, true);
            backdrop.on_press([] { close_overlay_menu(); });
            backdrop.on_secondary_press([](const ulra::SecondaryPress&) { close_overlay_menu(); });
            // Made anew for each opening, so each menu fades in from 0. With reduced motion it
            // still runs, but over 1 ms instead of 120, and nothing else has to know the
            // difference.
            auto appear = std::make_shared<ulra::Motion>(0.0);
            appear->go(1.0, ulra::Way::curve(reduced_motion() ? 1 : 120, 1, 0),
                       backdrop.tree_now());
            backdrop.child([&](ulra::View panel) {
              // Read without tracking: the rows are built from the menu as it stands at this
              // moment. Holding the shared pointer keeps the list alive during the build, and a
              // missing list becomes an empty one, so the loops below never meet a null.
              std::optional<OverlayMenu> menu = overlay_menu().untracked();
              std::shared_ptr<const MenuItems> items =
                  menu && menu->items ? menu->items : std::make_shared<const MenuItems>();
              std::optional<ulra::NodeId> anchor = overlay_menu_anchor();
              // Without this, a press on the panel's padding or on a separator would fall through
              // to the backdrop and close the menu.
              ulra::set_presses(panel, true);
              ulra::set_min_width(panel, std::optional<double>(200.0), 0);
              ulra::set_padding(panel, ulra::Insets{4, 4, 4, 4});
              ulra::set_radius(panel, 10.0);
              ulra::set_ground(panel, ulra::Live<std::uint32_t>::by([] { return color_raised(); }));
              ulra::set_edge(panel, ulra::Live<ulra::Edge>::by([] {
                               return ulra::Edge{1.0, theme_color(0xffffff2bu, 0x00000026u)};
                             }));
              ulra::set_shadow(panel, ulra::Live<ulra::NodeShadow>::by([] {
                                 return ulra::NodeShadow{32, theme_color(0x0000008cu, 0x00000047u)};
                               }));
              // The closure shares ownership of the motion, which keeps it alive as long as the
              // panel reads its value.
              ulra::set_alpha(panel, ulra::Live<double>::by([appear, panel] {
                                return appear->value_on(panel).first;
                              }));
              // A menu opened from a control is placed beside that node; one without an anchor is
              // placed at the stored point.
              if (anchor) {
                std::int32_t kind = overlay_menu_kind();
                ulra::BesideOf b;
                b.anchor = *anchor;
                // Kind 0 has a side and an alignment of its own; every other kind shares the
                // second pair.
                b.side = kind == 0 ? 2 : 0;
                b.align = kind == 0 ? 2 : 1;
                b.gap = 6;
                b.margin = 8;
                // Two edges are fixed at 0 and two left open, so the panel keeps its own size. The
                // real position comes from beside_of.
                ulra::set_over(
                    panel, true, 1,
                    std::array<std::optional<double>, 4>{0, 0, std::nullopt, std::nullopt});
                ulra::beside_of(panel, b);
              } else {
                // Entries and separators are counted apart because they differ in height.
                // point_menu_place works from these counts, not from the panel's measured size:
                // three actions with one separator between them give 3 and 1.
                std::int32_t entries = 0, separators = 0;
                for (const auto& it : *items) (it ? entries : separators)++;
                ulra::set_over(
                    panel, true, 1,
                    std::array<std::optional<double>, 4>{0, 0, std::nullopt, std::nullopt});
                // The window's size: the layer's room gives no height while it is laid over.
                ulra::Tree* tree = panel.tree;
                // Tracks the menu and both window sizes, so the panel is placed again when the
                // window is resized while the menu is open. The empty check covers a run after the
                // menu has been cleared.
                ulra::set_drawn_off(panel, ulra::Live<ulra::Point>::by([tree, entries, separators] {
                                      std::optional<OverlayMenu> m = overlay_menu().get();
                                      if (!m) return ulra::Point{0, 0};
                                      MenuPlace p = point_menu_place(
                                          m->x, m->y, entries, separators, tree->width_signal.get(),
                                          tree->height_signal.get());
                                      return ulra::Point{p.x, p.y};
                                    }),
                                    0);
              }
              // One marked entry makes the whole menu a set of choices: with "1×", "1.5×" marked
              // "✓" and "2×", all three rows are radio items and just the second is checked.
              // Separators have no value and are passed over before the hint is read.
              bool choices = std::any_of(items->begin(), items->end(),
                                         [](const auto& it) { return it && it->hint == u"✓"; });
              for (const auto& it : *items) menu_row(panel, it, choices);
            });
          });
        });
      });
}

}  // namespace rovel

namespace rovel {

// Returns a reference to the single stored handle so that mount_overlay can write it. The handle
// may outlast its node; tip_layer_view is the way to read it.
std::optional<ulra::View>& tip_layer() {
  static std::optional<ulra::View> layer;
  return layer;
}

// Gives nothing before the first mount and after the node has gone, so a caller must be ready for
// an empty answer and should ask again each time instead of keeping the view.
std::optional<ulra::View> tip_layer_view() {
  const std::optional<ulra::View>& layer = tip_layer();
  if (layer && ulra::node_alive(*layer)) return layer;
  return std::nullopt;
}

// Mounting again overwrites the stored tip layer, so tip_layer_view then answers with the newest
// one.
void mount_overlay(const ulra::View& root) {
  mount_overlay_menu(root);
  // Tips only draw: the pointer passes through to what lies below.
  tip_layer() = root.child([](ulra::View layer) {
    ulra::set_over(layer, true, 0, std::array<std::optional<double>, 4>{0, 0, 0, 0});
    ulra::set_over_all(layer, true);
    ulra::set_presses(layer, false);
  });
}

// Lets other views draw the same cap as the menu rows, since key_cap is local to this source.
void shortcut_badge(ulra::View parent, const String& text) { key_cap(parent, text); }

// Mounts one layer and one pill that stay for the life of the body; showing a toast means changing
// toast_state, and the pill fades, moves and changes its words from that.
void mount_toast_layer(const ulra::View& body) {
  body.child([](ulra::View layer) {
    // Laid over the body on all four edges but closed to presses, so a toast never blocks the
    // controls under it.
    ulra::set_over(layer, true, 0, std::array<std::optional<double>, 4>{0, 0, 0, 0});
    ulra::set_presses(layer, false);
    ulra::set_lines_up(layer, std::optional<ulra::LinesUp>(ulra::LinesUp::center));
    ulra::set_padding(layer, ulra::Insets{0, 16, 0, 0});
    auto v = std::make_shared<ulra::Motion>(0.0);
    // What is watched is whether there is text, not the text itself, so the fade follows a toast
    // coming or going and not a change of its words.
    ulra::watch<bool>(
        layer, [] { return !toast_state().get().text.empty(); },
        [layer, v](const bool& on) {
          // Appearing takes 120 ms and leaving 200; with reduced motion both take 1 ms.
          double ms = reduced_motion() ? 1 : (on ? 120 : 200);
          v->go(on ? 1.0 : 0.0, ulra::Way::curve(ms, 1, 0), layer.tree_now());
        },
        false);
    // The words stay while the pill fades out.
    auto last = std::make_shared<String>();
    // Each non-empty text is stored as it is read. Once the state is cleared, the stored copy is
    // returned, so the pill does not shrink around an empty string during its 200 ms fade.
    auto words = [last] {
      const String& t = toast_state().get().text;
      if (!t.empty()) *last = t;
      return *last;
    };
    layer.child([&](ulra::View pill) {
      ulra::set_row(pill, true);
      ulra::set_gap(pill, 8.0);
      ulra::set_height(pill, std::optional<double>(36.0));
      ulra::set_padding(pill, ulra::Insets{12, 0, 14, 0});
      ulra::set_radius(pill, 18.0);
      ulra::set_lines_up(pill, std::optional<ulra::LinesUp>(ulra::LinesUp::center));
      ulra::set_ground(pill, ulra::Live<std::uint32_t>::by(
                                 [] { return theme_color(0x222327ffu, 0xffffffffu); }));
      ulra::set_edge(pill, ulra::Live<ulra::Edge>::by([] {
                       return ulra::Edge{1.0, theme_color(0xffffff2bu, 0x00000026u)};
                     }));
      ulra::set_shadow(pill, ulra::Live<ulra::NodeShadow>::by([] {
                         return ulra::NodeShadow{24, theme_color(0x0000008cu, 0x00000047u)};
                       }));
      ulra::set_alpha(pill, ulra::Live<double>::by([v, pill] { return v->value_on(pill).first; }));
      // Tied to the same value as the alpha: the offset is -6 at 0, -3 at 0.5 and 0 at 1, so the
      // pill settles downwards as it appears and rises again as it goes. Reduced motion keeps it
      // in place.
      ulra::set_drawn_off(pill, ulra::Live<ulra::Point>::by([v, pill] {
                            if (reduced_motion()) return ulra::Point{0, 0};
                            return ulra::Point{0, -6 * (1 - v->value_on(pill).first)};
                          }),
                          0);
      // Both conditions are needed. At the start of a toast the value is still 0 but there is
      // text, so the pill must already take part in the layout; during the fade out the text is
      // gone but the value is still above 0.
      ulra::set_nowhere(pill, ulra::Live<bool>::by([v, pill] {
                          return v->value_on(pill).first <= 0 && toast_state().get().text.empty();
                        }));
      // The app's own pictures first ("bookmark"), then the component library's.
      part_icon(pill, ulra::Live<String>::by([] { return toast_state().get().icon; }), 16,
                ulra::Live<std::uint32_t>::by([] { return color_text_secondary(); }));
      // Uses the remembering words function, not the state's text directly, which is what keeps
      // the label filled during the fade.
      part_text(pill, ulra::Live<String>::by(words), 13,
                ulra::Live<std::uint32_t>::by([] { return color_text(); }), 500);
    });
  });
}

}  // namespace rovel
