// Scroll-bar thumbs and scroll position memory.
#include <gtest/gtest.h>

#include "scroll/bars.h"
#include "scroll/list.h"
#include "scroll/memory.h"
#include "scroll/scroll_state.h"

namespace ulra {
namespace {

TEST(ThumbGeometry, LengthsAndPositions) {
  struct Case {
    double viewport, content, offset, start_inset, end_inset;
    double position, length;
  } cases[] = {
      {400, 4000, 0, 0, 0, 2, 36},       // a tenth of the track, less the end gaps
      {400, 4000, 3600, 0, 0, 362, 36},  // at the end
      {400, 4000, 1800, 0, 0, 182, 36},  // half way
      {400, 100000, 0, 0, 0, 2, 24},     // the minimum length, less the end gaps
      {400, 300, 50, 0, 0, 2, 396},      // the rows fit: the whole track
      {400, 4000, 0, 20, 10, 22, 33},    // insets shorten the track
      {50, 4000, 0, 20, 10, 2, 24},      // too short for both: the insets are dropped
  };
  for (const Case& c : cases) {
    ThumbGeometry g = thumb_geometry(0, c.viewport, c.viewport, c.content, c.offset, c.start_inset,
                                     c.end_inset, 28, 2);
    EXPECT_DOUBLE_EQ(g.position, c.position) << c.content << " " << c.offset;
    EXPECT_DOUBLE_EQ(g.length, c.length) << c.content << " " << c.offset;
  }
  ListState list;
  list.reset_rows(200, 20);
  list.anchor_row = 100;
  auto thumb = list_thumb(list, 10, 400, 0, 0);
  ASSERT_TRUE(thumb);
  EXPECT_DOUBLE_EQ(thumb->position, 10 + 2 + 2000.0 / 3600 * (400 - 4 - 36));
  list.reset_rows(10, 20);
  EXPECT_FALSE(list_thumb(list, 0, 400, 0, 0));
}

TEST(ScrollMemory, PathsAndRestore) {
  Tree t;
  View keeper = t.root_view().child(nullptr);
  View first = keeper.child(nullptr);
  first.child(nullptr);
  first.child(nullptr);
  View box = first.child(nullptr);
  EXPECT_EQ(path_between(t, keeper.slot, box.slot), "0/2");
  EXPECT_EQ(path_between(t, box.slot, box.slot), "");

  ScrollMemories memories;
  auto outer = std::make_shared<ScrollMemory>();
  auto inner = std::make_shared<ScrollMemory>();
  std::string asked;
  outer->lookup = [](const std::string&) { return std::optional<double>(999); };
  inner->lookup = [&](const std::string& p) {
    asked = p;
    return std::optional<double>(-5);
  };
  memories[keeper.slot] = outer;
  memories[first.slot] = inner;
  auto state = ScrollState::make_new();
  state->offset.set(40);
  offer_scroll_box(t, memories, box, state);
  EXPECT_EQ(asked, "2");  // the nearer memory only
  EXPECT_EQ(state->offset.untracked(), 0);
  EXPECT_EQ(inner->boxes.size(), 1u);
  EXPECT_TRUE(outer->boxes.empty());

  auto kept = ScrollState::make_new();
  kept->no_restore = true;
  kept->offset.set(7);
  View other = first.child(nullptr);
  offer_scroll_box(t, memories, other, kept);
  EXPECT_EQ(kept->offset.untracked(), 7);
  EXPECT_EQ(inner->boxes.count(other.slot), 0u);

  // A newer box in the slot keeps its entry when the old one's removal comes late.
  int32_t slot = box.slot;
  ScrollMemory::Box newer{View{&t, slot, box.generation + 1}, state};
  inner->boxes[slot] = newer;
  box.remove();
  t.flush_detached();
  EXPECT_EQ(inner->boxes.count(slot), 1u);
}

}  // namespace
}  // namespace ulra
