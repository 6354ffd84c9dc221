// A plain press held on a button reads as pressed (its look and its overlay follow) without
// becoming the tree's press target, so a drag that starts from inside it still starts; a
// release, on the button or away from it, un-presses it. Through the app's window parts and
// the real pointer routing on the test host.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <optional>
#include <vector>

#include "app/window_parts.h"
#include "frame_watch/frame_watch.h"
#include "input/channels.h"
#include "input/input_window.h"
#include "runtime/input.h"
#include "runtime_fixture.h"
#include "signals/signals.h"
#include "view/binding.h"
#include "view/tree.h"
#include "window_host/old_view_hits.h"
#include "window_host/press_overlay.h"
#include "window_input/hit_regions.h"

namespace ulra {
namespace {

constexpr int32_t kDown = 0, kMove = 1, kUp = 2;

// The app runs once for the suite; each test starts from no press.
struct Scene : Runtime {
  void TestBody() override {}
  View button, inner, pad, area;
  int32_t presses = 0;
  std::vector<int32_t> drags;  // the drag phases the area heard

  void start() {
    Runtime::SetUp();
    repaint_hooks() = RepaintHooks{};
    install_window_parts();
    run_app(u"t", {}, [this](View root) {
      root.child([this](View b) {
        button = b;
        set_width(b, std::optional<double>(100));
        set_height(b, std::optional<double>(40));
        b.on_press([this] { ++presses; });
        b.child([this](View label) {
          inner = label;
          set_width(label, std::optional<double>(60));
          set_height(label, std::optional<double>(20));
        });
      });
      // A pressable holding a drag area of its own.
      root.child([this](View p) {
        pad = p;
        set_width(p, std::optional<double>(200));
        set_height(p, std::optional<double>(100));
        p.on_press([this] { ++presses; });
        p.child([this](View a) {
          area = a;
          set_width(a, std::optional<double>(80));
          set_height(a, std::optional<double>(40));
          a.on_drag([this](const DragEvent& e) { drags.push_back(e.phase); });
        });
      });
    });
    for (int i = 0; i < 3; ++i) frame();
  }
  void frame() {
    host->advance(16);
    host->run_frame(800, 600, 1);
  }
};

struct HeldPress : ::testing::Test {
  static Scene* scene;
  static void SetUpTestSuite() {
    scene = new Scene;
    scene->start();
  }
  static void TearDownTestSuite() {
    scene->TearDown();
    delete scene;
    scene = nullptr;
  }
  void SetUp() override {
    scene->presses = 0;
    scene->drags.clear();
    // Far from the last test's presses: no press here is the second of a pair.
    scene->host->advance(5000);
    scene->frame();
  }
  std::shared_ptr<testing::TestHost>& host = scene->host;
  View& button = scene->button;
  View& inner = scene->inner;
  View& pad = scene->pad;
  View& area = scene->area;
  int32_t& presses = scene->presses;
  std::vector<int32_t>& drags = scene->drags;
  void frame() { scene->frame(); }
  bool reads_pressed(View v) {
    return untracked([&] { return v.pressed(); });
  }
};
Scene* HeldPress::scene = nullptr;

TEST_F(HeldPress, AHeldPlainPressReadsPressedUntilItsRelease) {
  ASSERT_FALSE(reads_pressed(button));
  // A tracked reader hears the press start and end.
  std::vector<bool> heard;
  Watch w([&] { heard.push_back(button.pressed()); });
  w.run([&] { (void)button.pressed(); });
  host->pointer(kDown, 20, 10);
  frame();
  EXPECT_TRUE(reads_pressed(button));
  EXPECT_FALSE(reads_pressed(inner));
  EXPECT_EQ(press_amount(*current_view_tree, button.id()), 1.0);
  host->pointer(kUp, 20, 10);
  frame();
  EXPECT_FALSE(reads_pressed(button));
  EXPECT_EQ(presses, 1);
  EXPECT_FALSE(heard.empty());
  w.dispose();
}

TEST_F(HeldPress, AFingerDownWhenTheAppGoesToTheBackIsEnded) {
  on_touch(0, 5, 20, 10);
  frame();
  ASSERT_TRUE(input().contact_active[0]);
  set_app_visibility(1);  // shown, not in front
  EXPECT_FALSE(input().contact_active[0]);
  set_app_visibility(3);
  frame();
  EXPECT_FALSE(reads_pressed(button));
}

// A mouse press or drag held while the app goes to the back is ended there: the release that
// may come later (or never, when the system took the button) presses nothing.
TEST_F(HeldPress, AMousePressOrDragHeldWhenTheAppGoesToTheBackIsCancelled) {
  struct Case {
    const char* what;
    bool drag;
  };
  for (const Case c : {Case{"press on the button", false}, Case{"drag in the area", true}}) {
    SCOPED_TRACE(c.what);
    drags.clear();
    presses = 0;
    host->advance(5000);
    frame();
    const Rect box = untracked([&] { return (c.drag ? area : button).window_box(); });
    const double x = box.x + 10, y = box.y + 10;
    host->pointer(kDown, x, y);
    frame();
    if (c.drag) {
      for (int i = 1; i <= 3; ++i) {
        host->pointer(kMove, x + 12 * i, y);
        frame();
      }
      ASSERT_FALSE(drags.empty()) << "the area's drag never started";
    } else {
      ASSERT_TRUE(reads_pressed(button));
    }
    set_app_visibility(1);  // shown, not in front
    frame();
    EXPECT_FALSE(reads_pressed(button));
    if (c.drag) {
      ASSERT_FALSE(drags.empty());
      EXPECT_EQ(drags.back(), DragEvent::Cancel);
    }
    const size_t heard = drags.size();
    set_app_visibility(3);
    host->pointer(kUp, x + (c.drag ? 36 : 0), y);
    frame();
    EXPECT_EQ(presses, 0);
    EXPECT_EQ(drags.size(), heard) << "the drag heard the release after its cancel";
  }
}

TEST_F(HeldPress, AReleaseAwayFromTheButtonUnpressesItWithoutAPress) {
  host->pointer(kDown, 20, 10);
  frame();
  ASSERT_TRUE(reads_pressed(button));
  host->pointer(kMove, 500, 500);
  host->pointer(kUp, 500, 500);
  frame();
  EXPECT_FALSE(reads_pressed(button));
  EXPECT_EQ(presses, 0);
}

TEST_F(HeldPress, ADragFromInsideAPressableStillStarts) {
  const Rect box = untracked([&] { return area.window_box(); });
  const double x = box.x + 10, y = box.y + 10;
  host->pointer(kDown, x, y);
  frame();
  for (int i = 1; i <= 4; ++i) {
    host->pointer(kMove, x + 12 * i, y);
    frame();
  }
  ASSERT_FALSE(drags.empty()) << "the area's drag never started";
  EXPECT_EQ(drags.front(), DragEvent::Down);
  EXPECT_NE(std::find(drags.begin(), drags.end(), DragEvent::Move), drags.end());
  EXPECT_FALSE(reads_pressed(pad));
  host->pointer(kUp, x + 48, y);
  frame();
  EXPECT_EQ(drags.back(), DragEvent::Up);
  EXPECT_EQ(presses, 0);
  // The pressable itself, pressed beside its drag area, still reads pressed.
  const Rect own = untracked([&] { return pad.window_box(); });
  host->pointer(kDown, own.x + 150, own.y + 80);
  frame();
  EXPECT_TRUE(reads_pressed(pad));
  host->pointer(kUp, own.x + 150, own.y + 80);
  frame();
  EXPECT_FALSE(reads_pressed(pad));
  EXPECT_EQ(presses, 1);
}

// Window host hooks made anew (a reset between two runs of the app in one process) take the
// window parts again, the step that publishes the regions each paint recorded included: what
// moves old views' regions and finds press targets reads them there.
using PressTargets = Runtime;

TEST_F(PressTargets, ArePublishedAgainAfterTheWindowHostHooksWereMadeAnew) {
  for (int run = 0; run < 2; ++run) {
    SCOPED_TRACE(run);
    if (run > 0) {
      runtime_reset();
      Runtime::SetUp();
    }
    recorded_hits = RecordedHits{};
    install_window_parts();
    install_window_parts();  // a second install on the same hooks adds nothing
    run_app(u"t", {}, [](View root) {
      root.child([](View b) {
        set_width(b, std::optional<double>(100));
        set_height(b, std::optional<double>(40));
        b.on_press([] {});
      });
    });
    for (int i = 0; i < 3; ++i) next_window_frame();
    EXPECT_GE(hit_pressable_at(window_tree(), 20, 10), 0);
    ASSERT_FALSE(window_tree().hit_rects.empty());
    EXPECT_EQ(recorded_hits.hit_rects, window_tree().hit_rects);
  }
}

}  // namespace
}  // namespace ulra
