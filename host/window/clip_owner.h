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
// Puts UTF-8 words on the clipboard as text (UTF8_STRING, TEXT and the text/plain form); true
// when the clipboard took them, false without an X display or when it was refused.
bool copy_text_to_clipboard(const std::string& utf8);
// Whether this owner still holds the clipboard (another program's copy ends it).
bool clip_owner_holds();
// Counts the offers taken; the number names the copy that is on the clipboard now.
uint64_t clip_owner_generation();
// Gives the clipboard up when it still holds that copy; false when something else was copied
// since (or nothing is held).
bool clip_owner_release(uint64_t generation);

// Reads the CLIPBOARD selection as a requestor, over a display connection of its own: the
// target names offered, and one target's bytes (INCR pieces joined). Nothing when there is no
// owner, the form is refused or no answer comes within the wait. Blocks: not for the window
// thread when the window's own toolkit may be the owner.
std::vector<std::string> clip_read_targets(int wait_ms);
// The X window that owns the CLIPBOARD selection now; 0 for none or without a display.
unsigned long clip_selection_owner();
struct ClipRead {
  bool ok = false;
  bool too_large = false;  // more than the cap was offered; the bytes are dropped
  std::vector<uint8_t> bytes;
};
ClipRead clip_read(const std::string& target, int wait_ms, size_t cap);
// Largest answer sent in one piece; bigger ones go by INCR.
inline constexpr size_t kClipPieceBytes = 256 * 1024;

}  // namespace ulra::os
