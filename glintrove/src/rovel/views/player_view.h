#pragma once
// The main player's picture area: the host stream's picture at the recording's aspect,
// centred on a dark ground, the stream's reports polled while the area lives, and the paused
// chip over it.

#include "rovel/model/controller.h"
#include "signals/signal.h"

#include <functional>
#include <memory>
#include <optional>
#include <utility>

namespace ulra {
struct View;
struct StreamShown;
}  // namespace ulra

namespace rovel {

struct NativePlayer;

// The largest w × h box of the aspect inside the given room.
std::pair<double, double> fitted_picture(double w, double h, double aspect);

// Makes view the zoom surface: scaled about its top-left corner and moved by the zoom, the
// move cursor while zoomed, the pan and the click as its drag, back to 1× when clip mode
// turns on. size gives the picture's unscaled width and height.
void pic_zoom_surface(const ulra::View& view, std::function<std::pair<double, double>()> size);
// The chip over view's bottom-right corner while zoomed: the zoom and "fit to window".
void pic_zoom_chip(const ulra::View& view);

// Adds the picture area to parent as a growing child; answers it.
ulra::View mount_player_picture(const ulra::View& parent);

// Polls the stream of `player_of`'s player at the start of every frame while the picture
// lives: the host wakes the window when the stream has news, so a paused player asks for no
// frames. With `paced_clock`, a playing picture writes there the clock time at which the
// picture shown was due and wakes the window when the next one is due.
void poll_stream_each_frame(const ulra::View& picture, std::shared_ptr<ulra::StreamShown> shown,
                            NativePlayer* (*player_of)(),
                            ulra::Signal<std::optional<double>>* paced_clock = nullptr);

// The flash badge's look at a point x (0 to 1) of its run: opacity and scale. With reduced
// motion it stays at 0.95 and full size until the run ends.
struct FlashLook {
  double alpha{0}, scale{1};
  bool operator==(const FlashLook&) const = default;
};
FlashLook flash_look(double x, bool reduced);
// 500 ms, 300 with reduced motion, ten times as long when slowed for a look.
double flash_duration_ms(bool reduced, bool slow);

// The flash badge (the new state's play or pause glyph at each change after the first) and
// the paused chip over view: the chip shows while not hidden_when(), no strip drag is recent
// and allowed().
void play_state_badge(const ulra::View& view, ulra::Signal<PlayState>& state,
                      std::function<bool()> hidden_when, std::function<bool()> allowed);

// What the main window passes: hidden while playing, allowed while the buffer has segments.
void main_play_state_badge(const ulra::View& view);

}  // namespace rovel
