#include "store_fixture.h"

#include <pwd.h>
#include <unistd.h>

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
  Case cases[] = {
      {"{\"current\":\"\",\"old\":[\"/A\",5,\"/A\",\"/B\"]}", {"/A", "/B"}},
      {"{\"current\":\"/C\",\"old\":[\"/C\",\"/c\"]}", {"/C", "/c"}},
      {"[\"/A\"]", {""}},
      {"{\"other\":1}", {""}},
      {"not json", {""}},
      {"\xEF\xBB\xBF{\"current\":\"/D\"}", {"/D"}},
  };
  for (const auto& c : cases) {
    write("buffers.json", c.json);
    std::vector<std::string> got;
    for (const auto& d : buffer_dirs()) got.push_back(u8(d) == root + "/Buffer" ? "" : u8(d));
    EXPECT_EQ(got, c.want) << c.json;
  }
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
