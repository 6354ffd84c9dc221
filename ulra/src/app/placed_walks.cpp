#include "app/placed_walks.h"

#include <unordered_map>

#include "view/tree.h"

namespace ulra {

std::vector<PlacedBoxRecord> placed_records(Tree& t, size_t limit) {
  std::vector<PlacedBoxRecord> out;
  std::unordered_map<int32_t, int32_t> listed;  // slot -> position in out
  t.each_placed_all(
      [&](int32_t slot, const PaintedRecord& box, double x, double y, double, double scale) {
        if (out.size() >= limit) return;
        PlacedBoxRecord r;
        r.node = NodeId{slot, t.node(slot).generation};
        r.x = x;
        r.y = y;
        r.w = box.width * scale;
        r.h = box.height * scale;
        // A node left out of the walk (a transparent one) passes its place on to its parent.
        for (int32_t p = t.node(slot).parent, guard = 0; p >= 0 && guard < 100000;
             p = t.node(p).parent, ++guard) {
          auto it = listed.find(p);
          if (it != listed.end()) {
            r.listed_parent = it->second;
            break;
          }
        }
        listed[slot] = static_cast<int32_t>(out.size());
        out.push_back(r);
      });
  return out;
}

}  // namespace ulra
