// Leftovers of a killed viewer planted in a data folder and a clip folder: a start removes or
// names exactly this program's own, quiet ones.
#include "rovel/model/leftovers.h"
#include "native/files/files.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <map>
#include <string>

namespace rovel {
namespace {

std::string be32(std::uint32_t v) { return {char(v >> 24), char(v >> 16), char(v >> 8), char(v)}; }
std::string box(const std::string& type, const std::string& body) {
  return be32(std::uint32_t(8 + body.size())) + type + body;
}
const std::string kWholeMp4 = box("ftyp", "isom\0\0\0\0") + box("mdat", "abcd") + box("moov", "");
// Killed while the samples were written: the media box claims more than the file holds.
const std::string kTornMp4 = box("ftyp", "isom\0\0\0\0") + be32(4000) + "mdat" + "abcd";
const std::string kWholeGif = std::string("GIF89a") + std::string(10, '\0') + ";";
const std::string kTornGif = std::string("GIF89a") + std::string(10, '\0');

struct Leftovers : ::testing::Test {
  std::string root, data, clips;
  void SetUp() override {
    char tmpl[] = "/tmp/rovel-leftovers-XXXXXX";
    root = ::mkdtemp(tmpl);
    data = root + "/data";
    clips = root + "/clips";
    native::make_dirs(data);
    native::make_dirs(clips);
    ::setenv("ROVEL_ROOT", data.c_str(), 1);
    ::setenv("ROVEL_OUT", clips.c_str(), 1);
  }
  void TearDown() override {
    std::system(("rm -rf '" + root + "'").c_str());
    ::unsetenv("ROVEL_ROOT");
    ::unsetenv("ROVEL_OUT");
  }
  // A file last written `age_s` seconds ago.
  void plant(const std::string& path, const std::string& bytes, int age_s) {
    ASSERT_TRUE(native::write_file_atomic(path, bytes));
    timespec now{};
    ::clock_gettime(CLOCK_REALTIME, &now);
    timespec times[2] = {now, now};
    times[0].tv_sec -= age_s;
    times[1].tv_sec -= age_s;
    ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
  }
  bool there(const std::string& path) { return ::access(path.c_str(), F_OK) == 0; }
};

TEST_F(Leftovers, AStartRemovesOrNamesExactlyItsOwnQuietLeftovers) {
  // name -> whether it is gone afterwards
  std::map<std::string, bool> data_files = {
      {"markers.jsonl.4242.0.tmp", true},   // a streamed marker rewrite
      {"settings.json.4242.17.tmp", true},  // an atomic write
      {"export.busy", true},                // the save that was running
      {"markers.jsonl", false},             // the real files
      {"settings.json", false},
      {"notes.tmp", false},  // not a name of ours
      {"settings.json.x.17.tmp", false},
      {".4242.1.tmp", false},
  };
  for (const auto& [name, gone] : data_files) plant(data + "/" + name, "{}", 120);
  plant(data + "/state.json.4242.3.tmp", "{}", 5);  // still being written: not quiet yet
  ::mkdir((data + "/dir.1.2.tmp").c_str(), 0700);
  plant(clips + "/Rovel A.mp4.partial.mp4", kWholeMp4, 120);
  plant(clips + "/Rovel B.mp4.partial.mp4", kTornMp4, 120);
  plant(clips + "/Rovel C.mp4.partial.mp4", kWholeMp4, 5);
  plant(clips + "/Rovel D.gif.partial.gif", kWholeGif, 120);
  plant(clips + "/Rovel E.gif.partial.gif", kTornGif, 120);
  plant(clips + "/Rovel F.mp4.partial.mp4", kWholeMp4, 120);
  plant(clips + "/Rovel F.mp4", "kept", 120);
  plant(clips + "/other.partial.mp4", kTornMp4, 120);  // another program's
  plant(clips + "/Rovel G.mp4", kWholeMp4, 120);

  LeftoverReport r = clean_leftovers();
  EXPECT_EQ(r.removed, 3 + 3);
  EXPECT_EQ(r.renamed, 2);
  for (const auto& [name, gone] : data_files) EXPECT_EQ(there(data + "/" + name), !gone) << name;
  EXPECT_TRUE(there(data + "/state.json.4242.3.tmp"));
  EXPECT_TRUE(there(data + "/dir.1.2.tmp"));
  EXPECT_FALSE(there(clips + "/Rovel A.mp4.partial.mp4"));
  EXPECT_EQ(native::read_file_range(clips + "/Rovel A.mp4", 0, 100), kWholeMp4);
  EXPECT_FALSE(there(clips + "/Rovel B.mp4.partial.mp4"));
  EXPECT_FALSE(there(clips + "/Rovel B.mp4"));
  EXPECT_TRUE(there(clips + "/Rovel C.mp4.partial.mp4"));
  EXPECT_FALSE(there(clips + "/Rovel C.mp4"));
  EXPECT_EQ(native::read_file_range(clips + "/Rovel D.gif", 0, 100), kWholeGif);
  EXPECT_FALSE(there(clips + "/Rovel E.gif.partial.gif"));
  EXPECT_FALSE(there(clips + "/Rovel E.gif"));
  EXPECT_FALSE(there(clips + "/Rovel F.mp4.partial.mp4"));
  EXPECT_EQ(native::read_file_range(clips + "/Rovel F.mp4", 0, 100), "kept");
  EXPECT_TRUE(there(clips + "/other.partial.mp4"));
  EXPECT_TRUE(there(clips + "/Rovel G.mp4"));
  // A second start finds nothing more to do.
  r = clean_leftovers();
  EXPECT_EQ(r.removed + r.renamed, 0);
}

TEST_F(Leftovers, WholeFilesAreToldFromTornOnes) {
  struct Case {
    std::string bytes;
    bool mp4, gif;
  };
  Case cases[] = {
      {kWholeMp4, true, false},
      {kTornMp4, false, false},
      {box("ftyp", "isom\0\0\0\0") + box("mdat", "abcd"), false, false},  // no movie box
      {box("ftyp", "isom\0\0\0\0") + box("moov", "") + be32(0) + "mdat" + "to the end", true,
       false},
      {box("ftyp", "isom\0\0\0\0") + be32(3) + "moov", false,
       false},  // a box shorter than its head
      {kWholeGif, false, true},
      {kTornGif, false, false},
      {"", false, false},
  };
  int i = 0;
  for (const auto& c : cases) {
    std::string path = root + "/f" + std::to_string(i++);
    plant(path, c.bytes, 0);
    EXPECT_EQ(whole_mp4_file(path), c.mp4) << i;
    EXPECT_EQ(whole_gif_file(path), c.gif) << i;
  }
}

}  // namespace
}  // namespace rovel
