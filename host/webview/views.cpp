/*
 * Keeps the table of web views and stands between the app, which opens, places and commands views
 * by id, and the browser engine, which calls back through the on_ methods. Results for the app are
 * queued, a frame is asked for, and drain_completions hands them over during it. Requests from
 * pages wait in their view with their responder until the app has supplied the answer under the
 * request's number. The runtime check comes before the environment, and the environment before any
 * web view is made; views opened while it starts wait in the table. Texts from pages wait in a
 * queue per view until the app takes them.
 */
#include "host/webview/views.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "host/webview/view_text.h"

namespace ulra::webview {

// Handed to the engine with each web view. Whatever a page posts is made a string first, so
// on_message gets text.
const char* const kBridgeScript =
    "window.ulraHost={post:function(t){window.webkit.messageHandlers.ulraHost.postMessage(String(t)"
    ")"
    "}};";

namespace {

// The first callback runs before a frame is painted and the second before the next one, so when
// the post is made the page has had a frame to be painted in.
constexpr const char* kDrawnProbe =
    "requestAnimationFrame(function(){requestAnimationFrame(function(){window.ulraHost.post("
    "'\\u0001ulra-drawn')})})";
// Must equal the word the probe posts, since on_message compares the whole text. The leading
// control byte keeps it apart from what pages ordinarily say.
constexpr const char* kDrawnWord = "\x01ulra-drawn";

// The result is cut at 511 characters. Texts that must arrive whole, such as the JSON messages,
// are joined as std::string instead.
std::string fmt(const char* format, auto... args) {
  char buf[512];
  std::snprintf(buf, sizeof buf, format, args...);
  return buf;
}

std::string whole(double v) { return fmt("%.0f", v); }

// Halves go away from zero on both sides: 2.5 gives 3 and -2.5 gives -3.
int near(double v) { return static_cast<int>(v < 0 ? -std::floor(-v + 0.5) : std::floor(v + 0.5)); }

const char* scheme_of(int32_t kind) {
  return kind == kPlayer ? "ulra-player" : kind == kPage ? "ulra-page" : "ulra-site";
}
const char* word_of(int32_t kind) {
  return kind == kPlayer ? "player" : kind == kPage ? "page" : "preview";
}

// Where pages keep what they store: a folder of the user's own under the cache folder, made
// private to them. Empty when it cannot be made safely; the engine then keeps nothing on disk.
std::string data_folder() {
  std::string base;
  // Only an absolute path counts. A relative or empty value falls through to HOME, and without a
  // usable HOME there is no folder.
  if (const char* x = std::getenv("XDG_CACHE_HOME"); x && x[0] == '/')
    base = x;
  else if (const char* h = std::getenv("HOME"); h && h[0] == '/')
    base = std::string(h) + "/.cache";
  else
    return {};
  ::mkdir(base.c_str(), 0700);
  std::string dir = base + "/ulra-webview";
  // A folder that is already there is fine at this point and is examined below. A base that could
  // not be made shows up here as another error.
  if (::mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST) return {};
  struct stat st {};
  // lstat does not follow a symbolic link, so a link in the folder's place fails the directory
  // test. A folder owned by another user is refused too.
  if (::lstat(dir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != ::getuid()) return {};
  // Any right of the group or of others is taken away: 0755 has bits in common with 0077 and
  // becomes 0700.
  if ((st.st_mode & 0077) != 0 && ::chmod(dir.c_str(), 0700) != 0) return {};
  return dir;
}

}  // namespace

Views::Views(ViewWindows windows) : w_(std::move(windows)) {}

// close_view erases the entry it is given, so the loop takes the first one afresh each time
// instead of keeping an iterator that would go stale.
Views::~Views() {
  while (!table_.empty()) close_view(table_.begin()->first);
}

void Views::log(const std::string& line) const {
  if (w_.log) w_.log(line);
}

void Views::frame() const {
  if (w_.request_frame) w_.request_frame();
}

// Gives nullptr for an id that was never given out or is closed already, so callers have to test
// it. The pointer stays good while the table grows, because the table owns each view through a
// unique_ptr.
WebView* Views::find(int32_t id) {
  auto it = table_.find(id);
  return it == table_.end() ? nullptr : it->second.get();
}

std::string Views::prefix_of(int32_t kind) const {
  return std::string(scheme_of(kind)) + "://" + word_of(kind) + "." + name_ + ".invalid";
}

bool Views::runtime_check() {
  // 0 means not tried, 1 found and -1 not found. The outcome is kept, so a missing runtime is
  // looked for and logged once.
  if (runtime_state_ != 0) return runtime_state_ == 1;
  std::string why;
  if (w_.load_engine) engine_ = w_.load_engine(this, why);
  std::string version = engine_ ? engine_->version() : std::string();
  // A loaded engine that names no version counts as no engine. It is dropped, so later tests of
  // engine_ see none.
  if (version.empty()) {
    engine_.reset();
    runtime_state_ = -1;
    log(fmt("view: no WebView2 runtime (0x%08lx): web views cannot be shown%s%s",
            static_cast<unsigned long>(kFail), why.empty() ? "" : ": ", why.c_str()));
    return false;
  }
  runtime_state_ = 1;
  log("view: WebView2 runtime " + version);
  return true;
}

void Views::environment() {
  // 0 means not started, 1 starting, 2 ready and -1 failed. A view opened during 1 is only put in
  // the table and is dealt with by one of the loops below.
  environment_state_ = 1;
  // Player pages start playing when asked, without a gesture in the page.
  if (!std::getenv("WEBVIEW2_ADDITIONAL_BROWSER_ARGUMENTS"))
    ::setenv("WEBVIEW2_ADDITIONAL_BROWSER_ARGUMENTS", "--autoplay-policy=no-user-gesture-required",
             1);
  // All kinds of page share one environment, so it gets every scheme at once, whichever view was
  // opened first.
  std::vector<std::string> schemes = {scheme_of(kPlayer), scheme_of(kPage), scheme_of(kSite)};
  if (!engine_ || !engine_->start(data_folder(), schemes)) {
    environment_state_ = -1;
    log(fmt("view: no WebView2 environment (0x%08lx)", static_cast<unsigned long>(kFail)));
    for (auto& [id, v] : table_)
      if (v->kind != kStreamLayer) fail(*v, "no WebView2 environment", kFail);
    return;
  }
  environment_state_ = 2;
  for (auto& [id, v] : table_)
    if (v->kind != kStreamLayer && !v->made && !v->failed) make_view(*v);
}

// Returns the new view's id, or 0 when the kind or the stream is refused or there is no runtime. A
// view that cannot be made still gets an id; its failure arrives through drain_completions. spec
// is a stream number, a media type, the page's HTML or the site's path, by kind.
int32_t Views::open_view(int32_t kind, const std::string& spec) {
  if (kind == kStreamLayer) {
    char* end = nullptr;
    long stream = std::strtol(spec.c_str(), &end, 10);
    if (stream <= 0 || end == spec.c_str() || !w_.stream_layer) return 0;
    auto v = std::make_unique<WebView>();
    v->id = next_id_++;
    v->kind = kind;
    v->stream = static_cast<int32_t>(stream);
    v->window = w_.current ? w_.current() : 0;
    v->stack = next_stack_++;
    v->mode = "through";
    v->loaded = true;
    v->loading = false;
    // The reference is taken before the move, which empties v but leaves the object itself in
    // place.
    WebView& r = *v;
    table_[r.id] = std::move(v);
    make_holders(r);
    restack(r.window);
    w_.stream_layer(r.stream, true);
    log(fmt("view %d: open stream %d's layer", r.id, r.stream));
    // A stream layer has no page to wait for, so it counts as drawn at once.
    r.drawn = true;
    told(r, 1);
    report_state(r);
    return r.id;
  }
  if (kind < kPlayer || kind > kSite) return 0;
  if (!runtime_check()) return 0;
  auto v = std::make_unique<WebView>();
  v->id = next_id_++;
  v->kind = kind;
  v->window = w_.current ? w_.current() : 0;
  v->stack = next_stack_++;
  if (kind == kPlayer) {
    v->media_type = spec;
    v->mode = "through";
    log(fmt("view %d: open player (%s)", v->id, spec.c_str()));
  } else if (kind == kPage) {
    v->page_html = spec;
    v->page_bytes = static_cast<int32_t>(spec.size());
    log(fmt("view %d: open web page (%d bytes)", v->id, v->page_bytes));
  } else {
    v->path = spec.empty() ? "/" : spec;
    log(fmt("view %d: open site at %s", v->id, v->path.c_str()));
  }
  WebView& r = *v;
  // The view enters the table before it is made, because environment() works through the table and
  // the engine's callbacks look views up by id.
  table_[r.id] = std::move(v);
  if (environment_state_ == 2)
    make_view(r);
  else if (environment_state_ == 0)
    environment();
  else if (environment_state_ == -1)
    fail(r, "no WebView2 environment", kFail);
  return r.id;
}

// Used for a new view and again when a view changes window, so everything it needs is read from
// the view itself. The engine must have been started.
void Views::make_view(WebView& v) {
  make_holders(v);
  // Only a host with windows gives holders; the test double's engine needs none.
  if (!v.inner && w_.x_window) {
    fail(v, "its web view could not be made", kFail);
    return;
  }
  ViewSetup s;
  s.id = v.id;
  s.kind = v.kind;
  s.holder = v.inner;
  s.private_data = v.kind == kPlayer || v.kind == kSite;
  s.dark_ground = v.kind == kPlayer;
  // Follows the variable rather than the view's kind. environment() leaves a value set beforehand
  // alone, and one without this switch turns autoplay off.
  const char* args = std::getenv("WEBVIEW2_ADDITIONAL_BROWSER_ARGUMENTS");
  s.autoplay = args && std::string(args).find("--autoplay-policy=no-user-gesture-required") !=
                           std::string::npos;
  s.zoom = v.zoom;
  s.bridge_script = kBridgeScript;
  if (!engine_->make_view(s)) {
    fail(v, "its web view could not be made", kFail);
    return;
  }
  // run_scripts and take_picture do nothing until this is set, so it comes before the load whose
  // end calls them.
  v.made = true;
  restack(v.window);
  if (v.placed) transform(v);
  // A site opens at its own path; the other kinds open at "/", which on_request answers with their
  // page.
  std::string target = prefix_of(v.kind) + (v.kind == kSite ? v.path : std::string("/"));
  if (!engine_->load(v.id, target)) fail(v, "its page could not be asked for", kFail);
  log(fmt("view %d: web view made", v.id));
}

void Views::close_view(int32_t id) {
  auto it = table_.find(id);
  if (it == table_.end()) return;
  // Out of the table first: find no longer knows the id, so a callback that comes while the engine
  // closes the view does nothing. The object itself lives to the end of this function.
  std::unique_ptr<WebView> v = std::move(it->second);
  table_.erase(it);
  v->closed = true;
  // Dropping the responders ends every pending request without a response.
  v->site_requests.clear();
  v->media_requests.clear();
  if (v->made && engine_) engine_->close_view(v->id);
  if (v->kind == kStreamLayer && w_.stream_layer) w_.stream_layer(v->stream, false);
  drop_holders(*v);
  log(fmt("view %d: closed", v->id));
}

void Views::fail(WebView& v, const std::string& message, long code) {
  // The first failure is the one that counts. A page or site that has loaded no longer fails this
  // way, but a player can, since its media may go wrong long after its page has loaded.
  if (v.closed || v.failed || (v.kind != kPlayer && v.loaded)) return;
  v.failed = true;
  log(fmt("view %d: failed: %s (0x%08lx)", v.id, message.c_str(),
          static_cast<unsigned long>(code)));
  v.drawn = false;
  told(v, -1);
  report_state(v);
}

void Views::told(WebView& v, int32_t code) {
  // 1 says the view is drawn or ready, -1 that it failed, and 0 that a request is waiting.
  told_queue_.emplace_back(v.id, code);
  log(fmt("view %d: told %d", v.id, code));
  frame();
}

ViewState Views::state_of(const WebView& v) const {
  ViewState s;
  // The ten slots follow the player's fields below. Pages and sites keep -1 as duration and fill
  // only slot 5, a page's size in bytes, and slot 6, whether it has loaded.
  s.at = {-1, 0, 0, 0, 0, 0, 0, 0, 0, 0};
  if (v.kind == kPlayer) {
    const Player& p = v.player;
    s.at = {p.duration, p.position,      double(p.playing),   double(p.width), double(p.height),
            v.fed,      double(p.drawn), double(p.buffering), p.ahead,         double(p.ended)};
    s.code = v.failed ? p.error : p.ready;
  } else {
    if (v.kind == kPage) s.at[5] = v.page_bytes;
    s.at[6] = v.loaded ? 1 : 0;
    s.code = v.failed ? -1 : (v.loaded ? 1 : 0);
  }
  return s;
}

void Views::report_state(WebView& v) {
  if (v.closed) return;
  ViewState s = state_of(v);
  if (v.has_reported && s == v.reported) return;
  bool first = !v.has_reported;
  v.reported = s;
  v.has_reported = true;
  // An id stands in the queue once at most. The completion carries no values and the app reads the
  // latest with player_info, so several changes between two frames become one report. A first
  // report cannot be queued yet and skips the search.
  if (first || std::find(state_queue_.begin(), state_queue_.end(), v.id) == state_queue_.end())
    state_queue_.push_back(v.id);
  frame();
}

// out must have room for ten numbers. An unknown id gives -1 as duration, zeros after it and -1 as
// the code.
int32_t Views::player_info(int32_t id, double* out) {
  WebView* v = find(id);
  if (!v) {
    out[0] = -1;
    for (int i = 1; i < 10; ++i) out[i] = 0;
    return -1;
  }
  ViewState s = state_of(*v);
  for (int i = 0; i < 10; ++i) out[i] = s.at[i];
  return s.code;
}

void Views::drain_completions(const std::function<void(int32_t, int32_t, int32_t)>& handler) {
  // Taken first: a handler may open or close views and queue more for the next frame.
  auto told = std::move(told_queue_);
  auto grabs = std::move(grab_queue_);
  auto states = std::move(state_queue_);
  // A moved-from container may hold anything, so it is cleared to be surely empty.
  told_queue_.clear();
  grab_queue_.clear();
  state_queue_.clear();
  // Without a handler the queued results are dropped, not kept for later.
  if (!handler) return;
  // Kind 2 carries the codes of told, 6 the outcome of a grab (1 or -1) and 13 a changed state.
  for (auto [id, code] : told) handler(2, id, code);
  for (auto [id, result] : grabs) handler(6, id, result);
  for (int32_t id : states) handler(13, id, 0);
}

// ---- bridge and navigation ----

void Views::set_view_host_name(const std::string& name) {
  if (!name.empty()) name_ = name;
}

std::string Views::view_take_message(int32_t id) {
  WebView* v = find(id);
  // Empty means that nothing waits. A waiting message is a JSON object that starts with "said",
  // "leave" or "req".
  if (!v || v->kind == kPlayer || v->messages.empty()) return {};
  std::string m = std::move(v->messages.front());
  v->messages.pop_front();
  return m;
}

// Returns whether the engine may go on. A view stays at about: addresses and under its own prefix.
// When a site wants to go elsewhere, the app gets the address in a "leave" message and can decide
// what to do with it.
bool Views::on_navigation(int32_t id, const std::string& uri, bool new_window) {
  WebView* v = find(id);
  if (!v || v->closed) return false;
  if (new_window) {
    if (v->kind == kSite && !uri.empty()) {
      std::string m = "{\"leave\":";
      append_json_string(m, uri);
      v->messages.push_back(m + "}");
      frame();
    }
    return false;
  }
  bool allowed =
      starts_with_nocase(uri, "about:") || !path_under_host(uri, prefix_of(v->kind)).empty();
  if (allowed) {
    v->loading = true;
    // Scripts given from now on wait for the next page; otherwise they would still run in the one
    // being left.
    v->scripts_allowed = false;
  } else if (v->kind == kSite) {
    // These addresses hold or name content of the page itself and mean nothing outside it, so they
    // are refused without a message.
    if (!starts_with_nocase(uri, "data:") && !starts_with_nocase(uri, "blob:") &&
        !starts_with_nocase(uri, "javascript:")) {
      std::string m = "{\"leave\":";
      append_json_string(m, uri);
      v->messages.push_back(m + "}");
    }
  } else {
    log(fmt("view %d: navigation to %s cancelled", v->id, uri.c_str()));
  }
  frame();
  return allowed;
}

void Views::on_load_end(int32_t id, const LoadEnd& end) {
  WebView* v = find(id);
  if (!v) return;
  v->loading = false;
  frame();
  if (v->closed) return;
  // An HTTP error page counts as loaded too: a status above 0 means that something was served and
  // can be shown.
  if (end.ok || end.http_status > 0) {
    v->scripts_allowed = true;
    run_scripts(*v);
    // The load of a player's page says nothing about its media; readiness comes with the page's
    // own message in on_player_event.
    if (v->kind == kPlayer) {
      v->loaded = true;
      return;
    }
    if (v->kind == kSite) {
      // On the first load this does nothing, as loaded is not set yet, and the call at the end
      // takes the picture. Later loads skip that block and get their picture here.
      take_picture(*v);
      if (!v->drawn) {
        v->drawn = true;
        told(*v, 1);
        report_state(*v);
      }
    }
    if (!v->loaded) {
      v->loaded = true;
      log(fmt("view %d: %s loaded", v->id, v->kind == kSite ? "site page" : "page"));
      report_state(*v);
      // A page that can be seen is asked to say when it is drawn, and on_message finishes the
      // step. A hidden or empty one may get no animation frames, so it counts as drawn right away.
      if (v->kind == kPage && v->shown && v->placed && v->rect[2] > 0 && v->rect[3] > 0) {
        engine_->run_script(v->id, kDrawnProbe);
      } else if (!v->drawn) {
        v->drawn = true;
        told(*v, 1);
        report_state(*v);
      }
      take_picture(*v);
    }
    return;
  }
  if (!end.cancelled) fail(*v, "the page could not be loaded", end.error);
}

void Views::on_message(int32_t id, const std::string& text) {
  WebView* v = find(id);
  if (!v || v->closed) return;
  // Only the app's own pages speak to it; navigations elsewhere are refused, this is the check
  // that stays true whatever the page did since.
  std::string at = engine_ ? engine_->uri(v->id) : std::string();
  if (!at.empty() && path_under_host(at, prefix_of(v->kind)).empty()) return;
  if (v->kind == kPlayer) {
    on_player_event(*v, text);
    return;
  }
  if (v->kind == kPage && text == kDrawnWord) {
    log(fmt("view %d: page drawn", v->id));
    if (!v->drawn) {
      v->drawn = true;
      told(*v, 1);
      report_state(*v);
    }
    return;
  }
  std::string m = "{\"said\":";
  append_json_string(m, text);
  v->messages.push_back(m + "}");
  // A page that speaks is running its scripts already, so waiting ones are sent without the end of
  // the load.
  v->scripts_allowed = true;
  run_scripts(*v);
  frame();
}

bool Views::on_key(int32_t id, int32_t code, int32_t modifiers) {
  WebView* v = find(id);
  if (!v || v->closed || v->kind == kPlayer || !w_.key_hook) return false;
  return w_.key_hook(code, modifiers);
}

// A view in "vertical" mode leaves the vertical wheel to the framework (a list scrolled under the
// page goes on scrolling); the horizontal wheel stays with the page.
bool Views::on_wheel(int32_t id, double x, double y, double dx, double dy, int32_t modifiers) {
  WebView* v = find(id);
  if (!v || v->closed || v->mode != "vertical" || !w_.wheel) return false;
  // Mostly sideways movement stays with the page; equal shares go to the framework.
  if (dy == 0 || std::abs(dx) > std::abs(dy)) return false;
  if (w_.current && w_.current() != v->window) return false;
  double s = w_.scale ? w_.scale(v->window) : 1.0;
  // Put this way round, the test also catches a scale that is not a number.
  if (!(s > 0)) s = 1.0;
  // Modifier bits 1, 2 and 4 move up to 16, 32 and 64 beside a fixed 4, so modifiers of 5 give 84.
  int32_t flags =
      4 + ((modifiers & 1) ? 16 : 0) + ((modifiers & 2) ? 32 : 0) + ((modifiers & 4) ? 64 : 0);
  // Three lines a notch, as the window's own wheel counts them.
  w_.wheel(v->rect[0] + x / s, v->rect[1] + y / s, 0.0, dy * 100.0, flags);
  return true;
}

void Views::on_page_changed(int32_t) { frame(); }

// A page whose process ended shows nothing again and answers nothing: the view fails, shown or
// not, rather than stand empty as if it were still loading.
void Views::on_process_ended(int32_t id, const std::string& why) {
  WebView* v = find(id);
  if (!v || v->closed) return;
  // fail passes over a page that has loaded, so the mark has to go first.
  v->loaded = false;
  fail(*v, "its page's process ended (" + why + ")", kFail);
}

// Coming back from a page's window, the app's window is told of the crossing but keeps the place
// where the pointer went into the page, so its next press would land there: it is told the place.
void Views::on_pointer_left(int32_t id, double x, double y) {
  WebView* v = find(id);
  if (!v || v->closed || !v->placed) return;
  if (w_.current && w_.current() != v->window) return;
  double s = w_.scale ? w_.scale(v->window) : 1.0;
  PixelPlace p = pixel_place(*v, s > 0 ? s : 1.0);
  // vx and vy are the view's corner in window pixels and x and y are pixels from that corner, so
  // nothing is divided by the scale here, unlike in on_wheel.
  move_window_pointer(*v, p.vx + near(x), p.vy + near(y));
}

std::string Views::view_page_state(int32_t id) {
  WebView* v = find(id);
  if (!v || v->kind != kSite) return {};
  std::string path = v->path;
  if (v->made && engine_) {
    std::string src = engine_->uri(v->id);
    std::string under = path_under_host(src, prefix_of(kSite));
    // An address under the site's own prefix is given as a path, anything else, such as
    // about:blank, as it stands. Until the engine has an address, the path asked for is given.
    if (!src.empty()) path = under.empty() ? src : under;
  }
  // 5 is back and 6 is forward, the numbers player_command also passes to the engine.
  bool back = v->made && engine_ && engine_->can_go(v->id, 5);
  bool forward = v->made && engine_ && engine_->can_go(v->id, 6);
  std::string title = v->made && engine_ ? engine_->title(v->id) : std::string();
  std::string s = "{\"path\":";
  append_json_string(s, path);
  s += std::string(",\"back\":") + (back ? "true" : "false");
  s += std::string(",\"forward\":") + (forward ? "true" : "false");
  s += std::string(",\"loading\":") + (v->loading ? "true" : "false");
  s += ",\"title\":";
  append_json_string(s, title);
  return s + "}";
}

void Views::view_post_message(int32_t id, const std::string& path) {
  WebView* v = find(id);
  if (!v || v->kind != kSite) return;
  std::string p = path.empty() ? "/" : path;
  // Before the web view is made the path is only noted, and make_view loads it.
  if (v->made)
    engine_->load(v->id, prefix_of(kSite) + p);
  else
    v->path = p;
}

void Views::run_scripts(WebView& v) {
  if (!v.scripts_allowed || !v.made || v.closed) return;
  // Taken out of the view first, so that a script queued during the loop stays for the next call
  // and none runs twice.
  auto scripts = std::move(v.scripts);
  v.scripts.clear();
  for (const std::string& s : scripts) engine_->run_script(v.id, s);
}

void Views::view_command(int32_t id, int32_t kind, const std::string& text) {
  WebView* v = find(id);
  if (!v) return;
  if (kind == 1 && v->kind >= kPage) {
    v->scripts.push_back(text);
    run_scripts(*v);
  } else if (kind == 2 && v->kind >= kPage) {
    // Only the word before the first space is the mode; without a space the whole text is.
    v->mode = text.substr(0, text.find(' '));
    v->last_place.clear();
    transform(*v);
  } else if (kind == 4 && v->kind >= kPage) {
    v->holes.clear();
    const char* p = text.c_str();
    for (;;) {
      // strtod skips white space and stops after one number, so "1 2 3" gives three rounds. When
      // end has not moved there is no further number, and the loop stops.
      char* end = nullptr;
      double d = std::strtod(p, &end);
      if (end == p) break;
      v->holes.push_back(d);
      p = end;
    }
    v->last_place.clear();
    transform(*v);
  } else if (kind == 5) {
    // A fresh number is higher than those given before, so the view goes to the top without any
    // other being renumbered.
    v->stack = next_stack_++;
    restack(v->window);
    log(view_stack_text());
  }
}

void Views::player_command(int32_t id, int32_t kind, double value) {
  WebView* v = find(id);
  if (!v) return;
  // Commands become calls on the page's ulraPlayer object and are queued like other scripts. Those
  // given before the page has loaded run in the same order once it has.
  if (v->kind == kPlayer) {
    std::string s;
    switch (kind) {
      case 1:
        s = "ulraPlayer.play()";
        break;
      case 2:
        s = "ulraPlayer.pause()";
        break;
      case 3:
        s = fmt("ulraPlayer.seek(%.3f,false)", value);
        break;
      case 4:
        s = fmt("ulraPlayer.rate(%.4f)", value);
        break;
      case 9:
        s = value > 0 ? "ulraPlayer.scrub(true)" : "ulraPlayer.scrub(false)";
        break;
      case 10:
        s = fmt("ulraPlayer.volume(%.4f)", value);
        break;
      case 11:
        s = fmt("ulraPlayer.seek(%.3f,true)", value);
        break;
      case 21:
      case 22:
        // 1 means a grab is under way, and the previous image is dropped. The page's answer sets 2
        // or -1 in on_player_event.
        v->grab_state = 1;
        v->grab.clear();
        s = kind == 21 ? fmt("ulraPlayer.grab(%.3f)", value) : fmt("ulraPlayer.shown(%.0f)", value);
        break;
      default:
        return;
    }
    v->scripts.push_back(s);
    run_scripts(*v);
    return;
  }
  if (kind == 5 || kind == 6) {
    if (v->kind == kSite && v->made && engine_->can_go(v->id, kind)) engine_->go(v->id, kind);
  } else if (kind == 7) {
    if (v->kind == kSite && v->made) engine_->go(v->id, 7);
  } else if (kind == 8) {
    if ((v->kind == kPage || v->kind == kSite) && value > 0) {
      v->zoom = value;
      // The app's zoom is stored without raster_scale and multiplied only here: a zoom of 1.5 at a
      // raster scale of 2 asks the engine for 3.
      if (v->made) engine_->set_zoom(v->id, value * v->raster_scale);
    }
  } else if (kind == 21) {
    if (v->kind == kPage || v->kind == kSite) grab_page(*v);
  }
}

// ---- the player page ----

void Views::on_player_event(WebView& v, const std::string& text) {
  // Messages come in two sorts: the answer to a grab, known by this mark, and the player's state.
  // The mark is searched for literally, so the page must write it without spaces.
  if (text.find("\"t\":\"g\"") != std::string::npos) {
    v.grab.clear();
    std::string png = json_string_of(text, "png");
    // Bytes decoded before a bad character must not pass for an image.
    if (!png.empty() && !base64_decode(png, v.grab)) v.grab.clear();
    v.grab_state = v.grab.empty() ? -1 : 2;
    log(fmt("view %d: frame %s", v.id, v.grab.empty() ? "not grabbed" : "grabbed"));
    grab_queue_.emplace_back(v.id, v.grab.empty() ? -1 : 1);
    frame();
    return;
  }
  Player& p = v.player;
  // A missing key takes its fallback, so each message has to carry the whole state: one without
  // "p" puts the position back to 0.
  p.duration = json_number_of(text, "d", -1);
  p.position = json_number_of(text, "p", 0);
  p.rate = json_number_of(text, "r", 1);
  p.playing = static_cast<int32_t>(json_number_of(text, "playing", 0));
  p.width = static_cast<int32_t>(json_number_of(text, "w", 0));
  p.height = static_cast<int32_t>(json_number_of(text, "h", 0));
  // Once drawn stays drawn, even if later messages leave the key out.
  if (json_number_of(text, "drawn", 0) > 0) p.drawn = 1;
  p.buffering = static_cast<int32_t>(json_number_of(text, "buf", 0));
  p.ahead = json_number_of(text, "ahead", 0);
  p.ended = static_cast<int32_t>(json_number_of(text, "ended", 0));
  double err = json_number_of(text, "err", 0);
  if (err < 1) {
    if (!v.failed && p.ready == 0 && json_number_of(text, "ready", 0) > 0) {
      p.ready = 1;
      log(fmt("view %d: player ready (%.0f ms, %dx%d)", v.id, p.duration, p.width, p.height));
      if (!v.drawn) {
        v.drawn = true;
        told(v, 1);
        report_state(v);
      }
    }
  } else if (!v.failed) {
    // Set before fail, which reports the state, because state_of gives this value as the code of a
    // failed player.
    p.error = (err == 3 || err == 4) ? -4 : -1;
    fail(v, "the player cannot play it", kFail);
  }
  report_state(v);
}

// ---- app-served requests ----

namespace {

void put_response(Responder& r, int status, const HeaderList& headers, std::string body) {
  r.answer(status, reason_phrase(status), headers, std::move(body));
}

}  // namespace

// Takes over the responder. It is answered here for fixed content, or kept with the request until
// the app has supplied the answer.
void Views::on_request(int32_t id, SchemeRequest req, std::unique_ptr<Responder> r) {
  WebView* v = find(id);
  if (!v || v->closed) return;  // dropping the responder ends the request
  std::string path = path_under_host(req.uri, prefix_of(v->kind));
  if (v->kind == kPlayer || v->kind == kPage) {
    // The path still has its query, so "/" and "/media" match only without one.
    if (path == "/") {
      put_response(*r, 200, {{"Content-Type", "text/html; charset=utf-8"}},
                   v->kind == kPlayer ? std::string(kPlayerPage) : v->page_html);
    } else if (v->kind == kPlayer && path == "/media") {
      serve_media_range(*v, req, std::move(r));
    } else {
      put_response(*r, 404, {{"Content-Type", "text/plain"}}, {});
    }
    return;
  }
  SiteRequest s;
  s.id = v->next_site++;
  s.responder = std::move(r);
  s.body = std::move(req.body);
  bool page = req.document;
  // The message reads like
  // {"req":7,"method":"GET","path":"/","headers":[["Accept","text/html"]],"page":true}. The body
  // is not in it; view_request_body gives that by number.
  std::string m = "{\"req\":" + std::to_string(s.id) + ",\"method\":";
  append_json_string(m, req.method.empty() ? "GET" : req.method);
  m += ",\"path\":";
  append_json_string(m, path.empty() ? "/" : path);
  m += ",\"headers\":[";
  bool first = true;
  for (auto& [name, value] : req.headers) {
    if (!first) m += ',';
    first = false;
    m += '[';
    append_json_string(m, name);
    m += ',';
    append_json_string(m, value);
    m += ']';
    // The length is tested because the prefix alone would also match Accept-Language. A value that
    // begins with text/html marks the request as one for a page.
    if (name.size() == 6 && starts_with_nocase(name, "accept") &&
        starts_with_nocase(value, "text/html"))
      page = true;
  }
  m += std::string("],\"page\":") + (page ? "true" : "false") + "}";
  int32_t rid = s.id;
  v->site_requests.emplace(rid, std::move(s));
  v->messages.push_back(std::move(m));
  told(*v, 0);
}

std::string Views::view_request_body(int32_t id, int32_t request) {
  WebView* v = find(id);
  if (!v) return {};
  auto it = v->site_requests.find(request);
  return it == v->site_requests.end() ? std::string() : it->second.body;
}

// Starts an answer and does not send it: status and headers are noted, view_append_response adds
// the body, and view_end_request sends it all. A second call for the same request is ignored.
void Views::view_finish_request(int32_t id, int32_t request, int status,
                                const std::string& headers) {
  WebView* v = find(id);
  if (!v) return;
  auto it = v->site_requests.find(request);
  if (it == v->site_requests.end() || it->second.begun) return;
  SiteRequest& s = it->second;
  s.begun = true;
  // Redirects and anything outside 200 to 599 become 200, so 304 turns into 200 while 404 stays.
  s.status = (status < 200 || (status >= 300 && status <= 399) || status >= 600) ? 200 : status;
  s.headers = parse_header_list(headers);
}

void Views::view_append_response(int32_t id, int32_t request, const std::string& bytes) {
  WebView* v = find(id);
  if (!v) return;
  auto it = v->site_requests.find(request);
  if (it != v->site_requests.end() && it->second.begun) it->second.response += bytes;
}

void Views::view_end_request(int32_t id, int32_t request, const std::string& why) {
  WebView* v = find(id);
  if (!v) return;
  auto it = v->site_requests.find(request);
  if (it == v->site_requests.end()) return;
  SiteRequest s = std::move(it->second);
  v->site_requests.erase(it);
  // There are three endings. A begun answer without a reason is sent whole. A begun one with a
  // reason is not sent, and dropping its responder ends the request. One never begun becomes a 502
  // with the reason as its text.
  if (s.begun && why.empty()) {
    put_response(*s.responder, s.status, s.headers, std::move(s.response));
  } else if (s.begun) {
    log(fmt("view %d: request %d broke off: %s", v->id, s.id, why.c_str()));
  } else {
    put_response(*s.responder, 502, {{"Content-Type", "text/plain; charset=utf-8"}},
                 why.empty() ? "no answer" : why);
  }
}

void Views::serve_media_range(WebView& v, const SchemeRequest& req, std::unique_ptr<Responder> r) {
  // Stays empty when there is no such header, which parse_range reads as a request for the whole
  // file.
  std::string range;
  for (auto& [name, value] : req.headers)
    if (name.size() == 5 && starts_with_nocase(name, "range")) range = value;
  ByteRange b = parse_range(range, v.media_total);
  if (b.kind == ByteRange::unsatisfiable) {
    std::string total = v.media_total >= 0 ? whole(v.media_total) : "*";
    r->answer(416, "Status", {{"Content-Range", "bytes */" + total}}, {});
    return;
  }
  MediaRequest m;
  m.id = v.next_media++;
  m.start = b.start;
  // The length is 0 only when the total is known to be 0; the app is then asked for the default
  // length.
  m.length = b.length > 0 ? b.length : kDefaultRangeLength;
  m.responder = std::move(r);
  int32_t mid = m.id;
  v.media_requests.emplace(mid, std::move(m));
  v.media_fifo.push_back(mid);
  told(v, 0);
}

// Returns the number of the oldest media request not yet taken and writes its start and length to
// out, or returns 0 when none waits.
int32_t Views::view_take_event(int32_t id, double* out) {
  WebView* v = find(id);
  if (!v) return 0;
  while (!v->media_fifo.empty()) {
    int32_t mid = v->media_fifo.front();
    v->media_fifo.pop_front();
    auto it = v->media_requests.find(mid);
    // The queue still holds the numbers of requests that are already answered; these are passed
    // over.
    if (it == v->media_requests.end()) continue;
    out[0] = it->second.start;
    out[1] = it->second.length;
    return mid;
  }
  return 0;
}

// May be called several times for one request: pieces are gathered while more is true, and the
// last one sends the response. A value above 0 is the file's total size, and -2 says that the file
// could not be read, which fails the view.
void Views::view_answer_request(int32_t id, int32_t request, const std::string& body, double value,
                                bool more) {
  WebView* v = find(id);
  if (!v) return;
  auto it = v->media_requests.find(request);
  if (it == v->media_requests.end()) return;
  if (value == -2) {
    MediaRequest m = std::move(it->second);
    v->media_requests.erase(it);
    fail(*v, "its file could not be read", kFail);
    m.responder->answer(500, "Error", {{"Content-Type", "text/plain"}}, {});
    return;
  }
  it->second.bytes += body;
  v->fed += static_cast<double>(body.size());
  if (value > 0) v->media_total = value;
  report_state(*v);
  if (more) return;
  MediaRequest m = std::move(it->second);
  v->media_requests.erase(it);
  respond_media(*v, m);
}

void Views::respond_media(WebView& v, MediaRequest& m) {
  std::string total = v.media_total >= 0 ? whole(v.media_total) : "*";
  // The range in the answer follows the bytes received, not those asked for: 500 bytes from 1000
  // in a file of 4000 give "bytes 1000-1499/4000".
  size_t n = m.bytes.size();
  if (n == 0) {
    m.responder->answer(416, "Status", {{"Content-Range", "bytes */" + total}}, {});
    return;
  }
  HeaderList h = {
      {"Content-Type", v.media_type.empty() ? "application/octet-stream" : v.media_type},
      {"Accept-Ranges", "bytes"},
      {"Content-Range",
       "bytes " + whole(m.start) + "-" + whole(m.start + double(n) - 1) + "/" + total},
      {"Content-Length", std::to_string(n)}};
  m.responder->answer(206, "OK", h, std::move(m.bytes));
}

// ---- pictures and grabs ----

void Views::take_picture(WebView& v) {
  if (!v.loaded || !v.made || v.rect[2] <= 0 || v.rect[3] <= 0 || v.picture_busy) return;
  // Set before the engine is asked, so that a picture delivered during the call can clear it in
  // on_snapshot. One picture at a time is under way for a view.
  v.picture_busy = true;
  if (!engine_->snapshot(v.id, Snap::picture)) v.picture_busy = false;
}

void Views::grab_page(WebView& v) {
  v.grab_state = 1;
  v.grab.clear();
  // When no grab can be started the result is queued at once, so the app gets an answer either
  // way.
  if (v.made && engine_->snapshot(v.id, Snap::grab)) return;
  v.grab_state = -1;
  grab_queue_.emplace_back(v.id, -1);
  frame();
}

void Views::on_snapshot(int32_t id, Snap what, int width, int height, std::string bytes) {
  WebView* v = find(id);
  if (!v) return;
  if (what == Snap::picture) {
    v->picture_busy = false;
    if (bytes.empty()) {
      log(fmt("view %d: its picture not taken (0x%08lx)", v->id,
              static_cast<unsigned long>(kFail)));
    } else if (width <= 0 || height <= 0 || bytes.size() != size_t(width) * size_t(height) * 4) {
      log(fmt("view %d: its picture could not be read", v->id));
    } else {
      // Kept only when the size is exactly four bytes a pixel, 24 for 2 by 3, because
      // compose_offscreen works out its offsets from width and height.
      v->picture = std::move(bytes);
      v->picture_w = width;
      v->picture_h = height;
    }
    frame();
    return;
  }
  v->grab = std::move(bytes);
  v->grab_state = v->grab.empty() ? -1 : 2;
  log(fmt("view %d: page %s", v->id, v->grab.empty() ? "not grabbed" : "grabbed"));
  grab_queue_.emplace_back(v->id, v->grab.empty() ? -1 : 1);
  frame();
}

// Hands the grabbed image over and forgets it, so a second call gives an empty string. Only the
// finished state 2 goes back to 0; a grab under way or failed keeps its state.
std::string Views::view_picture(int32_t id) {
  WebView* v = find(id);
  if (!v) return {};
  std::string out = std::move(v->grab);
  v->grab.clear();
  if (v->grab_state == 2) v->grab_state = 0;
  return out;
}

std::optional<std::string> Views::view_text_property(int32_t id, int32_t kind) {
  WebView* v = find(id);
  if (!v || kind != 2) return std::nullopt;
  return std::to_string(v->grab_state);
}

// Busy means a view that has neither loaded nor failed, or one whose picture is still being taken.
bool Views::views_busy() const {
  for (auto& [id, v] : table_)
    if ((!v->loaded && !v->failed) || v->picture_busy) return true;
  return false;
}

void Views::take_view_pictures() {
  for (auto& [id, v] : table_) take_picture(*v);
}

// Draws one window's views over px, an image of four bytes a pixel with no gap between rows. The
// lowest in the stack comes first, so higher ones cover it.
void Views::compose_offscreen(uint8_t* px, int width, int height, double s, int slot) const {
  std::vector<const WebView*> order;
  for (auto& [id, v] : table_)
    if (v->window == slot) order.push_back(v.get());
  std::sort(order.begin(), order.end(), [](auto* a, auto* b) { return a->stack < b->stack; });
  for (const WebView* v : order) {
    double x = v->rect[0], y = v->rect[1], w = v->rect[2], h = v->rect[3];
    if (!v->shown || !v->placed || w <= 0 || h <= 0) continue;
    // The area drawn is what the clip, the view and the image have in common, in pixels: at a
    // scale of 2, a clip from 5 and a view from 10 start at 20.
    long left = std::max(0L, std::lround(s * std::max(v->clip[0], x)));
    long top = std::max(0L, std::lround(s * std::max(v->clip[1], y)));
    long right = std::min<long>(width, std::lround(s * std::min(v->clip[2], x + w)));
    long bottom = std::min<long>(height, std::lround(s * std::min(v->clip[3], y + h)));
    for (long i = top; i < bottom; ++i) {
      uint8_t* row = px + size_t(i) * size_t(width) * 4;
      int pr = 0;
      // Measured at the middle of the pixel: in a view 100 high at 0 with scale 1 and a picture
      // 250 high, row 10 reads 10.5 / 100 * 250 = 26.25, so row 26. The clamp holds rounding at
      // the edges inside the picture.
      if (v->picture_w > 0)
        pr = std::clamp(int((i + 0.5 - s * y) / (s * h) * v->picture_h), 0, v->picture_h - 1);
      for (long j = left; j < right; ++j) {
        uint8_t* o = row + j * 4;
        if (v->kind == kStreamLayer) {
          // There is no picture of the stream to draw, so its place is black. Other views without
          // a picture are white.
          o[0] = o[1] = o[2] = 0;
          o[3] = 255;
        } else if (v->picture_w == 0) {
          o[0] = o[1] = o[2] = o[3] = 255;
        } else {
          int pc = std::clamp(int((j + 0.5 - s * x) / (s * w) * v->picture_w), 0, v->picture_w - 1);
          const auto* p = reinterpret_cast<const uint8_t*>(v->picture.data()) +
                          (size_t(pr) * v->picture_w + pc) * 4;
          // The colours are already multiplied by alpha, so adding 255 minus alpha lays them over
          // white: black at alpha 128 gives 127, and an opaque pixel stays as it is.
          for (int c = 0; c < 3; ++c) o[c] = static_cast<uint8_t>(p[c] + 255 - p[3]);
          o[3] = 255;
        }
      }
    }
  }
}

// ---- placement and stacking ----

PixelPlace pixel_place(const WebView& v, double s) {
  PixelPlace p;
  p.cx = near(s * v.clip[0]);
  p.cy = near(s * v.clip[1]);
  if (v.shown) {
    p.cw = std::max(0, near(s * v.clip[2]) - p.cx);
    p.ch = std::max(0, near(s * v.clip[3]) - p.cy);
  }
  p.vx = near(s * v.rect[0]);
  p.vy = near(s * v.rect[1]);
  // The right edge is rounded and the left one taken off, so views that share an edge meet without
  // a gap. At scale 1.5, x 1 and width 1 give 3 - 2 = 1, where rounding the width alone would give
  // 2.
  p.pw = std::max(0, near(s * (v.rect[0] + std::max(0.0, v.rect[2]))) - p.vx);
  p.ph = std::max(0, near(s * (v.rect[1] + std::max(0.0, v.rect[3]))) - p.vy);
  bool round = std::any_of(v.radii.begin(), v.radii.end(), [](double r) { return r > 0; });
  if (round)
    for (int i = 0; i < 4; ++i) p.radii[i] = std::max(0.0, v.radii[i]) * s;
  return p;
}

// c holds the clip's left, top, right and bottom edges and then four corner radii. A call that
// changes nothing, the window included, returns early.
void Views::place_view(int32_t id, double x, double y, double w, double h,
                       const std::array<double, 8>& c, bool shown) {
  WebView* v = find(id);
  if (!v) return;
  std::array<double, 4> rect{x, y, w, h}, clip{c[0], c[1], c[2], c[3]},
      radii{c[4], c[5], c[6], c[7]};
  int slot = w_.current ? w_.current() : 0;
  if (v->placed && v->shown == shown && v->rect == rect && v->clip == clip && v->radii == radii &&
      v->window == slot)
    return;
  bool size_changed = !v->placed || v->rect[2] != w || v->rect[3] != h;
  v->rect = rect;
  v->clip = clip;
  v->radii = radii;
  v->placed = true;
  v->shown = shown;
  if (v->window != slot) {
    log(fmt("view %d: to window %d from %d", v->id, slot, v->window));
    drop_holders(*v);
    v->window = slot;
    // The plug follows its holder: a view that moves window is made again there.
    if (v->made && engine_) {
      engine_->close_view(v->id);
      v->made = false;
      // With these marks cleared, the page made anew goes through its first load again in
      // on_load_end and is reported as drawn again.
      v->loaded = false;
      v->drawn = false;
      make_view(*v);
    } else {
      make_holders(*v);
    }
    restack(slot);
  }
  transform(*v);
  if (size_changed) take_picture(*v);
}

// Lists ids from the lowest to the highest: views 1, 2 and 3 with stack numbers 5, 9 and 2 give
// "VIEWSTACK 3 1 2".
std::string Views::view_stack_text() const {
  std::vector<const WebView*> order;
  for (auto& [id, v] : table_) order.push_back(v.get());
  std::sort(order.begin(), order.end(), [](auto* a, auto* b) { return a->stack < b->stack; });
  std::string s = "VIEWSTACK";
  for (const WebView* v : order) s += " " + std::to_string(v->id);
  return s;
}

void Views::move_views_of_window(int slot) {
  for (auto& [id, v] : table_) {
    if (v->window != slot) continue;
    if (v->made && engine_) {
      engine_->close_view(v->id);
      v->made = false;
    }
    drop_holders(*v);
    // place_views and compose_offscreen no longer count the view to that window until place_view
    // gives it one.
    v->window = -1;
  }
}

// Places a window's views again with unchanged values, a case in which place_view itself would
// return early.
void Views::place_views(int slot) {
  for (auto& [id, v] : table_)
    if (v->window == slot && v->placed) {
      v->last_place.clear();
      transform(*v);
    }
}

// ---- the loop ----

void Views::pump() {
  // State 2 means that the engine's start has succeeded; before that it is left alone.
  if (engine_ && environment_state_ == 2) engine_->pump();
}
void Views::arm() {
  if (engine_ && environment_state_ == 2) engine_->arm();
}
void Views::disarm() {
  if (engine_ && environment_state_ == 2) engine_->disarm();
}
void Views::wake() {
  if (w_.wake) w_.wake();
}

}  // namespace ulra::webview
