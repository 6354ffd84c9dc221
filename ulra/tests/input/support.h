#pragma once
// A fresh window record, input record and test host for each input test.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>

#include "input/hit_lists.h"
#include "input/input_window.h"
#include "ulra/testing/test_host.h"
#include "window/draw_log.h"
#include "window/pointer_kind.h"

namespace ulra::test {

inline FocusStop focus_stop(int32_t id, int32_t group = 0, int32_t owner = 0, uint8_t keys = 0) {
  FocusStop s;
  s.id = id;
  s.group = group;
  s.owner_entry = owner;
  s.keys = keys;
  return s;
}

inline LayerStackItem stack_item(int32_t index, int32_t token, int32_t layer) {
  LayerStackItem item;
  item.index = index;
  item.token = token;
  item.layer = layer;
  return item;
}

struct InputFixture : ::testing::Test {
  std::shared_ptr<ulra::testing::TestHost> host = ulra::testing::install_test_host();
  InputFixture() {
    current_window_tree = WindowTree::make();
    current_input = std::make_shared<InputWindow>();
    current_hit_sets = std::make_shared<HitSets>();
    current_pointing = std::make_shared<Hand>();
    draw_log_reset();
  }
  ~InputFixture() override { draw_log_reset(); }
  // One drawn item of the last frame: rectangle, optional rounded clip, flags.
  static void draw(int32_t id, double l, double t, double r, double b, double radius = 0,
                   int32_t flags = 0) {
    WindowTree& w = window_tree();
    w.hit_ids.push_back(id);
    w.hit_rects.insert(w.hit_rects.end(), {l, t, r, b});
    // A rounded item is clipped to its own shape; others to the whole window.
    double clip[24] = {-1e9, -1e9, 1e9, 1e9};
    if (radius > 0) {
      double own[8] = {l, t, r, b, radius, radius, radius, radius};
      std::copy(own, own + 8, clip);
    }
    w.hit_clips.insert(w.hit_clips.end(), clip, clip + 24);
    w.hit_flags.push_back(flags);
  }
};

}  // namespace ulra::test
