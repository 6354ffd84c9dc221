/*
 * Binds the viewer to SDL: it fills the hook tables and function slots of the rovel layer with
 * lambdas over the shell's windows, then gives control to run_viewer, whose result is the exit
 * code. The host is installed before the shell is fetched, and the slots are filled before the
 * viewer starts, so that it finds them in place. Most window hooks look their window up by slot at
 * each call, since a window can come and go while the hook stays. Slot 0 is the main window.
 */
#include <SDL2/SDL.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "app/window_parts.h"
#include "host/render/renderer.h"
#include "host/shell/linux_host.h"
#include "host/stream/streams.h"
#include "host/window/clip_owner.h"
#include "host/window/config.h"
#include "host/window/file_clipboard.h"
#include "host/window/quiet_show.h"
#include "host/window/shell.h"
#include "native/frames/frame_copy.h"
#include "native/window/window_glue.h"
#include "rovel/app/main_parts.h"
#include "rovel/app/main_root.h"
#include "rovel/app/note_window.h"
#include "rovel/app/start.h"
#include "rovel/common/app_shell.h"
#include "rovel/common/desktop.h"
#include "rovel/model/diagnostics.h"
#include "rovel/model/save_flow.h"
#include "rovel/store/native_calls.h"

namespace {

// A panel that shrinks with its content goes below the size it opened at, which SDL keeps as
// the window's minimum.
void size_below_minimum(SDL_Window* window, int32_t w, int32_t h) {
  int min_w = 0, min_h = 0;
  SDL_GetWindowMinimumSize(window, &min_w, &min_h);
  // SDL does not size a window below its minimum, so the minimum comes down first, each axis on
  // its own. With a minimum of 280x368 and a wanted 280x336 it becomes 280x336; asking for 280x368
  // later does not raise it again.
  if (w < min_w || h < min_h)
    SDL_SetWindowMinimumSize(window, std::min(w, min_w), std::min(h, min_h));
  SDL_SetWindowSize(window, w, h);
}

// The desktop calls of the app, on the shell's SDL windows.
void fill_desktop_hooks(ulra::os::Shell& shell) {
  rovel::DesktopHooks& d = rovel::desktop_hooks();
  // Gives null for a slot out of range as well as for one without a window, so each hook built on
  // it tests the pointer before calling SDL.
  auto window_of = [&shell](int32_t slot) -> SDL_Window* {
    return slot >= 0 && slot < ulra::os::kSlots ? shell.slot(slot).window : nullptr;
  };
  d.main_exists = [&shell] { return shell.main_exists(); };
  d.set_fullscreen = [&shell](bool on) {
    // The shell's full-screen calls act on the selected window, so the main one is selected for
    // them and the earlier choice put back afterwards. The state is read back in between, and the
    // answer is whether it is the one asked for.
    int before = shell.current_index();
    shell.select(0);
    shell.set_fullscreen(on);
    bool now = shell.is_fullscreen();
    shell.select(before);
    return now == on;
  };
  d.cloak_main = [window_of](bool cloaked) {
    // Cloaking works through opacity, so the window stays mapped while it can't be seen.
    if (SDL_Window* w = window_of(0)) SDL_SetWindowOpacity(w, cloaked ? 0.0f : 1.0f);
  };
  d.hide_main = [window_of] {
    if (SDL_Window* w = window_of(0)) SDL_HideWindow(w);
  };
  d.window_menu = [&shell](int32_t x, int32_t y) { return shell.show_window_menu(0, x, y); };
  d.style_popup = [&shell](int32_t slot, bool focus) {
    return shell.style_popup_window(slot, focus);
  };
  d.place = [window_of](int32_t slot, rovel::native::PanelPlace p, bool focus) {
    SDL_Window* w = window_of(slot);
    if (!w) return false;
    // Size and position are set before the window is shown, so that it does not appear at its old
    // place first.
    size_below_minimum(w, p.width, p.height);
    SDL_SetWindowPosition(w, p.left, p.top);
    if (focus) {
      SDL_ShowWindow(w);
      SDL_RaiseWindow(w);
    } else {
      ulra::os::show_keeping_focus(w);
    }
    return true;
  };
  d.place_unshown = [window_of](int32_t slot, rovel::native::PanelPlace p) {
    SDL_Window* w = window_of(slot);
    if (!w) return false;
    size_below_minimum(w, p.width, p.height);
    SDL_SetWindowPosition(w, p.left, p.top);
    return true;
  };
  d.show_when_drawn = [&shell](int32_t slot) { shell.show_when_drawn(slot, true); };
  d.draw_hidden = [&shell](int32_t slot) { shell.draw_hidden(slot); };
  rovel::window_background_hook() = [&shell](uint32_t rgb) { shell.set_window_background(rgb); };
  d.work_area = [](int32_t x, int32_t y, rovel::native::WorkArea& area) {
    int displays = SDL_GetNumVideoDisplays();
    for (int i = 0; i < displays; ++i) {
      SDL_Rect full, usable;
      if (SDL_GetDisplayBounds(i, &full) != 0 || SDL_GetDisplayUsableBounds(i, &usable) != 0)
        continue;
      // The ranges leave out the right and bottom edges: of two 1920 wide displays side by side, x
      // = 1920 belongs to the second. A point on no display gets the last one. A display whose
      // bounds can't be read is skipped, and the answer is false when the loop ends without a
      // pick.
      bool inside = x >= full.x && x < full.x + full.w && y >= full.y && y < full.y + full.h;
      if (inside || i == displays - 1) {
        area = {usable.x, usable.y, usable.x + usable.w, usable.y + usable.h};
        return true;
      }
    }
    return false;
  };
  d.scale = [&shell](int32_t slot) { return shell.window_scale(slot); };
  d.main_state = [window_of] {
    SDL_Window* w = window_of(0);
    if (!w) return 0;
    uint32_t flags = SDL_GetWindowFlags(w);
    // Bits that add up: 1 focused, 2 minimized, 4 shown, so a shown window with the focus gives 5.
    // A missing window gives 0.
    return ((flags & SDL_WINDOW_INPUT_FOCUS) ? 1 : 0) | ((flags & SDL_WINDOW_MINIMIZED) ? 2 : 0) |
           ((flags & SDL_WINDOW_SHOWN) ? 4 : 0);
  };
  d.after = [&shell](double ms, std::function<void()> fn) {
    // The function moves to the heap because it must outlive this call. The timer callback owns it
    // from here and deletes it after handing it on; returning 0 there makes the timer run once.
    auto* call = new std::function<void()>(std::move(fn));
    auto tick = [](Uint32, void* param) -> Uint32 {
      auto* c = static_cast<std::function<void()>*>(param);
      // SDL runs timers on a thread of its own; the call belongs on the window thread.
      ulra::os::shell().post_on_window_thread(std::move(*c));
      delete c;
      return 0;
    };
    // An id of 0 means that no timer was made, so the callback will not run and the function is
    // freed here.
    if (SDL_AddTimer(Uint32(ms), tick, call) == 0) delete call;
  };
  d.post_wake = [&shell] { shell.post_host_event("rv.wake", ""); };
  d.resize = [window_of](int32_t slot, int32_t w, int32_t h) {
    SDL_Window* window = window_of(slot);
    if (!window) return false;
    size_below_minimum(window, w, h);
    return true;
  };
  d.close_window = [&shell](int32_t slot) {
    if (slot == 0) {
      shell.on_close_request();
    } else {
      shell.close_window(slot);
    }
  };
  d.hide_window = [window_of](int32_t slot) {
    if (SDL_Window* w = window_of(slot)) SDL_HideWindow(w);
  };
  d.show_window = [window_of](int32_t slot) {
    if (SDL_Window* w = window_of(slot)) SDL_ShowWindow(w);
  };
  d.foreground = [window_of](int32_t slot) {
    SDL_Window* w = window_of(slot);
    return w != nullptr && (SDL_GetWindowFlags(w) & SDL_WINDOW_INPUT_FOCUS) != 0;
  };
  d.pressed_outside = [window_of](int32_t slot) {
    SDL_Window* w = window_of(slot);
    if (!w) return false;
    int px = 0, py = 0, x = 0, y = 0, width = 0, height = 0;
    // The return value is the mask of held buttons; 0 means none is down, so a pointer merely
    // resting outside does not count. A window at x = 100 with width 280 covers 100 to 379, and
    // 380 is outside.
    if (SDL_GetGlobalMouseState(&px, &py) == 0) return false;
    SDL_GetWindowPosition(w, &x, &y);
    SDL_GetWindowSize(w, &width, &height);
    return px < x || py < y || px >= x + width || py >= y + height;
  };
  d.pointer_inside = [window_of](int32_t slot) {
    SDL_Window* w = window_of(slot);
    if (!w) return false;
    int px = 0, py = 0, x = 0, y = 0, width = 0, height = 0;
    SDL_GetGlobalMouseState(&px, &py);
    SDL_GetWindowPosition(w, &x, &y);
    SDL_GetWindowSize(w, &width, &height);
    return px >= x && py >= y && px < x + width && py < y + height;
  };
  d.hide_cursor = [&shell] { shell.hide_cursor(); };
  d.alt_arrows_through = [&shell] { shell.let_alt_arrows_through(); };
}

rovel::WindowEvent window_event_of(int event) {
  switch (event) {
    case SDL_WINDOWEVENT_SHOWN:
      return rovel::WindowEvent::shown;
    case SDL_WINDOWEVENT_HIDDEN:
      return rovel::WindowEvent::hidden;
    case SDL_WINDOWEVENT_FOCUS_GAINED:
      return rovel::WindowEvent::focus_gained;
    case SDL_WINDOWEVENT_FOCUS_LOST:
      return rovel::WindowEvent::focus_lost;
    default:
      // Stands for SDL_WINDOWEVENT_CLOSE: the watch in main lets no other event reach this branch.
      return rovel::WindowEvent::closed;
  }
}

// The viewer's embedded defaults, in place before the host starts its log: the shader cache,
// and the name its log folder goes by (it has no app id, and would otherwise keep no log).
__attribute__((constructor(101))) void viewer_defaults() {
  // Priority 101 is the first one not reserved for the implementation, so this runs before the
  // program's constructors that have a higher number or none, and before main.
  ulra::os::set_embedded_env("ULRA_SHADERS=$XDG_CACHE_HOME/Rovel/shaders\nULRA_LOG_ID=Rovel\n");
}

}  // namespace

int main() {
  ulra::os::LinuxHost::install();
  // The frame copy reads the shown picture back from the host's stream.
  rovel::native::set_shown_frame_reader([](int32_t stream, rovel::native::ShownFrameDone done) {
    return ulra::os::stream::frame_readback(stream, std::move(done));
  });
  rovel::log_line_sink() = [](const std::u16string& line) { ulra::host().log_line(line); };
  ulra::install_window_parts();
  ulra::os::Shell& shell = ulra::os::shell();
  shell.watch_window_messages(rovel::native::kWindowMessageAtom, rovel::recorder_message);
  rovel::main_window_mapped_reader() = [&shell] {
    SDL_Window* w = shell.slot(0).window;
    return w != nullptr && (SDL_GetWindowFlags(w) & SDL_WINDOW_SHOWN) != 0;
  };
  fill_desktop_hooks(shell);
  // Copied clips go on the clipboard as a file list, served by the host's own owner.
  rovel::set_file_clipboard([](const std::string& path) -> std::int32_t {
    return ulra::os::copy_files_to_clipboard({path}) ? 1 : 0;
  });
  // The note process's copy outlives it: handed to a clipboard manager, or served until the
  // clipboard changes hands.
  rovel::NoteProcessHooks& note = rovel::note_process_hooks();
  note.clipboard_held = [] { return ulra::os::file_clipboard_holds(); };
  note.hand_clipboard_over = [] { return ulra::os::hand_file_clipboard_over(1500); };
  // The diagnostics text goes on the clipboard through the same owner, in its text forms.
  rovel::text_clipboard() = [](const std::string& text) {
    return ulra::os::copy_text_to_clipboard(text);
  };
  rovel::graphics_name_source() = [] { return ulra::os::render::renderer_name(); };
  // A save's end is taken when its worker ends, between frames, not at the next poll.
  rovel::set_save_end_poster(
      [&shell](std::function<void()> call) { shell.post_on_window_thread(std::move(call)); });
  const char* resident_env = std::getenv("ROVEL_RESIDENT");
  bool resident = resident_env && std::strcmp(resident_env, "1") == 0;
  // Being resident is settled here for the whole run, by the exact value "1". It picks who takes a
  // close and, below, whether the main window's shows and activations are reported.
  shell.set_close_taker(resident ? rovel::resident_close : rovel::desktop_close);
  shell.set_window_made_watch([](int slot) { rovel::window_made(slot); });
  shell.set_key_watch([](int slot, int32_t code) { return rovel::desktop_key(slot, code); });
  shell.set_window_event_watch([resident](int slot, int event) {
    switch (event) {
      case SDL_WINDOWEVENT_SHOWN:
      case SDL_WINDOWEVENT_HIDDEN:
      case SDL_WINDOWEVENT_FOCUS_GAINED:
      case SDL_WINDOWEVENT_FOCUS_LOST:
      case SDL_WINDOWEVENT_CLOSE:
        rovel::desktop_window_event(slot, window_event_of(event));
        break;
      default:
        break;
    }
    // What follows concerns the main window of a resident viewer alone. The wake clears the
    // pending flag, so the shows after it are reported.
    if (!resident || slot != 0) return;
    // The first show after a hidden start is that start's own wake.
    if (event == SDL_WINDOWEVENT_SHOWN && !rovel::hidden_start_pending().untracked())
      rovel::resident_window().shown();
    if (event == SDL_WINDOWEVENT_FOCUS_GAINED) rovel::resident_window().activated();
  });
  return rovel::run_viewer();
}
