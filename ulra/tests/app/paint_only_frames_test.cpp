// A view-tree change that only paint reads makes a paint-only frame over the last layout; a
// change the layout reads makes a whole frame. Through the app's window parts, the view tree,
// flex layout, words and the window paint pass on the test host.
#include <gtest/gtest.h>

#include <memory>

#include "app/readback.h"
#include "app/window_parts.h"
#include "frame_watch/frame_record.h"
#include "frame_watch/frame_watch.h"
#include "frame_watch/list_moves.h"
#include "paint/instances.h"
#include "runtime_fixture.h"
#include "signals/signals.h"
#include "view/binding.h"
#include "view/builders.h"
#include "view/tree.h"

namespace ulra {
namespace {

constexpr int kTiles = 12;
constexpr uint32_t kCool = 0x202428FFu, kWarm = 0x3060F0FFu;

struct PaintOnlyFrames : Runtime {
  Signal<int32_t> tint{0};
  Signal<double> wide{40};

  void SetUp() override {
    Runtime::SetUp();
    repaint_hooks() = RepaintHooks{};
    install_window_parts();
    Signal<int32_t> t = tint;
    Signal<double> w = wide;
    run_app(u"t", {}, [t, w](View root) {
      set_row(root, true);
      for (int i = 0; i < kTiles; ++i) {
        root.child([i, t, w](View tile) {
          if (i == 0) {
            set_width(tile, Live<std::optional<double>>(
                                [w]() -> std::optional<double> { return w.get(); }));
          } else {
            set_width(tile, std::optional<double>(40));
          }
          set_height(tile, std::optional<double>(30));
          set_ground(tile, Live<uint32_t>([t] { return t.get() % 2 ? kWarm : kCool; }));
          tile.child([i](View label) { set_words(label, String(u"t") + char16_t(u'a' + i)); });
        });
      }
    });
    for (int i = 0; i < 4; ++i) frame();
  }
  void frame() {
    host->advance(16);
    host->run_frame(800, 600, 1);
  }
  // Boxes painted in each ground colour.
  static std::pair<int, int> grounds() {
    const InstanceArray& a = window_tree().instances;
    int cool = 0, warm = 0;
    for (int32_t i = 0; i < a.count; ++i) {
      const double* p = a.at(i);
      if (p[slot::kind] != 0) continue;
      if (p[slot::blue] > 0.9) ++warm;
      if (p[slot::blue] > 0.1 && p[slot::blue] < 0.2) ++cool;
    }
    return {cool, warm};
  }
};

TEST_F(PaintOnlyFrames, AColourChangePaintsOverTheLastLayout) {
  ASSERT_NE(current_view_tree, nullptr);
  EXPECT_EQ(grounds(), std::make_pair(kTiles, 0));
  const FrameWatch& fw = frame_watch();
  const auto layouts = current_view_tree->layout_count;
  const int32_t paint_frames = fw.paint_frames;
  for (int k = 1; k <= 3; ++k) {
    SCOPED_TRACE(k);
    tint.set(k);
    frame();
    EXPECT_TRUE(fw.paint_last);
    EXPECT_EQ(fw.why, "");
    EXPECT_EQ(current_view_tree->layout_count, layouts);
    EXPECT_EQ(grounds(), k % 2 ? std::make_pair(0, kTiles) : std::make_pair(kTiles, 0));
  }
  EXPECT_EQ(fw.paint_frames, paint_frames + 3);
  // A size the layout reads: a whole frame that lays out again.
  wide.set(60);
  frame();
  EXPECT_FALSE(fw.paint_last);
  EXPECT_NE(current_view_tree->layout_count, layouts);
  EXPECT_EQ(grounds(), std::make_pair(0, kTiles));
}

// A moved list is not shifted in place while a box's laid place is read back: its reader would
// keep the place from before the move, with no layout to check the read.
TEST_F(PaintOnlyFrames, AListMoveWaitsForALayoutWhileALaidBoxIsReadBack) {
  ListMoveHooks& lists = list_move_hooks();
  const ListMoveHooks before = lists;
  lists.moved_lists = [](WindowTree&) { return std::vector<int32_t>{77}; };
  lists.window_blocker = list_move_window_blocker;
  frame_record().kept_rows_on = 1;
  WindowTree& w = window_tree();
  EXPECT_EQ(list_move_gate(w, false, nullptr), "gate 2");  // no such list: past the window
  (void)laid_rect(3, "app/cards.cpp:1:1");
  EXPECT_EQ(list_move_gate(w, false, nullptr), "laid watch");
  readback_tables().watched_boxes.clear();
  readback_tables().laid_rect_reads.clear();
  EXPECT_EQ(list_move_gate(w, false, nullptr), "gate 2");
  // Nor while whether a box is shown was read back.
  record_left_out(3, false, "app/cards.cpp:2:1");
  EXPECT_EQ(list_move_gate(w, false, nullptr), "shown watch");
  readback_tables().left_out_reads.clear();
  EXPECT_EQ(list_move_gate(w, false, nullptr), "gate 2");
  lists = before;
}

}  // namespace
}  // namespace ulra
