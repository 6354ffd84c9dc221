// A save's encoder on a machine of many processors: every frame thread holds pictures of its
// own, so the threads it starts are bounded.
#include <dirent.h>
#include <gtest/gtest.h>
#include <sched.h>

#include <algorithm>
#include <cstring>
#include <functional>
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

// Encodes `count` moving pictures of the job's size into `out`, calling `after_each` after
// each is handed over, and finishes the file.
void encode_pictures(Mp4Output& out, const ExportJob& job, int count,
                     const std::function<void()>& after_each) {
  AVFrame* f = av_frame_alloc();
  f->format = AV_PIX_FMT_YUV420P;
  f->width = job.width;
  f->height = job.height;
  ASSERT_EQ(av_frame_get_buffer(f, 0), 0);
  for (int i = 0; i < count; ++i) {
    ASSERT_EQ(av_frame_make_writable(f), 0);
    for (int p = 0; p < 3; ++p) {
      int rows = p == 0 ? f->height : f->height / 2;
      for (int y = 0; y < rows; ++y)
        std::memset(f->data[p] + y * f->linesize[p], (y * 3 + i * 7 + p * 50) & 255,
                    size_t(f->linesize[p]));
    }
    ASSERT_EQ(out.write_video(f, i * 10000000LL / 30), 0);
    after_each();
  }
  EXPECT_EQ(out.finish(count * 10000000LL / 30), 0);
  av_frame_free(&f);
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
      encode_pictures(out, job, 45, [&] { most = std::max(most, threads_now()); });
    }
    // Its worker threads, and as many again at most of the encoder's own (frame encoders,
    // lookahead). Left to pick for themselves on 15 processors they started 21 and 30.
    EXPECT_LE(most - before, 2 * kMostEncoderThreads + 2) << "mode " << mode;
  }
}

// Each picture an H.264 save's encoder holds ahead of what it has given back is a copy with
// planes of its own (about 1.9 MB at 960 x 540), and they made most of a save's memory: left
// to its preset it held ten more than its frame threads, on one processor as on several.
TEST(SaveEncoder, HoldsFewPicturesAhead) {
  cpu_set_t all;
  ASSERT_EQ(sched_getaffinity(0, sizeof all, &all), 0);
  cpu_set_t one;
  CPU_ZERO(&one);
  for (int c = 0; c < CPU_SETSIZE; ++c)
    if (CPU_ISSET(c, &all)) {
      CPU_SET(c, &one);
      break;
    }
  for (const cpu_set_t* set : {&one, &all}) {
    ASSERT_EQ(sched_setaffinity(0, sizeof *set, set), 0);
    const int threads = std::min(affinity_threads(), kMostEncoderThreads);
    ExportJob job;
    job.width = 960;
    job.height = 540;
    job.bitrate = 2000000;
    job.mode = kModeH264;
    int64_t most_held = 0;
    {
      Mp4Output out;
      ASSERT_EQ(out.open(job, scratch_dir() + "/held_" + std::to_string(threads) + ".mp4", false),
                0);
      encode_pictures(out, job, 40, [&] {
        most_held = std::max(most_held, out.frames_sent() - out.packets_out());
      });
      EXPECT_EQ(out.packets_out(), 40);
    }
    // Its lookahead and one per frame thread, with one to spare.
    EXPECT_LE(most_held, threads + 6) << threads << " threads";
  }
  sched_setaffinity(0, sizeof all, &all);
}

}  // namespace
