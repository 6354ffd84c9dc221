// The picked words of a view tree: the published value, the scopes it spans, the focus end's
// node, the menu a provider offers and the marks.
#include "input/tree_picked.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "input/selection.h"
#include "ulra/testing/test_host.h"
#include "view/binding.h"
#include "window_host/window_host.h"

namespace ulra {
namespace {

WordsKey key_of(View v) {
  WordsKey k;
  k.kind = WordsKey::keyed;
  k.keyed_node = v.id();
  return k;
}

// A scope holding two words nodes a and b, b after a in path order; c outside the scope.
struct TreePicked : ::testing::Test {
  std::shared_ptr<testing::TestHost> host = testing::install_test_host();
  std::shared_ptr<Tree> tree = std::make_shared<Tree>();
  View scope, a, b, c;
  void SetUp() override {
    current_selection = std::make_shared<SelectionWindow>();
    pick_scope_map() = PickScopeMap{};
    current_view_tree = tree;
    scope = tree->root_view().child([](View) {});
    a = scope.child([](View) {});
    b = scope.child([](View) {});
    c = tree->root_view().child([](View) {});
    register_pick_scope(scope);
    for (View v : {a, b, c}) note_pick_scope(key_of(v), v);
    TextSelection& s = text_selection();
    s.owner.view = true;
    s.generation = 3;
  }
  void TearDown() override {
    current_view_tree.reset();
    current_selection.reset();
  }
  // Runs over a and b ("hello" [1, 4), "world" [0, 2)), the anchor in a and the focus in b,
  // or the other way round.
  void pick(bool anchor_after_focus, int32_t b_end = 2) {
    TextSelection& s = text_selection();
    s.picked = {{key_of(b), PickedRun{0, b_end, u"world", {2}}},
                {key_of(a), PickedRun{1, 4, u"hello", {1}}}};
    SelectionPoint in_a{key_of(a), 1, {1}}, in_b{key_of(b), b_end, {2}};
    s.anchor = anchor_after_focus ? in_b : in_a;
    s.focus = anchor_after_focus ? in_a : in_b;
  }
};

TEST_F(TreePicked, TheRecordNamesTheTextTheScopesAndTheFocusNode) {
  pick(false);
  std::optional<PickedWords> w = picked_words_record();
  ASSERT_TRUE(w);
  EXPECT_EQ(w->text, u"ell\nwo");
  EXPECT_EQ(w->scopes, std::vector<NodeId>{scope.id()});
  EXPECT_FALSE(w->anchor_after_focus);
  EXPECT_EQ(w->focus_node, b.id());  // the last run in path order
  EXPECT_EQ(w->generation, 3);
  // With the anchor after the focus, the focus is in the first run in path order.
  pick(true);
  w = picked_words_record();
  ASSERT_TRUE(w);
  EXPECT_TRUE(w->anchor_after_focus);
  EXPECT_EQ(w->focus_node, a.id());
  refresh_picked();
  ASSERT_TRUE(picked_words().get());
  EXPECT_EQ(picked_words().get()->focus_node, a.id());
}

TEST_F(TreePicked, NothingIsPublishedForEmptyRunsWhileWideningOrOutsideAViewTree) {
  struct Case {
    const char* name;
    std::function<void()> set;
  } cases[] = {
      {"every run empty",
       [] {
         for (auto& r : text_selection().picked) r.second.end = r.second.start;
       }},
      {"a drag widens the selection", [] { text_selection().selecting = true; }},
      {"a window-tree selection", [] { text_selection().owner.view = false; }},
      {"the focus run was never drawn", [] { pick_scope_map() = PickScopeMap{}; }},
  };
  for (const Case& c : cases) {
    SetUp();
    pick(false);
    c.set();
    refresh_picked();
    EXPECT_FALSE(picked_words_record()) << c.name;
    EXPECT_FALSE(picked_words().get()) << c.name;
  }
}

TEST_F(TreePicked, PastTheLimitKeysWithoutAPickedRunAreLetGo) {
  pick(false);
  // a, b and c are noted; fill up to the limit with keys of no picked run.
  for (int32_t i = 0; pick_scope_map().entries.size() < kPickScopeLimit; ++i) {
    WordsKey k;
    k.kind = WordsKey::run;
    k.id = 1000 + i;
    note_pick_scope(k, c);
  }
  EXPECT_EQ(pick_scope_map().entries.size(), kPickScopeLimit);
  WordsKey extra;
  extra.kind = WordsKey::run;
  extra.id = 5;
  note_pick_scope(extra, c);  // the 513th
  ASSERT_EQ(pick_scope_map().entries.size(), 2u);
  EXPECT_TRUE(pick_scope_map().find(key_of(a)));
  EXPECT_TRUE(pick_scope_map().find(key_of(b)));
  // Noting a key again replaces its entry in place.
  note_pick_scope(key_of(a), c);
  EXPECT_EQ(pick_scope_map().find(key_of(a))->node, c.id());
  EXPECT_FALSE(pick_scope_map().find(key_of(a))->scope);
}

TEST_F(TreePicked, TheMenuOnTouchIsTheNearestProvidersFirstEightCleanNames) {
  pick(false);
  register_menu_provider(scope, [](const PickedWords& w) {
    std::vector<String> names;
    for (int i = 0; i < 10; ++i) names.push_back(String(u"cmd") + static_cast<char16_t>(u'0' + i));
    names[3] = u"two\nlines";
    names[5] = u"";
    EXPECT_EQ(w.text, u"ell\nwo");
    return names;
  });
  EXPECT_TRUE(picked_menu_items().empty());  // not in touch mode
  text_selection().touch_mode = true;
  std::vector<String> got = picked_menu_items();
  ASSERT_EQ(got.size(), 8u);
  EXPECT_EQ(got[2], u"cmd2");
  EXPECT_EQ(got[3], u"cmd4");
  EXPECT_EQ(got[7], u"cmd9");
  // A nearer provider wins.
  register_menu_provider(b, [](const PickedWords&) { return std::vector<String>{u"copy"}; });
  EXPECT_EQ(picked_menu_items(), std::vector<String>{u"copy"});
}

TEST_F(TreePicked, TheFocusMarkIsReadAtTheNearestMarkedNode) {
  pick(false);
  text_selection().touch_mode = true;
  EXPECT_FALSE(picked_focus_marked());
  register_focus_mark(scope, 1);
  EXPECT_TRUE(picked_focus_marked());
  register_focus_mark(b, 0);  // nearer, and not 1
  EXPECT_FALSE(picked_focus_marked());
  text_selection().touch_mode = false;
  register_focus_mark(b, 1);
  EXPECT_FALSE(picked_focus_marked());
}

}  // namespace
}  // namespace ulra
