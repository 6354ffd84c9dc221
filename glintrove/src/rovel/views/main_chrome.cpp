/*
 * Builds the fixed parts of the main window: the title bar, the bottom panel with the timeline and
 * its controls, the empty state and the picture area. State sits in shared signals such as
 * library_open, clip_mode and volume; a press handler sets a signal and the views that read it
 * live follow. What the app supplies comes through chrome_hooks, where each hook is tested before
 * it is called. Shortcuts and the builders of extra controls are looked up while a bar is being
 * built, so they must be installed by then. The title bar's side groups are measured after layout
 * and fed back as minimum widths.
 */
#include "rovel/views/main_chrome.h"

#include <algorithm>
#include <cmath>
#include <functional>
#include <memory>
#include <string>

#include "app/headless.h"
#include "hostapi/plain_facades.h"
#include "motion/motion.h"
#include "native/files/files.h"
#include "rovel/common/desktop.h"
#include "rovel/common/kit_pictures.h"
#include "rovel/common/prefs.h"
#include "rovel/model/app_filter.h"
#include "rovel/model/app_state.h"
#include "rovel/model/buffer_lists.h"
#include "rovel/model/clip_undo.h"
#include "rovel/model/controller.h"
#include "rovel/model/logs.h"
#include "rovel/model/player_state.h"
#include "rovel/model/playhead.h"
#include "rovel/model/recorder_status.h"
#include "rovel/model/region.h"
#include "rovel/model/segments.h"
#include "rovel/model/selection.h"
#include "rovel/model/strip.h"
#include "rovel/model/theme_colors.h"
#include "rovel/model/timeline.h"
#include "rovel/model/timeline_state.h"
#include "rovel/model/viewer_prefs.h"
#include "rovel/model/windows_data.h"
#include "rovel/store/text_format.h"
#include "rovel/views/kit_parts.h"
#include "rovel/views/link_rows.h"
#include "rovel/views/player_view.h"
#include "rovel/views/timeline_view.h"
#include "runtime/host_questions.h"
#include "runtime/input.h"
#include "view/binding.h"
#include "view/builders.h"
#include "view/by_room.h"
#include "view/describe.h"
#include "view/node_state.h"
#include "view/view_reads.h"
#include "window/access_records.h"

namespace rovel {

namespace {

// How often the status dot's ring pulses when the recording status shows.
constexpr std::int32_t kStatusPulses = 3;

using ulra::Insets;
using ulra::Live;
using ulra::View;

void centre_across(View v) {
  ulra::set_lines_up(v, std::optional<ulra::LinesUp>(ulra::LinesUp::center));
}
void centre_both(View v) {
  centre_across(v);
  ulra::set_lies_along(v, ulra::LiesAlong::center);
}
// Also centres the children across the row, so a caller that wants another placing along it sets
// that separately, after or before.
void row(View v, double gap) {
  ulra::set_row(v, true);
  ulra::set_gap(v, gap);
  centre_across(v);
}
// Out of the layout and out of the paint while the condition holds.
void gone(View v, Live<bool> when) {
  ulra::set_nowhere(v, when);
  ulra::set_hides(v, when);
  // A node out of the layout may still be painted where it last stood.
  ulra::set_alpha(
      v, Live<double>::by([when] {
        // A Live holds either a plain value or a function to read. The alternative has to be
        // checked first, since std::get on the wrong one throws; the read of the function is what
        // makes the alpha follow the condition.
        return (when.is_constant() ? std::get<0>(when.value) : std::get<1>(when.value)()) ? 0.0
                                                                                          : 1.0;
      }));
}
// A text that never breaks onto a second line.
void one_line(View v, double size, double weight) {
  // Starts from a fresh look rather than the node's own, so size and weight must be passed again,
  // equal to those the text was made with. The line height is derived from the size in the same
  // way.
  ulra::TextLook look;
  look.size = size;
  look.weight = weight;
  look.line_height = part_text_line_height(size);
  look.wraps = 0;
  ulra::set_words_look(v, look);
}
std::optional<double> pt(double v) { return std::optional<double>(v); }

std::shared_ptr<void> path_picture(const String& path, double w, double h, double stroke) {
  return std::make_shared<VectorPicture>(icon_of_path(path, w, h, stroke));
}

void path_icon(View parent, const String& path, double w, double h, double stroke,
               std::function<uint32_t()> tint) {
  parent.child([&](View v) {
    ulra::set_width(v, pt(w));
    ulra::set_height(v, pt(h));
    ulra::set_picture(v, path_picture(path, w, h, stroke));
    ulra::set_tint(v, Live<uint32_t>::by(std::move(tint)));
  });
}

bool chrome_fullscreen() {
  // Counts as windowed while no hook is installed. The reference avoids copying the std::function
  // on every read.
  auto& f = chrome_hooks().fullscreen;
  return f && f();
}

String words(const char16_t* chinese) { return translate_text(chinese); }
Live<String> tr(const char16_t* chinese) {
  return Live<String>::by([chinese] { return translate_text(chinese); });
}

// Gives an empty string while no hook is installed. Callers pass the result on as a plain string,
// so a control keeps the shortcut it was built with until it is built again.
String shortcut_of(const String& command) {
  auto& s = chrome_hooks().shortcut;
  return s ? s(command) : String();
}
void run_command(const String& command) {
  if (auto& run = chrome_hooks().run_command) run(command);
}

// Cuts toward zero, so 59.6 would give "59"; the volume label rounds before calling. Copying char
// by char into the wide string is correct because digits and a minus sign are plain ASCII.
String decimal(double n) {
  std::string s = std::to_string(static_cast<long long>(n));
  return String(s.begin(), s.end());
}

// The hover mix every face of the bar uses.
uint32_t hover_mix(uint32_t from, uint32_t to, const HoverPress& hp) {
  return mix_rgba(from, to, hp.hover_now());
}
// Colours are packed as RGBA with alpha in the low byte. Keeping the other three bytes lets a
// hover fade in from the same colour at alpha 0 instead of darkening on the way from 0.
uint32_t clear_of(uint32_t c) { return c & 0xFFFFFF00u; }

// Makes the node act as a window caption: a drag moves the window and a secondary press opens the
// system menu.
void drag_area(View v) {
  ulra::set_presses(v, true);
  ulra::set_moves_window(v, 1);
  v.on_secondary_press([](const ulra::SecondaryPress& p) {
    double scale = desktop_hooks().scale ? desktop_hooks().scale(0) : 1.0;
    // Written as a negated comparison so that NaN falls back to 1 along with zero and negative
    // scales. The menu wants pixels while the press is in logical points: at a scale of 1.5, a
    // press at 200 becomes 300.
    if (!(scale > 0)) scale = 1.0;
    show_system_menu_at(native::logical_to_pixels(p.window_x, scale),
                        native::logical_to_pixels(p.window_y, scale));
  });
}

// Each outer group's own width. Both grow alike from nothing, so the title stays centred while
// it fits between the wider group and its mirror; where it does not, it moves toward the
// narrower group rather than being cut (a 1000 px bar cut the app's name to "c…").
ulra::Signal<double>& title_side_width(bool right) {
  // measure_sides writes these and side_group reads them as its minimum width. They are function
  // statics, one pair for the process, and being signals they make the bar lay itself out again
  // when set.
  static ulra::Signal<double> left_width{0.0}, right_width{0.0};
  return right ? right_width : left_width;
}

// The words each outer group is named by: the app's name or the library's title on the left,
// the recorder's status on the right.
std::optional<View>& side_words(bool right) {
  // Set anew whenever a group's contents are swapped, by status_control on the right and
  // title_bar_view on the left. Between the removal of the old words and the next build the view
  // may be dead, so readers check node_alive before using it.
  static std::optional<View> left_words, right_words;
  return right ? right_words : left_words;
}
// Words laid before the host shaped them are laid 0 wide.
bool words_unmeasured(bool right) {
  const std::optional<View>& v = side_words(right);
  // No words, a dead node or an empty text all answer false: there is nothing to wait for, and
  // answering true would hold the balancing up until its tries ran out.
  if (!v || !ulra::node_alive(*v) || v->tree->node(v->slot).paint.words.empty()) return false;
  std::optional<ulra::LaidSize> laid = ulra::laid_size(*v);
  return !(laid && laid->width > 0);
}

// The groups' contents never shrink, so their laid widths are what they need whatever room the
// bar left them. Words are shaped once the window shows, so a hidden window waits for its show
// (part of the balancing key) rather than looking every 100 ms. A reading that moved the width
// is checked once more a little later: new words may be measured a frame after the change that
// brought them.
void measure_sides(View bar, std::shared_ptr<std::optional<View>> left,
                   std::shared_ptr<std::optional<View>> right, double delay,
                   std::int32_t checks_left = 4, std::int32_t tries_left = 50) {
  (void)bar.at(bar.tree_now() + delay, [bar, left, right, checks_left, tries_left] {
    // The timer can fire after the groups were taken down, or before they were filled, so both are
    // checked before anything is measured.
    if (!*left || !*right || !ulra::node_alive(**left) || !ulra::node_alive(**right)) return;
    auto width_of = [](View v) {
      std::optional<ulra::LaidSize> laid = ulra::laid_size(v);
      return laid ? laid->width : 0.0;
    };
    // Rounded up because a minimum a fraction too small would cut the contents: 141.2 becomes 142.
    // Whole numbers also keep tiny differences between two layouts from counting as a change
    // below.
    double wl = std::ceil(width_of(**left)), wr = std::ceil(width_of(**right));
    bool unmeasured = words_unmeasured(false) || words_unmeasured(true);
    // Words not yet shaped are waited for at most 50 rounds of 100 ms, about five seconds; after
    // that the widths are taken as they stand, so a text that is never shaped cannot block the
    // title for good.
    if (wl <= 0 || wr <= 0 || (unmeasured && tries_left > 0)) {
      // No timer is left behind for a hidden window. The balancing key in title_bar_view includes
      // whether the app is shown, so showing it starts a new measurement.
      if (unmeasured && ulra::untracked([] { return ulra::app_shown().get(); }) == 0) return;
      measure_sides(bar, left, right, 100, checks_left, tries_left - 1);
      return;
    }
    // Unchanged widths end the chain. Setting them again would be needless work and would start
    // another check.
    if (wl == title_side_width(false).untracked() && wr == title_side_width(true).untracked())
      return;
    title_side_width(false).set(wl);
    title_side_width(true).set(wr);
    // After a change the widths are looked at again 200 ms later, at most four more times.
    // Normally the second look finds them equal and stops at the test above.
    if (checks_left > 0) measure_sides(bar, left, right, 200, checks_left - 1);
  });
}

// The words of the status control, as shown while recording and while not.
String status_words(bool recording) {
  // The order of the tests matters: recording wins, then starting, then an empty code, which
  // stands for a recorder that is not running. What is left is described by the status label. The
  // words are also part of the balancing key, so a change of them measures the side group again.
  if (recording)
    return buffer_trouble_text().empty() ? words(u"录制中") : words(u"录制中 · 暂存到默认位置");
  if (recorder_starting()) return words(u"正在启动录制…");
  if (recorder_status_code().empty()) return words(u"没在录制 · 点击启动");
  return status_label();
}

// The opposite of the badge's case in title_middle as far as clip mode goes: with segments there
// and the library closed, either the time words show or the clip badge does, not both.
bool middle_texts_shown() { return has_segments() && !library_open().get() && !clip_mode().get(); }

// Wakes when the age words of the shown moment next change. The moment itself moves without
// telling this clock (the buffer loads, a seek), so it looks again within a second while there
// are no words (a moment not yet known) and within an hour for a moment days back; the words
// are read again only when they differ.
void age_clock(View v, std::shared_ptr<ulra::Signal<std::int32_t>> tick,
               std::function<double()> wall, std::shared_ptr<String> shown) {
  // Read untracked, since the clock is driven by its own timer and must not be run by the
  // playhead's changes.
  double t = ulra::untracked([&] { return wall(); });
  // The smaller of the two waits wins. With the next change 30 seconds away, an empty text is
  // looked at again after 1 second, while a shown one waits the full 30 seconds; a change two
  // hours away is cut to one hour.
  double wait = std::min(age_words_change_ms(t), shown->empty() ? 1000.0 : 3600000.0);
  view_after(v, wait, [v, tick, wall, shown] {
    String now = age_words(ulra::untracked([&] { return wall(); }));
    // The tick moves only when the words differ, so the age text is not read again for a wake that
    // changed nothing.
    if (now != *shown) {
      *shown = now;
      tick->set(tick->untracked() + 1);
    }
    // Arms the next look from inside the timer, so one timer at a time is pending for each clock.
    age_clock(v, tick, wall, shown);
  });
}

void title_middle(View bar) {
  bar.child([](View mid) {
    row(mid, 10);
    // The three parts sit together in the middle of whatever width the side groups leave. With
    // side groups of equal width, that is the middle of the bar.
    ulra::set_lies_along(mid, ulra::LiesAlong::center);
    ulra::set_shrink(mid, 1.0);
    ulra::set_min_width(mid, pt(0), 0);
    // Room kept either side, so the title never runs up against the recorder's status.
    ulra::set_padding(mid, Insets{16, 0, 16, 0});
    ulra::set_clips(mid, true);
    drag_area(mid);
    mid.child([](View badge) {
      ulra::set_height(badge, pt(22));
      ulra::set_padding(badge, Insets{10, 0, 10, 0});
      ulra::set_radius(badge, 11.0);
      ulra::set_ground(badge, Live<uint32_t>::by([] { return color_border(); }));
      centre_both(badge);
      // Shown in clip mode with something recorded and the library closed. The time, age and app
      // texts share the same first two conditions and need clip mode off.
      gone(badge, Live<bool>::by([] {
             return !(has_segments() && !library_open().get() && clip_mode().get());
           }));
      part_text(badge, tr(u"剪辑"), 12, Live<uint32_t>::by([] { return color_text(); }), 500);
    });
    auto wall = [mid] {
      (void)buffer_version().get();
      // The playhead is counted from the start of the buffer, so the sum is a moment of the day: a
      // start of 1,000,000 and a playhead of 5,000 give 1,005,000. The version is read just before
      // so that a buffer which moves its start wakes the text too.
      return buffer_start() + playhead_ms_at(mid);
    };
    auto shrinking = [](View t, double shrink, std::function<String()> text) {
      // A screen reader hears the title's words as the texts they are.
      ulra::set_says(t, Live<std::shared_ptr<const ulra::SaysRecord>>::by(
                            [text] { return ulra::access_info(ulra::kRoleText, text()); }));
      // Cut with "…" when the bar is narrow, never broken into lines the bar has no room for.
      ulra::TextLook one_line = t.tree->node(t.slot).paint.words_look;
      // Changes one field of the look the text already has, so the size and weight given to
      // part_text are kept.
      one_line.wraps = 0;
      ulra::set_words_look(t, one_line);
      // The bigger the number, the sooner a text gives up room. At equal widths the app's name
      // with 400 takes nearly all of a shortage, against 0.05 for the age and 0.01 for the time,
      // so the time stays whole the longest.
      ulra::set_shrink(t, shrink);
      ulra::set_min_width(t, pt(0), 0);
      ulra::set_allow_ellipsis(t, true);
      gone(t, Live<bool>::by([] { return !middle_texts_shown(); }));
    };
    auto time_words = [wall] {
      double t = wall();
      return day_words(t) + u" " + clock_text(t, false);
    };
    View time = part_text(mid, Live<String>::by(time_words), 12,
                          Live<uint32_t>::by([] { return color_text(); }), 500);
    shrinking(time, 0.01, time_words);
    // Read again whenever the words next change, so a paused playhead ages with the clock.
    auto age_tick = std::make_shared<ulra::Signal<std::int32_t>>(0);
    // The shared string starts empty, so the first look comes within a second, even when the age
    // would not change for hours.
    age_clock(mid, age_tick, wall, std::make_shared<String>());
    auto age_of = [wall, age_tick] {
      (void)age_tick->get();
      return age_words(wall());
    };
    View age = part_text(mid, Live<String>::by(age_of), 12,
                         Live<uint32_t>::by([] { return color_text_secondary(); }), 400);
    shrinking(age, 0.05, age_of);
    // An empty key means no application is known at the playhead. It is looked up from the
    // buffer's samples, hence the tracked version read, as in wall above.
    auto app_key = [mid] {
      (void)buffer_version().get();
      return time_list_find(app_samples(), buffer_start(), playhead_ms_at(mid));
    };
    View app = part_text(mid, Live<String>::by([app_key] {
                           String key = app_key();
                           return key.empty() ? String() : u"·   " + app_display_name(key);
                         }),
                         12, Live<uint32_t>::by([] { return color_text_secondary(); }), 400);
    // A screen reader is given the bare name, without the separating dot that the drawn text
    // carries.
    shrinking(app, 400, [app_key] {
      String key = app_key();
      return key.empty() ? String() : app_display_name(key);
    });
    // Must come after shrinking, which sets the plain condition on the same node. This one
    // replaces it, so that a moment with no known app takes neither width nor a gap in the row.
    gone(app, Live<bool>::by([app_key] { return !middle_texts_shown() || app_key().empty(); }));
  });
}

void side_group(View v, bool right) {
  // Growing alike from nothing gives both groups the same width until one reaches its minimum.
  // With 100 needed on the left, 300 on the right and a title of 200, a bar of 1000 gives each
  // side 400 and the title is centred. At 600 the right keeps 300, the left gets 100 and the title
  // moves left.
  ulra::set_grow(v, 1.0);
  ulra::set_basis(v, pt(0));
  ulra::set_min_width(
      v, Live<std::optional<double>>::by([right] { return pt(title_side_width(right).get()); }), 0);
  ulra::set_height(v, pt(40));
  row(v, 0);
  drag_area(v);
}

}  // namespace

// A single shared set for the process. Controls that look a hook up at the press follow a later
// change of it; those that take a shortcut or build part of a bar see what was installed when they
// were built.
ChromeHooks& chrome_hooks() {
  static ChromeHooks hooks;
  return hooks;
}

double title_bar_height() { return 40.0; }

// The pointer's place over the picture, measured from the frame's top left corner, and empty once
// the pointer has left. picture_area_view writes it.
ulra::Signal<std::optional<std::pair<double, double>>>& picture_pointer() {
  static ulra::Signal<std::optional<std::pair<double, double>>> s{std::nullopt};
  return s;
}
std::function<void()>& pointer_activity_poke() {
  // Starts as a function that does nothing, so it can be called before anyone has installed a real
  // one.
  static std::function<void()> poke = [] {};
  return poke;
}

String speed_label(double rate) {
  // Whole rates leave here: 2 gives "2×". Going on, "2.000000" would lose its zeros and end as
  // "2.".
  if (rate == std::floor(rate)) return decimal(rate) + u"×";
  // to_string writes six decimals, so 1.5 comes out as "1.500000" and is trimmed to "1.5", while
  // 0.25 becomes "0.25".
  std::string s = std::to_string(rate);
  while (!s.empty() && s.back() == '0') s.pop_back();
  return String(s.begin(), s.end()) + u"×";
}

MenuItems speed_menu_items(double rate, std::function<void(double)> set_rate) {
  MenuItems items;
  for (double choice : kSpeedChoices) {
    // The tick needs the very same double as the choice. A rate that is not in the list leaves the
    // menu without a tick. Each item holds its own copy of set_rate, because the menu is used
    // after this function has returned.
    items.push_back(MenuItem{speed_label(choice), choice == rate ? u"✓" : u"",
                             [set_rate, choice] { set_rate(choice); }});
  }
  return items;
}

MenuItems zoom_menu_items(double fit, double current, std::function<void(double)> set_span) {
  MenuItems items;
  for (const ZoomChoice& z : kZoomChoices) {
    // A span as long as the whole range or longer would show the same as the last item. With a fit
    // of 3,600,000 ms a choice of 3,600,000 is left out and the item for everything stands for it.
    if (!(z.span < fit)) continue;
    double s = z.span;
    // Spans are compared with a slack of 1 ms because the current one can be a computed value and
    // need not match the choice exactly.
    items.push_back(MenuItem{translate_text(z.label), std::abs(current - s) < 1 ? u"✓" : u"",
                             [set_span, s] { set_span(s); }});
  }
  // Always offered, so the menu is not empty even when the range is shorter than every choice. It
  // is ticked from 1 ms below the fit upward.
  items.push_back(MenuItem{translate_text(u"全部"), current >= fit - 1 ? u"✓" : u"",
                           [set_span, fit] { set_span(fit); }});
  return items;
}

MenuItems status_menu_items(bool recording, const String& code, bool buffer_trouble) {
  auto item = [](const char16_t* label, std::function<void()> action) {
    return std::optional<MenuItem>(MenuItem{translate_text(label), u"", std::move(action)});
  };
  MenuItems items;
  // Recording is tested before the code, so the pause items show whatever code comes with it.
  // Empty optionals separate the groups of items.
  if (recording) {
    items = {item(u"暂停 15 分钟", [] { pause_for_minutes(15); }),
             item(u"暂停 1 小时", [] { pause_for_minutes(60); }), std::nullopt,
             item(u"关闭后台录制", recording_off)};
  } else if (code == u"paused") {
    items = {item(u"继续录制", resume_recording), std::nullopt,
             item(u"关闭后台录制", recording_off)};
  } else if (code == u"disabled") {
    items = {item(u"开启后台录制", recording_on)};
  } else if (code == u"noPermission") {
    items = {item(u"开启屏幕录制权限…", request_permission), std::nullopt,
             item(u"关闭后台录制", recording_off)};
  } else {
    // Any other code offers just the switch to turn recording off. An empty code does not get here
    // from status_control, which starts the recorder in place of opening a menu.
    items = {item(u"关闭后台录制", recording_off)};
  }
  // Added to whichever list was chosen above, so the location settings can be reached in every
  // state while the buffer is in trouble.
  if (buffer_trouble) {
    items.push_back(std::nullopt);
    items.push_back(item(u"录像位置设置…", open_recording_location));
  }
  return items;
}

ulra::Signal<bool>& window_maximised() {
  static ulra::Signal<bool> s{false};
  return s;
}

// The host is asked and the signal is set only on a difference, so the repeated calls while a
// window is being resized do not wake the maximise button's label and icon.
void note_maximised() {
  bool now = ulra::host_is_maximized();
  if (window_maximised().untracked() != now) window_maximised().set(now);
}

// Counted from the right edge: close takes the last 46 and maximise the 46 before it. A bar of
// 1000 gives 908 to 954. It has to match the size in window_button and the order of the buttons in
// title_bar_view, or the host would treat the wrong area as the maximise button.
ButtonBox maximize_button_box(double width) { return {width - 92, 0, 46, 40}; }

void window_button(View parent, std::function<String()> label, std::function<String()> icon,
                   std::function<void()> action, bool is_close) {
  part_pressable(
      parent, Live<String>::by(label), std::move(action),
      [&](View v) {
        ulra::set_width(v, pt(46));
        ulra::set_height(v, pt(40));
        centre_both(v);
        focus_edge(v, [] { return color_text_soft(); });
        auto hovered = [v] { return v.hovered() != 0; };
        ulra::set_ground(v, Live<uint32_t>::by([v, hovered, is_close] {
                           // Pressed is looked at before hovered in the choice of colour, because
                           // a pressed button is normally hovered as well and would otherwise show
                           // no sign of the press.
                           bool pressed = v.pressed();
                           if (!pressed && !hovered()) return 0u;
                           if (is_close) return pressed ? 0xb0271affu : 0xc42b1cffu;
                           return pressed ? theme_color(0xffffff0fu, 0x0000000au) : color_hover();
                         }));
        part_icon(v, Live<String>::by(icon), 12, Live<uint32_t>::by([v, hovered, is_close] {
                    if (!v.pressed() && !hovered()) return color_text_secondary();
                    // White is needed on the close button's red in both themes, while the other
                    // buttons keep the theme's text colour.
                    return is_close ? 0xffffffffu : color_text();
                  }));
      },
      false);
}

void status_control(View parent) {
  // The press handler needs the control to place the menu on. It is kept in a shared holder filled
  // as the control is built, since part_pressable has not returned its view by then.
  auto anchor = std::make_shared<std::optional<View>>();
  View control = part_pressable(
      parent, Live<String>::by([] { return status_label(); }), nullptr,
      [anchor](View v) {
        *anchor = v;
        // Named by the words it shows ("没在录制 · 点击启动"); the status behind them, where it
        // says more, is its description.
        ulra::set_says(v, Live<std::shared_ptr<const ulra::SaysRecord>>::by([] {
                         String shown = status_words(status_shown_recording());
                         String full = status_label();
                         return ulra::access_info(ulra::kRoleButton, shown, std::nullopt,
                                                  full == shown ? String{} : full);
                       }));
        // Its own press action: a press here does not leave region mode.
        v.on_press([anchor] {
          // Everything in this handler is read untracked: it needs the values of this press and
          // must not subscribe to them. With an empty code there is no state to offer a menu for,
          // so the press starts the recorder.
          if (ulra::untracked([] { return recorder_status_code(); }).empty()) {
            ensure_recorder_running();
            return;
          }
          bool recording = ulra::untracked([] { return status_shown_recording(); });
          String code = ulra::untracked([] { return recorder_status_code(); });
          bool trouble = ulra::untracked([] { return buffer_trouble_shown(); });
          // The menu is built from the values read above, so its items do not change under the
          // pointer if the status moves while it is open.
          if (*anchor) open_overlay_menu(**anchor, status_menu_items(recording, code, trouble), 0);
        });
      },
      true);
  row(control, 6);
  ulra::set_height(control, pt(28));
  ulra::set_padding(control, Insets{10, 0, 8, 0});
  ulra::set_radius(control, 6.0);
  // Focus gives the same ground as the pointer does, and the edge below then tells the two apart.
  ulra::set_ground(control, Live<uint32_t>::by([control] {
                     return control.hovered() != 0 || ulra::is_focused(control) ? color_hover()
                                                                                : 0u;
                   }));
  ulra::set_edge(
      control, Live<ulra::Edge>::by([control] {
        return ulra::is_focused(control) ? ulra::Edge{1.5, color_text_soft()} : ulra::Edge{};
      }));
  control.child([](View dots) {
    // The contents are built again when the key changes between 1 and 0. Within one branch the
    // recording state is therefore fixed, which is why status_words gets a constant there.
    ulra::pick_keyed(
        dots, [] { return status_shown_recording() ? 1 : 0; },
        [](View r, std::int32_t recording) {
          row(r, 7);
          if (recording != 0) {
            // A box of the dot's size holds the ring and the dot on top of each other. Both lie
            // over the layout, so the growing ring does not push the words beside it.
            r.child([](View box) {
              ulra::set_width(box, pt(7));
              ulra::set_height(box, pt(7));
              // Read once for each build of this branch, not tracked.
              bool still = env_get("ROVEL_STILL_DOT") == u"1";
              ulra::show(
                  box,
                  // Only a window in front pulses: one behind others, or minimised, rests.
                  [still] {
                    // When any of these turns false the ring is taken away, and when all hold
                    // again it is built anew with its count at 0. Coming back to the window
                    // therefore plays the pulses again.
                    return !buffer_trouble_shown() && !reduced_motion() && !still &&
                           ulra::app_in_front().get() != 0;
                  },
                  [](View ring) {
                    ulra::set_over(ring, true);
                    ulra::set_presses(ring, false);
                    ulra::set_width(ring, pt(7));
                    ulra::set_height(ring, pt(7));
                    ulra::set_radius(ring, 3.5);
                    ulra::set_ground(ring, Live<uint32_t>::by([] { return color_danger(); }));
                    // Counts the frames of one pulse from 0 to 48, where 48 is the rest position.
                    // Starting at rest means nothing is drawn at full strength before the first
                    // step runs.
                    auto k = std::make_shared<ulra::Signal<std::int32_t>>(48);
                    auto step = std::make_shared<std::function<void(std::int32_t)>>();
                    // The stored function refers to itself, and a strong pointer in it would keep
                    // it alive for ever. The strong one is held by the ring's leave handler.
                    std::weak_ptr<std::function<void(std::int32_t)>> weak = step;
                    auto pulses = std::make_shared<std::int32_t>(0);
                    *step = [ring, k, weak, pulses](std::int32_t value) {
                      k->set(value);
                      // A few pulses say that recording began; a ring pulsing for as long as
                      // the recorder runs would keep the window drawing at 30 frames a second.
                      if (value == 48 && ++*pulses >= kStatusPulses) return;
                      // A pulse is 48 steps of 33.3 ms, about 1.6 seconds, followed by a rest of
                      // 800 ms. Three pulses with two rests between them take about 6.4 seconds,
                      // and then no timer is left.
                      double delay = value < 48 ? 33.333333333333336 : 800;
                      std::int32_t next = value < 48 ? value + 1 : 0;
                      (void)ring.at(ring.tree_now() + delay, [weak, next] {
                        if (auto s = weak.lock()) (*s)(next);
                      });
                    };
                    // Puts an empty function in place of the stepping one, so a timer already
                    // waiting does nothing and the signals the old function held are let go.
                    ring.on_leave_dispose([step] { *step = [](std::int32_t) {}; });
                    (*step)(0);
                    auto e = [k, ease = ulra::cubic_bezier_curve(0.2, 0.6, 0.3, 1.0)] {
                      return ease(k->get() / 48.0);
                    };
                    // Grows from 1 to 3.2 times its size, so the 7 wide ring ends at 22.4, while
                    // its alpha falls from 0.55 toward 0.
                    ulra::set_scale_at(ring, Live<double>::by([e] { return 1 + 2.2 * e(); }));
                    // Kept just above nothing under the dot: a ring that left the paint list
                    // for its rest and came back would make the window's damage whole.
                    ulra::set_alpha(
                        ring, Live<double>::by([e] { return std::max(0.55 * (1 - e()), 0.004); }));
                  });
              box.child([](View dot) {
                ulra::set_over(dot, true);
                ulra::set_width(dot, pt(7));
                ulra::set_height(dot, pt(7));
                ulra::set_radius(dot, 3.5);
                // Colour is all that marks trouble on the dot while recording goes on; the ring
                // stops as well, through the condition above.
                ulra::set_ground(dot, Live<uint32_t>::by([] {
                                   return buffer_trouble_shown() ? color_warn() : color_danger();
                                 }));
              });
            });
            // Recorded again at every build because the earlier words went with the old branch.
            // words_unmeasured would otherwise look at a dead node and no longer wait for the new
            // text.
            side_words(true) = part_text(
                r, Live<String>::by([] { return status_words(true); }), 12, Live<uint32_t>::by([] {
                  return buffer_trouble_shown() ? color_warn() : color_text_secondary();
                }),
                400);
          } else {
            r.child([](View dot) {
              ulra::set_width(dot, pt(7));
              ulra::set_height(dot, pt(7));
              ulra::set_radius(dot, 3.5);
              ulra::set_ground(dot, Live<uint32_t>::by([] { return color_warn(); }));
            });
            side_words(true) = part_text(r, Live<String>::by([] { return status_words(false); }),
                                         12, Live<uint32_t>::by([] { return color_warn(); }), 400);
          }
        });
  });
  control.child([](View chevron) {
    ulra::set_width(chevron, pt(8));
    ulra::set_height(chevron, pt(8));
    ulra::set_picture(chevron, path_picture(u"M1.5 3 4 5.5 6.5 3", 8, 8, 1.25));
    ulra::set_tint(chevron, Live<uint32_t>::by([] { return color_text_muted(); }));
    // With an empty code a press starts the recorder and opens no menu, so the arrow that promises
    // one is taken out.
    gone(chevron, Live<bool>::by([] { return recorder_status_code().empty(); }));
  });
}

void title_bar_view(View bar) {
  row(bar, 0);
  ulra::set_height(bar, pt(40));
  ulra::set_fills_across(bar, true);
  ulra::set_ground(bar, Live<uint32_t>::by([] { return color_panel(); }));
  // Filled while the groups are built below and read later by measure_sides. Shared holders are
  // needed because those timers outlive this call.
  auto left = std::make_shared<std::optional<View>>();
  auto right = std::make_shared<std::optional<View>>();
  // The groups grow; what is measured is what they hold.
  bar.child([left](View l) {
    side_group(l, false);
    l.child([left](View inner) {
      *left = inner;
      row(inner, 8);
      // The measurement depends on this: contents that could shrink would report the width they
      // were squeezed to, and the minimum would then keep them cut.
      ulra::set_shrink(inner, 0.0);
      ulra::set_padding(inner, Insets{14, 0, 8, 0});
      ulra::pick_keyed(
          inner, [] { return library_open().get() ? 1 : 0; },
          [](View g, std::int32_t open) {
            row(g, 8);
            if (open != 0) {
              part_icon_button_full(
                  g, Live<String>(String(u"chevron-left")), tr(u"澜岫"),
                  [] {
                    // The hook runs while the library still counts as open; clearing the flag
                    // afterwards swaps this group's contents, including the button being pressed.
                    if (auto& close = chrome_hooks().close_library) close();
                    library_open().set(false);
                  },
                  32, 28, 16, false, String(), 2, tr(u"澜岫"));
              side_words(false) = part_text(g, tr(u"已保存片段"), 12,
                                            Live<uint32_t>::by([] { return color_text(); }), 500);
              part_text(g, Live<String>::by([] {
                          auto& count = chrome_hooks().library_count;
                          return translate_format(u"共 {0} 个", {decimal(count ? count() : 0)});
                        }),
                        12, Live<uint32_t>::by([] { return color_text_muted(); }), 400);
            } else {
              app_logo(g, 16);
              side_words(false) =
                  part_text(g, Live<String>(String(u"Glintrove")), 12,
                            Live<uint32_t>::by([] { return color_text_secondary(); }), 400);
            }
          });
    });
  });
  // The bar lays its children out in the order they are made, so the middle has to be built
  // between the two side groups.
  title_middle(bar);
  bar.child([right](View r) {
    side_group(r, true);
    ulra::set_lies_along(r, ulra::LiesAlong::end);
    r.child([right](View inner) {
      *right = inner;
      row(inner, 0);
      ulra::set_shrink(inner, 0.0);
      ulra::set_height(inner, pt(40));
      inner.child([](View tools) {
        row(tools, 2);
        ulra::set_padding(tools, Insets{0, 0, 6, 0});
        status_control(tools);
        part_icon_button_full(
            tools,
            Live<String>::by([] { return String(library_open().get() ? u"folder" : u"clips"); }),
            Live<String>::by(
                [] { return words(library_open().get() ? u"打开文件夹" : u"已保存片段"); }),
            [] {
              // One button with two jobs. With the library closed it stops playback, lets the app
              // prepare the page and then sets the flag; with the library open it shows the clip
              // folder and leaves the flag alone.
              if (!library_open().untracked()) {
                set_playing(false);
                if (auto& open = chrome_hooks().open_library) open();
                library_open().set(true);
              } else if (auto& folder = chrome_hooks().open_clip_folder) {
                folder();
              }
            },
            32, 28, 16, false, String(), 2, Live<String>::by([] {
              return words(library_open().get() ? u"打开文件夹" : u"已保存片段");
            }));
        part_icon_button_full(
            tools, Live<String>(String(u"settings")), tr(u"设置"),
            [] {
              if (auto& open = chrome_hooks().open_settings) open();
            },
            32, 28, 16, false, shortcut_of(u"settings"), 2, tr(u"设置"));
      });
      window_button(
          inner, [] { return words(u"最小化"); }, [] { return String(u"minus"); },
          [] { ulra::window_action(1); }, false);
      auto maximised = [] { return window_maximised().get(); };
      window_button(
          inner, [maximised] { return words(maximised() ? u"还原" : u"最大化"); },
          [maximised] { return String(maximised() ? u"copy" : u"square"); },
          [] { ulra::window_action(2); }, false);
      window_button(
          inner, [] { return words(u"关闭"); }, [] { return String(u"close"); },
          [] { ulra::window_action(3); }, true);
    });
  });
  // Tells the host where the maximise button is whenever the bar's width changes.
  ulra::by_room(bar, [](View layer, ulra::Room& room) {
    // The layer is there to learn the bar's width. It lies over the bar, so it must not take
    // presses, or the buttons and the drag areas beneath would stop answering.
    ulra::set_over(layer, true);
    ulra::set_presses(layer, false);
    ulra::Room* r = &room;
    ulra::watch<double>(
        layer, [r] { return r->wide(); },
        [](const double& w) {
          ButtonBox b = maximize_button_box(w);
          ulra::host_set_maximize_button_rect(b.x, b.y, b.w, b.h);
        },
        true);
  });
  // The maximised flag is the host's and the window's size changes with it; the desktop may
  // report the new state just after the new size, so it is asked again a little later.
  ulra::watch<std::pair<double, double>>(
      bar,
      [bar] { return std::make_pair(bar.tree->width_signal.get(), bar.tree->height_signal.get()); },
      [bar](const std::pair<double, double>&) {
        // Asked at once for the common case and again after 250 ms. A second answer that agrees
        // costs nothing, as note_maximised sets its signal only on a change.
        note_maximised();
        view_after(bar, 250, [] { note_maximised(); });
      },
      true);
  // Title balancing: re-measured when what the outer groups show changes, the status words
  // among it (they change with the language and while the recorder starts).
  ulra::watch<String>(
      bar,
      [] {
        // The key joins everything that can change the width of a side group, with a bar between
        // the parts so that neighbouring values cannot run together. Something new shown in either
        // group has to be added here, or the title stays balanced for the old widths. The
        // measuring waits 30 ms so that the new contents have been laid out.
        bool recording = status_shown_recording();
        auto& count = chrome_hooks().library_count;
        String clips = library_open().get() ? decimal(count ? count() : 0) : String(u"false");
        return status_label() + u"|" + status_words(recording) + u"|" + clips + u"|" +
               (is_english() ? u"true" : u"false") + u"|" +
               (ulra::app_shown().get() != 0 ? u"shown" : u"hidden");
      },
      [bar, left, right](const String&) { measure_sides(bar, left, right, 30); }, true);
}

void sound_control(View parent, std::function<double()> speed, SoundLook sound) {
  parent.child([&](View r) {
    row(r, 4);
    ulra::set_presses(r, true);
    // Both ends count as audible: at 4 the button keeps its speaker, at 8 it shows the crossed one
    // and its tip says that there is no sound.
    auto audible_speed = [speed] {
      double s = speed();
      return s >= 0.5 && s <= 4;
    };
    // A level of 0 counts as silent even when the mute flag is off, so the label offers to bring
    // the sound back in both cases.
    auto silent = [] { return muted().get() || volume().get() <= 0; };
    auto label = [silent] { return words(silent() ? u"取消静音" : u"静音"); };
    IconButtonLook look;
    look.on_dark = sound.on_dark ? 1 : -1;
    look.placement = sound.placement;
    look.tip_text = Live<String>::by(
        [label, audible_speed] { return audible_speed() ? label() : words(u"超过 4× 没有声音"); });
    auto toggle_mute = [] {
      // Clearing the flag alone would leave a level of 0 silent, so that case is raised to 0.6.
      // Muting leaves the level untouched: from 0.3, mute and unmute give 0.3 again.
      if (ulra::untracked([] { return muted().get() || volume().get() <= 0; })) {
        if (volume().untracked() <= 0) volume().set(0.6);
        muted().set(false);
      } else {
        muted().set(true);
      }
      apply_volume();
      schedule_viewer_save();
    };
    auto mute_button = [&] {
      return part_icon_button(
          r, Live<String>::by([silent, audible_speed] {
            return String(silent() ? u"volume-x" : audible_speed() ? u"volume" : u"volume-x");
          }),
          Live<String>::by(label), toggle_mute, look);
    };
    // Slid out before the button where the control ends its row, so the button stays under
    // the pointer as the slider opens.
    std::optional<View> mute;
    // The order in which the children are made is their order in the row, so the button is built
    // either here or after the slider, once in total.
    if (!sound.slides_before) mute = mute_button();
    // The open width of the box, 0 when closed and 72 when open. The box clips its contents, so
    // the slider is uncovered rather than squeezed.
    auto width = std::make_shared<ulra::Motion>(0.0);
    auto dragging = std::make_shared<ulra::Signal<bool>>(false);
    auto close_cancel = std::make_shared<std::function<void()>>();
    const bool on_dark = sound.on_dark;
    std::optional<View> slider;
    r.child([&](View box) {
      ulra::set_height(box, pt(20));
      ulra::set_clips(box, true);
      ulra::set_width(box, Live<std::optional<double>>::by(
                               [width, box] { return pt(width->value_on(box).first); }));
      ulra::SliderArgs a;
      a.label = [] { return words(u"音量"); };
      // The slider works in 0 to 100 and the stored level in 0 to 1. A muted sound shows as 0
      // without losing its level.
      a.value = [] { return (muted().get() ? 0.0 : volume().get()) * 100; };
      a.min = 0;
      a.max = 100;
      a.step = 5;
      // Arrow keys step the level; a drag follows the pointer along the track.
      a.on_change = [](double level) {
        // Moving the level also clears the mute flag; otherwise the knob would stay at 0 while the
        // level changed.
        volume().set(std::clamp(level / 100, 0.0, 1.0));
        muted().set(false);
        apply_volume();
        schedule_viewer_save();
      };
      a.format = [](double level) { return decimal(std::llround(level)) + u"%"; };
      a.on_drag = [dragging](const ulra::DragEvent& e) {
        if (e.phase == ulra::DragEvent::Down) end_region_mode();
        // The track begins 6 in and is 60 long, so x = 36 gives 0.5. Anything left of 6 gives 0
        // and anything past 66 gives 1, which lets a drag run beyond the slider's ends.
        volume().set(std::clamp((e.own_x - 6) / 60, 0.0, 1.0));
        muted().set(false);
        apply_volume();
        // True for the press and the moves, false for the end or a cancel. It holds the slider
        // open when the pointer leaves it in mid drag. Saving is scheduled at the end alone, while
        // each move is heard at once.
        dragging->set(e.phase == ulra::DragEvent::Down || e.phase == ulra::DragEvent::Move);
        if (e.phase == ulra::DragEvent::Up || e.phase == ulra::DragEvent::Cancel)
          schedule_viewer_save();
      };
      a.content = [on_dark](View slider, const ulra::SliderState&) {
        // The 60 of the track and half of the 12 wide knob at each end. The drag's sum and the
        // open width of 72 rest on the same numbers, so they have to change together.
        ulra::set_width(slider, pt(72));
        ulra::set_height(slider, pt(20));
        focus_edge(slider, [on_dark] { return on_dark ? 0xffffffb3u : color_text_soft(); });
        auto shown_volume = [] { return muted().get() ? 0.0 : volume().get(); };
        auto layer = [&](double x, double y, double h, double radius,
                         std::function<std::optional<double>()> w, std::function<uint32_t()> c) {
          slider.child([&](View v) {
            ulra::set_over(v, true);
            ulra::set_presses(v, false);
            ulra::set_drawn_off(v, ulra::Point{x, y}, 0);
            ulra::set_width(v, Live<std::optional<double>>::by(std::move(w)));
            ulra::set_height(v, pt(h));
            ulra::set_radius(v, radius);
            ulra::set_ground(v, Live<uint32_t>::by(std::move(c)));
          });
        };
        layer(
            6, 8, 4, 2, [] { return pt(60); },
            [on_dark] { return on_dark ? 0xFFFFFF2Eu : color_border_strong(); });
        layer(
            6, 8, 4, 2, [shown_volume] { return pt(shown_volume() * 60); },
            [on_dark] { return on_dark ? 0xEDEEF0FFu : color_text(); });
        slider.child([&](View knob) {
          ulra::set_over(knob, true);
          ulra::set_presses(knob, false);
          // The knob is placed by its left edge. At 0.5 it stands at 30, so its centre is at 36,
          // where the filled part of the track ends as well.
          ulra::set_drawn_off(knob, Live<ulra::Point>::by([shown_volume] {
                                return ulra::Point{shown_volume() * 60, 4};
                              }),
                              0);
          ulra::set_width(knob, pt(12));
          ulra::set_height(knob, pt(12));
          ulra::set_radius(knob, 6.0);
          ulra::set_ground(
              knob, Live<uint32_t>::by([on_dark] { return on_dark ? 0xEDEEF0FFu : color_text(); }));
        });
      };
      slider = ulra::slider(box, std::move(a));
    });
    // Both views exist from here on, which the watch below relies on when it takes them out of
    // their optionals.
    if (!mute) mute = mute_button();
    ulra::watch<bool>(
        r,
        // Open while the keyboard is on the button or the slider too: focus never rests in
        // a closed box.
        [r, mute = *mute, slider = *slider, dragging] {
          return mute.hovered() != 0 || r.hovered() != 0 || ulra::is_focused(r) ||
                 ulra::is_focused(mute) || ulra::is_focused(slider) || dragging->get();
        },
        [r, width, close_cancel](const bool& open) {
          // Drops a close that is still waiting. Without it, leaving and coming back within 400 ms
          // would shut the slider under the pointer.
          if (*close_cancel) (*close_cancel)();
          *close_cancel = nullptr;
          // With reduced motion the change takes 1 ms, so it goes through the same path but is
          // seen as a jump.
          double ms = reduced_motion() ? 1 : 140;
          if (open) {
            // Opens at once, while closing waits 400 ms below, so that crossing a gap or slipping
            // off the row for a moment does not shut the slider.
            width->go(72, ulra::Way::curve(ms, 1, 0), r.tree_now());
            return;
          }
          *close_cancel = main_view_at(main_view_now() + 400, [r, width, ms] {
            width->go(0, ulra::Way::curve(ms, 1, 0), r.tree_now());
          });
        });
  });
}

void speed_menu_button(View parent, std::function<double()> rate,
                       std::function<void(double)> set_rate, bool on_dark) {
  auto made = std::make_shared<std::optional<View>>();
  part_pressable(
      parent,
      Live<String>::by([rate] { return translate_format(u"播放速度 {0}", {speed_label(rate())}); }),
      [made, rate, set_rate] {
        // The action can run after the button was taken down, and a menu needs a living node to be
        // placed on.
        if (!*made || !ulra::node_alive(**made)) return;
        // The rate is read once for the tick in the menu; untracked keeps the handler from
        // subscribing to it.
        open_overlay_menu(**made, speed_menu_items(ulra::untracked(rate), set_rate), 1);
      },
      [&](View v) {
        *made = v;
        HoverPress hp = hover_press_motion(v);
        focus_edge(v, [on_dark] { return on_dark ? 0xffffffb3u : color_text_soft(); });
        row(v, 2);
        ulra::set_lies_along(v, ulra::LiesAlong::center);
        ulra::set_padding(v, Insets{8, 0, 5, 0});
        ulra::set_height(v, pt(28));
        ulra::set_radius(v, 6.0);
        // The preview's dark ground and the theme's panels need different hover colours, but both
        // fade in from their own colour at alpha 0.
        ulra::set_ground(v, Live<uint32_t>::by([hp, on_dark] {
                           uint32_t b = on_dark ? 0xffffff1au : color_border();
                           return hover_mix(clear_of(b), b, hp);
                         }));
        part_text(v, Live<String>::by([rate] { return speed_label(rate()); }), 12,
                  Live<uint32_t>::by([hp, on_dark] {
                    return on_dark ? hover_mix(0xa4a8b0ffu, 0xedeef0ffu, hp)
                                   : hover_mix(color_text_secondary(), color_text(), hp);
                  }),
                  500);
        path_icon(v, u"M2.5 3.75 5 6.25 7.5 3.75", 10, 10, 1.25, [hp, on_dark] {
          return on_dark ? hover_mix(0x8f959effu, 0xa4a8b0ffu, hp)
                         : hover_mix(color_text_muted(), color_text_secondary(), hp);
        });
      },
      false);
}

namespace {

void zoom_button(View parent) {
  auto made = std::make_shared<std::optional<View>>();
  View button = part_pressable(
      parent, tr(u"时间线缩放 · Ctrl+滚轮"),
      [made] {
        // Without segments there is no range to fit, and the button itself is gone then as well.
        if (!*made || !ulra::node_alive(**made) || !has_segments()) return;
        // Both spans are in milliseconds and read at the press, so the choices offered and the
        // tick match the timeline as it stands when the menu opens.
        double f = ulra::untracked([] { return axis_fit_span(); });
        double c = ulra::untracked([] { return view_span_ms(); });
        open_overlay_menu(**made, zoom_menu_items(f, c, [](double s) { set_zoom_span(s); }), 1);
      },
      [&](View v) {
        *made = v;
        HoverPress hp = hover_press_motion(v);
        focus_edge(v, [] { return color_text_soft(); });
        row(v, 5);
        ulra::set_padding(v, Insets{8, 0, 8, 0});
        ulra::set_height(v, pt(28));
        ulra::set_radius(v, 6.0);
        gone(v, Live<bool>::by([] { return !has_segments(); }));
        ulra::set_ground(v, Live<uint32_t>::by([hp] {
                           return hover_mix(clear_of(color_border()), color_border(), hp);
                         }));
        // Shared by the glass, the text and the arrow, so the whole button brightens as one.
        auto ink = [hp] { return hover_mix(color_text_secondary(), color_text(), hp); };
        v.child([&](View glass) {
          ulra::set_width(glass, pt(14));
          ulra::set_height(glass, pt(14));
          ulra::set_picture(
              glass, std::shared_ptr<void>(std::make_shared<VectorPicture>(
                         icon_of_parts(14, 14,
                                       {{u"M1.8 6a4.2 4.2 0 1 0 8.4 0a4.2 4.2 0 1 0-8.4 0z", 1.25},
                                        {u"M9.2 9.2 12.5 12.5", 1.25}}))));
          ulra::set_tint(glass, Live<uint32_t>::by(ink));
        });
        part_text(v, Live<String>::by([] { return span_words(view_span_ms()); }), 12,
                  Live<uint32_t>::by(ink), 500);
        path_icon(v, u"M1.5 3 4 5.5 6.5 3", 8, 8, 1.25, ink);
      },
      false);
  attach_tip(button, tr(u"时间线缩放 · Ctrl+滚轮"), String());
}

void bar_left(View bar) {
  bar.child([](View g) {
    row(g, 2);
    // Left and right grow alike from a basis of 0, which gives them equal widths and keeps the
    // play button in the middle while both fit.
    ulra::set_grow(g, 1.0);
    ulra::set_basis(g, pt(0));
    ulra::set_clips(g, true);
    ulra::pick_keyed(
        g, [] { return clip_mode().get() ? 1 : 0; },
        [](View c, std::int32_t clip) {
          row(c, 2);
          if (clip != 0) {
            // The same hook serves both ends of the bar in clip mode: false asks for the left part
            // and bar_right passes true for the right one.
            if (auto& scope = chrome_hooks().clip_scope) scope(c, false);
            return;
          }
          // Reads the buffer's version so that the icon and label are looked up again when the
          // buffer changes, not just when the playhead moves.
          auto near = [c] {
            (void)buffer_version().get();
            return marker_near(playhead_ms_at(c)).has_value();
          };
          IconButtonLook look;
          look.shortcut = shortcut_of(u"mark");
          part_icon_button(
              c, Live<String>::by([near] { return String(near() ? u"bookmark-on" : u"bookmark"); }),
              Live<String>::by(
                  [near] { return words(near() ? u"移除这里的标记" : u"在当前位置加标记"); }),
              [] { run_command(u"mark"); }, look);
          look.shortcut = shortcut_of(u"full");
          part_icon_button(
              c, Live<String>::by([] { return String(chrome_fullscreen() ? u"unfull" : u"full"); }),
              Live<String>::by([] { return words(chrome_fullscreen() ? u"退出全屏" : u"全屏"); }),
              [] { run_command(u"full"); }, look);
          sound_control(c, [] { return playback_speed().get(); });
        });
  });
}

void bar_middle(View bar) {
  bar.child([](View g) {
    row(g, 6);
    g.child([](View sel) {
      row(sel, 0);
      // The same 112 as the speed box on the other side. Both stay that wide even when empty, so
      // the play button does not move when clip mode brings the times in.
      ulra::set_width(sel, pt(112));
      ulra::set_lies_along(sel, ulra::LiesAlong::end);
      ulra::set_padding(sel, Insets{0, 0, 6, 0});
      View t = part_text(sel, Live<String>::by([sel] {
                           if (!clip_mode().get()) return String();
                           double in = clip_in().get(), out = clip_out().get();
                           // std::clamp requires its lower bound not to exceed the upper one. An
                           // end before the start, say in = 5000 and out = 4000, is lifted to 5000
                           // here and the time simply stays at the start.
                           double at = std::clamp(playhead_ms_at(sel), in, std::max(in, out));
                           return duration_clock(recorded_ms_before(at)) + u" / " +
                                  duration_clock(selection_recorded_ms());
                         }),
                         13, Live<uint32_t>::by([] { return color_text_secondary(); }), 500);
      gone(t, Live<bool>::by([] { return !clip_mode().get(); }));
    });
    IconButtonLook look;
    look.shortcut = shortcut_of(u"back15");
    part_icon_button(
        g, Live<String>(String(u"back-15")), tr(u"后退 15 秒"), [] { run_command(u"back15"); },
        look);
    play_pause_button(
        g, [] { run_command(u"play"); }, [] { return playing().get() != 0; }, false);
    look.shortcut = shortcut_of(u"on15");
    part_icon_button(
        g, Live<String>(String(u"forward-15")), tr(u"前进 15 秒"), [] { run_command(u"on15"); },
        look);
    g.child([](View box) {
      row(box, 0);
      ulra::set_width(box, pt(112));
      ulra::set_lies_along(box, ulra::LiesAlong::start);
      ulra::set_padding(box, Insets{6, 0, 0, 0});
      speed_menu_button(
          box, [] { return playback_speed().get(); }, [](double r) { set_speed(r); }, false);
    });
  });
}

void bar_right(View bar) {
  bar.child([](View g) {
    row(g, 10);
    ulra::set_grow(g, 1.0);
    ulra::set_basis(g, pt(0));
    ulra::set_lies_along(g, ulra::LiesAlong::end);
    ulra::pick_keyed(
        g, [] { return clip_mode().get() ? 1 : 0; },
        [](View c, std::int32_t clip) {
          row(c, 10);
          ulra::set_shrink(c, 0.0);
          // Outside clip mode the row holds the filter, zoom, latest and clip controls; in clip
          // mode it holds the range, undo and redo, cancel and save. Only one set exists at a
          // time, so the shortcuts are read again at each switch.
          if (clip == 0) {
            // The chosen applications' runs and their time, beside the filter that makes them.
            View note = part_text(c, Live<String>::by([] { return pieces_summary(); }), 12,
                                  Live<uint32_t>::by([] { return color_text_muted(); }), 400);
            ulra::set_shrink(note, 0.0);
            // The space goes as well as the text, so an empty summary leaves no gap beside the
            // filter.
            gone(note,
                 Live<bool>::by([] { return !app_filter_active() || pieces_summary().empty(); }));
            if (auto& filter = chrome_hooks().app_filter_button) filter(c);
            zoom_button(c);
            View latest = part_text_button(
                c, tr(u"回到最新"), [] { jump_to_latest(); }, String(), false, true, false);
            ulra::set_shrink(latest, 0.0);
            // While the view follows the newest moment the button would lead nowhere, so it is
            // taken out of the row.
            gone(latest, Live<bool>::by([] { return follow_live().get(); }));
            View cut = part_text_button(
                c, tr(u"剪辑"), [] { enter_clip_mode(); }, u"scissors", false, false, false);
            attach_tip(cut, tr(u"剪辑"), shortcut_of(u"clip"));
            return;
          }
          if (auto& scope = chrome_hooks().clip_scope) scope(c, true);
          c.child([](View ur) {
            row(ur, 2);
            // Undo is made first and redo second. Each pass picks its own test function, and the
            // handlers below capture it by value because they outlive the loop.
            for (int redo = 0; redo < 2; ++redo) {
              auto can = redo ? can_redo_clip : can_undo_clip;
              IconButtonLook look;
              look.shortcut = shortcut_of(redo ? u"redo" : u"undo");
              View b = part_icon_button(
                  ur, Live<String>(String(redo ? u"redo" : u"undo")), tr(redo ? u"重做" : u"撤销"),
                  [redo, can] {
                    // Tested again at the press, since the history may have changed after the
                    // button was last drawn as usable.
                    if (!can()) return;
                    (void)(redo ? clip_redo() : clip_undo());
                  },
                  look);
              ulra::set_alpha(b, Live<double>::by([can] {
                                (void)clip_history_version().get();
                                // The version is what wakes this: it is read just before the test
                                // so that every change to the history checks it again. The same
                                // goes for the presses below.
                                return can() ? 1.0 : 0.35;
                              }));
              ulra::set_presses(b, Live<bool>::by([can] {
                                  (void)clip_history_version().get();
                                  return can();
                                }));
            }
          });
          part_text_button(
              c, tr(u"取消"), [] { clip_mode().set(false); }, String(), false, true, false);
          View save = part_primary_button(
              c, tr(u"保存…"),
              [] {
                if (auto& open = chrome_hooks().open_save_panel) open();
              },
              u"download", Live<String>::by([] {
                (void)clip_in().get();
                (void)clip_out().get();
                // Both ends of the clip are read first so that moving either handle refreshes the
                // length shown on the button.
                return duration_clock(selection_recorded_ms());
              }));
          attach_tip(save, tr(u"保存片段"), shortcut_of(u"save"));
        });
  });
}

}  // namespace

void bottom_area_view(View area) {
  ulra::set_fills_across(area, true);
  part_divider(area, Live<uint32_t>::by([] { return color_hairline(); }));
  area.child([](View panel) {
    ulra::set_fills_across(panel, true);
    ulra::set_ground(panel, Live<uint32_t>::by([] { return color_panel(); }));
    ulra::set_padding(panel, Insets{20, 0, 20, 6});
    // A clip handle at the strip's edge is drawn half in this margin: a press there grabs it.
    ulra::set_presses(panel, true);
    // The strip's box as it was at the press, and empty when the press was not on a handle. It
    // doubles as the sign that this panel owns the current drag.
    auto beside = std::make_shared<std::optional<ulra::Rect>>();
    panel.on_drag([beside](const ulra::DragEvent& e) {
      if (e.phase == ulra::DragEvent::Down) {
        // Cleared first, so that a press which is turned away below cannot go on with the box of
        // an earlier drag.
        beside->reset();
        const std::optional<View>& strip = timeline_strip_view();
        std::optional<ulra::Rect> box = strip ? ulra::laid_rect(*strip) : std::nullopt;
        // No strip is mounted while nothing is recorded, so the box can be missing. A press above
        // or below the strip is left alone, since the panel holds the button row too.
        if (!box || e.window_y < box->y || e.window_y > box->y + box->height) return;
        if (strip_handle_beside(e.window_x - box->x, box->width) == 0) return;
        *beside = box;
      }
      // Moves and the end of a drag that began elsewhere in the panel stop here.
      if (!*beside) return;
      const ulra::Rect& box = **beside;
      // The position is given relative to the strip and may lie outside it: with the strip
      // starting at 20, a press at 14 gives -6. The whole drag uses the box of the press, so a
      // layout change on the way does not make the handle jump.
      strip_drag_event(e.phase, e.window_x - box.x, box.width);
      if (e.phase == ulra::DragEvent::Up || e.phase == ulra::DragEvent::Cancel) beside->reset();
    });
    ulra::pick_keyed(
        panel,
        [] {
          (void)buffer_version().get();
          return has_segments() ? 1 : 0;
        },
        [](View strip, std::int32_t segments) {
          ulra::set_fills_across(strip, true);
          if (segments != 0) {
            mount_timeline(strip);
          } else {
            // Keeps a little height in place of the timeline while there is nothing recorded.
            ulra::set_height(strip, pt(18));
          }
        });
    panel.child([](View bar) {
      row(bar, 0);
      ulra::set_fills_across(bar, true);
      ulra::set_height(bar, pt(32));
      ulra::set_margin(bar, Insets{0, 6, 0, 0});
      bar_left(bar);
      bar_middle(bar);
      bar_right(bar);
    });
  });
}

void empty_state_view(View view, std::function<bool()> hidden_start_pending) {
  ulra::set_grow(view, 1.0);
  ulra::set_fills_across(view, true);
  centre_both(view);
  ulra::show(
      view, [hidden_start_pending] { return !hidden_start_pending(); },
      [](View col) {
        ulra::set_gap(col, 8.0);
        centre_across(col);
        part_icon(col, Live<String>(String(u"monitor")), 32,
                  Live<uint32_t>::by([] { return color_text_muted(); }));
        View title = part_text(col, Live<String>::by([] { return empty_state_title(); }), 15,
                               Live<uint32_t>::by([] { return color_text(); }), 600);
        // Replaces the look part_text gave the title, so the size and weight are repeated and have
        // to be kept equal in both calls.
        one_line(title, 15, 600);
        View line = part_text(col, Live<String>::by([] { return empty_state_line(); }), 12,
                              Live<uint32_t>::by([] { return color_text_muted(); }), 400);
        one_line(line, 12, 400);
      });
}

void picture_area_view(View page) {
  // The page takes what the bars leave, never the picture's own height.
  ulra::set_grow(page, 1.0);
  ulra::set_basis(page, pt(0));
  ulra::set_min_height(page, pt(0));
  ulra::set_fills_across(page, true);
  page.child([](View area) {
    ulra::set_grow(area, 1.0);
    ulra::set_basis(area, pt(0));
    ulra::set_min_height(area, pt(0));
    ulra::set_fills_across(area, true);
    centre_both(area);
    View fit = ulra::by_room(area, [](View box, ulra::Room& room) {
      ulra::set_grow(box, 1.0);
      ulra::set_fills_across(box, true);
      centre_both(box);
      ulra::Room* r = &room;
      // The largest box of the picture's aspect inside the area: a window narrower than the
      // aspect asks for cuts nothing off the picture's sides.
      auto size = [r] {
        double a = picture_aspect().get();
        // The aspect is 0 or less until it is known; 16:9 stands in and keeps the division below
        // from dividing by zero.
        a = a > 0 ? a : 16.0 / 9.0;
        double w = r->wide();
        // When the room has no height of its own, the height that suits the width is used: 1280
        // wide at 16:9 gives 720, so the width then decides the size.
        return fitted_picture(w, r->high().value_or(w / a), a);
      };
      box.child([&](View frame) {
        ulra::set_width(frame, Live<std::optional<double>>::by(
                                   [size] { return std::optional<double>(size().first); }));
        ulra::set_height(frame, Live<std::optional<double>>::by(
                                    [size] { return std::optional<double>(size().second); }));
        ulra::set_ground(frame, 0x0f1012ffu);
        ulra::set_clips(frame, true);
        ulra::set_presses(frame, true);
        // Read untracked so that the handler takes the state of this press. The picture works as a
        // second play and pause button.
        frame.on_press([] { set_playing(playing().untracked() == 0); });
        frame.on_secondary_press([](const ulra::SecondaryPress& p) {
          open_context_menu(p.window_x, p.window_y, playhead_ms(), true);
        });
        frame.on_pointer_move([frame] {
          // Runs on every move, before the position is worked out, so activity counts even when
          // the frame has no box yet.
          if (auto& poke = pointer_activity_poke()) poke();
          std::optional<ulra::Rect> box = ulra::laid_rect(frame);
          if (box && frame.tree->pointer_present()) {
            // Turned from window to frame coordinates: a pointer at 500 over a frame that starts
            // at 120 gives 380.
            picture_pointer().set(
                std::pair{frame.tree->pointer_x - box->x, frame.tree->pointer_y - box->y});
          } else {
            // Clears the position when the pointer is gone or the frame is not laid out, so that
            // readers do not act on an old place.
            picture_pointer().set(std::nullopt);
          }
        });
        // The player takes its holder's whole room, so the frame keeps its fitted size.
        frame.child([](View holder) {
          ulra::set_fills_across(holder, true);
          mount_player_picture(holder);
        });
      });
    });
    // Its size never comes from what it holds, so its room is given an exact height.
    ulra::set_grow(fit, 1.0);
    ulra::set_basis(fit, pt(0));
    ulra::set_height_fraction(fit, 1.0);
    ulra::set_fills_across(fit, true);
  });
}

}  // namespace rovel
