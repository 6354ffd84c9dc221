#pragma once
// The library page (the saved clips as tiles, eight to a page, with copy, show in folder and
// delete) and the clip preview page laid over the main window while a clip is open, with its
// progress bar.

#include "rovel/common/app_shell.h"
#include "signals/signal.h"
#include "view/binding.h"
#include "view/tree.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

namespace rovel {

// The main window's fullscreen flag (a tracked read) and its setter; installed by the app.
struct PreviewFullscreen {
  std::function<bool()> on;
  std::function<void(bool)> set;
};
PreviewFullscreen& preview_fullscreen();

ulra::Signal<String>& pending_delete();
// A message kept in the words it was made from, so it is shown in the language of the moment:
// the Chinese text, and the values for its {0}, {1} ….
struct NoticeWords {
  String text;
  std::vector<String> args;
  bool operator==(const NoticeWords&) const = default;
};
ulra::Signal<NoticeWords>& library_notice();
// The notice as shown now (a tracked read of the language).
String library_notice_shown();
void set_library_notice(const String& text, std::vector<String> args = {});
// Shows the file in its folder; when nothing can show it, the footer says so.
void library_reveal_action(const String& path);

// The library command: opens the page, or with the page open shows the clip folder.
void open_library_command();
void library_copy_action(const String& path, const String& name);
void library_delete_action(const String& path);

// A still picture of the image store contained in the node, decoded at `width` points (times
// the display's scale); it follows the key, and an empty key shows none.
void still_picture(ulra::View node, std::function<String()> key, double width);
// Tile pictures are made at 640 x 360 and shown near that size.
constexpr double kTilePictureWidth = 640;
// The share of a 16:9 tile box's width and height a picture of this aspect takes, contained.
std::pair<double, double> tile_picture_fit(double aspect);

void library_page(ulra::View root);
void clip_preview_page(ulra::View root);

// The played fraction of the preview bar: the drag while scrubbing, else the position.
double preview_fraction(bool scrubbing, double drag_x, double width, double position,
                        double length);
// A drag event on the preview bar: seeks at the press, scrubs once moved 4 or more.
struct ScrubActions {
  std::function<void(double)> seek;
  std::function<void(double)> quick_seek;
};
void preview_scrub_event(std::int32_t phase, double x, double width, double length,
                         const ScrubActions& act);
double& preview_drag_x();
// Picture size of the preview (windowed or fullscreen) for a window and an aspect.
std::pair<double, double> preview_picture_size(double w, double h, double aspect, bool full);

// The hover card above the preview bar: its box relative to the bar's top-left corner for
// the card's anchor x, the bar width and the clip's aspect.
struct PreviewCardBox {
  double left, top, width, height, picture_height;
};
PreviewCardBox preview_card_box(double anchor_x, double width, double aspect);
// Offsets from the hovered time whose preview frames are asked for ahead.
std::vector<double> preview_warm_offsets(bool gif);
// The hover card's frame at the hovered time t. The frames around it are asked to be made
// ready first; until the hovered one can be drawn, the last one that could stands in.
inline constexpr double kPreviewFrameDecode = 384;
struct PreviewFrameHooks {
  std::function<String(double t)> key_at;  // "" while no frame is near t
  std::function<void(const String& key)> warm;
  std::function<bool(const String& key)> ready;
};
std::optional<ulra::ImageSource> preview_frame_picture(bool gif, double t, String& last_ready,
                                                       const PreviewFrameHooks& hooks);
// A tap on the preview's picture runs `tap`; the second press of a double tap (the tree's own
// double test) runs `double_tap` in its place.
void preview_picture_taps(ulra::View box, std::function<void()> tap,
                          std::function<void()> double_tap);
// Alpha of strip i (0 = top) of the 16 strips of a fullscreen shade.
std::int32_t preview_shade_alpha(std::int32_t i, bool from_top);

// Whether the preview's bars show: always windowed; in fullscreen while the pointer moved
// lately, the bar is dragged, a menu is open or the pointer rests on a bar.
bool preview_bars_wanted(bool fullscreen, bool active, bool scrubbing, bool menu_open,
                         bool over_bar);

// What the preview's key commands act on.
struct PreviewKeyActions {
  std::function<void()> toggle_play;
  std::function<void()> pause;
  std::function<void(double)> seek;
  std::function<void(std::int32_t)> step_frames;
  std::function<void(std::int32_t)> adjacent;
  std::function<bool()> fullscreen;
  std::function<void(bool)> set_fullscreen;
  std::function<void()> close;
  std::function<double()> position;
  std::function<double()> length;
};
// Runs a key command of the open preview; false when the name is not one of its commands.
bool preview_key_command(const String& name, const PreviewKeyActions& act);
// The same against the library player, while a clip is open; a menu open over the page keeps
// Escape for itself.
bool preview_key_command(const String& name);

}  // namespace rovel
