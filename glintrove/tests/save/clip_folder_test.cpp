#include "save_fixture.h"

#include "native/files/files.h"
#include "rovel/model/library_data.h"

#include <unistd.h>

namespace rovel::testing {

using ClipFolder = SaveTest;

TEST_F(ClipFolder, VideosFolderFromUserDirs) {
  std::string home = native::home_folder();
  struct Case {
    const char* file;
    std::string want;
  };
  Case cases[] = {
      {"XDG_VIDEOS_DIR=\"$HOME/Filme\"\n", home + "/Filme"},
      {"# XDG_VIDEOS_DIR=\"/nope\"\nXDG_VIDEOS_DIR=\"/srv/clips/\"\n", "/srv/clips"},
      {"XDG_VIDEOS_DIR=relative\n", home + "/Videos"},
      {"XDG_VIDEOS_DIR=\"/\"\n", home + "/Videos"},
      {"XDG_MUSIC_DIR=\"$HOME/Music\"\n", home + "/Videos"},
  };
  for (const auto& c : cases) {
    write("config/user-dirs.dirs", c.file);
    EXPECT_EQ(u8(videos_dir()), c.want) << c.file;
  }
  native::remove_file(file("config/user-dirs.dirs"));
  EXPECT_EQ(u8(videos_dir()), home + "/Videos");
}

TEST_F(ClipFolder, NameByLanguageAndTheOverride) {
  std::string vids = root + "/Vids/";
  EXPECT_EQ(u8(clips_dir()), vids + "\xE6\xBE\x9C\xE5\xB2\xAB");
  set_interface_english(true);
  EXPECT_EQ(u8(clips_dir()), vids + "Rovel");
  native::make_dirs(vids + "\xE6\xBE\x9C\xE5\xB2\xAB");
  EXPECT_EQ(u8(clips_dir()), vids + "\xE6\xBE\x9C\xE5\xB2\xAB");
  ::setenv("ROVEL_OUT", "/tmp/elsewhere", 1);
  EXPECT_EQ(u8(clips_dir()), "/tmp/elsewhere");
  set_interface_english(false);
  EXPECT_EQ(u8(clips_dir()), "/tmp/elsewhere");
  ::unsetenv("ROVEL_OUT");
  set_interface_english(false);
}

// The folder a first save made stays the clip folder when the language changes, both ways.
TEST_F(ClipFolder, TheFolderThatExistsStaysWhateverTheLanguage) {
  const std::string vids = root + "/Vids/";
  const std::string chinese = vids + "\xE6\xBE\x9C\xE5\xB2\xAB", english = vids + "Rovel";
  set_interface_english(true);
  native::make_dirs(english);
  set_interface_english(false);
  EXPECT_EQ(u8(clips_dir()), english);
  EXPECT_EQ(u8(other_clips_dir()), "");
  ::rmdir(english.c_str());
  native::make_dirs(chinese);
  set_interface_english(true);
  EXPECT_EQ(u8(clips_dir()), chinese);
  set_interface_english(false);
}

// Clips left in the other language's folder move into the clip folder once, none lost: a name
// taken there gets the next free one, a save still being written stays, and the folder goes
// only when emptied.
TEST_F(ClipFolder, ClipsOfTheOtherLanguagesFolderAreGatheredWithoutLoss) {
  const std::string vids = root + "/Vids/";
  const std::string chinese = vids + "\xE6\xBE\x9C\xE5\xB2\xAB", english = vids + "Rovel";
  native::make_dirs(chinese);
  native::make_dirs(english);
  write("Vids/\xE6\xBE\x9C\xE5\xB2\xAB/Rovel 2024-05-01 14-03-22.mp4", "kept");
  write("Vids/Rovel/Rovel 2024-05-01 14-03-22.mp4", "same name");
  write("Vids/Rovel/Rovel 2024-05-01 15-00-00.GIF", "gif");
  write("Vids/Rovel/Rovel 2024-05-01 16-00-00.mp4.partial.mp4", "busy");
  set_interface_english(true);
  EXPECT_EQ(u8(clips_dir()), chinese);
  EXPECT_EQ(u8(other_clips_dir()), english);
  EXPECT_EQ(gather_other_clips(), 2);
  EXPECT_EQ(read("Vids/\xE6\xBE\x9C\xE5\xB2\xAB/Rovel 2024-05-01 14-03-22.mp4"), "kept");
  EXPECT_EQ(read("Vids/\xE6\xBE\x9C\xE5\xB2\xAB/Rovel 2024-05-01 14-03-22 (2).mp4"), "same name");
  EXPECT_EQ(read("Vids/\xE6\xBE\x9C\xE5\xB2\xAB/Rovel 2024-05-01 15-00-00.GIF"), "gif");
  EXPECT_EQ(read("Vids/Rovel/Rovel 2024-05-01 16-00-00.mp4.partial.mp4"), "busy");
  native::remove_file(english + "/Rovel 2024-05-01 16-00-00.mp4.partial.mp4");
  EXPECT_EQ(gather_other_clips(), 0);
  EXPECT_EQ(u8(other_clips_dir()), "");
  set_interface_english(false);
}

// A GIF save still being written in the folder of the language just left: the library's load
// gathers what is finished and leaves the GIF with its writer, unlisted, until it has its name.
TEST_F(ClipFolder, AGifBeingWrittenStaysWithItsWriterWhileTheLibraryGathers) {
  const std::string vids = root + "/Vids/";
  const std::string chinese = vids + "\xE6\xBE\x9C\xE5\xB2\xAB", english = vids + "Rovel";
  library_hooks().preview_frame = [](const std::string&, const std::string&, double) {
    return std::vector<std::uint8_t>{'B', 'M', 0, 0};
  };
  library_hooks().later = [](std::function<void()>, double) {};
  set_interface_english(true);
  native::make_dirs(english);
  native::make_dirs(chinese);
  const std::string busy = "Rovel 2024-05-01 17-00-00.gif";
  write("Vids/Rovel/Rovel 2024-05-01 16-00-00.mp4", "done");
  write("Vids/Rovel/" + busy + ".partial.gif", "GIF89a");
  set_interface_english(false);
  load_library();
  std::vector<std::string> listed;
  for (const String& n : library_clips()) listed.push_back(u8(n));
  EXPECT_EQ(listed, std::vector<std::string>{"Rovel 2024-05-01 16-00-00.mp4"});
  EXPECT_EQ(read("Vids/Rovel/" + busy + ".partial.gif"), "GIF89a");
  EXPECT_NE(::access((chinese + "/" + busy + ".partial.gif").c_str(), F_OK), 0);
  // The writer goes on where it began and names its file there; the next load gathers it.
  write("Vids/Rovel/" + busy + ".partial.gif", "GIF89a;");
  ASSERT_EQ(
      ::rename((english + "/" + busy + ".partial.gif").c_str(), (english + "/" + busy).c_str()), 0);
  load_library();
  EXPECT_EQ(read("Vids/\xE6\xBE\x9C\xE5\xB2\xAB/" + busy), "GIF89a;");
  EXPECT_EQ(u8(other_clips_dir()), "");
  library_hooks() = {};
}

}  // namespace rovel::testing
