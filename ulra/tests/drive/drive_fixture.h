#pragma once
// A test host with the application object and the driver installed; the script comes from the
// host's environment when the app starts.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>

#include "drive/runner.h"
#include "hostapi/host_text.h"
#include "paint/frame_out.h"
#include "runtime/app.h"
#include "runtime/input.h"
#include "runtime/key_remap.h"
#include "runtime/system.h"
#include "ulra/testing/test_host.h"
#include "window/draw_log.h"
#include "window/frame_glue.h"
#include "window/frame_state.h"
#include "window/window_tree.h"
#include "window_host/old_views.h"
#include "window_host/window_host.h"

namespace ulra {

struct DriveRun : ::testing::Test {
  std::shared_ptr<testing::TestHost> host;
  std::vector<std::pair<int32_t, std::string>> commands;
  std::function<bool(int32_t, const std::string&)> answer = [](int32_t, const std::string&) {
    return false;
  };
  void SetUp() override {
    host = testing::install_test_host();
    draw_log_reset();
    reset_ui_state();
    runtime_reset();
    key_remap_reset();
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
    drive_reset();
    drive_install();
    host->slots.test_command.fn = [this](int32_t c, const String& a) {
      std::string text = host_text::to_utf8(a);
      commands.emplace_back(c, text);
      return answer(c, text);
    };
  }
  void TearDown() override {
    drive_reset();
    runtime_reset();
    reset_ui_state();
    draw_log_capture(nullptr);
    draw_log_reset();
  }
  void start(const std::string& script, std::function<void(WindowTree&)> content = {}) {
    host->env_vars[u"ULRA_DRIVE"] = host_text::from_utf8(script);
    run_app(u"Glintrove", std::move(content));
  }
  // Runs frames the way a host does that runs one only when asked (or at a wake that came
  // due), until the process would have ended or `most_ms` of its clock went by.
  bool run_until_exit(double most_ms = 60000) {
    double end = host->clock_ms + most_ms;
    host->run_frame();
    for (int guard = 0; guard < 5000 && !host->exit_code; ++guard) {
      if (host->frame_wanted()) {
        host->advance(16);
        host->run_frame();
      } else if (host->wake_at >= 0 && host->wake_at <= end) {
        host->clock_ms = std::max(host->clock_ms, host->wake_at);
      } else {
        return false;
      }
      if (host->clock_ms > end) return false;
    }
    return host->exit_code.has_value();
  }
  bool logged(const std::string& line) const {
    for (const std::string& l : host->lines)
      if (l == line) return true;
    return false;
  }
  std::string log_text() const {
    std::string out;
    for (const std::string& l : host->lines) out += l + "\n";
    return out;
  }
};

}  // namespace ulra
