// A band's reader thread may still read a thumbnail while the process exits. The read runs in a
// fresh copy of this test binary, from an exit handler registered before the handle cache
// exists, so it runs after anything the cache's first use left to be torn down at exit. The
// copy ends with 0 only when the read came back whole (under the address sanitizer a destroyed
// cache ends it with its report).
#include "native/thumbs/thumb_file.h"

#include "native/files/files.h"
#include "native/tests/files/exit_child.h"

#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

namespace native = rovel::native;

namespace {

constexpr const char* kChild = "ROVEL_THUMB_EXIT_CHILD";
const std::string kBytes = "picture bytes of a thumbnail";

// Never destroyed, as the handler reads it after the statics are gone.
std::u16string& picture_path() {
  static std::u16string& p = *new std::u16string;
  return p;
}

void read_after_teardown() {
  std::vector<std::uint8_t> out;
  bool ok = native::read_thumbnail_bytes(picture_path(), 0, std::uint32_t(kBytes.size()), out);
  _exit(ok && std::string(out.begin(), out.end()) == kBytes ? 0 : 3);
}

TEST(ThumbReadsAtExit, Child) {
  const char* file = std::getenv(kChild);
  if (!file) GTEST_SKIP() << "run by the test below";
  std::atexit(read_after_teardown);
  // A name long enough to live on the heap.
  picture_path() = native::wide_from_utf8z(file);
  std::vector<std::uint8_t> out;
  ASSERT_TRUE(native::read_thumbnail_bytes(picture_path(), 0, std::uint32_t(kBytes.size()), out));
  std::exit(0);
}

TEST(ThumbReadsAtExit, AReadWhileTheProcessEndsComesBackWhole) {
  char tmpl[] = "/tmp/rovel-thumb-exit-XXXXXX";
  std::string dir = ::mkdtemp(tmpl);
  std::string file = dir + "/a-thumbnails-file-with-a-long-enough-name.thumbs";
  ASSERT_TRUE(native::write_file_atomic(file, kBytes));
  const int status = exit_child::run("ThumbReadsAtExit.Child", {{kChild, file}});
  ASSERT_GE(status, 0);
  std::system(("rm -rf '" + dir + "'").c_str());
  ASSERT_TRUE(WIFEXITED(status)) << "ended by signal " << WTERMSIG(status);
  EXPECT_EQ(WEXITSTATUS(status), 0);
}

}  // namespace
