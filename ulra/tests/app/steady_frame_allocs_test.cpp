// A steady frame allocates nothing: a paint-only frame over the last layout and an idle frame
// that shows the kept instances, through the app's window parts and the real window paint pass.
// Its own program: it links the allocation counter, which replaces the global allocation
// functions ("ALLOC_TRACE=1" prints where each counted allocation was made).
#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>

#include "app/window_parts.h"
#include "frame_watch/frame_watch.h"
#include "runtime_fixture.h"
#include "signals/signals.h"
#include "ulra/testing/alloc_count/alloc_count.h"
#include "view/binding.h"
#include "view/tree.h"

namespace ulra {
namespace {

using testing::allocations_of;

constexpr int kTiles = 24;

struct SteadyFrames : Runtime {
  Signal<int32_t> version{0};

  void SetUp() override {
    Runtime::SetUp();
    host->keeps_log = false;
    repaint_hooks() = RepaintHooks{};
    install_window_parts();
    Signal<int32_t> v = version;
    run_app(u"t", {}, [v](View root) {
      set_row(root, true);
      for (int i = 0; i < kTiles; ++i) {
        root.child([i, v](View tile) {
          set_width(tile, std::optional<double>(40));
          set_height(tile, std::optional<double>(30));
          set_ground(tile, 0x202428FFu);
          set_radius(tile, 6.0);
          tile.child([i, v](View label) {
            if (i == 0) {
              set_words(label,
                        Live<String>([v] { return String(u"v") + char16_t(u'0' + v.get()); }));
            } else {
              set_words(label, String(u"tile ") + char16_t(u'a' + i));
            }
          });
        });
      }
    });
    for (int i = 0; i < 4; ++i) frame();
  }
  void frame() {
    host->advance(16);
    host->run_frame(800, 600, 1);
  }
};

TEST_F(SteadyFrames, PaintOnlyAndIdleFramesAllocateNothing) {
  // The first frames of each kind may grow buffers that later frames reuse.
  for (int i = 0; i < 3; ++i) {
    host->advance(16);
    paint_only_frame(window_tree(), host->clock_ms);
    frame();
  }
  // The first paint-only frame after a run of idle ones keeps its parts for the first time.
  frame();
  frame();
  host->advance(16);
  paint_only_frame(window_tree(), host->clock_ms);
  const FrameWatch& fw = frame_watch();
  const int32_t idle_before = fw.idle_frames;
  EXPECT_EQ(allocations_of([&] {
              for (int i = 0; i < 5; ++i) frame();
            }),
            0u)
      << "idle frames";
  EXPECT_EQ(fw.idle_frames, idle_before + 5);
  EXPECT_EQ(allocations_of([&] {
              for (int i = 0; i < 5; ++i) {
                host->advance(16);
                paint_only_frame(window_tree(), host->clock_ms);
              }
            }),
            0u)
      << "paint-only frames";
  // A whole frame between them does not leave the next steady frames allocating.
  version.set(1);
  frame();
  EXPECT_FALSE(fw.idle_last);
  frame();
  EXPECT_EQ(allocations_of([&] {
              for (int i = 0; i < 5; ++i) frame();
            }),
            0u)
      << "idle frames after a whole one";
}

}  // namespace
}  // namespace ulra
