/*
 * Inputs are announced and logged here, and raw touch contacts are turned into pointer kinds.
 * Noting an input asks for a frame, marks what kind of input it was and writes a log line when the
 * log is on. Touches pass through two contact slots kept in the input state, where slot 0 is the
 * finger that acts as the pointer; the resulting kind goes out through a hook.
 */
#include "input/channels.h"

#include <cmath>

#include "hostapi/host_text.h"
#include "input/input_window.h"
#include "json/json.h"
#include "window/draw_log.h"
#include "window_host/window_host.h"

namespace ulra {

namespace {

// A fixed clock of 0 or more replaces the time; a missing hook answers -1 and keeps it.
double clock_for(double time) {
  double fixed = hook_or(input().hooks.fixed_clock, -1.0);
  return fixed >= 0 ? fixed : time;
}

}  // namespace

std::string input_log_line(const std::string& channel, double time,
                           const std::vector<double>& payload,
                           const std::optional<std::string>& target) {
  std::string out = "INPUT {\"k\":";
  write_json_string(out, channel);
  out += ",\"t\":";
  write_json_number(out, time);
  out += ",\"a\":[";
  for (size_t i = 0; i < payload.size(); ++i) {
    if (i) out += ',';
    write_json_number(out, payload[i]);
  }
  out += ']';
  // Without a target the "s" key is left out, while an empty target still writes it.
  if (target) {
    out += ",\"s\":";
    write_json_string(out, *target);
  }
  out += '}';
  return out;
}

void input_log(const std::string& channel, double time, const std::vector<double>& payload,
               const std::optional<std::string>& target) {
  if (!draw_log_wanted()) return;
  draw_log_line(host_text::from_utf8(input_log_line(channel, clock_for(time), payload, target)));
}

void note_input(const std::string& channel, double time, const std::vector<double>& payload,
                const std::optional<std::string>& target, int32_t focus_id) {
  time = clock_for(time);
  input_request_frame();
  // An empty payload becomes -1, which matches none of the quiet kinds below.
  double kind = payload.empty() ? -1 : payload[0];
  // Quiet inputs still ask for a frame and are logged; they only leave `input_seen` as it was.
  bool quiet = channel == "wheel" || (channel == "pointer" && (kind == 1 || kind == 7)) ||
               (channel == "back" && kind == 1);
  if (!quiet) input().input_seen = true;
  if (channel != "pointer") note_input_kind(focus_id);
  input_log(channel, time, payload, target);
}

// A third contact finds both slots taken and is ignored, and so are moves and ups of contacts that
// hold no slot.
void on_touch(int32_t kind, int32_t c, double x, double y) {
  InputWindow& in = input();
  bool held = (in.contact_active[0] && in.contact_id[0] == c) ||
              (in.contact_active[1] && in.contact_id[1] == c);
  if (kind == 2 && held && in.hooks.touch_submit_mark) in.hooks.touch_submit_mark();
  bool coalesced = kind == 4;
  // A history sample follows the move path; `coalesced` keeps the difference for the hook.
  if (kind == 4) kind = 1;
  int32_t out = -1, mods = 0;
  switch (kind) {
    case 0:
      if (!in.contact_active[0]) {
        in.contact_active[0] = true;
        in.contact_id[0] = c;
        out = pointer_kind::press;
        mods = hook_or(in.hooks.host_modifiers, 0);
      } else if (!in.contact_active[1] && in.contact_id[0] != c) {
        in.contact_active[1] = true;
        in.contact_id[1] = c;
        out = pointer_kind::second_down;
      }
      break;
    case 1:
      if (in.contact_active[0] && in.contact_id[0] == c) {
        out = pointer_kind::move;
      } else if (in.contact_active[1] && in.contact_id[1] == c) {
        out = pointer_kind::second_move;
      }
      break;
    case 2:
      if (in.contact_active[1] && in.contact_id[1] == c) {
        in.contact_active[1] = false;
        out = pointer_kind::second_up;
      } else if (in.contact_active[0] && in.contact_id[0] == c) {
        if (in.contact_active[1]) {
          // The remaining finger takes over slot 0. With contacts 5 and 9 down, lifting 5 gives
          // first_up; from then on 9 sends plain moves, and its own lift is the release.
          in.contact_id[0] = in.contact_id[1];
          in.contact_active[1] = false;
          out = pointer_kind::first_up;
        } else {
          in.contact_active[0] = false;
          out = pointer_kind::release;
        }
      }
      break;
    default:
      // A cancel from either held contact ends both, and one from a contact that holds no slot
      // changes nothing.
      if (!held) return;
      in.contact_active = {false, false};
      in.coalesced_move = false;
      if (in.hooks.touch_cancel) in.hooks.touch_cancel();
      out = pointer_kind::cancel;
      break;
  }
  if (out < 0) return;
  // This point is what `cancel_touch` sends later, when it has no position of its own.
  if (out <= pointer_kind::cancel) {
    in.touch_last_x = x;
    in.touch_last_y = y;
  }
  in.coalesced_move = out == pointer_kind::move && coalesced;
  if (in.hooks.touch_pointer) in.hooks.touch_pointer(out, x, y, mods, coalesced);
}

void cancel_touch() {
  InputWindow& in = input();
  // The hook runs even with no contact down. With one down it runs again inside `on_touch`, so it
  // has to bear being called twice.
  if (in.hooks.touch_cancel) in.hooks.touch_cancel();
  int32_t id;
  if (in.contact_active[0]) {
    id = in.contact_id[0];
  } else if (in.contact_active[1]) {
    id = in.contact_id[1];
  } else {
    return;
  }
  on_touch(3, id, in.touch_last_x, in.touch_last_y);
}

// Unlike `cancel_touch`, this drops the contacts without sending a pointer cancel.
void reset_touch() {
  InputWindow& in = input();
  in.contact_active = {false, false};
  in.contact_id = {0, 0};
  in.coalesced_move = false;
  if (in.hooks.touch_cancel) in.hooks.touch_cancel();
}

}  // namespace ulra
