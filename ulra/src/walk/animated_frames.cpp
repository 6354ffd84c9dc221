/*
 * Chooses which frame of an animated picture to draw by folding the window's frame time into a
 * repeating period. The phase found there gives the frame position, starts the decodes needed soon
 * and books a window frame for the next boundary. The ticker list is shared state tied to the
 * window's frame count, and whichever access comes first in a new frame empties it.
 */
#include "walk/animated_frames.h"

#include <algorithm>
#include <cmath>

#include "paint/gif.h"
#include "window/frame_marks.h"
#include "window/window_tree.h"

namespace ulra {

namespace {

struct PeriodicTickers {
  int32_t frame{-1};
  std::vector<std::pair<double, std::string>> list;
};

PeriodicTickers& periodic() {
  static PeriodicTickers p;
  // Emptied when a new frame starts.
  if (p.frame != window_tree().frame_count) {
    p.frame = window_tree().frame_count;
    p.list.clear();
  }
  return p;
}

}  // namespace

const std::vector<std::pair<double, std::string>>& periodic_tickers() { return periodic().list; }

// A repeated label keeps its first period. A period that is not above 0 is still listed, but gives
// phase 0 and asks for no frame.
double periodic_phase(double period, const std::vector<double>& boundaries,
                      const std::string& label) {
  PeriodicTickers& p = periodic();
  if (std::none_of(p.list.begin(), p.list.end(), [&](const auto& t) { return t.second == label; }))
    p.list.emplace_back(period, label);
  if (!(period > 0)) return 0;
  const double now = window_tree().frame_ms;
  // With period 400, boundaries 100, 250, 400 and time 1130, base is 800 and phase 330, so the
  // next frame is asked for at 1200. The boundaries must ascend, as the first one past the phase
  // is taken.
  const double base = std::floor(now / period) * period, phase = now - base;
  double next = period;
  for (double b : boundaries)
    if (b > phase) {
      next = b;
      break;
    }
  want_frame_at(base + next, false, label);
  return phase;
}

double decode_side(const String& key, double w, double h, const ImageFit& fit) {
  return fit_texture_side(key, w, h, fit, window_tree().scale);
}

// A decode counts only in state 1 and at the same texture side, so one made for another size does
// not make the frame ready.
bool frame_ready(const String& key, double side) {
  const std::vector<ImageDecodePtr>* decodes = image_decodes_of(key);
  if (decodes == nullptr) return false;
  const int32_t wanted = texture_side(side);
  return std::any_of(decodes->begin(), decodes->end(), [&](const ImageDecodePtr& d) {
    return d && d->state == 1 && d->side == wanted;
  });
}

String animated_frame_key(const String& key, double w, double h, const ImageFit& fit) {
  auto found = gif_animations().find(key);
  if (found == gif_animations().end() || found->second.frame_keys.empty()) return key;
  GifAnimation& a = found->second;
  const int32_t n = static_cast<int32_t>(a.frame_keys.size());
  double side = decode_side(a.frame_keys[0], w, h, fit);
  if (!(side > 0)) side = 256;
  const double total = a.frame_ends.empty() ? 0 : a.frame_ends.back();
  const double phase = periodic_phase(total, a.frame_ends, "src/ui/image animated_frame_key");
  const int32_t pos = std::clamp(a.frame_at(total > 0 ? phase / total : 0), 0, n - 1);
  const WindowTree& window = window_tree();
  gif_note_drawn(key, window.frame_count, pos);
  // The frame due and the one after it are decoded; nothing further ahead.
  for (int32_t i : {pos, (pos + 1) % n}) {
    // At position 2 of 3 this asks for frames 2 and 0, which prepares the restart of the loop.
    a.ensure_frame(i);
    image_decode_at(a.frame_keys[static_cast<size_t>(i)], side, window.frame_count,
                    window.frame_ms);
  }
  // The search stops at frame 0 and does not go round to the end: if no frame up to pos is ready,
  // the picture's own key is drawn.
  for (int32_t i = pos; i >= 0; --i)
    if (frame_ready(a.frame_keys[static_cast<size_t>(i)], side))
      return a.frame_keys[static_cast<size_t>(i)];
  return key;
}

}  // namespace ulra
