// Leftovers of a killed viewer planted in a data folder and a clip folder: a start removes or
// names exactly this program's own: a dead process's at once, a live one's only once quiet.
#include "rovel/model/leftovers.h"
#include "native/files/files.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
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

// The pid of a process that has ended.
std::string dead_pid() {
  pid_t pid = ::fork();
  if (pid == 0) _exit(0);
  ::waitpid(pid, nullptr, 0);
  return std::to_string(pid);
}

TEST_F(Leftovers, AStartRemovesOrNamesExactlyItsOwnQuietLeftovers) {
  const std::string dead = dead_pid(), live = std::to_string(::getppid());
  const std::string own = std::to_string(::getpid());
  // name -> whether it is gone afterwards
  std::map<std::string, bool> data_files = {
      {"markers.jsonl." + live + ".0.tmp", true},   // a streamed marker rewrite
      {"settings.json." + live + ".17.tmp", true},  // an atomic write
      {"export.busy", true},                        // the save that was running
      {"markers.jsonl", false},                     // the real files
      {"settings.json", false},
      {"notes.tmp", false},  // not a name of ours
      {"settings.json.x.17.tmp", false},
      {".4242.1.tmp", false},
  };
  for (const auto& [name, gone] : data_files) plant(data + "/" + name, "{}", 120);
  // Fresh: a live process may still be writing it; a dead one's is taken at once.
  plant(data + "/state.json." + live + ".3.tmp", "{}", 5);
  plant(data + "/state.json." + dead + ".4.tmp", "{}", 0);
  plant(data + "/state.json." + own + ".5.tmp", "{}", 120);  // this process's own
  ::mkdir((data + "/dir.1.2.tmp").c_str(), 0700);
  plant(clips + "/Rovel A.mp4.partial.mp4", kWholeMp4, 120);
  plant(clips + "/Rovel B.mp4.partial.mp4", kTornMp4, 120);
  // Fresh, but no live save holds the marker: the killed save's.
  plant(clips + "/Rovel C.mp4.partial.mp4", kWholeMp4, 0);
  plant(clips + "/Rovel D.gif.partial.gif", kWholeGif, 120);
  plant(clips + "/Rovel E.gif.partial.gif", kTornGif, 5);
  plant(clips + "/Rovel F.mp4.partial.mp4", kWholeMp4, 120);
  plant(clips + "/Rovel F.mp4", "kept", 120);
  plant(clips + "/other.partial.mp4", kTornMp4, 120);  // another program's
  plant(clips + "/Rovel G.mp4", kWholeMp4, 120);
  // A partial of a partial, as an older save's re-encode left it, takes the clip's own name.
  plant(clips + "/Rovel H (4).mp4.partial.mp4.partial.mp4", kWholeMp4, 0);

  LeftoverReport r = clean_leftovers();
  EXPECT_EQ(r.removed, 4 + 3);
  EXPECT_EQ(r.renamed, 4);
  for (const auto& [name, gone] : data_files) EXPECT_EQ(there(data + "/" + name), !gone) << name;
  EXPECT_TRUE(there(data + "/state.json." + live + ".3.tmp"));
  EXPECT_FALSE(there(data + "/state.json." + dead + ".4.tmp"));
  EXPECT_TRUE(there(data + "/state.json." + own + ".5.tmp"));
  EXPECT_TRUE(there(data + "/dir.1.2.tmp"));
  EXPECT_FALSE(there(clips + "/Rovel A.mp4.partial.mp4"));
  EXPECT_EQ(native::read_file_range(clips + "/Rovel A.mp4", 0, 100), kWholeMp4);
  EXPECT_FALSE(there(clips + "/Rovel B.mp4.partial.mp4"));
  EXPECT_FALSE(there(clips + "/Rovel B.mp4"));
  EXPECT_FALSE(there(clips + "/Rovel C.mp4.partial.mp4"));
  EXPECT_EQ(native::read_file_range(clips + "/Rovel C.mp4", 0, 100), kWholeMp4);
  EXPECT_EQ(native::read_file_range(clips + "/Rovel D.gif", 0, 100), kWholeGif);
  EXPECT_FALSE(there(clips + "/Rovel E.gif.partial.gif"));
  EXPECT_FALSE(there(clips + "/Rovel E.gif"));
  EXPECT_FALSE(there(clips + "/Rovel F.mp4.partial.mp4"));
  EXPECT_EQ(native::read_file_range(clips + "/Rovel F.mp4", 0, 100), "kept");
  EXPECT_TRUE(there(clips + "/other.partial.mp4"));
  EXPECT_TRUE(there(clips + "/Rovel G.mp4"));
  EXPECT_EQ(native::read_file_range(clips + "/Rovel H (4).mp4", 0, 100), kWholeMp4);
  // A second start finds nothing more to do.
  r = clean_leftovers();
  EXPECT_EQ(r.removed + r.renamed, 0);
}

// A save running in a live process holds its marker: another start leaves the marker and the
// partial it is writing, however long the save has run, and takes them once it is gone.
TEST_F(Leftovers, ALiveSaveKeepsItsMarkerAndItsPartial) {
  const std::string busy = data + "/export.busy", partial = clips + "/Rovel S.mp4.partial.mp4";
  plant(busy, "1", 600);
  plant(partial, kTornMp4, 5);
  int ready[2];
  ASSERT_EQ(::pipe(ready), 0);
  pid_t saver = ::fork();
  if (saver == 0) {
    hold_export_busy(busy);
    char c = export_busy_held(busy) ? 'y' : 'n';
    (void)!::write(ready[1], &c, 1);
    ::pause();
    _exit(0);
  }
  char c = 0;
  ASSERT_EQ(::read(ready[0], &c, 1), 1);
  EXPECT_EQ(c, 'y');
  EXPECT_TRUE(export_busy_held(busy));
  LeftoverReport r = clean_leftovers();
  EXPECT_EQ(r.removed + r.renamed, 0);
  EXPECT_TRUE(there(busy));
  EXPECT_TRUE(there(partial));
  ::kill(saver, SIGKILL);
  ::waitpid(saver, nullptr, 0);
  EXPECT_FALSE(export_busy_held(busy));
  r = clean_leftovers();
  EXPECT_EQ(r.removed, 2);
  EXPECT_FALSE(there(busy));
  EXPECT_FALSE(there(partial));
  ::close(ready[0]);
  ::close(ready[1]);
}

TEST(PartialNames, TheFinalNameIsTheClipsOwnTitle) {
  const std::pair<std::string, std::string> cases[] = {
      {"Rovel 1.mp4.partial.mp4", "Rovel 1.mp4"},
      {"Rovel 1 (4).mp4.partial.mp4.partial.mp4", "Rovel 1 (4).mp4"},
      {"Rovel 1.gif.partial.gif.partial.gif.partial.gif", "Rovel 1.gif"},
      {"Rovel 1.mp4", ""},
      {"other.partial.mp4", ""},
      {".mp4.partial.mp4", ""},
      {"Rovel 1.gif.partial.mp4", ""},
  };
  for (const auto& [name, final_name] : cases) EXPECT_EQ(partial_final(name), final_name) << name;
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
