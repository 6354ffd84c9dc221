// The repaint-only path of the frame body and the picture budget after the present: a frame
// in which only what the paint reads changed keeps the last instances, paints the listed
// records again and damages only them; the least recently used pictures not shown in the
// frame go while the decoded total is over its budget.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "frame_watch/frame_watch.h"
#include "motion/drives.h"
#include "paint/clip_stack.h"
#include "paint/images.h"
#include "paint/instances.h"
#include "runtime/pictures.h"
#include "runtime_fixture.h"
#include "signals/signals.h"

namespace ulra {
namespace {

// Four boxes in a row, 100 wide; the one under `hot` paints blue. Only the builder reads
// `version`; `hot` is read by the paint alone.
struct Boxes : Runtime {
  Signal<int32_t> version{0};
  int32_t hot = -1;            // the box the pointer is over
  int32_t painted_hot = -1;    // the box the last paint made blue
  bool hooks_can_tell = true;  // the changed-records hook answers a list
  int builds = 0;
  bool moving_box = true;     // the build makes a box that moves
  int32_t moving_built = -1;  // the window frame that last built it

  void SetUp() override {
    Runtime::SetUp();
    WindowHostHooks& hooks = window_host_hooks();
    hooks.layout_record = [](WindowTree& w, int32_t root, double width, double height) {
      UiNode& r = w.node(root);
      r.laid_width = width;
      r.laid_height = height;
      for (int32_t i = 1; i < w.node_count; ++i) {
        UiNode& n = w.node(i);
        n.x = (i - 1) * 100;
        n.y = 10;
        n.laid_width = 90;
        n.laid_height = 50;
      }
    };
    hooks.paint_pass = [this](WindowTree& w, int32_t) {
      push_clip(0, 0, 800, 600);
      for (int32_t i = 1; i < w.node_count; ++i) paint_box(w, i, w.instances);
      pop_clip();
      painted_hot = hot;
    };
    RepaintHooks& repaint = repaint_hooks();
    repaint.changed_records = [this](WindowTree&) -> std::optional<std::vector<int32_t>> {
      if (!hooks_can_tell) return std::nullopt;
      std::vector<int32_t> out;
      for (int32_t b : {painted_hot, hot})
        if (b >= 0 && painted_hot != hot) out.push_back(b + 1);
      return out;
    };
    repaint.repaint_records =
        [this](WindowTree& w,
               std::span<const int32_t> records) -> std::optional<std::vector<int32_t>> {
      std::vector<int32_t> rewritten;
      push_clip(0, 0, 800, 600);
      for (int32_t r : records) {
        InstanceArray one;
        paint_box(w, r, one);
        std::copy(one.at(0), one.at(0) + kInstanceSize, w.instances.at(r - 1));
        rewritten.push_back(r - 1);
      }
      pop_clip();
      painted_hot = hot;
      return rewritten;
    };
    start([this](WindowTree& w) {
      version.get();
      ++builds;
      if (moving_box) moving_built = w.frame_count;
      for (int i = 0; i < 4; ++i) w.take_pooled_entry(1, true, true, static_cast<uint32_t>(i + 1));
    });
  }

  void paint_box(WindowTree& w, int32_t record, InstanceArray& out) const {
    const UiNode& n = w.node(record);
    push_box(out, n.x, n.y, n.laid_width, n.laid_height, 4,
             record - 1 == hot ? 0x3060F0FFu : 0x202428FFu, 0, 0, 1);
  }

  // What a whole paint of the current records makes.
  std::vector<double> whole_paint() const {
    WindowTree& w = window_tree();
    InstanceArray all;
    push_clip(0, 0, 800, 600);
    for (int32_t i = 1; i < w.node_count; ++i) paint_box(w, i, all);
    pop_clip();
    return std::vector<double>(all.at(0), all.at(0) + static_cast<size_t>(all.count) * 60);
  }
  std::vector<double> shown() const {
    WindowTree& w = window_tree();
    return std::vector<double>(w.instances.at(0),
                               w.instances.at(0) + static_cast<size_t>(w.instances.count) * 60);
  }
};

TEST_F(Boxes, AHoverChangeRepaintsTheListedRecordsAndDamagesOnlyThem) {
  host->run_frame();
  next_frame();
  int builds_before = builds;
  int64_t alone = frame_watch().painted_alone;
  // Nothing changed: no record is painted, one empty damage.
  host->clear_log();
  next_frame();
  EXPECT_TRUE(frame_watch().repaint_only);
  EXPECT_EQ(host->last_args("add_damage"), "0, 0, 0, 0");
  // The pointer onto box 2, then over to box 0: each box whose look changed, and only those
  // (with the edge the box's soft border reaches), as the whole comparison finds them.
  struct Step {
    int32_t hot;
    std::vector<DamageRect> damage;
  } steps[] = {{2, {{198, 8, 94, 54}}}, {0, {{0, 8, 92, 54}, {198, 8, 94, 54}}}};
  auto by_x = [](const DamageRect& a, const DamageRect& b) { return a.x < b.x; };
  for (const Step& s : steps) {
    hot = s.hot;
    FrameOut whole = frame_out();
    host->clear_log();
    next_frame();
    EXPECT_TRUE(frame_watch().repaint_only) << s.hot;
    std::vector<DamageRect> damage;
    for (const testing::HostCall& c : host->log) {
      DamageRect r;
      if (c.name == "add_damage" &&
          std::sscanf(c.args.c_str(), "%lf, %lf, %lf, %lf", &r.x, &r.y, &r.w, &r.h) == 4)
        damage.push_back(r);
    }
    std::sort(damage.begin(), damage.end(), by_x);
    EXPECT_EQ(damage, s.damage) << s.hot;
    std::vector<double> now = whole_paint();
    EXPECT_EQ(shown(), now) << s.hot;
    DamageRects found =
        whole.compare(now.data(), static_cast<int32_t>(now.size() / 60),
                      FrameParams{800, 600, 1, window_tree().clear_rgb[0],
                                  window_tree().clear_rgb[1], window_tree().clear_rgb[2]},
                      false, {});
    std::sort(found.begin(), found.end(), by_x);
    EXPECT_EQ(found, s.damage) << s.hot;
    EXPECT_EQ(host->calls("draw_frame"), 1);
  }
  EXPECT_EQ(builds, builds_before);
  EXPECT_EQ(frame_watch().painted_alone, alone + 3);
}

TEST_F(Boxes, WhatTheBuildReadOrTheMetricsChangingRunsTheWholePass) {
  host->run_frame();
  next_frame();
  struct Case {
    const char* name;
    std::function<void()> change;
    double width;
  } cases[] = {
      {"a value the builder read", [&] { version.set(version.untracked() + 1); }, 800},
      {"a paint that cannot tell", [&] { hooks_can_tell = false; }, 800},
      {"a new window size", [] {}, 640},
  };
  for (const Case& c : cases) {
    next_frame();  // settle on the repaint-only path first
    hooks_can_tell = true;
    ASSERT_TRUE(frame_watch().repaint_only) << c.name;
    int builds_before = builds;
    c.change();
    hot = hot == 1 ? 3 : 1;
    host->advance(16);
    host->run_frame(c.width, 600, 1);
    EXPECT_FALSE(frame_watch().repaint_only) << c.name;
    EXPECT_EQ(shown(), whole_paint()) << c.name;
    if (std::string(c.name) == "a value the builder read") {
      EXPECT_EQ(builds, builds_before + 1);
    }
    hooks_can_tell = true;
    host->advance(16);
    host->run_frame(800, 600, 1);
  }
}

// A drive runs while the frame that counts built its box, as a list's motion does; the tables
// of the window are pruned at the end of a whole pass only, so a repaint between two passes
// keeps every drive of a box still shown.
TEST_F(Boxes, ARepaintOnlyFrameKeepsTheDrivesOfBoxesStillShown) {
  host->run_frame();
  next_frame();
  WindowTree& w = window_tree();
  Drive moving;
  moving.rest_time = [this](double now, int32_t frame) {
    return frame == moving_built ? now + 1000 : -1.0;
  };
  Drive ended;
  ended.rest_time = [](double, int32_t) { return 0.0; };
  note_drive(w, motion_trace_new(), moving, u"the moving box", true);
  note_drive(w, motion_trace_new(), ended, u"a fade that ended", true);
  for (int32_t box : {2, 0, 3}) {
    hot = box;
    next_frame();
    ASSERT_TRUE(frame_watch().repaint_only) << box;
    ASSERT_FALSE(w.drives.empty()) << box;
    EXPECT_EQ(w.drives[0].text, u"the moving box") << box;
  }
  // A whole pass with the box still built: only the moving box's drive stays.
  version.set(version.untracked() + 1);
  next_frame();
  ASSERT_FALSE(frame_watch().repaint_only);
  ASSERT_EQ(w.drives.size(), 1u);
  EXPECT_EQ(w.drives[0].text, u"the moving box");
  // The box is no longer built: its drive goes with the pass that left it out.
  moving_box = false;
  version.set(version.untracked() + 1);
  next_frame();
  EXPECT_TRUE(w.drives.empty());
}

TEST(PictureBudget, TheOldestPicturesNotShownNowGoWhileOverBudget) {
  constexpr double MiB = 1048576, frame_bytes = 1920.0 * 1080 * 4;
  struct Case {
    const char* name;
    std::vector<std::pair<double, int32_t>> pictures;  // bytes, last frame used
    double total;
    std::vector<size_t> dropped;
  } cases[] = {
      {"under the budget", {{frame_bytes, 1}}, 100 * MiB, {}},
      {"one old full-HD picture brings 195 MiB under",
       {{frame_bytes, 8}, {frame_bytes, 10}, {frame_bytes, 9}},
       195 * MiB,
       {0}},
      {"oldest first until under", {{80 * MiB, 5}, {80 * MiB, 3}, {80 * MiB, 4}}, 260 * MiB, {1}},
      {"shown in this frame: kept though still over",
       {{100 * MiB, 10}, {50 * MiB, 9}},
       250 * MiB,
       {1}},
  };
  for (const Case& c : cases)
    EXPECT_EQ(pictures_over_budget(c.pictures, c.total, 10), c.dropped) << c.name;
}

TEST_F(Boxes, ThePictureBudgetDropsTheHostPicturesOfOldDecodes) {
  image_store_reset();
  // Each decode is ready at once, 4096 x 4096 (64 MiB).
  int32_t next_id = 100;
  host->slots.load_image_bytes.fn = [&](const Bytes&, int32_t) { return next_id++; };
  host->slots.image_info.fn = [](int32_t, std::span<double> out) {
    out[0] = out[1] = out[2] = out[3] = 4096;
    return 1;
  };
  for (int k = 0; k < 4; ++k) {
    String key = u"mem:p" + String(1, static_cast<char16_t>(u'0' + k));
    image_put_bytes(key, Bytes{1, 2, 3});
    ASSERT_NE(image_decode_at(key, 4096, k + 1, 0), nullptr);
  }
  EXPECT_EQ(image_decoded_bytes(), 4 * 64 * 1048576.0);
  window_tree().frame_count = 4;  // the picture of frame 4 is shown now
  host->clear_log();
  picture_budget(window_tree());
  // 256 MiB less the oldest (frame 1) is 192 MiB: at the budget, not over it.
  EXPECT_EQ(host->calls("drop_image"), 1);
  EXPECT_EQ(host->last_args("drop_image"), "100");
  EXPECT_EQ(image_decoded_bytes(), 3 * 64 * 1048576.0);
  EXPECT_EQ(image_decodes_of(u"mem:p0"), nullptr);
  EXPECT_TRUE(image_has_bytes(u"mem:p0"));  // it can be decoded again
  image_store_reset();
}

TEST(Anchors, AnAnchorReadsAsTwoFractions) {
  struct Case {
    std::vector<double> anchor;
    std::pair<double, double> want;
  } cases[] = {{{1.7}, {0.5, 1}},
               {{0.25}, {0.5, 0.25}},
               {{-1, 0.3}, {0, 0.3}},
               {{}, {0.5, 0.5}},
               {{1, 2, 3}, {0.5, 0.5}}};
  for (const Case& c : cases) EXPECT_EQ(anchor_fractions(c.anchor), c.want);
}

}  // namespace
}  // namespace ulra
