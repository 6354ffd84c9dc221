// The development checks on builders (a bare watch, a read with no observer), the node's own
// text offset, and the text-measure cache's kit sheet entry.
#include <gtest/gtest.h>

#include "signals/watch.h"
#include "view/measure_cache.h"
#include "view/node_state.h"
#include "view/tree.h"

namespace ulra {
namespace {

// A tree with its checks switched on or off, and the broken rules it reports. The rule hook is
// shared state and captures this object, so only one Checked may live at a time and it must not be
// copied or moved. The destructor clears the hook before the vector it writes to goes away.
struct Checked {
  Tree tree;
  std::vector<std::string> rules;
  Checked(bool checks = true) {
    tree.developer_checks = checks;
    set_rule_hook([this](const std::string& m) { rules.push_back(m); });
  }
  ~Checked() { set_rule_hook(nullptr); }
  View root() { return View::ref_at(tree, 0); }
  StrictCheck& record() { return tree.strict_check_for(); }
};

// Gives a node the source place and name that read messages quote. A builder calls it before its
// first read, since the message is made from what the node holds by then.
void trace(View v, const char* place, std::optional<std::string> name = std::nullopt) {
  node_extra(v.tree->node(v.slot)).trace = TraceRecord{place, std::move(name), {}};
}

TEST(BuildChecks, AReadWithNoObserverIsReportedOncePerPlaceWithTheNodesName) {
  Checked c;
  Signal<int> s{1};
  auto reader = [&](const char* place, std::optional<std::string> name) {
    // The place and the name are copied because this builder runs after reader has returned; the
    // signal is captured by reference and outlives it.
    return [&, place, name](View v) {
      trace(v, place, name);
      (void)s.get();
      (void)s.get();
    };
  };
  c.root().child(reader("app/src/card.mbt:7:3-7:20@app", "card"));
  c.root().child(reader("app/src/card.mbt:7:3-7:20@app", "card"));  // same place: once
  c.root().child(reader("app/src/list.mbt:2:1-2:9@app", std::nullopt));
  c.root().child(reader("app/src/list_test.mbt:5:1-5:9@app", std::nullopt));
  // Four builders read twice each, but the first two share a place, so eight reads leave three
  // messages.
  const std::vector<std::string>& m = c.record().read_messages;
  ASSERT_EQ(m.size(), 3u);
  EXPECT_NE(m[0].find("[STRICT_READ_UNTRACKED]"), std::string::npos);
  // The place app/src/card.mbt:7:3-7:20@app is shown as the part after the @, a slash, the path
  // and the starting line; columns are dropped.
  EXPECT_NE(m[0].find("app/app/src/card.mbt:7 (for card);"), std::string::npos);
  EXPECT_NE(m[1].find("app/app/src/list.mbt:2;"), std::string::npos);
  EXPECT_EQ(m[1].find("(for"), std::string::npos);
  // The test source's read is recorded, but only the two others are broken rules.
  EXPECT_EQ(c.rules.size(), 2u);
}

TEST(BuildChecks, ReadsThatAreTrackedUntrackedOrNotPartOfTheBuildAreNotReported) {
  struct Case {
    const char* name;
    bool checks;
    std::function<void(View, Signal<int>&)> build;
  };
  const Case cases[] = {
      {"checks off", false, [](View, Signal<int>& s) { (void)s.get(); }},
      {"untracked", true, [](View, Signal<int>& s) { untracked([&] { (void)s.get(); }); }},
      {"a handler's set-up", true, [](View v, Signal<int>& s) { v.owns([&] { (void)s.get(); }); }},
      {"inside a watch's run", true,
       [](View, Signal<int>& s) {
         // While run executes its function the watch is the observer, so this read is tracked.
         Watch w = watch([] {});
         w.run([&] { (void)s.get(); });
       }},
      {"under a structure child", true,
       [](View v, Signal<int>& s) { v.structure_child().child([&](View) { (void)s.get(); }); }},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    Checked c(k.checks);
    Signal<int> s{1};
    c.root().child([&](View v) {
      // This place is reported in the test above, so the silence here comes from the case and not
      // from the place.
      trace(v, "app/src/card.mbt:7:3-7:20@app");
      k.build(v, s);
    });
    EXPECT_TRUE(c.record().read_messages.empty());
    EXPECT_TRUE(c.rules.empty());
  }
}

TEST(BuildChecks, ABareWatchInABuilderIsReportedOnceAndHooksComeBackAfter) {
  Checked c;
  // Keeps the watches alive to the end of the test. Being declared after c, it is destroyed before
  // the tree.
  std::vector<Watch> keep;
  auto bare = [&](View) { keep.push_back(watch([] {})); };
  c.root().child(bare);
  c.root().child(bare);  // the same place
  c.root().child_mounted([&](View v) {
    // This call stands on another source line than the one in bare, so it counts as a second
    // place.
    keep.push_back(watch([] {}));
    (void)v;
  });
  c.root().child([&](View v) { v.owns([&] { keep.push_back(watch([] {})); }); });  // owned
  const std::vector<std::string>& m = c.record().effect_messages;
  // The plain child's place once, the mounted child's place once; the owned watch is not
  // part of the build.
  ASSERT_EQ(m.size(), 2u);
  EXPECT_EQ(m[0].rfind("[EFFECT_IN_VIEW] Bare @signals.effect created while constructing", 0), 0u);
  EXPECT_NE(m[0].find("build_checks_test.cpp:"), std::string::npos);
  // The hooks and marks are shared state that must be at rest once a build ends; left set, they
  // would carry the build's checks over to code outside it.
  EXPECT_EQ(effect_hook, nullptr);
  EXPECT_EQ(read_hook, nullptr);
  EXPECT_FALSE(build_marks().building);
  EXPECT_FALSE(build_marks().strict_building);
  // Outside any build a watch is not reported.
  keep.push_back(watch([] {}));
  EXPECT_EQ(m.size(), 2u);
}

TEST(BuildChecks, TheRecordGoesWithItsTreeAndANewTreeInItsPlaceStartsEmpty) {
  std::optional<Tree> t;
  t.emplace();
  t->strict_check_for().read_messages.push_back("old");
  const Tree* where = &*t;
  t.reset();
  t.emplace();  // the same storage, so the same address
  // The next check means something only at an equal address: it shows that a record does not
  // survive to be found again by where its tree stood.
  ASSERT_EQ(&*t, where);
  EXPECT_TRUE(t->strict_check_for().read_messages.empty());
}

TEST(OwnTextOffset, OnlyAPositiveOffsetWithALiveChildCounts) {
  struct Case {
    const char* name;
    double offset;
    int children;  // made under the node
    bool remove_them;
    std::optional<double> expected;
  };
  const Case cases[] = {
      {"pushed down with a child", 6, 1, false, 6.0},  {"no offset", 0, 1, false, std::nullopt},
      {"negative offset", -3, 2, false, std::nullopt}, {"no children", 6, 0, false, std::nullopt},
      {"all children gone", 6, 2, true, std::nullopt},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    Tree t;
    View n = View::ref_at(t, 0).child(nullptr);
    std::vector<View> kids;
    for (int i = 0; i < k.children; ++i) kids.push_back(n.child(nullptr));
    t.node(n.slot).text_offset = k.offset;
    if (k.remove_them) {
      // Only the flag is cleared, without a call to remove(), so the missing offset follows from
      // the flag alone.
      for (View v : kids) t.node(v.slot).alive = false;
    }
    EXPECT_EQ(t.own_text_offset(n.slot), k.expected);
    EXPECT_EQ(t.own_text_offset_of(n.id()), k.expected);
  }
  Tree t;
  View n = View::ref_at(t, 0).child(nullptr);
  n.child(nullptr);
  t.node(n.slot).text_offset = 4;
  // The id is taken while the node lives. With a child and an offset of 4 it would answer 4, so
  // the empty answer comes from the removal.
  NodeId old = n.id();
  n.remove();
  EXPECT_EQ(t.own_text_offset_of(old), std::nullopt);  // a stale id answers none
  EXPECT_EQ(t.own_text_offset(-1), std::nullopt);
}

TEST(MeasureCache, TheKitSheetEntryThenTheFallbackThenNone) {
  MeasureCache cache;
  // The fallback is shared between caches, so it is cleared here and again at the end to keep
  // tests independent.
  set_kit_sheet_fallback(nullptr);
  EXPECT_EQ(kit_sheet_size(cache), std::nullopt);
  set_kit_sheet_fallback([] { return std::optional<std::pair<double, double>>{{3, 4}}; });
  // The entry looks in the cache alone, while the size tries the entry first and then the
  // fallback.
  EXPECT_EQ(kit_sheet_entry(cache), std::nullopt);
  EXPECT_EQ(kit_sheet_size(cache), (std::pair<double, double>{3, 4}));
  // The second and fourth values come back as the pair 120 and 36; the 7 is not part of the
  // answer.
  cache.put("kit-sheet", MeasureEntry{1, 120, 7, 36});
  EXPECT_EQ(kit_sheet_entry(cache), (std::pair<double, double>{120, 36}));
  EXPECT_EQ(kit_sheet_size(cache), (std::pair<double, double>{120, 36}));
  EXPECT_EQ(cache.entries.count("measurekit-sheet"), 1u);
  // The same key replaces the earlier entry, and its leading -1 makes it invalid, so the size
  // returns to the fallback's 3 and 4.
  cache.put("kit-sheet", MeasureEntry{-1, 120, 7, 36});  // let go: not a valid entry
  EXPECT_EQ(kit_sheet_entry(cache), std::nullopt);
  EXPECT_EQ(kit_sheet_size(cache), (std::pair<double, double>{3, 4}));
  set_kit_sheet_fallback(nullptr);
}

}  // namespace
}  // namespace ulra
