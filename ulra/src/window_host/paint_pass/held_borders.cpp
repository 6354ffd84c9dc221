// The held borders: what a node leaves for after its children (an instance taken out of the
// list, or a part's border held by what it is copied from), put out as the walk leaves the node.
#include "window_host/paint_pass/pass_state.h"

namespace ulra::paint_pass_parts {

std::vector<TakenInstance> taken_after;
std::vector<HeldBorder> borders_after;
HeldBorder part_border;
bool part_border_held = false;
uint64_t part_border_key = 0, part_border_stamp = 0;

void Pass::append_after(AfterChild& a) {
  InstanceArray& arr = w->instances;
  if (a.part_key != 0) {
    const int32_t at = arr.count;
    // Where the last frame left the same border it stands; else it is put there.
    if (!kept_runs.keep_part(arr, a.part_key, a.part_stamp)) {
      if (static_cast<size_t>(arr.count + 1) * kInstanceSize > arr.numbers.size())
        grow_instances(arr);
      const HeldBorder& b = borders_after[static_cast<size_t>(a.stored)];
      blit_instance_under(b.rec->recording, b.index, b.x, b.y, b.opacity, b.scale, b.clip.data(),
                          arr.at(arr.count));
      ++arr.count;
      kept_runs.end_part(arr);
    }
    let_go_last(borders_after, a.stored);
    if (a.border) {
      const int32_t s = t->order[static_cast<size_t>(a.span.pos)];
      if (PaintedAt* e = painted_at_of(s, t->node(s).generation, number)) e->border = at;
    }
    return;
  }
  if (static_cast<size_t>(arr.count + 1) * kInstanceSize > arr.numbers.size()) grow_instances(arr);
  const TakenInstance& inst = taken_after[static_cast<size_t>(a.stored)];
  std::copy(inst.numbers.begin(), inst.numbers.end(), arr.at(arr.count));
  let_go_last(taken_after, a.stored);
  if (a.border) {
    const int32_t s = t->order[static_cast<size_t>(a.span.pos)];
    if (PaintedAt* e = painted_at_of(s, t->node(s).generation, number)) e->border = arr.count;
  }
  if (paint_owners.recording()) {
    const int32_t held = paint_owners.current_owner;
    paint_owners.current_owner = t->order[static_cast<size_t>(a.span.pos)];
    note_owner(arr.count);
    paint_owners.current_owner = held;
  }
  ++arr.count;
}

}  // namespace ulra::paint_pass_parts
