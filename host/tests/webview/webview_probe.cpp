// A small program on the Linux host for the web view tests: it takes commands on standard input,
// opens and serves views as an app would, and prints what it saw as lines.
#include <SDL2/SDL.h>

#include <cstdio>
#include <fstream>
#include <iostream>
#include <map>
#include <sstream>
#include <string>
#include <thread>

#include "host/shell/linux_host.h"
#include "host/shell/test_harness.h"
#include "host/webview/views.h"
#include "host/window/shell.h"
#include "hostapi/host_text.h"

using namespace ulra;
using namespace ulra::os;

namespace {

// The frames drawn so far. on_frame starts the command reader when this is 0, and the frames
// command prints it.
int g_frames = 0;
std::string g_shot;  // a shot asked for, taken once the views' pictures came
double g_w = 0, g_h = 0;
std::map<int32_t, std::string> g_media;  // player view -> file
// Open view to its kind: 1 a player, 2 a page, 3 a site. on_frame places the views listed here and
// take_messages polls them, so a view missing from it is neither placed nor read.
std::map<int32_t, int> g_kind;

// Flushed line by line, since stdout into a pipe is fully buffered and the reader would otherwise
// wait for lines already said.
void say(const std::string& line) {
  std::fputs((line + "\n").c_str(), stdout);
  std::fflush(stdout);
}

Bytes bytes(const std::string& s) { return Bytes(s.begin(), s.end()); }

// reply is defined before hello is posted, because take_messages answers hello by calling it.
const char* kPage =
    "<!DOCTYPE html><html><body style='margin:0;background:#3366cc'>"
    "<script>window.reply=function(t){ulraHost.post('got '+t)};ulraHost.post('hello');"
    "addEventListener('mousedown',function(e){ulraHost.post('down '+e.clientX+' '+e.clientY)});"
    "</script>"
    "</body></html>";

const char* kSitePage =
    "<!DOCTYPE html><html><body style='background:#20a040'><script>"
    "ulraHost.post('site up');"
    "setTimeout(function(){location.href='https://example.com/away';},100);</script></body></html>";

// Answers a request message with the same page whatever path it names. The 6 skips the characters
// of "req": so that {"req":1,...} gives 1; messages without that key, such as the page's own, are
// left alone.
void serve_site(int32_t id, const std::string& message) {
  size_t at = message.find("\"req\":");
  if (at == std::string::npos) return;
  int32_t req = std::atoi(message.c_str() + at + 6);
  host().view_answer_head(id, req, 200, u"[[\"Content-Type\",\"text/html; charset=utf-8\"]]");
  host().view_append_response(id, req, bytes(kSitePage));
  host().view_end_answer(id, req, {});
}

// Serves the byte ranges a player has asked for until no request is left. at[0] is the offset and
// at[1] the length wanted, cut to what the file holds: with 1000 bytes, 400 asked from 900 gives
// 100, and an offset past the end gives an empty part.
void serve_media(int32_t id) {
  std::ifstream f(g_media[id], std::ios::binary);
  f.seekg(0, std::ios::end);
  double total = static_cast<double>(f.tellg());
  double at[2];
  for (int32_t n; (n = host().view_take_event(id, at)) > 0;) {
    double length = std::min(at[1], total - at[0]);
    std::string part(static_cast<size_t>(std::max(0.0, length)), '\0');
    // A read that failed leaves the stream in a state where seekg does nothing, so it is cleared
    // for each request.
    f.clear();
    f.seekg(static_cast<std::streamoff>(at[0]));
    f.read(part.data(), static_cast<std::streamsize>(part.size()));
    say("media " + std::to_string(id) + " " + std::to_string(int64_t(at[0])) + " " +
        std::to_string(part.size()));
    host().view_answer_request(id, n, bytes(part), total, false);
  }
}

void command(const std::string& line);

void take_messages() {
  for (auto& [id, kind] : g_kind) {
    // At most 64 messages per view in one go, so a page that keeps posting cannot hold up the
    // window's thread.
    for (int i = 0; i < 64; ++i) {
      std::string m = host_text::to_utf8(host().view_take_message(id));
      if (m.empty()) break;
      say("msg " + std::to_string(id) + " " + m);
      if (m == "{\"said\":\"hello\"}") host().view_command(id, 1, bytes("reply('pong')"));
      if (kind == 3) serve_site(id, m);
    }
  }
}

void on_completion(int32_t channel, int32_t id, int32_t value) {
  if (channel == 11) {
    // Drains the waiting events and returns early, so that this channel asks for no frame.
    while (host().take_events() > 0)
      while (host().next_event()) {
      }
    return;
  }
  if (channel == 2 && value == 0) {
    take_messages();
    if (g_media.count(id)) serve_media(id);
  } else if (channel == 2) {
    say("told " + std::to_string(id) + " " + std::to_string(value));
  } else if (channel == 6) {
    Bytes b = host().view_picture(id);
    std::string path = "/tmp/webview-probe-" + std::to_string(getpid()) + "-" + std::to_string(id);
    // The temporary stream closes at the end of this statement, so the file is whole before its
    // line is printed. A later picture of the same view overwrites it.
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(b.data()), b.size());
    say("picture " + std::to_string(id) + " " + std::to_string(value) + " " + path + " " +
        std::to_string(b.size()));
  } else if (channel == 13) {
    double at[10];
    int32_t code = host().player_info(id, at);
    char line[200];
    std::snprintf(line, sizeof line, "info %d %d d=%.0f p=%.0f playing=%.0f w=%.0f h=%.0f fed=%.0f",
                  id, code, at[0], at[1], at[2], at[3], at[4], at[5]);
    say(line);
  }
  host().request_frame();
}

void on_frame(double w, double h, double, double) {
  // Commands are read once the loop runs: a message posted before it is lost.
  if (g_frames++ == 0) {
    // The thread only reads and posts; commands run on the window's thread, which is why the
    // globals need no lock. Each line is copied into its task, as getline reuses the string. End
    // of input makes the program exit.
    std::thread([] {
      std::string line;
      while (std::getline(std::cin, line)) shell().post_on_window_thread([line] { command(line); });
      shell().post_on_window_thread([] { std::_Exit(0); });
    }).detach();
    say("ready");
  }
  g_w = w;
  g_h = h;
  take_messages();
  // Each view's box is a cut-out in the drawing, as the framework paints it.
  std::vector<double> inst;
  for (auto& [id, kind] : g_kind) {
    // Placed anew in each frame, which is how a view follows the window: 800 by 600 gives a box of
    // 760 by 560 at (20, 20).
    host().place_view(id, 20, 20, w - 40, h - 40, ViewClip{0, 0, w, h, 6, 6, 6, 6}, true);
    std::vector<double> p(60, 0.0);
    p[0] = p[1] = 20, p[2] = w - 40, p[3] = h - 40, p[5] = 9;
    p[16] = p[17] = -1e9, p[18] = p[19] = 1e9, p[20] = 8388608 + id;
    inst.insert(inst.end(), p.begin(), p.end());
  }
  // Each view adds 60 numbers, so two views make 120 and a count of 2.
  host().draw_frame(inst, static_cast<int32_t>(inst.size() / 60), 0.2, 0.2, 0.2);
  // While views are busy the name stays set and a later frame tries again; clearing it gives one
  // shot per request.
  if (!g_shot.empty() && !native_views_busy()) {
    say("shot " + std::string(main_window_shot(g_shot) ? "ok " : "failed ") + g_shot);
    g_shot.clear();
  }
}

// Runs one line on the window's thread. An unknown verb only asks for a frame.
void command(const std::string& line) {
  std::istringstream in(line);
  std::string verb;
  in >> verb;
  int32_t id = 0;
  if (verb == "page" || verb == "site") {
    int kind = verb == "page" ? 2 : 3;
    // A site opens with no content; its page is sent by serve_site when the view requests it.
    id = host().open_view(kind, verb == "page" ? bytes(kPage) : Bytes{});
    // Id 0 means that no view opened: it is reported but not recorded.
    if (id) g_kind[id] = kind;
    say("opened " + std::to_string(id));
  } else if (verb == "player") {
    std::string path, type;
    in >> path >> type;
    id = host().open_view(1, bytes(type));
    if (id) {
      g_kind[id] = 1;
      g_media[id] = path;
    }
    say("opened " + std::to_string(id));
  } else if (verb == "command") {
    int kind;
    double value;
    in >> id >> kind >> value;
    host().player_command(id, kind, value);
  } else if (verb == "holes") {
    in >> id;
    std::string rest;
    // Takes the rest of the line as it stands, so "holes 1 100 100 200 160" passes on the four
    // numbers with their leading space.
    std::getline(in, rest);
    host().view_command(id, 4, bytes(rest));
  } else if (verb == "mode") {
    std::string word;
    in >> id >> word;
    host().view_command(id, 2, bytes(word + " 6"));
  } else if (verb == "xid") {
    in >> id;
    const webview::WebView* v = host_views().find(id);
    say("xid " + std::to_string(id) + " " + std::to_string(v ? v->outer : 0) + " " +
        std::to_string(v ? v->inner : 0));
  } else if (verb == "resize") {
    int w, h;
    in >> w >> h;
    SDL_SetWindowSize(shell().slot(0).window, w, h);
  } else if (verb == "shot") {
    in >> g_shot;
    // Only asks for the pictures; on_frame takes the shot.
    take_native_view_pictures();
  } else if (verb == "frames") {
    say("frames " + std::to_string(g_frames));
  } else if (verb == "close") {
    in >> id;
    host().close_view(id);
    // Forgotten at once, or on_frame would go on placing a closed view.
    g_kind.erase(id);
    g_media.erase(id);
    say("closed " + std::to_string(id));
  } else if (verb == "quit") {
    std::fflush(stdout);
    std::_Exit(0);
  }
  // The frames command asks for one too, after printing, so the count can rise by one between two
  // such questions on an idle window.
  host().request_frame();
}

}  // namespace

int main() {
  auto h = LinuxHost::install();
  h->set_completion_handler(on_completion);
  h->set_window_frame(400, 300, 800, 600, false);
  h->run(
      u"Web views", on_frame,
      [](int32_t kind, double x, double y, int32_t id) {
        // Presses, what reaches the app rather than a page; and moves apart from them.
        if (kind == 0)
          say("pointer " + std::to_string(int(x)) + " " + std::to_string(int(y)) + " " +
              std::to_string(id));
        else if (kind == 1)
          say("move " + std::to_string(int(x)) + " " + std::to_string(int(y)));
      },
      [](double, double, double, double, int32_t) {}, [](int32_t, int32_t) {},
      [](int32_t, const String&, int32_t, int32_t) {});
}
