// A save as is whose pieces differ in format is re-encoded into the file the caller named, the
// partial of the clip's own final name: no partial of that partial is ever made. A folder stands
// where such a doubled name would be, so a save that made one fails.
#include "native/export/fast_save.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <set>
#include <string>

namespace fs = std::filesystem;
using namespace rovel::native;

namespace {

bool make_clip(const std::string& path, const std::string& size) {
  std::string cmd = "ffmpeg -nostdin -v error -y -f lavfi -i testsrc2=size=" + size +
                    ":rate=30:duration=1 -pix_fmt yuv420p -c:v libx264 -preset veryfast -g 30 '" +
                    path + "' > /dev/null 2>&1";
  return std::system(cmd.c_str()) == 0 && fs::exists(path);
}

TEST(FastSaveNames, AReencodedSaveWritesOnlyThePartialItWasGiven) {
  char tmpl[] = "/tmp/rovel-fast-save-names-XXXXXX";
  const std::string dir = ::mkdtemp(tmpl);
  ASSERT_TRUE(make_clip(dir + "/big.mp4", "320x180"));
  ASSERT_TRUE(make_clip(dir + "/small.mp4", "160x90"));
  const std::string clips = dir + "/clips";
  fs::create_directories(clips);
  const std::string partial = clips + "/Rovel 2024-05-01 14-03-22 (4).mp4.partial.mp4";
  fs::create_directories(partial + ".partial.mp4");
  const std::string job = dir + "/big.mp4\t0\t0\t1000\n" + dir + "/small.mp4\t1000\t0\t1000";
  bool reencoded = false;
  EXPECT_EQ(fast_save(job, partial, nullptr, &reencoded), 0);
  EXPECT_TRUE(reencoded);
  ASSERT_TRUE(fs::is_regular_file(partial));
  EXPECT_GT(fs::file_size(partial), 0u);
  std::set<std::string> names;
  for (const auto& e : fs::directory_iterator(clips)) names.insert(e.path().filename().string());
  EXPECT_EQ(names,
            (std::set<std::string>{"Rovel 2024-05-01 14-03-22 (4).mp4.partial.mp4",
                                   "Rovel 2024-05-01 14-03-22 (4).mp4.partial.mp4.partial.mp4"}));
  fs::remove_all(dir);
}

}  // namespace
