// The hit-only visit of the window tree's records: regions, scroll regions and bar states as
// the paint would record them, with nothing drawn.
#include "walk/hit_visit.h"

#include <algorithm>
#include <array>
#include <optional>

#include "input/drag_choice.h"
#include "input/input_window.h"
#include "paint/clip_stack.h"
#include "paint/utilities.h"
#include "scroll/scroll_entries.h"
#include "walk/record_walk.h"
#include "walk/scroll_content.h"
#include "window/window_state.h"
#include "window_host/paint_pass.h"
#include "window_host/stream_node.h"
#include "window_input/hit_regions.h"
#include "words/laid_words.h"

namespace ulra {

namespace {

std::unordered_map<int32_t, int32_t> flag_map;

bool meets(const UiNode& r, const std::array<double, 4>& c) {
  return !(r.x + r.laid_width < c[0] || r.y + r.laid_height < c[1] || r.x > c[2] || r.y > c[3]);
}

// The window's drag and scroll tables know the id: its box moves what it holds.
bool moves_content(const WindowTree& w, int32_t id) {
  if (id == 0) return false;
  for (const WindowTree::DragRegion& d : w.drag_regions)
    if (d.id == id && d.moves) return true;
  return w.sideways_boxes.count(id) > 0 || scroll_entry_by_id(w, id) != nullptr;
}

// A stream the visit passes draws nothing, but keeps what its paint would: the regions
// recorded before it and the old view whose regions are being collected.
void note_stream(WindowTree& w, int32_t index) {
  auto it = w.record_streams.find(index);
  if (it == w.record_streams.end() || !it->second) return;
  StreamShown& st = *it->second;
  if (st.closed || st.host_stream_id == 0) return;
  st.hit_count_at_paint = static_cast<int32_t>(w.hit_ids_next.size());
  st.collecting_old_view = paint_pass_lists().old_view_mark;
}

}  // namespace

std::unordered_map<int32_t, int32_t>& word_hit_flags() {
  static bool registered = false;
  if (!registered) {
    registered = true;
    register_window_state(state_entry_new<std::unordered_map<int32_t, int32_t>>(
        flag_map, [] { return std::unordered_map<int32_t, int32_t>{}; }));
  }
  return flag_map;
}

void note_scroll_region(WindowTree& w, const UiNode& r, double left, double top, double right,
                        double bottom) {
  w.scroll_ids_next.push_back(r.key_id);
  w.scroll_rects_next.insert(w.scroll_rects_next.end(), {std::max(r.x, left), std::max(r.y, top),
                                                         std::min(r.x + r.laid_width, right),
                                                         std::min(r.y + r.laid_height, bottom)});
}

void hit_word_rect(WindowTree& w, int32_t id, double left, double top, double right, double bottom,
                   double cl, double ct, double cr, double cb) {
  const std::unordered_map<int32_t, int32_t>& flags = word_hit_flags();
  auto it = flags.find(id);
  record_hit_rect(w, id, std::max(left, cl), std::max(top, ct), std::min(right, cr),
                  std::min(bottom, cb), it == flags.end() ? 0 : it->second);
}

void hit_words(WindowTree& w, const UiNode& r) {
  if (!r.drawn.rich) return;
  RichWords& rich = *r.drawn.rich;
  const double inner = std::max(0.0, r.laid_width - r.padding[0] - r.padding[2]);
  LaidWordsPtr laid = node_text_layout(rich, inner);
  if (!laid) return;
  const std::optional<TextBlock>& block = rich.words_block ? rich.words_block : rich.short_block;
  if (!block) return;
  const std::vector<WordsRun>& runs = block->runs;
  const double ox = r.x + r.padding[0], oy = r.y + r.padding[1];
  const std::array<double, 4> c = current_clip_rects().rect;
  const size_t n = std::min(runs.size(), laid->runs().run_first.size());
  for (size_t k = 0; k < n; ++k) {
    if (runs[k].link_target.empty()) continue;
    // All runs of one link share the id of the stretch's first run.
    size_t s = k;
    while (s > 0 && runs[s - 1].link_target == runs[k].link_target) --s;
    const int32_t id = hash_combine(r.key_id, static_cast<int32_t>(s) + 1);
    if (id == 0) continue;
    for (const RunPiece& piece : laid->line_runs(static_cast<int32_t>(k))) {
      const size_t line = static_cast<size_t>(piece.line);
      const double top = oy + laid->line_tops[line];
      auto [x0, x1] = laid->range_width(piece.first, piece.end);
      hit_word_rect(w, id, ox + x0, top, ox + x1, top + laid->line_heights[line], c[0], c[1], c[2],
                    c[3]);
    }
  }
}

void hit_visit(WindowTree& w, int32_t i, double a) {
  // 1.
  UiNode& r = w.node(i);
  const UiNode::Drawn& d = r.drawn;
  const double a1 = a * d.opacity;
  if (a1 <= 0.002) return;
  // 2.
  const std::array<double, 4> c = current_clip_rects().rect;
  // 3.
  if (!meets(r, c)) {
    if (!r.clips && (r.kind == 0 || r.kind == 4)) w.paint_children(i, a1);
    return;
  }
  // 4.
  if (d.no_hit && d.no_hit_below) return;
  if ((r.hit_target || r.hover_only) && r.key_id != 0 && !d.no_hit) {
    const bool registered = record_hit_rect(w, r.key_id, std::max(r.x, c[0]), std::max(r.y, c[1]),
                                            std::min(r.x + r.laid_width, c[2]),
                                            std::min(r.y + r.laid_height, c[3]), r.hit_flags) &&
                            !hit_recording_off;
    if (registered && r.hover_only) note_hit_target(w, r.key_id);
  }
  if ((d.scroll_region || d.scroll_region_moves) && r.key_id != 0 && !d.no_hit)
    note_scroll_region(w, r, c[0], c[1], c[2], c[3]);
  // What a press here could drag (a list, a sideways box, a draggable node) is offered the
  // drag that follows, top-most first, from next frame's press on.
  if (r.key_id != 0 && !d.no_hit && !no_drag_target(w, r.key_id))
    w.drag_regions_next.push_back(
        {r.key_id,
         {std::max(r.x, c[0]), std::max(r.y, c[1]), std::min(r.x + r.laid_width, c[2]),
          std::min(r.y + r.laid_height, c[3])},
         input().move_states.count(r.key_id) != 0});
  // 5.
  const bool container = r.kind == 0 || r.kind == 2 || r.kind == 4;
  if (d.no_hit && !container) return;
  if (r.kind == 7) {
    hit_words(w, r);
    return;
  }
  if (r.kind == 3) {
    const ScrollEntry* e = scroll_entry_by_id(w, r.key_id);
    if (r.key_id != 0 && e != nullptr && e->ratio > 0)
      note_scroll_region(w, r, c[0], c[1], c[2], c[3]);
    return;
  }
  if (r.kind == 8) {
    note_stream(w, i);
    return;
  }
  if (!container) return;
  if (r.kind == 2 || moves_content(w, r.key_id)) note_scroll_region(w, r, c[0], c[1], c[2], c[3]);
  if (r.clips) {
    const double rad = d.radius;
    const std::array<double, 4> k =
        d.corners ? *d.corners : std::array<double, 4>{rad, rad, rad, rad};
    push_clip_box(r.x, r.y, r.laid_width, r.laid_height, k[0], k[1], k[2], k[3]);
  }
  // The content's regions stand where the paint draws it, moved by the box's offset.
  std::optional<ScrollContent> content;
  if (r.kind == 2) content = begin_scroll_content(w, i);
  w.paint_children(i, a1);
  if (content) end_scroll_content(w, i, *content);
  // The bar's entry, and its thumb's region on top of what the rows recorded.
  if (r.kind == 2 || (d.scroll_bar && r.key_id != 0)) hit_scroll_entry(w, i, a1);
  if (r.clips) pop_clip();
}

}  // namespace ulra
