// Copying a frame: the copy runs on its own thread, a second start while it runs is refused,
// the end is answered once; with the test switch the PNG of the frame lands in a file.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <thread>

#include "native/frames/frame_copy.h"
#include "native/tests/media/corpus.h"

using namespace rovel::native;
using namespace rovel::testing_media;

namespace {

int32_t wait_end() {
  for (int i = 0; i < 1000; ++i) {
    int32_t s = copy_frame_state();
    if (s != kCopyBusy) return s;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return kCopyBusy;
}

TEST(FrameCopy, OneCopyAtATimeAnsweredOnceWithThePngOfTheFrame) {
  std::string out = ::testing::TempDir() + "/copied_frame.png";
  ::setenv("ROVEL_TEST_COPY_FRAME", out.c_str(), 1);
  std::string file = corpus_path("smooth.mp4");
  ASSERT_TRUE(copy_frame_to_clipboard(file, 0));
  EXPECT_FALSE(copy_frame_to_clipboard(file, 0)) << "a second copy while one runs";
  EXPECT_EQ(wait_end(), kCopyDone);
  EXPECT_EQ(copy_frame_state(), kCopyIdle) << "the end is answered once";
  std::ifstream in(out, std::ios::binary);
  std::string png((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  ASSERT_GT(png.size(), 24u);
  EXPECT_EQ(png.substr(1, 3), "PNG");
  EXPECT_GT((uint8_t(png[18]) << 8) | uint8_t(png[19]), 0) << "the frame's width";

  // A file that is no video ends failed, not busy.
  ASSERT_TRUE(copy_frame_to_clipboard("/nonexistent/segment.mp4", 0));
  EXPECT_EQ(wait_end(), kCopyFailed);
  EXPECT_EQ(copy_frame_state(), kCopyIdle);
  ::unsetenv("ROVEL_TEST_COPY_FRAME");
}

}  // namespace
