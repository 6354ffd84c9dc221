#pragma once
// The widget kit's view parts: text runs in the app's type scale, the pressable area every
// button shares with its hover and press motions, icon, text and primary buttons, the morphing
// play and pause button, icons, dividers and spacers. Each adds one child to the given view.
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

#include "motion/motion.h"
#include "rovel/common/app_shell.h"
#include "view/binding.h"
#include "view/tree.h"

namespace rovel {

ulra::View part_text(ulra::View parent, ulra::Live<String> text, double size,
                     ulra::Live<uint32_t> colour, int32_t weight);
// One line of text cut with an ellipsis where it does not fit; with `wraps`, lines of it.
ulra::View part_line(ulra::View parent, std::function<String()> text, double size,
                     std::function<uint32_t()> ink, int32_t weight = 400, double line_height = 0,
                     bool wraps = false);
// A short line kept at its whole width: titles and figures are never cut.
ulra::View part_whole(ulra::View parent, std::function<String()> text, double size,
                      std::function<uint32_t()> ink, int32_t weight);
ulra::View part_pressable(ulra::View parent, ulra::Live<String> label, std::function<void()> action,
                          std::function<void(ulra::View)> content, bool keeps_region);
// Makes the node itself a pressable button read out by its label, as part_pressable's child is.
void make_pressable(ulra::View v, ulra::Live<String> label, std::function<void()> action,
                    bool keeps_region);
// Keeps a text's words on one line: a name in a row too narrow for it is cut, never broken
// between its letters onto lines the row has no room for.
void keep_one_line(ulra::View text);
// The text with its line breaks and tabs as spaces, for names shown on one line.
String one_line_words(const String& text);

// Keyboard focus draws a 1.5 wide edge in the given colour.
void focus_edge(ulra::View v, std::function<uint32_t()> colour);
// Hover: 0 at rest, 1 while hovered, pressed or focused. Press: the part's scale, 0.97 while
// pressed. Both glide over 100 ms on the view's clock.
struct HoverPress {
  std::shared_ptr<ulra::Motion> hover, press;
  ulra::View view;
  double hover_now() const;
  double press_now() const;
};
HoverPress hover_press_motion(ulra::View view);

struct IconButtonLook {
  double width = 32, height = 28, icon_size = 16;
  int32_t on_dark = -1;  // -1: no
  String shortcut;
  int32_t placement = 0;
  std::optional<ulra::Live<String>> tip_text;
};
ulra::View part_icon_button(ulra::View parent, ulra::Live<String> icon, ulra::Live<String> label,
                            std::function<void()> action, IconButtonLook look = {});
ulra::View part_icon_button_full(ulra::View parent, ulra::Live<String> icon,
                                 ulra::Live<String> label, std::function<void()> action,
                                 double width, double height, double icon_size, bool on_dark,
                                 const String& shortcut, int32_t placement,
                                 ulra::Live<String> tip_text);
ulra::View part_text_button(ulra::View parent, ulra::Live<String> label,
                            std::function<void()> action, const String& icon, bool quiet,
                            bool compact, bool danger);
ulra::View part_primary_button(ulra::View parent, ulra::Live<String> title,
                               std::function<void()> action, const String& icon,
                               std::optional<ulra::Live<String>> subtitle = std::nullopt);
void play_pause_button(ulra::View parent, std::function<void()> action,
                       std::function<bool()> playing, bool on_dark);
void part_icon(ulra::View parent, ulra::Live<String> icon, double size, ulra::Live<uint32_t> tint);
void part_divider(ulra::View parent, ulra::Live<uint32_t> colour);
void part_spacer(ulra::View parent);
// The control's tip, from the app's one tip host.
void attach_tip(ulra::View view, ulra::Live<String> text, const String& shortcut,
                int32_t placement = 0);

// The colours the parts mix, at a hover value (exposed for their tests).
uint32_t icon_button_ground(bool on_dark, double hover);
uint32_t text_button_ground(bool quiet, bool danger, double hover);

}  // namespace rovel
