// The app shell's small services: joining paths and filling interface texts.
#include <gtest/gtest.h>

#include "rovel/app/main_parts.h"
#include "rovel/app/start.h"
#include "rovel/common/app_shell.h"
#include "rovel/model/save_flow.h"
#include "rovel/store/data_folder.h"
#include "view/tree.h"
#include "view/watches.h"
#include "zq/startup.h"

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

namespace rovel {
namespace {

// A save that fails without the save sheet says so on screen, in the user's language, until
// the notice is dismissed (with the sheet open the sheet's status line says it).
TEST(SaveStateLayer, AFailedSaveShowsItsMessage) {
  zq::zq_package_init();
  set_interface_english(true);
  ulra::Tree tree;
  ulra::View root = tree.root_view();
  save_state_layer(root);
  tree.settle(0);
  auto shown = [&](const String& text) {
    for (int32_t slot = 0; slot < tree.size(); ++slot) {
      const ulra::Node& n = tree.node(slot);
      if (!n.alive || n.paint.words != text) continue;
      for (int32_t s = slot; s >= 0; s = tree.node(s).parent)
        if (tree.node(s).layout.style.display == 1) return false;
      return true;
    }
    return false;
  };
  String failed = translate_format(u"保存失败（{0}）", {u"0xBEBBB1B7"});
  EXPECT_EQ(failed.substr(0, 11), u"Save failed");
  EXPECT_FALSE(shown(failed));
  save_notice_text().set(failed);
  tree.settle(0);
  EXPECT_TRUE(shown(failed));
  save_notice_text().set(String{});
  tree.advance_clock(500);
  tree.settle(500);
  EXPECT_FALSE(shown(failed));
  set_interface_english(false);
}

// The English of the texts shown here speaks of the desktop's own places: a computer, not a PC;
// the Trash the files go to, not a Recycle Bin.
TEST(Translation, TextsShownHereUseTheLinuxDesktopsWords) {
  set_interface_english(true);
  const char16_t* const shown[] = {
      u"电脑播放的声音一起录下",
      u"这台电脑现在用 H.264 录",
      u"录像只存在这台电脑上，不会上传。",
      u"只存在这台电脑上，不上传。只保留最近一段时间，更早的自动删除。",
      u"比 H.264 小，但部分电脑、聊天软件和网页可能播不了",
      u"移到废纸篓",
      u"已移到废纸篓，可在废纸篓恢复",
      u"未能移到废纸篓（{0}），文件仍保留",
  };
  for (const char16_t* chinese : shown) {
    std::string english = to_utf8(translate_text(chinese));
    EXPECT_NE(english, to_utf8(chinese));
    for (const char* word : {"PC", "Recycle Bin", "Windows"})
      EXPECT_EQ(english.find(word), std::string::npos) << english;
  }
  set_interface_english(false);
}

// A part of a window that could not be built says so in the interface's language, and follows
// a change of it.
TEST(FallbackPart, SaysThePartCouldNotBeShownInTheInterfacesLanguage) {
  set_interface_english(false);
  ulra::Tree tree;
  fallback_part(tree.root_view(), nullptr);
  tree.settle(0);
  auto words = [&] {
    String out;
    for (int32_t slot = 0; slot < tree.size(); ++slot)
      if (tree.node(slot).alive) out += tree.node(slot).paint.words;
    return out;
  };
  EXPECT_EQ(words(), u"此部分无法显示");
  set_interface_english(true);
  tree.settle(16);
  EXPECT_EQ(words(), u"This part could not be shown");
  set_interface_english(false);
}

}  // namespace
}  // namespace rovel
