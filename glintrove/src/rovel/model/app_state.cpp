/*
 * Works out where the playhead is drawn, and holds small helpers for delays, colour mixing and the
 * region. A position comes from the play anchor advanced by a clock, then eased from the glide's
 * start while a glide lasts. The glide is a shared signal that note_playhead_jump writes and
 * playhead_ms_at reads, so the jump has to be noted while the old position can still be read.
 */
#include "rovel/model/app_state.h"

#include "hostapi/plain_facades.h"
#include "motion/motion.h"

#include "native/files/files.h"
#include "rovel/model/native_player.h"
#include "rovel/model/playhead.h"
#include "rovel/model/segments.h"
#include "rovel/model/timeline_state.h"
#include "rovel/model/viewer_prefs.h"
#include "signals/graph.h"

#include <algorithm>
#include <cmath>

namespace rovel {

ulra::Signal<PlayheadGlide>& playhead_glide() {
  static ulra::Signal<PlayheadGlide> s(PlayheadGlide{});
  return s;
}

namespace {

// Position 1000, anchor time 500 and rate 2 give 1600 at clock 800. A paused anchor, or a clock
// above 1e300, gives the stored position without clamping.
double anchor_position(const PlayAnchor& a, double clock, double span) {
  if (!a.playing || clock > 1e300) return a.position;
  double p = a.position + (clock - a.anchor_time) * a.rate;
  return std::max(std::min(p, span), 0.0);
}

}  // namespace

double drawn_playhead(const PlayAnchor& anchor, const PlayheadGlide& glide, double clock,
                      double span) {
  double p = anchor_position(anchor, clock, span);
  if (clock > 1e300 || clock >= glide.started_at + kPlayheadGlideMs) return p;
  // Cubic ease-out towards p, which itself moves while playing. Halfway, at 90 ms, u is 0.5 and
  // the factor 0.875, so a glide from 1000 to 2000 draws 1875.
  double s = std::clamp((clock - glide.started_at) / kPlayheadGlideMs, 0.0, 1.0), u = 1 - s;
  return glide.from_ms + (1 - u * u * u) * (p - glide.from_ms);
}

double playhead_ms_at(const ulra::View& view) {
  const PlayAnchor& anchor = play_anchor().get();
  const PlayheadGlide& glide = playhead_glide().get();
  // Where the picture area paces playing, the playhead moves with the picture shown.
  std::optional<double> shown = anchor.playing ? shown_picture_clock().get() : std::nullopt;
  double clock = view.clock([&](double t) {
    return (anchor.playing && !shown) || t < glide.started_at + kPlayheadGlideMs;
  });
  // With no glide left to time, the shown picture's clock takes over, held at the anchor time or
  // later so the playhead does not start behind its anchor.
  if (shown && clock > 1e300) clock = std::max(*shown, anchor.anchor_time);
  return drawn_playhead(anchor, glide, clock, recorded_span());
}

std::function<std::optional<double>(double ms)>& playhead_column() {
  static auto* f = new std::function<std::optional<double>(double)>();
  return *f;
}

void note_playhead_jump(double target_ms) {
  double c = playhead_ms();
  // Written as a negation so that a NaN distance returns too; exactly 250 ms does not glide.
  if (!(std::fabs(target_ms - c) > 250)) return;
  if (reduced_motion()) return;
  playhead_glide().set(PlayheadGlide{c, main_view_now()});
}

double view_after_time(double tree_now, double steady_now, double delay_ms, double& lag_floor) {
  double lag = steady_now - tree_now;
  // With a floor of 5, a lag of 45 adds 40: tree time 1000 and a delay of 200 give 1240. A lag
  // below the floor becomes the floor and adds nothing.
  if (lag_floor > lag) lag_floor = lag;
  return tree_now + delay_ms + (lag - lag_floor);
}

double& clock_lag_floor() {
  static double floor = 1e300;
  return floor;
}

void view_after(const ulra::View& view, double delay_ms, std::function<void()> action) {
  double at = view_after_time(view.tree_now(), ulra::host_now_ms(), delay_ms, clock_lag_floor());
  (void)view.at(at, std::move(action), 1, "view_after");
}

std::uint32_t mix_rgba(std::uint32_t a, std::uint32_t b, double t) {
  if (!(t > 0)) return a;
  if (t >= 1) return b;
  double aa = (a & 0xFF) / 255.0, ab = (b & 0xFF) / 255.0, alpha = aa + (ab - aa) * t;
  std::uint32_t out = 0;
  for (int shift : {24, 16, 8}) {
    double ca = (a >> shift) & 0xFF, cb = (b >> shift) & 0xFF;
    // Channels are weighted by their alpha and divided by the mixed alpha, so a fully transparent
    // colour lends no tint: transparent red mixed halfway with opaque blue stays pure blue at half
    // alpha. The zero-alpha branch avoids dividing by zero.
    double c = alpha > 0 ? ((cb * ab - ca * aa) * t + ca * aa) / alpha : cb;
    c = std::clamp(c, 0.0, 255.0);
    out |= static_cast<std::uint32_t>(std::floor(c + 0.5)) << shift;
  }
  return out | (static_cast<std::uint32_t>(std::floor(alpha * 255 + 0.5)) & 0xFF);
}

// The system's switch, or the framework's own (which its motions already obey).
bool reduced_motion() { return app_reduced_motion().get() || ulra::reduce_motion(); }

bool has_segments() {
  watch_buffer_version();
  return !segment_list().empty();
}

double region_aspect() {
  // The index is clamped before the lookup, so an out-of-range value picks the first or last
  // choice.
  auto i = static_cast<std::size_t>(
      std::clamp<std::int32_t>(region_aspect_index().get(), 0, region_aspect_choices.size() - 1));
  return region_aspect_choices[i].ratio;
}

void clear_region() {
  custom_region().set(std::nullopt);
  region_aspect_index().set(0);
  region_mode().set(false);
  region_drag_kind().set(0);
}

}  // namespace rovel
