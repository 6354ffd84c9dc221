#pragma once
// The per-window state registry: module cells whose contents belong to one window are
// listed once, each with a way to save, restore and start it afresh. Switching the live
// window saves every cell for the window being left and restores (or resets) them for
// the window entered. Exactly one window's state is live in the cells at any time.
#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <utility>
#include <vector>

namespace ulra {

struct StateEntry {
  // Called while the window being left is live; answers the closure that puts its
  // contents back.
  std::function<std::function<void()>()> snapshot;
  // Gives the cell its starting contents for a window with nothing saved.
  std::function<void()> reset;
};

extern std::vector<StateEntry> window_state_registry;
extern bool window_state_registry_built;
extern std::map<int32_t, std::vector<std::function<void()>>> saved_window_states;
extern int32_t active_window_id;
// For the live window: the process's glyph generation when that window was last left.
extern int32_t window_glyph_generation;

// The glyph steps of the switch, filled by the text and paint layers: the process-wide
// glyph generation, and what to do when a restored window's glyphs were moved meanwhile.
struct GlyphSwitchHooks {
  std::function<int32_t()> generation = [] { return int32_t{0}; };
  std::function<void()> moved = [] {};
};
extern GlyphSwitchHooks glyph_switch_hooks;

// Entry kinds. Value cells (Int, 64-bit, reference, optional reference): the value is
// saved and stored back; reset stores what the initial-value closure makes.
template <class T>
StateEntry state_entry_new(T& cell, std::function<T()> initial) {
  return StateEntry{
      [&cell]() -> std::function<void()> { return [&cell, saved = cell] { cell = saved; }; },
      [&cell, initial] { cell = initial(); }};
}

// Growable arrays: restored and reset in place.
template <class T>
StateEntry state_entry_new(std::vector<T>& cell, std::function<std::vector<T>()> initial) {
  return StateEntry{[&cell]() -> std::function<void()> {
                      return [&cell, saved = cell] {
                        cell.clear();
                        cell.insert(cell.end(), saved.begin(), saved.end());
                      };
                    },
                    [&cell, initial] {
                      std::vector<T> fresh = initial();
                      cell.clear();
                      cell.insert(cell.end(), fresh.begin(), fresh.end());
                    }};
}

// Fixed-length arrays: overwritten element by element.
template <class T, size_t N>
StateEntry state_entry_new(std::array<T, N>& cell, std::function<std::array<T, N>()> initial) {
  return StateEntry{[&cell]() -> std::function<void()> {
                      return [&cell, saved = cell] {
                        for (size_t i = 0; i < N; ++i) cell[i] = saved[i];
                      };
                    },
                    [&cell, initial] {
                      std::array<T, N> fresh = initial();
                      for (size_t i = 0; i < N; ++i) cell[i] = fresh[i];
                    }};
}

// Maps (insertion order kept by the map type) and sets: copied, restored in place,
// reset by clearing.
template <class M>
StateEntry state_entry_map(M& cell) {
  return StateEntry{[&cell]() -> std::function<void()> {
                      return [&cell, saved = cell] {
                        cell.clear();
                        for (const auto& entry : saved) cell.insert(entry);
                      };
                    },
                    [&cell] { cell.clear(); }};
}
template <class S>
StateEntry state_entry_set(S& cell) {
  return state_entry_map(cell);
}

// Node side tables: exchanged, not copied, so the cost does not grow with the nodes. The
// table type offers swap(other) and clear().
template <class Table>
StateEntry state_entry_side_table(Table& cell) {
  return StateEntry{[&cell]() -> std::function<void()> {
                      auto saved = std::make_shared<Table>();
                      saved->swap(cell);
                      return [&cell, saved] { cell.swap(*saved); };
                    },
                    [&cell] { cell.clear(); }};
}

// Record cells with hand-written save and reset.
StateEntry state_entry_custom(std::function<std::function<void()>()> snapshot,
                              std::function<void()> reset);

// Registers one more entry at any time; saved windows get its starting contents.
void register_window_state(StateEntry entry);

// The built-in part is made of groups in a fixed order (positions 1 to 13); subsystems
// add their builders to a position at start-up, before the first switch.
using StateRegistryPart = std::function<std::vector<StateEntry>()>;
void state_registry_part_add(int position, StateRegistryPart part);
std::vector<StateEntry> state_registry();

// Makes window id live. Answers 0 when it already was or its saved state was restored,
// 1 when its cells were started afresh.
int32_t switch_window(int32_t id);
// After a restore: the glyph check.
void refresh_after_switch();

// Enters the frame output and the forced list in the window-switch registry.
void register_frame_out_state();

}  // namespace ulra
