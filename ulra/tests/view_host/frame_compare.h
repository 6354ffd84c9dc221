#pragma once
// What a frame's damage is checked against: the damage the host was handed in a frame, and the
// damage the whole-frame compare finds between two frames' instances.
#include <string>
#include <vector>

#include "paint/frame_out.h"
#include "ulra/testing/test_host.h"
#include "window/window_tree.h"
#include "window_host/window_host.h"

namespace ulra {

inline std::vector<std::string> given_damage(const testing::TestHost& host) {
  std::vector<std::string> given;
  for (const testing::HostCall& call : host.log)
    if (call.name == "add_damage") given.push_back(call.args);
  return given;
}

// "0, 0, 0, 0" when the frames are alike, as the host is told.
inline std::vector<std::string> whole_compare_damage(const std::vector<double>& before,
                                                     const std::vector<double>& now, double width,
                                                     double height) {
  FrameOut whole;
  const WindowTree& w = window_tree();
  const FrameParams params{width, height, 1, w.clear_rgb[0], w.clear_rgb[1], w.clear_rgb[2]};
  whole.damage_frame(before.data(), static_cast<int32_t>(before.size() / 60), params, false, {});
  std::vector<std::string> rects;
  for (const DamageRect& r :
       whole.damage_frame(now.data(), static_cast<int32_t>(now.size() / 60), params, false, {}))
    rects.push_back(log_number(r.x) + ", " + log_number(r.y) + ", " + log_number(r.w) + ", " +
                    log_number(r.h));
  if (rects.empty()) rects.push_back("0, 0, 0, 0");
  return rects;
}

}  // namespace ulra
