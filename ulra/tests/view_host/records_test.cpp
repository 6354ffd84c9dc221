// Window-tree records: keys, reuse of record objects across builds, colliding keys, the
// key index scopes and the small functions beside them.
#include <gtest/gtest.h>

#include <cmath>

#include <memory>
#include <vector>

#include "window/frame_marks.h"
#include "window/window_tree.h"

namespace ulra {
namespace {

struct Records : ::testing::Test {
  void SetUp() override {
    current_window_tree = WindowTree::make();
    record_by_key.clear();
    build_number = 0;
    previous_record_count = 0;
    free_records.clear();
    current_old_view.reset();
  }
  WindowTree& w() { return window_tree(); }
  // One build pass: the key index, the cursor reset, the closure under a root record.
  int32_t build(const std::function<void(int32_t root)>& body) {
    index_records_by_key();
    w().node_count = 0;
    w().open_parent = -1;
    w().key_seed = 17;
    int32_t root = w().push_node(0);
    with_scope(root, [&] { body(root); });
    return root;
  }
  std::vector<UiNode*> objects() {
    std::vector<UiNode*> out;
    for (int32_t i = 0; i < w().node_count; ++i) out.push_back(w().nodes[i].get());
    return out;
  }
};

// The fixture: root; two positional children of kind 1; an explicit key 7 of kind 2; a
// positional grandchild of kind 4 under the first; a positional child built under
// with_key_index(3).
void fixture(int32_t root, std::vector<int32_t>& at) {
  WindowTree& w = window_tree();
  at = {root};
  int32_t a = w.push_node(1);
  at.push_back(a);
  at.push_back(w.push_node(1));
  at.push_back(w.take_pooled_entry(2, true, true, 7));
  with_scope(a, [&] { at.push_back(w.push_node(4)); });
  with_key_index(3, [&] { at.push_back(w.push_node(1)); });
}

TEST_F(Records, KeysOfASmallTree) {
  std::vector<int32_t> at;
  build([&](int32_t root) { fixture(root, at); });
  struct Case {
    const char* name;
    uint32_t key;
    bool positional;
  };
  // Worked out apart from the code, on signed 32-bit words with sign-filling shifts.
  const Case cases[] = {
      {"root", 0x596fd2c0u, false},      {"first", 0x7e9c4c6eu, true},
      {"second", 0x61c9f053u, true},     {"explicit 7", 0x2a838ed0u, false},
      {"grandchild", 0x58cadd62u, true}, {"under key index 3", 0x2cdbd3b2u, true},
  };
  ASSERT_EQ(at.size(), std::size(cases));
  for (size_t i = 0; i < at.size(); ++i) {
    const UiNode& r = w().node(at[i]);
    EXPECT_EQ(r.key, cases[i].key) << cases[i].name;
    EXPECT_EQ(r.positional, cases[i].positional) << cases[i].name;
    EXPECT_EQ(r.slot, at[i]) << cases[i].name;
  }
  EXPECT_EQ(w().key_seed, 17u);  // restored after the key scope
  // Child links in build order.
  const UiNode& root = w().node(0);
  EXPECT_EQ(root.first_child, at[1]);
  EXPECT_EQ(w().node(at[1]).next_sibling, at[2]);
  EXPECT_EQ(w().node(at[2]).next_sibling, at[3]);
  EXPECT_EQ(w().node(at[3]).next_sibling, at[5]);
  EXPECT_EQ(root.last_child, at[5]);
  EXPECT_EQ(w().node(at[4]).parent, at[1]);
}

TEST_F(Records, SecondBuildKeepsObjectsInTheirSlots) {
  std::vector<int32_t> at;
  build([&](int32_t root) { fixture(root, at); });
  std::vector<UiNode*> first = objects();
  w().node(at[4]).laid_width = 42;  // state that lives on the record
  for (int pass = 0; pass < 3; ++pass) {
    build([&](int32_t root) { fixture(root, at); });
    EXPECT_EQ(objects(), first) << "pass " << pass;
  }
  EXPECT_EQ(w().node(at[4]).laid_width, 42);
}

TEST_F(Records, InsertedChildMovesOnlyLaterPositionalKeys) {
  auto children = [&](bool insert_first, bool insert_keyed) {
    std::vector<uint32_t> keys;
    build([&](int32_t) {
      if (insert_first) w().push_node(1);
      if (insert_keyed) w().take_pooled_entry(1, true, true, 99);
      keys.push_back(w().node(w().push_node(1)).key);
      keys.push_back(w().node(w().push_node(1)).key);
      keys.push_back(w().node(w().take_pooled_entry(1, true, true, 5)).key);
    });
    return keys;
  };
  std::vector<uint32_t> plain = children(false, false);
  std::vector<uint32_t> shifted = children(true, false);
  EXPECT_NE(shifted[0], plain[0]);
  EXPECT_NE(shifted[1], plain[1]);
  EXPECT_EQ(shifted[2], plain[2]);  // the explicit key does not depend on position
  EXPECT_EQ(children(false, true), plain);
}

TEST_F(Records, RecordFollowsItsKeyWhenSiblingsAreInserted) {
  UiNode* keyed = nullptr;
  build([&](int32_t) {
    w().push_node(1);
    keyed = w().nodes[w().take_pooled_entry(2, true, true, 5)].get();
  });
  int32_t now = -1;
  build([&](int32_t) {
    w().push_node(1);
    w().push_node(1);
    w().push_node(1);
    now = w().take_pooled_entry(2, true, true, 5);
  });
  EXPECT_EQ(w().nodes[now].get(), keyed);
}

TEST_F(Records, CollidingTopLevelRecordsKeepTheirObjects) {
  // Two top-level records of one kind under one seed always share a key.
  auto top_level = [&] {
    index_records_by_key();
    w().node_count = 0;
    w().open_parent = -1;
    w().key_seed = 17;
    int32_t a = w().push_node(5);
    int32_t b = w().push_node(5);
    return std::make_pair(a, b);
  };
  auto [a, b] = top_level();
  EXPECT_EQ(w().node(a).key, w().node(b).key);
  EXPECT_EQ(w().node(a).key, 0x711e9bfu);
  UiNode* first = w().nodes[a].get();
  UiNode* second = w().nodes[b].get();
  first->laid_height = 1;
  second->laid_height = 2;
  for (int pass = 0; pass < 4; ++pass) {
    auto [a2, b2] = top_level();
    EXPECT_EQ(w().nodes[a2].get(), first) << "pass " << pass;
    EXPECT_EQ(w().nodes[b2].get(), second) << "pass " << pass;
  }
  EXPECT_EQ(record_by_key.find(first->key), first);
}

TEST_F(Records, ChurnIsBoundedAndStaleRecordsGoBack) {
  // Every build uses new explicit keys: spare records may be held back, but `nodes` stays
  // within twice the previous build plus 256.
  for (int pass = 0; pass < 20; ++pass) {
    build([&](int32_t) {
      for (int i = 0; i < 100; ++i) w().take_pooled_entry(1, true, true, pass * 1000 + i + 1);
    });
    EXPECT_LE(w().nodes.size(), 2u * 101 + 256);
  }
}

TEST_F(Records, KeyIndexSeeds) {
  uint32_t seen = 0;
  with_key_index(0, [&] { seen = w().key_seed; });
  uint32_t again = 0;
  with_key_index(0, [&] { again = w().key_seed; });
  EXPECT_EQ(seen, again);
  EXPECT_NE(seen, 17u);
  with_key_index(1, [&] {
    uint32_t outer = w().key_seed;
    with_key_index(2, [] {});
    EXPECT_EQ(w().key_seed, outer);
  });
  EXPECT_EQ(w().key_seed, 17u);
  EXPECT_TRUE(w().key_seed_stack.empty());
}

TEST_F(Records, KeyContexts) {
  w().id_map[4] = WindowTree::IdEntry{u"", std::nullopt};
  w().id_map[5] = WindowTree::IdEntry{u"x", std::nullopt};
  EXPECT_EQ(w().key_contexts(4), (std::vector<std::string>{"Field", "FieldEmpty"}));
  EXPECT_EQ(w().key_contexts(5), (std::vector<std::string>{"Field"}));
  EXPECT_TRUE(w().key_contexts(6).empty());
}

TEST(SmallFunctions, TextOpticalOffset) {
  struct Case {
    const char16_t* text;
    double size, baseline, box, want;
  };
  const Case cases[] = {
      {u"Hi", 20, 10, 20, 0.18 * 20},            // clamped above
      {u"Hi", 20, 14, 20, 20 * 0.3575 - 4},      // Latin: 0.3575 of the size
      {u"\u4e2d", 20, 14, 20, 10 - (14 - 7.6)},  // CJK: 0.38
      {u"Hi", 20, 30, 20, -0.18 * 20},           // clamped below
      {u"Hi", 0, 10, 20, 0},
      {u"Hi", 20, 10, 0, 0},
  };
  for (const Case& c : cases) {
    EXPECT_NEAR(text_optical_offset(c.text, c.size, c.baseline, c.box), c.want, 1e-9)
        << static_cast<int>(c.text[0]) << " " << c.baseline;
  }
}

TEST(SmallFunctions, ClampToInt) {
  EXPECT_EQ(clamp_to_int(NAN), 0);
  EXPECT_EQ(clamp_to_int(1e20), 2147483647);
  EXPECT_EQ(clamp_to_int(-1e20), -2147483647 - 1);
  EXPECT_EQ(clamp_to_int(-3.7), -3);
}

}  // namespace
}  // namespace ulra
