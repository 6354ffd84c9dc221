// The field's read-only views: selection, composed and styled text, display text, actions.
#include <algorithm>

#include "field/field_window.h"
#include "signals/graph.h"
#include "text/text_layout.h"

namespace ulra {

namespace {

// Spans a styler hands back are kept inside the text: clamped, never inverted, never empty.
std::vector<TextSpan> clamped_spans(std::vector<TextSpan> spans, int32_t length) {
  std::vector<TextSpan> out;
  out.reserve(spans.size());
  for (TextSpan& s : spans) {
    s.start = std::clamp(s.start, 0, length);
    // The start is clamped first, which keeps this call's low bound at or below its high one. For
    // length 5, a span 7..9 becomes 5..5 and is dropped.
    s.end = std::clamp(s.end, s.start, length);
    if (s.end > s.start) out.push_back(std::move(s));
  }
  return out;
}

}  // namespace

std::pair<int32_t, int32_t> TextField::selection_range() const {
  return {std::min(anchor, caret), std::max(anchor, caret)};
}

// Shows the composition at the caret without storing it in text: "abcd" with caret 2 and
// composition "X" reads "abXcd".
String TextField::composed_text() const {
  if (composition.empty()) return text;
  size_t c = size_t(std::clamp(caret, 0, length()));
  String out;
  out.reserve(text.size() + composition.size());
  out.append(text, 0, c).append(composition).append(text, c, String::npos);
  return out;
}

StyledText TextField::styled_text(const String& s) {
  if (!span_styler) return {s, {}};
  // The cache is keyed by the input text alone, so a change of styler needs the cache reset as
  // well, as drop_handlers does.
  if (span_cache && span_cache->input == s) return span_cache->styled;
  auto styler = span_styler;  // the styler may drop the field's handlers
  StyledText r = styler(s);
  // A styled text of another length is refused, because caret and span indices would no longer fit
  // it. One of the same length is kept.
  if (r.first.size() != s.size()) r.first = s;
  r.second = clamped_spans(std::move(r.second), int32_t(s.size()));
  span_cache = SpanCache{s, r};
  return r;
}

// Styles the stored text without the composition, then shifts the copied spans to make room, so
// the styler doesn't run again for composition changes.
StyledText TextField::composed_spans() {
  StyledText st = styled_text(text);
  int32_t n = int32_t(composition.size());
  if (n > 0) {
    int32_t c = std::clamp(caret, 0, int32_t(st.first.size()));
    for (TextSpan& sp : st.second) {
      // With caret 4 and n = 3, a span 2..6 grows to 2..9 and takes in the composition. A span
      // 4..6 moves to 7..9, and one ending at 4 stays put.
      int32_t a = sp.start < c ? sp.start : sp.start + n;
      int32_t b = c < sp.end ? sp.end + n : sp.end;
      sp.start = a;
      sp.end = b;
    }
    String t;
    t.reserve(st.first.size() + composition.size());
    t.append(st.first, 0, size_t(c)).append(composition).append(st.first, size_t(c), String::npos);
    st.first = std::move(t);
    st.second = clamped_spans(std::move(st.second), int32_t(st.first.size()));
  }
  return st;
}

String TextField::display_text() {
  // One bullet per UTF-16 unit keeps indices in the laid-out text equal to those in the real text.
  if (secret) return String(composed_text().size(), u'\u2022');
  return composed_spans().first;
}

int32_t TextField::edit_actions() const {
  auto [s, e] = selection_range();
  int32_t bits = 4;
  if (s < e && !secret) bits |= 1 | 2;
  // Bit 8 is set while some text lies outside the selection; a bare caret in non-empty text counts
  // too.
  if (!text.empty() && (s > 0 || e < length())) bits |= 8;
  return bits;
}

// The batch groups the updates, so observers don't run between them. An empty composition leaves
// composing_signal as it was.
void TextField::publish(std::source_location place) {
  batch([&] {
    if (text_signal) text_signal->set(text, place);
    if (composed_signal) composed_signal->set(composed_text(), place);
    if (composing_signal && !composition.empty()) composing_signal->set(true, place);
  });
}

void TextField::drop_handlers() {
  on_submit = nullptr;
  on_change = nullptr;
  on_edit = nullptr;
  span_styler = nullptr;
  span_cache.reset();
  placeholder_opacity = nullptr;
}

void TextField::drop_handlers_if_own(int32_t id) {
  if (id == node_id && !placement_node) drop_handlers();
}

// A count of zero means forward, and WordEnd goes forward whatever its count.
int32_t TextField::unit_direction(const FieldEditCommand& c) {
  if (c.unit == EditUnit::WordEnd) return 1;
  return c.count < 0 ? -1 : 1;
}

uint32_t TextField::get_placeholder_color() const {
  uint32_t c = placeholder_color;
  if (!placeholder_opacity) return c;
  double k = std::clamp(placeholder_opacity(), 0.0, 1.0);
  // Scales the alpha in the low byte and rounds it: 255 at 0.5 gives 127.5 + 0.5, so 128.
  uint32_t a = uint32_t(double(c & 0xFF) * k + 0.5);
  return (c & 0xFFFFFF00u) | std::min<uint32_t>(a, 255);
}

double TextField::line_height() const { return layout ? layout->line_height : 0; }

// ---- the window's records ----

TextField* FieldWindow::field(int32_t id) const {
  auto it = fields.find(id);
  return it == fields.end() ? nullptr : it->second.get();
}

TextFieldPtr FieldWindow::make_field(int32_t id) {
  auto f = std::make_shared<TextField>();
  f->node_id = id;
  f->window = this;
  fields[id] = f;
  presses[id].node = id;
  return f;
}

// Callers may still hold the field through a shared pointer, so it is marked removed and cut off
// from the window, not just erased. The press timer is cancelled before its record goes.
void FieldWindow::remove_field(int32_t id) {
  auto it = fields.find(id);
  if (it != fields.end()) {
    it->second->drop_handlers();
    it->second->window = nullptr;
    it->second->removed = true;
    fields.erase(it);
  }
  auto p = presses.find(id);
  if (p != presses.end()) {
    p->second.cancel_timer();
    presses.erase(p);
  }
  bars.erase(id);
  scrolls.erase(id);
  placements.erase(id);
}

void fields_changed(FieldWindow& w) {
  // The untracked read keeps the running observer from depending on the signal it is about to
  // write. field_frame reads the signal tracked.
  w.fields_version.set(w.fields_version.untracked() + 1);
  if (w.request_frame) w.request_frame();
}

}  // namespace ulra
