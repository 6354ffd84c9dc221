/*
 * Checks how a shortcut label is cut into key caps, and when a tip shows caps at all: the app's
 * lookup gives the label, and the host's answer and platform decide whether it is used.
 */
#include <gtest/gtest.h>

#include "hostapi/host.h"
#include "zq/key_caps.h"
#include "zq/startup.h"

namespace zq {
namespace {

using Caps = std::vector<String>;

// A plus at the end is a key of its own, an empty piece in the middle is kept, and symbols are
// split off only from the front.
TEST(KeyCaps, LabelsSplitIntoCaps) {
  struct Case {
    const char16_t* label;
    Caps caps;
  } cases[] = {
      {u"Ctrl+Shift+S", {u"Ctrl", u"Shift", u"S"}},
      {u"Ctrl++", {u"Ctrl", u"+"}},
      {u" Alt + F4 ", {u"Alt", u"F4"}},
      {u"Ctrl + + S", {u"Ctrl", u"", u"S"}},
      {u"Space", {u"Space"}},
      {u"   ", {}},
      {u"", {}},
      {u"\u2318\u21e7S", {u"\u2318", u"\u21e7", u"S"}},
      {u"\u2325 Tab", {u"\u2325", u"Tab"}},
      {u"S\u2318", {u"S\u2318"}},
      {u"\u2303\u2318", {u"\u2303", u"\u2318"}},
      {u"Ctrl+\U0001F600", {u"Ctrl", u"\U0001F600"}},
      {u"\xD83D+\xDE00", {u"\xD83D", u"\xDE00"}},  // lone surrogates are caps of their own
  };
  for (const Case& c : cases) EXPECT_EQ(shortcut_key_caps(c.label), c.caps) << c.caps.size();
}

struct TipsHost : ulra::Host {
  int32_t tips = -1, kind = 3;
  int32_t hover_tips_at() override { return tips; }
  int32_t platform() override { return kind; }
};

// A tips value of 0 hides the caps, 1 shows them, and -1 leaves it to the platform, where 3 shows
// and 2 does not.
TEST(KeyCaps, TipsAskTheAppsLookupWhereThePlatformShowsHints) {
  zq_package_init();
  auto host = std::make_shared<TipsHost>();
  ulra::set_host(host);
  EXPECT_TRUE(tip_shortcut_caps(u"play").empty()) << "no lookup installed yet";
  set_startup_hook([](const String& name) { return name == u"play" ? u"Space" : u""; });
  EXPECT_EQ(tip_shortcut_caps(u"play"), (Caps{u"Space"}));
  EXPECT_TRUE(tip_shortcut_caps(u"zoom").empty());
  EXPECT_TRUE(tip_shortcut_caps(u"").empty());
  host->tips = 0;
  EXPECT_TRUE(tip_shortcut_caps(u"play").empty());
  host->tips = -1;
  host->kind = 2;
  EXPECT_TRUE(tip_shortcut_caps(u"play").empty());
  host->tips = 1;
  EXPECT_EQ(tip_shortcut_caps(u"play"), (Caps{u"Space"}));
  // Hook and host are global, so both are replaced with neutral ones for later tests.
  set_startup_hook([](const String&) { return String{}; });
  ulra::set_host(std::make_shared<ulra::Host>());
}

}  // namespace
}  // namespace zq
