#pragma once
// App-wide values and small functions the main window, the timeline, the player and the side
// windows lean on: the drawn playhead and its glide after a jump, a delay on a view that holds
// across idle spells, colour mixing, reduced motion, and the region's reset and ratio.

#include "rovel/common/app_shell.h"
#include "rovel/model/player_state.h"
#include "view/tree.h"

#include <array>
#include <cstdint>
#include <functional>
#include <optional>

namespace rovel {

struct PlayheadGlide {
  double from_ms{0};
  double started_at{-1e18};  // main-view time of the jump; -1e18: no glide
  bool operator==(const PlayheadGlide&) const = default;
};
ulra::Signal<PlayheadGlide>& playhead_glide();
inline constexpr double kPlayheadGlideMs = 180;

// The drawn playhead at clock time `clock` (above 1e300: the glide is over).
double drawn_playhead(const PlayAnchor& anchor, const PlayheadGlide& glide, double clock,
                      double span);
// In a view binding: follows the view's clock only while playing or gliding.
double playhead_ms_at(const ulra::View& view);
// The device-pixel column at which the timeline draws the playhead at buffer time `ms`, read
// without tracking; none while no timeline shows it. The timeline's playhead installs it.
std::function<std::optional<double>(double ms)>& playhead_column();
// Before a seek: jumps further than 250 ms glide, unless motion is reduced.
void note_playhead_jump(double target_ms);

// The tree time at which `view_after` runs an action `delay_ms` from now when the tree's clock
// reads `tree_now` and the steady clock `steady_now`; `lag_floor` is the smallest steady-minus-
// tree difference seen, lowered here. The tree's clock stands still between frames, so the
// whole excess lag over the floor is added back. `view_after` reads the host's clock, the
// one the tree's clock follows, so the two never drift apart for good (a suspend or a clock
// set back would otherwise stretch every later delay).
double view_after_time(double tree_now, double steady_now, double delay_ms, double& lag_floor);
// The floor `view_after` keeps; 1e300 until its first call, and it only falls.
double& clock_lag_floor();
void view_after(const ulra::View& view, double delay_ms, std::function<void()> action);

// Premultiplied mix of two 0xRRGGBBAA colours; t at or outside [0, 1] gives an end exactly.
std::uint32_t mix_rgba(std::uint32_t a, std::uint32_t b, double t);

bool reduced_motion();
bool has_segments();

struct AspectChoice {
  const char16_t* name;
  double ratio;  // width / height; 0 free
};
// The aspect-ratio choices of the custom region, in the order the scope picker offers them.
inline constexpr std::array<AspectChoice, 5> region_aspect_choices{{
    {u"自由", 0},
    {u"16:9", 16.0 / 9.0},
    {u"9:16", 0.5625},
    {u"1:1", 1},
    {u"4:3", 4.0 / 3.0},
}};
double region_aspect();
// Region none, aspect free, editing off, no drag; clip mode stays as it is.
void clear_region();

}  // namespace rovel
