#pragma once
// Native views of the host's windows: web pages, sites answered by the app and the player page
// (through the web engine module), and stream layers. Each view lies in two X windows of its own
// inside the host window: the outer one is the view's clip, shaped for its round corners and for
// the holes where the framework draws over it; the inner one is the page's place, and the
// engine's plug sits in it. Everything runs on the window's thread.
#include <array>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "host/webview/engine.h"

namespace ulra::webview {

inline constexpr int32_t kPlayer = 1, kPage = 2, kSite = 3, kStreamLayer = 4;
inline constexpr long kFail = 0x80004005L, kNoInterface = 0x80004002L;

// The ten numbers and the code that `Host::player_info` gives and channel 13 reports.
struct ViewState {
  std::array<double, 10> at{};
  int32_t code = 0;
  bool operator==(const ViewState&) const = default;
};

struct SiteRequest {
  int32_t id = 0;
  std::unique_ptr<Responder> responder;
  std::string body;
  bool begun = false;
  int status = 200;
  HeaderList headers;
  std::string response;
};

struct MediaRequest {
  int32_t id = 0;
  double start = 0, length = 0;
  std::unique_ptr<Responder> responder;
  std::string bytes;
};

struct Player {
  double duration = -1, position = 0, rate = 1, ahead = 0;
  int32_t playing = 0, width = 0, height = 0, drawn = 0, buffering = 0, ended = 0, ready = 0;
  int32_t error = -1;
};

struct WebView {
  int32_t id = 0, kind = 0, window = 0, stream = 0;
  int64_t stack = 0;
  std::array<double, 4> rect{}, clip{}, radii{};
  bool shown = false, placed = false, loaded = false, failed = false, closed = false;
  bool drawn = false, loading = true, made = false;
  std::string page_html;
  std::string path;
  int32_t page_bytes = 0;
  unsigned long outer = 0, inner = 0;  // X windows; 0 without a display
  std::deque<std::string> messages;
  std::map<int32_t, SiteRequest> site_requests;
  int32_t next_site = 1;
  double zoom = 1.0;
  double raster_scale = 1.0;  // the window's scale the page's zoom was last given
  std::string picture;        // premultiplied BGRA
  int picture_w = 0, picture_h = 0;
  bool picture_busy = false;
  std::vector<std::string> scripts;
  bool scripts_allowed = false;
  std::string mode = "all";
  std::vector<double> holes;
  std::string grab;
  int32_t grab_state = 0;
  std::string media_type;
  std::map<int32_t, MediaRequest> media_requests;
  std::deque<int32_t> media_fifo;
  int32_t next_media = 1;
  double media_total = -1, fed = 0;
  Player player;
  ViewState reported;
  bool has_reported = false;
  std::string last_place;  // the X geometry last applied
};

// A view's place in pixels, worked out from its logical rectangle, clip and radii.
struct PixelPlace {
  int vx = 0, vy = 0, pw = 0, ph = 0;  // the page
  int cx = 0, cy = 0, cw = 0, ch = 0;  // the clip (the outer window)
  std::array<double, 4> radii{};       // in pixels, 0 when no corner is round
};
PixelPlace pixel_place(const WebView& v, double scale);

// What the views need of the windows around them.
struct ViewWindows {
  std::function<int()> current;           // slot of the current window
  std::function<double(int slot)> scale;  // pixels per logical unit
  std::function<bool(int slot, void*& display, unsigned long& xid)> x_window;
  std::function<void()> request_frame;
  std::function<void()> wake;                   // any thread
  std::function<void(const std::string&)> log;  // one line on standard output
  std::function<bool(int32_t code, int32_t mods)> key_hook;
  // A wheel for the framework, as the window's own wheel reports it: logical units, flags.
  std::function<void(double x, double y, double dx, double dy, int32_t flags)> wheel;
  std::function<void(int32_t stream, bool on)> stream_layer;  // shows a stream's layer or not
  // The engine module; none when web views cannot be shown here.
  std::function<std::unique_ptr<Engine>(EngineHooks*, std::string& why)> load_engine;
};

class Views : public EngineHooks {
 public:
  explicit Views(ViewWindows windows);
  ~Views() override;

  // Host operations.
  int32_t open_view(int32_t kind, const std::string& spec);
  void close_view(int32_t id);
  int32_t player_info(int32_t id, double* out);
  void set_view_host_name(const std::string& name);
  std::string view_take_message(int32_t id);
  std::string view_page_state(int32_t id);
  void view_post_message(int32_t id, const std::string& path);
  void view_command(int32_t id, int32_t kind, const std::string& text);
  void player_command(int32_t id, int32_t kind, double value);
  std::string view_request_body(int32_t id, int32_t request);
  void view_finish_request(int32_t id, int32_t request, int status, const std::string& headers);
  void view_append_response(int32_t id, int32_t request, const std::string& bytes);
  void view_end_request(int32_t id, int32_t request, const std::string& why);
  int32_t view_take_event(int32_t id, double* out);
  void view_answer_request(int32_t id, int32_t request, const std::string& body, double value,
                           bool more);
  void place_view(int32_t id, double x, double y, double w, double h,
                  const std::array<double, 8>& clip, bool shown);
  std::string view_picture(int32_t id);
  std::optional<std::string> view_text_property(int32_t id, int32_t kind);

  // For the frame tick, the harness and the offscreen drawing.
  void drain_completions(const std::function<void(int32_t, int32_t, int32_t)>& handler);
  bool views_busy() const;
  void take_view_pictures();
  void compose_offscreen(uint8_t* bgra, int width, int height, double scale, int slot) const;
  void move_views_of_window(int slot);
  void place_views(int slot);  // the window's scale changed
  std::string view_stack_text() const;
  WebView* find(int32_t id);
  size_t count() const { return table_.size(); }
  bool runtime_check();
  Engine* engine() { return engine_.get(); }

  // Loop hooks: the engine's work between the app's turns.
  void pump();
  void arm();
  void disarm();

  // The app's addresses of each kind: scheme, "://", a name of the kind, the app's name,
  // ".invalid".
  std::string prefix_of(int32_t kind) const;

  // EngineHooks.
  void on_request(int32_t view, SchemeRequest request, std::unique_ptr<Responder> r) override;
  bool on_navigation(int32_t view, const std::string& uri, bool new_window) override;
  void on_load_end(int32_t view, const LoadEnd& end) override;
  void on_message(int32_t view, const std::string& text) override;
  void on_snapshot(int32_t view, Snap what, int width, int height, std::string bytes) override;
  bool on_key(int32_t view, int32_t code, int32_t modifiers) override;
  bool on_wheel(int32_t view, double x, double y, double dx, double dy, int32_t modifiers) override;
  void on_page_changed(int32_t view) override;
  void on_pointer_left(int32_t view, double x, double y) override;
  void on_process_ended(int32_t view, const std::string& why) override;
  void wake() override;

 private:
  void environment();
  void make_view(WebView& v);
  void fail(WebView& v, const std::string& message, long code);
  void told(WebView& v, int32_t code);
  void report_state(WebView& v);
  ViewState state_of(const WebView& v) const;
  void run_scripts(WebView& v);
  void take_picture(WebView& v);
  void grab_page(WebView& v);
  void on_player_event(WebView& v, const std::string& text);
  void serve_media_range(WebView& v, const SchemeRequest& req, std::unique_ptr<Responder> r);
  void respond_media(WebView& v, MediaRequest& m);
  void transform(WebView& v);
  void restack(int slot);
  void make_holders(WebView& v);
  // Tells the view's host window that the pointer is at (x, y), its own pixels.
  void move_window_pointer(const WebView& v, int x, int y);
  void drop_holders(WebView& v);
  void log(const std::string& line) const;
  void frame() const;

  ViewWindows w_;
  std::map<int32_t, std::unique_ptr<WebView>> table_;
  std::unique_ptr<Engine> engine_;
  int environment_state_ = 0;
  int runtime_state_ = 0;
  std::string name_ = "ulra";
  int32_t next_id_ = 1;
  int64_t next_stack_ = 1;
  std::deque<std::pair<int32_t, int32_t>> told_queue_, grab_queue_;
  std::deque<int32_t> state_queue_;
};

// The page the player views show.
extern const char* const kPlayerPage;
// The script every page of a web view gets before its own: the page's way to the app.
extern const char* const kBridgeScript;

}  // namespace ulra::webview
