// Painting a field: selection, text or placeholder, composition underline, floating and
// blinking caret, edge fades, and on touch the caret and selection handles.
#include <algorithm>
#include <array>
#include <cmath>

#include "field/field_window.h"
#include "paint/clip_stack.h"
#include "paint/instances.h"
#include "text/glyph_atlas.h"
#include "text/text_layout.h"

namespace ulra {

namespace {

// Milliseconds after the last activity at which blinking stops and the caret stays solid.
constexpr double kBlinkStop = 30000;

double ease_out(double d) { return 1 - std::pow(1 - d, 3); }

// Rounds to the nearest device pixel: 10.3 at scale 2 becomes floor(21.1) / 2 = 10.5. A scale of
// zero or less leaves the value alone.
double snap(double v, double s) { return s > 0 ? std::floor(v * s + 0.5) / s : v; }

// Left, top, right and bottom of the clip in force; unbounded when none is pushed.
std::array<double, 4> clip_in_force() {
  // The stack is one flat array, so the clip in force is its last kClipEntry numbers.
  const auto& clip = clip_stack().numbers;
  if (clip.size() < size_t(kClipEntry)) return {-1e9, -1e9, 1e9, 1e9};
  const double* top = clip.data() + clip.size() - kClipEntry;
  return {top[0], top[1], top[2], top[3]};
}

// The glyphs of a laid text, skipping clusters outside the current clip (a long single line
// paints only what shows).
void paint_layout(FieldWindow& w, InstanceArray& inst, const TextLayout& t, double x, double y,
                  uint32_t ink, const std::vector<TextSpan>& spans, double opacity) {
  if (!t.shaped) return;
  const ShapedText& s = *t.shaped;
  const auto [cl, ct, cr, cb] = clip_in_force();
  double v = text_engine().device_scale;
  double H = t.line_height;
  size_t span = 0;
  for (size_t i = 0; i < s.size(); ++i) {
    if (s.glyph_keys[i] < 0) continue;
    double T = y + double(t.line_of[i]) * H;
    // Skips clusters whose line lies wholly above or below the clip; the test after it does the
    // same sideways.
    if (T + H < ct || T > cb) continue;
    double left = x + t.xs[i];
    if (left + s.advances[i] < cl || left > cr) continue;
    double gx = left + s.half_spacing;
    int32_t g = subpixel_variant(s.glyph_keys[i], gx - paint_state().snap_ox, v, 1);
    GlyphPlace place = place_glyph(g, v);
    if (place.width <= 0) continue;
    uint32_t colour = ink;
    // The span index just moves forward along with the clusters, so spans have to be in ascending
    // order. One that is out of order would be passed over.
    int32_t at = s.starts[i];
    while (span < spans.size() && spans[span].end <= at) ++span;
    if (span < spans.size() && spans[span].start <= at && w.span_ink)
      if (auto c = w.span_ink(spans[span])) colour = *c;
    // Coloured glyphs get white in place of the ink, so text and span colours don't tint them.
    bool coloured = place.colour == 1;
    push_inst(inst, snap_run_x(gx, place.left, v, 1), snap_baseline(T, t.baseline, place.top, v),
              place.width, place.height, 0, coloured ? 3 : 1, 0, 0, coloured ? 0xFFFFFFFFu : colour,
              opacity, place.x, place.y, place.width * v, place.height * v);
  }
}

// Draws the caret at the dragged point or, after release, gliding home to its text position. On
// the last step it draws nothing and reports finished, and the caller drops the floating state and
// paints the normal caret in the same frame.
void paint_floating_caret(InstanceArray& inst, TextField& f, double time, double opacity,
                          const std::function<void(double)>& ask_frame, bool& finished) {
  FieldRect b = f.caret_box(f.caret);
  double cx = b.x + b.w / 2, cy = b.y + b.h / 2;
  double fx = f.origin.first + f.floating_caret->x, fy = f.origin.second + f.floating_caret->y;
  double c = 0;
  finished = false;
  bool sliding = f.floating_caret->release_ms < 0;
  if (!sliding) {
    double rel = f.floating_caret->release_ms;
    // Progress over the 125 ms after release. At 62.5 ms d is 0.5, which ease_out turns into
    // 0.875, so most of the way is covered early.
    double d = std::clamp((std::min(time, rel + 125) - rel) / 125, 0.0, 1.0);
    if (d < 1 && ask_frame) ask_frame(rel + 125);
    c = ease_out(d);
    if (c >= 1) {
      finished = true;
      return;
    }
  }
  // While dragging, a ghost marks the real position once the two centres are at least 15 units
  // apart (225 is 15 squared).
  if (sliding && (fx - cx) * (fx - cx) + (fy - cy) * (fy - cy) >= 225) {
    uint32_t ghost = f.get_placeholder_color();
    // A fully transparent placeholder colour would hide the ghost, so the text colour at alpha
    // 0x66 stands in.
    if ((ghost & 0xFF) == 0) ghost = (f.text_color & 0xFFFFFF00u) | 0x66;
    push_box(inst, b.x, b.y, b.w, b.h, b.w / 2, ghost, 0, 0, opacity);
  }
  // u runs from 1 to 0, so the dragged caret is 1 wider and 2 taller than the real one and shrinks
  // onto its exact box as c reaches 1. Opacity rises from 0.75 to 1 over the same glide.
  double u = 1 - c, vv = (u + b.w) / 2;
  push_box(inst, (cx - fx) * c + fx - vv, (cy - fy) * c + fy - (2 * u + b.h) / 2, u + b.w,
           2 * u + b.h, vv, f.caret_color, 0, 0, (0.25 * c + 0.75) * opacity);
}

void note_overlay_range(FieldWindow& w, const InstanceArray& inst, int32_t first) {
  w.overlay_ranges.push_back({first, inst.count});
}

// One box per line from the line of a to the line of b; `extend` widens inner lines.
template <class Box>
void per_line(const TextField& f, int32_t a, int32_t b, double extend, Box&& box) {
  // The layout must exist; paint_field_into checks this before it calls.
  const TextLayout& L = *f.layout;
  auto [xa, la] = f.caret_position(a);
  auto [xb, lb] = f.caret_position(b);
  for (int32_t line = la; line <= lb; ++line) {
    double x0 = line == la ? xa : 0;
    // The last line ends at b's position. Earlier lines run to their own width plus extend, which
    // makes a selected empty line visible.
    double x1 =
        line == lb ? xb
                   : (size_t(line) < L.line_widths.size() ? L.line_widths[size_t(line)] : L.width) +
                         extend;
    box(line, x0, x1);
  }
}

}  // namespace

// Zero stands for no node, so it doesn't count as focused even while focused_id is 0 too.
bool is_focused_node(FieldWindow& w, int32_t id) {
  if (w.read_focus) w.read_focus();
  return id != 0 && id == w.focused_id;
}

// The content height passed on is the scroll range plus the box: a range of 300 in a box of 100
// gives 400. When no bar results, the old record is erased so that a stale one isn't found later.
std::optional<FieldBar> field_bar_placed(FieldWindow& w, int32_t node, const FieldBox& box) {
  auto sc = w.scrolls.find(node);
  std::optional<FieldBar> bar;
  if (sc != w.scrolls.end() && sc->second.maximum > 1 && w.place_bar)
    bar = w.place_bar(node, box.x, box.y, box.w, box.h, sc->second.maximum + box.h,
                      sc->second.offset);
  if (bar)
    w.bars[node] = *bar;
  else
    w.bars.erase(node);
  return bar;
}

bool field_bar_hovered(FieldWindow& w, int32_t node, const FieldBar& bar) {
  auto at = w.pointer_point ? w.pointer_point() : std::nullopt;
  // The field found under the pointer must be this one, so a bar covered by another field isn't
  // hovered. Without a pointer_is_mouse hook the pointer counts as a mouse.
  if (!at || field_node_at(w, at->first, at->second) != node) return false;
  if (w.pointer_is_mouse && !w.pointer_is_mouse()) return false;
  return bar.near(at->first, at->second);
}

// Lays out the display text, so layout indices include the composition, and secret text is
// measured as bullets. Without wrap, a width of 1e9 leaves lines unbroken.
void lay_out_field(TextField& f, const FieldBox& b) {
  double inner = std::max(0.0, b.w - b.inset_left - b.inset_right);
  f.layout = layout_text_lines(f.display_text(), b.text_size, b.weight, b.wrap ? inner : 1e9,
                               b.wrap, 0, b.line_height, b.exact_overflow, 0, 0);
}

void paint_field(FieldWindow& w, TextField& f, const FieldBox& box, const FieldPaintFlags& flags) {
  // With nowhere to paint, the box is still set, so the field's geometry stays current.
  if (!w.instances) {
    f.set_box(box);
    return;
  }
  paint_field(w, *w.instances, f, box, flags, 1, w.request_frame_at);
}

bool paint_field(FieldWindow& w, InstanceArray& inst, TextField& f, const FieldBox& box,
                 const FieldPaintFlags& flags, double a,
                 const std::function<void(double at_ms)>& ask_frame) {
  f.set_box(box);
  if (!f.layout) return false;
  paint_field_into(w, inst, f, box, flags, a, ask_frame);
  return true;
}

// Paints back to front under the field's clip: selection, text, underline, caret, then the bar.
// Handles come after the clip is popped. It also updates the handle and menu flags, so it changes
// the field as well as drawing it.
void paint_field_into(FieldWindow& w, InstanceArray& inst, TextField& f, const FieldBox& box,
                      const FieldPaintFlags& flags, double a,
                      const std::function<void(double at_ms)>& ask_frame) {
  if (!f.layout) return;
  const TextLayout& L = *f.layout;
  double H = L.line_height;
  // The box cut by the clip in force, so a field inside a clipped parent stays inside it.
  const auto [cl, ct, cr, cb] = clip_in_force();
  push_clip(std::max(box.x, cl), std::max(box.y, ct), std::min(box.x + box.w, cr),
            std::min(box.y + box.h, cb));
  // Marks where this field's instances begin, so the edge fades below leave earlier ones alone.
  int32_t first = inst.count;
  const std::optional<FieldBar> bar = field_bar_placed(w, f.node_id, box);
  bool focused = is_focused_node(w, f.node_id);
  int32_t n = int32_t(f.composition.size());
  auto [s, e] = f.selection_range();
  double ox = f.origin.first, oy = f.origin.second;
  // The selection is hidden during composition, because its indices refer to the stored text while
  // the layout holds the composed one.
  if ((focused || flags.focused_elsewhere_keeps_selection) && s < e && n == 0) {
    per_line(f, s, e, 4, [&](int32_t line, double x0, double x1) {
      push_box(inst, ox + x0, oy + line * H, std::max(x1 - x0, 2.0), H, 2, f.selection_color, 0, 0,
               a);
    });
  }
  if (f.text.empty() && n == 0 && !box.placeholder.empty()) {
    uint32_t c = f.get_placeholder_color();
    if ((c & 0xFF) != 0) paint_layout(w, inst, *placeholder_layout(box), ox, oy, c, {}, a);
  } else {
    std::vector<TextSpan> spans;
    // Secret text takes no spans: the layout holds bullets, and styling would show something of
    // what lies behind them.
    if (!f.secret) spans = f.composed_spans().second;
    paint_layout(w, inst, L, ox, oy, f.text_color, spans, a);
  }
  if (n > 0) {
    // The composition sits in the laid text from the caret to caret + n, so that range is
    // underlined.
    int32_t c = std::clamp(f.caret, 0, f.length());
    per_line(f, c, c + n, 0, [&](int32_t line, double x0, double x1) {
      push_box(inst, ox + x0, oy + (line + 1) * H - 3, std::max(x1 - x0, 1.0), 1.5, 0, f.text_color,
               0, 0, a);
    });
  }
  bool floating_shows = false;
  const bool caret_shows = focused && !flags.caret_hidden;
  if (f.floating_caret && caret_shows && n == 0) {
    bool finished = false;
    paint_floating_caret(inst, f, flags.time_ms, a, ask_frame, finished);
    if (finished)
      f.floating_caret.reset();
    else
      floating_shows = true;
  }
  if (caret_shows && !floating_shows) {
    double period = w.platform_kind == 2 ? 500 : 530;
    double since = flags.time_ms - f.last_activity_ms;
    // The max keeps now from lying before the start, so the phase index isn't negative.
    BlinkPhase phase =
        blink_phase(std::max(flags.time_ms, f.last_activity_ms), f.last_activity_ms, period);
    // The next frame is asked for at the end of the phase, or at the 30 second mark if that comes
    // first. After that no more blink frames are requested.
    if (since < kBlinkStop && ask_frame)
      ask_frame(std::min(phase.ends_ms, f.last_activity_ms + kBlinkStop));
    // Even phases show the caret: with a period of 530 it is visible from 0 to 530 ms and hidden
    // until 1060.
    if (since >= kBlinkStop || phase.index % 2 == 0) {
      // While composing, the caret is drawn at the cursor inside the composition, clamped to its
      // length.
      int32_t at = f.caret + (n > 0 ? std::clamp(f.composition_cursor.first, 0, n) : 0);
      FieldRect c = f.caret_box(at);
      double x0 = snap(c.x, w.scale),
             w0 = std::max(snap(c.w, w.scale), 1 / std::max(w.scale, 1e-9));
      push_box(inst, x0, c.y, w0, c.h, w0 / 2, f.caret_color, 0, 0, a);
    }
  }
  // The overflow still hidden below: a layout of 300 in an inner height of 100, scrolled by 50,
  // leaves 150.
  double below = std::max(0.0, L.height - (box.h - box.inset_top - box.inset_bottom)) - f.scroll_y;
  double right =
      std::max(0.0, L.width - std::max(0.0, box.w - box.inset_left - box.inset_right - 2)) -
      f.scroll_x;
  if (f.scroll_y > 0 || below > 0 || f.scroll_x > 0 || right > 0) {
    // The fade grows with the hidden distance up to 24 units, so it shortens smoothly as an edge
    // is reached.
    auto len = [](double d) { return d > 0 ? std::min(d, 24.0) : 0.0; };
    for (int32_t i = first; i < inst.count; ++i) {
      size_t at = size_t(i) * kInstanceSize;
      widen_fade_y(inst.numbers.data(), at, box.y, len(f.scroll_y), box.y + box.h, len(below));
      widen_fade_x(inst.numbers.data(), at, box.x, len(f.scroll_x), box.x + box.w, len(right));
    }
  }
  // Painted after the fade loop, so the bar itself doesn't fade.
  if (bar && w.paint_bar)
    w.paint_bar(inst, *bar, flags.time_ms, field_bar_hovered(w, f.node_id, *bar));
  // Popped before the handles, which hang below the text and may reach outside the box.
  pop_clip();
  if (focused) {
    if (f.caret_handle_wanted && w.platform_kind == 2 && s == e && n == 0 && !f.text.empty()) {
      f.caret_handle_shown = true;
      FieldRect c = f.caret_box(f.caret);
      f.caret_handle_at = {c.x + c.w / 2, c.y + c.h};
      int32_t at = inst.count;
      push_clip_none();
      auto [hx, hy] = f.caret_handle_at;
      // The square fills the corner of the round box next to (hx, hy) and makes a drop with its
      // tip there. The loop below turns both by a quarter of pi about that point, so the tip stays
      // under the caret.
      push_box(inst, hx, hy, 25, 25, 12.5, f.caret_color, 0, 0, a);
      push_box(inst, hx, hy, 12.5, 12.5, 0, f.caret_color, 0, 0, a);
      for (int32_t i = at; i < inst.count; ++i) {
        double* p = inst.at(i);
        p[slot::turn] = 0.7853981633974483;
        p[slot::turn + 1] = hx;
        p[slot::turn + 2] = hy;
      }
      pop_clip();
      note_overlay_range(w, inst, at);
    } else {
      f.caret_handle_shown = false;
    }
    if (f.selection_handles_wanted && w.platform_kind == 2 && s < e && n == 0) {
      auto [xs, ls] = f.caret_position(s);
      auto [xe, le] = f.caret_position(e);
      f.start_handle_at = {ox + xs, oy + (ls + 1) * H};
      f.end_handle_at = {ox + xe, oy + (le + 1) * H};
      f.selection_handles_placed = true;
      int32_t at = inst.count;
      push_clip_none();
      auto [sx, sy] = f.start_handle_at;
      auto [ex, ey] = f.end_handle_at;
      // These two aren't turned: the start handle hangs to the left of its point and the end
      // handle to the right, so the tips meet the ends of the selection.
      push_box(inst, sx - 25, sy, 25, 25, 12.5, f.caret_color, 0, 0, a);
      push_box(inst, sx - 12.5, sy, 12.5, 12.5, 0, f.caret_color, 0, 0, a);
      push_box(inst, ex, ey, 25, 25, 12.5, f.caret_color, 0, 0, a);
      push_box(inst, ex, ey, 12.5, 12.5, 0, f.caret_color, 0, 0, a);
      pop_clip();
      note_overlay_range(w, inst, at);
      // Returning here keeps selection_handles_placed true; the paths that fall through clear it.
      return;
    }
  } else {
    f.caret_handle_wanted = f.caret_handle_shown = false;
  }
  f.selection_handles_placed = false;
  // The wish for handles is dropped with the focus or the selection, but survives a composition
  // that hides them for now.
  if (!focused || s == e) f.selection_handles_wanted = false;
  if (!focused) f.menu_wanted = false;
}

namespace {

// Moves instances [first, count) from the offset point onto the paint position at the scale,
// then cuts their clips by the clip noted before they were painted.
void place_field_instances(InstanceArray& inst, int32_t first, const FieldFrame& fr,
                           const std::array<double, 4>& noted) {
  const double s = fr.scale, ox = fr.offset_x, oy = fr.offset_y, px = fr.paint_x, py = fr.paint_y;
  const bool moved = s != 1 || px != ox || py != oy;
  // Maps a point as px + (x - ox) * s: with ox 100, px 20 and s 0.5, 140 becomes 40. Values of 1e9
  // and beyond stand for an unbounded clip and must stay as they are.
  auto mx = [&](double x) { return std::abs(x) >= 1e9 ? x : px + (x - ox) * s; };
  auto my = [&](double y) { return std::abs(y) >= 1e9 ? y : py + (y - oy) * s; };
  for (int32_t i = first; i < inst.count; ++i) {
    double* p = inst.at(i);
    if (moved) {
      p[slot::x] = mx(p[slot::x]);
      p[slot::y] = my(p[slot::y]);
      p[slot::w] *= s;
      p[slot::h] *= s;
      p[slot::radius] *= s;
      for (int32_t c : {slot::clip_a, slot::clip_b}) {
        p[c] = mx(p[c]);
        p[c + 1] = my(p[c + 1]);
        p[c + 2] = mx(p[c + 2]);
        p[c + 3] = my(p[c + 3]);
      }
      // The turn's centre is moved just for turned instances.
      if (p[slot::turn] != 0) {
        p[slot::turn + 1] = mx(p[slot::turn + 1]);
        p[slot::turn + 2] = my(p[slot::turn + 2]);
      }
      size_t at = size_t(i) * kInstanceSize;
      scale_fade_y(inst.numbers.data(), at, oy, s, py - oy);
      scale_fade_x(inst.numbers.data(), at, ox, s, px - ox);
    }
    // Runs even when nothing moved, because field_frame paints with the outer clip lifted and this
    // is where it takes effect.
    p[slot::clip_a] = std::max(p[slot::clip_a], noted[0]);
    p[slot::clip_a + 1] = std::max(p[slot::clip_a + 1], noted[1]);
    p[slot::clip_a + 2] = std::min(p[slot::clip_a + 2], noted[2]);
    p[slot::clip_a + 3] = std::min(p[slot::clip_a + 3], noted[3]);
  }
}

}  // namespace

void field_frame(FieldWindow& w, InstanceArray& inst, const FieldFrame& fr,
                 const std::function<void(double at_ms)>& ask_frame) {
  TextField* f = w.field(fr.node);
  if (f == nullptr) return;
  // Any change a field shows paints it again.
  (void)w.fields_version.get();
  if (w.colours_of) {
    if (auto c = w.colours_of(fr.node)) {
      f->text_color = (*c)[0];
      f->placeholder_color = (*c)[1];
      f->caret_color = (*c)[2];
      // The selection takes the caret's colour with alpha 0x40, about a quarter.
      f->selection_color = ((*c)[2] & 0xFFFFFF00u) | 0x40u;
    }
  }
  const FieldBox& box = fr.box;
  if (fr.rows > 1 && w.scroll_area) w.scroll_area(fr.node, box);
  f->content_origin = {fr.offset_x, fr.offset_y};
  if (w.field_layout)
    w.field_layout(*f, box);
  else
    lay_out_field(*f, box);
  // Looked up again because the layout hook may have removed the field, which would leave the old
  // pointer dangling.
  f = w.field(fr.node);
  if (f == nullptr) return;
  // The clip is in final paint coordinates, while the field is painted at its offset ones. It is
  // noted here, lifted for the painting, and applied after the instances have moved.
  const std::array<double, 4> noted = clip_in_force();
  const int32_t first = inst.count;
  push_clip_none();
  FieldPaintFlags flags;
  flags.time_ms = fr.time_ms;
  flags.focused_elsewhere_keeps_selection = fr.focused_elsewhere_keeps_selection;
  flags.caret_hidden = fr.caret_hidden;
  const bool painted = paint_field(w, inst, *f, box, flags, fr.opacity, ask_frame);
  pop_clip();
  if (!painted) return;
  place_field_instances(inst, first, fr, noted);
  // Pointer points map back through the same move, so presses land on the text shown.
  if (fr.scale != 1 || fr.paint_x != fr.offset_x || fr.paint_y != fr.offset_y)
    w.placements[fr.node] = Placement{fr.offset_x, fr.offset_y, fr.paint_x, fr.paint_y, fr.scale};
  else
    w.placements.erase(fr.node);
}

// The layers are taken by value, since the remembered ids are rewritten below without touching the
// caller's list.
std::optional<int32_t> layer_remembered_id(
    std::vector<FocusLayer> layers, int32_t h,
    const std::function<std::optional<int32_t>(int32_t id)>& node_of_id,
    const std::function<bool(int32_t layer_node, int32_t node)>& holds,
    const std::function<bool(int32_t id)>& focus_allowed) {
  if (layers.empty()) return std::nullopt;
  // Layers that share a node remember one id: the last of them wins.
  for (size_t i = 0; i < layers.size(); ++i)
    for (size_t j = layers.size(); j-- > i + 1;)
      if (layers[j].node == layers[i].node) {
        // The inner loop runs from the back, so the first match is the last layer on that node.
        // Nodes 5, 7, 5 remembering 1, 2, 3 give the first layer 3.
        layers[i].remembered_id = layers[j].remembered_id;
        break;
      }
  const FocusLayer* pick = nullptr;
  // Zero picks the last layer; otherwise the first layer that is the node or holds it is taken.
  if (h == 0) {
    pick = &layers.back();
  } else {
    auto node = node_of_id ? node_of_id(h) : std::nullopt;
    if (!node) return std::nullopt;
    for (const FocusLayer& l : layers)
      if (l.node == *node || (holds && holds(l.node, *node))) {
        pick = &l;
        break;
      }
    if (!pick) return std::nullopt;
  }
  // A refused id ends the search; no other layer is tried.
  if (focus_allowed && !focus_allowed(pick->remembered_id)) return std::nullopt;
  return pick->remembered_id;
}

// Phases are counted from start, and the period must not be zero. With start 1000, period 530 and
// now 1600, the index is 1 and the phase ends at 2060.
BlinkPhase blink_phase(double now, double start, double period) {
  double d = std::floor((now - start) / period);
  // Both guards catch a division that rounded across a phase edge.
  if (now < d * period + start) {
    d -= 1;
  } else if (now >= (d + 1) * period + start) {
    d += 1;
  }
  return BlinkPhase{static_cast<int32_t>(d), (d + 1) * period + start};
}

}  // namespace ulra
