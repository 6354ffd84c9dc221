/*
 * Keeps the state of one pop-up menu and one toast in function-local statics and changes it
 * through a few functions. Opening a menu raises the open flag last, so whoever follows that flag
 * finds the menu and its anchor already written. The toast carries a running id, and a cancellable
 * timer empties its text after kToastMs. The context menu is built here as well: its actions
 * capture the time it was opened for, so they act on that moment even if the playhead has moved
 * on.
 */
#include "rovel/model/overlay_state.h"

#include "rovel/model/frame_copy_flow.h"
#include "rovel/model/logs.h"
#include "rovel/model/segments.h"
#include "rovel/model/timeline.h"
#include "view/tree.h"

#include <algorithm>

namespace rovel {

ulra::Signal<std::optional<OverlayMenu>>& overlay_menu() {
  static ulra::Signal<std::optional<OverlayMenu>> s(std::nullopt);
  return s;
}
ulra::Signal<bool>& overlay_menu_open() {
  static ulra::Signal<bool> s(false);
  return s;
}
std::optional<ulra::NodeId>& overlay_menu_anchor() {
  static std::optional<ulra::NodeId> v;
  return v;
}
std::int32_t& overlay_menu_kind() {
  static std::int32_t v = 0;
  return v;
}

// Each call makes a new shared list, and OverlayMenu compares lists by pointer, so opening equal
// items again still counts as a change.
void open_overlay_menu(const ulra::View& anchor, MenuItems items, std::int32_t kind) {
  overlay_menu().set(OverlayMenu{0, 0, std::make_shared<const MenuItems>(std::move(items))});
  overlay_menu_anchor() = anchor.id();
  overlay_menu_kind() = kind;
  overlay_menu_open().set(true);
}

void open_overlay_menu_at(double x, double y, MenuItems items) {
  // Drops the anchor an earlier anchored menu may have left.
  overlay_menu_anchor().reset();
  overlay_menu().set(OverlayMenu{x, y, std::make_shared<const MenuItems>(std::move(items))});
  overlay_menu_open().set(true);
}

// The anchor and kind keep their last values.
void close_overlay_menu() {
  overlay_menu().set(std::nullopt);
  overlay_menu_open().set(false);
}

MenuPoint point_menu_place(double x, double y, const MenuItems& items, double w, double h) {
  double entries = 0, separators = 0;
  for (const auto& item : items) (item ? entries : separators) += 1;
  // Four entries and one separator make 8 + 128 + 9 = 145. In a window 600 high, y = 500 would end
  // at 645, past 592, so the menu starts at 355.
  double height = 8 + 32 * entries + 9 * separators;
  // The inner max keeps the upper bound from falling below 8 in a narrow window; std::clamp is
  // undefined when its bounds cross.
  double px = std::clamp(x, 8.0, std::max(8.0, w - 260));
  double py = y + height <= h - 8 ? y : std::max(8.0, y - height);
  return MenuPoint{px, py};
}

ulra::Signal<Toast>& toast_state() {
  static ulra::Signal<Toast> s(Toast{});
  return s;
}
TimerCancel& toast_hide_cancel() {
  static TimerCancel c = [] {};
  return c;
}

void show_overlay_toast(const String& text, const String& icon) {
  // A fresh id makes the same words shown twice a changed value, and tells the timer below which
  // toast it belongs to.
  std::int32_t next = toast_state().untracked().id + 1;
  toast_state().set(Toast{text, icon, next});
  if (toast_hide_cancel()) toast_hide_cancel()();
  // The used canceller is replaced before the return below, so it is not called a second time by
  // the next toast.
  toast_hide_cancel() = [] {};
  if (!has_main_view()) return;
  toast_hide_cancel() = main_view_at(main_view_now() + kToastMs, [next] {
    const Toast& t = toast_state().untracked();
    if (t.id == next) toast_state().set(Toast{String{}, t.icon, next});
  });
}

namespace {
std::function<void(double, bool)>& frame_copier() {
  static std::function<void(double, bool)> f;
  return f;
}
}  // namespace

void set_frame_copier(std::function<void(double, bool)> copier) {
  frame_copier() = std::move(copier);
}
void copy_frame_at(double t, bool prefer_shown) {
  if (frame_copier()) {
    frame_copier()(t, prefer_shown);
    return;
  }
  // The shown picture has no read-back here yet: every copy decodes the file.
  copy_frame_from_file(t);
}

void open_context_menu(double x, double y, double t, bool at_playhead) {
  // With nothing recorded there is no moment to act on, so no menu opens.
  if (segment_list().empty()) return;
  auto label = [at_playhead](const char16_t* here, const char16_t* there) {
    return translate_text(at_playhead ? here : there);
  };
  auto hint = [at_playhead](const char16_t* h) { return at_playhead ? String(h) : String{}; };
  MenuItems items;
  items.push_back(
      MenuItem{label(u"在当前位置加标记", u"在这里加标记"), hint(u"M"), [t] { add_marker(t); }});
  items.push_back(MenuItem{label(u"复制当前帧", u"复制这一帧"), hint(is_mac() ? u"⌘C" : u"Ctrl+C"),
                           [t, at_playhead] { copy_frame_at(t, at_playhead); }});
  items.push_back(std::nullopt);
  items.push_back(MenuItem{label(u"从当前位置开始剪辑", u"从这里开始剪辑"), hint(u"I"), [t] {
                             // Read before set_clip_in, so the test sees the mode from before this
                             // action. Outside clip mode the end is put kClipLength after the
                             // start, but no later than the recorded span.
                             bool was = clip_mode().untracked();
                             set_clip_in(t);
                             if (!was)
                               clip_out().set(
                                   std::min(clip_in().untracked() + kClipLength, recorded_span()));
                             zoom_to_selection();
                           }});
  items.push_back(MenuItem{label(u"剪辑到当前位置结束", u"剪辑到这里结束"), hint(u"O"), [t] {
                             // The mirror case: outside clip mode the start is put kClipLength
                             // before the end, but not below 0.
                             bool was = clip_mode().untracked();
                             set_clip_out(t);
                             if (!was)
                               clip_in().set(std::max(0.0, clip_out().untracked() - kClipLength));
                             zoom_to_selection();
                           }});
  open_overlay_menu_at(x, y, std::move(items));
}

}  // namespace rovel
