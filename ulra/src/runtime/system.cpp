/*
 * Carries events from the host to the program. Both entry points, one for the frame start and one
 * between frames, pull the waiting events and offer them to note handlers first; what these
 * decline waits in a shared queue until run_queued_host_events passes it to the message handlers.
 * Events tagged "system" are also split into typed notices, some of which set process-wide signals
 * such as insets, fold and tray. Log lines go through a redaction step, and a counter keeps an
 * event that meets both rounds from being logged twice.
 */
#include "runtime/system.h"

#include <algorithm>
#include <cctype>

#include "frame_watch/frame_watch.h"
#include "hostapi/host_text.h"
#include "hostapi/plain_facades.h"
#include "runtime/event_scope.h"
#include "runtime/host_questions.h"
#include "runtime/hostcall.h"
#include "signals/graph.h"
#include "window/draw_log.h"
#include "window/frame_state.h"

namespace ulra {

std::map<String, MessageHandler> message_handlers;
std::map<String, NoteHandler> note_handlers;
std::vector<HostEvent> queued_host_events;
int32_t host_events_handled = 0;

namespace {

int32_t g_lines_written = 0;
int g_scroll_log = -1;

std::vector<HostEvent> take_from_host() {
  std::vector<HostEvent> out;
  if (host_take_events() <= 0) return out;
  while (std::optional<HostEvent> e = host_next_event()) out.push_back(std::move(*e));
  return out;
}

void write_msg_line(const HostEvent& e) {
  draw_log_line(host_text::from_utf8("MSG " + describe_host_event(e)));
}

bool lower_contains(const std::string& text, std::string_view part) {
  std::string lower(text);
  for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return lower.find(part) != std::string::npos;
}

// Names whose value is never written, whatever its kind.
bool secret_name(const std::string& key) {
  std::string lower(key);
  for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  if (lower == "cookie" || lower == "set-cookie") return true;
  // The parts match anywhere in the name, so harmless names are hidden too: "monkey" contains
  // "key" and "author" contains "auth".
  for (std::string_view part : {"auth", "token", "key", "secret", "session", "password", "sig"})
    if (lower_contains(lower, part)) return true;
  return false;
}

// Keys whose strings are the host's own words (kinds, menu actions, size classes), not
// content from outside the program.
bool own_words_key(const std::string& key) {
  static const char* const keys[] = {"kind",  "type",   "menu", "nav",   "width", "height", "hinge",
                                     "state", "action", "mode", "phase", "role",  "tray"};
  for (const char* k : keys)
    if (key == k) return true;
  return false;
}

// Walks the value together with the key it was found under. A secret key hides its whole subtree,
// numbers included; elsewhere numbers, booleans and nulls pass, and strings show only under the
// listed keys. {"kind":"open","path":"a","token":5} keeps "open" and turns the other two into "-".
// The root comes with an empty key, so a bare string is hidden.
JsonValue redacted(const JsonValue& v, const std::string& key) {
  if (!key.empty() && secret_name(key)) return JsonValue::of_text("-");
  switch (v.kind) {
    case JsonKind::String:
      return own_words_key(key) ? v : JsonValue::of_text("-");
    case JsonKind::Array: {
      JsonValue out = JsonValue::array();
      // Items inherit their array's key: a list of paths stays hidden, a list of kinds shows.
      for (const JsonValue& item : v.items) out.items.push_back(redacted(item, key));
      return out;
    }
    case JsonKind::Object: {
      JsonValue out = JsonValue::object();
      // Each member is judged by its own key, so {"menu":{"title":"x"}} hides the title although a
      // string directly under "menu" would show.
      for (const auto& [k, m] : v.members) out.members.emplace_back(k, redacted(m, k));
      return out;
    }
    default:
      return v;
  }
}

SystemSaid said_of(SystemSaid::Kind kind) {
  SystemSaid s;
  s.kind = kind;
  return s;
}

// A missing value, a non-string and an unknown word all give 0, so 0 also stands for "not said".
int32_t size_class_of(const JsonValue* v) {
  if (v == nullptr || !v->is_string()) return 0;
  if (v->text == "medium") return 1;
  if (v->text == "expanded" || v->text == "regular") return 2;
  return 0;
}

}  // namespace

// A second handler for a tag replaces the first, and an empty one counts as none, since
// handle_host_event tests it before the call.
void on_message(const String& tag, MessageHandler handler) {
  message_handlers[tag] = std::move(handler);
}

void on_message_note(const String& tag, NoteHandler handler) {
  note_handlers[tag] = std::move(handler);
}

void take_host_events_now() {
  host_events_handled = 0;
  // No events is no outside event: counting one would make every frame look changed from
  // outside and no kept part could ever be put back.
  std::vector<HostEvent> events = take_from_host();
  if (!events.empty()) dispatch_host_events(std::move(events));
  if (!queued_host_events.empty()) frame_watch_poke();
}

void drain_host_events() {
  // While a frame is under way nothing is taken: the events stay with the host, and no handler
  // runs in the middle of the build.
  if (frame_building || in_frame) {
    frame_watch_poke();
    return;
  }
  std::vector<HostEvent> events = take_from_host();
  if (events.empty()) return;
  dispatch_host_events(std::move(events));
  if (!queued_host_events.empty()) frame_watch_poke_request();
}

void dispatch_host_events(std::vector<HostEvent> events) {
  log_event("messages", false, [&] { handle_host_event_note(events); });
}

// Offers an event to its tag's note handler: true means done, false sends it to the queue. With A
// taken, B declined and C after them, B and C are both queued and C is not offered, because
// handling it here would put it ahead of B.
void handle_host_event_note(std::vector<HostEvent>& events) {
  for (HostEvent& e : events) {
    frame_watch_count_message(e);
    if (queued_host_events.empty()) {
      auto it = note_handlers.find(e.tag);
      if (it != note_handlers.end() && it->second) {
        // The line goes out before the handler runs, so it stands ahead of whatever the handler
        // logs.
        bool written = draw_log_wanted();
        if (written) write_msg_line(e);
        if (it->second(e.text, e.bytes)) {
          ++host_events_handled;
          continue;
        }
        if (written) ++g_lines_written;
      }
    }
    queued_host_events.push_back(std::move(e));
  }
}

void run_queued_host_events() {
  if (queued_host_events.empty()) return;
  deliver_messages(
      queued_host_events, [](const HostEvent& e) { handle_host_event(e); },
      [](const std::function<void()>& body) { log_event("messages", false, body); });
}

// The order matters: "system" text sets the signals first, so a message handler registered for
// that tag reads the new values. An "a11y" event ends in its own branch and never reaches the
// message handlers.
void handle_host_event(const HostEvent& e) {
  bump_host_said();
  // The note round offers an event only while the queue is empty, so an event logged there is the
  // first in the queue, and this count stands for its line.
  if (g_lines_written > 0) {
    --g_lines_written;
  } else if (draw_log_wanted()) {
    write_msg_line(e);
  }
  if (e.tag == u"system") on_system_event(e.text);
  if (e.tag == u"a11y") {
    ++host_events_handled;
    if (access_action_handler()) access_action_handler()(e.text);
    return;
  }
  auto it = message_handlers.find(e.tag);
  if (it != message_handlers.end() && it->second) {
    ++host_events_handled;
    if (handled_message_hook()) handled_message_hook()(e.tag, e.text.size(), e.bytes.size());
    batch_begin();
    it->second(e.text, e.bytes);
    batch_end();
    return;
  }
  // The framework reads "system" events itself: an app needs no handler of its own for them.
  if (e.tag == u"system") return;
  host_log_line(u"MSG on " + e.tag + u": no handler for it (@ui.on_message): left");
}

std::string redact_event_text(std::string_view utf8) {
  std::optional<JsonValue> v = parse_json(utf8);
  if (!v) return "-";
  return write_json(redacted(*v, std::string()));
}

// The redacted JSON is written as a string inside the outer object, so a reader has to parse "j" a
// second time. Twelve bytes of data show as "12 bytes".
std::string describe_host_event(const HostEvent& e) {
  std::string out = "{\"c\":";
  write_json_string(out, host_text::to_utf8(e.tag));
  out += ",\"j\":";
  write_json_string(out, redact_event_text(host_text::to_utf8(e.text)));
  if (!e.bytes.empty()) {
    out += ",\"b\":";
    write_json_string(out, std::to_string(e.bytes.size()) + " bytes");
  }
  out += "}";
  return out;
}

// An absent member reads as 0, which a caller cannot tell from a real 0.
double json_get_number(const JsonValue& object, std::string_view key) {
  const JsonValue* v = object.find_number(key);
  return v ? v->number : 0.0;
}

std::string json_get_string(const JsonValue& object, std::string_view key) {
  const JsonValue* v = object.find_string(key);
  return v ? v->text : std::string();
}

// One text may carry several notices. They come out in the order of the checks below, not in that
// of the text: {"tray":"none","over":true} gives Over, then Tray. Text that is not a JSON object
// gives an empty list.
std::vector<SystemSaid> parse_system_said(const String& text) {
  std::vector<SystemSaid> out;
  std::optional<JsonValue> parsed = parse_json(host_text::to_utf8(text));
  if (!parsed || !parsed->is_object()) return out;
  const JsonValue& o = *parsed;
  if (const JsonValue* v = o.find_string("link")) {
    SystemSaid s = said_of(SystemSaid::Link);
    s.text = v->text;
    out.push_back(s);
  }
  if (const JsonValue* v = o.find_bool("over")) {
    SystemSaid s = said_of(SystemSaid::Over);
    s.flag = v->boolean;
    out.push_back(s);
  }
  if (const JsonValue* v = o.find_object("bars")) {
    SystemSaid s = said_of(SystemSaid::Bars);
    s.numbers = {json_get_number(*v, "top"), json_get_number(*v, "bottom"),
                 json_get_number(*v, "left"), json_get_number(*v, "right")};
    out.push_back(s);
  }
  if (const JsonValue* v = o.find_object("size_class")) {
    SystemSaid s = said_of(SystemSaid::SizeClass);
    s.first = size_class_of(v->find("width"));
    s.second = size_class_of(v->find("height"));
    out.push_back(s);
  }
  if (const JsonValue* v = o.find_object("fold")) {
    SystemSaid s = said_of(SystemSaid::Fold);
    std::string hinge = json_get_string(*v, "hinge");
    s.first = hinge == "closed" ? 1 : hinge == "half" ? 2 : hinge == "open" ? 3 : 0;
    // Without a divisions array the list stays empty, and the fold signal then loses its earlier
    // divisions.
    if (const JsonValue* d = v->find_array("divisions")) {
      for (const JsonValue& item : d->items) {
        if (!item.is_object()) continue;
        s.divisions.push_back({json_get_number(item, "x"), json_get_number(item, "y"),
                               json_get_number(item, "w"), json_get_number(item, "h")});
      }
    }
    out.push_back(s);
  }
  if (const JsonValue* v = o.find_object("shown")) {
    SystemSaid s = said_of(SystemSaid::Shown);
    s.away = json_get_number(*v, "away");
    out.push_back(s);
  }
  if (const JsonValue* v = o.find_object("install")) {
    const JsonValue* allow = v->find_bool("allow");
    // Only an allow that is true counts as allowed; a missing one gives InstallFailed, and just
    // that kind carries an error text.
    SystemSaid s =
        said_of(allow && allow->boolean ? SystemSaid::InstallAllowed : SystemSaid::InstallFailed);
    s.text = json_get_string(*v, "name");
    if (s.kind == SystemSaid::InstallFailed) s.error = json_get_string(*v, "error");
    out.push_back(s);
  }
  if (const JsonValue* v = o.find_bool("network"); v && v->boolean)
    out.push_back(said_of(SystemSaid::Network));
  if (const JsonValue* v = o.find_string("menu")) {
    SystemSaid s = said_of(SystemSaid::Menu);
    s.text = v->text;
    out.push_back(s);
  }
  if (const JsonValue* v = o.find_object("nav_action")) {
    SystemSaid s = said_of(SystemSaid::NavAction);
    s.numbers = {json_get_number(*v, "x"), json_get_number(*v, "y"), json_get_number(*v, "w"),
                 json_get_number(*v, "h")};
    out.push_back(s);
  }
  if (const JsonValue* v = o.find_string("nav")) {
    SystemSaid s = said_of(SystemSaid::Nav);
    s.text = v->text;
    out.push_back(s);
  }
  if (const JsonValue* v = o.find_string("tray")) {
    SystemSaid s = said_of(SystemSaid::Tray);
    s.text = v->text;
    out.push_back(s);
  }
  return out;
}

void on_system_event(const String& text) {
  for (const SystemSaid& s : parse_system_said(text)) {
    switch (s.kind) {
      case SystemSaid::Bars: {
        SystemInsets in{s.numbers[0], s.numbers[1], s.numbers[2], s.numbers[3]};
        system_insets().set(in);
        // The hook takes top, right, bottom, left, while the parsed numbers come as top, bottom,
        // left, right.
        if (tree_insets_hook()) tree_insets_hook()({in.top, in.right, in.bottom, in.left});
        break;
      }
      case SystemSaid::SizeClass:
        window_size_class().set(SizeClass{s.first, s.second});
        break;
      case SystemSaid::Fold:
        fold_state().set(FoldState{s.first, s.divisions});
        break;
      case SystemSaid::NavAction:
        // A rectangle without area clears the signal: {"nav_action":{}} reads as four zeros and
        // gives nullopt.
        if (s.numbers[2] > 0 && s.numbers[3] > 0) {
          nav_action_rect().set(SystemRect{s.numbers[0], s.numbers[1], s.numbers[2], s.numbers[3]});
        } else {
          nav_action_rect().set(std::nullopt);
        }
        break;
      case SystemSaid::Tray:
        tray_state_said().set(s.text == "shown"  ? tray_shown
                              : s.text == "none" ? tray_none
                                                 : host_tray_state());
        break;
      default:
        break;
    }
  }
}

// Made at the first call and never deleted, so it stays usable while other statics are destroyed
// at exit. The signals below do the same.
Signal<SystemInsets>& system_insets() {
  static auto* s = new Signal<SystemInsets>(SystemInsets{});
  return *s;
}
Signal<SizeClass>& window_size_class() {
  static auto* s = new Signal<SizeClass>(SizeClass{});
  return *s;
}
Signal<FoldState>& fold_state() {
  static auto* s = new Signal<FoldState>(FoldState{});
  return *s;
}
Signal<std::optional<SystemRect>>& nav_action_rect() {
  static auto* s = new Signal<std::optional<SystemRect>>(std::nullopt);
  return *s;
}

Signal<int32_t>& tray_state_said() {
  static auto* s = new Signal<int32_t>(tray_unknown);
  return *s;
}

std::function<void(const String&, size_t, size_t)>& handled_message_hook() {
  static std::function<void(const String&, size_t, size_t)> h;
  return h;
}

std::function<void(const String&)>& access_action_handler() {
  static std::function<void(const String&)> h;
  return h;
}
std::function<void(const std::array<double, 4>&)>& tree_insets_hook() {
  static std::function<void(const std::array<double, 4>&)> h;
  return h;
}

bool scroll_log_on() {
  // The environment is read once; the answer is kept until host_events_reset puts back -1.
  if (g_scroll_log < 0) g_scroll_log = host_env(u"ULRA_SCROLL_LOG") == u"1" ? 1 : 0;
  return g_scroll_log == 1;
}

// Sets the tray signal back to unknown but leaves the other signals and the installed hooks as
// they are.
void host_events_reset() {
  message_handlers.clear();
  note_handlers.clear();
  queued_host_events.clear();
  host_events_handled = 0;
  g_lines_written = 0;
  g_scroll_log = -1;
  tray_state_said().set(tray_unknown);
}

}  // namespace ulra
