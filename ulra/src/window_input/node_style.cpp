/*
 * Resolves a style set and a builder's options into a pooled record and its look, then builds the
 * children under it. Options go before the style, and the style itself depends on the hover, focus
 * and press state of the node's key. The remaining functions serve entries sized from outside: a
 * key is hashed through a small cache, and a shared context tells an entry's fill which size was
 * worked out for it.
 */
#include "window_input/node_style.h"

#include <algorithm>
#include <array>

#include "rides/style_moves.h"
#include "style/current_theme.h"
#include "style/style_record.h"
#include "style/theme.h"
#include "text/text_engine.h"
#include "window/pointer_kind.h"
#include "window_host/small_services.h"
#include "window_input/hit_regions.h"
#include "window_input/style_values.h"

namespace ulra {

// Heights by node key, used as a least height by nodes that set keep_height. Building a keyed node
// without that option drops its entry.
std::unordered_map<int32_t, double> kept_heights;

namespace {

BoxSize size_of(const Len& l) {
  switch (l.tag) {
    case Len::Hug:
      return BoxSize::hug();
    case Len::Cut:
      return BoxSize::cut();
    case Len::Full:
      return BoxSize::pct(100);
    case Len::Grow:
      return BoxSize::grow(l.x);
    case Len::Pct:
      return BoxSize::pct(l.x);
    default:
      if (std::optional<double> v = l.points()) return BoxSize::fixed(*v);
      return BoxSize::hug();
  }
}

// A padding side: the side option, the axis option, the all-sides option, each only when not
// negative; then the style's resolved side.
double pad_side(const std::optional<double>& side, const std::optional<double>& axis,
                const std::optional<double>& all, const std::optional<Space>& style) {
  // A negative option is passed over, not clamped: pl -1 with px 8 gives 8. A 0 counts as given
  // and hides the style's padding.
  for (const std::optional<double>* o : {&side, &axis, &all})
    if (*o && **o >= 0) return **o;
  return style ? style->px() : 0;
}

// A margin side: the options whatever their sign, then the style's.
double margin_side(const std::optional<double>& side, const std::optional<double>& axis,
                   const std::optional<double>& all, const std::optional<Space>& style) {
  // Here a negative value is a real one: ml -4 with mx 8 gives -4.
  for (const std::optional<double>* o : {&side, &axis, &all})
    if (*o) return **o;
  return style ? style->margin_px() : 0;
}

bool has_bg(const std::optional<StyleRecord>& r) { return r && r->bg.has_value(); }

// A style property turned into what the record holds, so that a builder argument of the same
// kind can override it.
template <class T, class V, class F>
std::optional<T> from_style(const std::optional<V>& value, F convert) {
  if (!value) return std::nullopt;
  return T(convert(*value));
}

}  // namespace

bool focus_shown(WindowTree& w, int32_t id) {
  if (id == 0) return false;
  // Tracked by the id itself, so a focus move runs again only the nodes it left and reached.
  (void)hand().focus_visible_keys.has(id);
  (void)hand().focus_keys.has(id);
  return id == w.focused_id && w.focus_visible != 0;
}

int32_t resolve_node_style(WindowTree& w, const StyleSet* styles, const NodeOptions& o) {
  int32_t index = w.take_pooled_entry(0, true, true, static_cast<uint32_t>(o.key_id));
  UiNode& r = w.node(index);
  RecordLook& look = record_look(r.slot >= 0 ? r.slot : index);
  // Reset before anything is set, because some members are written only in certain cases; a radius
  // from the record's earlier use would otherwise stay.
  look = RecordLook{};
  const Theme theme = current_theme();
  StyleRecord s;
  if (styles != nullptr) {
    const int32_t k = o.key_id;
    // Key 0 means no identity, so such a node is never hovered, focused or pressed. The press is
    // asked about only when the style has a pressed look, since is_pressed may request a frame.
    bool hovered = k != 0 && is_hovered(w, k);
    const bool focused = styles->state(StyleState::Focused) && focus_shown(w, k);
    bool pressed = styles->state(StyleState::Pressed) && k != 0 && is_pressed(w, k);
    s = StyleSet::for_state(*styles, window_is_narrow(), theme.dark != 0, o.selected, hovered,
                            focused, pressed, o.disabled);
    look.state_bg = (hovered && has_bg(styles->state(StyleState::Hovered))) ||
                    (pressed && has_bg(styles->state(StyleState::Pressed))) ||
                    (o.selected && has_bg(styles->state(StyleState::Selected))) ||
                    (focused && has_bg(styles->state(StyleState::Focused)));
  }
  r.axis = o.direction ? *o.direction : (s.row == 1 ? 0 : 1);
  r.mirrored = w.rtl != 0;
  r.width.reset();
  r.height.reset();
  r.width_rule = style_or(o.width, from_style<BoxSize>(s.w, size_of)).value_or(BoxSize::hug());
  r.height_rule = style_or(o.height, from_style<BoxSize>(s.h, size_of)).value_or(BoxSize::hug());
  // left, top, right, bottom
  r.padding = {pad_side(o.pl, o.px, o.p, s.pad_left()), pad_side(o.pt, o.py, o.p, s.pad_top()),
               pad_side(o.pr, o.px, o.p, s.pad_right()), pad_side(o.pb, o.py, o.p, s.pad_bottom())};
  r.margin = {margin_side(o.ml, o.mx, o.m, s.margin_left()),
              margin_side(o.mt, o.my, o.m, s.margin_top()),
              margin_side(o.mr, o.mx, o.m, s.margin_right()),
              margin_side(o.mb, o.my, o.m, s.margin_bottom())};
  // Swapped only after options and style are merged, so that both turn over alike in a
  // right-to-left window. The insets below are taken as given and not swapped.
  if (r.mirrored) {
    std::swap(r.padding[0], r.padding[2]);
    std::swap(r.margin[0], r.margin[2]);
  }
  // NaN marks an inset that was not given, as 0 is a real position.
  r.inset_left = o.inset_left.value_or(UiNode::kNaN);
  r.inset_top = o.inset_top.value_or(UiNode::kNaN);
  r.inset_right = o.inset_right.value_or(UiNode::kNaN);
  r.inset_bottom = o.inset_bottom.value_or(UiNode::kNaN);
  r.min_width = o.min_w ? *o.min_w : s.min_w ? s.min_w->bound_px(0) : 0;
  // Only a style can ask for a minimum within the parent; an option is a plain number and switches
  // that off.
  r.min_width_within = !o.min_w && s.min_w && s.min_w->tag == Len::Within;
  r.max_width = o.max_w   ? *o.max_w
                : s.max_w ? s.max_w->bound_px(UiNode::kNoLimit)
                          : UiNode::kNoLimit;
  r.min_height = o.min_h ? *o.min_h : s.min_h ? s.min_h->bound_px(0) : 0;
  r.max_height = o.max_h   ? *o.max_h
                 : s.max_h ? s.max_h->bound_px(UiNode::kNoLimit)
                           : UiNode::kNoLimit;
  if (o.key_id != 0) {
    if (o.keep_height) {
      auto it = kept_heights.find(o.key_id);
      // The kept height can only raise the minimum: 40 from the style and 120 kept give 120.
      if (it != kept_heights.end()) r.min_height = std::max(r.min_height, it->second);
    } else if (!kept_heights.empty()) {
      kept_heights.erase(o.key_id);
    }
  }
  r.gap =
      style_or(o.gap, from_style<double>(s.gap, [](const Space& g) { return g.px(); })).value_or(0);
  r.align = o.align ? *o.align : s.align ? static_cast<int32_t>(*s.align) : 3;
  r.justify = o.justify ? Justify(*o.justify) : s.justify ? *s.justify : Justify(0);
  const auto colour = [&theme](const Color& c) { return theme.color(c); };
  look.bg = style_or(o.bg, from_style<uint32_t>(s.bg, colour)).value_or(0);
  // A radius option is one number for the whole box. It leaves the corner radii and radius_kind at
  // their reset values and also drops the style's linked corners below.
  if (o.radius) {
    look.radius = *o.radius;
  } else if (s.radius) {
    look.radius = theme.radius(*s.radius);
    if (std::optional<std::array<double, 4>> c = s.radius->corner_px()) set_corner_radii(look, *c);
    look.radius_kind = s.radius->tag == Radius::Inner     ? 1
                       : s.radius->tag == Radius::InnerOr ? 2
                       : s.radius->tag == Radius::Around  ? 3
                                                          : 0;
  }
  // Corners linked to another corner keep that link; the corner pass leaves them as they are.
  r.linked_corners = !o.radius && s.radius ? s.radius->corner_exprs() : std::nullopt;
  look.border =
      style_or(o.border, from_style<double>(s.border, [](const Stroke& b) { return b.px(); }))
          .value_or(0);
  look.border_color =
      style_or(o.border_color, from_style<uint32_t>(s.border_color, colour)).value_or(0);
  look.dashed = s.dashed > 0;
  ShadowSpec spec = s.shadow ? s.shadow->to_value() : ShadowSpec{};
  look.shadow_blur = o.shadow_blur ? *o.shadow_blur : spec.blur;
  look.shadow_y = o.shadow_y ? *o.shadow_y : spec.offset;
  look.shadow_color = o.shadow_color ? int64_t(*o.shadow_color)
                      : s.shadow
                          ? (s.shadow->tag == Shadow::Cast ? s.shadow->c : int64_t(theme.shadow_c))
                          : 46;
  // An option of -1 means not given; 0 turns clipping off even where the style clips.
  r.clips = o.clip != -1 ? o.clip != 0 : s.clip > 0;
  look.offset_x = o.offset_x.value_or(0);
  look.offset_y = o.offset_y.value_or(0);
  r.offset_pair_serial = o.offset_x || o.offset_y ? r.serial : -1;
  look.opacity =
      style_or(o.opacity,
               from_style<double>(s.opacity,
                                  [](const Opacity& v) { return std::clamp(v.value(), 0.0, 1.0); }))
          .value_or(1.0);
  if (o.key_id != 0) {
    r.key_id = o.key_id;
    r.hit_target = o.hit_target;
    // A node that is both a press and a hover target is marked as a press target only.
    r.hover_only = o.hover_target && !o.hit_target;
  }
  if (!o.style_move_name.empty()) {
    look.style_move_name = o.style_move_name;
    move_node_style(w, index, o.style_move_name);
  }
  // Held in a local so that nested calls each put back their own parent; without this, the next
  // sibling would be built with this record as the open parent.
  int32_t before = w.open_parent;
  w.open_parent = index;
  if (o.children) o.children();
  w.open_parent = before;
  // Looked up again by index, since building the children may have taken more records from the
  // pool.
  UiNode& done = w.node(index);
  if (o.collapse_when_empty && done.first_child < 0) {
    done.padding = {0, 0, 0, 0};
    done.margin = {0, 0, 0, 0};
  }
  return index;
}

int32_t string_key_hash(int32_t seed, const String& key) {
  // The slot keeps a copy of its key, so a later text in the slot is never taken for it.
  struct Slot {
    String key;
    uint32_t hash{0};
  };
  static std::vector<Slot> cache(512);
  uint32_t hash;
  if (key.empty()) {
    // An empty key goes round the cache: it has no first character, and it would match an unused
    // slot, whose hash is not worked out yet.
    hash = static_cast<uint32_t>(string_fnv_hash(key));
  } else {
    const size_t n = key.size();
    // The key a1 gives 97 * 7 + 49 + 2 * 31 = 790, so slot 278. Keys that share a slot push each
    // other out, which costs a new hash but never gives a wrong one.
    Slot& slot = cache[(size_t(key.front()) * 7 + size_t(key.back()) + n * 31) % 512];
    if (slot.key != key) {
      slot.key = key;
      slot.hash = static_cast<uint32_t>(string_fnv_hash(key));
    }
    hash = slot.hash;
  }
  // Wrapping 32-bit products; the shifts fill with the sign as they would on a signed value.
  auto sar = [](uint32_t v, int k) { return static_cast<uint32_t>(static_cast<int32_t>(v) >> k); };
  uint32_t h = (hash * 1540483477u) ^ static_cast<uint32_t>(seed);
  h ^= sar(h, 15);
  h *= 668265261u;
  h ^= sar(h, 13);
  // 0 is never returned, so a caller can let it stand for no key.
  return h == 0 ? 1 : static_cast<int32_t>(h);
}

MadeContext& made_context() {
  static MadeContext context;
  return context;
}

void made_record_size(MadeSizeEntry& e, int32_t seed, double width, double height) {
  e.key_hash = string_key_hash(seed, e.key);
  MadeContext& context = made_context();
  // Given 200 by 50 with a fixed width of 120, the entry becomes 120 by 50 while the signal
  // publishes 200 by 50. The context's height must be read here, before it is replaced below.
  e.size = {e.fixed_width ? *e.fixed_width : width, e.follows_context ? context.height : height};
  // What is published is the size the list gave; the fill runs at the worked-out one.
  if (e.size_signal && e.size_signal->untracked() != std::make_pair(width, height))
    e.size_signal->set({width, height});
  if (!e.fill) return;
  // Copied before the context changes and put back by the destructor, so the outer size returns
  // after a nested fill and also when the fill throws.
  const MadeContext held = context;
  context.width = e.size.first;
  context.height = e.size.second;
  struct Restore {
    MadeContext held;
    ~Restore() { made_context() = held; }
  } restore{held};
  e.fill();
}

}  // namespace ulra
