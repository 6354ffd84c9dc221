// The thumbnail strip: which key frames it shows, how often it decodes, and that the end of
// the stream ends it whatever duration the caller claims.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <map>
#include <random>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "native/frames/decoder.h"
#include "native/frames/frame_decode.h"
#include "native/frames/video_decoder.h"
#include "native/tests/media/corpus.h"
#include "native/thumbs/indexer.h"
#include "native/thumbs/thumb_file.h"

using namespace rovel::native;
using namespace rovel::testing_media;

namespace {

// 6 s at 10 frames a second, 160 x 90, made once per process: key frames every `gop` frames
// and nowhere else (one encoder thread, no scene cuts), `codec_args` choosing the encoder.
std::string clip(const std::string& name, const std::string& codec_args) {
  std::string out = scratch_dir() + "/" + name;
  std::string cmd =
      "ffmpeg -nostdin -v error -y -f lavfi -i "
      "testsrc2=size=160x90:rate=10:duration=6 -pix_fmt yuv420p -threads 1 " +
      codec_args + " " + out + " 2>/dev/null";
  if (!std::ifstream(out)) {
    EXPECT_EQ(std::system(cmd.c_str()), 0) << cmd;
  }
  return out;
}

// `from` copied stream for stream into `name`, `input_args` given before its input.
std::string copy_of(const std::string& from, const std::string& name,
                    const std::string& input_args) {
  std::string out = scratch_dir() + "/" + name;
  std::string cmd = "ffmpeg -nostdin -v error -y " + input_args + " -i " + from + " -c copy " +
                    out + " 2>/dev/null";
  if (!std::ifstream(out)) {
    EXPECT_EQ(std::system(cmd.c_str()), 0) << cmd;
  }
  return out;
}

std::string clip_with_key_frames_every(int gop) {
  return clip("gop" + std::to_string(gop) + ".mp4",
              "-c:v libx264 -preset ultrafast -bf 0 -sc_threshold 0 -g " + std::to_string(gop));
}

// Key frames every 1.5 s with B-frames: the HEVC encoder reorders deeper than the H.264 one,
// so that a key frame is decoded before a second it is shown after.
std::string hevc_with_b_frames() {
  return clip("bframes_hevc.mp4",
              "-c:v libx265 -preset ultrafast -tag:v hvc1 -x265-params "
              "log-level=none:keyint=15:min-keyint=15:scenecut=0:bframes=3:"
              "frame-threads=1:pools=none");
}

// MPEG-TS has no index of samples; its clock starts at 0.2 s here, the B-frames' delay.
std::string ts_with_b_frames() {
  return clip("bframes.ts",
              "-c:v libx264 -preset veryfast -bf 3 -sc_threshold 0 -g 15 -muxdelay 0 "
              "-muxpreload 0");
}

struct Strip {
  int result = 0;
  std::vector<int64_t> times;
  uint64_t decodes = 0;
  double seconds = 0;
};

Strip strip_of(const std::string& file, double duration_ms) {
  Strip s;
  std::vector<ThumbEntry> entries;
  uint64_t before = thumbnail_frames_decoded();
  auto t0 = std::chrono::steady_clock::now();
  s.result = generate_thumbnails(file, duration_ms, false, entries);
  s.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  s.decodes = thumbnail_frames_decoded() - before;
  for (const ThumbEntry& e : entries) {
    EXPECT_FALSE(e.bytes.empty());
    s.times.push_back(e.time);
  }
  return s;
}

TEST(ThumbStrip, EachSecondShowsTheKeyFrameAtOrBeforeItDecodedOnce) {
  const std::string sparse = clip_with_key_frames_every(20);  // every 2 s
  const std::string dense = clip_with_key_frames_every(5);    // every 0.5 s
  struct Case {
    const char* what;
    const std::string& file;
    double duration_ms;
    std::vector<int64_t> times;
  };
  const Case cases[] = {
      // Seconds 1, 3 and 5 fall back on the key frame of the second before: no second decode.
      {"key frames 2 s apart", sparse, 6000, {0, 2000, 4000}},
      {"a duration that ends early", sparse, 2500, {0, 2000}},
      {"duration 0: the first second only", sparse, 0, {0}},
      {"under one second", sparse, 800, {0}},
      // The key frames between whole seconds are shown by no second and not decoded.
      {"key frames 0.5 s apart", dense, 6000, {0, 1000, 2000, 3000, 4000, 5000}},
      {"0.5 s apart, ending early", dense, 2500, {0, 1000, 2000}},
  };
  for (const Case& c : cases) {
    Strip s = strip_of(c.file, c.duration_ms);
    EXPECT_EQ(s.result, 1) << c.what;
    EXPECT_EQ(s.times, c.times) << c.what;
    EXPECT_EQ(s.decodes, c.times.size()) << c.what;
  }
}

TEST(ThumbStrip, KeyFramesOfReorderedStreams) {
  // Key frames every 1.5 s with B-frames, so that decode and presentation order differ and
  // the first packet is decoded before time 0; the HEVC encoder reorders deeper, so that a
  // key frame is decoded before a second it is shown after.
  const std::string h264 =
      clip("bframes.mp4", "-c:v libx264 -preset veryfast -bf 3 -sc_threshold 0 -g 15");
  const std::string hevc = hevc_with_b_frames();
  const std::string ts = ts_with_b_frames();
  struct Case {
    const std::string& file;
    double duration_ms;
    std::vector<int64_t> times;
  };
  const Case cases[] = {
      // Seconds 0 to 5 show the key frames at 0, 0, 1.5, 3, 3 and 4.5 s.
      {h264, 6000, {0, 1500, 3000, 4500}},
      {h264, 3000, {0, 1500}},
      {hevc, 6000, {0, 1500, 3000, 4500}},
      // Second 0 comes before every key frame and shows the first.
      {ts, 6000, {200, 1700, 3200, 4700}},
  };
  for (const Case& c : cases) {
    Strip s = strip_of(c.file, c.duration_ms);
    EXPECT_EQ(s.result, 1) << c.file;
    EXPECT_EQ(s.times, c.times) << c.file << " " << c.duration_ms;
    EXPECT_EQ(s.decodes, c.times.size()) << c.file << " " << c.duration_ms;
  }
}

TEST(ThumbStrip, TheEndOfTheStreamEndsTheStrip) {
  const std::string sparse = clip_with_key_frames_every(20);
  // A side file may claim any duration: past the last key frame every further second would
  // land on it again. The strip is the one of the real duration, decoded once a key frame.
  for (double claimed : {1e7, 1e9, 1e15}) {
    Strip s = strip_of(sparse, claimed);
    EXPECT_EQ(s.result, 1) << claimed;
    EXPECT_EQ(s.times, (std::vector<int64_t>{0, 2000, 4000})) << claimed;
    EXPECT_EQ(s.decodes, 3u) << claimed;
    EXPECT_LT(s.seconds, 5.0) << claimed;
  }
}

// The thumbnail conversion as defined: box average in doubles of every second row and
// column of each output pixel's area, BT.709 studio range, rounded half up.
Bytes reference_pixels(const YuvView& s, int W, int H) {
  Bytes out(static_cast<size_t>(W) * H * 3, 0);
  int64_t w = s.width, h = s.height;
  for (int i = 0; i < H; ++i)
    for (int j = 0; j < W; ++j) {
      int64_t r0 = i * h / H, r1 = std::max((i + 1) * h / H, r0 + 1);
      int64_t c0 = j * w / W, c1 = std::max((j + 1) * w / W, c0 + 1);
      double sy = 0, su = 0, sv = 0;
      int n = 0;
      for (int64_t r = r0; r < r1 && r < h; r += 2)
        for (int64_t c = c0; c < c1 && c < w; c += 2) {
          sy += s.luma(static_cast<int>(r), static_cast<int>(c));
          su += s.cb(static_cast<int>(r), static_cast<int>(c));
          sv += s.cr(static_cast<int>(r), static_cast<int>(c));
          ++n;
        }
      if (n == 0) continue;
      double Y = (sy / n - 16) * 1.164383, Cb = su / n - 128, Cr = sv / n - 128;
      auto byte = [](double v) -> uint8_t {
        return v <= 0 ? 0 : v >= 255 ? 255 : static_cast<uint8_t>(std::floor(v + 0.5));
      };
      uint8_t* p = &out[(static_cast<size_t>(i) * W + j) * 3];
      p[0] = byte(Y + 2.112402 * Cb);
      p[1] = byte(Y - 0.213249 * Cb - 0.532909 * Cr);
      p[2] = byte(Y + 1.792741 * Cr);
    }
  return out;
}

TEST(ThumbStrip, PictureConversionIsTheDefinedAverage) {
  struct Size {
    int w, h, out_w, out_h;
    bool bright = false;  // luma near white, so that sums of many rows are at their largest
  };
  const Size sizes[] = {{1920, 1080, 384, 216},
                        {1280, 720, 384, 216},
                        {161, 91, 384, 216},
                        {7, 5, 3, 2},
                        {2, 2, 5, 3},
                        {1081, 1919, 121, 216},
                        // Four read columns an output pixel, the most the 16-bit sums take.
                        {1536, 8, 192, 4},
                        // 128 read rows an output row fit 16-bit sums; 150 do not.
                        {16, 512, 8, 2, true},
                        {16, 600, 8, 2, true}};
  std::mt19937 random(7);
  for (const Size& z : sizes)
    for (bool nv12 : {false, true}) {
      int pitch = z.w + 13, c_pitch = (nv12 ? (z.w + 1) / 2 * 2 : (z.w + 1) / 2) + 5;
      int c_rows = (z.h + 1) / 2;
      std::vector<uint8_t> y(static_cast<size_t>(pitch) * z.h), u(size_t(c_pitch) * c_rows),
          v(size_t(c_pitch) * c_rows);
      for (auto* plane : {&y, &u, &v})
        for (uint8_t& b : *plane) b = static_cast<uint8_t>(random());
      if (z.bright)
        for (uint8_t& b : y) b = static_cast<uint8_t>(235 + random() % 21);
      YuvView s;
      s.y = y.data();
      s.u = u.data();
      s.v = nv12 ? nullptr : v.data();
      s.y_pitch = pitch;
      s.c_pitch = c_pitch;
      s.width = z.w;
      s.height = z.h;
      const Bytes want = reference_pixels(s, z.out_w, z.out_h);
      // Both forms: the wide one where the processor runs it, and the plain one.
      for (bool plain : {false, true}) {
        use_plain_conversion(plain);
        Bytes got;
        cpu_frame_to_pixels(got, s, z.out_w, z.out_h);
        EXPECT_TRUE(got == want) << z.w << "x" << z.h << (nv12 ? " NV12" : " planar")
                                 << (plain ? " plain" : " wide");
      }
      use_plain_conversion(false);
    }
}

}  // namespace

namespace {

double psnr_of(const Bytes& a, const Bytes& b) {
  if (a.size() != b.size() || a.empty()) return 0;
  double se = 0;
  for (size_t i = 0; i < a.size(); ++i) {
    double d = double(a[i]) - double(b[i]);
    se += d * d;
  }
  return se == 0 ? 99 : 10 * std::log10(255.0 * 255.0 * a.size() / se);
}

}  // namespace

// The strip decodes its key frames alone: each picture stays what the whole decode of that
// frame gives, both converted alike (the conversion itself is held by the defined-average
// test above), here on a strongly compressed 720p clip.
TEST(ThumbStrip, PicturesMatchTheFullDecodeOfTheirFrames) {
  const std::string file =
      clip("blocky720.mp4", "-vf scale=1280:720 -c:v libx264 -preset veryfast -crf 40 -g 20");
  std::vector<ThumbEntry> strip;
  ASSERT_EQ(generate_thumbnails(file, 6000, false, strip), 1);
  ASSERT_EQ(strip.size(), 3u);
  std::map<int64_t, Bytes> full;  // by time in ms: the frame decoded whole, then converted
  {
    VideoReader r;
    ASSERT_TRUE(r.open(file, false, 1));
    YuvView v;
    int64_t t = 0;
    while (r.next(v, t)) {
      Bytes px;
      cpu_frame_to_pixels(px, v, 384, 216);
      full[t / 10000] = px;
    }
  }
  // Both as JPEG read back by ffmpeg, so that only the decodes differ.
  auto shown = [](const Bytes& jpeg, const std::string& name) {
    std::string path = scratch_dir() + "/" + name;
    {
      std::ofstream out(path, std::ios::binary);
      out.write(reinterpret_cast<const char*>(jpeg.data()), std::streamsize(jpeg.size()));
    }
    std::string raw = run_capture("ffmpeg -v error -i " + path + " -f rawvideo -pix_fmt bgr24 -");
    return Bytes(raw.begin(), raw.end());
  };
  for (const ThumbEntry& e : strip) {
    ASSERT_TRUE(full.count(e.time)) << e.time;
    double db = psnr_of(shown(e.bytes, "strip.jpg"),
                        shown(encode_jpeg(full[e.time], 384, 216), "whole.jpg"));
    EXPECT_GT(db, 36.0) << e.time;
  }
}

namespace {

struct Pictures {
  int result = 0;
  std::vector<int64_t> times;
  std::vector<Bytes> jpegs;
  bool operator==(const Pictures&) const = default;
};

Pictures pictures_of(const std::string& file) {
  Pictures p;
  std::vector<ThumbEntry> strip;
  p.result = generate_thumbnails(file, 6000, false, strip);
  for (ThumbEntry& e : strip) {
    p.times.push_back(e.time);
    p.jpegs.push_back(std::move(e.bytes));
  }
  return p;
}

}  // namespace

// A thread keeps its strip decoder from file to file. After a file of another size, codec or
// container the pictures are still each file's own, and a file like the last one reuses it.
TEST(ThumbStrip, AKeptDecoderGivesEachFileItsOwnPictures) {
  const std::string small = clip_with_key_frames_every(20);
  const std::string other_gop = clip_with_key_frames_every(5);  // same size and settings
  const std::string large =
      clip("blocky720.mp4", "-vf scale=1280:720 -c:v libx264 -preset veryfast -crf 40 -g 20");
  const std::string hevc = hevc_with_b_frames();
  const std::string ts = ts_with_b_frames();
  const std::vector<std::string> order = {small, large, small, hevc, small, ts, large, small};
  // Each file's pictures from a decoder of its own: a fresh thread keeps none.
  std::map<std::string, Pictures> alone;
  for (const std::string& f : order)
    if (!alone.count(f)) std::thread([&] { alone[f] = pictures_of(f); }).join();
  std::thread([&] {
    for (const std::string& f : order) {
      Pictures got = pictures_of(f);
      EXPECT_EQ(got.result, 1) << f;
      EXPECT_TRUE(got == alone[f]) << f << " after the file before it";
    }
    // A file of the same kind of stream reuses the decoder: none is opened for it.
    EXPECT_EQ(pictures_of(small).result, 1);
    const int64_t opened = VideoDecoder::opened();
    EXPECT_EQ(pictures_of(other_gop).result, 1);
    EXPECT_EQ(pictures_of(small), alone[small]);
    EXPECT_EQ(VideoDecoder::opened(), opened);
    release_thumbnail_decoder();
  }).join();
}

namespace {

// A strip made on a thread of its own (so with a decoder of its own), through the demuxer's
// packets or not, and how many of its key packets came from the index.
std::pair<Pictures, uint64_t> fresh_strip(const std::string& file, bool through_demuxer) {
  std::pair<Pictures, uint64_t> got;
  std::thread([&] {
    read_strip_packets_through_demuxer(through_demuxer);
    got.first = pictures_of(file);
    got.second = thumbnail_packets_from_index();
    read_strip_packets_through_demuxer(false);
    release_thumbnail_decoder();
  }).join();
  return got;
}

}  // namespace

// Where the demuxer's index holds the times the demuxer gives, the strip reads its key packets
// from the index into buffers the decoder keeps: the times and pictures are the ones the
// demuxer's packets give. An edit list starting inside a group of pictures marks that group's
// key frame discarded, an empty edit moves every time, and a stream with composition offsets
// (B-frames) keeps to the demuxer, whose times those offsets move.
TEST(ThumbStrip, KeyPacketsFromTheIndexAreTheDemuxersOwn) {
  const std::string plain = clip_with_key_frames_every(20);
  const std::string noisy = clip("noisy.mp4",
                                 "-vf noise=alls=90:allf=t -c:v libx264 -preset ultrafast -bf 0 "
                                 "-sc_threshold 0 -g 20");
  const std::string cut = copy_of(plain, "cut_inside_gop.mp4", "-ss 2.35");
  const std::string late = copy_of(plain, "late_start.mp4", "-itsoffset 0.5");
  const std::string bframes =
      clip("bframes.mp4", "-c:v libx264 -preset veryfast -bf 3 -sc_threshold 0 -g 15");
  const std::string ts = ts_with_b_frames();
  struct Case {
    const std::string& file;
    bool from_index;
  };
  const Case cases[] = {{plain, true}, {noisy, true},    {cut, true},
                        {late, true},  {bframes, false}, {ts, false}};
  for (const Case& c : cases) {
    auto [demuxed, none] = fresh_strip(c.file, true);
    auto [indexed, reads] = fresh_strip(c.file, false);
    EXPECT_EQ(demuxed.result, 1) << c.file;
    EXPECT_EQ(none, 0u) << c.file;
    EXPECT_EQ(reads > 0, c.from_index) << c.file;
    EXPECT_EQ(indexed.times, demuxed.times) << c.file;
    EXPECT_TRUE(indexed == demuxed) << c.file;
  }
  // A kept decoder's buffers, made for one file's key packets, grow for larger ones of the
  // next; its frames pushed out rather than drained, it goes on to the next file's first IDR
  // picture unflushed, while a file read through the demuxer flushes it.
  std::map<std::string, Pictures> alone;
  for (const std::string* f : {&plain, &noisy, &cut, &late})
    alone[*f] = fresh_strip(*f, true).first;
  std::thread([&] {
    EXPECT_EQ(pictures_of(plain).result, 1);
    const int64_t opened = VideoDecoder::opened(), flushes = VideoDecoder::flushes();
    for (const std::string* f : {&noisy, &plain, &cut, &late})
      EXPECT_TRUE(pictures_of(*f) == alone[*f]) << *f << " after another";
    EXPECT_EQ(VideoDecoder::opened(), opened);
    EXPECT_EQ(VideoDecoder::flushes(), flushes);
    read_strip_packets_through_demuxer(true);
    EXPECT_TRUE(pictures_of(plain) == alone[plain]);
    read_strip_packets_through_demuxer(false);
    EXPECT_EQ(VideoDecoder::flushes(), flushes + 1);
    EXPECT_TRUE(pictures_of(noisy) == alone[noisy]);
    release_thumbnail_decoder();
  }).join();
}
