#pragma once
// A small XDND drag source for the tests, on a connection of its own (xdnd_source.cpp keeps
// Xlib's names away from the test's).
#include <memory>
#include <string>
#include <vector>

struct DragStatus {
  bool got = false, accept = false, wants_positions = false, copy = false;
  int x = 0, y = 0, w = 0, h = 0;  // the rectangle the target named, in root pixels
};

class DragSource {
 public:
  // Offers `types` (atom names); every conversion is answered with `data`.
  DragSource(std::vector<std::string> types, std::string data);
  ~DragSource();
  bool ok() const;
  // Where a window's drag messages go: its XdndProxy, or the window itself.
  unsigned long proxy_of(unsigned long window);
  // A window's top-left corner on the screen.
  void origin_of(unsigned long window, int& x, int& y);
  void enter(unsigned long window);
  DragStatus position(unsigned long window, int root_x, int root_y);
  void leave(unsigned long window);
  // Drops, serves the conversion and waits for XdndFinished: true when the target took it.
  bool drop(unsigned long window, bool* finished = nullptr);

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};
