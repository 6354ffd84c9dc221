// Read-back of laid-out values and the small window-tree services.
#include <gtest/gtest.h>

#include "app/readback.h"
#include "app/tree_services.h"
#include "text/text_engine.h"
#include "ulra/testing/test_host.h"
#include "view/binding.h"
#include "view/view_reads.h"
#include "window/side_tables.h"
#include "window/window_tree.h"
#include "words/text_block.h"
#include "words/watch_words.h"

namespace ulra {
namespace {

struct Readback : ::testing::Test {
  std::vector<ReadbackNode> nodes;
  std::vector<std::string> marked;
  std::map<String, int32_t> versions;
  void SetUp() override {
    readback_reset();
    ReadbackHooks& h = readback_hooks();
    h.nodes = [this] { return nodes; };
    h.mark_layout_dirty_for = [this](const std::string& r) { marked.push_back(r); };
    h.words_version = [this](const String& t) -> std::optional<int32_t> {
      auto it = versions.find(t);
      if (it == versions.end()) return std::nullopt;
      return it->second;
    };
  }
  void TearDown() override { readback_reset(); }
  // One tree pass: the build's reads, then the checks after layout.
  std::vector<std::string> pass(const std::function<void()>& build) {
    begin_readback_pass();
    build();
    std::vector<std::string> r = readback_left_out();
    for (const std::string& s : readback_value()) r.push_back(s);
    return r;
  }
  ReadbackNode box(int32_t key, LaidRect r) {
    ReadbackNode n;
    n.key = key;
    n.has_parent = true;
    n.rect = r;
    return n;
  }
};

TEST_F(Readback, AChangedRectAsksForAnotherLayoutOnceAndAnUnchangedOneDoesNot) {
  nodes = {box(7, {0, 0, 100, 20})};
  // The first read answers none (never laid): the rect now known is a change.
  EXPECT_EQ(pass([] { laid_rect(7, "a.cpp:1"); }),
            std::vector<std::string>{"laid_rect of box 7, read at a.cpp:1"});
  EXPECT_TRUE(pass([] { EXPECT_EQ(laid_rect(7, "a.cpp:1")->w, 100); }).empty());
  // Read twice in one pass: the first answer counts, the later place is not kept.
  nodes = {box(7, {0, 0, 120, 20})};
  EXPECT_EQ(pass([] {
              laid_rect(7, "a.cpp:1");
              laid_rect(7, "b.cpp:2");
              laid_size(7, "c.cpp:3");
            }),
            (std::vector<std::string>{"laid_rect of box 7, read at a.cpp:1",
                                      "laid_size of box 7, read at c.cpp:3"}));
  EXPECT_EQ(marked.size(), 3u);
}

TEST_F(Readback, ABoxNoLongerReadIsNoLongerWatched) {
  nodes = {box(3, {1, 2, 3, 4})};
  pass([] { laid_rect(3, "p"); });
  EXPECT_TRUE(readback_tables().laid_rects.count(3));
  pass([] {});
  EXPECT_FALSE(readback_tables().watched_boxes.count(3));
  EXPECT_FALSE(readback_tables().laid_rects.count(3));
}

TEST_F(Readback, LeftOutAndWordsReadsNameTheirBoxAndText) {
  ReadbackNode n = box(12, {});
  n.laid = false;
  n.parent_leaves_out = true;
  nodes = {n};
  versions[u"hello"] = 2;
  std::vector<std::string> r = pass([] {
    record_left_out(12, false, "v.cpp:9");
    record_words_of(u"hello", 1, false);
    record_words_of(u"gone", 0, true);
  });
  EXPECT_EQ(r, (std::vector<std::string>{"left_out of box 12, read at v.cpp:9",
                                         "words_of \"hello\" (laid out or gone)",
                                         "words_shape_of \"gone\" (laid out or gone)"}));
  EXPECT_TRUE(readback_tables().left_out_boxes.count(12));
  EXPECT_TRUE(pass([] { record_words_of(u"hello", 2, false); }).empty());
}

// The words watch is the version source of the words reads: a read of a key whose record's
// text changed by the next check asks for another layout; one that moved no word does not.
TEST_F(Readback, WordsReadsCompareTheWatchKeysVersion) {
  auto host = testing::install_test_host();
  reset_text_engine();
  WordsWatchState st;
  st.on_read = [](const String& key, int32_t version, bool shape) {
    record_words_of(key, version, shape);
  };
  readback_hooks().words_version = [&st](const String& key) { return st.version_of(key); };
  std::vector<WatchTreeNode> nodes(2);
  nodes[0].children = {1};
  nodes[0].watch = WordsWatch{u"title"};
  nodes[1].kind = kRichNodeKind;
  auto laid = [](const String& text) {
    TextBlock b;
    WordsRun r;
    r.text = text;
    b.runs.push_back(r);
    return TextBlock::laid_at(b, 1e9);
  };
  nodes[1].laid = laid(u"a");
  watch_words(st, nodes);
  // Read while built; the layout after it lays the same words: nothing to do.
  EXPECT_TRUE(pass([&] {
                watch_words(st, nodes);
                ASSERT_TRUE(words_of(st, u"title"));
              }).empty());
  // Read, then laid out with other words.
  EXPECT_EQ(pass([&] {
              words_shape_of(st, u"title");
              nodes[1].laid = laid(u"b");
              watch_words(st, nodes);
            }),
            (std::vector<std::string>{"words_shape_of \"title\" (laid out or gone)"}));
  // A key nothing watches any more reads none, and its reader is told it went.
  EXPECT_EQ(pass([&] {
              words_of(st, u"title");
              nodes[0].watch.reset();
              watch_words(st, nodes);
            }),
            (std::vector<std::string>{"words_of \"title\" (laid out or gone)"}));
  EXPECT_FALSE(words_of(st, u"title"));
}

// View code's reads of a node's box: the answer is the box as placed now, the check holds it
// against the box after the next layout, keyed by the node's stable id; a node read no more is
// no longer watched, and one removed after its read reads as gone.
TEST_F(Readback, AViewNodesBoxReadIsHeldAgainstTheLayoutAfterIt) {
  readback_install();
  Tree tree;
  View root = tree.root_view();
  set_row(root, true);
  Signal<std::optional<double>> first{std::optional<double>(30.0)};
  root.child(
      [&](View v) { set_width(v, Live<std::optional<double>>::by([&] { return first.get(); })); });
  View second = root.child([](View v) { v.child([](View) {}); });
  set_width(second, std::optional<double>(50.0));
  tree.frame(0);
  const std::string box = std::to_string(stable_id_of(second.id()));
  auto read_both = [&] {
    std::optional<Rect> r = laid_rect(second);
    std::optional<LaidSize> s = laid_size(second);
    return std::make_pair(r, s);
  };
  EXPECT_TRUE(pass([&] {
                auto [r, s] = read_both();
                ASSERT_TRUE(r && s);
                EXPECT_EQ(r->x, 30);
                EXPECT_EQ(s->width, 50);
              }).empty())
      << "unchanged";
  // Read, then moved by its neighbour before the check: only the place changed.
  begin_readback_pass();
  read_both();
  first.set(std::optional<double>(45.0));
  tree.frame(16);
  std::vector<std::string> reasons = readback_value();
  ASSERT_EQ(reasons.size(), 1u);
  EXPECT_EQ(reasons[0].rfind("laid_rect of box " + box + ", read at ", 0), 0u) << reasons[0];
  EXPECT_NE(reasons[0].find("readback_test.cpp:"), std::string::npos) << reasons[0];
  // Not read in a pass: neither watched nor kept.
  EXPECT_TRUE(pass([] {}).empty());
  EXPECT_FALSE(readback_tables().watched_boxes.count(stable_id_of(second.id())));
  EXPECT_TRUE(readback_tables().view_boxes.empty());
  // Read, then removed: both reads see it gone.
  begin_readback_pass();
  read_both();
  second.remove();
  tree.frame(32);
  EXPECT_EQ(readback_value().size(), 2u);
}

TEST(TreeServices, NextDue) {
  struct Case {
    double tree, window, answer;
  } cases[] = {{500, 300, 300}, {500, -1, 500}, {-1, -1, -1}, {-1, 40, 40}, {200, 300, 200}};
  for (const Case& c : cases) EXPECT_EQ(next_due(c.tree, c.window), c.answer);
}

TEST(TreeServices, BlendRectMovesFromTheWeightedMeanToTheTarget) {
  std::map<int32_t, std::array<double, 4>> rects{
      {1, {0, 0, 10, 10}}, {2, {40, 0, 30, 10}}, {3, {100, 0, 50, 10}}};
  auto rect_of = [&](int32_t s) -> std::optional<std::array<double, 4>> {
    if (!rects.count(s)) return std::nullopt;
    return rects[s];
  };
  auto r = blend_rect({{1, 1}, {2, 3}}, 3, 0.5, rect_of);
  ASSERT_TRUE(r);
  EXPECT_DOUBLE_EQ((*r)[0], 65);
  EXPECT_DOUBLE_EQ((*r)[2], 37.5);
  auto zero = blend_rect({{1, 0}, {2, 0}}, 3, 0.2, rect_of);
  EXPECT_EQ(*zero, rects[3]);
  EXPECT_FALSE(blend_rect({{1, 1}}, 9, 0.5, rect_of));
}

TEST(TreeServices, ListKeysScrollByLinesPagesAndEnds) {
  std::vector<std::string> did;
  ListKeyOps& o = list_key_ops();
  o.exists = [](uint32_t l) { return l == 4; };
  o.viewport = [](uint32_t) { return 300.0; };
  o.scroll_by = [&](uint32_t, double by) { did.push_back(std::to_string(int(by))); };
  o.jump = [&](uint32_t, bool end) { did.push_back(end ? "end" : "home"); };
  o.wheel_motion = [&](uint32_t) { did.push_back("motion"); };
  for (int32_t key : {5, 6, 8, 9, 15, 16}) EXPECT_TRUE(list_key(4, key));
  EXPECT_FALSE(list_key(4, 7));
  EXPECT_FALSE(list_key(5, 5));
  EXPECT_EQ(did, (std::vector<std::string>{"-40", "motion", "40", "motion", "home", "motion", "end",
                                           "motion", "-260", "motion", "260", "motion"}));
  list_key_ops() = ListKeyOps{};
}

TEST(TreeServices, ChildPositionsAndPathValues) {
  WindowTree w;
  for (int i = 0; i < 4; ++i) w.nodes.push_back(std::make_unique<UiNode>());
  w.nodes[0]->first_child = 1;
  w.nodes[1]->parent = 0;
  w.nodes[1]->next_sibling = 2;
  w.nodes[2]->parent = 0;
  w.nodes[2]->first_child = 3;
  w.nodes[3]->parent = 2;
  EXPECT_EQ(child_position(w, 2), 1);
  EXPECT_EQ(path_values(w, 3), (std::vector<int32_t>{0, 1}));
}

}  // namespace
}  // namespace ulra
