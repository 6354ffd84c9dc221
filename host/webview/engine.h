#pragma once
// The web engine as the host's web views see it. The engine lives in a module of its own that the
// host loads when the first web view opens, so a machine without the engine's libraries runs the
// viewer as before. Everything here is called on the window's thread, except `EngineHooks::wake`.
#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace ulra::webview {

using HeaderList = std::vector<std::pair<std::string, std::string>>;

// A request of a page to one of the app's schemes.
struct SchemeRequest {
  std::string uri;
  std::string method;
  HeaderList headers;
  std::string body;
  bool document = false;  // the main frame's own document
};

// Answers one scheme request once; destroyed unanswered, the request ends without a response.
class Responder {
 public:
  virtual ~Responder() = default;
  virtual void answer(int status, const std::string& reason, const HeaderList& headers,
                      std::string body) = 0;
};

// How a navigation ended.
struct LoadEnd {
  bool ok = false;
  bool cancelled = false;
  int http_status = 0;
  long error = 0;
};

enum class Snap { picture, grab };

class EngineHooks {
 public:
  virtual ~EngineHooks() = default;
  virtual void on_request(int32_t view, SchemeRequest request, std::unique_ptr<Responder> r) = 0;
  // True lets the navigation go on; a new window never opens whatever the answer.
  virtual bool on_navigation(int32_t view, const std::string& uri, bool new_window) = 0;
  virtual void on_load_end(int32_t view, const LoadEnd& end) = 0;
  virtual void on_message(int32_t view, const std::string& text) = 0;
  // A picture: premultiplied BGRA rows of width * 4 bytes; a grab: PNG bytes. Empty: failed.
  virtual void on_snapshot(int32_t view, Snap what, int width, int height, std::string bytes) = 0;
  // A key pressed in a page; true when the app used it and the page must not see it.
  virtual bool on_key(int32_t view, int32_t code, int32_t modifiers) = 0;
  // A wheel turned over a page at (x, y), pixels in its box; dx, dy in notches, positive right
  // and down; modifiers as for keys. True when the app takes it and the page must not scroll.
  virtual bool on_wheel(int32_t view, double x, double y, double dx, double dy,
                        int32_t modifiers) = 0;
  virtual void on_page_changed(int32_t view) = 0;  // history or title
  // The pointer left a page for (x, y), pixels in its box (outside it).
  virtual void on_pointer_left(int32_t view, double x, double y) = 0;
  // The process drawing a view's page ended under it (why: "crashed", "out of memory", ...).
  virtual void on_process_ended(int32_t view, const std::string& why) = 0;
  // Any thread: the engine has work for the window's thread (`Engine::pump`).
  virtual void wake() = 0;
};

struct ViewSetup {
  int32_t id = 0;
  int32_t kind = 0;
  unsigned long holder = 0;   // the X window the view's plug lies in
  bool private_data = false;  // keeps nothing on disk
  bool dark_ground = false;   // black before the first paint, else white
  bool autoplay = false;
  double zoom = 1.0;
  std::string bridge_script;
};

class Engine {
 public:
  virtual ~Engine() = default;
  // The engine's version; empty when it cannot run here (no display).
  virtual std::string version() = 0;
  // Starts the shared context: `data_dir` keeps what pages store, each scheme is served by
  // `EngineHooks::on_request`. False: no web view can be made.
  virtual bool start(const std::string& data_dir, const std::vector<std::string>& schemes) = 0;
  virtual bool make_view(const ViewSetup& setup) = 0;
  virtual void close_view(int32_t id) = 0;
  virtual bool load(int32_t id, const std::string& uri) = 0;
  virtual void run_script(int32_t id, const std::string& script) = 0;
  virtual void size(int32_t id, int width, int height, bool visible) = 0;
  virtual bool snapshot(int32_t id, Snap what) = 0;
  // 5 back, 6 forward, 7 reload.
  virtual void go(int32_t id, int what) = 0;
  virtual bool can_go(int32_t id, int what) = 0;
  virtual void set_zoom(int32_t id, double zoom) = 0;
  virtual std::string uri(int32_t id) = 0;
  virtual std::string title(int32_t id) = 0;
  // The loop: `pump` runs what is due and never waits; `arm` before the app's loop sleeps makes
  // the engine call `EngineHooks::wake` when it has work; `disarm` once the loop is awake.
  virtual void pump() = 0;
  virtual void arm() = 0;
  virtual void disarm() = 0;
};

}  // namespace ulra::webview

// The module's one entry.
extern "C" ulra::webview::Engine* ulra_webview_engine(ulra::webview::EngineHooks* hooks);
