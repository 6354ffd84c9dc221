/*
 * Keeps an owner, a source, a payload and a tag beside places of the instance array, in parallel
 * arrays inside one global log. note_owner stamps a place with the log's current owner and source,
 * so those are set before it runs, and a payload or tag is written after it. Lookups answer
 * defaults for places outside the arrays. Entries can be copied out, put back at another place,
 * and moved along when the instances are reordered.
 */
#include "rides/owner_log.h"

namespace ulra {

PaintOwners paint_owners;

int32_t owner_of(int32_t place) {
  if (place < 0 || static_cast<size_t>(place) >= paint_owners.owners.size()) return -1;
  return paint_owners.owners[static_cast<size_t>(place)];
}

OwnerPayload payload_of(int32_t place) {
  if (place < 0 || static_cast<size_t>(place) >= paint_owners.payloads.size()) return {};
  return paint_owners.payloads[static_cast<size_t>(place)];
}

std::shared_ptr<const void> source_of(int32_t place) {
  if (place < 0 || static_cast<size_t>(place) >= paint_owners.sources.size()) return nullptr;
  return paint_owners.sources[static_cast<size_t>(place)];
}

int32_t tag_of(int32_t place) {
  if (place < 0 || static_cast<size_t>(place) >= paint_owners.tags.size()) return 0;
  return paint_owners.tags[static_cast<size_t>(place)];
}

// Grows each array separately, filling skipped places with -1, empty or 0. Stamping a place again
// wipes its old payload and tag.
void note_owner(int32_t place) {
  if (place < 0) return;
  PaintOwners& o = paint_owners;
  size_t i = static_cast<size_t>(place);
  if (o.owners.size() <= i) o.owners.resize(i + 1, -1);
  if (o.payloads.size() <= i) o.payloads.resize(i + 1);
  if (o.sources.size() <= i) o.sources.resize(i + 1);
  if (o.tags.size() <= i) o.tags.resize(i + 1, 0);
  o.owners[i] = o.current_owner;
  o.payloads[i] = OwnerPayload{};
  o.sources[i] = o.current_source;
  o.tags[i] = 0;
}

OwnerEntry owner_entry_at(int32_t place) {
  return OwnerEntry{owner_of(place), payload_of(place), source_of(place), tag_of(place)};
}

// Borrows the current owner and source so that note_owner does the growing and stamping, then
// restores them. After that call the direct indexing is in range.
void put_owner_entry(int32_t place, const OwnerEntry& e) {
  if (place < 0) return;
  PaintOwners& o = paint_owners;
  int32_t held = o.current_owner;
  std::shared_ptr<const void> held_source = o.current_source;
  o.current_owner = e.owner;
  o.current_source = e.source;
  note_owner(place);
  o.payloads[static_cast<size_t>(place)] = e.payload;
  o.tags[static_cast<size_t>(place)] = e.tag;
  o.current_owner = held;
  o.current_source = held_source;
}

void reset_owner_log() {
  PaintOwners& o = paint_owners;
  o.current_owner = -1;
  o.owners.clear();
  o.payloads.clear();
  o.sources.clear();
  o.tags.clear();
  o.current_source.reset();
  o.marked.clear();
  o.tag3.clear();
}

// Entries before the first mark stay put. Marks must ascend without overlap: with [2,4) and [6,7)
// and a count of 8, places 2 to 7 receive the old entries 4, 5, 7, 2, 3, 6.
void reorder_owner_log(const std::vector<std::pair<int32_t, int32_t>>& marks, int32_t count) {
  if (marks.empty()) return;
  struct Entry {
    int32_t owner;
    OwnerPayload payload;
    std::shared_ptr<const void> source;
    int32_t tag;
  };
  auto entry_at = [](int32_t p) {
    return Entry{owner_of(p), payload_of(p), source_of(p), tag_of(p)};
  };
  // Everything is copied out before the first write, because writes land on places that are still
  // to be read.
  std::vector<Entry> marked, between;
  for (size_t m = 0; m < marks.size(); ++m) {
    for (int32_t p = marks[m].first; p < marks[m].second; ++p) marked.push_back(entry_at(p));
    int32_t stop = m + 1 < marks.size() ? marks[m + 1].first : count;
    for (int32_t p = marks[m].second; p < stop; ++p) between.push_back(entry_at(p));
  }
  PaintOwners& o = paint_owners;
  int32_t saved_owner = o.current_owner;
  std::shared_ptr<const void> saved_source = o.current_source;
  int32_t at = marks.front().first;
  auto write = [&](const Entry& e) {
    o.current_owner = e.owner;
    o.current_source = e.source;
    note_owner(at);
    o.payloads[static_cast<size_t>(at)] = e.payload;
    o.tags[static_cast<size_t>(at)] = e.tag;
    ++at;
  };
  for (const Entry& e : between) write(e);
  for (const Entry& e : marked) write(e);
  o.current_owner = saved_owner;
  o.current_source = saved_source;
}

// The position counts numbers in the flat array, not instances.
std::array<double, 3> inst_rgb(const std::vector<double>& instances, size_t position) {
  return {instances[position + 8], instances[position + 9], instances[position + 10]};
}

}  // namespace ulra
