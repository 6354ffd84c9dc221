#pragma once
// Made parts: filling a part holder into the window tree (an island kept as a made record,
// or one record put back while its watch is not owed), the table of made parts by key, the
// records they took over from the list, the per-node state of made nodes, and the record
// that keeps an old island.
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "made/part_holders.h"
#include "signals/watch.h"

namespace ulra {

struct WindowTree;

// The slot of a key in the window's key cache: the same key always answers the same slot.
int32_t key_cache_slot(const std::string& key);

// Fills or puts back one holder at the list's current end, then its children inside it.
void made_fill(WindowTree& tree, PartHolder& holder);
void made_fill_each(WindowTree& tree, std::vector<PartHolder>& holders);

// The made part of a key: made by `maker` (untracked) the first time, then filled.
void made_part_fill(const std::string& key, const std::function<PartHolder()>& maker);
PartHolder* made_part_of(const std::string& key);

// Records that single-record made nodes made outside any made record in the last frame are
// taken out of the list (a fresh record stands in their place) and kept for their holders;
// what no holder took back in the frame before goes to the spare records. Once per build.
void made_parts_release_records(WindowTree& tree);
size_t made_parts_kept_count();

// Per-node state of made nodes, by node id, in two tables.
void set_made_node_state(int32_t id, std::shared_ptr<void> state, bool second = false);
std::shared_ptr<void> made_node_state(int32_t id, bool second = false);
// Drops the node's entries from both tables.
void forget_node_motions(int32_t id);

// The ids of hosted parts; a holder that owns its part's id takes it out when it goes.
std::unordered_set<int32_t>& part_ids();

// Every holder disposed and every table of made parts emptied, node key handlers and
// hosted-part owners too (a test starts over).
void made_parts_reset();

// What keeps an old island: its arguments, the island once it is made (its watch) and the
// records kept for it. The record's watch, when what it read changes, makes the island owed,
// notes the clock read for the frame and asks for a frame unless one is being built.
struct IslandRecord {
  std::string name;
  std::function<void()> content;
  std::shared_ptr<void> buffer;
  int32_t first{0}, second{0};
  std::optional<Watch> island;
  std::vector<std::shared_ptr<void>> kept;
  Watch watch;
};
std::shared_ptr<IslandRecord> island_record(std::string name, std::function<void()> content,
                                            std::shared_ptr<void> buffer, int32_t first,
                                            int32_t second);

}  // namespace ulra
