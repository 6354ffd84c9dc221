#pragma once
// A test host with the application object running on it: run_app registered the callbacks,
// and each test drives frames, input and completions through the host.
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "paint/frame_out.h"
#include "paint/instances.h"
#include "runtime/app.h"
#include "runtime/input.h"
#include "runtime/key_remap.h"
#include "ulra/testing/test_host.h"
#include "view/tree.h"
#include "window/draw_log.h"
#include "window/frame_glue.h"
#include "window/frame_state.h"
#include "window/window_tree.h"
#include "window_host/old_views.h"
#include "window_host/window_host.h"

namespace ulra {

struct Runtime : ::testing::Test {
  std::shared_ptr<testing::TestHost> host;
  void SetUp() override {
    host = testing::install_test_host();
    draw_log_reset();
    reset_ui_state();
    runtime_reset();
    key_remap_reset();
    forget_reported_rules();
    input_routes() = InputRoutes{};
    frame_step_hooks() = FrameStepHooks{};
    window_close_hooks() = WindowCloseHooks{};
    change_measures_hook() = nullptr;
    set_effect_runtime(task_hooks_new(1));
    frame_out().reset();
    current_window_tree = WindowTree::make();
    record_by_key.clear();
    window_tree_build_hook = place_old_views;
    window_host_hooks() = WindowHostHooks{};
  }
  void TearDown() override {
    runtime_reset();
    reset_ui_state();
    draw_log_capture(nullptr);
    draw_log_reset();
  }
  void start(std::function<void(WindowTree&)> content = {}) {
    run_app(u"Glintrove", std::move(content));
  }
  // Runs a frame 16 ms after the last.
  void next_frame() {
    host->advance(16);
    host->run_frame();
  }
  // The same in an 800 x 600 window at scale 1.
  void next_window_frame() {
    host->advance(16);
    host->run_frame(800, 600, 1);
  }
  // The instances the last frame left in the window tree.
  static std::vector<double> window_instances() {
    const InstanceArray& a = window_tree().instances;
    return {a.numbers.begin(), a.numbers.begin() + a.count * kInstanceSize};
  }
};

}  // namespace ulra
