// The recorder's messages as the viewer takes them: the window id it hands over in the
// environment, and window messages of any number and arguments, which place the tray panel
// at the point they carry. The panel always lands inside a work area that can hold it.
#include "native/window/window_glue.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

namespace native = rovel::native;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // The first line is the window id's text.
  const char* text = reinterpret_cast<const char*>(data);
  std::size_t line = 0;
  while (line < size && text[line] != '\n') ++line;
  std::string id(text, line);
  (void)native::recorder_window_id(id.c_str());
  std::size_t at = line < size ? line + 1 : size;
  // Then messages: three 8-byte words each.
  while (at + 24 <= size) {
    std::int64_t w[3];
    std::memcpy(w, data + at, sizeof w);
    at += 24;
    native::note_window_message(long(w[0]), long(w[1]), long(w[2]));
    const native::WorkArea area;
    native::PanelPlace p =
        native::place_panel(360, 420, native::tray_request_x(), native::tray_request_y(), area);
    if (p.left < area.left || p.top < area.top || p.left + p.width > area.right ||
        p.top + p.height > area.bottom)
      std::abort();
  }
  return 0;
}
