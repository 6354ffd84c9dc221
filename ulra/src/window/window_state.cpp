/*
 * Switches the process's per-window globals from one window to another. Each registry entry can
 * snapshot its cell, giving back a restore closure, or reset it to a fresh value. A switch
 * snapshots all entries for the window being left, then runs the saved restores of the window
 * being entered, or resets the cells if it has none. The registry is put together at the first
 * real switch, so registry parts must be added before then.
 */
#include "window/window_state.h"

#include <memory>
#include <string>

#include "paint/frame_out.h"
#include "window/frame_state.h"
#include "window/pointer_kind.h"
#include "window/side_tables.h"
#include "window/window_tree.h"

namespace ulra {

std::vector<StateEntry> window_state_registry;
bool window_state_registry_built = false;
std::map<int32_t, std::vector<std::function<void()>>> saved_window_states;
int32_t active_window_id = 0;
int32_t window_glyph_generation = 0;
GlyphSwitchHooks glyph_switch_hooks;

namespace {

std::map<int, std::vector<StateRegistryPart>>& registry_parts() {
  static std::map<int, std::vector<StateRegistryPart>> parts;
  return parts;
}

// The cells of the app runtime's records kept here: the glyph generation (group 1), the
// window record (group 2), the frame clock with its two flags (group 4) and the pointing
// kind of the input record (group 5).
std::vector<StateEntry> own_part(int position) {
  std::vector<StateEntry> out;
  if (position == 1) {
    // A fresh window starts at the current generation, so it does not count as behind on glyphs.
    out.push_back(state_entry_new<int32_t>(window_glyph_generation,
                                           [] { return glyph_switch_hooks.generation(); }));
  } else if (position == 2) {
    out = window_tree_state_entries();
  } else if (position == 4) {
    out.push_back(state_entry_new<double>(frame_time_now, [] { return -1.0; }));
    out.push_back(state_entry_new<int32_t>(frame_counter, [] { return int32_t{0}; }));
    out.push_back(state_entry_new<bool>(in_frame, [] { return false; }));
    out.push_back(state_entry_new<bool>(frame_started, [] { return false; }));
    out.push_back(state_entry_new<std::string>(pending_frame_reason, [] { return std::string(); }));
  } else if (position == 5) {
    out.push_back(state_entry_new<std::shared_ptr<PointingKind>>(
        current_pointing, [] { return std::make_shared<PointingKind>(); }));
  }
  return out;
}

}  // namespace

StateEntry state_entry_custom(std::function<std::function<void()>()> snapshot,
                              std::function<void()> reset) {
  return StateEntry{std::move(snapshot), std::move(reset)};
}

void register_window_state(StateEntry entry) {
  // Windows saved before this entry existed have no restore for it, so its reset stands in;
  // otherwise the cell would keep the value of the window being left. This must come before the
  // move below, which empties entry.
  for (auto& [id, list] : saved_window_states) list.push_back(entry.reset);
  window_state_registry.push_back(std::move(entry));
}

void state_registry_part_add(int position, StateRegistryPart part) {
  registry_parts()[position].push_back(std::move(part));
}

std::vector<StateEntry> state_registry() {
  std::vector<StateEntry> out;
  // Within a position the cells of this file come before the added parts. Parts added at a
  // position outside 1 to 13 are not read.
  for (int position = 1; position <= 13; ++position) {
    for (StateEntry& e : own_part(position)) out.push_back(std::move(e));
    auto it = registry_parts().find(position);
    if (it == registry_parts().end()) continue;
    for (const StateRegistryPart& part : it->second) {
      for (StateEntry& e : part()) out.push_back(std::move(e));
    }
  }
  return out;
}

void refresh_after_switch() {
  // A window left at generation 4 and entered again at generation 6 restores 4, which differs, so
  // the moved hook runs.
  if (window_glyph_generation == glyph_switch_hooks.generation()) return;
  glyph_switch_hooks.moved();
}

int32_t switch_window(int32_t id) {
  if (id == active_window_id) return 0;
  if (!window_state_registry_built) {
    window_state_registry_built = true;
    std::vector<StateEntry> all = state_registry();
    // Entries registered directly before the first switch go after the built ones; later ones are
    // appended by register_window_state.
    for (StateEntry& e : window_state_registry) all.push_back(std::move(e));
    window_state_registry = std::move(all);
  }
  // Must be set before the snapshots, so that the window being left saves the generation it was
  // last active under.
  window_glyph_generation = glyph_switch_hooks.generation();
  std::vector<std::function<void()>> restores;
  restores.reserve(window_state_registry.size());
  for (const StateEntry& e : window_state_registry) restores.push_back(e.snapshot());
  saved_window_states[active_window_id] = std::move(restores);
  active_window_id = id;
  auto it = saved_window_states.find(id);
  if (it != saved_window_states.end()) {
    // The list is moved out and its map entry erased before the restores run, since each restore
    // is meant for one use and the active window keeps no saved state.
    std::vector<std::function<void()>> list = std::move(it->second);
    saved_window_states.erase(it);
    for (const auto& restore : list) restore();
    refresh_after_switch();
    return 0;
  }
  // No saved state means a first visit; the result 1 tells the caller so, while 0 means the window
  // was already active or was restored.
  for (const StateEntry& e : window_state_registry) e.reset();
  return 1;
}

void register_frame_out_state() {
  register_window_state(
      state_entry_custom([] { return frame_out().snapshot(); }, [] { frame_out().reset(); }));
  register_window_state(
      state_entry_new<EdgeRect>(forced_damage(), [] { return std::vector<EdgeRect>{}; }));
}

}  // namespace ulra
