#pragma once
// The clipboard's owner for forms SDL cannot offer (pictures, file lists): a thread of its own
// with its own X display connection and an unmapped window that answers requests for the
// CLIPBOARD selection. Each form is a target name with a maker run on the first request (so a
// form nobody pastes is never made); large answers go out in INCR pieces.
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace ulra::os {

struct ClipTarget {
  std::string name;  // the X target, for example "image/png"
  std::function<std::vector<uint8_t>()> make;
};

// Takes the clipboard with these targets (replacing what this owner offered before); false
// when there is no X display or the selection could not be taken.
bool clip_owner_offer(std::vector<ClipTarget> targets);
// Whether this owner still holds the clipboard (another program's copy ends it).
bool clip_owner_holds();
// Largest answer sent in one piece; bigger ones go by INCR.
inline constexpr size_t kClipPieceBytes = 256 * 1024;

}  // namespace ulra::os
