// A save's encoder on a machine of many processors: every frame thread holds pictures of its
// own, so the threads it starts are bounded.
#include <dirent.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>

extern "C" {
#include <libavutil/frame.h>
}

#include "native/export/encoder.h"
#include "native/tests/media/corpus.h"

using namespace rovel::native;
using rovel::testing_media::scratch_dir;

namespace {

int threads_now() {
  int n = 0;
  if (DIR* d = opendir("/proc/self/task")) {
    while (dirent* e = readdir(d)) n += e->d_name[0] != '.';
    closedir(d);
  }
  return n;
}

TEST(SaveEncoder, StartsABoundedNumberOfThreads) {
  for (int32_t mode : {kModeH264, kModeH265}) {
    int before = threads_now();
    int most = before;
    {
      ExportJob job;
      job.width = 1280;
      job.height = 720;
      job.bitrate = 4000000;
      job.mode = mode;
      Mp4Output out;
      ASSERT_EQ(out.open(job, scratch_dir() + "/threads_" + std::to_string(mode) + ".mp4", false),
                0);
      AVFrame* f = av_frame_alloc();
      f->format = AV_PIX_FMT_YUV420P;
      f->width = job.width;
      f->height = job.height;
      ASSERT_EQ(av_frame_get_buffer(f, 0), 0);
      for (int i = 0; i < 45; ++i) {
        ASSERT_EQ(av_frame_make_writable(f), 0);
        for (int p = 0; p < 3; ++p) {
          int rows = p == 0 ? f->height : f->height / 2;
          for (int y = 0; y < rows; ++y)
            std::memset(f->data[p] + y * f->linesize[p], (y * 3 + i * 7 + p * 50) & 255,
                        size_t(f->linesize[p]));
        }
        ASSERT_EQ(out.write_video(f, i * 10000000LL / 30), 0);
        most = std::max(most, threads_now());
      }
      EXPECT_EQ(out.finish(45 * 10000000LL / 30), 0);
      av_frame_free(&f);
    }
    // Its worker threads, and as many again at most of the encoder's own (frame encoders,
    // lookahead). Left to pick for themselves on 15 processors they started 21 and 30.
    EXPECT_LE(most - before, 2 * kMostEncoderThreads + 2) << "mode " << mode;
  }
}

}  // namespace
