/*
 * Builds the tray panel: a header with the mark, the name and a status pill, then command rows
 * whose middle group is chosen by the recorder's status code. Rows pass a command number to the
 * handler supplied by the caller. When the handler returns false, a failure count shared with the
 * pill goes up and the pill warns for a while. Most texts and colours are given as functions
 * rather than fixed values, so they can be read again when status or theme changes. The panel
 * height is a fixed number per status code and has to agree with the rows built for that code.
 */
#include "rovel/views/tray_panel.h"

#include <memory>
#include <optional>
#include <string>

#include "native/window/window_glue.h"
#include "rovel/common/kit_pictures.h"
#include "rovel/model/app_state.h"
#include "rovel/model/recorder_status.h"
#include "rovel/model/theme_colors.h"
#include "rovel/store/settings.h"
#include "rovel/views/kit_parts.h"
#include "rovel/views/overlay_menu.h"
#include "view/binding.h"
#include "view/builders.h"
#include "view/node_state.h"

namespace rovel {

namespace {

using ulra::Live;
using Colour = Live<std::uint32_t>;

// Keeps the function, not its result, so the colour is looked up at evaluation time instead of
// being frozen when the view is built.
Colour colour(std::uint32_t (*of)()) {
  return Colour::by([of] { return of(); });
}

// A height of 0 or less sets no height at all, which the status pill uses to be sized by its
// content.
void centred_row(ulra::View v, double height, double gap) {
  ulra::set_row(v, true);
  if (height > 0) ulra::set_height(v, std::optional<double>(height));
  ulra::set_gap(v, gap);
  ulra::set_lines_up(v, std::optional<ulra::LinesUp>(ulra::LinesUp::center));
}

// The product mark: a dark rounded square, two chevrons and a red dot, scaled to the box.
void product_mark(ulra::View parent, double size) {
  // Built on the first call and shared by every later mark. The shapes use a 256-unit square, so
  // at size 16 one pixel is 16 units and the 20-unit chevron strokes come out 1.25 px wide. The
  // outline path is inset by 1.5, half its stroke width of 3, which keeps the stroke inside the
  // square.
  static const auto picture = std::make_shared<VectorPicture>(VectorPicture{
      256,
      256,
      {path_shape(u"M58 0H198A58 58 0 0 1 256 58V198A58 58 0 0 1 198 256H58A58 58 0 0 1 0 "
                  u"198V58A58 58 0 0 1 58 0Z",
                  0x2a2c32ffu, 0, 0),
       path_shape(u"M58 1.5H198A56.5 56.5 0 0 1 254.5 58V198A56.5 56.5 0 0 1 198 254.5H58A56.5 "
                  u"56.5 0 0 1 1.5 198V58A56.5 56.5 0 0 1 58 1.5Z",
                  0, 0xffffff29u, 3),
       path_shape(u"M82 88L46 128L82 168", 0, 0xffffff80u, 20),
       path_shape(u"M130 88L94 128L130 168", 0, 0xffffffffu, 20),
       path_shape(u"M142 128A38 38 0 1 0 218 128A38 38 0 1 0 142 128Z", 0xff4d4dffu, 0, 0)}});
  parent.child([&](ulra::View v) {
    ulra::set_width(v, std::optional<double>(size));
    ulra::set_height(v, std::optional<double>(size));
    ulra::set_shrink(v, 0.0);
    ulra::set_picture(v, std::static_pointer_cast<void>(picture));
  });
}

// A text kept on one line: cut with an ellipsis where it may shrink, never wrapped.
void one_line(ulra::View text, double size, std::int32_t weight) {
  // The look is filled in whole, so callers that already gave part_text a size and weight must
  // repeat the same values here.
  ulra::TextLook look;
  look.size = size;
  look.weight = weight;
  look.line_height = part_text_line_height(size);
  look.wraps = 0;
  look.max_lines = 1;
  ulra::set_words_look(text, look);
}

void divider(ulra::View root) {
  root.child([](ulra::View d) {
    ulra::set_padding(d, ulra::Insets{0, 4, 0, 4});
    part_divider(d, colour(color_hairline));
  });
}

String seconds_text() {
  // A decimal number holds only ASCII characters, so widening it one char at a time into a String
  // is exact.
  std::string n = std::to_string(current_settings().lastSeconds);
  return String(n.begin(), n.end());
}

// How long the pill says that a command did not reach the recorder.
constexpr double kUnreachableShownMs = 10000;

// failures counts the commands the recorder did not take; while the last one is fresh the
// pill says so instead of the recorder's state.
void status_pill(ulra::View header, std::shared_ptr<ulra::Signal<std::int32_t>> failures) {
  header.child([failures](ulra::View pill) {
    // Held by shared_ptr because the watcher, the timer and the dot and text closures all outlive
    // this builder call.
    auto failed = std::make_shared<ulra::Signal<bool>>(false);
    ulra::watch<std::int32_t>(
        pill, [failures] { return failures->get(); },
        [pill, failed, failures](const std::int32_t& count) {
          // Zero means that no command has failed yet, so there is nothing to warn about.
          if (count == 0) return;
          failed->set(true);
          // Each failure starts its own timer, which clears the warning only if no newer failure
          // has come since. With failures at 0 s and 6 s, the first timer fires at 10 s, sees
          // count 2 instead of its 1 and does nothing; the second clears the warning at 16 s. A
          // command that succeeds in between does not clear it.
          view_after(pill, kUnreachableShownMs, [failed, failures, count] {
            if (failures->untracked() == count) failed->set(false);
          });
        },
        true);
    centred_row(pill, 0, 6);
    // The pill may shrink down to nothing while the product name has shrink 0, so a long status
    // text is cut before the name is.
    ulra::set_shrink(pill, 1.0);
    ulra::set_min_width(pill, std::optional<double>(0.0), 0);
    pill.child([failed](ulra::View dot) {
      ulra::set_width(dot, std::optional<double>(7.0));
      ulra::set_height(dot, std::optional<double>(7.0));
      ulra::set_shrink(dot, 0.0);
      ulra::set_radius(dot, 3.5);
      ulra::set_ground(
          dot, Colour::by([failed] { return failed->get() ? color_warn() : tray_status_color(); }));
    });
    ulra::View text = part_text(
        pill, Live<String>::by([failed] {
          return failed->get() ? translate_text(u"录制程序联系不上") : tray_status_text();
        }),
        12, Colour::by([failed] { return failed->get() ? color_warn() : color_text_secondary(); }),
        400);
    ulra::set_shrink(text, 1.0);
    ulra::set_min_width(text, std::optional<double>(0.0), 0);
    ulra::set_allow_ellipsis(text, true);
    one_line(text, 12, 400);
  });
}

}  // namespace

// Heights follow the number of 32 px rows in the middle group: three by default, two when paused
// (368 - 32 = 336) and one when disabled (368 - 64 = 304). Any other code gets the tallest,
// matching the default group in tray_panel_menu. Adding or removing a row there means changing
// these numbers.
double tray_panel_height(const String& status_code) {
  if (status_code == u"paused") return 336;
  if (status_code == u"disabled") return 304;
  return 368;
}

// Three known codes have their own wording here; any other code falls back to the text of the
// shown status.
String tray_status_text() {
  String code = recorder_status_code();
  if (code == u"recording") return translate_text(u"录制中");
  if (code == u"paused") return translate_text(u"已暂停");
  if (code == u"disabled") return translate_text(u"已关闭");
  return recorder_status_shown().text;
}

// The recording flag is tested before the code, so it wins if both apply. Paused and every
// unlisted code end up with the warning colour.
std::uint32_t tray_status_color() {
  if (recorder_status_shown().recording) return color_danger();
  if (recorder_status_code() == u"disabled") return color_text_muted();
  return color_warn();
}

// The same label function feeds both the pressable's own text and the visible one, so the two
// cannot drift apart. The row builder captures label, hint and strong by reference and so must run
// before this function returns; the ground and edge closures, which are evaluated later, copy the
// row instead.
void tray_menu_item(ulra::View parent, std::function<String()> label, const String& hint,
                    std::function<void()> action, bool strong) {
  Live<String> says = Live<String>::by(label);
  part_pressable(
      parent, says, std::move(action),
      [&](ulra::View row) {
        centred_row(row, 32, 10);
        ulra::set_padding(row, ulra::Insets{10, 0, 10, 0});
        ulra::set_radius(row, 6.0);
        ulra::set_ground(row, Colour::by([row] {
                           bool lit = row.hovered() != 0 || ulra::is_focused(row);
                           return lit ? color_border() : 0u;
                         }));
        ulra::set_edge(
            row, Live<ulra::Edge>::by([row] {
              return ulra::is_focused(row) ? ulra::Edge{1.5, color_text_soft()} : ulra::Edge{0, 0};
            }));
        ulra::View text =
            part_text(row, Live<String>::by(label), 13, colour(color_text), strong ? 600 : 400);
        // Growing from a basis of 0 gives the text all the width the badge leaves, which pushes
        // the badge to the far end and lets a long label be cut.
        ulra::set_grow(text, 1.0);
        ulra::set_shrink(text, 1.0);
        ulra::set_basis(text, std::optional<double>(0.0));
        ulra::set_min_width(text, std::optional<double>(0.0), 0);
        ulra::set_allow_ellipsis(text, true);
        one_line(text, 13, strong ? 600 : 400);
        if (!hint.empty()) shortcut_badge(row, hint);
      },
      false);
}

// The handler returns whether the command was taken. An empty handler is allowed: rows then do
// nothing and no failure is counted.
void tray_panel_menu(ulra::View root, std::function<bool(std::int32_t command)> handler) {
  auto failures = std::make_shared<ulra::Signal<std::int32_t>>(0);
  auto run = [handler, failures](std::int32_t command) {
    // Counting up, rather than setting a flag, makes every failure a new value, so a repeated one
    // restarts the pill's warning period. The untracked read keeps the caller from subscribing to
    // the count.
    if (handler && !handler(command)) failures->set(failures->untracked() + 1);
  };
  // Binds a command number into the argument-free action a row expects.
  auto send = [run](std::int32_t command) { return [run, command] { run(command); }; };
  // Translation happens each time the label is evaluated. Only the pointer is kept, so the
  // argument must be a string literal or something else that lives as long.
  auto tr = [](const char16_t* chinese) {
    return std::function<String()>([chinese] { return translate_text(chinese); });
  };
  root.child([failures](ulra::View header) {
    centred_row(header, 36, 8);
    ulra::set_padding(header, ulra::Insets{10, 0, 10, 0});
    product_mark(header, 16);
    ulra::View name = part_text(header, String(u"Glintrove"), 13, colour(color_text), 600);
    ulra::set_shrink(name, 0.0);
    part_spacer(header);
    status_pill(header, failures);
  });
  divider(root);
  bool mac = is_mac();
  // The seconds are those of the settings as last loaded: once at the tray process's start,
  // again at every tray request of the resident viewer.
  tray_menu_item(
      root, [] { return translate_format(u"保存最近 {0} 秒", {seconds_text()}); },
      mac ? u"⌃⌥S" : u"Ctrl+Alt+S", send(native::kSaveLastSeconds), true);
  tray_menu_item(root, tr(u"打开澜岫"), mac ? u"⌃⌥R" : u"Ctrl+Alt+R", send(native::kOpenViewer),
                 false);
  tray_menu_item(root, tr(u"标记此刻"), mac ? u"⌃⌥M" : u"Ctrl+Alt+M", send(native::kMarkMoment),
                 false);
  tray_menu_item(root, tr(u"打开已保存片段文件夹"), String(), send(native::kOpenClipsFolder),
                 false);
  divider(root);
  root.child([&](ulra::View states) {
    ulra::pick_keyed(
        states,
        [] {
          // Reduces the status code to a key, so the rows depend on the group and not on the exact
          // code; unlisted codes share key 0 with recording.
          String code = recorder_status_code();
          return code == u"paused" ? 1 : code == u"disabled" ? 2 : 0;
        },
        [send, tr, run](ulra::View v, std::int32_t state) {
          if (state == 1) {
            tray_menu_item(
                v, tr(u"继续录制"), String(),
                [run] {
                  // The expected status is registered before the command goes out, so it is
                  // already in place while the handler runs.
                  expect_recorder_status(u"recording", u"录制中");
                  run(native::kResumeRecording);
                },
                false);
            tray_menu_item(v, tr(u"关闭后台录制"), String(), send(native::kBackgroundOff), false);
          } else if (state == 2) {
            tray_menu_item(v, tr(u"开启后台录制"), String(), send(native::kBackgroundOn), false);
          } else {
            tray_menu_item(v, tr(u"暂停 15 分钟"), String(), send(native::kPause15Minutes), false);
            tray_menu_item(v, tr(u"暂停 1 小时"), String(), send(native::kPause1Hour), false);
            tray_menu_item(v, tr(u"关闭后台录制"), String(), send(native::kBackgroundOff), false);
          }
        });
  });
  divider(root);
  tray_menu_item(root, tr(u"设置…"), String(), send(native::kOpenSettings), false);
  divider(root);
  tray_menu_item(root, tr(u"退出"), String(), send(native::kQuitRecorder), false);
}

}  // namespace rovel
