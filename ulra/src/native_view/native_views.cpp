/*
 * Keeps views drawn by the host, such as players and web pages, in step with the app's own painted
 * frames. Opening a view installs the frame hooks and lists it; player state is then refreshed at
 * a frame's start, and after painting the host is told places, cut-outs and stacking, mostly where
 * they differ from what it was last told. Requests from the host are drained per view and passed
 * to the app's handlers, whose answers go back by request number, at once or later. Site events
 * and request bodies pass through the redact functions before the draw log shows them.
 */
#include "native_view/native_views.h"

#include <algorithm>
#include <charconv>
#include <cmath>

#include "hostapi/constants.h"
#include "hostapi/host_text.h"
#include "hostapi/plain_facades.h"
#include "json/json.h"
#include "runtime/app.h"
#include "runtime/hostcall.h"
#include "signals/graph.h"
#include "view/tree.h"
#include "window/draw_log.h"
#include "window/frame_marks.h"
#include "window/window_tree.h"
#include "window_host/window_host.h"

namespace ulra {

namespace {

Bytes bytes_of(const std::string& s) { return Bytes(s.begin(), s.end()); }

// Gives the shortest text that reads back as the same double, with a point as the decimal sign
// whatever the locale.
std::string number_text(double v) {
  char buf[32];
  auto [end, ec] = std::to_chars(buf, buf + sizeof buf, v);
  return ec == std::errc() ? std::string(buf, end) : "0";
}

// Touches A to Z alone, so the bytes of multi-byte UTF-8 characters stay as they are.
std::string lower_ascii(std::string s) {
  for (char& c : s)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return s;
}

// Ids in the paint order last told to the host. tell_view_stacking compares against it, and close
// takes the closed id out.
std::vector<int32_t>& told_view_order() {
  static std::vector<int32_t> order;
  return order;
}

// What the draw log last showed, so a report repeated frame after frame is written once.
struct LastLogged {
  std::map<int32_t, std::string> info, page_state;
  std::map<std::pair<int32_t, int32_t>, std::string> text;
};
LastLogged& last_logged() {
  static LastLogged l;
  return l;
}

void log_view_said(const JsonValue& record) {
  if (!draw_log_wanted()) return;
  draw_log_line(host_text::from_utf8("VIEWSAID " + write_json(record)));
}

JsonValue record_of(const char* key, JsonValue body) {
  JsonValue r = JsonValue::object();
  r.set(key, std::move(body));
  return r;
}

void log_player_info(int32_t id, int32_t state, const std::array<double, 10>& at) {
  if (!draw_log_wanted()) return;
  JsonValue body = JsonValue::object();
  body.set("view", JsonValue::of_number(id));
  body.set("state", JsonValue::of_number(state));
  JsonValue list = JsonValue::array();
  for (double v : at) list.items.push_back(JsonValue::of_number(v));
  body.set("at", std::move(list));
  std::string text = write_json(body);
  // The written JSON is what gets compared, so a change in the state or in one of the ten numbers
  // is enough for a new line.
  std::string& last = last_logged().info[id];
  if (text == last) return;
  last = text;
  log_view_said(record_of("info", std::move(body)));
}

std::optional<String> text_property(int32_t id, int32_t kind) {
  std::optional<String> t = host_view_text_property(id, kind);
  if (!t || !draw_log_wanted()) return t;
  std::string text = host_text::to_utf8(*t);
  // A first lookup creates an empty entry, so an empty first answer counts as already shown and is
  // not logged.
  std::string& last = last_logged().text[{id, kind}];
  if (text == last) return t;
  last = text;
  JsonValue body = JsonValue::object();
  body.set("view", JsonValue::of_number(id));
  body.set("what", JsonValue::of_number(kind));
  body.set("text", JsonValue::of_text(text));
  log_view_said(record_of("view", std::move(body)));
  return t;
}

void log_site_event(int32_t id, const std::string& message) {
  if (message.empty() || !draw_log_wanted()) return;
  JsonValue body = JsonValue::object();
  body.set("view", JsonValue::of_number(id));
  std::optional<JsonValue> event = parse_json(redact_site_event(message));
  body.set("event", event ? std::move(*event) : JsonValue::of_text("-"));
  log_view_said(record_of("site", std::move(body)));
}

// The host owes the framework a report about this view: the runtime does not count itself idle.
void note_view_answer(int32_t id) {
  // A view already done, or one with its notice still open, gets no second notice, however many
  // pieces an answer comes in.
  if (views_done.count(id) || pending_requests.count(request_key(2, id))) return;
  host_notice(2, id, "view " + std::to_string(id) + " (after the app's answer)");
}

int32_t open_native_view(int32_t kind, const std::string& source) {
  int32_t id = host_open_view(kind, bytes_of(source));
  if (id > 0)
    host_notice(2, id,
                "view " + std::to_string(id) + " (kind " + std::to_string(kind) + ", " +
                    native_view_kind_name(kind, source) + ")");
  return id;
}

// Settles what is still owed for the view before the host closes it, so a view closed while
// loading does not leave a request open.
void close_at_host(int32_t id) {
  finish_request(2, id, true);
  if (views_done.erase(id)) bump_views_done();
  host_close_view(id);
}

}  // namespace

Bytes serve_view_request_body(int32_t view, int32_t request) {
  Bytes body = host_view_request_body(view, request);
  if (draw_log_wanted()) {
    JsonValue r = JsonValue::object();
    JsonValue inner = JsonValue::object();
    inner.set("view", JsonValue::of_number(view));
    inner.set("req", JsonValue::of_number(request));
    r.set("sitebody", std::move(inner));
    static const char* const digits = "0123456789abcdef";
    std::string hex;
    // The log gets a redacted copy in hex, since a body may hold bytes that are not text; the byte
    // 0x2f is written as 2f. The caller still receives the body unchanged.
    for (unsigned char c : redact_body(std::string(body.begin(), body.end()))) {
      hex += digits[c >> 4];
      hex += digits[c & 15];
    }
    r.set("b", JsonValue::of_text(hex));
    log_view_said(r);
  }
  return body;
}

std::string native_view_page_state(int32_t view) {
  std::string text = host_text::to_utf8(host_view_page_state(view));
  if (!draw_log_wanted()) return text;
  std::string& last = last_logged().page_state[view];
  if (text == last) return text;
  last = text;
  JsonValue body = JsonValue::object();
  body.set("view", JsonValue::of_number(view));
  // A state that does not parse is logged as plain text instead of being lost.
  std::optional<JsonValue> state = parse_json(text);
  body.set("state", state ? std::move(*state) : JsonValue::of_text(text));
  log_view_said(record_of("sitestate", std::move(body)));
  return text;
}

std::vector<std::shared_ptr<NativeView>>& native_views() {
  static std::vector<std::shared_ptr<NativeView>> views;
  return views;
}

std::string native_view_kind_name(int32_t kind, const std::string& source) {
  // Kind 1 covers both players and the source's prefix tells them apart: audio/mpeg gives audio,
  // while a source without that prefix gives video.
  if (kind == 1) return source.rfind("audio/", 0) == 0 ? "audio" : "video";
  if (kind == 2) return "web";
  if (kind == 3) return "site";
  return "kind " + std::to_string(kind);
}

const char* touch_mode_name(int32_t mode) {
  static const char* const names[] = {"all", "through", "pinch", "vertical"};
  // A mode outside 0 to 3 reads as the first name, so the index stays inside the table.
  return names[mode >= 0 && mode <= 3 ? mode : 0];
}

std::shared_ptr<NativeView> NativeView::open(int32_t kind, const std::string& source,
                                             RangeHandler range_handler, SiteHandler site_handler) {
  auto v = std::make_shared<NativeView>();
  v->kind = kind;
  v->range_handler = std::move(range_handler);
  v->site_handler = std::move(site_handler);
  // The hooks go in before the host opens the view, so they are in place for its first report.
  native_views_install();
  v->id = open_native_view(kind, source);
  v->window = v->told_window = host_current_window();
  if (kind == 3) {
    v->page_path = source;
    v->loading = true;
  }
  // An id of 0 means the host opened nothing. The caller still gets an object, with state -1, but
  // it stays out of the list and so out of the per-frame work.
  if (v->id == 0) {
    v->state.set(-1);
    return v;
  }
  native_views().push_back(v);
  // The time is not known here. If the view already plays, -1 leaves playing_since negative, and
  // the next refresh that finds it playing stores a real time.
  v->refresh_player(-1.0);
  // The site's limits for the host: a request waiting this long for its head is late, an answer
  // piling up past this many bytes is slow.
  if (kind == 3)
    host_view_command(v->id, 3, bytes_of(R"({"head_wait_ms":60000,"backlog":33554432})"));
  return v;
}

void NativeView::close() {
  if (closed) return;
  // Set before any callback runs, so a cancel function that calls close again returns at once.
  closed = true;
  // The map is moved aside because a cancel function may reach back into pending_ranges while this
  // loop runs.
  auto ranges = std::move(pending_ranges);
  pending_ranges.clear();
  for (auto& [n, cancel] : ranges) cancel();
  if (id == 0) return;
  close_at_host(id);
  auto& order = told_view_order();
  // Taking the id out keeps the remembered order valid: after 4, 7, 9 was told, closing 7 leaves
  // 4, 9, which matches the next frame and sends nothing.
  order.erase(std::remove(order.begin(), order.end(), id), order.end());
  finish_request(6, id, true);
  // Last: the list may hold the only reference, and this view goes with it.
  auto& list = native_views();
  list.erase(std::remove_if(list.begin(), list.end(), [&](auto& v) { return v.get() == this; }),
             list.end());
}

// State 2 is the one that counts as playing. playing_since keeps the time of the first refresh
// that saw it and falls back to -1 as soon as another state is reported.
void NativeView::refresh_player(double now_ms) {
  if (closed || id == 0) return;
  std::array<double, 10> at{};
  int32_t s = host_player_info(id, at);
  log_player_info(id, s, at);
  if (s != 2)
    playing_since = -1.0;
  else if (playing_since < 0)
    playing_since = now_ms;
  // One batch: readers see the report and the state together.
  batch_begin();
  for (size_t i = 0; i < at.size(); ++i) info[i].set(at[i]);
  state.set(s);
  batch_end();
}

void NativeView::answer_ranges() {
  if (closed || !range_handler) return;
  // At most 64 events are taken per call, so a busy view cannot hold up the frame; what remains is
  // left for the next call.
  for (int i = 0; i < 64; ++i) {
    std::array<double, 2> out{};
    int32_t n = host_view_take_event(id, out);
    if (n == 0) break;
    // The number's sign tells the event: 5 opens request 5, -5 withdraws it, and 0 means nothing
    // is waiting. Withdrawing a request that is not pending does nothing.
    if (n < 0) {
      auto it = pending_ranges.find(-n);
      if (it != pending_ranges.end()) {
        // Moved out and erased first, so the entry is already gone if the cancel function comes
        // back to this view.
        auto cancel = std::move(it->second);
        pending_ranges.erase(it);
        cancel();
      }
      continue;
    }
    // Both flags are shared with the reply, because the handler may answer before it returns, when
    // no entry for the request exists yet.
    auto done = std::make_shared<bool>(false), cancelled = std::make_shared<bool>(false);
    // The reply can be kept by the app for long, so it holds the view weakly. A view that is not
    // in the list leaves this empty, and its replies are dropped.
    std::weak_ptr<NativeView> self;
    for (auto& v : native_views())
      if (v.get() == this) self = v;
    int32_t view_id = id;
    RangeReply reply = [self, done, cancelled, n, view_id](const Bytes& b, double total,
                                                           bool more) {
      auto v = self.lock();
      // Nothing goes to the host after the last piece, after a cancel or once the view is closed
      // or gone.
      if (*done || *cancelled || !v || v->closed) return;
      if (!more) {
        *done = true;
        v->pending_ranges.erase(n);
      }
      note_view_answer(view_id);
      host_view_answer_request(view_id, n, b, total, more);
    };
    std::function<void()> cancel = range_handler(out[0], static_cast<int32_t>(out[1]), reply);
    // The handler finished during the call, so storing a cancel function now would leave an entry
    // that no reply removes.
    if (*done) continue;
    // The flag is raised before the handler's own cancel runs, so a reply made from inside it is
    // already ignored.
    pending_ranges[n] = [cancelled, cancel] {
      *cancelled = true;
      if (cancel) cancel();
    };
  }
}

// Asks the host once, then reads the text until it is there, and keeps the parsed list for later
// calls. The answer is empty while the text has not arrived.
std::optional<std::vector<std::optional<double>>> NativeView::read_text_list() {
  if (closed || id == 0) return std::nullopt;
  if (!text_list_asked) {
    text_list_asked = true;
    host_player_command(id, 20, 0);
  }
  if (text_list) return text_list;
  std::optional<String> text = text_property(id, 1);
  if (!text) return std::nullopt;
  std::vector<std::optional<double>> list;
  std::string t = host_text::to_utf8(*text);
  for (size_t from = 0;;) {
    size_t comma = t.find(',', from);
    std::optional<JsonValue> n =
        parse_json(t.substr(from, comma == std::string::npos ? std::string::npos : comma - from));
    // An entry that is not a number keeps its place as an empty one, so positions still match the
    // host's list: 1.5,x,3 becomes 1.5, nothing, 3.
    list.push_back(n && n->is_number() ? std::optional<double>(n->number) : std::nullopt);
    if (comma == std::string::npos) break;
    from = comma + 1;
  }
  text_list = std::move(list);
  return text_list;
}

void native_views_frame_start(double now_ms) {
  // A copy of the list, so views stay alive and the loop stays valid if a reader woken here opens
  // or closes one.
  auto views = native_views();
  for (auto& v : views)
    if (v->text_list_asked && !v->text_list && v->read_text_list()) v->text_list_ready.set(1);
  if (views_with_events.empty()) return;
  // Taken out before the refresh, so an event noted while it runs waits for the next frame. The
  // clear that follows gives the moved-from vector a known state.
  std::vector<int32_t> ids = std::move(views_with_events);
  views_with_events.clear();
  for (auto& v : views)
    if (!v->closed && std::find(ids.begin(), ids.end(), v->id) != ids.end())
      v->refresh_player(now_ms);
}

void native_views_install() {
  static bool installed = false;
  if (installed) return;
  installed = true;
  frame_step_hooks().frame_start = [](double now) { native_views_frame_start(now); };
  frame_step_hooks().tell_views = [](WindowTree& tree) {
    if (native_views().empty()) return;
    int32_t window = host_current_window();
    std::shared_ptr<Tree> view_tree = current_view_tree;
    std::vector<RaisedRegion> regions;
    // This call also sets above_from on the window's views, which clip_native_views reads, so it
    // has to come before tell_native_views.
    if (view_tree) regions = raised_regions(*view_tree, window);
    VisibleRegion visible = [view_tree](NodeId id) -> std::optional<std::vector<Edges>> {
      // No tree means the visibility is unknown and nothing is cut for it, whereas an empty list
      // means that nothing shows.
      if (!view_tree) return std::nullopt;
      // A node of this tree that is gone is visible nowhere.
      if (!view_tree->is_live(id)) return std::vector<Edges>{};
      return node_visible_region(*view_tree, id);
    };
    tell_native_views(
        tree.instances.numbers, tree.instances.count, ui_zoom(), window,
        [&](const NativeView& v) { return clip_native_views(v, regions, visible); }, tree.scale);
  };
  host_said_hooks().serve_view_requests = [](int32_t id) {
    // Requests can be served outside the frame through this hook. The copied list keeps the view
    // alive should its handler close it.
    auto views = native_views();
    for (auto& v : views)
      if (v->id == id && !v->closed && (v->site_handler || v->on_said)) on_site_view_event(*v);
  };
}

// ---- site views ----

void SiteResponse::head(int32_t status, const std::vector<std::pair<std::string, std::string>>& h) {
  // The head goes out once at most, and not after the end or after the host has given the request
  // up.
  if (head_sent || finished || gone) return;
  head_sent = true;
  // Headers travel as a list of pairs rather than an object, so their order and repeated names
  // such as Set-Cookie survive.
  JsonValue list = JsonValue::array();
  for (auto& [name, value] : h) {
    JsonValue pair = JsonValue::array();
    pair.items.push_back(JsonValue::of_text(name));
    pair.items.push_back(JsonValue::of_text(value));
    list.items.push_back(std::move(pair));
  }
  host_view_answer_head(view, request, status, host_text::from_utf8(write_json(list)));
}

void SiteResponse::write(const Bytes& bytes) {
  if (finished || gone || bytes.empty()) return;
  host_view_append_response(view, request, bytes);
}

void SiteResponse::end(const Bytes& last) {
  if (finished || gone) return;
  // Set before the host is told, so a repeated end or a late write does nothing. The entry in
  // pending_answers is left for on_site_view_event to sweep.
  finished = true;
  note_view_answer(view);
  host_view_end_answer(view, request, last);
}

namespace {

int32_t int_member(const JsonValue& v, std::string_view key) {
  const JsonValue* m = v.is_object() ? v.find_number(key) : nullptr;
  // -1 stands for a missing member, so callers treat a negative number and no number alike.
  return m ? static_cast<int32_t>(m->number) : -1;
}

}  // namespace

// Drains the messages waiting for one view, then reads its page state. The result says whether
// that state changed, not whether messages came. Each message is tried as said, gone, late or
// slow, leave and finally req, and one that fits none is skipped.
bool on_site_view_event(NativeView& view) {
  bool said = false;
  for (int i = 0; i < 64; ++i) {
    std::string text = host_text::to_utf8(host_view_take_message(view.id));
    if (text.empty()) break;
    log_site_event(view.id, text);
    std::optional<JsonValue> m = parse_json(text);
    if (!m || !m->is_object()) continue;
    if (const JsonValue* s = m->find_string("said")) {
      if (view.on_said) view.on_said(s->text);
      said = true;
      continue;
    }
    if (int32_t r = int_member(*m, "gone"); r >= 0) {
      auto it = view.pending_answers.find(r);
      if (it != view.pending_answers.end()) {
        // A copy of the pointer keeps the answer alive past the erase. gone is set before on_gone
        // runs, so whatever the app still writes from there is dropped.
        auto answer = it->second;
        view.pending_answers.erase(it);
        answer->gone = true;
        answer->on_gone();
      }
      continue;
    }
    const JsonValue* late = m->find_number("late");
    const JsonValue* slow = m->find_number("slow");
    if (!late && !slow) {
      if (const JsonValue* leave = m->find("leave")) {
        // A leave without a text still reaches the app, as an empty string.
        view.on_leave(leave->is_string() ? leave->text : std::string());
        continue;
      }
      int32_t r = int_member(*m, "req");
      if (r < 0 || !m->find_number("req")) continue;
      SiteRequest req;
      if (const JsonValue* s = m->find_string("method")) req.method = s->text;
      if (const JsonValue* s = m->find_string("path")) req.path = s->text;
      if (const JsonValue* list = m->find_array("headers"))
        for (const JsonValue& pair : list->items)
          if (pair.is_array() && pair.items.size() == 2 && pair.items[0].is_string() &&
              pair.items[1].is_string())
            req.headers.emplace_back(pair.items[0].text, pair.items[1].text);
      if (const JsonValue* p = m->find_bool("page")) req.page = p->boolean;
      // Without a handler the request is neither stored nor answered here.
      if (!view.site_handler) continue;
      auto response = std::make_shared<SiteResponse>();
      response->view = view.id;
      response->request = r;
      // Stored before the handler runs, so a later gone, late or slow message can find the answer.
      // One finished inside the handler is swept after the loop.
      view.pending_answers[r] = response;
      if (req.method != "GET" && req.method != "HEAD")
        req.body = serve_view_request_body(view.id, r);
      view.site_handler(req, response);
      continue;
    }
    int32_t r = static_cast<int32_t>((late ? late : slow)->number);
    auto it = view.pending_answers.find(r);
    if (it == view.pending_answers.end() || it->second->finished || it->second->gone) continue;
    auto answer = it->second;
    // A late request with no head yet gets a whole 502 answer made from late_body. A slow one is
    // cut short with slow_tail, and a late message for an answer whose head is out changes
    // nothing.
    if (late && !answer->head_sent) {
      answer->head(502, {{"Content-Type", "text/plain; charset=utf-8"}});
      answer->write(bytes_of(view.late_body));
      answer->end({});
    } else if (slow) {
      answer->end(view.slow_tail);
    }
    // The answer was ended here and not by the app, so on_gone tells the app to stop producing it.
    if (answer->finished) {
      answer->gone = true;
      view.pending_answers.erase(r);
      answer->on_gone();
    }
  }
  // What on_said changed may need drawing, so a frame is asked for once, however many messages
  // said something.
  if (said) host_request_frame();
  for (auto it = view.pending_answers.begin(); it != view.pending_answers.end();)
    it = it->second->finished ? view.pending_answers.erase(it) : std::next(it);
  std::string state = native_view_page_state(view.id);
  std::optional<JsonValue> s = state.empty() ? std::nullopt : parse_json(state);
  if (!s || !s->is_object()) return false;
  auto flag = [&](std::string_view key) {
    // A missing flag reads as false.
    const JsonValue* b = s->find_bool(key);
    return b && b->boolean;
  };
  std::string path = view.page_path, title = view.title;
  // An empty path keeps the last known one, while a title that is present replaces the old one
  // even when empty.
  if (const JsonValue* p = s->find_string("path"); p && !p->text.empty()) path = p->text;
  if (const JsonValue* t = s->find_string("title")) title = t->text;
  bool back = flag("back"), forward = flag("forward"), loading = flag("loading");
  bool frame = flag("frame");
  // Stored but left out of the comparison below, so a change in cookies alone neither lays out
  // again nor bumps page_version.
  view.has_cookies = flag("cookies");
  bool changed = path != view.page_path || back != view.can_back || forward != view.can_forward ||
                 loading != view.loading || title != view.title || frame != view.in_frame;
  view.page_path = path;
  view.title = title;
  view.can_back = back;
  view.can_forward = forward;
  view.loading = loading;
  view.in_frame = frame;
  if (changed) {
    mark_layout_dirty_for(
        "view " + std::to_string(view.id) + "'s page (where it is, its title, whether it loads)",
        "native view page state");
    // The old number is read untracked, so a reader that happens to be running does not subscribe
    // to the value being bumped.
    view.page_version.set(view.page_version.untracked() + 1);
  }
  return changed;
}

// ---- what the draw log may show ----

bool is_sensitive_name(const std::string& name) {
  std::string n = lower_ascii(name);
  if (n == "cookie" || n == "set-cookie") return true;
  // The parts match anywhere in the lowered name, so X-Api-Key is caught, and so is monkey.
  for (const char* part : {"auth", "token", "key", "secret", "session", "password", "sig"})
    if (n.find(part) != std::string::npos) return true;
  return false;
}

// Replaces the values of sensitive names and leaves the rest in order: /a?x=1&token=abc becomes
// /a?x=1&token=-. A piece without an equals sign stays as it is.
std::string redact_query(const std::string& path) {
  size_t q = path.find('?');
  if (q == std::string::npos) return path;
  std::string out = path.substr(0, q + 1);
  std::string rest = path.substr(q + 1);
  size_t from = 0;
  bool first = true;
  for (;;) {
    size_t amp = rest.find('&', from);
    std::string piece =
        rest.substr(from, amp == std::string::npos ? std::string::npos : amp - from);
    size_t eq = piece.find('=');
    if (eq != std::string::npos && is_sensitive_name(piece.substr(0, eq)))
      piece = piece.substr(0, eq) + "=-";
    out += (first ? "" : "&") + piece;
    first = false;
    if (amp == std::string::npos) break;
    from = amp + 1;
  }
  return out;
}

namespace {

// Answers whether anything was taken out.
bool redact_json(JsonValue& v) {
  bool changed = false;
  if (v.is_object()) {
    for (auto& [key, value] : v.members) {
      if (is_sensitive_name(key)) {
        // A value that is already a dash does not count as a change, so redacting twice reports
        // nothing the second time. Otherwise the whole value goes, nested objects included.
        if (!(value.is_string() && value.text == "-")) changed = true;
        value = JsonValue::of_text("-");
      } else {
        // The call stands left of the || on purpose: the other way round, members after the first
        // change would be skipped.
        changed = redact_json(value) || changed;
      }
    }
  } else if (v.is_array()) {
    for (JsonValue& item : v.items) changed = redact_json(item) || changed;
  }
  return changed;
}

}  // namespace

std::string redact_body(const std::string& bytes) {
  // If nothing was taken out, the original bytes come back, with their spacing and member order
  // untouched.
  if (std::optional<JsonValue> v = parse_json(bytes); v && v->is_object())
    return redact_json(*v) ? write_json(*v) : bytes;
  // A space or a line break marks the body as prose rather than a form. As a form,
  // user=a&password=b becomes user=a&password=-.
  if (bytes.find('=') != std::string::npos && bytes.find(' ') == std::string::npos &&
      bytes.find('\n') == std::string::npos) {
    // A form reads like a query without its path.
    std::string out = redact_query("?" + bytes).substr(1);
    return out;
  }
  // Other text is tested as a whole, so a sensitive word anywhere in it replaces all of it with a
  // dash.
  if (is_sensitive_name(bytes)) return "-";
  return bytes;
}

std::string redact_site_event(const std::string& text) {
  std::optional<JsonValue> v = parse_json(text);
  // The dash comes back inside quotes, so the result is still JSON and log_site_event can parse
  // it.
  if (!v || !v->is_object()) return "\"-\"";
  for (auto& [key, value] : v->members) {
    if (key == "headers" && value.is_array()) {
      for (JsonValue& pair : value.items)
        if (pair.is_array() && pair.items.size() == 2 && pair.items[0].is_string() &&
            is_sensitive_name(pair.items[0].text))
          pair.items[1] = JsonValue::of_text("-");
    } else if (key == "path" && value.is_string()) {
      value.text = redact_query(value.text);
    }
  }
  return write_json(*v);
}

// ---- told per frame ----

std::vector<Edges> subtract_rects(const Edges& r, const std::vector<Edges>& list) {
  // Written as negated comparisons so that a rectangle with a NaN edge counts as empty too.
  auto empty = [](const Edges& e) { return !(e[0] < e[2]) || !(e[1] < e[3]); };
  std::vector<Edges> pieces;
  if (!empty(r)) pieces.push_back(r);
  for (const Edges& s : list) {
    std::vector<Edges> next;
    for (const Edges& p : pieces) {
      Edges o{std::max(p[0], s[0]), std::max(p[1], s[1]), std::min(p[2], s[2]),
              std::min(p[3], s[3])};
      if (empty(o)) {
        next.push_back(p);
        continue;
      }
      // The strips above and below take the full width and the side pieces just the overlap's
      // height, so the parts do not overlap. Cutting 4,4,6,6 out of 0,0,10,10 leaves 0,0,10,4 and
      // 0,6,10,10 and 0,4,4,6 and 6,4,10,6.
      for (const Edges& part : {Edges{p[0], p[1], p[2], o[1]}, Edges{p[0], o[3], p[2], p[3]},
                                Edges{p[0], o[1], o[0], o[3]}, Edges{o[2], o[1], p[2], o[3]}})
        if (!empty(part)) next.push_back(part);
    }
    pieces = std::move(next);
  }
  return pieces;
}

// Collects the rectangles where the host's view must be cut away because the app's own paint hides
// it: first the parts of its clip where its node does not show, then what is raised above it.
// Results may overlap or be empty; tell_native_views drops the empty ones.
std::vector<Edges> clip_native_views(const NativeView& view,
                                     const std::vector<RaisedRegion>& regions,
                                     const VisibleRegion& visible) {
  const auto& a = view.placement;
  Edges c{a[4], a[5], a[6], a[7]};
  std::vector<Edges> out;
  if (view.node && visible) {
    if (std::optional<std::vector<Edges>> shown = visible(*view.node)) {
      std::vector<Edges> hidden = subtract_rects(c, *shown);
      out.insert(out.end(), hidden.begin(), hidden.end());
    }
  }
  auto cut = [](const Edges& r, const Edges& by) {
    return Edges{std::max(r[0], by[0]), std::max(r[1], by[1]), std::min(r[2], by[2]),
                 std::min(r[3], by[3])};
  };
  // Regions before above_from belong to layers no higher than the view's own and must not cut it.
  // A negative value starts at the first region.
  for (size_t i = std::max<int32_t>(0, view.above_from); i < regions.size(); ++i) {
    const RaisedRegion& r = regions[i];
    if (!r.owned) {
      out.push_back(r.edges);
      continue;
    }
    Edges e = r.placed ? r.edges : Edges{0, 0, 0, 0};
    std::optional<std::vector<Edges>> shown = r.layer && visible ? visible(*r.layer) : std::nullopt;
    // With no answer about the layer's visibility the whole region is cut; with one, just the
    // parts that show.
    if (!shown) {
      out.push_back(e);
      continue;
    }
    for (const Edges& part : *shown) out.push_back(cut(e, part));
  }
  return out;
}

std::optional<std::vector<Edges>> node_visible_region(const Tree& tree, NodeId id) {
  if (!tree.is_live(id)) return std::nullopt;
  auto box = [&](int32_t slot) {
    const Node& n = tree.node(slot);
    PlacedBox b = tree.window_rect(slot, false);
    // Sizes are scaled and positions are not: x 10, width 100 and scale 1.5 put the right edge at
    // 160.
    return Edges{b.x, b.y, b.x + n.placed_width * b.scale, b.y + n.placed_height * b.scale};
  };
  Edges e = box(id.slot);
  // Walks up to the root, shrinking the rectangle at each ancestor that clips. One hidden ancestor
  // ends the walk with an empty list, which differs from the no-answer given for a dead node.
  for (int32_t p = tree.node(id.slot).parent; p >= 0; p = tree.node(p).parent) {
    const Node& n = tree.node(p);
    if (n.hides || n.not_shown) return std::vector<Edges>{};
    if (!n.clips && !n.paint.clips) continue;
    Edges c = box(p);
    e = {std::max(e[0], c[0]), std::max(e[1], c[1]), std::min(e[2], c[2]), std::min(e[3], c[3])};
  }
  if (!(e[0] < e[2]) || !(e[1] < e[3])) return std::vector<Edges>{};
  return std::vector<Edges>{e};
}

std::vector<RaisedRegion> raised_regions(const Tree& tree, int32_t window) {
  if (tree.nodes.empty()) return {};
  // The root's children are the tree's layers, painted by layer number and then in order: each
  // one lies over the views of the layers before it.
  std::vector<std::pair<int32_t, int32_t>> layers;  // layer number, root slot
  for (int32_t c : tree.children_of(0)) {
    const Node& n = tree.node(c);
    if (n.alive && !n.hides && !n.not_shown) layers.emplace_back(tree.layer_of(c), c);
  }
  std::stable_sort(layers.begin(), layers.end(),
                   [](const auto& a, const auto& b) { return a.first < b.first; });
  std::vector<RaisedRegion> out;
  std::vector<size_t> from;  // the layer's place in paint order, per region
  for (size_t i = 0; i < layers.size(); ++i) {
    NodeId id{layers[i].second, tree.node(layers[i].second).generation};
    std::optional<std::vector<Edges>> shown = node_visible_region(tree, id);
    // A layer that shows nothing adds no region, so places in out and in layers drift apart; from
    // records which layer each region came from.
    if (!shown || shown->empty()) continue;
    RaisedRegion r;
    r.edges = shown->front();
    r.owned = true;
    r.layer = id;
    out.push_back(r);
    from.push_back(i);
  }
  for (auto& v : native_views()) {
    if (v->closed || v->window != window) continue;
    // The default lies past the last region, so a view without a live node is cut by none of them.
    v->above_from = static_cast<int32_t>(out.size());
    if (!v->node || !tree.is_live(*v->node)) continue;
    int32_t root = tree.layer_root(v->node->slot);
    for (size_t i = 0; i < layers.size(); ++i) {
      if (layers[i].second != root) continue;
      // Finds the first region of a later layer. With from holding 0, 2, 3 and the view in layer 2
      // the answer is 2, so only the region of layer 3 cuts it.
      v->above_from =
          static_cast<int32_t>(std::upper_bound(from.begin(), from.end(), i) - from.begin());
      break;
    }
  }
  return out;
}

namespace {

constexpr int kStride = 60;

void adjust_view_placements(const std::map<int32_t, int>& map, std::span<const double> inst) {
  for (auto& v : native_views()) {
    auto it = map.find(v->id);
    // A laid size of zero would divide by zero below, so such a view keeps its placement.
    if (v->closed || it == map.end() || v->laid_rect[2] <= 0 || v->laid_rect[3] <= 0) continue;
    const double* p = inst.data() + size_t(it->second) * kStride;
    // Scale and offset that carry the laid rectangle onto the painted one. Laid 10,20,100,50 and
    // painted 30,20,200,100 give a scale of 2 and offsets of 10 and -20.
    double sx = p[2] / v->laid_rect[2], sy = p[3] / v->laid_rect[3];
    double tx = p[0] - sx * v->laid_rect[0], ty = p[1] - sy * v->laid_rect[1];
    if (sx == 1 && sy == 1 && tx == 0 && ty == 0) continue;
    auto& a = v->placement;
    a[0] = sx * a[0] + tx;
    a[1] = sy * a[1] + ty;
    a[2] = sx * a[2];
    a[3] = sy * a[3];
    // The moved clip is also held inside the clip painted with the instance, so it can shrink but
    // not reach beyond it.
    a[4] = std::max(sx * a[4] + tx, p[16]);
    a[5] = std::max(sy * a[5] + ty, p[17]);
    a[6] = std::min(sx * a[6] + tx, p[18]);
    a[7] = std::min(sy * a[7] + ty, p[19]);
    for (int i = 8; i < 12; ++i) a[i] *= std::min(sx, sy);
  }
}

void tell_view_stacking(const std::map<int32_t, int>& map, int32_t window) {
  std::vector<std::pair<int, int32_t>> painted;
  for (auto& v : native_views())
    if (!v->closed && v->window == window && v->id > 0 && map.count(v->id))
      painted.emplace_back(map.at(v->id), v->id);
  // Sorting by instance index gives paint order, the lowest view first.
  std::sort(painted.begin(), painted.end());
  std::vector<int32_t> ids;
  for (auto& [at, id] : painted) ids.push_back(id);
  if (ids == told_view_order()) return;
  told_view_order() = ids;
  // One view has nothing to be stacked against. Otherwise the whole list is sent in order, even if
  // a single view moved.
  if (ids.size() >= 2)
    for (int32_t id : ids) host_view_command(id, 5, {});
  if (draw_log_enabled()) {
    std::string line = "VIEWSTACKTOLD";
    for (int32_t id : ids) line += " " + std::to_string(id);
    draw_log_line(host_text::from_utf8(line));
  }
}

}  // namespace

void tell_native_views(std::span<const double> inst, int32_t count, double zoom, int32_t window,
                       const std::function<std::vector<Edges>(const NativeView&)>& covered,
                       double tree_scale) {
  if (native_views().empty()) return;
  std::map<int32_t, int> map;
  // The second test stops before an instance that the span does not hold in full, even if count
  // promises more.
  for (int i = 0; i < count && size_t(i + 1) * kStride <= inst.size(); ++i) {
    const double* p = inst.data() + size_t(i) * kStride;
    // Slot 5 holding 9 marks the instance of a host view, and slot 20 less the base gives its id.
    // If an id appears twice, the later instance wins.
    if (p[5] == 9) map[static_cast<int32_t>(p[20]) - view_place_base] = i;
  }
  // Placements must be final before the loop below, as both the cut-outs and the host's rectangle
  // are taken from them.
  adjust_view_placements(map, inst);
  tell_view_stacking(map, window);
  auto views = native_views();
  for (auto& v : views) {
    if (v->closed || v->window != window) continue;
    bool visible = map.count(v->id) > 0;
    bool changed =
        visible != v->told_visible || zoom != v->told_scale || v->told_window != v->window;
    if (zoom != v->told_scale && v->touch_mode != 0) {
      // The command carries the mode's name and a length that follows the zoom: mode 2 at zoom 1.5
      // sends pinch 9.
      std::string mode = std::string(touch_mode_name(v->touch_mode)) + " " + number_text(6 * zoom);
      host_view_command(v->id, 2, bytes_of(mode));
    }
    if (v->kind == 2 || v->kind == 3) {
      // The app's zoom and the view's own multiply. This is told even while the page is hidden, so
      // it has the right size when it shows.
      double page_zoom = zoom * v->zoom;
      if (page_zoom != v->told_zoom) {
        v->told_zoom = page_zoom;
        host_player_command(v->id, 8, page_zoom);
      }
    }
    if (visible) {
      // Differences up to 0.01 are taken as rounding and do not cause a new placement by
      // themselves.
      for (int i = 0; i < 12; ++i)
        if (std::abs(v->placement[i] - v->told_placement[i]) > 0.01) changed = true;
      Edges c{v->placement[4], v->placement[5], v->placement[6], v->placement[7]};
      std::string text;
      int written = 0;
      for (const Edges& r : covered ? covered(*v) : std::vector<Edges>{}) {
        Edges o{std::max(r[0], c[0]), std::max(r[1], c[1]), std::min(r[2], c[2]),
                std::min(r[3], c[3])};
        if (!(o[0] < o[2]) || !(o[1] < o[3])) continue;
        // Four numbers per rectangle, in the host's zoomed units: 1,2,3,4 at zoom 2 adds 2 4 6 8.
        // After 32 rectangles the rest are left out.
        for (double e : o) text += (text.empty() ? "" : " ") + number_text(e * zoom);
        if (++written == 32) break;
      }
      // An empty text is sent as well when it differs, which is how earlier cut-outs are taken
      // back.
      if (text != v->told_cutouts) {
        v->told_cutouts = text;
        host_view_command(v->id, 4, bytes_of(text));
      }
    }
    if (changed) {
      // The record of what was told is updated together with the call, so the next frame compares
      // against what the host now has.
      v->told_placement = v->placement;
      v->told_window = v->window;
      v->told_scale = zoom;
      v->told_visible = visible;
      const auto& a = v->placement;
      if (visible && draw_log_enabled()) {
        std::string line = "VIEWTOLD " + std::to_string(v->id);
        double most = std::max({a[8], a[9], a[10], a[11]});
        for (double n :
             {a[0], a[1], a[2], a[3], a[4], a[5], a[6], a[7], most, a[8], a[9], a[10], a[11]})
          line += " " + number_text(n * tree_scale);
        draw_log_line(host_text::from_utf8(line));
      }
      ViewClip clip{a[4] * zoom, a[5] * zoom, a[6] * zoom,  a[7] * zoom,
                    a[8] * zoom, a[9] * zoom, a[10] * zoom, a[11] * zoom};
      host_place_view(v->id, a[0] * zoom, a[1] * zoom, a[2] * zoom, a[3] * zoom, clip, visible);
    }
    // The app's handlers run last, once this view's place is told. If one closes the view, the
    // copied list keeps it alive and answer_ranges returns at once.
    if (v->site_handler || v->on_said) on_site_view_event(*v);
    v->answer_ranges();
  }
}

}  // namespace ulra
