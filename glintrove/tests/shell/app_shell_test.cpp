// The app shell's small services: joining paths and filling interface texts.
#include <gtest/gtest.h>

#include "rovel/common/app_shell.h"

namespace rovel {
namespace {

TEST(JoinPath, OneSeparatorAtTheSeamWhateverStoodThere) {
  struct Case {
    const char16_t *folder, *name, *want;
  } cases[] = {
      {u"/data", u"viewer.json", u"/data/viewer.json"},
      {u"/data///", u"//viewer.json", u"/data/viewer.json"},
      {u"", u"viewer.json", u"viewer.json"},
      {u"/data", u"", u"/data"},
      {u"///", u"viewer.json", u"/viewer.json"},  // the root
      {u"/", u"/", u"/"},
      {u"data\\", u"x", u"data\\/x"},  // a backslash is part of a Linux name
  };
  for (const auto& c : cases)
    EXPECT_EQ(join_path(c.folder, c.name), c.want) << std::u16string(c.folder).size();
}

TEST(TranslateText, WholeTextsOnlyAndOnlyInEnglish) {
  set_interface_english(false);
  EXPECT_EQ(translate_format(u"已保存 {0} 的片段", {u"0:30"}), u"已保存 0:30 的片段");
  set_interface_english(true);
  EXPECT_EQ(translate_format(u"已保存 {0} 的片段", {u"0:30"}), u"Saved a 0:30 clip");
  EXPECT_EQ(translate_text(u"已保存  {0} 的片段"), u"已保存  {0} 的片段");  // one space more
  EXPECT_EQ(translate_text(u"已暂停。"), u"已暂停。");                      // a full stop more
  EXPECT_EQ(translate_text(u"已暂停"), u"Paused");
  EXPECT_EQ(translate_text(u"其他 {0} 个"), translate_text(u"其它 {0} 个"));  // a variant character
  set_interface_english(false);
}

TEST(TranslateFormat, ArgumentsAreFilledInOnePassSoTheirOwnBracesStay) {
  set_interface_english(false);
  EXPECT_EQ(translate_format(u"{0} 与 {1}", {u"{1}", u"b"}), u"{1} 与 b");
  EXPECT_EQ(translate_format(u"{0}{0}{2}", {u"x"}), u"xx{2}");  // a missing argument stays
}

}  // namespace
}  // namespace rovel
