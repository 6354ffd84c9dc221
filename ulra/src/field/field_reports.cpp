// What the host learns of the focused field once per frame, each report sent only when it
// changed: the caret (for input method windows and screen readers), the edit menu, the traits.
#include <algorithm>

#include "field/field_window.h"
#include "hostapi/plain_facades.h"
#include "signals/graph.h"
#include "text/text_engine.h"
#include "text/text_layout.h"

namespace ulra {

namespace {

// Compares the focused field's state with what was last sent and calls the host on a difference.
// The caret, menu and traits functions each build a report or bit set, test it against the copy in
// FieldWindow and store it before sending. A device node's caret goes ahead of a field's, and a
// field's menu ahead of the cross-node selection's. release_focus drops the focused id that all
// three read.
std::string join(std::initializer_list<double> values) {
  std::string out;
  for (double v : values) {
    out += std::to_string(v);
    out += ',';
  }
  return out;
}

// Differs from every real report and is not empty, so leaving a device node forces either a new
// field report or the withdrawal.
const char* const kDeviceReset = "\x01";

}  // namespace

void push_text_caret(FieldWindow& w) {
  std::optional<std::array<double, 4>> device = w.device_caret ? w.device_caret() : std::nullopt;
  // Must run before last_caret_was_device is updated, as it fires only on the change.
  if (device.has_value() != w.last_caret_was_device) host_capture_chords(device.has_value());
  if (device) {
    auto [id, x, y, h] = *device;
    std::string report = "device," + join({id, x, y, h});
    w.last_caret_was_device = true;
    if (report != w.last_caret_report) {
      w.last_caret_report = report;
      host_set_text_caret(true, x, y, 1, h, String(), 0, 0);
    }
    return;
  }
  if (w.last_caret_was_device) {
    w.last_caret_was_device = false;
    w.last_caret_report = kDeviceReset;
  }
  TextField* f = w.field(w.focused_id);
  if (f && f->layout) {
    int32_t mode = f->secret ? 4 : f->ime_mode;
    if (mode != w.last_ime_mode) {
      w.last_ime_mode = mode;
      host_set_ime_mode(mode);
    }
    int32_t composed = int32_t(f->text.size() + f->composition.size());
    // The caret is placed after the composition: caret 5 with 3 composing units gives 8.
    int32_t at = std::clamp(f->caret + int32_t(f->composition.size()), 0, composed);
    auto [px, line] = f->caret_position(at);
    double H = f->line_height();
    FieldRect r = f->caret_rect(f->origin.first + px, f->origin.second + line * H, 2, H);
    auto [s, e] = f->selection_range();
    s = std::clamp(s, 0, f->length());
    e = std::clamp(e, s, f->length());
    // Whole-number positions keep small movements from resending, and length and hash stand for
    // the text. The 48-bit mask lets the hash pass through a double exactly.
    std::string report =
        join({double(int64_t(r.x)), double(int64_t(r.y)), r.w, r.h, double(s), double(e),
              double(f->text.size()), double(string_fnv_hash(f->text) & 0xFFFFFFFFFFFFull)});
    if (report != w.last_caret_report || f->pending_refused) {
      w.last_caret_report = report;
      f->pending_refused = false;
      host_set_text_caret(true, r.x, r.y, r.w, r.h, f->text, s, e);
    }
    return;
  }
  // A focused field without a layout keeps the last report. Clearing it here makes the withdrawal
  // go out once.
  if (!f && !w.last_caret_report.empty()) {
    w.last_caret_report.clear();
    host_set_text_caret(false, 0, 0, 0, 0, String(), 0, 0);
  }
}

void push_edit_menu(FieldWindow& w) {
  TextField* f = w.field(w.focused_id);
  std::optional<std::array<double, 5>> request;
  if (f && f->menu_wanted && f->composition.empty()) {
    if (f->layout) {
      auto [s, e] = f->selection_range();
      auto [xs, ls] = f->caret_position(s);
      auto [xe, le] = f->caret_position(e);
      double H = f->line_height();
      double top = f->origin.second + ls * H, bottom = f->origin.second + (le + 1) * H;
      double x, wd;
      // On one line the ends may come in either x order, and a bare caret still gets a width of 2.
      // Across lines the whole layout width is used.
      if (ls == le) {
        x = f->origin.first + std::min(xs, xe);
        wd = std::max(std::abs(xe - xs), 2.0);
      } else {
        x = f->origin.first;
        wd = f->layout->width;
      }
      FieldRect r = f->caret_rect(x, top, wd, bottom - top);
      request = std::array<double, 5>{r.x, r.y, r.w, r.h, double(f->edit_actions())};
    }
  } else if (w.cross_menu_request) {
    request = w.cross_menu_request();
  }
  String text;
  if (request && (int32_t((*request)[4]) & 64) && w.cross_selected_words)
    text = w.cross_selected_words();
  // An empty report means no menu, which a real request's report can never equal.
  std::string report;
  if (request) {
    auto& q = *request;
    report = join({q[0], q[1], q[2], q[3], q[4]}) + std::to_string(string_fnv_hash(text));
  }
  if (report == w.last_menu_report) return;
  w.last_menu_report = report;
  if (request) {
    if (!text.empty()) host_set_edit_menu_text(text);
    auto& q = *request;
    host_set_edit_menu(true, q[0], q[1], q[2], q[3], int32_t(q[4]));
  } else {
    host_set_edit_menu(false, 0, 0, 0, 0, 0);
  }
}

void push_text_traits(FieldWindow& w) {
  int32_t bits = w.cross_selection_has_text && w.cross_selection_has_text() ? 2 : 0;
  if (TextField* f = w.field(w.focused_id)) {
    bits |= f->edit_actions();
    bool composing = !f->composition.empty();
    // An open composition withholds both bits; with both stacks filled and none open, they add 48.
    if (!f->undo_stack.empty() && !composing) bits |= 16;
    if (!f->redo_stack.empty() && !composing) bits |= 32;
  }
  if (bits != w.last_traits) {
    w.last_traits = bits;
    host_set_text_traits(bits);
  }
}

void release_focus(FieldWindow& w) {
  int32_t old = w.focused_id;
  // Cleared first, so focus_lost handlers already find no field focused.
  w.focused_id = 0;
  batch([&] {
    if (old != 0 && w.focus_lost) w.focus_lost(old);
    if (w.request_frame) w.request_frame();
  });
  if (w.forget_focus_states) w.forget_focus_states();
  if (old != 0 && w.mark_layout_dirty) w.mark_layout_dirty("the focus let go");
}

}  // namespace ulra
