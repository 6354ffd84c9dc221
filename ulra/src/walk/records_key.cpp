#include "walk/records_key.h"

#include <bit>
#include <functional>
#include <string_view>
#include <vector>

#include "scroll/list.h"
#include "scroll/list_host.h"
#include "scroll/sideways.h"
#include "window/window_tree.h"
#include "window_host/layer_paint.h"

namespace ulra {

namespace {

struct Fold {
  uint64_t h{0x243F6A8885A308D3ull};
  void add(uint64_t v) {
    h = (h ^ v) * 0x9E3779B97F4A7C15ull;
    h ^= h >> 29;
  }
  void add(double v) { add(std::bit_cast<uint64_t>(v + 0.0)); }  // -0 as +0
  void add(int32_t v) { add(static_cast<uint64_t>(static_cast<uint32_t>(v))); }
  void add(uint32_t v) { add(static_cast<uint64_t>(v)); }
  void add(bool v) { add(static_cast<uint64_t>(v ? 1 : 2)); }
  void add(const void* p) { add(static_cast<uint64_t>(reinterpret_cast<uintptr_t>(p))); }
  void add(const String& s) {
    add(static_cast<uint64_t>(std::hash<std::u16string_view>{}(s)));
    add(static_cast<uint64_t>(s.size()));
  }
};

void add_bar(Fold& f, const BarFade& b) {
  f.add(b.shown_at);
  f.add(b.shown_from);
  f.add(b.hovered);
  f.add(b.left_at);
  f.add(b.dragging);
  f.add(b.released_at);
}

// False when the record paints from something the number cannot hold.
bool add_record(Fold& f, WindowTree& w, int32_t i) {
  const UiNode& r = w.node(i);
  const UiNode::Drawn& d = r.drawn;
  if (r.kind == 3 || r.kind == 8 || d.paint_closure || d.glass || paint_record(w, i) != nullptr)
    return false;
  // What the build gave the record stands while it keeps its count (a builder writes only
  // the records it takes); the layout's part is its box, its words as laid and its scroll.
  f.add(i);
  f.add(r.made_count);
  f.add(r.kind);
  f.add(r.x);
  f.add(r.y);
  f.add(r.laid_width);
  f.add(r.laid_height);
  f.add(r.placed_text.get());
  f.add(r.height_moving);
  f.add(d.scroll_offset[0]);
  f.add(d.scroll_offset[1]);
  // A look or words written into a standing record still count.
  f.add(r.look.get());
  f.add(d.ground);
  f.add(d.text_colour);
  f.add(d.opacity);
  f.add(r.text);
  if (r.kind == 2)
    if (const ListState* list = list_of_record(w, i)) {
      f.add(list->row_count);
      f.add(list->content_height());
      f.add(list->anchor_row);
      f.add(list->anchor_offset);
      f.add(list->overscroll);
      f.add(list->overscroll_side);
      f.add(static_cast<int32_t>(list->feel.kind));
      f.add(list->moving_until());
      add_bar(f, list->scroll_bar);
    }
  const int32_t box_id = r.kind == 2 || r.sideways_id == 0 ? r.key_id : r.sideways_id;
  if (auto it = w.sideways_boxes.find(box_id); it != w.sideways_boxes.end() && it->second) {
    const SidewaysBox& b = *it->second;
    f.add(b.axis);
    f.add(b.offset);
    f.add(b.max_offset);
    f.add(b.last_active);
    add_bar(f, b.bar);
  }
  return true;
}

}  // namespace

uint64_t records_paint_key(WindowTree& w, int32_t record) {
  const int32_t n = static_cast<int32_t>(w.nodes.size());
  if (record < 0 || record >= n) return 0;
  Fold f;
  // A scroll bar keeps clear of the overlays over it, wherever they lie.
  for (int32_t o : w.overlays)
    if (o >= 0 && o < n) {
      const UiNode& r = w.node(o);
      f.add(r.x);
      f.add(r.y);
      f.add(r.laid_width);
      f.add(r.laid_height);
    }
  // Depth first through the child links, each record with how many children it has; the
  // stack keeps its storage between frames.
  static std::vector<int32_t> stack;
  stack.assign(1, record);
  int32_t steps = 0;
  while (!stack.empty()) {
    const int32_t i = stack.back();
    stack.pop_back();
    if (i < 0 || i >= n || ++steps > n) return 0;
    if (!add_record(f, w, i)) return 0;
    int32_t children = 0;
    for (int32_t c = w.node(i).first_child; c >= 0 && children <= n; c = w.node(c).next_sibling) {
      if (c >= n) return 0;
      stack.push_back(c);
      ++children;
    }
    f.add(children);
  }
  return f.h == 0 ? 1 : f.h;
}

}  // namespace ulra
