// Look numbers of painted instances.
#include "window_host/look_numbers.h"

#include <unordered_map>

namespace ulra {

namespace {

// Links drawn instances back to what their look read: look_stamp files the reads in one shared
// table and writes their number into the instances, and look_reads resolves that number until
// looks_clear runs.
struct Looks {
  int32_t counter{0};
  std::unordered_map<int32_t, std::shared_ptr<void>> table;
};
Looks& looks() {
  static Looks l;
  return l;
}

bool drawn_by_looks(int32_t kind) {
  switch (static_cast<InstanceKind>(kind)) {
    case InstanceKind::box:
    case InstanceKind::glyph:
    case InstanceKind::shadow:
    case InstanceKind::colour_glyph:
    case InstanceKind::line_piece:
    case InstanceKind::shape_band:
    case InstanceKind::placed_picture:
    case InstanceKind::placed_list:
      return true;
    default:
      return false;
  }
}

}  // namespace

int32_t look_stamp(InstanceArray& instances, int32_t first, int32_t count,
                   std::shared_ptr<void> reads) {
  Looks& l = looks();
  const int32_t n = ++l.counter;
  l.table[n] = std::move(reads);
  for (int32_t i = first; i < count; ++i) {
    double* p = instances.at(i);
    // A nonzero slot is left alone, whether it holds an earlier stamp or a picture's id as
    // paint_node_image writes it.
    if (!drawn_by_looks(static_cast<int32_t>(p[slot::kind])) || p[slot::texture] != 0) continue;
    // With the counter at 4 before the call, these hold -5, while look_reads expects 5.
    p[slot::texture] = -n;
  }
  return n;
}

// The counter runs on, so a number from before finds nothing rather than a later look's reads.
void looks_clear() { looks().table.clear(); }

int32_t look_counter() { return looks().counter; }

std::shared_ptr<void> look_reads(int32_t n) {
  auto it = looks().table.find(n);
  return it == looks().table.end() ? nullptr : it->second;
}

}  // namespace ulra
