// In-place corrections of saved clips.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "native/mp4/box_reader.h"
#include "native/mp4/rewrite.h"
#include "native/player/segment_reads.h"
#include "native/tests/media/corpus.h"

using namespace rovel::native;
using namespace rovel::testing_media;

namespace {

// The code under test edits files in place, so each test works on its own copy in the scratch
// directory and the corpus file stays as the reference. An existing copy of that name is replaced,
// so a leftover from an earlier run does no harm.
std::string copy_of(const std::string& name, const std::string& as) {
  std::string to = scratch_dir() + "/" + as;
  std::filesystem::copy_file(corpus_path(name), to,
                             std::filesystem::copy_options::overwrite_existing);
  return to;
}

// Binary mode keeps the bytes exact for whole-file comparisons. A file that does not open yields
// an empty string.
std::string slurp(const std::string& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

// Sizes and offsets of every packet, as ffprobe sees them without edit lists.
std::vector<std::pair<long long, long long>> probe_layout(const std::string& file) {
  std::vector<std::pair<long long, long long>> out;
  std::stringstream ss(run_capture(
      "ffprobe -v error -ignore_editlist 1 -show_entries packet=size,pos -of csv=p=0 " + file));
  std::string line;
  while (std::getline(ss, line)) {
    auto comma = line.find(',');
    if (comma != std::string::npos)
      out.push_back({std::stoll(line.substr(0, comma)), std::stoll(line.substr(comma + 1))});
  }
  // Ordered by offset, the same key our_layout uses, so the two lists can be compared element by
  // element however the tracks are interleaved.
  std::sort(out.begin(), out.end(), [](auto& a, auto& b) { return a.second < b.second; });
  return out;
}

std::vector<std::pair<long long, long long>> our_layout(const std::string& file) {
  // Segment files are closed before the tracks are read, as the other tests here do after a
  // rewrite, so the layout is taken from a fresh open.
  close_segment_files();
  std::vector<std::pair<long long, long long>> out;
  for (const Mp4Track& t : mp4_tracks(file))
    for (const Mp4Sample& s : t.samples) out.push_back({s.size, static_cast<long long>(s.offset)});
  std::sort(out.begin(), out.end(), [](auto& a, auto& b) { return a.second < b.second; });
  return out;
}

// Seconds, as the container reports them. std::stod throws when ffprobe prints no number, so an
// unreadable file fails the test instead of passing as zero.
double probe_duration(const std::string& file) {
  return std::stod(
      run_capture("ffprobe -v error -show_entries format=duration -of csv=p=0 " + file));
}

}  // namespace

TEST(Rewrite, PatchHvc1) {
  std::string f = copy_of("hev1.mp4", "patch.mp4");
  EXPECT_EQ(probe_video_codec(f), "hev1");
  EXPECT_EQ(patch_hvc1(f), 0);
  close_segment_files();
  EXPECT_EQ(probe_video_codec(f), "hvc1");
  // A clip with no hev1 entry counts as success, and not one byte of it may change; only the file
  // that cannot be opened reports kRewriteFailed.
  std::string g = copy_of("h264_fast.mp4", "patch264.mp4");
  EXPECT_EQ(patch_hvc1(g), 0);
  EXPECT_EQ(slurp(g), slurp(corpus_path("h264_fast.mp4")));
  EXPECT_EQ(patch_hvc1(corpus_dir() + "/absent.mp4"), kRewriteFailed);
}

TEST(Rewrite, FastSaveCutsPrerollWithMovieBoxAtEitherEnd) {
  for (const char* name : {"h264_bframes.mp4", "h264_fast.mp4"}) {
    std::string f = copy_of(name, std::string("fast_") + name);
    // Times are in 100 ns ticks: the asked start is 4000000 and the end 10000000, so 6000000
    // ticks, or 0.6 s, should remain visible.
    FastSaveTimes t{0, 0, 4000000, 10000000};
    ASSERT_EQ(fix_fast_save_mp4(f, t), 0) << name;
    EXPECT_NEAR(probe_duration(f), 0.6, 0.05) << name;
    // Chunk offsets still point at the same samples after the movie box moved.
    EXPECT_EQ(our_layout(f), probe_layout(f)) << name;
    // The cut hides the pre-roll without removing it: the copy still holds as many samples as the
    // corpus file.
    EXPECT_EQ(our_layout(f).size(), our_layout(corpus_path(name)).size());
    std::string frames = run_capture(
        "ffprobe -v error -count_frames -select_streams v -show_entries stream=nb_read_frames -of "
        "csv=p=0 " +
        f);
    // This ffprobe call honours the edit list, so hidden pre-roll frames are not counted; nine
    // frames in 0.6 s is 15 per second.
    EXPECT_NEAR(std::stoi(frames), 9, 1) << name;
  }
}

TEST(Rewrite, FastSaveThatCannotCutPrerollFails) {
  std::string f = copy_of("h264_bframes.mp4", "fast_late.mp4");
  std::string before = slurp(f);
  // The asked start lies after the media's end: no edit can be made.
  EXPECT_EQ(fix_fast_save_mp4(f, FastSaveTimes{0, 0, 50000000, 60000000}), kRewriteFailed);
  // A refused correction leaves the file byte for byte as it was.
  EXPECT_EQ(slurp(f), before);
  // A file that does not open, has no movie box or no movie clock is a failure
  // even without pre-roll: its duration would stand uncorrected.
  EXPECT_EQ(fix_fast_save_mp4(corpus_dir() + "/absent.mp4", FastSaveTimes{0, 0, 0, 10000000}),
            kRewriteFailed);
  EXPECT_EQ(fix_fast_save_mp4(corpus_dir() + "/absent.mp4", FastSaveTimes{0, 0, 10, 10000000}),
            kRewriteFailed);
  std::string bare = scratch_dir() + "/no_moov.mp4";
  // The explicit length of 16 is needed because the text holds zero bytes. The literal is split
  // after \x10 because a following f would be read as another hex digit. The result is one ftyp
  // box whose size field, 0x10, matches its 16 bytes. The temporary stream closes at the end of
  // the statement, so the data is on file before the next call.
  std::ofstream(bare, std::ios::binary) << std::string(
      "\0\0\0\x10"
      "ftypisom\0\0\0\0",
      16);
  EXPECT_EQ(fix_fast_save_mp4(bare, FastSaveTimes{0, 0, 0, 10000000}), kRewriteFailed);
  std::string clockless = copy_of("h264_bframes.mp4", "no_clock.mp4");
  std::string bytes = slurp(clockless);
  size_t mvhd = bytes.find("mvhd");
  ASSERT_NE(mvhd, std::string::npos);
  // The clock rate follows the type, the version and flags, and two timestamps. Version 1 has
  // 8-byte timestamps, giving 4 + 8 + 8 = 20; version 0 has 4-byte ones, giving 4 + 4 + 4 = 12.
  // Four zero bytes replace four, so no other offset shifts.
  size_t scale_at = mvhd + 4 + (bytes[mvhd + 4] == 1 ? 20 : 12);
  bytes.replace(scale_at, 4, std::string(4, '\0'));
  std::ofstream(clockless, std::ios::binary) << bytes;
  EXPECT_EQ(fix_fast_save_mp4(clockless, FastSaveTimes{0, 0, 0, 10000000}), kRewriteFailed);
  EXPECT_EQ(slurp(clockless), bytes);
}

TEST(Rewrite, Av1SizesGoIntoTheSampleEntryAndEverySequenceHeader) {
  std::string f = copy_of("av1.mp4", "av1_fix.mp4");
  std::string before = slurp(f);
  // Each call opens the file anew, hands over the whole of it as the range and reports through
  // file.error, where 0 means success.
  auto fix = [&](int w, int h) {
    Mp4File file;
    file.fd = ::open(f.c_str(), O_RDWR);
    file.width = w;
    file.height = h;
    fix_av1_mp4(file, 0, std::filesystem::file_size(f));
    ::close(file.fd);
    return file.error;
  };
  // The file's own size: the same bytes.
  EXPECT_EQ(fix(160, 96), 0);
  EXPECT_EQ(slurp(f), before);
  // A smaller size fits the bit fields already in the sequence header, which hold the size minus
  // one: 159 needs 8 bits and 127 only 7. That lets the edit keep the file's length.
  EXPECT_EQ(fix(128, 64), 0);
  std::string after = slurp(f);
  EXPECT_EQ(after.size(), before.size());
  // Without this check a call that did nothing would also pass the round trip back to 160x96
  // below.
  EXPECT_NE(after, before);
  close_segment_files();
  std::vector<Mp4Track> tracks = mp4_tracks(f);
  ASSERT_FALSE(tracks.empty());
  EXPECT_EQ(tracks[0].width, 128);
  EXPECT_EQ(tracks[0].height, 64);
  // ffprobe reads the size from the sequence header.
  EXPECT_EQ(run_capture("ffprobe -v error -select_streams v -show_entries stream=width,height -of "
                        "csv=p=0 " +
                        f),
            "128,64\n");
  // Back to the real size: the original bytes again.
  EXPECT_EQ(fix(160, 96), 0);
  EXPECT_EQ(slurp(f), before);
}
