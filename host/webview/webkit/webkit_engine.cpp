// The web engine module: WebKitGTK views in GTK plugs that lie in the host's holder windows,
// the app's schemes served through the host, and GLib's main context run from the host's loop.
#include <X11/Xlib.h>
#include <cairo.h>
#include <gdk/gdkx.h>
#include <gtk/gtk.h>
#include <gtk/gtkx.h>
#include <webkit2/webkit2.h>

#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <vector>

#include "host/webview/engine.h"
#include "host/webview/poll_turns.h"

namespace ulra::webview {
namespace {

// Runs WebKitGTK pages inside X windows that the host supplies and turns their signals into
// EngineHooks calls. The order of calls matters: version() brings up GTK, start() builds the
// shared web context with the app's schemes, and make_view() then hangs a plug with a page in a
// holder window. Each page's record is the data pointer of its signal handlers, so it has to
// outlive those connections. A request for an app scheme goes out through on_request with a
// responder that may be answered later. GLib work runs in pump(), or in an arm() and disarm() pair
// around the host loop's sleep.
class WebKitEngine;

// Signal handlers keep the raw address of this record, so it is held by unique_ptr and does not
// move when the map changes. close_view() cuts the handlers before the record is freed.
struct ViewRec {
  WebKitEngine* engine = nullptr;
  int32_t id = 0;
  GtkWidget* plug = nullptr;
  WebKitWebView* web = nullptr;
  std::string document_uri;  // the main frame's navigation, to tell its document request
  // on_load_failed() stores the reason here and on_load_changed() sends it when the finished event
  // follows, so one load gives one report.
  LoadEnd failed;
  bool load_failed = false;
};

// Holds one scheme request until it is finished exactly once, either by answer() or by the
// destructor. A null request_ means it has been answered.
class SchemeResponder : public Responder {
 public:
  // Takes a reference of its own, because WebKit's callback returns before the app may have its
  // answer ready.
  explicit SchemeResponder(WebKitURISchemeRequest* r)
      : request_(WEBKIT_URI_SCHEME_REQUEST(g_object_ref(r))) {}
  // A responder dropped without an answer ends the request with a cancelled error; otherwise the
  // page would wait for it without end.
  ~SchemeResponder() override {
    if (request_) {
      GError* e = g_error_new_literal(G_IO_ERROR, G_IO_ERROR_CANCELLED, "no response");
      webkit_uri_scheme_request_finish_error(request_, e);
      g_error_free(e);
      g_object_unref(request_);
    }
  }
  // Sends the whole response at once and drops the request. A second call finds request_ null and
  // does nothing.
  void answer(int status, const std::string& reason, const HeaderList& headers,
              std::string body) override {
    if (!request_) return;
    gsize n = body.size();
    // The stream reads after this method has returned, so it gets a copy in GLib memory that
    // g_free releases. g_malloc(0) gives null, so an empty body takes one byte here while the
    // stream's length stays 0.
    auto* copy = static_cast<char*>(g_malloc(n ? n : 1));
    std::memcpy(copy, body.data(), n);
    GInputStream* in = g_memory_input_stream_new_from_data(copy, static_cast<gssize>(n), g_free);
    WebKitURISchemeResponse* resp = webkit_uri_scheme_response_new(in, static_cast<gint64>(n));
    webkit_uri_scheme_response_set_status(resp, static_cast<guint>(status), reason.c_str());
    SoupMessageHeaders* h = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
    for (auto& [name, value] : headers) {
      // WebKit takes the content type through its own setter, so this header is given there as
      // well as in the list. The match ignores case.
      if (g_ascii_strcasecmp(name.c_str(), "Content-Type") == 0)
        webkit_uri_scheme_response_set_content_type(resp, value.c_str());
      soup_message_headers_append(h, name.c_str(), value.c_str());
    }
    webkit_uri_scheme_response_set_http_headers(resp, h);  // takes the headers
    webkit_uri_scheme_request_finish_with_response(request_, resp);
    g_object_unref(resp);
    g_object_unref(in);
    g_object_unref(request_);
    request_ = nullptr;
  }

 private:
  WebKitURISchemeRequest* request_;
};

// The host's keys: Enter 7, Escape 17, arrows 3 to 6, a character 1000 + it.
int32_t key_code(guint keyval) {
  switch (keyval) {
    case GDK_KEY_Return:
    case GDK_KEY_KP_Enter:
      return 7;
    case GDK_KEY_Escape:
      return 17;
    case GDK_KEY_Left:
      return 3;
    case GDK_KEY_Up:
      return 5;
    case GDK_KEY_Right:
      return 4;
    case GDK_KEY_Down:
      return 6;
    default:
      break;
  }
  // Letters fold to lower case, so A (65) becomes 97 and gives 1097 with or without Shift, which
  // modifiers_of() reports apart. Control characters and keys without a character give 0, which
  // on_key() takes as not for the host; a space gives 1032.
  gunichar c = gdk_keyval_to_unicode(keyval);
  if (c >= 'A' && c <= 'Z') c = c - 'A' + 'a';
  return c < 32 ? 0 : static_cast<int32_t>(1000 + c);
}

// Packs the modifiers into bits: Shift 1, Control 2, Alt 4, Super or Meta 8. Control with Shift
// gives 3. Locks and mouse buttons in the GDK state are left out.
int32_t modifiers_of(guint state) {
  int32_t m = 0;
  if (state & GDK_SHIFT_MASK) m |= 1;
  if (state & GDK_CONTROL_MASK) m |= 2;
  if (state & GDK_MOD1_MASK) m |= 4;
  if (state & (GDK_SUPER_MASK | GDK_META_MASK)) m |= 8;
  return m;
}

class WebKitEngine : public Engine {
 public:
  // The hooks are borrowed: the engine does not delete them, and they must outlive it because
  // signal handlers and the poll thread call them.
  explicit WebKitEngine(EngineHooks* hooks) : hooks_(hooks) {}

  // Also the first step of setting up: GTK starts here, and start() refuses until that has worked.
  // An empty text means GTK could not open a display; a later call tries again.
  std::string version() override {
    if (!gtk_ready_) {
      // GDK on X only: the plugs live in X windows of the host. No GL of GDK's own beside the
      // host's renderer on the same thread.
      gdk_set_allowed_backends("x11");
      // FALSE keeps a value already in the environment. This and the allowed backends must be set
      // before gtk_init_check(), which opens the display.
      g_setenv("GDK_GL", "disable", FALSE);
      gtk_ready_ = gtk_init_check(nullptr, nullptr);
    }
    if (!gtk_ready_) return {};
    char v[64];
    std::snprintf(v, sizeof v, "WebKitGTK %u.%u.%u", webkit_get_major_version(),
                  webkit_get_minor_version(), webkit_get_micro_version());
    return v;
  }

  // Builds the one web context that the views share. The schemes are registered now, before
  // make_view() can create a page that asks for them.
  bool start(const std::string& data_dir, const std::vector<std::string>& schemes) override {
    if (!gtk_ready_) return false;
    // Without a directory the data lives in memory only; with one, both data and cache go under
    // it.
    WebKitWebsiteDataManager* data =
        data_dir.empty()
            ? webkit_website_data_manager_new_ephemeral()
            : webkit_website_data_manager_new("base-data-directory", data_dir.c_str(),
                                              "base-cache-directory", data_dir.c_str(), nullptr);
    context_ = webkit_web_context_new_with_website_data_manager(data);
    g_object_unref(data);
    if (!context_) return false;
    WebKitSecurityManager* security = webkit_web_context_get_security_manager(context_);
    for (const std::string& s : schemes) {
      webkit_web_context_register_uri_scheme(context_, s.c_str(), &WebKitEngine::on_scheme, this,
                                             nullptr);
      // Secure lets https pages load these addresses without a mixed content block, and CORS
      // enabled lets pages of other origins send them cross-origin requests.
      webkit_security_manager_register_uri_scheme_as_secure(security, s.c_str());
      webkit_security_manager_register_uri_scheme_as_cors_enabled(security, s.c_str());
    }
    // The callback runs on the polling thread, so wake() must be callable from any thread. Until
    // turns_ exists, arm() wakes the loop at once instead of waiting.
    turns_ = std::make_unique<PollTurns>([this] { hooks_->wake(); });
    return true;
  }

  // Builds the page, connects its signals, puts it in a plug inside the holder window and only
  // then enters the record in views_. Needs start() to have made the context.
  bool make_view(const ViewSetup& s) override {
    auto rec = std::make_unique<ViewRec>();
    rec->engine = this;
    rec->id = s.id;
    WebKitUserContentManager* content = webkit_user_content_manager_new();
    // The bridge runs at document start, before the page's own scripts, and in the top frame only,
    // so frames inside the page do not get it.
    WebKitUserScript* bridge =
        webkit_user_script_new(s.bridge_script.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                               WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
    webkit_user_content_manager_add_script(content, bridge);
    webkit_user_script_unref(bridge);
    // The name here and the detail after the two colons in the signal below must be the same, or
    // the page's messages reach no handler.
    webkit_user_content_manager_register_script_message_handler(content, "ulraHost");
    g_signal_connect(content, "script-message-received::ulraHost",
                     G_CALLBACK(&WebKitEngine::on_script_message), rec.get());
    WebKitWebsitePolicies* policies = webkit_website_policies_new_with_policies(
        "autoplay", s.autoplay ? WEBKIT_AUTOPLAY_ALLOW : WEBKIT_AUTOPLAY_ALLOW_WITHOUT_SOUND,
        nullptr);
    // These are construct-only properties, so they are passed to g_object_new() and cannot be set
    // later. The view takes its own references to the content manager and the policies, which is
    // why ours are dropped right after.
    GObject* made = static_cast<GObject*>(g_object_new(
        WEBKIT_TYPE_WEB_VIEW, "web-context", context_, "user-content-manager", content,
        "is-ephemeral", s.private_data ? TRUE : FALSE, "website-policies", policies, nullptr));
    g_object_unref(content);
    g_object_unref(policies);
    if (!made) return false;
    rec->web = WEBKIT_WEB_VIEW(made);
    WebKitSettings* settings = webkit_web_view_get_settings(rec->web);
    // The host's renderer owns the window thread's GL; the pages composite without it here.
    webkit_settings_set_hardware_acceleration_policy(settings,
                                                     WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
    webkit_settings_set_enable_javascript(settings, TRUE);
    webkit_settings_set_enable_developer_extras(settings, FALSE);
    webkit_settings_set_javascript_can_open_windows_automatically(settings, FALSE);
    // The inverse of s.autoplay, since this setting asks whether a gesture is needed.
    webkit_settings_set_media_playback_requires_user_gesture(settings, s.autoplay ? FALSE : TRUE);
    GdkRGBA ground = s.dark_ground ? GdkRGBA{0, 0, 0, 1} : GdkRGBA{1, 1, 1, 1};
    webkit_web_view_set_background_color(rec->web, &ground);
    // 1.0 is WebKit's own default, so only another zoom is set.
    if (s.zoom != 1.0) webkit_web_view_set_zoom_level(rec->web, s.zoom);
    g_signal_connect(rec->web, "decide-policy", G_CALLBACK(&WebKitEngine::on_policy), rec.get());
    g_signal_connect(rec->web, "create", G_CALLBACK(&WebKitEngine::on_create), rec.get());
    g_signal_connect(rec->web, "load-changed", G_CALLBACK(&WebKitEngine::on_load_changed),
                     rec.get());
    g_signal_connect(rec->web, "load-failed", G_CALLBACK(&WebKitEngine::on_load_failed), rec.get());
    g_signal_connect(rec->web, "web-process-terminated", G_CALLBACK(&WebKitEngine::on_terminated),
                     rec.get());
    g_signal_connect(rec->web, "key-press-event", G_CALLBACK(&WebKitEngine::on_key), rec.get());
    g_signal_connect(rec->web, "scroll-event", G_CALLBACK(&WebKitEngine::on_scroll), rec.get());
    g_signal_connect(rec->web, "button-press-event", G_CALLBACK(&WebKitEngine::on_press),
                     rec.get());
    g_signal_connect(rec->web, "notify::title", G_CALLBACK(&WebKitEngine::on_changed), rec.get());
    g_signal_connect(rec->web, "notify::uri", G_CALLBACK(&WebKitEngine::on_changed), rec.get());
    rec->plug = gtk_plug_new(static_cast<Window>(s.holder));
    // X sends a window only the events it selects; on_leave() depends on this mask.
    gtk_widget_add_events(rec->plug, GDK_LEAVE_NOTIFY_MASK);
    g_signal_connect(rec->plug, "leave-notify-event", G_CALLBACK(&WebKitEngine::on_leave),
                     rec.get());
    gtk_container_add(GTK_CONTAINER(rec->plug), GTK_WIDGET(rec->web));
    gtk_widget_show_all(rec->plug);
    map_plug(*rec);
    views_[s.id] = std::move(rec);
    return true;
  }

  // Takes the record out of the map first, so find() already answers null for this id while the
  // widgets are torn down. An unknown id is ignored.
  void close_view(int32_t id) override {
    auto it = views_.find(id);
    if (it == views_.end()) return;
    std::unique_ptr<ViewRec> rec = std::move(it->second);
    views_.erase(it);
    // Both emitters hold the record's address, so both are disconnected before the plug is
    // destroyed; a signal sent during destruction would otherwise use a record about to be freed.
    g_signal_handlers_disconnect_by_data(rec->web, rec.get());
    WebKitUserContentManager* content = webkit_web_view_get_user_content_manager(rec->web);
    g_signal_handlers_disconnect_by_data(content, rec.get());
    // Destroys the web view with it, as the plug's child. The record goes when this method
    // returns.
    gtk_widget_destroy(rec->plug);
  }

  // True means only that the view exists and the load was asked for. How it went arrives later
  // through on_load_end().
  bool load(int32_t id, const std::string& uri) override {
    ViewRec* r = find(id);
    if (!r) return false;
    webkit_web_view_load_uri(r->web, uri.c_str());
    return true;
  }

  // No callback is given, so the script's result and its errors are dropped. The length is passed
  // in bytes.
  void run_script(int32_t id, const std::string& script) override {
    if (ViewRec* r = find(id))
      webkit_web_view_evaluate_javascript(r->web, script.c_str(),
                                          static_cast<gssize>(script.size()), nullptr, nullptr,
                                          nullptr, nullptr, nullptr);
  }

  // Sizes the web view, the plug and the plug's X window together. Hiding affects only the web
  // widget; the plug stays mapped in its holder.
  void size(int32_t id, int width, int height, bool visible) override {
    ViewRec* r = find(id);
    if (!r) return;
    gtk_widget_set_size_request(GTK_WIDGET(r->web), width, height);
    gtk_window_resize(GTK_WINDOW(r->plug), width, height);
    GdkWindow* g = gtk_widget_get_window(r->plug);
    // No embedder places the plug, so it is pinned to the holder's origin here. There is no GDK
    // window before the plug is realized.
    if (g) gdk_window_move_resize(g, 0, 0, width, height);
    if (visible)
      gtk_widget_show(GTK_WIDGET(r->web));
    else
      gtk_widget_hide(GTK_WIDGET(r->web));
  }

  // True means the picture was asked for; it comes later through on_snapshot(), which also frees
  // the request made here.
  bool snapshot(int32_t id, Snap what) override {
    ViewRec* r = find(id);
    if (!r) return false;
    auto* ask = new SnapAsk{this, id, what};
    webkit_web_view_get_snapshot(r->web, WEBKIT_SNAPSHOT_REGION_VISIBLE,
                                 WEBKIT_SNAPSHOT_OPTIONS_NONE, nullptr, &WebKitEngine::on_snapshot,
                                 ask);
    return true;
  }

  // Moves through the history: 5 is back, 6 forward and 7 reload. Other numbers do nothing.
  void go(int32_t id, int what) override {
    ViewRec* r = find(id);
    if (!r) return;
    if (what == 5)
      webkit_web_view_go_back(r->web);
    else if (what == 6)
      webkit_web_view_go_forward(r->web);
    else if (what == 7)
      webkit_web_view_reload(r->web);
  }

  // Anything but 5 is answered as forward, so a caller should ask only with 5 or 6.
  bool can_go(int32_t id, int what) override {
    ViewRec* r = find(id);
    if (!r) return false;
    return what == 5 ? webkit_web_view_can_go_back(r->web) : webkit_web_view_can_go_forward(r->web);
  }

  // The zoom arrives with the window's scale already in it: Views::transform() sends the page's
  // zoom times the scale, so 1.25 at scale 2 comes as 2.5.
  void set_zoom(int32_t id, double zoom) override {
    if (ViewRec* r = find(id)) webkit_web_view_set_zoom_level(r->web, zoom);
  }

  // WebKit returns null before a page has an address; that and an unknown id both give an empty
  // text.
  std::string uri(int32_t id) override {
    ViewRec* r = find(id);
    const char* u = r ? webkit_web_view_get_uri(r->web) : nullptr;
    return u ? u : "";
  }

  std::string title(int32_t id) override {
    ViewRec* r = find(id);
    const char* t = r ? webkit_web_view_get_title(r->web) : nullptr;
    return t ? t : "";
  }

  // Runs ready GLib work without blocking. The limit of 256 turns keeps sources that are ready
  // again and again from holding the host's loop. Page signals, and so the hooks, can fire from in
  // here.
  void pump() override {
    for (int i = 0; i < 256 && g_main_context_iteration(nullptr, FALSE); ++i) {
    }
  }

  // The app's loop sleeps in SDL; GLib's sources are polled by a thread of ours meanwhile,
  // which wakes the loop when one is due. The context stays in its poll between the two, so
  // that work queued from other threads signals its wake-up as it would in GLib's own loop.
  void arm() override {
    if (armed_) return;
    GMainContext* ctx = g_main_context_default();
    // Prepare, query, check and dispatch require ownership of the context. It is held from here
    // until disarm() releases it, so the two calls must pair up on the same thread.
    if (!g_main_context_acquire(ctx)) return;
    gboolean ready = g_main_context_prepare(ctx, &priority_);
    gint timeout = -1;
    fds_.resize(16);
    gint n =
        g_main_context_query(ctx, priority_, &timeout, fds_.data(), static_cast<gint>(fds_.size()));
    // The query returns how many descriptors it needs even when they do not fit. With 20 needed
    // and room for 16, the list grows to 20 and the query is asked again; the resize below then
    // trims it to the real count.
    if (n > static_cast<gint>(fds_.size())) {
      fds_.resize(static_cast<size_t>(n));
      n = g_main_context_query(ctx, priority_, &timeout, fds_.data(), n);
    }
    fds_.resize(static_cast<size_t>(n));
    armed_ = true;
    // Work is due now, or there is no poller, so the loop is woken instead of polling. The context
    // still counts as armed, and disarm() finishes the round.
    if (ready || timeout == 0 || !turns_) {
      hooks_->wake();
      return;
    }
    // The thread gets its own copy in the same order, because disarm() matches the results back by
    // index. A timeout of -1 waits until a descriptor is ready.
    std::vector<pollfd> job;
    for (const GPollFD& g : fds_) job.push_back({g.fd, static_cast<short>(g.events), 0});
    turns_->begin(std::move(job), timeout);
  }

  void disarm() override {
    if (!armed_) return;
    // Cleared before the dispatch below, so a callback that gets back to disarm() returns at once.
    armed_ = false;
    if (turns_) {
      // Ends the background poll and brings its results into fds_, where GLib expects them for the
      // check.
      std::vector<pollfd> seen = turns_->end();
      for (size_t i = 0; i < seen.size() && i < fds_.size(); ++i)
        fds_[i].revents = static_cast<gushort>(seen[i].revents);
    }
    GMainContext* ctx = g_main_context_default();
    // Completes the round begun in arm(), with the same priority and list the query used;
    // otherwise GLib would judge the wrong sources.
    if (g_main_context_check(ctx, priority_, fds_.data(), static_cast<gint>(fds_.size())))
      g_main_context_dispatch(ctx);
    g_main_context_release(ctx);
  }

  // Null for an id that was not made or is closed. The public methods rely on this to ignore late
  // calls.
  ViewRec* find(int32_t id) {
    auto it = views_.find(id);
    return it == views_.end() ? nullptr : it->second.get();
  }

 private:
  // Carries the id rather than the record's address, since the view can close before the picture
  // is ready.
  struct SnapAsk {
    WebKitEngine* engine;
    int32_t id;
    Snap what;
  };

  // The plug is mapped by its embedder; the holder is a plain window, so it is mapped here.
  static void map_plug(ViewRec& r) {
    GdkWindow* g = gtk_widget_get_window(r.plug);
    if (!g) return;
    Display* d = GDK_DISPLAY_XDISPLAY(gdk_window_get_display(g));
    XMapWindow(d, GDK_WINDOW_XID(g));
    XFlush(d);
  }

  static void on_scheme(WebKitURISchemeRequest* request, gpointer data) {
    auto* self = static_cast<WebKitEngine*>(data);
    WebKitWebView* web = webkit_uri_scheme_request_get_web_view(request);
    ViewRec* rec = nullptr;
    // The scheme belongs to the shared context, so the callback gets the engine, and the asking
    // view is found by its widget.
    for (auto& [id, r] : self->views_)
      if (r->web == web) rec = r.get();
    // Made before the check below, so that leaving early destroys it and ends the request with an
    // error.
    auto responder = std::make_unique<SchemeResponder>(request);
    if (!rec) return;  // the responder ends it
    SchemeRequest req;
    req.uri = webkit_uri_scheme_request_get_uri(request);
    const char* method = webkit_uri_scheme_request_get_http_method(request);
    req.method = method ? method : "";
    if (SoupMessageHeaders* h = webkit_uri_scheme_request_get_http_headers(request)) {
      SoupMessageHeadersIter it;
      soup_message_headers_iter_init(&it, h);
      const char *name, *value;
      while (soup_message_headers_iter_next(&it, &name, &value))
        req.headers.emplace_back(name, value);
    }
    if (GInputStream* body = webkit_uri_scheme_request_get_http_body(request)) {
      char buf[16384];
      for (;;) {
        // Zero is the end of the body and a negative count an error; both stop the reading with
        // what has come so far.
        gssize n = g_input_stream_read(body, buf, sizeof buf, nullptr, nullptr);
        if (n <= 0) break;
        req.body.append(buf, static_cast<size_t>(n));
      }
      g_object_unref(body);
    }
    // Marks the request for the page itself, as against its images or scripts, by exact comparison
    // with the address on_policy() noted.
    req.document = req.uri == rec->document_uri;
    self->hooks_->on_request(rec->id, std::move(req), std::move(responder));
  }

  static gboolean on_policy(WebKitWebView*, WebKitPolicyDecision* decision,
                            WebKitPolicyDecisionType type, gpointer data) {
    auto* rec = static_cast<ViewRec*>(data);
    // Response decisions are left to WebKit. The cast below is valid because the two types that
    // remain are navigation decisions.
    if (type == WEBKIT_POLICY_DECISION_TYPE_RESPONSE) return FALSE;
    WebKitNavigationAction* action = webkit_navigation_policy_decision_get_navigation_action(
        WEBKIT_NAVIGATION_POLICY_DECISION(decision));
    WebKitURIRequest* request = webkit_navigation_action_get_request(action);
    const char* u = request ? webkit_uri_request_get_uri(request) : nullptr;
    std::string uri = u ? u : "";
    bool new_window = type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION;
    bool allowed = rec->engine->hooks_->on_navigation(rec->id, uri, new_window);
    // A new window is refused even when the hook says yes, since the engine has no view to put it
    // in.
    if (allowed && !new_window) {
      // Noted before the load goes on, so that on_scheme() can recognize the request that follows.
      if (!webkit_navigation_action_get_frame_name(action)) rec->document_uri = uri;
      webkit_policy_decision_use(decision);
    } else {
      webkit_policy_decision_ignore(decision);
    }
    // TRUE says the decision has been made here, so WebKit's default handling does not run.
    return TRUE;
  }

  // Returning null tells WebKit that no view is made for a page that wants a new window.
  static GtkWidget* on_create(WebKitWebView*, WebKitNavigationAction*, gpointer) { return nullptr; }

  static void on_load_changed(WebKitWebView* web, WebKitLoadEvent event, gpointer data) {
    auto* rec = static_cast<ViewRec*>(data);
    if (event == WEBKIT_LOAD_STARTED) {
      rec->load_failed = false;
      return;
    }
    // Start, commit and redirect are not reported; a load is reported once, at its finish. WebKit
    // sends that after a failure too, which is why the flag is kept until here.
    if (event != WEBKIT_LOAD_FINISHED) return;
    LoadEnd end;
    if (rec->load_failed) {
      end = rec->failed;
    } else {
      end.ok = true;
      // The status keeps its default when the page has no main resource or response.
      if (WebKitWebResource* main = webkit_web_view_get_main_resource(web))
        if (WebKitURIResponse* resp = webkit_web_resource_get_response(main))
          end.http_status = static_cast<int>(webkit_uri_response_get_status_code(resp));
    }
    rec->load_failed = false;
    rec->engine->hooks_->on_load_end(rec->id, end);
  }

  static gboolean on_load_failed(WebKitWebView*, WebKitLoadEvent, gchar*, GError* error,
                                 gpointer data) {
    auto* rec = static_cast<ViewRec*>(data);
    rec->load_failed = true;
    // Starts from a fresh value, so nothing of an earlier failure stays in the report.
    rec->failed = LoadEnd{};
    rec->failed.error = error ? error->code : 0;
    // A stopped load and one interrupted by a policy decision both count as cancelled, so the host
    // can tell them from real errors.
    rec->failed.cancelled =
        error && (g_error_matches(error, WEBKIT_NETWORK_ERROR, WEBKIT_NETWORK_ERROR_CANCELLED) ||
                  g_error_matches(error, WEBKIT_POLICY_ERROR,
                                  WEBKIT_POLICY_ERROR_FRAME_LOAD_INTERRUPTED_BY_POLICY_CHANGE));
    // TRUE keeps WebKit from loading its own error page in the view.
    return TRUE;
  }

  static void on_terminated(WebKitWebView*, WebKitWebProcessTerminationReason reason,
                            gpointer data) {
    auto* rec = static_cast<ViewRec*>(data);
    const char* why = reason == WEBKIT_WEB_PROCESS_CRASHED                 ? "crashed"
                      : reason == WEBKIT_WEB_PROCESS_EXCEEDED_MEMORY_LIMIT ? "out of memory"
                                                                           : "ended";
    rec->engine->hooks_->on_process_ended(rec->id, why);
  }

  static void on_script_message(WebKitUserContentManager*, WebKitJavascriptResult* result,
                                gpointer data) {
    auto* rec = static_cast<ViewRec*>(data);
    JSCValue* value = webkit_javascript_result_get_js_value(result);
    if (!value || !jsc_value_is_string(value)) return;  // only texts are messages
    gchar* text = jsc_value_to_string(value);
    std::string t = text ? text : "";
    g_free(text);
    rec->engine->hooks_->on_message(rec->id, t);
  }

  static gboolean on_key(GtkWidget*, GdkEventKey* event, gpointer data) {
    auto* rec = static_cast<ViewRec*>(data);
    int32_t code = key_code(event->keyval);
    // Keys without a host code go straight on to the page. For the others the hook decides: true
    // keeps the key from the page.
    if (code == 0) return FALSE;
    return rec->engine->hooks_->on_key(rec->id, code, modifiers_of(event->state)) ? TRUE : FALSE;
  }

  static gboolean on_scroll(GtkWidget*, GdkEventScroll* event, gpointer data) {
    auto* rec = static_cast<ViewRec*>(data);
    double dx = 0, dy = 0;
    // Plain wheel steps become one unit, with down and right positive: a notch down is dy 1.
    // Smooth scrolling has no such direction, and its deltas are read from the event.
    switch (event->direction) {
      case GDK_SCROLL_UP:
        dy = -1;
        break;
      case GDK_SCROLL_DOWN:
        dy = 1;
        break;
      case GDK_SCROLL_LEFT:
        dx = -1;
        break;
      case GDK_SCROLL_RIGHT:
        dx = 1;
        break;
      default:
        gdk_event_get_scroll_deltas(reinterpret_cast<GdkEvent*>(event), &dx, &dy);
        break;
    }
    return rec->engine->hooks_->on_wheel(rec->id, event->x, event->y, dx, dy,
                                         modifiers_of(event->state))
               ? TRUE
               : FALSE;
  }

  // Where the pointer went when it left the page's own window.
  static gboolean on_leave(GtkWidget*, GdkEventCrossing* event, gpointer data) {
    auto* rec = static_cast<ViewRec*>(data);
    // An inferior crossing means the pointer went into a child window and is still over the page,
    // so it is not a leave.
    if (event->detail != GDK_NOTIFY_INFERIOR)
      rec->engine->hooks_->on_pointer_left(rec->id, event->x, event->y);
    return FALSE;
  }

  // The plug has no embedder to hand it the keyboard: a press takes it.
  static gboolean on_press(GtkWidget* widget, GdkEventButton*, gpointer data) {
    auto* rec = static_cast<ViewRec*>(data);
    GdkWindow* g = gtk_widget_get_window(rec->plug);
    if (g) {
      Display* d = GDK_DISPLAY_XDISPLAY(gdk_window_get_display(g));
      // Sets the X keyboard focus on the plug's window; the grab below then picks the web view
      // within GTK. FALSE lets the press go on to the page.
      XSetInputFocus(d, GDK_WINDOW_XID(g), RevertToParent, CurrentTime);
    }
    gtk_widget_grab_focus(widget);
    return FALSE;
  }

  static void on_changed(GObject*, GParamSpec*, gpointer data) {
    auto* rec = static_cast<ViewRec*>(data);
    rec->engine->hooks_->on_page_changed(rec->id);
  }

  static void on_snapshot(GObject* source, GAsyncResult* result, gpointer data) {
    // Owns the request from here on, so each return below frees it.
    std::unique_ptr<SnapAsk> ask(static_cast<SnapAsk*>(data));
    cairo_surface_t* surface =
        webkit_web_view_get_snapshot_finish(WEBKIT_WEB_VIEW(source), result, nullptr);
    // The view may have closed while the picture was being made. The surface is still finished and
    // freed, but nothing is reported.
    if (!ask->engine->find(ask->id)) {
      if (surface) cairo_surface_destroy(surface);
      return;
    }
    std::string bytes;
    int w = 0, h = 0;
    if (surface && cairo_surface_status(surface) == CAIRO_STATUS_SUCCESS) {
      cairo_surface_t* image = cairo_surface_map_to_image(surface, nullptr);
      w = cairo_image_surface_get_width(image);
      h = cairo_image_surface_get_height(image);
      if (ask->what == Snap::picture) {
        // ARGB32 is premultiplied BGRA in memory on this machine's byte order.
        int stride = cairo_image_surface_get_stride(image);
        const unsigned char* p = cairo_image_surface_get_data(image);
        if (p && w > 0 && h > 0) {
          // Rows are packed without padding, so 3 by 2 pixels take 24 bytes. Each row is copied
          // apart because the surface's stride may be wider than its pixels.
          bytes.resize(static_cast<size_t>(w) * h * 4);
          for (int y = 0; y < h; ++y)
            std::memcpy(bytes.data() + static_cast<size_t>(y) * w * 4,
                        p + static_cast<size_t>(y) * stride, static_cast<size_t>(w) * 4);
        }
      } else {
        // Kinds other than picture are encoded as PNG; cairo hands over the file in pieces that
        // are joined in bytes.
        cairo_surface_write_to_png_stream(
            image,
            [](void* closure, const unsigned char* d, unsigned int n) {
              static_cast<std::string*>(closure)->append(reinterpret_cast<const char*>(d), n);
              return CAIRO_STATUS_SUCCESS;
            },
            &bytes);
      }
      // The mapped image must be given back before the surface it came from is destroyed.
      cairo_surface_unmap_image(surface, image);
    }
    if (surface) cairo_surface_destroy(surface);
    // A failed snapshot is reported too, with no size and no bytes, so the host does not wait for
    // an answer that will not come.
    ask->engine->hooks_->on_snapshot(ask->id, ask->what, w, h, std::move(bytes));
  }

  EngineHooks* hooks_;
  bool gtk_ready_ = false;
  WebKitWebContext* context_ = nullptr;
  std::map<int32_t, std::unique_ptr<ViewRec>> views_;

  // GLib's sources as the window thread last asked for them; polled meanwhile by `turns_`.
  std::unique_ptr<PollTurns> turns_;
  std::vector<GPollFD> fds_;
  // Set by the prepare in arm() and used again by the check in disarm(); both belong to one round.
  gint priority_ = 0;
  bool armed_ = false;
};

}  // namespace
}  // namespace ulra::webview

// C linkage keeps the name unmangled, so the host can look it up when it loads the module. The
// caller owns the engine and must call version() and start() on it before making views.
extern "C" __attribute__((visibility("default"))) ulra::webview::Engine* ulra_webview_engine(
    ulra::webview::EngineHooks* hooks) {
  return new ulra::webview::WebKitEngine(hooks);
}
