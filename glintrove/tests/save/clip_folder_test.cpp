#include "save_fixture.h"

#include "native/files/files.h"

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

}  // namespace rovel::testing
