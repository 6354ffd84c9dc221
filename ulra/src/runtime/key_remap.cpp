/*
 * Turns trackpad events into caret moves, rewrites one key chord while a modal is open, and keeps
 * rectangles under names. A slide begins with event kind 9, moves on later events and ends with
 * kind 11; its state lives in a map keyed by the field's address. Named rectangles sit beside two
 * signals that storing moves and reading gets. Slides and rectangles last until key_remap_reset,
 * which ends the references handed out by caret_slide_of.
 */
#include "runtime/key_remap.h"

#include <algorithm>
#include <map>
#include <memory>

#include "field/text_field.h"
#include "hostapi/facades.h"
#include "runtime/input.h"
#include "signals/signal.h"
#include "text/text_layout.h"

namespace ulra {

double caret_slide_back_ms = 200;

namespace {

std::map<const TextField*, std::optional<CaretSlide>> g_slides;

struct MeasureEntry {
  Signal<int32_t> version{0};
  Signal<int32_t> validity{0};
  std::optional<std::array<double, 4>> rect;
};
std::map<std::string, std::unique_ptr<MeasureEntry>> g_measures;

MeasureEntry& measure_entry(const std::string& name) {
  std::unique_ptr<MeasureEntry>& e = g_measures["measure" + name];
  if (!e) e = std::make_unique<MeasureEntry>();
  return *e;
}

}  // namespace

std::function<bool()>& modal_open_hook() {
  static std::function<bool()> h;
  return h;
}

std::pair<int32_t, int32_t> remap_cancel_chord(int32_t key, int32_t modifiers) {
  // The modifiers must equal 8 exactly, so the chord with a further modifier passes unchanged, as
  // it does when no hook is installed.
  if (shortcut_platform() == 0 && modifiers == 8 && key == 1046 && modal_open_hook() &&
      modal_open_hook()())
    return {17, 0};
  return {key, modifiers};
}

CaretSlide CaretSlide::start(double x, double y, double cx, double cy) {
  CaretSlide s;
  s.x0 = x;
  s.y0 = y;
  s.cx = cx;
  s.cy = cy;
  s.lx = s.ox = cx;
  s.ly = s.oy = cy;
  return s;
}

// The finger's travel is added to the caret's starting point, less an offset (ax, ay) that absorbs
// overshoot. With Wd 100 and cx 90, a finger 30 to the right gives px 120: ox stops at 104 and
// pin_x becomes 1. Coming back to 25 gives px 115, so ax becomes 11 and ox is still 104; at 20 it
// is 99. Without the offset the caret would stay put until the overshoot was undone.
void CaretSlide::follow(double L, double H, double Wd, double x, double y) {
  double px = x + cx - x0;
  double dx = px - lx;
  if (pin_x == -1 && dx > 0) {
    ax = px + 4;
    pin_x = 0;
  } else if (pin_x == 1 && dx < 0) {
    ax = px - (Wd + 4);
    pin_x = 0;
  }
  double lo = L * 0.5 - 4;
  double hi = std::max(H, L) - L * 0.5 + 5;
  double py = y + cy - y0;
  double dy = py - ly;
  if (pin_y == -1 && dy > 0) {
    ay = py - lo;
    pin_y = 0;
  } else if (pin_y == 1 && dy < 0) {
    ay = py - hi;
    pin_y = 0;
  }
  double u = px - ax;
  ox = std::max(-4.0, std::min(u, Wd + 4));
  double v = py - ay;
  oy = std::max(lo, std::min(v, hi));
  if (u < -4 && dx < 0) {
    pin_x = -1;
  } else if (u > Wd + 4 && dx > 0) {
    pin_x = 1;
  }
  if (v < lo && dy < 0) {
    pin_y = -1;
  } else if (v > hi && dy > 0) {
    pin_y = 1;
  }
  lx = px;
  ly = py;
}

std::optional<CaretSlide>& caret_slide_of(const TextField& field) { return g_slides[&field]; }

void caret_to_point(TextField& field, double x, double y, double time) {
  field.last_activity_ms = time;
  field.floating_caret.reset();
  if (!field.layout) return;
  // An open composition is ended before the caret moves, so the new place is not inside it.
  if (!field.composition.empty()) field.edit(edit_kind::commit, u"", 0, 0, time);
  field.place_caret_at(x, y);
  field.anchor = field.caret;
}

void caret_slide_event(TextField& field, int32_t kind, double x, double y, double time) {
  if (!field.layout) return;
  std::optional<CaretSlide>& slide = caret_slide_of(field);
  const TextLayout& block = *field.layout;
  double L = block.line_height > 0 ? block.line_height : field.line_height();
  if (kind == 9) {
    auto [caret_x, line] = field.caret_position(field.caret);
    slide = CaretSlide::start(x, y, caret_x, L * (line + 0.5));
    return;
  }
  // After the finger lifts, back_end is set and further moves are ignored until another kind 9
  // starts a new slide.
  if (!slide || slide->back_end >= 0) return;
  if (kind == 11) {
    slide->back_end = time + caret_slide_back_ms;
    field.last_activity_ms = slide->back_end + 125;
    return;
  }
  slide->follow(L, block.height, block.width, x, y);
  caret_to_point(field, slide->ox + field.origin.first, slide->oy + field.origin.second, time);
}

std::optional<std::array<double, 4>> named_measure(const std::string& name) {
  MeasureEntry& e = measure_entry(name);
  (void)e.version.get();
  (void)e.validity.get();
  return e.rect;
}

void store_named_measure(const std::string& name, std::optional<std::array<double, 4>> rect) {
  MeasureEntry& e = measure_entry(name);
  bool was_valid = e.rect.has_value();
  e.rect = rect;
  // The rectangle is already written here, so a reader run by the change finds the new one. The
  // version moves even for an equal rectangle, validity only when presence flips.
  e.version.set(e.version.untracked() + 1);
  if (was_valid != rect.has_value()) e.validity.set(rect ? 1 : 0);
}

void key_remap_reset() {
  g_slides.clear();
  g_measures.clear();
}

}  // namespace ulra
