#pragma once
// Host events: taken from the host at every frame start and between frames, offered to the
// note handler of their tag at once, otherwise queued and run in the next tree pass through
// the message handler of their tag. Also the "system" event parser and the signals it feeds.
#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "hostapi/host.h"
#include "json/json.h"
#include "signals/signal.h"

namespace ulra {

using MessageHandler = std::function<void(const String& text, const Bytes& bytes)>;
using NoteHandler = std::function<bool(const String& text, const Bytes& bytes)>;

extern std::map<String, MessageHandler> message_handlers;
extern std::map<String, NoteHandler> note_handlers;
extern std::vector<HostEvent> queued_host_events;
extern int32_t host_events_handled;

void on_message(const String& tag, MessageHandler handler);
void on_message_note(const String& tag, NoteHandler handler);

void take_host_events_now();
void drain_host_events();
void dispatch_host_events(std::vector<HostEvent> events);
void handle_host_event_note(std::vector<HostEvent>& events);
void run_queued_host_events();
void handle_host_event(const HostEvent& event);

// The event as a log line's JSON: {"c": tag, "j": text, "b": bytes}. Outside content never
// shows: the text is rewritten with every string "-" except under the few keys that carry
// the host's own words, every member with a secret-like name "-", a text that does not
// read as JSON "-" as a whole, and the bytes only as their count.
std::string describe_host_event(const HostEvent& event);
// The redaction of one JSON text as describe_host_event writes it.
std::string redact_event_text(std::string_view utf8);

double json_get_number(const JsonValue& object, std::string_view key);
std::string json_get_string(const JsonValue& object, std::string_view key);

struct SystemRect {
  double x{0}, y{0}, w{0}, h{0};
  bool operator==(const SystemRect&) const = default;
};
struct SystemSaid {
  enum Kind : int32_t {
    Shown,
    Link,
    Over,
    Bars,
    SizeClass,
    Fold,
    Network,
    InstallAllowed,
    InstallFailed,
    Menu,
    Nav,
    NavAction,
    Tray
  };
  Kind kind{Shown};
  std::string text, error;                    // link, menu, nav, tray, install name; install error
  bool flag{false};                           // over
  std::array<double, 4> numbers{0, 0, 0, 0};  // bars (top, bottom, left, right), nav action
  int32_t first{0}, second{0};                // size classes; fold hinge in first
  std::vector<SystemRect> divisions;
  double away{0};
};
std::vector<SystemSaid> parse_system_said(const String& text);
void on_system_event(const String& text);

struct SystemInsets {
  double top{0}, bottom{0}, left{0}, right{0};
  bool operator==(const SystemInsets&) const = default;
};
struct SizeClass {
  int32_t width{0}, height{0};
  bool operator==(const SizeClass&) const = default;
};
struct FoldState {
  int32_t hinge{0};
  std::vector<SystemRect> divisions;
  bool operator==(const FoldState&) const = default;
};
Signal<SystemInsets>& system_insets();
Signal<SizeClass>& window_size_class();
Signal<FoldState>& fold_state();
Signal<std::optional<SystemRect>>& nav_action_rect();
// The notification area as the host last said it (runtime/host_questions.h: tray_unknown,
// tray_shown, tray_none): asked of the host when the loop starts, then set by each "tray"
// notice. A notice with another word asks the host again.
Signal<int32_t>& tray_state_said();

// Installed by the accessibility layer: an "a11y" event's text.
std::function<void(const String&)>& access_action_handler();
// Installed by the reports: each host event a tag handler takes, by tag and size.
std::function<void(const String& tag, size_t text_length, size_t byte_length)>&
handled_message_hook();
// Installed by the view layer: the bar insets given to the current tree (top, right,
// bottom, left).
std::function<void(const std::array<double, 4>&)>& tree_insets_hook();

bool scroll_log_on();
void host_events_reset();

}  // namespace ulra
