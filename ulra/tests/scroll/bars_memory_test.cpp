// Scroll-bar thumbs and scroll position memory.
#include <gtest/gtest.h>

#include "scroll/bars.h"
#include "scroll/list.h"
#include "scroll/memory.h"
#include "scroll/scroll_state.h"
#include "view/beside.h"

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

TEST(ScrollMemory, AGoneBoxIsForgottenUnlessANewerBoxTookItsSlot) {
  Tree t;
  View keeper = t.root_view().child(nullptr);
  View box = keeper.child(nullptr);
  ScrollMemories memories;
  auto memory = std::make_shared<ScrollMemory>();
  memories[keeper.slot] = memory;
  offer_scroll_box(t, memories, box, ScrollState::make_new());
  ASSERT_EQ(memory->boxes.count(box.slot), 1u);
  // An older generation of the slot leaves the live box alone.
  memory->forget_box(box.generation - 1, box.slot);
  EXPECT_EQ(memory->boxes.count(box.slot), 1u);
  // Removing the box forgets it.
  const int32_t slot = box.slot;
  box.remove();
  t.flush_detached();
  EXPECT_EQ(memory->boxes.count(slot), 0u);
}

// Restoring an offset: which writes happen, what the end mark becomes, and what is told.
TEST(RestoreOffset, StopsMotionsWritesTheEndMarkAndTellsTheTree) {
  struct Case {
    const char* name;
    double start, pin, restore;
    bool pinned_before, pinned_after;
    double offset_after;
  } cases[] = {
      // Away from the end: the at-end signal goes back to false (it used to stay raised).
      {"away from the end", 900, 900, 300, true, false, 300},
      {"just inside the half pixel", 900, 900, 899.6, true, true, 899.6},
      {"back to the end", 300, 900, 900, false, true, 900},
      {"negative restores zero", 40, 900, -5, true, false, 0},
  };
  for (const Case& c : cases) {
    auto state = ScrollState::make_new();
    state->offset.set(c.start);
    state->pin.set(c.pin);
    state->pinned.set(c.pinned_before);
    restore_offset(*state, c.restore);
    EXPECT_DOUBLE_EQ(state->offset.untracked(), c.offset_after) << c.name;
    EXPECT_EQ(state->pinned.untracked(), c.pinned_after) << c.name;
  }

  // Already there and still: nothing is written, no listener hears of it.
  auto still = ScrollState::make_new();
  still->offset.set(120);
  int heard = 0;
  still->listeners[1] = [&](double) { ++heard; };
  restore_offset(*still, 120);
  EXPECT_EQ(heard, 0);
  // A drag in progress is a motion: the same offset still ends it.
  still->dragging.set(true);
  restore_offset(*still, 120);
  EXPECT_FALSE(still->dragging.untracked());
  EXPECT_EQ(heard, 1);

  // A running glide is stopped and its pending end cancelled.
  auto moving = ScrollState::make_new();
  bool ended = false;
  moving->pending_end = [&] { ended = true; };
  moving->glide.set(Glide{0, 1, 0, 500, 500});
  restore_offset(*moving, 50);
  EXPECT_TRUE(ended);
  EXPECT_FALSE(moving->glide.untracked());
  EXPECT_DOUBLE_EQ(moving->offset.untracked(), 50);
}

TEST(RestoreOffset, PopupsBesideAnchorsInsideTheContentArePlacedAgain) {
  Tree t;
  View content = t.root_view().child(nullptr);
  View anchor = content.child(nullptr);
  View outside = t.root_view().child(nullptr);
  View inner_popup = t.root_view().child(nullptr);
  View outer_popup = t.root_view().child(nullptr);
  beside_of(inner_popup, BesideOf{anchor.id()});
  beside_of(outer_popup, BesideOf{outside.id()});
  std::vector<int32_t> hooked;
  set_scroll_hook(t, [&](int32_t slot) { hooked.push_back(slot); });
  t.placing_list.clear();
  for (int32_t s = 0; s < t.size(); ++s) t.node(s).placing_queued = false;

  auto state = ScrollState::make_new();
  state->view = content;
  restore_offset(*state, 80);
  auto queued = [&](const View& v) {
    return std::find(t.placing_list.begin(), t.placing_list.end(), v.slot) != t.placing_list.end();
  };
  EXPECT_TRUE(queued(inner_popup));
  EXPECT_FALSE(queued(outer_popup));
  EXPECT_EQ(hooked, std::vector<int32_t>{content.slot});

  // Nothing moved: the tree hears nothing.
  restore_offset(*state, 80);
  EXPECT_EQ(hooked.size(), 1u);
}

}  // namespace
}  // namespace ulra
