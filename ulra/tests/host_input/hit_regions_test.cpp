// Hit regions as a paint records them: hover and its containing chain across nested
// regions, hover-only regions, the press chain, the delayed press look, where a target was
// drawn, the cut of a retained row, and old views that moved since they were painted.
#include <memory>
#include <string>
#include <vector>

#include "input/selection.h"
#include "rides/channels.h"
#include "support.h"
#include "window/frame_marks.h"
#include "window_input/link_areas.h"
#include "words/laid_words.h"

namespace ulra {
namespace {

using test::HostInputFixture;
using Ids = std::vector<int32_t>;

// Lists ending in _next hold the paint in progress. Hover, press and drawn-rectangle queries read
// the published lists, so those tests call end_paint() first.
struct HitRegions : HostInputFixture {};

TEST_F(HitRegions, ZeroWidthIsARegionAnInvertedRectangleIsNot) {
  // Left equals right at 10, so the width is 0 and the region still counts. The next two have left
  // 11 past right 10, and top 5 past bottom 4, and are refused.
  EXPECT_TRUE(record_hit_rect(w(), 1, 10, 10, 10, 20, 0));
  EXPECT_FALSE(record_hit_rect(w(), 2, 11, 10, 10, 20, 0));
  EXPECT_FALSE(record_hit_rect(w(), 3, 0, 5, 10, 4, 0));
  // With recording off the call still answers true but adds nothing, so the lists below hold
  // region 1 alone: one id, one end, 24 clip numbers and 4 rectangle numbers.
  hit_recording_off = true;
  EXPECT_TRUE(record_hit_rect(w(), 4, 0, 0, 10, 10, 0));
  EXPECT_EQ(w().hit_ids_next, Ids{1});
  EXPECT_EQ(w().hit_ends_next, Ids{1});
  EXPECT_EQ(w().hit_clips_next.size(), 24u);
  EXPECT_EQ(w().hit_rects_next.size(), 4u);
}

// Four one-letter runs of 10 px on one line 20 high: links a, a, none, b.
TEST_F(HitRegions, LinkRunsRecordOneRegionIdPerLinkCutToTheClip) {
  auto s = std::make_shared<ShapedRuns>();
  s->text = u"abcd";
  s->cluster_start = {0, 1, 2, 3};
  s->cluster_length.assign(4, 1);
  s->advance.assign(4, 10);
  s->x_offset.assign(4, 0);
  s->first_char.assign(4, 'a');
  // Run ranges are half open: run 2 covers cluster 2 up to but not including 3. One cluster per
  // run makes each run's box 10 px wide.
  s->run_first = {0, 1, 2, 3};
  s->run_end = {1, 2, 3, 4};
  s->run_size.assign(4, 14);
  s->run_ascent.assign(4, 11);
  s->run_descent.assign(4, 3);
  LaidWords laid;
  laid.shaped = s;
  laid.cluster_x = {0, 10, 20, 30};
  laid.cluster_line = {0, 0, 0, 0};
  laid.line_starts = {0};
  laid.line_ends = {4};
  laid.line_tops = {0};
  laid.line_heights = {20};
  laid.line_baselines = {15};
  laid.line_widths = {40};
  RunWords words{{RunLook{}, RunLook{}, RunLook{}, RunLook{}}, 0, 0};
  words.runs[0].link = words.runs[1].link = "a";
  words.runs[3].link = "b";
  push_clip(0, 0, 135, 600);  // cuts the last link's right half
  // The words are painted at 100, 50, so run 3 spans 130 to 140 before the clip. The recorder
  // turns link runs into regions carrying flag 4, with ids derived from key 77.
  paint_run_backgrounds(w(), words, laid, 100, 50, 1, nullptr,
                        link_area_recorder(w(), words, 77, 4), nullptr);
  const int32_t a = link_area_id(words, 77, 0), b = link_area_id(words, 77, 3);
  EXPECT_NE(a, b);
  EXPECT_EQ(w().hit_ids_next, (Ids{a, a, b}));
  EXPECT_EQ(w().hit_flags_next, (Ids{4, 4, 4}));
  // Four numbers per region: left, top, right, bottom. The two runs of link a keep separate
  // rectangles under one id, the run without a link leaves the gap from 120 to 130, and b stops at
  // the clip's 135.
  EXPECT_EQ(w().hit_rects_next,
            (std::vector<double>{100, 50, 110, 70, 110, 50, 120, 70, 130, 50, 135, 70}));
  // A link wholly outside the clip records nothing.
  pop_clip();
  // The clip now ends at x 50 while the words start at 100, so no part of a link remains.
  push_clip(0, 0, 50, 600);
  w().hit_ids_next.clear();
  paint_run_backgrounds(w(), words, laid, 100, 50, 1, nullptr,
                        link_area_recorder(w(), words, 77, 4), nullptr);
  EXPECT_TRUE(w().hit_ids_next.empty());
  // The second clip was never popped. The clip stack is not part of the window tree, so it is
  // emptied here.
  clip_stack().numbers.clear();
}

TEST_F(HitRegions, HoverFollowsThePointerAcrossNestedRegionsOutermostFirst) {
  // 1 holds 2 holds 3; 4 is painted after 1 closed and overlaps it without being inside it.
  region(1, 0, 0, 200, 200,
         [] { region(2, 20, 20, 180, 180, [] { region(3, 40, 40, 100, 100); }); });
  region(4, 150, 150, 250, 250);
  end_paint();
  // An end is the index just past a region's last nested one. Regions 1, 2 and 3 end at 3, so they
  // nest. Region 4 at index 3 is outside them, although it overlaps 1 and 2 on screen.
  EXPECT_EQ(w().hit_ends, (Ids{3, 3, 3, 4}));
  struct Case {
    double x, y;
    int32_t hovered;
    // Containers of the hovered region, outermost first, without the hovered id itself. At 160,
    // 160 the chain is empty because 4 has no container, even though 1 and 2 lie beneath it.
    Ids chain;
  } path[] = {{10, 10, 1, {}},   {30, 30, 2, {1}}, {50, 50, 3, {1, 2}}, {30, 30, 2, {1}},
              {160, 160, 4, {}}, {170, 10, 1, {}}, {300, 300, 0, {}}};
  // What enters and leaves at each step: entering outermost first, leaving innermost first.
  std::vector<std::string> log;
  Ids before;
  for (const Case& c : path) {
    hover_at(w(), c.x, c.y);
    EXPECT_EQ(w().hovered_id, c.hovered) << c.x << "," << c.y;
    EXPECT_EQ(w().hover_chain, c.chain) << c.x << "," << c.y;
    Ids now = w().hover_chain;
    if (w().hovered_id != 0) now.push_back(w().hovered_id);
    // Walks backwards so that inner regions leave first. Testing i before decrementing it keeps
    // the unsigned index from wrapping when before is empty.
    for (size_t i = before.size(); i-- > 0;)
      if (std::find(now.begin(), now.end(), before[i]) == now.end())
        log.push_back("leave " + std::to_string(before[i]));
    for (int32_t id : now)
      if (std::find(before.begin(), before.end(), id) == before.end())
        log.push_back("enter " + std::to_string(id));
    before = now;
  }
  // Going from 1 into 2 logs no leave for 1, because it stays in the chain. The step from 30, 30
  // to 160, 160 swaps {1, 2} for {4}: leave 2, leave 1, enter 4.
  EXPECT_EQ(log, (std::vector<std::string>{"enter 1", "enter 2", "enter 3", "leave 3", "leave 2",
                                           "leave 1", "enter 4", "leave 4", "enter 1", "leave 1"}));
  clear_hover(w());
  EXPECT_EQ(w().hovered_id, 0);
  EXPECT_TRUE(w().hover_chain.empty());
}

TEST_F(HitRegions, AHoverOnlyRegionIsHoveredUnlessThePressRefinementMovesOn) {
  region(10, 0, 0, 100, 100, [] {
    region(12, 60, 60, 70, 70);  // small: a press near it reaches it
  });
  region(11, 0, 0, 56, 56);
  // Hover-only is kept as a list of ids beside the regions, not as a flag on the region.
  w().hover_only_ids_next.push_back(11);
  end_paint();
  hover_at(w(), 20, 20);
  EXPECT_EQ(w().hovered_id, 11);
  // The point is still inside 11, which ends at 56, but 12 begins 10 px further on both axes and
  // is near enough to win. The chain then comes from 12's container, 10.
  hover_at(w(), 50, 50);
  EXPECT_EQ(w().hovered_id, 12);
  EXPECT_EQ(w().hover_chain, Ids{10});
}

TEST_F(HitRegions, PressChainListsContainersThePressedIdAndWhatAPassThroughReaches) {
  region(1, 0, 0, 100, 100, [] { region(2, 10, 10, 90, 90, [] { region(3, 20, 20, 40, 40); }); });
  end_paint();
  // The chain holds container 1, the pressed 2, and then 3, which is nested in 2 under the point.
  press_chain_at(w(), 2, 30, 30);
  EXPECT_EQ(w().press_chain, (Ids{1, 2, 3}));
  press_chain_for_id(w(), 3);
  EXPECT_EQ(w().press_chain, (Ids{1, 2, 3}));
  // An id without a region still gets a chain, made of itself alone, while its index is -1. Id 0
  // means no target and empties the chain.
  press_chain_at(w(), 9, 30, 30);  // never drawn
  EXPECT_EQ(w().press_chain, Ids{9});
  EXPECT_EQ(press_index_at(w(), 9, 30, 30), -1);
  press_chain_at(w(), 0, 30, 30);
  EXPECT_TRUE(w().press_chain.empty());
  // A pass-through target also lights the first region beneath that does not contain it.
  region(5, 0, 0, 100, 100);
  region(4, 0, 0, 100, 100, [] { region(7, 10, 10, 60, 60, hit_flag_pass_through); });
  end_paint();
  // Container 4 comes first, then the pressed 7, then 5 from beneath. Region 4 also lies under the
  // point but is already listed as a container. Pressing 4, which lacks the flag, does not reach
  // 5.
  press_chain_at(w(), 7, 30, 30);
  EXPECT_EQ(w().press_chain, (Ids{4, 7, 5}));
  press_chain_at(w(), 4, 30, 30);
  EXPECT_EQ(w().press_chain, (Ids{4, 7}));
}

TEST_F(HitRegions, ADelayedPressLookWaitsAHundredMillisecondsOfFrameTime) {
  w().pressing = true;
  w().pressed_id = 4;
  w().press_time = 1000;
  delayed_press_look = true;
  w().frame_ms = 1099;
  // A value no frame time has, so the check below proves that asking too early requests a frame at
  // 1000 + 100 = 1100.
  w().wished_frame_ms = -1;
  EXPECT_FALSE(is_pressed(w(), 4));
  EXPECT_EQ(w().wished_frame_ms, 1100);
  // The limit is inclusive: exactly 100 ms after the press the look appears.
  w().frame_ms = 1100;
  EXPECT_TRUE(is_pressed(w(), 4));
  EXPECT_FALSE(is_pressed(w(), 5));
  // Touch shows the pressed target as hovered.
  reported_pointer_is_mouse = false;
  // The hovered id differs from the pressed id on purpose. With touch reported the pressed 4
  // answers as hovered, and once the report is reset hovered_id decides again.
  w().hovered_id = 5;
  EXPECT_TRUE(is_hovered(w(), 4));
  EXPECT_FALSE(is_hovered(w(), 5));
  reported_pointer_is_mouse.reset();
  EXPECT_TRUE(is_hovered(w(), 5));
}

TEST_F(HitRegions, DrawnRectJoinsOnlyTheRegionsDrawnDirectlyBefore) {
  region(6, 100, 100, 120, 120);
  region(8, 0, 0, 5, 5);
  region(6, 10, 10, 20, 20);
  region(6, 15, 0, 30, 15);
  end_paint();
  auto r = drawn_rect_of(w(), 6);
  ASSERT_TRUE(r);
  // The result is left, top, width, height. The last two regions of 6 span 10 to 30 across and 0
  // to 20 down. The first one, at 100, is left out because region 8 was drawn in between.
  EXPECT_EQ(*r, (std::array<double, 4>{10, 0, 20, 20}));
  EXPECT_FALSE(drawn_rect_of(w(), 99));
}

TEST_F(HitRegions, CuttingBackARetainedRowTakesItsHoverOnlyAndMarkedIdsAlong) {
  region(1, 0, 0, 10, 10);
  w().hover_only_ids_next.push_back(1);
  // Regions 2 and 3 are recorded at a depth above 0, which marks them. The cut must remove their
  // marks too.
  w().hit_mark_depth = 1;
  region(2, 0, 0, 10, 10);
  region(3, 0, 0, 10, 10);
  w().hover_only_ids_next.push_back(3);
  w().hit_mark_depth = 0;
  // The second argument is the number of regions to keep: 1 stays with its hover-only entry, while
  // 2 and 3 go.
  cut_hit_regions(w(), 1);
  EXPECT_EQ(w().hit_ids_next, Ids{1});
  EXPECT_EQ(w().hover_only_ids_next, Ids{1});
  EXPECT_TRUE(w().hit_marked_next.empty());
  cut_hit_regions(w(), 0);
  // These lists run in parallel, so a leftover in one would pair later regions with the wrong
  // numbers.
  for (size_t n :
       {w().hit_ids_next.size(), w().hit_flags_next.size(), w().hit_ends_next.size(),
        w().hit_rects_next.size(), w().hit_clips_next.size(), w().hover_only_ids_next.size()})
    EXPECT_EQ(n, 0u);
}

TEST_F(HitRegions, RegionsOfAnOldViewFollowItsPlacement) {
  NodeId host_node{3, 1};
  region(1, 110, 110, 130, 130);
  region(2, 20, 20, 40, 40);
  end_paint();
  w().hit_clips[0] = 110;  // the first region's clip rectangle and a corner radius
  w().hit_clips[4] = 6;
  // Leaves 10 of the second region's 24 numbers. Publishing must cope with the short tail and
  // neither read past it nor pad it, so the size stays 34.
  w().hit_clips.resize(24 + 10);  // the second region's clip is cut short
  OldViewHits e;
  e.node = host_node;
  e.hit_first = 0;
  e.hit_end = 2;
  e.origin_x = 100;
  e.origin_y = 100;
  // A point moves to origin + (point - origin) * scale + shift. At scale 2, 110 becomes 100 + 10 *
  // 2 = 120 and the radius 6 becomes 12. The second region's left works out at -60 and is held at
  // 0. A hidden view gets inverted rectangles and keeps its clip numbers.
  struct Case {
    OldViewShift shift;
    std::array<double, 8> rects;
    double clip_left, clip_radius;
  } cases[] = {
      {{10, 5, 1, true}, {120, 115, 140, 135, 30, 25, 50, 45}, 120, 6},
      {{0, 0, 2, true}, {120, 120, 160, 160, 0, 0, -20, -20}, 120, 12},
      {{0, 0, 0, false}, {1e9, 1e9, -1e9, -1e9, 1e9, 1e9, -1e9, -1e9}, 110, 6},
  };
  // The placement function is global and the loop's replacements refer to local cases, so the
  // original must be back before the test ends.
  auto placed = old_view_shift;
  for (const Case& c : cases) {
    old_view_shift = [&](const OldViewHits&, Tree*) { return c.shift; };
    publish_hit_lists(w(), {e});
    std::array<double, 8> got;
    std::copy(w().hit_rects.begin(), w().hit_rects.begin() + 8, got.begin());
    EXPECT_EQ(got, c.rects) << c.shift.scale;
    EXPECT_EQ(w().hit_clips[0], c.clip_left);
    EXPECT_EQ(w().hit_clips[4], c.clip_radius);
    EXPECT_EQ(w().hit_clips.size(), 34u);
    // Always from the recorded copy, never from the moved values.
    w().hit_rects = recorded_hits.hit_rects;
    w().hit_clips = recorded_hits.hit_clips;
  }
  // A hidden old view finds nothing under a press.
  old_view_shift = [](const OldViewHits&, Tree*) { return OldViewShift{0, 0, 0, false}; };
  publish_hit_lists(w(), {e});
  // 115, 115 lies inside the first region as painted, so the miss comes from hiding alone.
  EXPECT_EQ(hit_all_at(w(), 115, 115), -1);
  old_view_shift = placed;
}

TEST_F(HitRegions, AnOldViewAnswersForItsOwnTargetsWhereTheyStandNow) {
  const NodeId host_node{3, 1}, other_node{4, 1};
  // Records keyed by the regions' ids, made inside the old view or beside it.
  auto keyed = [&](int32_t key, NodeId node) {
    const int32_t i = w().push_node(0);
    w().nodes[size_t(i)]->key_id = key;
    w().nodes[size_t(i)]->view_node = node;
  };
  keyed(21, host_node);
  // Doubled, this id is -3999998000, below the 32-bit minimum, so the answer has to be 64 bits
  // wide.
  keyed(-1999999000, host_node);
  keyed(31, other_node);
  region(21, 100, 100, 140, 120);
  region(-1999999000, 100, 130, 140, 150);
  region(31, 300, 100, 340, 120);
  end_paint();
  OldViewHits e;
  e.node = host_node;
  e.hit_first = 0;
  // The range is half open and covers regions 0 and 1. Region 31 at index 2 belongs to the other
  // node and does not move with the old view.
  e.hit_end = 2;
  e.origin_x = 100;
  e.origin_y = 100;
  auto placed = old_view_shift;
  // Moves the old view 50 to the right: region 21 now spans 150 to 190, so x 160 hits it and x 120
  // no longer does.
  old_view_shift = [](const OldViewHits&, Tree*) { return OldViewShift{50, 0, 1, true}; };
  publish_hit_lists(w(), {e});
  // A words box of the old view with its run id, where no region lies.
  auto selection = current_selection;
  current_selection = std::make_shared<SelectionWindow>();
  SelectionWordsBox words;
  words.key.kind = WordsKey::run;
  words.key.id = 7;
  words.node = host_node;
  words.x0 = 150, words.y0 = 200, words.x1 = 250, words.y1 = 220;
  selection_window().words.last_boxes = {words};
  struct Case {
    const char* name;
    NodeId node;
    double x, y;
    // A region answers with twice its id, 21 giving 42. Words answer with twice their id plus one,
    // 7 giving 15, so the two kinds cannot collide.
    std::optional<int64_t> answer;
  } cases[] = {
      {"a region where the old view stands now", host_node, 160, 110, 42},
      {"where it was painted", host_node, 120, 110, std::nullopt},
      {"a stable id doubled past 32 bits", host_node, 160, 140, -3999998000},
      {"another node's region", host_node, 310, 110, std::nullopt},
      {"asked for by the other node", other_node, 310, 110, 62},
      {"words where no region lies", host_node, 200, 210, 15},
      {"the words asked for by another node", other_node, 200, 210, std::nullopt},
      {"nothing", host_node, 10, 10, std::nullopt},
  };
  for (const Case& c : cases)
    EXPECT_EQ(old_view_hit_at(w(), nullptr, c.node, c.x, c.y), c.answer) << c.name;
  EXPECT_TRUE(in_hit_range(e, 0));
  EXPECT_TRUE(in_hit_range(e, 1));
  EXPECT_FALSE(in_hit_range(e, 2));
  // The scroll range was never set, and an index in the hit range does not count as being in it.
  EXPECT_FALSE(in_scroll_range(e, 0));
  current_selection = selection;
  old_view_shift = placed;
}

}  // namespace
}  // namespace ulra
