// Made nodes and made rows: reuse across frames by record identity, invalidation by what a
// fill read, the reasons a subtree is not kept, scoped reuse, eviction, and the driver names
// of records.
#include <gtest/gtest.h>

#include "made/made.h"
#include "made_frames.h"
#include "signals/signal.h"

namespace ulra {
namespace {

// Counts how often fills run over successive frames, which tells a subtree put back from its
// record apart from one built again. A test's build lambda asks for made nodes or rows, and state
// it captures by reference is changed between frames to provoke a refill. What became of a subtree
// is then looked up by key through made_record, while made_state holds the flags and counts that
// steer reuse. The last test leaves reuse aside and covers driver names and visibility.
MadeNodeArgs node_args(int32_t id) {
  MadeNodeArgs a;
  a.id = id;
  a.label = "card";
  return a;
}

TEST(MadeNodes, AnUnchangedFillIsPutBackAsTheSameRecordsAndAReadChangeFillsAgain) {
  MadeFrames f;
  Signal<int> shown{1};
  int fills = 0;
  auto build = [&] {
    make_made_node(f.tree(), node_args(5), [&] {
      // The read below goes through get() inside the fill, which makes the signal one of this
      // record's reads, so setting it later forces a refill.
      ++fills;
      (void)shown.get();
      f.tree().push_node(1);
      f.tree().push_node(1);
    });
  };
  f.frame(build);  // the first frame keeps nothing
  EXPECT_EQ(fills, 1);
  std::vector<UiNode*> first = f.records();
  ASSERT_EQ(first.size(), 4u);  // root, container, two words
  f.frame(build);
  EXPECT_EQ(fills, 1);
  // The vectors hold node pointers, so equality means the very same objects in the same order, not
  // merely equal content.
  EXPECT_EQ(f.records(), first);
  EXPECT_EQ(made_state().kept, 1);
  EXPECT_EQ(made_step_name(*made_record(MadeKey{5, -1})), "part card");
  // Identity alone is not enough: the links must be right again after the reuse. Root 0 holds
  // container 1, whose words are 2 and 3.
  EXPECT_EQ(f.tree().node(1).parent, 0);
  EXPECT_EQ(f.tree().node(1).first_child, 2);
  EXPECT_EQ(f.tree().node(2).next_sibling, 3);
  EXPECT_EQ(f.tree().node(0).first_child, 1);
  shown.set(2);
  // The flag is up as soon as the signal is set, before the next frame runs.
  EXPECT_TRUE(made_state().changed);
  f.frame(build);
  EXPECT_EQ(fills, 2);
  f.frame(build);
  EXPECT_EQ(fills, 2);
}

TEST(MadeNodes, FillsThatCannotBeRepeatedAreRebuiltWithTheirReason) {
  struct Case {
    const char* name;
    // Chooses make_made_row over make_made_node. The list case appears under both because only the
    // row refuses a list.
    bool row;
    std::function<void(WindowTree&)> fill;
    // Empty means the subtree may be kept, so one fill serves both frames; with a reason the fill
    // runs in both, giving 2.
    std::string reason;
  };
  const Case cases[] = {
      {"plain", false, [](WindowTree& w) { w.push_node(1); }, ""},
      {"a layer", false, [](WindowTree& w) { ++w.layer_count; }, "a layer opened"},
      {"something told outside", false, [](WindowTree& w) { w.tells.emplace_back(1, [] {}); },
       "what it tells outside"},
      {"a list in a made node", false, [](WindowTree& w) { w.push_node(2); }, ""},
      {"a list in a row", true, [](WindowTree& w) { w.push_node(2); }, "a list of its own"},
      {"a scroll box", false, [](WindowTree& w) { w.node(w.push_node(0)).scrolls = true; },
       "what scrolls in it"},
      {"a record of it held elsewhere", false,
       [](WindowTree& w) {
         int32_t i = w.push_node(1);
         // Pointing the new node at root 0 gives a node of this record a parent outside it.
         w.node(i).parent = 0;
       },
       "a node of it held elsewhere"},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    MadeFrames f;
    int fills = 0;
    auto build = [&] {
      if (k.row) {
        MadeRowSource src;
        src.list_key_id = 9;
        src.row = 0;
        src.item = MadeItem::of(1);
        src.build = [&](double, double, double) {
          ++fills;
          int32_t at = f.tree().push_node(0);
          with_scope(at, [&] { k.fill(f.tree()); });
          return std::pair<int32_t, double>{at, 20.0};
        };
        make_made_row(f.tree(), src, 0, 0, 300);
      } else {
        make_made_node(f.tree(), node_args(5), [&] {
          ++fills;
          k.fill(f.tree());
        });
      }
    };
    f.frame(build);
    f.frame(build);
    // A row is filed under its list_key_id and row number, a made node under its id and -1.
    MadeRecord* r = made_record(k.row ? MadeKey{9, 0} : MadeKey{5, -1});
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(r->reason, k.reason);
    EXPECT_EQ(fills, k.reason.empty() ? 1 : 2);
  }
}

TEST(MadeNodes, ANestedRecordIsPutBackWithItsParentAndItsChangeRefillsBoth) {
  MadeFrames f;
  Signal<int> inner_read{0};
  int outer = 0, inner = 0;
  auto build = [&] {
    make_made_node(f.tree(), node_args(1), [&] {
      ++outer;
      f.tree().push_node(1);
      make_made_node(f.tree(), node_args(2), [&] {
        ++inner;
        (void)inner_read.get();
        f.tree().push_node(1);
      });
    });
  };
  f.frame(build);
  std::vector<UiNode*> first = f.records();
  f.frame(build);
  EXPECT_EQ(outer, 1);
  EXPECT_EQ(inner, 1);
  EXPECT_EQ(f.records(), first);
  // Index 3 follows from the push order: root 0, outer container 1, its word 2, then the inner
  // container, with its own word at 4.
  EXPECT_EQ(made_record(MadeKey{2, -1})->start, 3);
  // Only the inner fill reads this signal, yet the outer one must run too, since putting the outer
  // record back whole would bring the stale inner nodes with it.
  inner_read.set(1);
  f.frame(build);
  EXPECT_EQ(outer, 2);
  EXPECT_EQ(inner, 2);
  EXPECT_EQ(f.records().size(), first.size());
  f.frame(build);
  EXPECT_EQ(outer, 2);
  EXPECT_EQ(inner, 2);
}

TEST(MadeNodes, ScopedReuseAndTheFirstFrame) {
  struct Case {
    const char* name;
    bool pinned, scoped_only;
    bool dirty, scoped, scope_only;
    // Names the island that changed. The node under test has id 5, so 9 is a change elsewhere and
    // leaves it kept, while 5 or -1 (any island) fills it again.
    int32_t scope_key;
    bool reused;
  };
  const Case cases[] = {
      {"plain, nothing changed", false, false, false, false, false, -1, true},
      {"plain, something changed", false, false, true, false, false, -1, false},
      {"island, a change elsewhere", true, false, true, true, false, 9, true},
      {"island, a change in it", true, false, true, true, false, 5, false},
      {"island, a change in any island", true, false, true, true, false, -1, false},
      {"scoped only, nothing changed", false, true, false, false, false, -1, false},
      {"scoped only, another island rebuilt alone", false, true, true, true, true, 9, true},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    MadeFrames f;
    int fills = 0;
    MadeNodeArgs a = node_args(5);
    a.pinned = k.pinned;
    a.scoped_only = k.scoped_only;
    auto build = [&] {
      make_made_node(f.tree(), a, [&] {
        ++fills;
        f.tree().push_node(1);
      });
    };
    f.frame(build);
    EXPECT_EQ(fills, 1);
    // The flags are set directly and the build is started without f.frame, so the build gets
    // exactly the combination in the table.
    MadeState& s = made_state();
    s.dirty = k.dirty;
    s.scoped = k.scoped;
    s.scope_only = k.scope_only;
    s.scope_key = k.scope_key;
    ++f.w->frame_count;
    f.w->frame_running = f.w->building = true;
    begin_build(f.tree(), 800, 600, build);
    f.w->frame_running = f.w->building = false;
    EXPECT_EQ(fills, k.reused ? 1 : 2);
    // made_state() is not part of f, so the flags are cleared here rather than left for the next
    // case.
    s.dirty = s.scoped = s.scope_only = false;
    s.scope_key = -1;
  }
}

TEST(MadeNodes, AReadOfAKeptIslandChangedLaterInTheSameBuildIsReported) {
  MadeFrames f;
  std::vector<std::string> reports;
  made_state().report = [&](const std::string& m) { reports.push_back(m); };
  Signal<int> read_by_island{0};
  bool write_in_b = false;
  auto build = [&] {
    MadeNodeArgs a = node_args(1);
    a.pinned = true;
    make_made_node(f.tree(), a, [&] {
      (void)read_by_island.get();
      f.tree().push_node(1);
    });
    // Order matters: the island comes first in the build, so it has already been put back when
    // this fill writes the signal it read.
    make_made_node(f.tree(), node_args(2), [&] {
      // untracked() fetches the old value without making this fill a reader of it, and adding 1
      // ensures that the value really changes.
      if (write_in_b) read_by_island.set(read_by_island.untracked() + 1);
      f.tree().push_node(1);
    });
  };
  f.frame(build);
  made_state().dirty = true;  // the second part fills again, the island is kept
  write_in_b = true;
  f.frame(build);
  ASSERT_EQ(reports.size(), 1u);
  // rfind with position 0 can only match at the start, so this is a prefix test; the rest of the
  // message names the place of the write.
  EXPECT_EQ(reports[0].rfind("what an old view read changed as the frame was built, set at ", 0),
            0u);
  EXPECT_NE(reports[0].find("made_test.cpp"), std::string::npos);
  // A record that the build has not used yet this frame is not reported.
  reports.clear();
  write_in_b = false;
  ++f.w->frame_count;
  f.w->frame_running = f.w->building = true;
  give_back_made(f.tree());
  read_by_island.set(10);
  f.w->frame_running = f.w->building = false;
  EXPECT_TRUE(reports.empty());
}

TEST(MadeRows, ARowIsPutBackWhileItsItemAndWidthStayAndIsDroppedWhenUnused) {
  MadeFrames f;
  int builds = 0;
  int item = 1;
  double width = 300;
  bool show_row = true;
  auto build = [&] {
    if (!show_row) return;
    MadeRowSource src;
    src.list_key_id = 3;
    src.row = 4;
    src.item = MadeItem::of(item);
    src.build = [&](double, double, double) {
      ++builds;
      int32_t at = f.tree().push_node(0);
      with_scope(at, [&] { f.tree().push_node(1); });
      return std::pair<int32_t, double>{at, 24.0};
    };
    std::pair<int32_t, double> got = make_made_row(f.tree(), src, 0, 0, width);
    // Also checked on frames that put the row back, where src.build does not run and 24.0 has to
    // come from the record.
    EXPECT_EQ(got.second, 24.0);
  };
  f.frame(build);
  f.frame(build);
  EXPECT_EQ(builds, 1);
  // The item is made anew from this variable in each build, so reuse rests on equal values: 1
  // twice gives one build, 2 gives the second.
  item = 2;
  f.frame(build);
  EXPECT_EQ(builds, 2);
  // The width is passed beside the source rather than in it, and still decides reuse: 300 to 280
  // gives the third build.
  width = 280;
  f.frame(build);
  EXPECT_EQ(builds, 3);
  f.frame(build);
  EXPECT_EQ(builds, 3);
  ASSERT_NE(made_record(MadeKey{3, 4}), nullptr);
  // One frame that does not ask for the row is enough to drop its record.
  show_row = false;
  f.frame(build);
  EXPECT_EQ(made_record(MadeKey{3, 4}), nullptr);
}

TEST(BuildNames, DriverNamesCountWithoutAKeyIdAndCarryAKeyIdWhenThereIsOne) {
  MadeFrames f;
  f.frame([&] {
    // The two nodes with key id 0 share a name and are told apart by a running count, 1 and 2; the
    // third carries its key id as #7.
    for (int32_t key_id : {0, 0, 7}) {
      int32_t i = f.tree().push_node(1);
      f.tree().node(i).key_id = key_id;
      set_record_name(&f.tree().node(i), u"row");
    }
  });
  register_names(f.tree(), 0, f.tree().node_count);
  const auto& names = made_names().names;
  // The literal is split because a hex escape takes every hex digit after it: \x01 followed
  // directly by 1 would be read as one character.
  EXPECT_EQ(names.at(String(u"row\x01") + u"1"), 1);
  EXPECT_EQ(names.at(String(u"row\x01") + u"2"), 2);
  EXPECT_EQ(names.at(String(u"row\x01") + u"#7"), 3);
  // A node counts as inside itself, and the test runs upwards only: 2 is inside root 0, but not
  // the reverse.
  EXPECT_TRUE(is_inside(f.tree(), 2, 2));
  EXPECT_TRUE(is_inside(f.tree(), 2, 0));
  EXPECT_FALSE(is_inside(f.tree(), 0, 2));
  std::vector<bool> shown = shown_mask(f.tree());
  EXPECT_EQ(shown, (std::vector<bool>{true, true, true, true}));
}

}  // namespace
}  // namespace ulra
