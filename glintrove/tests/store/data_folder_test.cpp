#include "store_fixture.h"

#include "rovel/model/note_request.h"
#include "rovel/model/update_state.h"
#include "rovel/model/viewer_prefs.h"
#include "rovel/model/windows_data.h"
#include "rovel/store/log_lines.h"
#include "rovel/store/status.h"

#include <pwd.h>
#include <unistd.h>
#include <functional>

namespace rovel::testing {

using DataFolder = StoreTest;

TEST_F(DataFolder, RootComesFromTheEnvironmentAndNeverTheFileSystemRoot) {
  EXPECT_EQ(u8(data_root()), root);
  EXPECT_EQ(u8(default_buffer_dir()), root + "/Buffer");
  ::setenv("ROVEL_DIR", "/elsewhere", 1);
  EXPECT_EQ(u8(default_buffer_dir()), "/elsewhere");
  ::unsetenv("ROVEL_DIR");

  std::string home = std::getenv("HOME") ? std::getenv("HOME") : "";
  ::setenv("ROVEL_ROOT", "", 1);
  ::setenv("XDG_DATA_HOME", "/x/share", 1);
  EXPECT_EQ(u8(data_root()), "/x/share/Rovel");
  ::setenv("XDG_DATA_HOME", "relative", 1);  // not absolute: ignored
  ::setenv("HOME", "/home/u", 1);
  EXPECT_EQ(u8(data_root()), "/home/u/.local/share/Rovel");
  ::setenv("XDG_DATA_HOME", "/", 1);  // the file-system root: ignored
  EXPECT_EQ(u8(data_root()), "/home/u/.local/share/Rovel");
  // Without a usable home variable the password database's home is used; only when that
  // is the root too is there no data folder.
  const passwd* pw = ::getpwuid(::getuid());
  std::string own = pw && pw->pw_dir ? pw->pw_dir : "";
  std::string want = own.empty() || own == "/" || own[0] != '/' ? "" : own + "/.local/share/Rovel";
  ::unsetenv("XDG_DATA_HOME");
  ::setenv("HOME", "/", 1);
  EXPECT_EQ(u8(data_root()), want);
  ::unsetenv("HOME");
  EXPECT_EQ(u8(data_root()), want);
  if (!home.empty()) ::setenv("HOME", home.c_str(), 1);
}

TEST_F(DataFolder, BufferDirsFromBuffersJson) {
  struct Case {
    const char* json;
    std::vector<std::string> want;  // "" stands for the default folder
  };
  // A current folder that is not there is listed, and the default folder the recorder then
  // writes to beside it.
  Case cases[] = {
      {"{\"current\":\"\",\"old\":[\"/A\",5,\"/A\",\"/B\"]}", {"/A", "/B"}},
      {"{\"current\":\"/C\",\"old\":[\"/C\",\"/c\"]}", {"/C", "/c", ""}},
      {"[\"/A\"]", {""}},
      {"{\"other\":1}", {""}},
      {"not json", {""}},
      {"\xEF\xBB\xBF{\"current\":\"/D\"}", {"/D", ""}},
  };
  for (const auto& c : cases) {
    write("buffers.json", c.json);
    std::vector<std::string> got;
    for (const auto& d : buffer_dirs()) got.push_back(u8(d) == root + "/Buffer" ? "" : u8(d));
    EXPECT_EQ(got, c.want) << c.json;
  }
}

TEST_F(DataFolder, BuffersJsonNeverNamesARelativeOrSystemFolderOrAFile) {
  write("One/keep", "");
  write("plain", "");
  ASSERT_EQ(::symlink("/etc", file("to-etc").c_str()), 0);
  std::string one = root + "/One";
  struct Case {
    std::string entry;
    bool kept;
  };
  // A current folder that is refused or not there leaves the default folder listed last, as
  // the recorder writes there instead.
  Case cases[] = {
      {"../../../etc", false},
      {"Buffer", false},
      {"./One", false},
      {"/", false},
      {"/etc", false},
      {"/usr/share", false},
      {"/proc/self", false},
      {"/sys", false},
      {"/dev/shm", false},
      {"//etc//", false},
      {one + "/../../../../../../etc", false},
      {root + "/plain", false},
      {root + "/to-etc", false},
      {"/devices", true},
      {one, true},
      {root + "/not-made-yet", true},
  };
  for (const auto& c : cases) {
    forget_unreadable_notes();
    write("buffers.json", "{\"current\":\"" + c.entry + "\",\"old\":[\"" + one + "\"]}");
    ::testing::internal::CaptureStderr();
    BufferDirs first = buffer_dirs();
    BufferDirs again = buffer_dirs();
    std::string log = ::testing::internal::GetCapturedStderr();
    std::vector<std::string> got;
    for (const auto& d : first) got.push_back(u8(d));
    std::vector<std::string> want = c.kept && c.entry != one
                                        ? std::vector<std::string>{c.entry, one, root + "/Buffer"}
                                    : c.kept ? std::vector<std::string>{one}
                                             : std::vector<std::string>{one, root + "/Buffer"};
    EXPECT_EQ(got, want) << c.entry;
    EXPECT_EQ(again, first);
    // A refused entry is said once, with the file and the entry, however often it is read.
    std::string said = "ROVEL unreadable " + root + "/buffers.json (" + c.entry + "): ";
    std::size_t at = log.find(said);
    EXPECT_EQ(at != std::string::npos, !c.kept) << c.entry << "\n" << log;
    if (at != std::string::npos) {
      EXPECT_EQ(log.find(said, at + 1), std::string::npos) << log;
    }
  }
  // A damaged file is said once too; the default folder stands in.
  forget_unreadable_notes();
  write("buffers.json", "{\"current\":");
  ::testing::internal::CaptureStderr();
  buffer_dirs();
  buffer_dirs();
  std::string log = ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(log, "ROVEL unreadable " + root +
                     "/buffers.json: not a JSON object; the default buffer folder is used\n");
}

TEST_F(DataFolder, TextFilesAndRequests) {
  write("bom.txt", "\xEF\xBB\xBFhi");
  write("empty.txt", "");
  EXPECT_EQ(read_text_file(from_utf8(file("bom.txt"))), u"hi");
  EXPECT_EQ(read_text_file(from_utf8(file("empty.txt"))), u"");
  EXPECT_EQ(read_text_file(from_utf8(file("missing"))), u"");
  EXPECT_FALSE(parse_json_text(u""));
  request_flush();
  EXPECT_EQ(read("flush.request"), "1");
  EXPECT_EQ(cstring_bytes(u"a\u00e9"), std::string("a\xC3\xA9\0", 4));
}

}  // namespace rovel::testing

namespace rovel::testing {

// Every damaged file the store reads is said once, with its path and why, however often the
// store reads it again.
TEST_F(DataFolder, EachDamagedFileIsLoggedOnceWithItsPath) {
  add_segment("20250131-090000-000", 60000);
  write("Buffer/20250131-090100-000.mp4", "video");
  write("Buffer/20250131-090100-000.json", "{\"durationMs\":");
  write("Buffer/20250131-090200-000.mp4", "video");
  write("Buffer/20250131-090200-000.json", "{\"fps\":30}");
  write("settings.json", "\x01garbage");
  write("state.json", "[1,2]");
  write("markers.jsonl", "{\"at\":1}\nnope\n{\"at\":\"2\"}\n");
  write("apps.jsonl", "{\"at\":1,\"app\":\"a\"}\n");  // sound: says nothing
  ::testing::internal::CaptureStderr();
  for (int round = 0; round < 3; ++round) {
    refresh_segments();
    load_settings();
    bump_status_tick();
    read_recorder_status();
  }
  std::string log = ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(segment_list().size(), 1u);
  std::vector<std::pair<std::string, std::string>> said = {
      {"Buffer/20250131-090100-000.json", "not a JSON object"},
      {"Buffer/20250131-090200-000.json", "no number \"durationMs\""},
      {"settings.json", "not a JSON object"},
      {"state.json", "not a JSON object"},
      {"markers.jsonl", "not a JSON object with the keys wanted"},
  };
  std::size_t lines = 0;
  for (std::size_t at = 0; (at = log.find("ROVEL unreadable ", at)) != std::string::npos; ++at)
    ++lines;
  EXPECT_EQ(lines, said.size()) << log;
  for (const auto& [name, why] : said) {
    std::size_t at = log.find("ROVEL unreadable " + file(name) + ": ");
    ASSERT_NE(at, std::string::npos) << name << "\n" << log;
    EXPECT_EQ(log.substr(at, log.find('\n', at) - at).find(why) == std::string::npos, false) << log;
  }
}

}  // namespace rovel::testing

namespace rovel::testing {

// The files read outside the store's refresh say so too: once per file, with its path, and a
// sound copy of each says nothing.
TEST_F(DataFolder, DamagedFilesReadElsewhereAreLoggedOnceWithTheirPath) {
  struct Case {
    const char* name;
    const char* damaged;  // written to the file
    const char* sound;
    const char* why;  // part of the line
    std::function<void()> read;
  };
  std::string long_line = "{\"at\":1,\"screen\":[0,0,1,1],\"w\":[],\"x\":\"" +
                          std::string(kMostLogLineBytes, 'x') + "\"}\n";
  Case cases[] = {
      {"windows.jsonl", "{\"at\":1,\"screen\":[0,0,1,1],\"w\":[]}\nnope\n",
       "{\"at\":1,\"screen\":[0,0,1,1],\"w\":[]}\n", "not a JSON object with the keys wanted",
       [] { windows_log_read(); }},
      {"windows.jsonl", long_line.c_str(), "{\"at\":1,\"screen\":[0,0,1,1],\"w\":[]}\n",
       "longer than 1 MiB", [] { windows_log_read(); }},
      {"update.json", "{\"state\":", "{\"state\":\"idle\"}", "not a JSON object",
       [] { (void)read_update_status(); }},
      {"viewer.json", "[]", "{}", "not a JSON object", [] { load_viewer_prefs(); }},
      {"note.json", "{\"id\":", "{\"id\":3,\"mode\":\"saved\"}", "not a JSON object",
       [] {
         reset_note_request_cache();
         (void)note_request();
       }},
  };
  for (const Case& c : cases) {
    for (bool damaged : {false, true}) {
      forget_unreadable_notes();
      reset_windows_log();
      ::unlink(file(c.name).c_str());
      write(c.name, damaged ? c.damaged : c.sound);
      ::testing::internal::CaptureStderr();
      for (int round = 0; round < 3; ++round) c.read();
      std::string log = ::testing::internal::GetCapturedStderr();
      if (!damaged) {
        EXPECT_EQ(log.find("ROVEL unreadable"), std::string::npos) << c.name << "\n" << log;
        continue;
      }
      std::string said = "ROVEL unreadable " + file(c.name) + ": ";
      std::size_t at = log.find(said);
      ASSERT_NE(at, std::string::npos) << c.name << "\n" << log;
      EXPECT_NE(log.substr(at, log.find('\n', at) - at).find(c.why), std::string::npos) << log;
      EXPECT_EQ(log.find("ROVEL unreadable", at + 1), std::string::npos) << log;
    }
  }
  // A segment the player cannot open is said once, however often it is met.
  forget_unreadable_notes();
  ::testing::internal::CaptureStderr();
  for (int round = 0; round < 3; ++round) note_segment_read(file("Buffer/cut.mp4"), false);
  note_segment_read(file("Buffer/whole.mp4"), true);
  std::string log = ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(log, "ROVEL unreadable " + file("Buffer/cut.mp4") +
                     ": cut.mp4 has no picture track that can be read; playing passes over it\n");
}

}  // namespace rovel::testing
