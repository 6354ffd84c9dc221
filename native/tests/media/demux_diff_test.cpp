// The viewer's MP4 dump against ffprobe's packet list, sample by sample.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <map>
#include <sstream>

#include "native/tests/media/corpus.h"

using namespace rovel::testing_media;

namespace {

// One sample as either tool lists it. Times stay in the units each tool prints, with no
// conversion, so both must use the track's own timescale for the comparison to hold.
struct Packet {
  long long pts, dts, size, pos;
  bool key;
  bool operator==(const Packet&) const = default;
};

// A trailing empty field is dropped, since getline finds nothing after the last separator: "a,b,"
// gives two parts and an empty line gives none. Callers therefore check the count before indexing.
std::vector<std::string> split(const std::string& line, char sep) {
  std::vector<std::string> out;
  std::stringstream ss(line);
  std::string part;
  while (std::getline(ss, part, sep)) out.push_back(part);
  return out;
}

std::map<int, std::vector<Packet>> ffprobe_packets(const std::string& file) {
  std::map<int, std::vector<Packet>> out;
  std::string text = run_capture(
      "ffprobe -v error -show_entries packet=stream_index,pts,dts,size,pos,flags -of csv=p=0 " +
      file);
  std::stringstream ss(text);
  std::string line;
  while (std::getline(ss, line)) {
    std::vector<std::string> f = split(line, ',');
    // More than six fields are accepted here, and the extras are ignored.
    if (f.size() < 6) continue;
    out[std::stoi(f[0])].push_back(
        {std::stoll(f[1]), std::stoll(f[2]), std::stoll(f[3]), std::stoll(f[4]), f[5][0] == 'K'});
  }
  return out;
}

struct Dump {
  std::vector<std::string> headers;
  std::map<int, std::vector<Packet>> samples;
};

// Runs the viewer with its input and output named in the environment, then parses the text it
// wrote. Each call reads the whole dump before returning, because calls share the name dump.txt.
Dump viewer_dump(const std::string& file) {
  std::string out = scratch_dir() + "/dump.txt";
  std::string cmd = "ROVEL_DEMUX=" + file + " ROVEL_DEMUX_OUT=" + out + " " ROVEL_VIEWER_PATH;
  EXPECT_EQ(std::system(cmd.c_str()), 0);
  std::ifstream in(out);
  Dump d;
  std::string line;
  while (std::getline(in, line)) {
    // Searching backwards from position 0 can only match at the start, so this is a prefix test.
    if (line.rfind("# ", 0) == 0) {
      d.headers.push_back(line);
      continue;
    }
    std::vector<std::string> f = split(line, ',');
    if (f.size() != 6) continue;
    // The dump's key flag is exactly "K", whereas ffprobe pads its flags with further characters,
    // so there only the first is compared.
    d.samples[std::stoi(f[0])].push_back(
        {std::stoll(f[1]), std::stoll(f[2]), std::stoll(f[3]), std::stoll(f[4]), f[5] == "K"});
  }
  return d;
}

}  // namespace

class DemuxDiff : public ::testing::TestWithParam<std::string> {};

TEST_P(DemuxDiff, EverySampleAgreesWithFfprobe) {
  std::string file = corpus_path(GetParam());
  Dump mine = viewer_dump(file);
  auto theirs = ffprobe_packets(file);
  ASSERT_EQ(mine.headers.size(), 2u);
  ASSERT_EQ(theirs.size(), 2u);
  for (auto& [track, packets] : theirs) {
    // A track absent from the dump becomes an empty list here, and the size check then stops the
    // test before any indexing.
    const std::vector<Packet>& ours = mine.samples[track];
    ASSERT_EQ(ours.size(), packets.size()) << "track " << track;
    for (size_t i = 0; i < packets.size(); ++i) {
      const Packet& a = ours[i];
      const Packet& b = packets[i];
      EXPECT_EQ(a.size, b.size) << GetParam() << " track " << track << " sample " << i;
      EXPECT_EQ(a.pos, b.pos) << GetParam() << " track " << track << " sample " << i;
      EXPECT_EQ(a.key, b.key) << GetParam() << " track " << track << " sample " << i;
      EXPECT_EQ(a.pts, b.pts) << GetParam() << " track " << track << " sample " << i;
      EXPECT_EQ(a.dts, b.dts) << GetParam() << " track " << track << " sample " << i;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Corpus, DemuxDiff,
                         ::testing::Values("h264_bframes.mp4", "h264_fast.mp4", "hev1.mp4",
                                           "hvc1.mp4", "av1.mp4"),
                         [](const auto& info) {
                           // Test names may hold only letters, digits and underscores, so the
                           // extension goes: "h264_fast.mp4" becomes "h264_fast". The stems must
                           // stay distinct.
                           std::string n = info.param;
                           return n.substr(0, n.find('.'));
                         });

TEST(DemuxDump, HeadersShowCodecSizeAndShownSize) {
  Dump d = viewer_dump(corpus_path("h264_bframes.mp4"));
  ASSERT_EQ(d.headers.size(), 2u);
  // 200 x 90 is coded as 208 x 96 macroblocks and cropped back.
  EXPECT_EQ(d.headers[0].substr(0, 34), "# 0 vide avc1 15360 200x90 shown=2");
  // The 34-character prefix ends at the first digit of the shown size; this checks the rest.
  EXPECT_NE(d.headers[0].find("shown=200x90 config="), std::string::npos) << d.headers[0];
  EXPECT_EQ(d.headers[1].rfind("# 1 soun mp4a 48000 0x0 shown=0x0 config=", 0), 0u) << d.headers[1];
  EXPECT_EQ(d.headers[1].find("config=0"), std::string::npos);
  Dump h = viewer_dump(corpus_path("hev1.mp4"));
  ASSERT_EQ(h.headers.size(), 2u);
  EXPECT_NE(h.headers[0].find("vide hev1"), std::string::npos);
  EXPECT_NE(h.headers[0].find("shown=160x90"), std::string::npos) << h.headers[0];
}

// The viewer must still exit with 0 here, as viewer_dump expects that of every run.
TEST(DemuxDump, MissingFileGivesEmptyDump) {
  Dump d = viewer_dump(corpus_dir() + "/absent.mp4");
  EXPECT_TRUE(d.headers.empty());
  EXPECT_TRUE(d.samples.empty());
}
