/*
 * Holds process-wide state between frames: a counter of outside events, key handlers by node id,
 * and the entries each hosted part noted while it was built. Handlers are called untracked and
 * batched, and releasing a part reports the scroll signals that no remaining part holds.
 */
#include "paint/upkeep.h"

#include "signals/graph.h"

namespace ulra {

namespace {

int64_t generation = 0;

struct KeyHandlerEntry {
  NodeKeyHandler handler;
  int32_t frame_count{0};
};
std::map<int64_t, KeyHandlerEntry>& key_handlers() {
  static std::map<int64_t, KeyHandlerEntry> table;
  return table;
}

std::map<HostedPartKey, std::set<std::pair<int32_t, int64_t>>>& hosted_owners() {
  static std::map<HostedPartKey, std::set<std::pair<int32_t, int64_t>>> table;
  return table;
}

}  // namespace

int64_t outside_event_generation() { return generation; }

std::function<void()>& frame_watch_poke_hook() {
  static std::function<void()> poke;
  return poke;
}

void note_outside_event() {
  ++generation;
  if (frame_watch_poke_hook()) frame_watch_poke_hook()();
}

void register_node_key_handler(int64_t id, NodeKeyHandler handler, int32_t frame_count) {
  key_handlers()[id] = {std::move(handler), frame_count};
}

void clear_node_key_handlers() { key_handlers().clear(); }

int32_t scroll_as_arrow_key(int64_t id, bool up, int32_t frame_count) {
  auto it = key_handlers().find(id);
  if (it == key_handlers().end() || !it->second.handler || it->second.frame_count < frame_count)
    return 0;
  // Called through a copy, since the handler may register or clear handlers and so destroy the
  // stored one while it runs.
  NodeKeyHandler handler = it->second.handler;
  int32_t answer = 0;
  run_untracked_batched([&] { answer = handler(up ? 5 : 6, 0); });
  return answer;
}

void note_hosted_part_entry(const HostedPartKey& key, int32_t kind, int64_t id) {
  hosted_owners()[key].insert({kind, id});
}

void hosted_part_released(const HostedPartKey& key,
                          const std::function<void(int64_t id)>& remove_scroll_signal) {
  auto it = hosted_owners().find(key);
  if (it == hosted_owners().end()) return;
  // The part's own entries leave the table before the search, so it is not counted as a holder of
  // its own ids.
  std::set<std::pair<int32_t, int64_t>> held = std::move(it->second);
  hosted_owners().erase(it);
  for (const auto& entry : held) {
    // Entries of other kinds are just dropped. If two parts hold {2, 9}, releasing the first calls
    // nothing and releasing the second passes on 9.
    if (entry.first != 2) continue;
    bool still_held = false;
    for (const auto& [other, set] : hosted_owners())
      if (set.count(entry)) {
        still_held = true;
        break;
      }
    if (!still_held && remove_scroll_signal) remove_scroll_signal(entry.second);
  }
}

void hosted_parts_reset() { hosted_owners().clear(); }

void run_untracked_batched(const std::function<void()>& closure) {
  if (!closure) return;
  untracked([&] { batch([&] { closure(); }); });
}

}  // namespace ulra
