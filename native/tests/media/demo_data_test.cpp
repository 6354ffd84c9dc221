// The demo data-folder maker writes segments the reader accepts, with their side files.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <set>

#include "native/mp4/box_reader.h"
#include "native/tests/media/corpus.h"

using namespace rovel::native;
namespace fs = std::filesystem;

TEST(DemoData, SegmentsSideFilesAndLogs) {
  std::string root = rovel::testing_media::scratch_dir() + "/demo";
  std::string cmd = "bash " ROVEL_SOURCE_DIR "/tools/demo/make_demo_data.sh " + root +
                    " --seconds 4 --segment-seconds 2 --size 160x90";
  ASSERT_EQ(std::system(cmd.c_str()), 0);
  for (const char* f : {"apps.jsonl", "markers.jsonl", "windows.jsonl", "state.json",
                        "settings.json", "buffers.json"})
    EXPECT_TRUE(fs::exists(root + "/" + f)) << f;
  std::set<std::string> codecs;
  int segments = 0;
  for (const auto& e : fs::directory_iterator(root + "/Buffer")) {
    std::string p = e.path().string();
    if (e.path().extension() != ".mp4") continue;
    ++segments;
    std::string stem = p.substr(0, p.size() - 4);
    EXPECT_EQ(e.path().filename().string().size(), 23u);  // YYYYMMDD-HHMMSS-mmm.mp4
    EXPECT_EQ(fs::file_size(stem + ".levels"), 20u);
    EXPECT_EQ(fs::file_size(stem + ".input"), 20u);
    EXPECT_TRUE(fs::exists(stem + ".json"));
    auto tracks = mp4_tracks(p);
    ASSERT_EQ(tracks.size(), 2u);
    codecs.insert(codec_display_name(tracks[0].codec));
    EXPECT_EQ(tracks[1].codec, "mp4a");
    EXPECT_EQ(tracks[1].sample_rate, 48000);
    // Tagged and converted as BT.709: read back with that matrix, the first picture has
    // the colours of the pattern it was made from.
    EXPECT_EQ(rovel::testing_media::run_capture(
                  "ffprobe -v error -select_streams v -show_entries stream=color_space -of "
                  "csv=p=0 " +
                  p),
              "bt709\n");
    std::string ours = rovel::testing_media::run_capture(
        "ffmpeg -nostdin -v error -i " + p +
        " -frames:v 1 -vf scale=in_color_matrix=bt709:in_range=tv,format=rgb24 -f rawvideo -");
    std::string want = rovel::testing_media::run_capture(
        "ffmpeg -nostdin -v error -f lavfi -i testsrc2=size=160x90:rate=30 -frames:v 1 -vf "
        "format=rgb24 -f rawvideo -");
    ASSERT_EQ(ours.size(), want.size());
    ASSERT_FALSE(ours.empty());
    // Chroma subsampling of so small a picture leaves a few levels per channel; read with
    // the wrong matrix, green is off by about 20.
    for (size_t c = 0; c < 3; ++c) {
      double sum = 0;
      for (size_t i = c; i < ours.size(); i += 3)
        sum += std::fabs(uint8_t(ours[i]) - double(uint8_t(want[i])));
      EXPECT_LT(sum / (ours.size() / 3), 10) << p << " channel " << c;
    }
  }
  EXPECT_EQ(segments, 2);
  EXPECT_EQ(codecs, (std::set<std::string>{"H.264", "H.265"}));
}

// The viewer reads buffers.json from wherever it runs: a folder given relative to the maker's
// working folder is written down absolute.
TEST(DemoData, ARelativeFolderIsNamedAbsoluteInTheBufferList) {
  std::string scratch = rovel::testing_media::scratch_dir();
  std::string cmd = "cd '" + scratch +
                    "' && bash " ROVEL_SOURCE_DIR
                    "/tools/demo/make_demo_data.sh rel --seconds 2 --segment-seconds 2 "
                    "--size 160x90 > /dev/null";
  ASSERT_EQ(std::system(cmd.c_str()), 0);
  std::string list = rovel::testing_media::run_capture("cat '" + scratch + "/rel/buffers.json'");
  std::string want = scratch + "/rel/Buffer\"";
  EXPECT_NE(list.find("\"current\":\"" + want), std::string::npos) << list;
}
