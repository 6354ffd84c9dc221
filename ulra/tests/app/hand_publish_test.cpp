// The window's input state reaches its `Hand` at each frame's start: a pointer moved over a
// region is hovered in the build that follows and a thumb under the pointer takes its active
// look, while a frame where nothing moved writes none of the hand's signals.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <optional>
#include <vector>

#include "app/window_parts.h"
#include "frame_watch/frame_watch.h"
#include "hostapi/constants.h"
#include "input/selection.h"
#include "paint/clip_stack.h"
#include "paint/instances.h"
#include "runtime/app.h"
#include "runtime_fixture.h"
#include "scroll/list.h"
#include "scroll/list_host.h"
#include "scroll/scroll_entries.h"
#include "signals/signals.h"
#include "signals/watch.h"
#include "ulra/testing/alloc_count/alloc_count.h"
#include "window/pointer_kind.h"
#include "window_host/hit_record.h"
#include "window_input/hit_regions.h"
#include "window_input/node_style.h"
#include "window_input/pointer_dispatch.h"

namespace ulra {
namespace {

constexpr int32_t kRegion = 4, kList = 7;

// A 100 px region (id 4) at the top left and, right of it, a list record (key 7) of 300 rows
// of 20 px in a 200 x 300 box whose bar is shown; the paint draws the bar and records both.
struct HandPublish : Runtime {
  ListState rows;
  std::optional<ScrollEntry> entry;
  std::vector<bool> region_hovered;  // what each build saw

  void SetUp() override {
    Runtime::SetUp();
    forget_pointer();
    pointer_is_mouse_override = true;
    current_selection = std::make_shared<SelectionWindow>();
    install_window_parts();
    install_input_parts();
    rows.reset_rows(300, 20);
    rows.scroll_bar.hovered = true;  // held shown at full strength
    rows.scroll_bar.shown_from = 1;
    WindowHostHooks& hooks = window_host_hooks();
    hooks.layout_record = [](WindowTree& w, int32_t root, double width, double height) {
      w.node(root).laid_width = width;
      w.node(root).laid_height = height;
      UiNode& list = w.node(1);
      list.x = 200;
      list.laid_width = 200;
      list.laid_height = 300;
    };
    hooks.paint_pass = [this](WindowTree& w, int32_t) {
      push_clip(0, 0, 800, 600);
      record_hit_rect(w, kRegion, 0, 0, 100, 100, 0);
      // A filing lasts a frame: the list is filed again by each paint that draws it.
      list_record_made(w, rows, 1);
      entry = enter_scroll_entry(w, 1);
      if (entry) paint_scroll_bar(w, *entry, 1, true, false);
      pop_clip();
    };
    start([this](WindowTree& w) {
      const int32_t list = w.take_pooled_entry(2, true, true, 1);
      w.node(list).key_id = kList;
      list_record_made(w, rows, list);
      region_hovered.push_back(is_hovered(w, kRegion));
    });
    host->run_frame();
    for (int i = 0; i < 3; ++i) next_frame();
  }
  // The pointer route's records outlive a test.
  static void forget_pointer() {
    pointer_dispatch = {};
    pointer_position.reset();
    pointer_over_words = false;
    reported_pointer_is_mouse.reset();
    pointer_is_mouse_override.reset();
  }
  void TearDown() override {
    forget_pointer();
    Runtime::TearDown();
  }
  // The alpha the last paint gave the thumb (the one instance inside the list's box).
  double thumb_alpha() const {
    const WindowTree& w = window_tree();
    for (int32_t i = 0; i < w.instances.count; ++i) {
      const double* inst = w.instances.at(i);
      if (inst[0] >= 200) return inst[11];
    }
    return -1;
  }
};

TEST_F(HandPublish, APointerMovedOverARegionOrAThumbIsHoveredInTheNextBuildAndPaint) {
  ASSERT_TRUE(entry);
  ASSERT_FALSE(region_hovered.empty());
  EXPECT_FALSE(region_hovered.back());
  const double idle_alpha = thumb_alpha();
  ASSERT_GT(idle_alpha, 0);

  host->pointer(pointer_kind::move, 50, 50);
  next_frame();
  EXPECT_EQ(hand().hovered.untracked(), std::vector<int32_t>{kRegion});
  EXPECT_EQ(hand().pointer.untracked(), (std::pair<double, double>{50, 50}));
  EXPECT_TRUE(region_hovered.back()) << "the build ran again and saw the hover";

  const double x = entry->thumb_x + entry->thumb_w / 2, y = entry->thumb_y + entry->thumb_h / 2;
  host->pointer(pointer_kind::move, x, y);
  next_frame();
  const Hand::Ids& hovered = hand().hovered.untracked();
  EXPECT_NE(std::find(hovered.begin(), hovered.end(), entry->key), hovered.end());
  EXPECT_FALSE(region_hovered.back());
  EXPECT_GT(thumb_alpha(), idle_alpha) << "the thumb under the pointer draws in its active look";
}

// A frame where nothing moved tells no reader of the hand: nothing that read the hover
// builds again, and a move within the region moves the pointer alone. A publish that would
// hand a signal a value equal to the one it holds does not write it: the signal's own
// equality would drop such a write too, so the copy the write makes is what shows it.
TEST_F(HandPublish, AFrameWithNothingChangedWritesNoHandSignal) {
  host->pointer(pointer_kind::move, 50, 50);
  next_frame();
  next_frame();
  ASSERT_EQ(hand().hovered.untracked(), std::vector<int32_t>{kRegion});
  ASSERT_TRUE(hand_publish_step());
  EXPECT_EQ(testing::allocations_of([] { hand_publish_step()(); }), 0u)
      << "an unchanged hover was copied into its signal";
  const size_t builds = region_hovered.size();
  for (int i = 0; i < 3; ++i) next_frame();
  EXPECT_EQ(region_hovered.size(), builds) << "the build ran again with nothing changed";
  host->pointer(pointer_kind::move, 60, 50);
  next_frame();
  EXPECT_EQ(hand().pointer.untracked(), (std::pair<double, double>{60, 50}));
  EXPECT_EQ(hand().hovered.untracked(), std::vector<int32_t>{kRegion});
  EXPECT_EQ(region_hovered.size(), builds);
}

// Readers of the hover and of the focus ring depend on their own id: a move wakes the readers
// of the ids it left and reached, not every node that asks.
TEST_F(HandPublish, AMoveRunsAgainOnlyTheReadersOfTheIdsItConcerns) {
  constexpr int32_t kReaders = 40;
  std::vector<int> hover_runs(kReaders + 1, 0), ring_runs(kReaders + 1, 0);
  std::vector<std::unique_ptr<Watch>> watches;
  // Each check reads afresh: a watch that was told is owed until it runs again.
  auto read_all = [&] {
    watches.clear();
    WindowTree& w = window_tree();
    for (int32_t id = 1; id <= kReaders; ++id) {
      auto hover = std::make_unique<Watch>([&hover_runs, id] { ++hover_runs[size_t(id)]; });
      hover->run([&w, id] { return is_hovered(w, id); });
      auto ring = std::make_unique<Watch>([&ring_runs, id] { ++ring_runs[size_t(id)]; });
      ring->run([&w, id] { return focus_shown(w, id); });
      watches.push_back(std::move(hover));
      watches.push_back(std::move(ring));
    }
  };
  auto woken = [&](std::vector<int>& runs) {
    std::vector<int32_t> out;
    for (int32_t id = 1; id <= kReaders; ++id)
      if (runs[size_t(id)] != 0) out.push_back(id);
    std::fill(runs.begin(), runs.end(), 0);
    read_all();
    return out;
  };
  read_all();
  host->pointer(pointer_kind::move, 50, 50);
  next_frame();
  EXPECT_EQ(woken(hover_runs), std::vector<int32_t>{kRegion});
  host->pointer(pointer_kind::move, 150, 550);  // off the region
  next_frame();
  EXPECT_EQ(woken(hover_runs), std::vector<int32_t>{kRegion});

  WindowTree& w = window_tree();
  w.focus_visible = 1;
  w.focused_id = 3;
  hand_publish_step()();
  EXPECT_EQ(woken(ring_runs), std::vector<int32_t>{3});
  w.focused_id = 7;
  hand_publish_step()();
  EXPECT_EQ(woken(ring_runs), (std::vector<int32_t>{3, 7}));
  w.focused_id = 0;
  hand_publish_step()();
}

}  // namespace
}  // namespace ulra
