// Copied files reach other programs as a file list: xclip reads back the uri-list and the
// file manager's form from the host's own clipboard owner.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

#include "host/window/file_clipboard.h"

namespace {

std::string run(const std::string& cmd) {
  std::unique_ptr<FILE, int (*)(FILE*)> p(::popen(cmd.c_str(), "r"), ::pclose);
  std::string out;
  char buf[256];
  while (p && std::fgets(buf, sizeof buf, p.get())) out += buf;
  return out;
}

TEST(FileClipboard, ListsAreEscapedAddresses) {
  EXPECT_EQ(ulra::os::uri_list_of({"/a b/c%.mp4", "/x"}),
            "file:///a%20b/c%25.mp4\r\nfile:///x\r\n");
  EXPECT_EQ(ulra::os::gnome_copied_files_of({"/a b"}), "copy\nfile:///a%20b");
}

TEST(FileClipboard, OtherProgramsReadTheCopiedFile) {
  if (!std::getenv("DISPLAY")) GTEST_SKIP() << "needs an X server";
  if (std::system("command -v xclip >/dev/null") != 0) GTEST_SKIP() << "needs xclip";
  ASSERT_TRUE(ulra::os::copy_files_to_clipboard({"/tmp/澜岫 clip.mp4"}));
  EXPECT_EQ(run("xclip -selection clipboard -t text/uri-list -o"),
            "file:///tmp/%E6%BE%9C%E5%B2%AB%20clip.mp4\r\n");
  EXPECT_EQ(run("xclip -selection clipboard -t x-special/gnome-copied-files -o"),
            "copy\nfile:///tmp/%E6%BE%9C%E5%B2%AB%20clip.mp4");
  std::string targets = run("xclip -selection clipboard -t TARGETS -o");
  EXPECT_NE(targets.find("text/uri-list"), std::string::npos);
  // Another owner takes over: the copy is no longer served.
  // Serves the one read below, then ends; away from the test's output, which the runner waits
  // to close.
  std::system("printf other | xclip -loops 1 -selection clipboard -i >/dev/null 2>&1");
  EXPECT_EQ(run("xclip -selection clipboard -o"), "other");
}

}  // namespace
