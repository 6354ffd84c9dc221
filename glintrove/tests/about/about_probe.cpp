// A window holding the About section in a scroll column, with the consent sheet and the
// overlay menu over it, as the settings sheet would show it; the scripted driver
// (ULRA_DRIVE) works it. "PROBE_LANG" picks the interface language ("en" or "zh").
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "app/window_parts.h"
#include "host/render/renderer.h"
#include "host/shell/linux_host.h"
#include "host/window/clip_owner.h"
#include "hostapi/host.h"
#include "rovel/app/main_parts.h"
#include "rovel/common/app_shell.h"
#include "rovel/common/main_timers.h"
#include "rovel/model/app_state.h"
#include "rovel/model/consent.h"
#include "rovel/model/diagnostics.h"
#include "rovel/model/save_flow.h"
#include "rovel/model/theme_colors.h"
#include "rovel/model/viewer_prefs.h"
#include "rovel/store/data_folder.h"
#include "rovel/views/about_section.h"
#include "rovel/views/consent_sheet.h"
#include "rovel/views/overlay_menu.h"
#include "rovel/views/save_notice.h"
#include "runtime/app.h"
#include "scroll/scroll_box.h"
#include "scroll/scroll_state.h"
#include "text/text_engine.h"
#include "view/binding.h"
#include "window/window_tree.h"
#include "zq/startup.h"

namespace {

// With "PROBE_CUTS" set, each words node shown cut short is logged once a second as
// "PROBE CUT words => shown", so a test reads what the eye would see.
void report_cuts(ulra::View root) {
  rovel::view_after(root, 1000, [root] {
    ulra::Tree& t = *root.tree;
    for (int32_t slot = 0; slot < t.size(); ++slot) {
      const ulra::Node& n = t.node(slot);
      if (!n.alive || n.paint.words.empty() || !(n.placed_height > 0)) continue;
      const std::string words = rovel::to_utf8(n.paint.words);
      // Shortened to fit its width.
      if (n.paint.words_fitted && !n.paint.words_fitted->empty() &&
          *n.paint.words_fitted != n.paint.words)
        std::printf("PROBE CUT %s => %s\n", words.c_str(),
                    rovel::to_utf8(*n.paint.words_fitted).c_str());
      // One line narrower than its words: ended early with an ellipsis.
      const ulra::TextLook& look = n.paint.words_look;
      if (look.wraps == 0 || look.max_lines == 1) {
        const double need =
            ulra::text_width(n.paint.words, look.size, static_cast<int32_t>(look.weight), 0);
        if (need > n.placed_width + 1)
          std::printf("PROBE CUT %s => %.0f of %.0f wide\n", words.c_str(), n.placed_width, need);
      }
      // Cut across by what clips it (the rows below a card's edge).
      ulra::PlacedBox at = t.window_rect(slot, false);
      ulra::BoundsBox seen = t.clip_bounds(ulra::NodeId{slot, n.generation});
      const double top = std::max(at.y, seen.top);
      const double bottom = std::min(at.y + at.scale * n.placed_height, seen.bottom);
      if (bottom > top && bottom - top < at.scale * n.placed_height - 1)
        std::printf("PROBE CUT %s => %.0f of %.0f high\n", words.c_str(), bottom - top,
                    at.scale * n.placed_height);
    }
    std::fflush(stdout);
    report_cuts(root);
  });
}

}  // namespace

int main() {
  ulra::os::LinuxHost::install();
  ulra::install_window_parts();
  zq::zq_package_init();
  const char* lang = std::getenv("PROBE_LANG");
  const char* look = std::getenv("PROBE_LOOK");
  if (look) rovel::appearance().set(rovel::from_utf8(look));
  rovel::set_interface_english(lang && std::strcmp(lang, "en") == 0);
  rovel::text_clipboard() = [](const std::string& text) {
    auto bytes = [text] { return std::vector<uint8_t>(text.begin(), text.end()); };
    return ulra::os::clip_owner_offer({{"UTF8_STRING", bytes}});
  };
  rovel::graphics_name_source() = [] { return ulra::os::render::renderer_name(); };
  ulra::host().set_window_frame(720, 600, 760, 1040, false);
  ulra::run_app(
      u"Glintrove",
      [](ulra::WindowTree& w) {
        w.clear_rgb = {0.1, 0.1, 0.11};
      },
      [](ulra::View root) {
        rovel::use_main_view(root);
        root.child([](ulra::View area) {
          ulra::set_grow(area, 1.0);
          ulra::set_fills_across(area, true);
          ulra::set_ground(area,
                           ulra::Live<std::uint32_t>::by([] { return rovel::color_panel(); }));
          ulra::scroll_area(area, ulra::ScrollState::make_new(),
                            ulra::ContentBuilder([](ulra::View column) {
                              ulra::set_fills_across(column, true);
                              ulra::set_padding(column, ulra::Insets{24, 20, 24, 20});
                              ulra::set_gap(column, 10.0);
                              rovel::about_section(column);
                            }));
        });
        rovel::open_consent_sheet(root);
        rovel::update_status_poll(root);
        rovel::mount_overlay_menu(root);
        if (std::getenv("PROBE_CUTS")) report_cuts(root);
        // "PROBE_NOTICE" names a clip: the save notice tells of it as a re-encoded save that
        // was copied, the longest title a save gives.
        if (const char* clip = std::getenv("PROBE_NOTICE")) {
          rovel::save_notice(root);
          rovel::save_notice_text().set(rovel::translate_format(
              u"已保存并复制 {0} 的片段 · {1}",
              {u"0:10", rovel::translate_format(u"所选片段的编码或画面尺寸不同，已重新编码为 {0}",
                                                {u"H.264"})}));
          rovel::save_notice_path().set(rovel::from_utf8(clip));
        }
        // A fresh data folder asks for consent, as the viewer's start does.
        if (std::getenv("PROBE_CONSENT")) rovel::check_consent();
      },
      {}, -1);
  return 0;
}
