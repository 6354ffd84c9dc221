/*
 * Exercises the outside-event counter, key handlers kept per node, and ids shared between hosted
 * parts. The state is reached through free functions, not a fixture, so each test detaches or
 * clears what it registered before it ends.
 */
#include <gtest/gtest.h>

#include "paint/upkeep.h"
#include "signals/signal.h"
#include "signals/watch.h"

namespace ulra {
namespace {

TEST(Upkeep, OutsideEventsRaiseTheGenerationAndPokeTheWatch) {
  int pokes = 0;
  frame_watch_poke_hook() = [&] { ++pokes; };
  int64_t g = outside_event_generation();
  note_outside_event();
  note_outside_event();
  EXPECT_EQ(outside_event_generation(), g + 2);
  EXPECT_EQ(pokes, 2);
  // The hook holds a reference to the local counter, so it must not outlive this test.
  frame_watch_poke_hook() = nullptr;
}

TEST(Upkeep, ScrollStepsReachCurrentKeyHandlersAsArrows) {
  std::vector<std::pair<int32_t, int32_t>> keys;
  Signal<int> read{0};
  Watch w([] {});
  register_node_key_handler(
      4,
      [&](int32_t code, int32_t mods) {
        read.get();  // untracked inside the handler
        keys.push_back({code, mods});
        return 1;
      },
      10);
  register_node_key_handler(
      5, [&](int32_t, int32_t) { return 1; }, 9);
  w.run([&] {
    // A handler registered for frame 10 still answers when asked about frame 9; only one
    // registered before the asked frame is passed over.
    EXPECT_EQ(scroll_as_arrow_key(4, true, 10), 1);
    EXPECT_EQ(scroll_as_arrow_key(4, false, 9), 1);
  });
  EXPECT_EQ(keys, (std::vector<std::pair<int32_t, int32_t>>{{5, 0}, {6, 0}}));
  EXPECT_EQ(scroll_as_arrow_key(5, true, 10), 0) << "registered in an earlier frame";
  EXPECT_EQ(scroll_as_arrow_key(6, true, 10), 0) << "no handler";
  read.set(1);
  EXPECT_FALSE(w.is_stale()) << "the handler ran untracked";
  clear_node_key_handlers();
}

TEST(Upkeep, ScrollSignalsLeaveWithTheirLastOwner) {
  std::vector<int64_t> removed;
  auto remove = [&](int64_t id) { removed.push_back(id); };
  note_hosted_part_entry({1}, 2, 77);
  note_hosted_part_entry({2}, 2, 77);
  note_hosted_part_entry({2}, 2, 78);
  // The same part owns 79 under a different second argument, and releasing the part does not hand
  // 79 to the callback.
  note_hosted_part_entry({2}, 1, 79);
  hosted_part_released({1}, remove);
  EXPECT_TRUE(removed.empty()) << "still owned by another part";
  hosted_part_released({2}, remove);
  EXPECT_EQ(removed, (std::vector<int64_t>{77, 78}));
  hosted_part_released({3}, remove);
  EXPECT_EQ(removed.size(), 2u);
  hosted_parts_reset();
}

}  // namespace
}  // namespace ulra
