// Clip selection undo: one entry per finished step, redo emptied by a new change, the
// availability of both buttons, the 100-entry cap.
#include <gtest/gtest.h>

#include "rovel/model/clip_undo.h"
#include "rovel/model/windows_data.h"

namespace rovel {
namespace {

// Drives the clip history through the process-wide model state, with no window or real input.
// SetUp puts that state at a known selection, 0 to 30000 ms in clip mode; each test then sets
// fields directly, takes snapshots and reads back the fields and the two stacks. A snapshot is
// taken before a change, so the newest change stays unrecorded until the next snapshot or undo
// picks it up. TearDown empties the history, because the state outlives the fixture.
struct ClipUndo : ::testing::Test {
  void SetUp() override {
    clip_mode().set(true);
    export_scope().set(0);
    custom_region().set(std::nullopt);
    region_aspect_index().set(0);
    region_mode().set(false);
    export_window_id().set(0);
    export_window_label().set(u"");
    export_window_app().set(u"");
    clip_in().set(0);
    clip_out().set(30000);
    // Comes after the setters so that the history starts from the selection above and a test's
    // first snapshot finds no change to record.
    reset_clip_history();
  }
  void TearDown() override {
    clear_clip_history();
    clip_mode().set(false);
  }
  // A handle drag: one snapshot at the press, then many moves.
  static void drag_out_to(double ms) {
    clip_undo_snapshot();
    // The exact comparison ends the loop only if ms lies a whole number of 1000 ms steps from the
    // current end.
    for (double t = clip_out().untracked(); t != ms; t += (ms > t ? 1000 : -1000))
      clip_out().set(t);
    clip_out().set(ms);
  }
};

TEST_F(ClipUndo, ADragIsOneStepThatUndoesAndRedoes) {
  drag_out_to(50000);
  EXPECT_TRUE(can_undo_clip());  // the drag is not recorded yet but undo would record it
  EXPECT_FALSE(can_redo_clip());
  EXPECT_TRUE(clip_undo());
  EXPECT_EQ(clip_out().untracked(), 30000);
  ASSERT_TRUE(clip_last_snapshot());
  EXPECT_EQ(clip_last_snapshot()->out_ms, 30000);  // the restored entry is the new base
  EXPECT_FALSE(can_undo_clip());
  EXPECT_TRUE(can_redo_clip());
  EXPECT_TRUE(clip_redo());
  EXPECT_EQ(clip_out().untracked(), 50000);
  EXPECT_EQ(clip_last_snapshot()->out_ms, 50000);
  // A second snapshot without a change records nothing.
  clip_undo_snapshot();
  clip_undo_snapshot();
  // The single entry is the 30000 selection; 50000 is the current base and is not on the stack.
  EXPECT_EQ(clip_undo_stack().size(), 1u);
}

TEST_F(ClipUndo, AChangeAfterUndoDisablesRedoAtOnceAndTheNextSnapshotEmptiesIt) {
  drag_out_to(40000);
  drag_out_to(50000);
  EXPECT_TRUE(clip_undo());
  EXPECT_TRUE(clip_undo());
  EXPECT_EQ(clip_out().untracked(), 30000);
  // The states with ends 50000 and 40000, one from each undo.
  EXPECT_EQ(clip_redo_stack().size(), 2u);
  clip_in().set(1000);  // not recorded yet
  // The redo stack still holds its two entries; redo is refused because the live selection no
  // longer matches the last snapshot.
  EXPECT_FALSE(can_redo_clip());
  clip_undo_snapshot();
  EXPECT_TRUE(clip_redo_stack().empty());
  // True means that clip mode took the command, not that anything changed; outside clip mode the
  // answer is false.
  EXPECT_TRUE(clip_redo());  // consumed, nothing to redo
  EXPECT_EQ(clip_in().untracked(), 1000);
}

TEST_F(ClipUndo, KeepsTheNewestHundredOfOneHundredTwentySteps) {
  for (int i = 1; i <= 120; ++i) {
    clip_undo_snapshot();
    clip_out().set(30000 + i);
  }
  // Records the last change of the loop, which no later snapshot would otherwise pick up.
  clip_undo_snapshot();
  ASSERT_EQ(clip_undo_stack().size(), kClipUndoLimit);
  // The 120 entries recorded were 30000 to 30119; dropping the oldest twenty leaves 30020 in
  // front.
  EXPECT_EQ(clip_undo_stack().front().out_ms, 30000 + 20);
  while (!clip_undo_stack().empty()) clip_undo();
  EXPECT_EQ(clip_out().untracked(), 30020);
}

TEST_F(ClipUndo, UndoOfAScopeChangeRestoresTheRegionAndItsAspectAndEndsEditing) {
  clip_undo_snapshot();
  export_scope().set(2);
  custom_region().set(Rect{10, 20, 640, 360});
  region_aspect_index().set(1);
  clip_undo_snapshot();
  export_scope().set(0);
  region_mode().set(true);
  EXPECT_TRUE(clip_undo());
  EXPECT_EQ(export_scope().untracked(), 2);
  EXPECT_EQ(custom_region().untracked(), (Rect{10, 20, 640, 360}));
  EXPECT_EQ(region_aspect_index().untracked(), 1);
  // The snapshot has no field for region editing, so undo has to switch it off itself.
  EXPECT_FALSE(region_mode().untracked());
}

TEST_F(ClipUndo, OutsideClipModeUndoAndRedoAnswerFalseAndChangeNothing) {
  drag_out_to(50000);
  clip_mode().set(false);
  EXPECT_FALSE(clip_undo());
  EXPECT_FALSE(clip_redo());
  EXPECT_EQ(clip_out().untracked(), 50000);
  clear_clip_history();
  EXPECT_FALSE(clip_last_snapshot());
  // Back in clip mode, so the two refusals below come from the missing snapshot and not from the
  // mode.
  clip_mode().set(true);
  EXPECT_FALSE(can_undo_clip());
  EXPECT_FALSE(can_redo_clip());
}

TEST_F(ClipUndo, SnapshotsDifferOnEachField) {
  ClipSnapshot base{1, 2, 2, Rect{0, 0, 4, 4}, 1, 7, u"a", u"b"};
  // One copy for each field: a field added to the snapshot needs another copy here and its own
  // changed value.
  std::vector<ClipSnapshot> changed(8, base);
  changed[0].in_ms = 3;
  changed[1].out_ms = 3;
  changed[2].scope = 0;
  changed[3].region = std::nullopt;
  changed[4].aspect = 0;
  changed[5].window_id = 8;
  changed[6].window_label = u"A";
  changed[7].window_icon = u"";
  EXPECT_TRUE(base.equal(base));
  for (const auto& c : changed) EXPECT_FALSE(base.equal(c));
}

}  // namespace
}  // namespace rovel
