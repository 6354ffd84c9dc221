// The Linux host's native views (host/webview): the view table made on first use, its engine's
// loop run beside SDL's, its completions drained by each window's frame tick.
#include <SDL2/SDL.h>
#include <epoxy/egl.h>

#include <cstdio>

#include "host/render/renderer.h"
#include "host/shell/linux_host.h"
#include "host/shell/test_harness.h"
#include "host/webview/engine_loader.h"
#include "host/webview/views.h"
#include "host/window/shell.h"
#include "hostapi/host_text.h"

namespace ulra::os {

namespace {

// UTF-16 text goes to the views as UTF-8. This conversion changes the bytes, unlike the Bytes
// overload below.
std::string narrow(const String& s) { return host_text::to_utf8(s); }
// Copies the bytes with their length, so binary bodies pass through unchanged, NUL bytes included.
std::string narrow(const Bytes& b) { return std::string(b.begin(), b.end()); }
Bytes bytes_of(const std::string& s) { return Bytes(s.begin(), s.end()); }

// The engine runs on the window's thread beside the renderer; whatever GL it makes current,
// the renderer finds its own context current again afterwards.
class KeepGl {
 public:
  // Remembers the calling thread's display, context and both surfaces. It must therefore be made
  // before the engine call it guards, on the same thread.
  KeepGl()
      : display_(eglGetCurrentDisplay()),
        context_(eglGetCurrentContext()),
        draw_(eglGetCurrentSurface(EGL_DRAW)),
        read_(eglGetCurrentSurface(EGL_READ)) {}
  ~KeepGl() {
    // With no display current at the start there is nothing to go back to. An unchanged context
    // skips eglMakeCurrent, so a call that left GL alone costs only the query.
    if (display_ != EGL_NO_DISPLAY && eglGetCurrentContext() != context_)
      eglMakeCurrent(display_, draw_, read_, context_);
  }
  KeepGl(const KeepGl&) = delete;
  KeepGl& operator=(const KeepGl&) = delete;

 private:
  EGLDisplay display_;
  EGLContext context_;
  EGLSurface draw_, read_;
};

// Null until make_views fills it, which lets the questions below look for a table without creating
// one.
webview::Views*& made_views() {
  static webview::Views* views = nullptr;
  return views;
}

// Builds the table and ties it to the shell both ways: the callbacks in w let the views reach the
// windows, and the loop hooks let the shell drive the views.
webview::Views& make_views() {
  webview::ViewWindows w;
  w.current = [] { return shell().current_index(); };
  w.scale = [](int slot) { return shell().window_scale(slot); };
  w.x_window = [](int slot, void*& display, unsigned long& xid) {
    // The range is checked before the slot is looked up; a slot outside 0 to kSlots - 1 has no X
    // window to give.
    if (slot < 0 || slot >= kSlots) return false;
    return x11_of(shell().slot(slot).window, display, xid);
  };
  w.request_frame = [] { shell().request_frame(); };
  w.wake = [] { shell().post_ui_wake(); };
  w.log = [](const std::string& line) {
    std::fputs((line + "\n").c_str(), stdout);
    // Flushed per line, so a reader on a pipe sees each line as it is logged.
    std::fflush(stdout);
  };
  w.key_hook = [](int32_t code, int32_t mods) { return shell().call_key_hook(code, mods); };
  w.wheel = [](double x, double y, double dx, double dy, int32_t flags) {
    // With no wheel handler set, the turn is dropped.
    if (shell().wheel_fn()) shell().wheel_fn()(x, y, dx, dy, flags);
  };
  // Handed over as a function; nothing is loaded at this point.
  w.load_engine = webview::load_engine;
  // Kept for the life of the process, as the engine it holds is.
  auto* views = new webview::Views(std::move(w));
  webview::Views* v = views;
  made_views() = v;
  render::set_view_underlay(
      [v](int slot, int32_t pw, int32_t ph, double scale, std::vector<uint8_t>& bgra) {
        // With no views the buffer is left alone and false tells the renderer there is no
        // underlay.
        if (v->count() == 0) return false;
        // Four zeroed bytes a pixel, so places no view covers stay transparent. The cast comes
        // first so the product is worked out in size_t: 1920 by 1080 gives 8,294,400 bytes.
        bgra.assign(static_cast<size_t>(pw) * ph * 4, 0);
        v->compose_offscreen(bgra.data(), pw, ph, scale, slot);
        return true;
      });
  // The hooks are matched by position, so their order here must follow the order of LoopHooks'
  // fields. They capture the raw pointer, which holds because the table is never deleted.
  shell().set_loop_hooks(LoopHooks{
      [v] {
        KeepGl keep;
        v->pump();
      },
      [v] { v->arm(); },
      [v] {
        KeepGl keep;
        v->disarm();
      },
      [v](int) {
        // Each finished piece of work is passed on to the shell as its channel, id and value; the
        // hook's own argument is not used.
        v->drain_completions([](int32_t channel, int32_t id, int32_t value) {
          shell().notify_completion(channel, id, value);
        });
      },
      [v](int slot) { v->place_views(slot); },
      [v](int slot) { v->move_views_of_window(slot); },
  });
  return *views;
}

}  // namespace

webview::Views& host_views() {
  // The static runs make_views once, on the first call; later calls return the same table.
  static webview::Views& views = make_views();
  return views;
}

// Asking these makes no view table.
bool native_views_exist() { return made_views() && made_views()->count() > 0; }
// A table not yet made counts as not busy, so a program without views never waits on them.
bool native_views_busy() { return made_views() && made_views()->views_busy(); }
void take_native_view_pictures() {
  if (made_views()) made_views()->take_view_pictures();
}

void LinuxHost::set_view_host_name(const Bytes& name) {
  host_views().set_view_host_name(narrow(name));
}
String LinuxHost::view_take_message(int32_t view) {
  return host_text::from_utf8(host_views().view_take_message(view));
}
Bytes LinuxHost::view_request_body(int32_t view, int32_t request) {
  return bytes_of(host_views().view_request_body(view, request));
}
void LinuxHost::view_answer_head(int32_t view, int32_t request, int32_t status,
                                 const String& headers) {
  host_views().view_finish_request(view, request, status, narrow(headers));
}
void LinuxHost::view_append_response(int32_t view, int32_t request, const Bytes& bytes) {
  host_views().view_append_response(view, request, narrow(bytes));
}
// The last bytes are appended before the request is ended, since they belong to its body. An empty
// last block skips the append and only ends the request.
void LinuxHost::view_end_answer(int32_t view, int32_t request, const Bytes& last) {
  webview::Views& v = host_views();
  if (!last.empty()) v.view_append_response(view, request, narrow(last));
  v.view_end_request(view, request, {});
}
String LinuxHost::view_page_state(int32_t view) {
  return host_text::from_utf8(host_views().view_page_state(view));
}
void LinuxHost::view_post_message(int32_t view, const Bytes& message) {
  host_views().view_post_message(view, narrow(message));
}
void LinuxHost::view_command(int32_t view, int32_t kind, const Bytes& arg) {
  host_views().view_command(view, kind, narrow(arg));
}
int32_t LinuxHost::open_view(int32_t kind, const Bytes& spec) {
  // Made ahead of host_views(), so the guard also covers the first call, when the table itself is
  // built.
  KeepGl keep;
  return host_views().open_view(kind, narrow(spec));
}
void LinuxHost::place_view(int32_t view, double x, double y, double w, double h,
                           const ViewClip& clip, bool shown) {
  KeepGl keep;
  host_views().place_view(view, x, y, w, h, clip, shown);
}
void LinuxHost::close_view(int32_t view) {
  KeepGl keep;
  host_views().close_view(view);
}
void LinuxHost::player_command(int32_t view, int32_t command, double value) {
  host_views().player_command(view, command, value);
}
int32_t LinuxHost::player_info(int32_t view, std::span<double> out) {
  double at[10];
  int32_t code = host_views().player_info(view, at);
  // Copies as many values as both sides have: a span of 4 gets the first 4, and a span of 12 keeps
  // its last two as they were.
  for (size_t i = 0; i < out.size() && i < 10; ++i) out[i] = at[i];
  return code;
}
int32_t LinuxHost::view_take_event(int32_t view, std::span<double> out) {
  // Zeroed so that values the call does not fill in reach the caller as 0.
  double at[2] = {0, 0};
  int32_t id = host_views().view_take_event(view, at);
  for (size_t i = 0; i < out.size() && i < 2; ++i) out[i] = at[i];
  return id;
}
void LinuxHost::view_answer_request(int32_t view, int32_t request, const Bytes& body, double total,
                                    bool more) {
  host_views().view_answer_request(view, request, narrow(body), total, more);
}
std::optional<String> LinuxHost::view_text_property(int32_t view, int32_t kind) {
  std::optional<std::string> t = host_views().view_text_property(view, kind);
  // No value is kept apart from an empty text, which comes back as an empty String.
  if (!t) return std::nullopt;
  return host_text::from_utf8(*t);
}
Bytes LinuxHost::view_picture(int32_t view) { return bytes_of(host_views().view_picture(view)); }

}  // namespace ulra::os
