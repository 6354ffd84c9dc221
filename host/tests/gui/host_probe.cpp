// A small program on the Linux host for the window tests: it prints every callback as a line and
// takes commands from its runner folder (PROBE_RUNNER).
#include <SDL2/SDL.h>
#include <SDL2/SDL_syswm.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>

#include "host/json/host_json.h"
#include "host/shell/linux_host.h"
#include "host/window/shell.h"
#include "hostapi/host_text.h"

using namespace ulra;
using namespace ulra::os;

namespace {

bool g_ready = false;
bool g_burst = false;
// Sizes last printed, by window slot. They are not cleared when a window closes, so one reopened
// in the same slot at the same size prints no frame line.
double g_last_w[16], g_last_h[16];

// The tests read through a pipe, where stdout would otherwise hold lines back until its buffer
// fills; the flush lets them see each line at once.
void say(const std::string& line) {
  std::fputs((line + "\n").c_str(), stdout);
  std::fflush(stdout);
}

// %g prints whole numbers bare, "640" and not "640.000000", which the tests' patterns rely on. It
// keeps six significant digits, too few for clock times.
std::string num(double v) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%g", v);
  return buf;
}

// Motion and button events are different members of SDL's union, so each fills its own. The button
// is ignored for a move.
void push_mouse(uint32_t type, int x, int y, uint8_t button) {
  SDL_Event e{};
  e.type = type;
  if (type == SDL_MOUSEMOTION) {
    e.motion.windowID = shell().slot(0).sdl_id;
    e.motion.x = x;
    e.motion.y = y;
  } else {
    e.button.windowID = shell().slot(0).sdl_id;
    e.button.button = button;
    e.button.x = x;
    e.button.y = y;
  }
  SDL_PushEvent(&e);
}

// rfind(prefix, 0) == 0 means "starts with", and the argument is read right behind the prefix: in
// "caret 1" it is said[6]. Switches count as on only for '1'. An unknown command prints nothing.
void command(const std::string& said) {
  Shell& s = shell();
  if (said.rfind("caret ", 0) == 0) {
    host().set_text_caret(said[6] == '1', 10, 10, 1, 16, u"", 0, 0);
    say("caret " + said.substr(6, 1));
  } else if (said.rfind("open ", 0) == 0) {
    int id = host().open_window(host_text::from_utf8(said.substr(5)));
    // A refused window prints "opened 0", as the tests see when every slot is taken.
    say("opened " + std::to_string(id));
  } else if (said == "coalesce") {
    // Moves go to (i, 2i), so a test can tell them from one the X server adds. Of the hundred,
    // only the last, (100, 200), should be reported before the click.
    for (int i = 1; i <= 100; ++i) push_mouse(SDL_MOUSEMOTION, i, 2 * i, 0);
    push_mouse(SDL_MOUSEBUTTONDOWN, 7, 9, SDL_BUTTON_LEFT);
    push_mouse(SDL_MOUSEBUTTONUP, 7, 9, SDL_BUTTON_LEFT);
  } else if (said == "burst") {
    // Set before the presses are queued, so that on_pointer times the first one too. Nothing
    // clears it again. The x of each press is its number, and "press 39" marks the last.
    g_burst = true;
    for (int i = 0; i < 40; ++i) push_mouse(SDL_MOUSEBUTTONDOWN, i, i, SDL_BUTTON_MIDDLE);
  } else if (said.rfind("chords ", 0) == 0) {
    host().capture_chords(said[7] == '1');
    say("chords " + said.substr(7, 1));
  } else if (said.rfind("back ", 0) == 0) {
    // A request prints four numbers after "back", the switch's own answer only one, so tests can
    // tell the two apart.
    host().set_back_handler([](int32_t kind, double x, double y, int32_t id) {
      say("back " + std::to_string(kind) + " " + num(x) + " " + num(y) + " " + std::to_string(id));
    });
    host().set_back_enabled(said[5] == '1');
    say("back " + said.substr(5, 1));
  } else if (said == "altarrows") {
    s.let_alt_arrows_through();
    say("altarrows");
  } else if (said.rfind("imemode ", 0) == 0) {
    host().set_ime_mode(std::atoi(said.c_str() + 8));
    say("imemode");
  } else if (said.rfind("drop ", 0) == 0 || said.rfind("dropwords ", 0) == 0) {
    // What SDL hands over for a drag from a file manager: a begin, the items, a complete.
    bool words = said[4] != ' ';
    // The fifth character tells the forms apart: a space in "drop x", a 'w' in "dropwords x". The
    // item then starts after 5 or 10 characters.
    std::string item = said.substr(words ? 10 : 5);
    SDL_Event e{};
    e.drop.windowID = shell().slot(0).sdl_id;
    e.type = SDL_DROPBEGIN;
    SDL_PushEvent(&e);
    e.type = words ? SDL_DROPTEXT : SDL_DROPFILE;
    // The receiver of a drop event frees this string with SDL_free, so it has to come from SDL's
    // allocator.
    e.drop.file = SDL_strdup(item.c_str());
    SDL_PushEvent(&e);
    e.type = SDL_DROPCOMPLETE;
    // The event struct is reused; clearing the pointer keeps the completing event from carrying a
    // string already given away.
    e.drop.file = nullptr;
    SDL_PushEvent(&e);
  } else if (said == "compose") {
    // What an input method sends while composing: the text and the caret in code points.
    SDL_Event e{};
    e.type = SDL_TEXTEDITING;
    e.edit.windowID = shell().slot(0).sdl_id;
    std::snprintf(e.edit.text, sizeof e.edit.text, "%s",
                  "\xE4\xBD\xA0"
                  "xy");
    // Deliberately past the end: the text has three code points, and the test expects the caret
    // clamped to 3.
    e.edit.start = 7;
    e.edit.length = 0;
    SDL_PushEvent(&e);
  } else if (said.rfind("own ", 0) == 0) {
    std::string name = said.substr(4);
    say(std::string("own ") +
        (host().open_own_window(Bytes(name.begin(), name.end())) ? "1" : "0"));
  } else if (said.rfind("forward ", 0) == 0) {
    std::string name = said.substr(8);
    say(std::string("forward ") +
        (host().bring_app_forward(Bytes(name.begin(), name.end())) ? "1" : "0"));
  } else if (said.rfind("fullscreen ", 0) == 0) {
    host().set_fullscreen(said[11] == '1');
    say(std::string("fullscreen ") + (host().is_fullscreen() ? "1" : "0") + " drawn " +
        (host().draws_title_bar() ? "1" : "0"));
  } else if (said.rfind("perf ", 0) == 0) {
    // No answer is printed here; the log's growth is reported through channel 14 in on_completion.
    host().set_perf_log(said[5] == '1');
    host().perf_log_line(u"perf: a line from the probe");
  } else if (said.rfind("dark ", 0) == 0) {
    host().set_dark_title_bar(said[5] == '1');
    say("dark");
  } else if (said.rfind("resize ", 0) == 0) {
    say(std::string("resize ") +
        (host().test_command(8, host_text::from_utf8(said.substr(7))) ? "1" : "0"));
  } else if (said.rfind("pos ", 0) == 0) {
    int i = std::atoi(said.c_str() + 4), x = 0, y = 0;
    SDL_GetWindowPosition(s.slot(i).window, &x, &y);
    say("pos " + std::to_string(i) + " " + std::to_string(x) + " " + std::to_string(y));
  } else if (said.rfind("closewin ", 0) == 0) {
    // The confirmation, "closed" with the window's number, comes later through channel 17.
    host().close_window(std::atoi(said.c_str() + 9));
  } else if (said.rfind("maxrect ", 0) == 0) {
    // Numbers missing from the command stay 0.
    double x = 0, y = 0, w = 0, h = 0;
    std::sscanf(said.c_str() + 8, "%lf %lf %lf %lf", &x, &y, &w, &h);
    host().set_maximize_button_rect(x, y, w, h);
    say("maxrect");
  } else if (said == "hovered") {
    say(std::string("hovered ") + (host().maximize_button_hovered() ? "1" : "0") + " drawn " +
        (host().draws_title_bar() ? "1" : "0"));
  } else if (said.rfind("command ", 0) == 0) {
    host().window_command(std::atoi(said.c_str() + 8));
  } else if (said == "quit") {
    host().exit(0);
  }
  (void)s;
}

// Channels 17 and 14 are printed directly. Channel 11 only says that events wait, so they are
// fetched here, and take_events() is asked again after each batch until it reports none.
void on_completion(int32_t channel, int32_t id, int32_t) {
  if (channel == 17) say("closed " + std::to_string(id));
  if (channel == 14)
    say("perf grew " + std::to_string(host().perf_log_state()) + " " +
        (host().perf_log_bytes() > 0 ? "bytes" : "none"));
  if (channel != 11) return;
  while (host().take_events() > 0) {
    while (auto e = host().next_event()) {
      std::string tag = host_text::to_utf8(e->tag), text = host_text::to_utf8(e->text);
      JsonValue v;
      if (tag == "runner" && json_parse_text(text, v)) {
        // Without a "said" text the command is empty and does nothing. A runner event that is not
        // valid JSON is printed as an ordinary event instead.
        command(v.string_member("said").value_or(""));
      } else {
        say("event " + tag + " " + text);
      }
    }
  }
}

void on_frame(double w, double h, double scale, double) {
  int i = host().current_window();
  if (g_burst) {
    // When the frame began: the pump after it starts later still, so a run of presses broken
    // off for a waiting frame spans at least its budget from here. Beside it, how long this
    // thread has waited for a processor so far, from the kernel's count.
    double waited_ms = 0;
    if (FILE* f = std::fopen("/proc/thread-self/schedstat", "r")) {
      unsigned long long ran = 0, waited = 0;
      // The first two fields are nanoseconds spent running and waiting, so 2500000 waited becomes
      // 2.5 ms. If the file can't be read, the line carries 0.
      if (std::fscanf(f, "%llu %llu", &ran, &waited) == 2) waited_ms = waited / 1e6;
      std::fclose(f);
    }
    char at[64];
    // Three fixed decimals, since num() would round a large clock value to six digits. on_pointer
    // uses the same clock and format, so the test can subtract one from the other.
    std::snprintf(at, sizeof at, "tick %.3f %.3f",
                  std::chrono::duration<double, std::milli>(
                      std::chrono::steady_clock::now().time_since_epoch())
                      .count(),
                  waited_ms);
    say(at);
  }
  // Printed on a change of size only; a new scale alone gives no line.
  if (w != g_last_w[i] || h != g_last_h[i]) {
    g_last_w[i] = w;
    g_last_h[i] = h;
    say("frame" + std::to_string(i) + " " + num(w) + " " + num(h) + " " + num(scale));
  }
  // A plain ground, so that shots of the window show something to compare.
  static const bool ground = std::getenv("PROBE_GROUND") != nullptr;
  // The screenshot test checks this colour: blue 0.9 of 255 is about 230.
  if (ground) host().draw_frame({}, 0, 0.2, 0.6, 0.9);
  // The ready line waits for the main window's first frame and is printed once.
  if (!g_ready && i == 0) {
    g_ready = true;
    SDL_SysWMinfo info;
    // SDL needs the version filled in before SDL_GetWindowWMInfo, or the call fails. Under a
    // driver other than X11 the xid stays 0.
    SDL_VERSION(&info.version);
    unsigned long xid = 0;
    if (SDL_GetWindowWMInfo(shell().slot(0).window, &info) && info.subsystem == SDL_SYSWM_X11)
      xid = info.info.x11.window;
    // A window process of another probe takes no commands: the folder is its parent's.
    const char* runner = std::getenv("PROBE_RUNNER");
    const char* window = std::getenv("ULRA_WINDOW");
    // Handed over before the ready line, which the tests wait for before they write commands into
    // the folder.
    if (runner && !(window && *window)) host().test_command(9, host_text::from_utf8(runner));
    // "windows" is 1 in the main process and 0 in a window process, which is how a test tells
    // their ready lines apart in the shared output.
    say(std::string("ready driver=") + SDL_GetCurrentVideoDriver() + " xid=" + std::to_string(xid) +
        " pid=" + std::to_string(getpid()) + " windows=" + (host().can_open_windows() ? "1" : "0"));
  }
}

void on_pointer(int32_t kind, double x, double y, int32_t id) {
  if (g_burst && kind == 0) {
    // When the press began and ended: a busy machine can stretch its millisecond.
    auto ms = [] {
      return std::chrono::duration<double, std::milli>(
                 std::chrono::steady_clock::now().time_since_epoch())
          .count();
    };
    const double began = ms();
    // Each press costs at least a millisecond and asks for a frame, so a frame is waiting while
    // more presses are queued. The test then counts how many run before the loop breaks off to
    // draw.
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
    host().request_frame();
    char span[64];
    std::snprintf(span, sizeof span, " %.3f %.3f", began, ms());
    say("press " + num(x) + span);
    return;
  }
  say("pointer " + std::to_string(kind) + " " + num(x) + " " + num(y) + " " + std::to_string(id) +
      " src=" + std::to_string(host().event_pointer_source()));
}

void on_wheel(double x, double y, double dx, double dy, int32_t flags) {
  say("wheel " + num(x) + " " + num(y) + " " + num(dx) + " " + num(dy) + " " +
      std::to_string(flags));
}

// The tests show mods as a sum of bits: Shift 1, Ctrl 2, Alt 4, Super 8. Ctrl+Shift+K prints "key
// 1107 3".
void on_key(int32_t code, int32_t mods) {
  say("key " + std::to_string(code) + " " + std::to_string(mods));
}

// Kind 1 is text still being composed and kind 0 is text entered. An emptied composition leaves
// two spaces in a row, "text 1  0". The cursor counts UTF-16 units, although the text is printed
// as UTF-8.
void on_text(int32_t kind, const String& text, int32_t cursor, int32_t) {
  say("text " + std::to_string(kind) + " " + host_text::to_utf8(text) + " " +
      std::to_string(cursor));
}

}  // namespace

int main(int argc, char** argv) {
  (void)argc;
  (void)argv;
  // A line with a secret on standard error: the echo and the log must show it masked.
  std::fprintf(stderr, "probe: started with token=abc123secret\n");
  auto h = LinuxHost::install();
  // The framework's idle and paint-only frames rely on the host taking the handler.
  say(std::string("completions ") +
      (h->set_completion_handler(on_completion) ? "taken" : "refused"));
  h->set_app_state_handler([](int32_t bits) { say("state " + std::to_string(bits)); });
  // PROBE_DRAWN counts as set even when its value is empty. The handlers and the frame are in
  // place before run() starts the callbacks.
  h->set_window_frame(400, 300, 640, 480, std::getenv("PROBE_DRAWN") != nullptr);
  h->run(u"Probe", on_frame, on_pointer, on_wheel, on_key, on_text);
}
