// Lists moved in place: a list that only scrolled within the rows it laid is shifted where it
// is and painted again, with no build or layout; anything else makes a whole frame that says
// which condition stood in the way.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "app/readback.h"
#include "frame_watch/frame_record.h"
#include "frame_watch/frame_watch.h"
#include "frame_watch/list_moves.h"
#include "made/made.h"
#include "paint/clip_stack.h"
#include "paint/instances.h"
#include "runtime_fixture.h"

namespace ulra {
namespace {

constexpr int32_t kList = 5, kRows = 6;
constexpr double kRowHeight = 20, kView = 100;

// A list record (key 5) over a 100 px view with rows 0 to 5 laid, 20 px each, of 50 rows.
struct ListMoves : Runtime {
  std::vector<int32_t> moved;
  ListMoveFacts facts;
  bool has_facts = true;
  int32_t builds = 0, applied = 0;
  // What a row's build reads besides making its record.
  std::function<void(int32_t row)> row_reads;

  void SetUp() override {
    Runtime::SetUp();
    facts.plain_scroll = true;
    facts.first_row = facts.first_laid = 0;
    facts.last_laid = kRows - 1;
    facts.row_count = 50;
    facts.view_length = kView;
    WindowHostHooks& hooks = window_host_hooks();
    hooks.layout_record = [](WindowTree& w, int32_t root, double width, double height) {
      w.node(root).laid_width = width;
      w.node(root).laid_height = height;
      for (int32_t i = 1; i < w.node_count; ++i) {
        UiNode& n = w.node(i);
        n.laid_width = width;
        n.laid_height = n.kind == 2 ? kView : kRowHeight;
        n.y = n.kind == 2 ? 0 : (n.row_index) * kRowHeight;
      }
    };
    hooks.paint_pass = [](WindowTree& w, int32_t) {
      push_clip(0, 0, 800, 600);
      for (int32_t i = 1; i < w.node_count; ++i) {
        const UiNode& n = w.node(i);
        if (n.kind != 2)
          push_box(w.instances, n.x, n.y, n.laid_width, n.laid_height, 0, 0x808080FFu, 0, 0, 1);
      }
      pop_clip();
    };
    // Nothing is painted alone: a quiet frame keeps the last paint.
    RepaintHooks& repaint = repaint_hooks();
    repaint.changed_records = [](WindowTree&) { return std::optional(std::vector<int32_t>{}); };
    repaint.repaint_records = [](WindowTree&, std::span<const int32_t>) {
      return std::optional(std::vector<int32_t>{});
    };
    ListMoveHooks& lists = list_move_hooks();
    lists.moved_lists = [this](WindowTree&) { return moved; };
    lists.facts = [this](WindowTree&, int32_t key) -> std::optional<ListMoveFacts> {
      if (!has_facts || key != kList) return std::nullopt;
      return facts;
    };
    lists.apply = [this](WindowTree&, int32_t, double, bool, double) {
      facts.offset += facts.pending;
      facts.pending = 0;
      moved.clear();
      ++applied;
    };
    // The rows are kept rows, as a list's made rows are.
    start([this](WindowTree& w) {
      ++builds;
      int32_t list = w.take_pooled_entry(2, true, true, 1);
      w.node(list).key_id = kList;
      with_scope(list, [&] {
        for (int32_t r = 0; r < kRows; ++r) {
          MadeRowSource src;
          src.list_key_id = kList;
          src.row = r;
          src.item = MadeItem::of(r);
          src.build = [this, &w, r](double, double, double) {
            if (row_reads) row_reads(r);
            const int32_t at = w.push_node(0);
            w.node(at).row_index = r;
            return std::pair<int32_t, double>{at, kRowHeight};
          };
          src.lay_out = [](int32_t, double, double) {};
          make_made_row(w, src, 0, r * kRowHeight, 800);
        }
      });
    });
    host->run_frame();
    for (int i = 0; i < 3; ++i) next_frame();
    frame_record().kept_rows_on = 1;
  }
  int32_t first_row_record() const {
    WindowTree& w = window_tree();
    return w.node(1).first_child;
  }
};

TEST_F(ListMoves, AScrollWithinTheLaidRowsPaintsAgainAndOnePastThemBuildsAgain) {
  const FrameWatch& fw = frame_watch();
  ASSERT_TRUE(fw.idle_last);
  const int32_t built = builds;
  moved = {kList};
  facts.pending = 10;
  next_frame();
  EXPECT_TRUE(fw.paint_last);
  EXPECT_EQ(fw.why, "");
  EXPECT_EQ(fw.painted(), "a list scrolled without changing its rows");
  EXPECT_EQ(builds, built);
  EXPECT_EQ(applied, 1);
  EXPECT_EQ(window_tree().node(first_row_record()).y, -10);
  EXPECT_EQ(window_tree().instances.at(0)[1], -10);  // painted where it was shifted to
  // So far that the first laid row would leave the view's top: a whole frame.
  moved = {kList};
  facts.pending = 30;
  next_frame();
  EXPECT_EQ(fw.why, "a list moved (past an edge)");
  EXPECT_FALSE(fw.paint_last || fw.idle_last);
  EXPECT_EQ(window_tree().node(first_row_record()).y, 0);  // laid out again
  // Two lists moved in one frame.
  moved = {kList, 9};
  next_frame();
  EXPECT_EQ(fw.why, "a list moved (lists)");
}

TEST_F(ListMoves, TheGateNamesTheFirstConditionThatFailed) {
  struct Case {
    const char* name;
    std::function<void(ListMoves&)> setup;
    std::string answer;
  } cases[] = {
      {"two lists",
       [](ListMoves& t) {
         t.moved = {kList, 9};
       },
       "lists"},
      {"none", [](ListMoves& t) { t.moved.clear(); }, "lists"},
      {"no list record told", [](ListMoves& t) { t.has_facts = false; }, "gate 2"},
      {"a fling", [](ListMoves& t) { t.facts.plain_scroll = false; }, "moving"},
      {"rows counted anew", [](ListMoves& t) { t.facts.count_as_expected = false; }, "gate 5"},
      {"another first row", [](ListMoves& t) { t.facts.first_row = 1; }, "rows in view"},
      {"a row that sticks and one of another kind",
       [](ListMoves& t) {
         WindowTree& w = window_tree();
         const int32_t first = t.first_row_record();
         w.node(first).sticky_top = 0;
         w.node(w.node(first).next_sibling).kind = 3;
       },
       "stick,kind 3"},
      {"a scroll box inside a row",
       [](ListMoves& t) { window_tree().node(t.first_row_record()).scrolls = true; }, "scroller"},
      {"kept rows not put back", [](ListMoves&) { frame_record().kept_rows_on = 0; }, "nodes off"},
      {"a row whose kept record went, and one kept at another record",
       [](ListMoves& t) {
         WindowTree& w = window_tree();
         const int32_t first = t.first_row_record();
         w.node(w.node(first).next_sibling).row_index = 40;  // no kept row for row 40
         made_record(MadeKey{kList, 3})->start = first;
       },
       "a row not kept,row base"},
      {"a row whose fill cannot be repeated, and one given back",
       [](ListMoves&) {
         made_record(MadeKey{kList, 2})->keepable = false;
         made_record(MadeKey{kList, 3})->placed = false;
       },
       "row not ok,row not in pool"},
      {"past the top", [](ListMoves& t) { t.facts.pending = 20; }, "past an edge"},
      {"last row's top at the bottom", [](ListMoves& t) { t.facts.pending = 0.0005; },
       "past an edge"},
      {"read by the app", [](ListMoves& t) { t.facts.reads_changed = true; },
       "what was read of it"},
      {"in place", [](ListMoves&) {}, ""},
  };
  WindowTree& w = window_tree();
  auto lay_rows_again = [&] {
    for (int32_t r = first_row_record(), i = 0; r >= 0; r = w.node(r).next_sibling, ++i) {
      w.node(r).kind = 0;
      w.node(r).scrolls = false;
      w.node(r).sticky_top = UiNode::kNaN;
      w.node(r).y = i * kRowHeight;
      w.node(r).row_index = i;
      MadeRecord* kept = made_record(MadeKey{kList, i});
      ASSERT_NE(kept, nullptr);
      kept->start = r;
      kept->keepable = kept->placed = true;
    }
    facts.offset = 0;
    frame_record().kept_rows_on = 1;
  };
  for (const Case& c : cases) {
    lay_rows_again();
    moved = {kList};
    has_facts = true;
    facts.plain_scroll = true;
    facts.count_as_expected = true;
    facts.first_row = 0;
    facts.pending = 10;
    facts.reads_changed = false;
    c.setup(*this);
    EXPECT_EQ(list_move_gate(window_tree(), false, nullptr), c.answer) << c.name;
  }
  // A reason to build waiting: the move is not taken.
  lay_rows_again();
  moved = {kList};
  facts.pending = 10;
  EXPECT_EQ(list_move_gate(window_tree(), true, nullptr), "what was read of it");
}

// A row whose build read a laid box or the list's info rests on values a shift in place does
// not check again: the gate refuses it, and takes the row again once a build reads neither.
TEST_F(ListMoves, RowsThatReadALaidBoxOrTheListsInfoAreNotShifted) {
  auto build_rows_again = [this] {
    for (int32_t i = 0; i < kRows; ++i) made_record(MadeKey{kList, i})->keepable = false;
    moved = {kList};
    facts.pending = 30;  // past the laid rows: a whole frame that fills them anew
    const int32_t built = builds;
    next_frame();
    ASSERT_GT(builds, built);
    moved = {kList};
    facts.pending = 10;
  };
  row_reads = [](int32_t row) {
    if (row == 2) (void)laid_rect(77, "a row's own place");
    if (row == 4) record_list_info(u"rows", [] { return false; });
  };
  build_rows_again();
  if (HasFatalFailure()) return;
  EXPECT_EQ(list_move_gate(window_tree(), false, nullptr), "row laid,row info");
  row_reads = nullptr;
  build_rows_again();
  if (HasFatalFailure()) return;
  EXPECT_EQ(list_move_gate(window_tree(), false, nullptr), "");
}

}  // namespace
}  // namespace ulra
