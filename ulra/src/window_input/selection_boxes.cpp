/*
 * Turns the picked text runs into highlight boxes in two stages. The fill rebuilds a shared table
 * from the selection; painting looks a record up there, asks its laid words for the rectangles of
 * the stored range, merges them and pushes boxes. The fill must come first, since a record without
 * an entry paints nothing.
 */
#include "window_input/selection_boxes.h"

#include <algorithm>

#include "input/selection.h"

namespace ulra {

std::unordered_map<uint32_t, SelectionHighlight> selection_highlights;

void fill_selection_highlights(const TextSelection& selection, ColourWord fill, double radius) {
  selection_highlights.clear();
  const auto& picked = selection.picked;
  for (size_t i = 0; i < picked.size(); ++i) {
    const auto& [key, run] = picked[i];
    if (key.kind == WordsKey::none || run.end <= run.start) continue;
    SelectionHighlight h{run.start, run.end, fill, radius, i == 0, i + 1 == picked.size()};
    selection_highlights[static_cast<uint32_t>(key.id)] = h;
  }
}

std::vector<WordsRect> merge_selection_rects(const std::vector<WordsRect>& rects) {
  std::vector<WordsRect> boxes;
  for (const WordsRect& r : rects) {
    if (!boxes.empty()) {
      WordsRect& b = boxes.back();
      // Strict comparisons keep lines that merely touch apart: 0..20 and 20..40 give two boxes.
      // Only the last box is compared, so rectangles must arrive line by line.
      if (r.y < b.y + b.height && b.y < r.y + r.height) {
        double x0 = std::min(b.x, r.x), y0 = std::min(b.y, r.y);
        double x1 = std::max(b.x + b.width, r.x + r.width);
        double y1 = std::max(b.y + b.height, r.y + r.height);
        b = {x0, y0, x1 - x0, y1 - y0};
        continue;
      }
    }
    boxes.push_back(r);
  }
  return boxes;
}

void paint_selection_boxes(InstanceArray& out, const SelectionHighlight& h,
                           const std::vector<WordsRect>& rects, double x, double y,
                           double opacity) {
  std::vector<WordsRect> boxes = merge_selection_rects(rects);
  for (size_t i = 0; i < boxes.size(); ++i) {
    const WordsRect& b = boxes[i];
    push_box(out, x + b.x, y + b.y, b.width, b.height, 0, h.fill, 0, 0, opacity);
    if (!(h.radius > 0)) continue;
    // Half the shorter side caps the radius: a box 6 wide and 20 high with radius 8 gets 3.
    double q = std::min(h.radius, std::min(b.width, b.height) / 2);
    double left = i == 0 && h.curved_start ? q : 0;
    double right = i + 1 == boxes.size() && h.curved_end ? q : 0;
    // Index count - 1 means the box just pushed, so nothing may be pushed in between.
    set_inst_corners(out, out.count - 1, left, right, right, left);
  }
}

void paint_selection_boxes(InstanceArray& out, uint32_t record_key, const LaidWords& words,
                           double x, double y, double opacity) {
  auto it = selection_highlights.find(record_key);
  if (it == selection_highlights.end()) return;
  paint_selection_boxes(out, it->second, words.range_rects(it->second.first, it->second.end), x, y,
                        opacity);
}

}  // namespace ulra
