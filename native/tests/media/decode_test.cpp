// Frame decoding, thumbnails, sound decoding and stretching against ffmpeg's own results.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <thread>

#include <sys/resource.h>

#include "native/audio/aac_decoder.h"
#include "native/audio/time_stretch.h"
#include "native/frames/clip_info.h"
#include "native/frames/decoder.h"
#include "native/frames/frame_decode.h"
#include "native/frames/media_log.h"
#include "native/mp4/box_reader.h"
#include "native/player/segment_reads.h"
#include "native/preview/frame_service.h"
#include "native/tests/media/corpus.h"
#include "native/thumbs/indexer.h"
#include "native/thumbs/thumb_file.h"

extern "C" {
#include <libavutil/log.h>
}

using namespace rovel::native;
using namespace rovel::testing_media;

namespace {

// Peak signal-to-noise ratio in decibels over 8-bit values; higher means closer. Every byte off by
// 4 gives 10 * log10(65025 / 16), about 36.1, which passes the limit of 35 used below; off by 5
// gives about 34.2 and fails.
double psnr(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b, int channels,
            int skip_alpha) {
  EXPECT_EQ(a.size(), b.size());
  double se = 0;
  size_t n = 0;
  for (size_t i = 0; i < std::min(a.size(), b.size()); ++i) {
    // Alpha is the fourth byte of each pixel. Counting it would add samples without error and lift
    // the result.
    if (skip_alpha && i % channels == 3) continue;
    double d = double(a[i]) - double(b[i]);
    se += d * d;
    ++n;
  }
  // Identical data would divide by zero, so it gets the fixed value 99, which the lossless check
  // compares against. Two empty buffers also end here, so callers check sizes on their own.
  if (se == 0) return 99;
  return 10 * std::log10(255.0 * 255.0 / (se / n));
}

std::vector<uint8_t> bytes_of(const std::string& s) { return {s.begin(), s.end()}; }

void write_file(const std::string& path, const std::vector<uint8_t>& b) {
  std::ofstream(path, std::ios::binary)
      .write(reinterpret_cast<const char*>(b.data()), static_cast<long>(b.size()));
}

// The result points into the caller's vector and is valid only as long as that vector is alive and
// unchanged.
const Mp4Track* track_of(const std::vector<Mp4Track>& tracks, const char* handler) {
  for (const Mp4Track& t : tracks)
    if (t.handler == handler) return &t;
  return nullptr;
}

// Sound here is interleaved 16-bit little-endian stereo, 4 bytes a frame: frame 2, channel 1
// starts at byte 10. The cast restores the sign, so FF FF reads as -1. The index is not checked
// against the size.
int16_t sample_at(const std::vector<uint8_t>& pcm, size_t frame, int channel) {
  size_t at = frame * 4 + size_t(channel) * 2;
  return static_cast<int16_t>(pcm[at] | (pcm[at + 1] << 8));
}

// Frequency of one channel (0 left, 1 right) from its rising zero crossings.
double left_frequency(const std::vector<uint8_t>& pcm, int channel = 0) {
  size_t frames = pcm.size() / 4;
  int crossings = 0;
  size_t first = 0, last = 0;
  int16_t prev = 0;
  for (size_t i = 0; i < frames; ++i) {
    int16_t v = sample_at(pcm, i, channel);
    // Only a step from below zero to zero or above counts, so a wave that lands exactly on 0 is
    // counted once.
    if (i > 0 && prev < 0 && v >= 0) {
      if (crossings == 0) first = i;
      last = i;
      ++crossings;
    }
    prev = v;
  }
  if (crossings < 2) return 0;
  // A number of crossings encloses one period fewer: 441 crossings whose first and last lie 48000
  // frames apart are 440 periods, hence 440 Hz. The sound is taken to be at 48000 Hz, whatever the
  // file's own rate was.
  return (crossings - 1) * 48000.0 / double(last - first);
}

// Decodes every packet; per_packet, when given, receives each packet's output size in bytes.
std::vector<uint8_t> decode_sound(const std::string& file, double& in_rate, size_t& packets,
                                  int32_t reuse_id = 0, std::vector<size_t>* per_packet = nullptr) {
  auto tracks = mp4_tracks(file);
  const Mp4Track* a = track_of(tracks, "soun");
  EXPECT_NE(a, nullptr);
  // EXPECT lets the function go on, and ASSERT cannot be used in a function that returns a value,
  // so the null track is left here by hand.
  if (!a) return {};
  in_rate = a->sample_rate;
  packets = a->samples.size();
  // With a reuse_id the decoder belongs to the caller and stays open afterwards, which lets a test
  // run one decoder over the same stream twice. With 0 the decoder is made here and closed before
  // returning.
  int32_t id = reuse_id
                   ? reuse_id
                   : aac_decoder_create(a->config, uint32_t(a->sample_rate), uint32_t(a->channels));
  EXPECT_GT(id, 0);
  std::vector<uint8_t> pcm;
  // Packets go in one by one in track order, because the decoder carries state from each packet to
  // the next.
  for (const Mp4Sample& s : a->samples) {
    auto pkt = read_segment_range(file, s.offset, s.size);
    auto out = aac_decoder_feed(id, pkt);
    if (per_packet) per_packet->push_back(out.size());
    pcm.insert(pcm.end(), out.begin(), out.end());
  }
  if (!reuse_id) aac_decoder_close(id);
  return pcm;
}

}  // namespace

TEST(FrameDecode, FullFrameMatchesFfmpegDecode) {
  for (const char* name : {"smooth.mp4", "smooth_hevc.mp4", "smooth_av1.mp4"}) {
    std::string file = corpus_path(name);
    std::vector<uint8_t> mine;
    int w = 0, h = 0;
    // At 15 frames a second, 400 ms is exactly the start of frame 6, so both decoders are asked
    // for the same picture with no rounding between neighbours.
    ASSERT_TRUE(decode_frame_cpu(file, 400, mine, w, h)) << name;
    std::string ref = run_capture(
        "ffmpeg -v error -ss 0.4 -i " + file +
        " -frames:v 1 -vf scale=in_color_matrix=bt709:flags=accurate_rnd+full_chroma_int -f "
        "rawvideo -pix_fmt bgra -");
    // The width and height come from the code being tested, so the reference's byte count checks
    // them before any pixels are compared. The AV1 clip is 320 x 192, the other two 320 x 180.
    ASSERT_EQ(ref.size(), size_t(w) * h * 4) << name;
    EXPECT_GT(psnr(mine, bytes_of(ref), 4, 1), 35.0) << name;
  }
}

TEST(FrameDecode, PngAndJpegEncodersRoundTrip) {
  std::vector<uint8_t> mine;
  int w = 0, h = 0;
  ASSERT_TRUE(decode_frame_cpu(corpus_path("smooth.mp4"), 0, mine, w, h));
  std::string png = scratch_dir() + "/frame.png";
  write_file(png, encode_png(mine, w, h));
  std::string back = run_capture("ffmpeg -v error -i " + png + " -f rawvideo -pix_fmt bgra -");
  EXPECT_EQ(psnr(mine, bytes_of(back), 4, 1), 99);  // lossless
  std::vector<uint8_t> bgr;
  // The JPEG encoder is given three bytes a pixel, so the alpha byte of each BGRA pixel is
  // dropped. The same buffer then serves as the reference for both JPEG comparisons.
  for (size_t i = 0; i < mine.size(); i += 4)
    bgr.insert(bgr.end(), {mine[i], mine[i + 1], mine[i + 2]});
  std::string jpg = scratch_dir() + "/frame.jpg";
  write_file(jpg, encode_jpeg(bgr, w, h));
  back = run_capture("ffmpeg -v error -i " + jpg + " -f rawvideo -pix_fmt bgr24 -");
  EXPECT_GT(psnr(bgr, bytes_of(back), 3, 0), 35.0);
  // An encoder given no pixels answers with an empty result, whether the stated size is 4 x 4 or 0
  // x 0.
  EXPECT_TRUE(encode_png({}, 4, 4).empty());
  EXPECT_TRUE(encode_jpeg({}, 0, 0).empty());
  // A preview's bitmap kept as JPEG shows the same picture.
  std::string from_bmp = scratch_dir() + "/bmp.jpg";
  write_file(from_bmp, jpeg_of_bmp(bmp_picture(mine, w, h)));
  back = run_capture("ffmpeg -v error -i " + from_bmp + " -f rawvideo -pix_fmt bgr24 -");
  EXPECT_GT(psnr(bgr, bytes_of(back), 3, 0), 35.0);
  // One missing byte must be enough for the bitmap to be refused, and so must a header that ends
  // after its two signature letters.
  std::vector<uint8_t> short_bmp = bmp_picture(mine, w, h);
  short_bmp.resize(short_bmp.size() - 1);
  EXPECT_TRUE(jpeg_of_bmp(short_bmp).empty());
  EXPECT_TRUE(jpeg_of_bmp({'B', 'M'}).empty());
}

TEST(FrameDecode, ConversionEdgesAndFit) {
  // With neutral chroma of 128 the colour depends on luma alone. Video range puts black at 16 and
  // white at 235, so the first pixel must give 0 and the second 255.
  uint8_t y[4] = {16, 235, 255, 16}, c[4] = {128, 128, 128, 128};
  YuvView v{y, c, nullptr, 4, 2, 4, 1};
  std::vector<uint8_t> px;
  nv12_to_bgra(v, false, false, px);
  EXPECT_EQ(px[0], 0);
  EXPECT_EQ(px[4], 255);
  nv12_to_bgra(v, true, true, px);
  // Byte 8 opens the third pixel, whose luma is 255; it must stay at 255 and not wrap round.
  EXPECT_EQ(px[8], 255);
  // Fitting 4000 x 10 into a width of 480 scales by 0.12 and leaves a height of 1.2, which comes
  // out as 1. A very flat picture must not end up with no rows.
  Fit f = crop_and_fit(4000, 10, 480, 270, 0, 0, 0, 0);
  EXPECT_EQ(f.out_w, 480);
  EXPECT_EQ(f.out_h, 1);
  // A picture smaller than the box keeps its size; it is not enlarged.
  f = crop_and_fit(200, 100, 480, 270, 0, 0, 0, 0);
  EXPECT_EQ(f.out_w, 200);
  // A crop that starts beyond the picture is pulled back to the last column, 199, where only one
  // column is left.
  f = crop_and_fit(200, 100, 480, 270, 500, 500, 50, 50);
  EXPECT_EQ(f.x, 199);
  EXPECT_EQ(f.cw, 1);
  std::vector<uint8_t> be;
  // 16909060 is 0x01020304, so the most significant byte is written first.
  append_be(be, 4, 16909060);
  append_be(be, 2, 65535);
  EXPECT_EQ(be, (std::vector<uint8_t>{1, 2, 3, 4, 255, 255}));
}

TEST(FrameDecode, PreviewIsCroppedFittedBmp) {
  std::string file = corpus_path("h264_bframes.mp4");
  auto bmp = decode_video_frame_at(file, 400, 100, 100, 10, 10, 50, 20);
  // The bitmap is a 54-byte header and 4 bytes a pixel without row padding. The 50 x 20 crop
  // already fits the 100 x 100 box, so it is not scaled: 54 + 4000 bytes.
  ASSERT_EQ(bmp.size(), 54u + 50 * 20 * 4);
  EXPECT_EQ(bmp[0], 'B');
  // A crop of all zeros means the whole picture. At 200 x 90 it is smaller than 640 x 360 and so
  // keeps its own size.
  auto full = decode_video_frame_at(file, 400, 640, 360, 0, 0, 0, 0);
  ASSERT_EQ(full.size(), 54u + 200 * 90 * 4);
  // The same frame again with another box comes from the held frame.
  uint64_t decoded = preview_frames_decoded();
  EXPECT_FALSE(decode_video_frame_at(file, 400, 50, 50, 0, 0, 0, 0).empty());
  EXPECT_EQ(preview_frames_decoded(), decoded);
  release_preview_decoder();
  // The crop's first pixel is the full picture's pixel (10, 10).
  EXPECT_EQ(0, std::memcmp(&bmp[54], &full[54 + (10 * 200 + 10) * 4], 4));
  EXPECT_TRUE(decode_video_frame_at(corpus_dir() + "/absent.mp4", 0, 10, 10, 0, 0, 0, 0).empty());
}

// A damaged file's decoder and parser lines name the file, a few of them, then one line says
// the rest were left out.
TEST(MediaLog, ADamagedFilesDecoderLinesNameItAndStopAfterAFew) {
  std::string path = scratch_dir() + "/damaged.mp4";
  std::filesystem::copy_file(corpus_path("smooth.mp4"), path,
                             std::filesystem::copy_options::overwrite_existing);
  {
    // Opening for both reading and writing keeps the content, so the damage is done in place and
    // the file's length does not change.
    std::fstream f(path, std::ios::in | std::ios::out | std::ios::binary);
    f.seekg(0, std::ios::end);
    std::streamoff size = f.tellg();
    // Past the header and the first key frame, into the middle of the pictures.
    for (std::streamoff at = size / 4; at < size * 3 / 4; at += 97) {
      f.seekp(at);
      f.put(static_cast<char>(0xA5));
    }
  }
  ::testing::internal::CaptureStderr();
  {
    // The reader has a scope of its own so that it is destroyed, and has written whatever it logs
    // on the way out, before the captured text is fetched.
    VideoReader reader;
    ASSERT_TRUE(reader.open(path, false, 1));
    YuvView view;
    int64_t t = 0;
    while (reader.next(view, t)) {
    }
  }
  std::string log = ::testing::internal::GetCapturedStderr();
  // The expected prefix uses the masked form of the path, the form in which the log prints it.
  std::string named = "ROVEL media " + masked_path(path) + ": ";
  int lines = 0, left_out = 0;
  size_t from = 0;
  while (from < log.size()) {
    size_t end = log.find('\n', from);
    if (end == std::string::npos) end = log.size();
    std::string line = log.substr(from, end - from);
    from = end + 1;
    if (line.empty()) continue;
    // Searching backwards from position 0 can only match at the start, so this is a prefix test. A
    // single line without the file's name fails the test.
    ASSERT_EQ(line.rfind(named, 0), 0u) << line;
    if (line.find("further lines about this file left out") != std::string::npos)
      ++left_out;
    else
      ++lines;
  }
  EXPECT_GE(lines, 1) << log;
  EXPECT_LE(lines, kMediaLinesPerFile) << log;
  EXPECT_LE(left_out, 1) << log;
}

namespace {

// The process exits while a detached thread, as the preview's is, still writes codec lines:
// an exit handler registered before the per-file counts existed runs after every object made
// later is destroyed, and only then lets the thread log (past the per-file limit, and about a
// file not seen yet). Freed memory is filled, so counts read after they were destroyed fault.
[[noreturn]] void log_from_a_thread_while_exiting() {
  // 0 means the process still runs normally, 1 that exit has reached the handler, 2 that the
  // thread has written its last line. An atomic int has nothing to destroy, so both sides may
  // still use it this late.
  static std::atomic<int> stage{0};
  // Exit handlers and the destructors of statics run in reverse order of registration. This must
  // therefore come before install_media_log and the first logged line, or the handler would run
  // while the counts still exist.
  std::atexit([] {
    stage = 1;
    // The wait ends after about five seconds, so a thread that never finishes cannot keep the
    // process alive for good.
    for (int i = 0; i < 5000 && stage.load() != 2; ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
  });
  install_media_log();
  // Strings of the function's own: statics would be gone by the time the thread logs.
  {
    // Logging once before the exit creates the count for this file; the late lines then have to
    // continue it.
    std::string seen = "/tmp/rovel-exiting-seen.mp4";
    MediaScope scope(seen);
    av_log(nullptr, AV_LOG_ERROR, "first line\n");
  }
  std::thread([] {
    while (stage.load() != 1) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    {
      std::string seen = "/tmp/rovel-exiting-seen.mp4";
      MediaScope scope(seen);
      for (int i = 0; i < kMediaLinesPerFile + 3; ++i)
        av_log(nullptr, AV_LOG_ERROR, "late line %d\n", i);
    }
    std::string fresh = "/tmp/rovel-exiting-fresh-file-with-a-long-name.mp4";
    MediaScope scope(fresh);
    av_log(nullptr, AV_LOG_ERROR, "last line\n");
    stage = 2;
  }).detach();
  // std::exit is what runs the handlers and static destructors; leaving through _exit would skip
  // the very phase being tested.
  std::exit(0);
}

}  // namespace

TEST(MediaLog, ADetachedThreadStillLogsWhileTheProcessExits) {
  // The flag holds for the whole program, so the old value is put back at the end for the tests
  // that follow.
  const std::string style = GTEST_FLAG_GET(death_test_style);
  GTEST_FLAG_SET(death_test_style, "threadsafe");  // a fresh process, the counts not made yet
  const char* tunables = std::getenv("GLIBC_TUNABLES");
  // The value is copied because the setenv below may invalidate the pointer from getenv. glibc
  // reads these tunables at program start, so they affect the fresh child process and not this
  // one.
  std::string kept = tunables ? tunables : "";
  ::setenv("GLIBC_TUNABLES", "glibc.malloc.tcache_count=0:glibc.malloc.perturb=165", 1);
  // The first line and seven late ones are kept; counts made anew at exit would keep an eighth.
  using ::testing::HasSubstr;
  EXPECT_EXIT(log_from_a_thread_while_exiting(), ::testing::ExitedWithCode(0),
              ::testing::AllOf(
                  HasSubstr("seen.mp4: late line 6\n"
                            "ROVEL media /tmp/rovel-exiting-seen.mp4: further lines about this "
                            "file left out\n"),
                  ::testing::Not(HasSubstr("late line 7")),
                  HasSubstr("exiting-fresh-file-with-a-long-name.mp4: last line\n")));
  if (tunables)
    ::setenv("GLIBC_TUNABLES", kept.c_str(), 1);
  else
    ::unsetenv("GLIBC_TUNABLES");
  GTEST_FLAG_SET(death_test_style, style);
}

TEST(Thumbnails, MatchFfmpegKeyFrameDecode) {
  std::string file = corpus_path("smooth.mp4");
  std::vector<ThumbEntry> strip;
  // A result of 1 is success. The strip's first entry belongs to time 0, which is why the
  // reference below simply takes the file's first frame.
  ASSERT_EQ(generate_thumbnails(file, 1200, false, strip), 1);
  ASSERT_GE(strip.size(), 1u);
  EXPECT_EQ(strip[0].time, 0);
  std::string jpg = scratch_dir() + "/t0.jpg";
  write_file(jpg, strip[0].bytes);
  // 320 x 180 fits 384 x 216 as 384 x 216.
  std::string mine = run_capture("ffmpeg -v error -i " + jpg + " -f rawvideo -pix_fmt bgr24 -");
  std::string ref =
      run_capture("ffmpeg -v error -i " + file +
                  " -frames:v 1 -vf scale=384:216:in_color_matrix=bt709:flags=bilinear -f rawvideo "
                  "-pix_fmt bgr24 -");
  ASSERT_EQ(mine.size(), size_t(384) * 216 * 3);
  EXPECT_GT(psnr(bytes_of(mine), bytes_of(ref), 3, 0), 35.0);
}

TEST(Thumbnails, DecodeThatOutlivesTheTimeOutIsStuck) {
  // With a limit of 0 ms a decode is late at once. The limit is shared by the whole process, so
  // 8000 is set again before anything is checked.
  set_decode_timeout_ms(0);
  std::vector<ThumbEntry> strip;
  int result = generate_thumbnails(corpus_path("smooth.mp4"), 1200, false, strip);
  set_decode_timeout_ms(8000);
  EXPECT_EQ(result, 2);
  EXPECT_TRUE(strip.empty());
  // The same file succeeds once the limit is back, so the run that timed out leaves nothing behind
  // that blocks it.
  EXPECT_EQ(generate_thumbnails(corpus_path("smooth.mp4"), 1200, true, strip), 1);
}

TEST(Thumbnails, IndexWritesFilesThatReadBack) {
  std::string folder = scratch_dir() + "/Thumbs";
  set_thumbs_folder(folder);
  std::string seg = corpus_path("hev1.mp4");
  std::string clip = corpus_path("av1.mp4");
  index_segment(seg, 1200);
  index_clip(clip, 1200);
  index_segment(corpus_dir() + "/absent.mp4", 1000);
  // Indexing happens on worker threads, so the test polls for up to about five seconds and stops
  // as soon as the queue is empty. The assertion after the loop tells the two endings apart.
  for (int i = 0; i < 500 && index_pending_count() > 0; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  ASSERT_EQ(index_pending_count(), 0);
  // Zero or more is the time of a picture, -2 a file that was tried and failed, and -1 a file for
  // which nothing is known.
  EXPECT_EQ(thumbnail_time_at(seg, 0), 0);
  EXPECT_EQ(thumbnail_time_at(corpus_dir() + "/absent.mp4", 0), -2);
  EXPECT_EQ(thumbnail_time_at(corpus_dir() + "/never.mp4", 0), -1);
  auto jpeg = thumbnail_bytes_at(seg, 0);
  ASSERT_GT(jpeg.size(), 100u);
  // FF D8 is the marker that opens every JPEG file.
  EXPECT_EQ(jpeg[0], 0xFF);
  EXPECT_EQ(jpeg[1], 0xD8);
  EXPECT_GT(thumbnail_bytes_at(clip, 0).size(), 100u);  // a clip's pictures stay in memory
  // The segment's file holds the same picture.
  std::u16string name = thumbs_file_name(std::u16string(folder.begin(), folder.end()),
                                         thumbs_stem(std::u16string(seg.begin(), seg.end())));
  std::vector<ThumbEntry> strip;
  // The list gives each picture's offset and length, and the bytes are then read by that range.
  // They must equal what the service returned for the same segment.
  ASSERT_TRUE(read_thumbs_file(name, strip));
  std::vector<uint8_t> again;
  ASSERT_TRUE(read_thumbnail_bytes(name, strip[0].offset, strip[0].length, again));
  EXPECT_EQ(again, jpeg);
  // Forgetting removes both the file on disk and the entry in memory, so the segment is back at -1
  // as if it had never been queued.
  forget_segment_thumbs(seg);
  EXPECT_FALSE(std::filesystem::exists(std::string(name.begin(), name.end())));
  EXPECT_EQ(thumbnail_time_at(seg, 0), -1);
}

TEST(Thumbnails, QueueOrderNewestFirstPrioritisedAndClipsAhead) {
  // Three segments named by their start, one clip, one older segment moved forward.
  std::string dir = scratch_dir() + "/order";
  std::filesystem::create_directories(dir);
  std::vector<std::string> segs;
  // The names are start times ten seconds apart, so the last of the three is the newest.
  for (const char* stem : {"20260101-100000-000", "20260101-100010-000", "20260101-100020-000"}) {
    segs.push_back(dir + "/" + stem + ".mp4");
    std::filesystem::copy_file(corpus_path("smooth.mp4"), segs.back());
  }
  std::string clip = dir + "/clip.mp4";
  std::filesystem::copy_file(corpus_path("smooth.mp4"), clip);
  // Workers are held until the whole queue stands. Otherwise one could take the first file before
  // the rest arrive, and the order would depend on timing.
  hold_index_workers(true);
  // The history of taken files runs on across the tests of one process, so only what comes after
  // this point belongs here.
  size_t before = index_taken_order().size();
  for (const std::string& s : segs) index_segment(s, 1200);
  index_segment(segs[0], 99999);  // queued twice: one entry
  index_clip(clip, 1200);
  prioritise_index(segs[0]);
  // Three segments and one clip make four; queueing the first segment a second time adds nothing.
  EXPECT_EQ(index_pending_count(), 4);
  hold_index_workers(false);
  for (int i = 0; i < 500 && index_pending_count() > 0; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  auto order = index_taken_order();
  ASSERT_EQ(order.size(), before + 4);
  std::vector<std::string> taken(order.begin() + long(before), order.end());
  // The prioritised segment comes first although it is the oldest, then the clip, then the
  // remaining segments from newest to oldest.
  EXPECT_EQ(taken, (std::vector<std::string>{segs[0], clip, segs[2], segs[1]}));
  for (const std::string& s : segs) forget_segment_thumbs(s);
  forget_segment_thumbs(clip);
}

TEST(Thumbnails, FilesNobodyAskedForTakeTheirShareOfACoreAndOnlyAskedOnesCountAsDone) {
  // A backlog of segments nobody looks at, then one the app asks for while they wait.
  std::string dir = scratch_dir() + "/paced";
  std::filesystem::remove_all(dir);
  std::filesystem::create_directories(dir);
  std::string source = dir + "/source.mp4";
  run_capture(
      "ffmpeg -v error -f lavfi -i testsrc2=size=640x360:rate=30:duration=8 -c:v libx264 "
      "-preset ultrafast -g 30 -y " +
      source);
  ASSERT_TRUE(std::filesystem::exists(source));
  set_thumbs_folder(dir + "/Thumbs");
  constexpr double kShare = 0.05;
  set_background_index_pace(kShare, 0.01);
  std::vector<std::string> backlog;
  for (int i = 0; i < 12; ++i) {
    char stem[40];
    std::snprintf(stem, sizeof stem, "/20260101-1000%02d-000.mp4", i);
    backlog.push_back(dir + stem);
    // Hard links give twelve names to one encoded file, so the backlog costs a single encode and
    // hardly any disk space.
    std::filesystem::create_hard_link(source, backlog.back());
  }
  std::string asked = dir + "/20250101-100000-000.mp4";  // the oldest: last in plain order
  std::filesystem::create_hard_link(source, asked);
  // The counter runs on across tests, so only its growth from here is compared.
  int32_t done_before = index_asked_done();
  struct rusage r0 {};
  // RUSAGE_SELF sums all threads of this process, workers included, but not child processes such
  // as ffmpeg.
  getrusage(RUSAGE_SELF, &r0);
  auto t0 = std::chrono::steady_clock::now();
  for (const std::string& s : backlog) index_segment(s, 8000);
  index_segment(asked, 8000);
  EXPECT_EQ(thumbnail_time_at(asked, 0), -1);
  prioritise_index(asked);
  // About three seconds are allowed. At a twentieth of a core the backlog is slow, so a file that
  // had to queue behind it would be likely to miss this.
  for (int i = 0; i < 300 && index_state_of(asked) != 2; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  EXPECT_EQ(index_state_of(asked), 2) << "the asked file waits on no backlog";
  EXPECT_GT(index_pending_count(), 3) << "the backlog is still being made";
  EXPECT_EQ(index_asked_done() - done_before, 1);
  // Files nobody asked for are made one at a time, whatever the workers: the pace shares one
  // credit, so several at once would each wait less than their share and bunch their decodes.
  int most_at_once = 0;
  for (int i = 0; i < 6000 && index_pending_count() > 0; ++i) {
    int at_once = 0;
    // State 1 is a file being made, and each true comparison adds one. The sum is sampled every 10
    // ms, for at most about a minute.
    for (const std::string& s : backlog) at_once += index_state_of(s) == 1;
    most_at_once = std::max(most_at_once, at_once);
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  ASSERT_EQ(index_pending_count(), 0);
  EXPECT_LE(most_at_once, 1) << "backlog files made at once";
  double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  struct rusage r1 {};
  getrusage(RUSAGE_SELF, &r1);
  auto seconds = [](const timeval& t) { return t.tv_sec + t.tv_usec / 1e6; };
  double cpu =
      seconds(r1.ru_utime) - seconds(r0.ru_utime) + seconds(r1.ru_stime) - seconds(r0.ru_stime);
  // Twice the share leaves room for the asked file and for this polling loop, which count in the
  // same total. With a share of 0.05, one second of processor time needs more than ten seconds of
  // wall time.
  EXPECT_LT(cpu / wall, 2 * kShare) << cpu << " s of processor time in " << wall << " s";
  // The count is still one after all twelve backlog files are finished, so only the prioritised
  // file was counted.
  EXPECT_EQ(index_asked_done() - done_before, 1) << "the backlog asks for no redraw";
  for (const std::string& s : backlog) EXPECT_GE(thumbnail_time_at(s, 0), 0) << s;
  for (const std::string& s : backlog) forget_segment_thumbs(s);
  forget_segment_thumbs(asked);
}

TEST(Thumbnails, RequeueAfterForgetWhileWorkingKeepsTheEntry) {
  std::string seg = corpus_path("hvc1.mp4");
  index_segment(seg, 1200);
  // State 0 is still waiting. Leaving it means a worker has taken the file, so the forget below is
  // meant to arrive while that work goes on; the wait is at most about 200 ms.
  for (int i = 0; i < 200 && index_state_of(seg) == 0; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  // The worker's first run may end after the forget and the new request. Its late result must not
  // take the newly queued entry away.
  forget_segment_thumbs(seg);
  index_segment(seg, 1200);
  for (int i = 0; i < 500 && index_pending_count() > 0; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  EXPECT_NE(index_state_of(seg), -100);
  EXPECT_GE(thumbnail_time_at(seg, 0), 0);
}

TEST(Preview, PendingThenPictureAndCachedFailure) {
  std::string file = corpus_path("h264_bframes.mp4");
  // The answer comes at once: a single byte 0 means pending, a single byte 1 a failure that is
  // remembered, and anything longer is the bitmap itself.
  auto first = preview_frame_large(file, "k1", 200);
  EXPECT_EQ(first, std::vector<uint8_t>{0});
  EXPECT_EQ(preview_frame_large(file, "k2", 200),
            std::vector<uint8_t>{0});  // slot busy: not stored
  std::vector<uint8_t> got;
  for (int i = 0; i < 300; ++i) {
    got = preview_frame_large(file, "k1", 200);
    // More than one byte can only be the picture, since both markers are one byte long.
    if (got.size() > 1) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  ASSERT_EQ(got.size(), 54u + 200 * 90 * 4);
  uint64_t decodes = preview_decode_count();
  // A repeated request with the same key is served from the cache, which the unchanged decode
  // count shows.
  EXPECT_EQ(preview_frame_large(file, "k1", 200), got);
  EXPECT_EQ(preview_decode_count(), decodes);
  std::string bad = corpus_dir() + "/absent.mp4";
  std::vector<uint8_t> b;
  for (int i = 0; i < 300; ++i) {
    b = preview_frame_large(bad, "bad", 0);
    if (b != std::vector<uint8_t>{0}) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  EXPECT_EQ(b, std::vector<uint8_t>{1});
  // The reset also drops remembered failures, so the same bad file is pending again and no longer
  // answered with 1.
  reset_frame_service();
  EXPECT_EQ(preview_frame_large(bad, "bad", 0), std::vector<uint8_t>{0});
}

// Previews of the large size are about a megabyte each: a dozen of them do not all stay, the
// oldest is decoded again, the newest is kept.
TEST(Preview, TheCacheKeepsTheNewestWithinItsBytes) {
  std::string file = corpus_dir() + "/preview_640x360.mp4";
  // This clip is not in the corpus table, so the test makes it when it is absent and leaves it for
  // later runs.
  if (!std::filesystem::exists(file)) {
    std::string cmd =
        "ffmpeg -nostdin -v error -y -f lavfi -i "
        "testsrc2=size=640x360:rate=15:duration=1 -c:v libx264 -preset veryfast '" +
        file + "'";
    ASSERT_EQ(std::system(cmd.c_str()), 0);
  }
  reset_frame_service();
  // Asks again until the picture is there, for up to about ten seconds. On a time-out it returns
  // the last marker, which then fails the caller's size check.
  auto shown = [&](const std::string& key) {
    std::vector<uint8_t> got;
    for (int i = 0; i < 1000; ++i) {
      got = preview_frame_large(file, key, 200);
      if (got.size() > 1) break;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return got;
  };
  // Each bitmap is 54 + 921600 bytes, so the twelve come to about 11 MB, more than the cache
  // keeps.
  for (int k = 0; k < 12; ++k)
    ASSERT_EQ(shown("big" + std::to_string(k)).size(), 54u + 640 * 360 * 4);
  // The newest is checked first, because asking for the dropped one starts a decode whose result
  // enters the cache too.
  EXPECT_GT(preview_frame_large(file, "big11", 200).size(), 1u);
  EXPECT_EQ(preview_frame_large(file, "big0", 200).size(), 1u) << "the oldest is asked for again";
  EXPECT_EQ(shown("big0").size(), 54u + 640 * 360 * 4);
  reset_frame_service();
}

TEST(ClipInfo, DurationsFromMovieHeaderAndGif) {
  double d = clip_media_info(corpus_path("h264_bframes.mp4"));
  // Durations are in milliseconds. The tolerance covers tracks that end on whole units: a video
  // frame lasts about 67 ms and an AAC packet about 21 ms.
  EXPECT_NEAR(d, 1200, 80);
  std::string gif = scratch_dir() + "/three.GIF";
  ASSERT_EQ(
      std::system(("ffmpeg -v error -y -f lavfi -i testsrc2=size=64x36:rate=10:duration=0.3 " + gif)
                      .c_str()),
      0);
  // Three frames of 100 ms each. GIF stores delays in hundredths of a second, so the sum is exact.
  EXPECT_EQ(clip_media_info(gif), 300);
  EXPECT_EQ(clip_media_info(corpus_dir() + "/absent.mp4"), -1);
  auto bmp = decode_image_fit(gif, 32, 32);
  // 64 x 36 is halved to fit the 32 x 32 box and keeps its shape: 32 x 18.
  ASSERT_EQ(bmp.size(), 54u + 32 * 18 * 4);
}

TEST(AacDecode, SampleCountAndFrequency) {
  struct Case {
    const char* file;
    double tone;
  } cases[] = {
      {"hev1.mp4", 330}, {"hvc1.mp4", 550}, {"h264_fast.mp4", 660}, {"h264_bframes.mp4", 440}};
  for (const Case& c : cases) {
    double rate = 0;
    size_t packets = 0;
    auto pcm = decode_sound(corpus_path(c.file), rate, packets);
    double in_frames = packets * 1024.0;
    // An AAC packet holds 1024 frames. When resampling, the steps between frames count, one fewer
    // than the frames: 53 packets at 44100 Hz are 54272 frames and give about 59070 at 48000 Hz.
    double expected = rate == 48000 ? in_frames : (in_frames - 1) * 48000.0 / rate;
    EXPECT_NEAR(pcm.size() / 4.0, expected, 2) << c.file;
    // Skip the priming silence before measuring.
    ASSERT_GT(pcm.size(), 4u * 9600);
    // A tenth of a second is cut from each end. The size check above guarantees that the two cuts
    // cannot cross.
    std::vector<uint8_t> body(pcm.begin() + 4 * 4800, pcm.end() - 4 * 4800);
    EXPECT_NEAR(left_frequency(body), c.tone, c.tone * 0.01) << c.file;
  }
  // A reset decoder decodes the stream again from its start to the same sound.
  {
    auto tracks = mp4_tracks(corpus_path("hvc1.mp4"));
    const Mp4Track* a = track_of(tracks, "soun");
    ASSERT_NE(a, nullptr);
    // The decoder is made here and passed in as reuse_id, so it survives the first pass and can be
    // reset for the second.
    int32_t id = aac_decoder_create(a->config, uint32_t(a->sample_rate), uint32_t(a->channels));
    double rate = 0;
    size_t packets = 0;
    std::vector<size_t> first_sizes, second_sizes;
    auto first = decode_sound(corpus_path("hvc1.mp4"), rate, packets, id, &first_sizes);
    ASSERT_EQ(rate, 44100);  // resampled, so the reset of the resampler shows
    aac_decoder_reset(id);
    auto second = decode_sound(corpus_path("hvc1.mp4"), rate, packets, id, &second_sizes);
    // The first frame after the reset only primes again: packet for packet as many frames,
    // and the same sound (the decoder's own state after a flush differs in the last bit).
    EXPECT_EQ(second_sizes, first_sizes);
    ASSERT_EQ(second.size(), first.size());
    // The largest difference of any sample on either side; up to 16 steps of the 16-bit range is
    // accepted.
    int most = 0;
    for (size_t k = 0; k < first.size() / 4; ++k)
      for (int c = 0; c < 2; ++c)
        most = std::max(most, std::abs(sample_at(first, k, c) - sample_at(second, k, c)));
    EXPECT_LE(most, 16);
    std::vector<uint8_t> body(second.begin() + 4 * 4800, second.end() - 4 * 4800);
    EXPECT_NEAR(left_frequency(body), 550, 5.5);
    aac_decoder_close(id);
    // A closed id is answered with no sound, even though its slot exists and may be given out
    // again.
    EXPECT_TRUE(aac_decoder_feed(id, {1, 2, 3}).empty());
    int32_t again = aac_decoder_create(a->config, uint32_t(a->sample_rate), uint32_t(a->channels));
    EXPECT_EQ(again, id);  // the freed slot is given out again
    aac_decoder_close(again);
  }
  // An id of 0 means that no decoder was made, here for an empty configuration and for zero
  // channels.
  EXPECT_EQ(aac_decoder_create({}, 48000, 2), 0);
  EXPECT_EQ(aac_decoder_create({0x11, 0x90}, 48000, 0), 0);
}

TEST(AacDecode, ResamplerMakes160For147AndKeepsEachChannel) {
  Resampler48k r;
  // 148 frames enclose 147 steps, which at 44100 Hz last as long as 160 steps at 48000 Hz. A
  // constant input must also come out unchanged.
  std::vector<int16_t> in(148, 1000);
  std::vector<uint8_t> out;
  resample_48k(r, 44100, in.data(), in.size(), 1, out);
  EXPECT_NEAR(out.size() / 4.0, 160, 1);
  EXPECT_EQ(sample_at(out, 0, 0), 1000);
  EXPECT_EQ(sample_at(out, 0, 1), 1000);  // mono: the one channel on both sides
  std::vector<uint8_t> same;
  Resampler48k s;
  resample_48k(s, 48000, in.data(), 10, 1, same);
  // At 48000 Hz nothing is resampled: 10 mono frames become 10 stereo frames of 4 bytes.
  EXPECT_EQ(same.size(), 40u);
  // Stereo ramps of other slopes: output frame k lies k x 44100 / 48000 frames in.
  std::vector<int16_t> stereo;
  for (int i = 0; i < 148; ++i) {
    stereo.push_back(int16_t(100 * i));
    stereo.push_back(int16_t(7 - 50 * i));
  }
  Resampler48k t;
  std::vector<uint8_t> two;
  // The resampler object carries its position from one call to the next. The second call starts
  // 148 values in, which is frame 74 of two channels, and the join falls between output frames 80
  // and 81.
  resample_48k(t, 44100, stereo.data(), 74, 2, two);  // in two packets: no seam
  resample_48k(t, 44100, stereo.data() + 148, 74, 2, two);
  ASSERT_GE(two.size() / 4, 159u);
  for (size_t k = 0; k < 159; ++k) {
    // Straight ramps make the expected value exact at any position. Output frame 100 lies at
    // 91.875 frames in, so the left side must be near 9187.5 and the right near -4586.75.
    double at = double(k) * 44100 / 48000;
    EXPECT_NEAR(sample_at(two, k, 0), 100 * at, 1) << k;
    EXPECT_NEAR(sample_at(two, k, 1), 7 - 50 * at, 1) << k;
  }
  std::vector<uint8_t> kept;
  Resampler48k u;
  resample_48k(u, 48000, stereo.data(), 3, 2, kept);
  ASSERT_EQ(kept.size(), 12u);
  // Frame 2 passes unchanged: 100 * 2 on the left and 7 - 50 * 2 on the right.
  EXPECT_EQ(sample_at(kept, 2, 0), 200);
  EXPECT_EQ(sample_at(kept, 2, 1), -93);
}

TEST(AacDecode, StereoStreamKeepsItsTwoChannels) {
  std::string file = scratch_dir() + "/two_tones.mp4";
  ASSERT_EQ(std::system(("ffmpeg -v error -y -f lavfi -i sine=frequency=440:sample_rate=44100:"
                         "duration=0.6 -f lavfi -i sine=frequency=660:sample_rate=44100:"
                         "duration=0.6 -filter_complex amerge=inputs=2 -c:a aac -ac 2 " +
                         file)
                            .c_str()),
            0);
  double rate = 0;
  size_t packets = 0;
  auto pcm = decode_sound(file, rate, packets);
  ASSERT_EQ(rate, 44100);
  ASSERT_GT(pcm.size(), 4u * 9600);
  std::vector<uint8_t> body(pcm.begin() + 4 * 4800, pcm.end() - 4 * 4800);
  // Each side must keep its own tone; swapped or mixed channels would miss the one percent
  // allowed.
  EXPECT_NEAR(left_frequency(body, 0), 440, 4.4);
  EXPECT_NEAR(left_frequency(body, 1), 660, 6.6);
}

TEST(TimeStretch, LengthRatioAndPitch) {
  auto sine = [](int frames, double hz) {
    std::vector<uint8_t> pcm(size_t(frames) * 4);
    for (int i = 0; i < frames; ++i) {
      auto v = static_cast<int16_t>(12000 * std::sin(2 * M_PI * hz * i / 48000));
      for (int c = 0; c < 2; ++c) {
        // Low byte first and the same value on both sides, the layout that sample_at reads.
        pcm[i * 4 + c * 2] = uint8_t(v & 0xff);
        pcm[i * 4 + c * 2 + 1] = uint8_t((uint16_t(v) >> 8) & 0xff);
      }
    }
    return pcm;
  };
  int32_t id = time_stretcher_create(2);
  // Half of 48000 would be 24000. The call is not marked as the last one, and 960 frames fewer
  // come out.
  EXPECT_EQ(time_stretch(id, sine(48000, 440), 0, false).size() / 4, 23040u);
  time_stretcher_free(id);
  // Rates are limited to the range 0.25 to 8. The id is assigned inside the argument so that the
  // stretcher can be freed on the next line.
  EXPECT_EQ(time_stretcher_rate(id = time_stretcher_create(0.1)), 0.25);
  time_stretcher_free(id);
  EXPECT_EQ(time_stretcher_rate(id = time_stretcher_create(10)), 8);
  time_stretcher_free(id);
  for (double rate : {0.25, 0.5, 1.5, 2.0, 4.0, 8.0}) {
    int32_t s = time_stretcher_create(rate);
    auto in = sine(96000, 440);
    auto out = time_stretch(s, in, 0, true);
    double ratio = (out.size() / 4.0) / 96000.0;
    // The tolerance shrinks as the rate grows: at rate 2 the ratio may differ from 0.5 by 0.05, at
    // rate 8 from 0.125 by 0.0275.
    EXPECT_NEAR(ratio, 1 / rate, 0.06 / rate + 0.02) << rate;
    // The start and up to 4000 frames of the end are left out; std::min keeps the end from passing
    // the start on short output. The tone must stay at 440 Hz, where plain faster playback at rate
    // 2 would give 880.
    std::vector<uint8_t> body(out.begin() + 4 * 1536,
                              out.end() - std::min<size_t>(out.size() - 4 * 1536, 4 * 4000));
    EXPECT_NEAR(left_frequency(body), 440, 10) << rate;
    time_stretcher_free(s);
  }
  EXPECT_TRUE(time_stretch(999, sine(10, 1), 0, false).empty());
}

TEST(TimeStretch, RateOneGivesTheInputBackPastTheTrims) {
  // Noise of its own on each side, so a stretch taken from the wrong place shows.
  const int frames = 28000;
  std::vector<uint8_t> in(size_t(frames) * 4);
  // A fixed seed gives the same noise on every run. The unsigned product may wrap, which is well
  // defined, and the samples lie between -12000 and 11999.
  uint32_t x = 12345;
  for (size_t i = 0; i < in.size(); i += 2) {
    x = x * 1664525u + 1013904223u;
    auto v = static_cast<int16_t>(int32_t(x >> 16) % 24000 - 12000);
    in[i] = uint8_t(v & 0xff);
    in[i + 1] = uint8_t((uint16_t(v) >> 8) & 0xff);
  }
  int32_t id = time_stretcher_create(1);
  std::vector<uint8_t> out;
  // Fed in pieces, as the player does; the input is trimmed several times on the way.
  for (int at = 0; at < frames; at += 1024) {
    std::vector<uint8_t> piece(in.begin() + at * 4, in.begin() + std::min(at + 1024, frames) * 4);
    // 28000 frames make 27 full pieces and one of 352. Only that last call is marked as the end,
    // which releases what the stretcher still holds.
    auto got = time_stretch(id, piece, 0, at + 1024 >= frames);
    out.insert(out.end(), got.begin(), got.end());
  }
  time_stretcher_free(id);
  ASSERT_GE(out.size(), in.size());
  // The first 768 frames rise with the window; from there on every sample comes back
  // (the output scale is 32767 against an input scale of 32768).
  int wrong = 0;
  // The scale difference turns 12000 into about 11999.6, so one step of deviation is allowed. Only
  // the first five wrong samples are printed, but all of them are counted.
  for (size_t k = 768; k < size_t(frames); ++k)
    for (int c = 0; c < 2; ++c)
      if (std::abs(sample_at(out, k, c) - sample_at(in, k, c)) > 1 && wrong++ < 5)
        ADD_FAILURE() << "frame " << k << " channel " << c << ": " << sample_at(out, k, c)
                      << " for " << sample_at(in, k, c);
  EXPECT_EQ(wrong, 0);
}
