#pragma once
// Two plain X requests about windows as the screen shows them: the pixels of a window's area
// read from the screen (what covers it included), and bringing another process's window to
// the front.
#include <cstdint>
#include <vector>

namespace ulra::os {

// The window's area as shown on the screen, red, green, blue and opaque alpha, top row first;
// parts off the screen read black. False when the window is not shown or has no area.
bool capture_window_pixels(void* display, unsigned long window, std::vector<uint8_t>& rgba,
                           int32_t& width, int32_t& height);

// How raise_process_window went.
enum class Raised {
  none,     // the process shows no top-level window that is neither hidden nor owned
  asked,    // the window manager was asked to activate it (it also restores a minimised one)
  stacked,  // no window manager: mapped on top of the others and given the keyboard focus
};
// Finds the first top-level window of the process `pid` that is shown or minimised and
// belongs to no other window, and brings it forward.
Raised raise_process_window(void* display, long pid);

}  // namespace ulra::os
