/*
 * Checks that one set of globals can serve several windows in turn, and that the reported pointer
 * kind is mirrored into a signal. Cells are registered with a way to save them and a way to start
 * them afresh; switch_window saves the live window's values, then restores the target's or, on its
 * first visit, resets them. The switch test is one long sequence, 0 to 2 to 0 to 2 to 0, in which
 * each step relies on the values the last one left.
 */
#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "signals/signals.h"
#include "ulra/testing/test_host.h"
#include "window/frame_state.h"
#include "window/pointer_kind.h"
#include "window/window_state.h"
#include "window/window_tree.h"

namespace ulra {
namespace {

// A side table as the window host keeps them: slots and a count.
struct Table {
  std::vector<int> slots;
  int count = 0;
  void swap(Table& o) {
    slots.swap(o.slots);
    std::swap(count, o.count);
  }
  void clear() {
    slots = {};
    count = 0;
  }
};

int32_t int_cell = 0;
std::vector<int> array_cell;
std::map<int, int> map_cell;
Table table_cell;
Signal<int> signal_cell(0);
int32_t glyphs = 0;
int32_t late_cell = 0;

TEST(WindowState, SwitchSavesRestoresAndResets) {
  glyph_switch_hooks.generation = [] { return glyphs; };
  int moved = 0;
  glyph_switch_hooks.moved = [&] { ++moved; };
  register_window_state(state_entry_new<int32_t>(int_cell, [] { return int32_t{-1}; }));
  register_window_state(state_entry_new<int>(array_cell, [] { return std::vector<int>{9}; }));
  register_window_state(state_entry_map(map_cell));
  register_window_state(state_entry_side_table(table_cell));
  register_window_state(state_entry_new<Signal<int>>(signal_cell, [] { return Signal<int>(0); }));
  bool table_empty_between = false;
  // Registered after table_cell's entry, this one looks at the table once during saving and once
  // during reset; the flag ends true only if saving already emptied the slots, leaving none of
  // window 0's for window 2.
  register_window_state(state_entry_custom(
      [&] {
        table_empty_between = table_cell.slots.empty();
        return std::function<void()>([] {});
      },
      [&] { table_empty_between = table_empty_between && table_cell.slots.empty(); }));

  EXPECT_EQ(switch_window(0), 0);  // already live: nothing saved
  EXPECT_TRUE(saved_window_states.empty());

  // Window 0's state.
  int_cell = 5;
  array_cell = {1, 2};
  std::vector<int>* array_identity = &array_cell;
  map_cell = {{1, 10}};
  table_cell.slots = {7, 7};
  table_cell.count = 2;
  // The copy shares the signal's state, and == compares that identity, not the value: after the
  // switch both hold 0 and still differ.
  Signal<int> main_signal = signal_cell;
  int seen = 0;
  Watch w = watch([] {});
  w.run([&] { seen = main_signal.get(); });
  frame_time_now = 123;
  frame_counter = 40;
  std::shared_ptr<WindowTree> main_tree = current_window_tree;

  EXPECT_EQ(switch_window(2), 1);  // first switch: built, saved, reset
  EXPECT_TRUE(window_state_registry_built);
  EXPECT_EQ(int_cell, -1);
  EXPECT_EQ(array_cell, (std::vector<int>{9}));
  EXPECT_EQ(&array_cell, array_identity);
  EXPECT_TRUE(map_cell.empty());
  EXPECT_TRUE(table_cell.slots.empty());
  EXPECT_TRUE(table_empty_between);
  EXPECT_FALSE(signal_cell == main_signal);
  EXPECT_EQ(frame_time_now, -1.0);
  EXPECT_EQ(frame_counter, 0);
  EXPECT_NE(current_window_tree, main_tree);

  // A write to window 0's signal while window 2 is live reaches window 0's watch.
  main_signal.set(3);
  EXPECT_TRUE(w.is_stale());
  int_cell = 77;
  // The generation goes from 0 to 1 while window 2 is live, so going back to window 0 calls moved
  // once; window 2 is left and re-entered at 1, so there is no second call.
  glyphs = 1;  // window 2's frame moved glyphs

  // An entry registered while window 0 is saved gets its starting value on restore.
  late_cell = 55;
  register_window_state(state_entry_new<int32_t>(late_cell, [] { return int32_t{4}; }));

  EXPECT_EQ(switch_window(0), 0);
  EXPECT_EQ(int_cell, 5);
  EXPECT_EQ(array_cell, (std::vector<int>{1, 2}));
  EXPECT_EQ(map_cell, (std::map<int, int>{{1, 10}}));
  EXPECT_EQ(table_cell.slots, (std::vector<int>{7, 7}));
  EXPECT_TRUE(signal_cell == main_signal);
  EXPECT_EQ(frame_time_now, 123);
  EXPECT_EQ(frame_counter, 40);
  EXPECT_EQ(current_window_tree, main_tree);
  EXPECT_EQ(late_cell, 4);
  EXPECT_EQ(moved, 1);
  EXPECT_EQ(saved_window_states.count(2), 1u);
  EXPECT_EQ(saved_window_states.count(0), 0u);

  EXPECT_EQ(switch_window(2), 0);
  EXPECT_EQ(int_cell, 77);
  EXPECT_EQ(moved, 1);  // generation did not move since window 2 was left
  switch_window(0);
  // Window 0 brought back 123; left so, it would stay the frozen time for later tests in the
  // process.
  frame_time_now = -1;
}

TEST(PointerKind, MirrorFollowsReportedKinds) {
  auto host = testing::install_test_host();
  current_pointing = std::make_shared<PointingKind>();
  reported_pointer_is_mouse.reset();
  int runs = 0;
  Watch w = watch([] {});
  auto read = [&] {
    w.run([&] {
      current_pointing->pointing_kind.get();
      ++runs;
    });
  };
  read();
  host_read_update(-1);
  EXPECT_FALSE(reported_pointer_is_mouse.has_value());
  // The host's numbers and the signal's run opposite ways: 1 sets the signal to 0, and 0 sets it
  // to 1.
  host_read_update(1);
  EXPECT_EQ(current_pointing->pointing_kind.untracked(), 0);
  EXPECT_TRUE(w.is_stale());
  read();
  host_read_update(0);
  EXPECT_EQ(current_pointing->pointing_kind.untracked(), 1);
  read();
  uint32_t count = write_count();
  host_read_update(0);
  EXPECT_EQ(write_count(), count);
  EXPECT_FALSE(w.is_stale());
  pointer_is_mouse_override = true;
  // The override governs the signal alone: the report is still recorded as not a mouse, while the
  // signal stays at 1.
  host_read_update(1);
  EXPECT_EQ(reported_pointer_is_mouse, false);
  EXPECT_EQ(current_pointing->pointing_kind.untracked(), 1);
  pointer_is_mouse_override.reset();
}

}  // namespace
}  // namespace ulra
