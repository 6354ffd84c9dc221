#pragma once
// What a window shows, read back from the X server (not from the renderer): a window's area
// through shared memory, read again until it stands still, two pictures compared pixel by
// pixel, and the pictures and their difference written out for a look when they disagree.
// X11's headers stay in the .cpp file: their macros clash with the framework's names.
#include <cstdint>
#include <string>
#include <vector>

namespace pixel_readback {

// R, G, B, A rows from the top; A is 255.
struct Picture {
  int32_t width = 0, height = 0;
  std::vector<uint8_t> rgba;
  const uint8_t* at(int32_t x, int32_t y) const {
    return rgba.data() + (static_cast<size_t>(y) * width + x) * 4;
  }
};

struct Rect {
  int32_t x = 0, y = 0, w = 0, h = 0;
};

// One connection to the X server of $DISPLAY, with a shared-memory image for quick reads.
class Screen {
 public:
  Screen();
  ~Screen();
  Screen(const Screen&) = delete;
  Screen& operator=(const Screen&) = delete;
  bool ok() const { return display_ != nullptr; }

  // The first viewable top-level window with this title whose process is `pid` (any process
  // when 0); 0 when none.
  unsigned long find_window(const std::string& title, long pid = 0);
  // The window's place on the screen and its size.
  bool window_rect(unsigned long window, Rect& out);
  // What the screen shows in `r` (screen coordinates; parts off the screen read black).
  bool read(const Rect& r, Picture& out);
  // The window's area as the screen shows it.
  bool read_window(unsigned long window, Picture& out);
  // Reads the window until two reads `apart_ms` apart are alike: a put that comes after the
  // window's present (a picture on a layer of its own) is in. False when it never stood still
  // within `limit_ms` (the last read is given).
  bool read_settled(unsigned long window, Picture& out, int apart_ms = 80, int limit_ms = 8000);

 private:
  bool connected();
  bool image_for(int32_t w, int32_t h);
  void drop_image();
  void* display_ = nullptr;
  void* image_ = nullptr;  // XImage
  void* shm_ = nullptr;    // XShmSegmentInfo
  int32_t image_w_ = 0, image_h_ = 0;
};

// Connections to the X server of $DISPLAY held until it takes no more clients, and let go: a
// client connecting in between is refused, as by a server at its limit.
void fill_server();
void free_server();

// How two pictures of one size differ: pixels with a channel further apart than the
// tolerance, the largest channel difference and the box around the differing pixels.
struct Difference {
  bool sizes_differ = false;
  int64_t pixels = 0;
  int most = 0;
  int32_t x0 = 0, y0 = 0, x1 = -1, y1 = -1;  // inclusive; x1 < x0 when none
  std::string text() const;
};
Difference compare(const Picture& a, const Picture& b, int tolerance,
                   const std::vector<Rect>& ignore = {});

// A part of a picture (cut to its size).
Picture cut(const Picture& p, const Rect& r);

bool write_png(const std::string& path, const Picture& p);
bool read_png(const std::string& path, Picture& p);
// Writes STEM-shown.png, STEM-fresh.png and STEM-difference.png (the shown picture dimmed,
// every pixel beyond the tolerance in full red), the folder made when missing.
void save_difference(const std::string& stem, const Picture& shown, const Picture& fresh,
                     int tolerance);

}  // namespace pixel_readback
