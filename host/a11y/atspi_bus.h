#pragma once
// The main window's elements offered to screen readers over the desktop's accessibility bus.
// One thread owns both bus connections (the session bus, where the desktop says whether
// assistive technology is on, and the accessibility bus, where clients read the elements); it
// answers clients from the shared element table and posts what they ask an element to do as
// "a11y" host events. Without a session bus, without assistive technology switched on or
// without a registry to join, nothing listens and the framework builds no tree.
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "host/a11y/access_tree.h"

namespace ulra::os::a11y {

// Where the window lies, for screen rectangles; kept by the window's thread at each push.
struct WindowPlace {
  std::string title;
  int32_t x = 0, y = 0;  // the client area's origin on the screen, in pixels
  double scale = 1.0;    // pixels per logical pixel
};

class AtspiBridge {
 public:
  struct Hooks {
    // Posts an "a11y" host event with that JSON text (any thread).
    std::function<void(std::string)> post_event;
    // Asks the window's thread for a frame (any thread).
    std::function<void()> wake;
  };
  AtspiBridge(AccessTree& tree, Hooks hooks);
  ~AtspiBridge();
  AtspiBridge(const AtspiBridge&) = delete;
  AtspiBridge& operator=(const AtspiBridge&) = delete;

  // Starts the bus thread; the app's name is what the application object is called.
  void start(std::string app_name);
  bool listening() const { return listening_.load(std::memory_order_acquire); }
  void set_place(WindowPlace place);
  // Hands one raise to the bus thread, which sends its signals.
  void raise(RaisedEvents events);

  struct State;

 private:
  std::unique_ptr<State> s_;
  std::atomic<bool> listening_{false};
};

}  // namespace ulra::os::a11y
