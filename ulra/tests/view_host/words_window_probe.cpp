// Opens a real window whose view tree shows words on a ground, for a screen grab under an X
// server: the words must come out as glyphs, not as a placeholder box.
#include "host/shell/linux_host.h"
#include "ui/app/runtime/app.h"
#include "ui/view_host/node_recording.h"
#include "ui/view_host/paint_pass.h"
#include "view/binding.h"

int main() {
  using namespace ulra;
  auto host = os::LinuxHost::install();
  install_paint_pass();
  install_node_painter();
  run_app(u"t", {}, [](View root) {
    set_ground(root, 0xffffffffu);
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
