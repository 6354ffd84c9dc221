#pragma once
// A fresh window record, input record, hit sets, hand and test host per test, with regions
// recorded the way a paint records them and then made the last frame's.
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "input/hit_lists.h"
#include "input/input_window.h"
#include "paint/clip_stack.h"
#include "ulra/testing/test_host.h"
#include "window/pointer_kind.h"
#include "window/side_tables.h"
#include "window_host/old_view_hits.h"
#include "window_host/window_host.h"
#include "window_input/hit_regions.h"

namespace ulra::test {

struct HostInputFixture : ::testing::Test {
  std::shared_ptr<ulra::testing::TestHost> host = ulra::testing::install_test_host();
  HostInputFixture() {
    current_window_tree = WindowTree::make();
    // The key index points into records of earlier windows: a new window starts without it.
    record_by_key.clear();
    build_number = 0;
    previous_record_count = 0;
    current_input = std::make_shared<InputWindow>();
    current_hit_sets = std::make_shared<HitSets>();
    current_pointing = std::make_shared<Hand>();
    clip_stack().numbers.clear();
    old_view_hit_ranges.clear();
    recorded_hits = {};
    hit_recording_off = false;
    delayed_press_look = false;
    region_layer_of = nullptr;
    current_view_tree.reset();
    // Each test's trees start without the ids and tables of an earlier test's nodes.
    clear_all_side_tables();
    // Both directions of the stable ids start empty, so no id of an earlier test's node
    // answers for a node of this one.
    stable_ids.clear();
    node_by_stable_id.clear();
  }
  ~HostInputFixture() override { current_view_tree.reset(); }
  static WindowTree& w() { return window_tree(); }
  // The paint in progress becomes the last frame.
  static void end_paint() {
    WindowTree& t = w();
    t.hit_ids.swap(t.hit_ids_next);
    t.hit_rects.swap(t.hit_rects_next);
    t.hit_clips.swap(t.hit_clips_next);
    t.hit_ends.swap(t.hit_ends_next);
    t.hit_flags.swap(t.hit_flags_next);
    t.hover_only_ids.swap(t.hover_only_ids_next);
    t.hit_marked.swap(t.hit_marked_next);
    t.hit_ids_next.clear();
    t.hit_rects_next.clear();
    t.hit_clips_next.clear();
    t.hit_ends_next.clear();
    t.hit_flags_next.clear();
    t.hover_only_ids_next.clear();
    t.hit_marked_next.clear();
  }
  // A record's region, with its children recorded inside it.
  template <class F>
  static int32_t region(int32_t id, double x0, double y0, double x1, double y1, F children,
                        int32_t flags = 0) {
    WindowTree& t = w();
    int32_t index = static_cast<int32_t>(t.hit_ids_next.size());
    record_hit_rect(t, id, x0, y0, x1, y1, flags);
    children();
    close_hit_region(t, index, id);
    return index;
  }
  static int32_t region(int32_t id, double x0, double y0, double x1, double y1, int32_t flags = 0) {
    return region(
        id, x0, y0, x1, y1, [] {}, flags);
  }
};

}  // namespace ulra::test
