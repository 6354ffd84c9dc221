/*
 * Draws the app's logo and the pressable link rows from vector shapes, and gives a card its box.
 * For the icon, link_row asks link_icon_picture first and turns to the kit's icon of that name
 * when nothing comes back, so a new drawing needs only a branch there. Pictures are built as plain
 * values and then moved into shared holders that the nodes keep. Theme colours are handed over as
 * live reads, so rows already built follow a change of theme.
 */
#include "rovel/views/link_rows.h"

#include <memory>

#include "rovel/model/app_state.h"
#include "rovel/model/theme_colors.h"
#include "rovel/views/kit_parts.h"
#include "view/binding.h"
#include "view/builders.h"
#include "view/node_state.h"
#include "zq/icons.h"

namespace rovel {

namespace {

// The social network's mark, in a 24 × 24 frame.
constexpr const char16_t* kXMark =
    u"M18.244 2.25h3.308l-7.227 8.26 8.502 11.24H16.17l-5.214-6.817L4.99 21.75H1.68l7.73-8.835"
    u"L1.254 2.25H8.08l4.713 6.231zm-1.161 17.52h1.833L7.084 4.126H5.117z";

// The node takes an untyped pointer. make_shared has already stored how to destroy a
// VectorPicture, so dropping the type here still frees it correctly.
std::shared_ptr<void> picture_of(VectorPicture p) {
  return std::shared_ptr<void>(std::make_shared<VectorPicture>(std::move(p)));
}

}  // namespace

// The rim's path is inset by 1.5, half its width of 3, so the stroke covers 0 to 3 and stays
// inside the 256 box. Its corner radius drops by the same 1.5, from 58 to 56.5, to stay parallel
// to the square's corner.
VectorPicture app_logo_picture() {
  VectorPicture p{256, 256, {}};
  p.shapes = {
      path_shape(u"M58 0H198A58 58 0 0 1 256 58V198A58 58 0 0 1 198 256H58A58 58 0 0 1 0 198V58A58 "
                 u"58 0 0 1 58 0Z",
                 0x2a2c32ffu, 0, 0),
      path_shape(u"M58 1.5H198A56.5 56.5 0 0 1 254.5 58V198A56.5 56.5 0 0 1 198 254.5H58A56.5 56.5 "
                 u"0 0 1 1.5 198V58A56.5 56.5 0 0 1 58 1.5Z",
                 0, 0xffffff29u, 3),
      path_shape(u"M82 88L46 128L82 168", 0, 0xffffff80u, 20),
      path_shape(u"M130 88L94 128L130 168", 0, 0xffffffffu, 20),
      path_shape(u"M142 128A38 38 0 1 0 218 128A38 38 0 1 0 142 128Z", 0xff4d4dffu, 0, 0),
  };
  return p;
}

ulra::View app_logo(ulra::View parent, double size) {
  return parent.child([&](ulra::View v) {
    ulra::set_width(v, std::optional<double>(size));
    ulra::set_height(v, std::optional<double>(size));
    // Without this a crowded row could squeeze the logo's width while its height stayed.
    ulra::set_shrink(v, 0.0);
    ulra::set_picture(v, picture_of(app_logo_picture()));
  });
}

// Empty for every other name, which is how link_row learns that it must use the kit's icon.
std::optional<VectorPicture> link_icon_picture(const String& name) {
  if (name == u"x-logo") {
    // The mark sits inside a padding of 1.5 on every side of the 16 box.
    PathShape mark = path_shape(kXMark, 0xffffffffu, 0, 0);
    // The 24 frame becomes 13 wide, and with the offset it runs from 1.5 to 14.5, leaving 1.5 on
    // the far side of the 16 box too.
    mark.scale_x = mark.scale_y = 13.0 / 24.0;
    mark.offset_x = mark.offset_y = 1.5;
    return VectorPicture{16, 16, {mark}};
  }
  if (name == u"envelope")
    return icon_of_path(
        u"M3.2 3.6h9.6a1.6 1.6 0 0 1 1.6 1.6v5.6a1.6 1.6 0 0 1-1.6 1.6H3.2a1.6 1.6 "
        u"0 0 1-1.6-1.6V5.2a1.6 1.6 0 0 1 1.6-1.6ZM2.2 4.6 7.2 8.5Q8 9.1 8.8 8.5L13.8 "
        u"4.6",
        16, 16, 1.4);
  if (name == u"coffee")
    return icon_of_path(
        u"M2.6 6.4h8.4v3.4a3.2 3.2 0 0 1-3.2 3.2H5.8a3.2 3.2 0 0 1-3.2-3.2ZM11 "
        u"7.3h0.8a1.6 1.6 0 0 1 0 3.2H11M5 2.2v2M7.4 2.2v2M9.8 2.2v2",
        16, 16, 1.4);
  return std::nullopt;
}

uint32_t card_fill() { return theme_color(color_raised(), 0xf4f5f7ffu); }

void card_look(ulra::View box) {
  ulra::set_radius(box, 10.0);
  ulra::set_ground(box, ulra::Live<uint32_t>::by([] { return card_fill(); }));
  // theme_color picks its first value in dark and its second in light, so with 1 and 0 it serves
  // as a test of the theme.
  ulra::set_edge(box, ulra::Live<ulra::Edge>::by([] {
                   return theme_color(1, 0) == 1 ? ulra::Edge{} : ulra::Edge{1, 0x00000014u};
                 }));
  ulra::set_clips(box, true);
  ulra::set_fills_across(box, true);
}

ulra::View link_row(ulra::View parent, bool first, const String& icon,
                    std::function<String()> title, std::function<void()> action,
                    std::function<String()> subtitle, bool external,
                    std::function<bool()> subtitle_warns) {
  // The line belongs to the row below it, so three rows get two dividers and none hangs over the
  // first.
  if (!first) part_divider(parent, ulra::Live<uint32_t>::by([] { return color_hairline(); }));
  // Calling an empty std::function throws, and the subtitle is read below whether or not one was
  // given.
  if (!subtitle) subtitle = [] { return String{}; };
  return part_pressable(
      parent, ulra::Live<String>::by(title), std::move(action),
      [&](ulra::View row) {
        HoverPress hp = hover_press_motion(row);
        ulra::set_scale_at(row, 1.0);  // only the hover value is drawn
        ulra::set_row(row, true);
        ulra::set_fills_across(row, true);
        ulra::set_height(row, std::optional<double>(44.0));
        ulra::set_padding(row, ulra::Insets{14, 0, 14, 0});
        ulra::set_gap(row, 10.0);
        ulra::set_lines_up(row, std::optional<ulra::LinesUp>(ulra::LinesUp::center));
        ulra::set_cursor(row, std::optional<std::int32_t>(0));
        // Both ends of the mix share the same colour and differ in alpha, so the ground fades in
        // without passing through another tint. The factor of 0.5 stops a full hover half way.
        ulra::set_ground(row, ulra::Live<uint32_t>::by([hp] {
                           uint32_t b = color_border();
                           return mix_rgba(b & 0xFFFFFF00u, b, 0.5 * hp.hover_now());
                         }));
        ulra::set_edge(
            row, ulra::Live<ulra::Edge>::by([row] {
              return ulra::is_focused(row) ? ulra::Edge{1.5, color_text_soft()} : ulra::Edge{};
            }));
        auto tint = ulra::Live<uint32_t>::by([] { return color_text_secondary(); });
        if (auto own = link_icon_picture(icon)) {
          row.child([&](ulra::View v) {
            ulra::set_width(v, std::optional<double>(16.0));
            ulra::set_height(v, std::optional<double>(16.0));
            ulra::set_picture(v, picture_of(*own));
            ulra::set_tint(v, tint);
          });
        } else {
          part_icon(row, icon, 16, tint);
        }
        part_text(row, ulra::Live<String>::by(title), 13,
                  ulra::Live<uint32_t>::by([] { return color_text(); }), 400);
        part_text(row, ulra::Live<String>::by(subtitle), 12,
                  ulra::Live<uint32_t>::by([subtitle_warns] {
                    // The warning test is optional; it is read with the colour, so the subtitle
                    // can change colour while the row stands.
                    return subtitle_warns && subtitle_warns() ? color_warn() : color_text_muted();
                  }),
                  400);
        part_spacer(row);
        part_icon(row, String(external ? u"external" : u"chevron-right"), 14,
                  ulra::Live<uint32_t>::by([] { return color_text_muted(); }));
      },
      true);
}

}  // namespace rovel
