// Opens a real window whose view tree shows words on a ground, for a screen grab under an X
// server: the words must come out as glyphs, not as a placeholder box. With
// ULRA_WORDS_CHECK set it reads the screen back after four seconds, prints what it found
// inside the blue box ("words white W runs R blue B") and ends.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <thread>

#include "host/shell/linux_host.h"
#include "runtime/app.h"
#include "view/binding.h"
#include "window_host/node_recording.h"
#include "window_host/paint_pass.h"

// The screen read-back, apart from the framework's headers (X11's macros clash with them).
void check_screen();

int main() {
  using namespace ulra;
  auto host = os::LinuxHost::install();
  install_paint_pass();
  install_node_painter();
  if (std::getenv("ULRA_WORDS_CHECK"))
    // The window goes idle once drawn, so the read-back keeps its own time, on its own
    // connection to the server.
    std::thread([] {
      std::this_thread::sleep_for(std::chrono::seconds(4));
      check_screen();
      std::fflush(stdout);
      std::_Exit(0);
    }).detach();
  run_app(u"t", {}, [](View root) {
    set_padding_all(root, 20.0);
    root.child([](View v) {
      set_words(v, String(u"Glyphs in a view tree"));
      set_ink(v, 0x202020ffu);
    });
    root.child([](View v) {
      set_ground(v, 0x2050c0ffu);
      set_padding_all(v, 8.0);
      set_radius(v, 6.0);
      v.child([](View w) {
        set_words(w, String(u"White words on blue, 文字"));
        set_ink(w, 0xffffffffu);
      });
    });
  });
  return 0;
}
