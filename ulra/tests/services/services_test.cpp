// The services as the app installs them: frame requests and top-level events reach the work
// log, a drop message reaches its handler, and the window host's layout step checks the reads.
#include <gtest/gtest.h>

#include "app/drops.h"
#include "app/readback.h"
#include "app/services.h"
#include "app/work_log.h"
#include "hostapi/host_text.h"
#include "runtime/event_scope.h"
#include "runtime/hostcall.h"
#include "runtime/system.h"
#include "ulra/testing/test_host.h"
#include "window/frame_state.h"
#include "window/window_tree.h"
#include "window_host/window_host.h"

namespace ulra {
namespace {

struct Installed : ::testing::Test {
  std::shared_ptr<testing::TestHost> host;
  std::vector<std::string> host_lines;
  void SetUp() override {
    host = testing::install_test_host();
    hostcall_reset();
    host_events_reset();
    app_services_reset();
    app_services_install();
    WorkLogHooks& h = work_log_hooks();
    h.cpu_clock = [] { return -1.0; };
    h.host_log = [this](const std::string& s) { host_lines.push_back(s); };
    h.perf_log = nullptr;
  }
  void TearDown() override {
    app_services_reset();
    work_log_hooks() = WorkLogHooks{};
    window_host_hooks().layout_record = nullptr;
    host_events_reset();
    hostcall_reset();
  }
};

TEST_F(Installed, ATopLevelEventIsLoggedOnceWithTheInnerOnesInsideIt) {
  log_event("key", false, [&] {
    host->advance(60);
    log_event("inner", false, [] {});
  });
  ASSERT_EQ(host_lines.size(), 1u);
  EXPECT_NE(host_lines[0].find("by: key 60ms"), std::string::npos) << host_lines[0];
  EXPECT_EQ(host_lines[0].find("inner"), std::string::npos) << host_lines[0];
}

TEST_F(Installed, AFrameRequestStartsTheLatencyClock) {
  host->advance(250);
  work_log().latency = -1;
  request_frame();
  EXPECT_EQ(work_log().latency, host->clock_ms);
  host->advance(5);
  request_frame_if_idle();  // already running: it keeps its start
  EXPECT_EQ(work_log().latency, 250);
}

TEST_F(Installed, ADropMessageReachesTheDropHandler) {
  std::vector<int32_t> freed;
  host->slots.pick_free.fn = [&](int32_t id) { freed.push_back(id); };
  // No view tree: nothing under the point takes the files, so they wait for the window host.
  handle_host_event(HostEvent{
      u"ulra.drop",
      u"{\"type\":\"drop\",\"x\":4,\"y\":5,\"pick\":6,\"wid\":0,\"paths\":[{\"path\":\"/a\"}]}",
      {}});
  ASSERT_TRUE(drop_state().files_drop);
  EXPECT_EQ(drop_state().files_drop->pick, 6);
  // A window that is not open: the files are let go of at once.
  handle_host_event(HostEvent{u"ulra.drop", u"{\"type\":\"drop\",\"pick\":7,\"wid\":3}", {}});
  EXPECT_EQ(freed, std::vector<int32_t>{7});
}

TEST_F(Installed, TheLayoutStepAsksForAnotherPassWhenABoxReadDuringTheBuildMoved) {
  // The layout step works on the current window's records; no window is open here.
  std::shared_ptr<WindowTree> was = current_window_tree;
  current_window_tree = std::make_shared<WindowTree>();
  WindowTree& w = window_tree();
  std::vector<std::unique_ptr<UiNode>> saved;
  saved.swap(w.nodes);
  w.nodes.push_back(std::make_unique<UiNode>());
  w.nodes.push_back(std::make_unique<UiNode>());
  w.nodes[1]->parent = 0;
  w.nodes[1]->key_id = 7;
  w.nodes[1]->laid_width = 30;
  ASSERT_TRUE(window_host_hooks().layout_record);
  auto pass = [&](double width) {
    w.repass_wanted = false;
    w.nodes[1]->laid_width = width;
    laid_rect(7, "page.cpp:12");
    window_host_hooks().layout_record(w, 0, 800, 600);
    return w.repass_wanted;
  };
  EXPECT_TRUE(pass(30));  // read before it was ever laid
  EXPECT_EQ(w.repass_reason, "laid_rect of box 7, read at page.cpp:12");
  EXPECT_FALSE(pass(30));
  EXPECT_TRUE(pass(45));
  EXPECT_EQ(w.nodes[0]->laid_width, 800);
  w.nodes.swap(saved);
  w.repass_wanted = false;
  current_window_tree = was;
}

}  // namespace
}  // namespace ulra
