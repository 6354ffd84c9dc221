// A small program on the Linux host for the desktop tests: it prints what the host hands it
// (events, completions, the dark-theme answer as it changes) and takes commands from its
// runner folder (PROBE_RUNNER).
#include <SDL2/SDL.h>
#include <SDL2/SDL_syswm.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>

#include "host/json/host_json.h"
#include "host/shell/linux_host.h"
#include "host/window/shell.h"
#include "hostapi/host_text.h"

using namespace ulra;
using namespace ulra::os;

namespace {

// Set on the first frame, so the ready line is printed once.
bool g_ready = false;
// Starts at -1, which equals neither answer, so the first frame prints a dark line, ahead of the
// ready line.
int g_dark = -1;

// Flushes after each line, because stdout into a pipe is block buffered and a waiting reader would
// not see the line yet.
void say(const std::string& line) {
  std::fputs((line + "\n").c_str(), stdout);
  std::fflush(stdout);
}

Bytes bytes(const std::string& s) { return Bytes(s.begin(), s.end()); }

// The size is checked because substr throws when n lies past the end. A bare prefix gives an empty
// string.
std::string rest_of(const std::string& said, size_t n) {
  return said.size() > n ? said.substr(n) : std::string{};
}

// Prefixes end in a space, so "tray_state" does not land in the "tray " branch. Text that matches
// no branch is dropped with nothing printed.
void command(const std::string& said) {
  Host& h = host();
  if (said.rfind("toast ", 0) == 0) {
    // key|title|body|payload
    std::string f[4];
    std::string r = rest_of(said, 6);
    // "k|t" gives k, t and two empty fields, since a missing bar takes the whole rest and empties
    // r. Text after a fourth bar is dropped, so no field can hold a bar.
    for (int i = 0; i < 4; ++i) {
      size_t bar = r.find('|');
      f[i] = r.substr(0, bar);
      r = bar == std::string::npos ? "" : r.substr(bar + 1);
    }
    h.show_toast(nullptr, bytes(f[0]), bytes(f[1]), bytes(f[2]), bytes(f[3]));
    say("toasted may=" + std::to_string(h.notifications(0)));
  } else if (said == "activation") {
    say("activation " + host_text::to_utf8(h.take_toast_activation(0)));
  } else if (said.rfind("hotkey ", 0) == 0) {
    std::string r = rest_of(said, 7);
    size_t sp = r.find(' ');
    bool ok = h.register_hotkey(host_text::from_utf8(r.substr(0, sp)),
                                host_text::from_utf8(r.substr(sp + 1)));
    say(std::string("hotkey ") + (ok ? "1" : "0"));
  } else if (said.rfind("tray ", 0) == 0) {
    h.set_tray_menu(host_text::from_utf8(rest_of(said, 5)));
    say("tray");
  } else if (said.rfind("secret ", 0) == 0) {
    std::string r = rest_of(said, 7);
    size_t sp = r.find(' ');
    // atof stops at the space, so "2.5 pass word" gives 2.5 and the text "pass word".
    h.copy_secret_text(host_text::from_utf8(r.substr(sp + 1)), std::atof(r.c_str()));
    say("secret");
  } else if (said.rfind("text ", 0) == 0) {
    h.copy_text(host_text::from_utf8(rest_of(said, 5)));
    say("copied text");
  } else if (said.rfind("png ", 0) == 0) {
    std::ifstream in(rest_of(said, 4), std::ios::binary);
    // A file that does not open reads as no bytes, and the line then says "copied png 0".
    std::string data((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    h.copy_png(bytes(data));
    say("copied png " + std::to_string(data.size()));
  } else if (said == "caret") {
    h.set_text_caret(true, 10, 10, 1, 16, u"", 0, 0);
    say("caret");
  } else if (said == "paste") {
    // This prints just the number paste_begin returns. The contents are printed by on_completion
    // when channel 9 reports.
    say("paste " + std::to_string(h.paste_begin()));
  } else if (said == "scale") {
    char line[64];
    std::snprintf(line, sizeof line, "scale %.2f", h.text_scale());
    say(line);
  } else if (said.rfind("badge ", 0) == 0) {
    h.set_taskbar_badge(std::atoi(said.c_str() + 6));
    say("badge");
  } else if (said == "tray_state") {
    say("tray_state " + std::to_string(h.tray_state()));
  } else if (said == "close") {
    // What the window manager's close button sends.
    SDL_Event e{};
    e.type = SDL_WINDOWEVENT;
    e.window.event = SDL_WINDOWEVENT_CLOSE;
    e.window.windowID = shell().slot(0).sdl_id;
    SDL_PushEvent(&e);
  } else if (said == "quit") {
    h.exit(0);
  }
}

// Channel 9 carries pastes and channel 11 events; other channels are ignored. All of a paste's
// answers are read before paste_free gives up its id.
void on_completion(int32_t channel, int32_t id, int32_t) {
  Host& h = host();
  if (channel == 9) {
    Bytes png = h.paste_png(id);
    std::string name =
        h.paste_file_count(id) > 0 ? host_text::to_utf8(h.paste_file_name(id, 0)) : "";
    if (!png.empty()) {
      const char* dir = std::getenv("PROBE_OUT");
      // The temporary stream closes at the end of this statement, so pasted.png is complete before
      // the "pasted" line tells a reader to look at it.
      std::ofstream(std::string(dir ? dir : "/tmp") + "/pasted.png", std::ios::binary)
          .write(reinterpret_cast<const char*>(png.data()),
                 static_cast<std::streamsize>(png.size()));
    }
    say("pasted " + std::to_string(id) + " ready=" + std::to_string(h.paste_ready(id)) +
        " picture=" + std::to_string(h.paste_picture_state(id)) +
        " png=" + std::to_string(png.size()) + " files=" + std::to_string(h.paste_file_count(id)) +
        " first=" + name + " text=" + host_text::to_utf8(h.paste_text(id)));
    h.paste_free(id);
  }
  if (channel != 11) return;
  // The inner loop empties one batch and the outer one asks for the next until none is left.
  while (h.take_events() > 0) {
    while (auto e = h.next_event()) {
      std::string tag = host_text::to_utf8(e->tag), text = host_text::to_utf8(e->text);
      JsonValue v;
      // A runner event with {"said":"close"} runs command("close"). Without "said" the command is
      // empty and does nothing; text that does not parse is printed as an ordinary event.
      if (tag == "runner" && json_parse_text(text, v))
        command(v.string_member("said").value_or(""));
      else
        say("event " + tag + " " + text);
    }
  }
}

void on_frame(double, double, double, double) {
  int dark = host().apps_dark_theme() ? 1 : 0;
  if (dark != g_dark) {
    g_dark = dark;
    say("dark " + std::to_string(dark));
  }
  if (!g_ready) {
    g_ready = true;
    const char* runner = std::getenv("PROBE_RUNNER");
    // The runner folder is handed over before the ready line is printed, so whoever waits for that
    // line can send commands at once.
    if (runner) host().test_command(9, host_text::from_utf8(runner));
    SDL_SysWMinfo info;
    // SDL wants the version filled in before SDL_GetWindowWMInfo and fails the call otherwise. Off
    // X11 xid stays 0.
    SDL_VERSION(&info.version);
    unsigned long xid = 0;
    if (SDL_GetWindowWMInfo(shell().slot(0).window, &info) && info.subsystem == SDL_SYSWM_X11)
      xid = info.info.x11.window;
    say("ready pid=" + std::to_string(getpid()) + " xid=" + std::to_string(xid));
  }
}

}  // namespace

int main() {
  auto h = LinuxHost::install();
  // Set before run, so that completions arriving once the loop is going find their handler.
  h->set_completion_handler(on_completion);
  h->set_window_frame(300, 200, 400, 300, false);
  h->run(
      u"Desktop probe", on_frame, [](int32_t, double, double, int32_t) {},
      [](double, double, double, double, int32_t) {},
      [](int32_t code, int32_t mods) {
        if (code) say("key " + std::to_string(code) + " " + std::to_string(mods));
      },
      [](int32_t kind, const String& text, int32_t, int32_t) {
        say("typed " + std::to_string(kind) + " " + host_text::to_utf8(text));
      });
}
