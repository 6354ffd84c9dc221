// The clipboard owner under a real X server: xclip lists its targets and reads each form back
// byte for byte, small answers in one piece and large ones in INCR pieces; a form's maker runs
// only when that form is asked for; another program's copy ends the ownership.
#include <gtest/gtest.h>

#include <unistd.h>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "host/image/images.h"
#include "host/shell/file_slots.h"
#include "host/window/clip_owner.h"

#include "tools/recorder/tests/polling.h"

namespace ulra::os {
namespace {

std::string read_command(const std::string& command) {
  std::string out;
  FILE* p = popen(command.c_str(), "r");
  if (!p) return out;
  char buf[65536];
  size_t n;
  while ((n = fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
  pclose(p);
  return out;
}

struct ClipOwner : ::testing::Test {
  void SetUp() override {
    if (!std::getenv("DISPLAY")) GTEST_SKIP() << "needs an X server";
    if (std::system("command -v xclip >/dev/null") != 0) GTEST_SKIP() << "needs xclip";
  }
};

std::vector<uint8_t> pattern(size_t n) {
  std::vector<uint8_t> v(n);
  for (size_t i = 0; i < n; ++i) v[i] = static_cast<uint8_t>((i * 131 + i / 977) & 0xff);
  return v;
}

TEST_F(ClipOwner, ServesEachTargetInOnePieceOrByIncr) {
  std::atomic<int> made_bmp{0};
  const std::vector<uint8_t> small = pattern(1000), large = pattern(3 * kClipPieceBytes + 12345);
  ASSERT_TRUE(clip_owner_offer({{"image/png", [&] { return small; }}, {"image/bmp", [&] {
                                                                         ++made_bmp;
                                                                         return large;
                                                                       }}}));
  EXPECT_TRUE(clip_owner_holds());
  std::string targets = read_command("xclip -selection clipboard -t TARGETS -o");
  EXPECT_NE(targets.find("image/png"), std::string::npos) << targets;
  EXPECT_NE(targets.find("image/bmp"), std::string::npos) << targets;
  EXPECT_EQ(made_bmp.load(), 0) << "listing the targets makes no form";

  std::string png = read_command("xclip -selection clipboard -t image/png -o");
  EXPECT_EQ(png, std::string(small.begin(), small.end()));
  std::string bmp = read_command("xclip -selection clipboard -t image/bmp -o");
  ASSERT_EQ(bmp.size(), large.size()) << "the INCR pieces add up";
  EXPECT_EQ(bmp, std::string(large.begin(), large.end()));
  // A second read is served from what was made.
  EXPECT_EQ(read_command("xclip -selection clipboard -t image/bmp -o").size(), large.size());
  EXPECT_EQ(made_bmp.load(), 1);
  EXPECT_EQ(read_command("xclip -selection clipboard -t text/nothing -o 2>/dev/null"), "");

  // Another program's copy takes the clipboard away.
  // xclip serves the one read below and ends; away from the test's output, which the runner
  // waits to close.
  ASSERT_EQ(std::system("printf other | xclip -loops 1 -selection clipboard -i >/dev/null 2>&1"),
            0);
  standin::wait_for([] { return !clip_owner_holds(); });
  EXPECT_FALSE(clip_owner_holds());
  EXPECT_EQ(read_command("xclip -selection clipboard -o"), "other");
}

TEST(BmpFile, APngBecomesABitmapFileWithItsHeader) {
  const uint8_t rgba[] = {10, 20, 30, 255, 40, 50, 60, 255};
  const std::vector<uint8_t> png = image::encode_png_rgba(rgba, 2, 1);
  std::vector<uint8_t> bmp = bmp_file_of_png(png);
  ASSERT_EQ(bmp.size(), 14u + 40u + 8u);
  EXPECT_EQ(bmp[0], 'B');
  EXPECT_EQ(bmp[1], 'M');
  EXPECT_EQ(bmp[2] | (bmp[3] << 8), static_cast<int>(bmp.size()));
  EXPECT_EQ(bmp[10], 54);  // pixels right after the two headers
  EXPECT_TRUE(bmp_file_of_png({1, 2, 3}).empty());
}

TEST_F(ClipOwner, WordsGoOnTheClipboardAsTextInEachForm) {
  const std::string cases[] = {"plain", "\xE5\xBD\x95\xE5\xB1\x8F two lines\nand a tab\t"};
  for (const std::string& words : cases) {
    ASSERT_TRUE(copy_text_to_clipboard(words)) << words;
    EXPECT_TRUE(clip_owner_holds());
    for (const char* form : {"UTF8_STRING", "'text/plain;charset=utf-8'", "TEXT"})
      EXPECT_EQ(read_command(std::string("xclip -selection clipboard -t ") + form + " -o"), words)
          << form;
  }
}

}  // namespace
}  // namespace ulra::os
