// A picture looked up while a frame runs is dated as that frame ends, by the count the frame
// finished with, once however often the frame looked it up.
#include <gtest/gtest.h>

#include <memory>
#include <span>

#include "app/window_parts.h"
#include "paint/images.h"
#include "runtime_fixture.h"
#include "signals/signals.h"
#include "window/window_tree.h"

namespace ulra {
namespace {

struct ImageStamp : Runtime {
  Signal<int32_t> version{0};
  int32_t lookups = 0;  // how many lookups the next frame makes
  int32_t stamps = 0;   // stamps kept for a frame's end
  ImageDecodePtr seen;
  std::function<void(std::function<void(int32_t)>)> keeper;

  void SetUp() override {
    Runtime::SetUp();
    image_store_reset();
    install_window_parts();
    int32_t next_id = 100;
    host->slots.load_image_bytes.fn = [next_id](const Bytes&, int32_t) mutable {
      return next_id++;
    };
    host->slots.image_info.fn = [](int32_t, std::span<double> out) {
      out[0] = out[1] = out[2] = out[3] = 64;
      return 1;
    };
    // Counts the stamps handed on, then hands them to the app's own keeper.
    keeper = image_frame_end_stamp();
    image_frame_end_stamp() = [this](std::function<void(int32_t)> stamp) {
      ++stamps;
      keeper(std::move(stamp));
    };
    image_put_bytes(u"mem:a", Bytes{1, 2, 3});
    start([this](WindowTree&) {
      version.get();
      // A count the frame will not end with: only the frame-end stamp can make it right.
      for (int32_t i = 0; i < lookups; ++i) seen = image_decode_at(u"mem:a", 64, 5, 0);
    });
  }
  void TearDown() override {
    image_frame_end_stamp() = keeper;
    image_store_reset();
    Runtime::TearDown();
  }
};

TEST_F(ImageStamp, APictureLookedUpInAFrameIsDatedOnceAsThatFrameEnds) {
  host->run_frame();
  lookups = 3;
  version.set(1);
  next_frame();
  ASSERT_NE(seen, nullptr);
  EXPECT_NE(window_tree().frame_count, 5);
  EXPECT_EQ(seen->last_used, window_tree().frame_count);
  EXPECT_EQ(stamps, 1);
  // The next frame that shows it dates it again.
  version.set(2);
  next_frame();
  EXPECT_EQ(seen->last_used, window_tree().frame_count);
  EXPECT_EQ(stamps, 2);
}

}  // namespace
}  // namespace ulra
