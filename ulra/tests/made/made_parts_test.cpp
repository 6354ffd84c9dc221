// Part holders filled into the window tree: one record put back while nothing its fill read
// changed, islands kept as made records, children, the made-part table and its reset, the
// per-node state tables, and the record that keeps an old island.
#include <gtest/gtest.h>

#include "made/made.h"
#include "made/made_parts.h"
#include "made_frames.h"
#include "paint/upkeep.h"
#include "signals/signal.h"
#include "ulra/testing/test_host.h"
#include "window/frame_marks.h"
#include "window/window_tree.h"

namespace ulra {
namespace {

// A holder whose fill makes one record with the text it reads, counting its fills.
PartHolder leaf(Signal<int>& read, int& fills, String text) {
  PartHolder h;
  h.fill = [&read, &fills, text](WindowTree& w) {
    ++fills;
    (void)read.get();
    int32_t i = w.push_node(1);
    w.node(i).text = text;
  };
  return h;
}

TEST(MadeFill, AnUnchangedHolderPutsBackItsRecordWithItsChildrenLinkedAgain) {
  MadeFrames p;
  Signal<int> top_read{0}, child_read{0};
  int top_fills = 0, a_fills = 0, b_fills = 0;
  PartHolder top = leaf(top_read, top_fills, u"top");
  std::vector<PartHolder> kids;
  kids.push_back(leaf(child_read, a_fills, u"a"));
  kids.push_back(leaf(child_read, b_fills, u"b"));
  top.children = std::move(kids);
  auto build = [&] { made_fill(p.tree(), top); };
  p.frame(build);
  ASSERT_EQ(p.tree().node_count, 4);
  UiNode* top_record = p.at(1);
  UiNode* a_record = p.at(2);
  p.frame(build);
  EXPECT_EQ(top_fills + a_fills + b_fills, 3) << "nothing ran again";
  EXPECT_EQ(p.at(1), top_record);
  EXPECT_EQ(p.at(2), a_record);
  EXPECT_EQ(p.at(1)->text, u"top");
  // The links are this build's: under the root, the two children in order.
  EXPECT_EQ(p.at(1)->parent, 0);
  EXPECT_EQ(p.at(0)->first_child, 1);
  EXPECT_EQ(p.at(1)->first_child, 2);
  EXPECT_EQ(p.at(2)->next_sibling, 3);
  EXPECT_EQ(p.at(1)->last_child, 3);
  EXPECT_EQ(p.at(3)->parent, 1);
  // A child's read fills that child's holders again; the parent stays put back.
  child_read.set(1);
  p.frame(build);
  EXPECT_EQ(top_fills, 1);
  EXPECT_EQ(a_fills, 2);
  EXPECT_EQ(b_fills, 2);
  EXPECT_EQ(p.at(2), a_record) << "the fill took its own record again";
  top_read.set(1);
  p.frame(build);
  EXPECT_EQ(top_fills, 2);
  EXPECT_EQ(p.at(1), top_record);
}

// A kept record moves to the index its holder fills at: it never stands at two indices of
// the list, so reusing the list's spares cannot reset it under a live holder, and the key
// index finds the record where it stands, through a refill too.
TEST(MadeFill, AKeptRecordMovesToItsNewIndexAndTheKeyIndexFollowsItThroughARefill) {
  MadeFrames p;
  Signal<int> a_read{0}, b_read{0};
  int a_fills = 0, b_fills = 0;
  auto keyed = [](Signal<int>& read, int& fills, String text, uint32_t key) {
    PartHolder h = leaf(read, fills, text);
    auto inner = h.fill;
    h.fill = [inner, key](WindowTree& w) {
      inner(w);
      w.node(w.node_count - 1).key = key;
    };
    return h;
  };
  PartHolder a = keyed(a_read, a_fills, u"a", 11), b = keyed(b_read, b_fills, u"b", 22);
  bool with_a = true;
  auto build = [&] {
    if (with_a) made_fill(p.tree(), a);
    made_fill(p.tree(), b);
  };
  auto once = [&](const UiNode* r) {
    int seen = 0;
    for (const auto& n : p.tree().nodes) seen += n.get() == r ? 1 : 0;
    return seen;
  };
  p.frame(build);
  p.frame(build);
  UiNode* b_record = p.at(2);
  ASSERT_EQ(b_record->text, u"b");
  with_a = false;  // b now fills at index 1, unchanged
  p.frame(build);
  EXPECT_EQ(b_fills, 1);
  EXPECT_EQ(p.at(1), b_record);
  EXPECT_EQ(b_record->slot, 1);
  EXPECT_EQ(once(b_record), 1);
  EXPECT_EQ(record_by_key.find(22), b_record);
  b_read.set(1);  // a refill takes the record again
  p.frame(build);
  EXPECT_EQ(b_fills, 2);
  EXPECT_EQ(p.at(1)->text, u"b");
  EXPECT_EQ(once(p.at(1)), 1);
  EXPECT_EQ(record_by_key.find(22), p.at(1));
  with_a = true;
  p.frame(build);
  EXPECT_EQ(p.at(2)->text, u"b");
  EXPECT_EQ(once(p.at(2)), 1);
  EXPECT_EQ(record_by_key.find(22), p.at(2));
  EXPECT_EQ(record_by_key.find(11), p.at(1));
}

TEST(MadeFill, NothingIsPutBackWhereNoRecordMayBeKeptOrInsideAMadeRecord) {
  MadeFrames p;
  Signal<int> read{0};
  int fills = 0;
  PartHolder h = leaf(read, fills, u"x");
  MadeNodeArgs island;
  island.id = 3;
  island.label = "island";
  bool inside = false;
  auto build = [&] {
    if (inside)
      make_made_node(p.tree(), island, [&] { made_fill(p.tree(), h); });
    else
      made_fill(p.tree(), h);
  };
  p.frame(build);
  made_state().drop_all = true;
  p.frame(build);
  EXPECT_EQ(fills, 2) << "a frame that keeps nothing fills again";
  inside = true;
  made_state().dirty = true;  // the island itself is filled in each of these frames
  p.frame(build);
  made_state().dirty = true;
  p.frame(build);
  EXPECT_EQ(fills, 4);
  EXPECT_EQ(made_parts_kept_count(), 0u) << "a record inside a made record is the record's";
}

TEST(MadeFill, AHolderNotFilledInAFrameLetsItsRecordGoAndFillsAgainLater) {
  MadeFrames p;
  Signal<int> read{0};
  int fills = 0;
  PartHolder h = leaf(read, fills, u"x");
  bool shown = true;
  auto build = [&] {
    if (shown) made_fill(p.tree(), h);
  };
  p.frame(build);
  p.frame(build);
  EXPECT_EQ(fills, 1);
  EXPECT_EQ(made_parts_kept_count(), 0u) << "taken back by its holder";
  shown = false;
  p.frame(build);
  EXPECT_EQ(made_parts_kept_count(), 1u) << "kept through the frame that did not fill it";
  p.frame(build);
  EXPECT_EQ(made_parts_kept_count(), 0u) << "then given back to the spare records";
  shown = true;
  p.frame(build);
  EXPECT_EQ(fills, 2);
  EXPECT_EQ(p.at(1)->text, u"x");
}

TEST(MadeFill, AFillThatDoesNotMakeExactlyOneRecordStopsTheProgram) {
  for (int made : {0, 2}) {
    EXPECT_DEATH(
        {
          MadeFrames p;
          PartHolder h;
          h.fill = [made](WindowTree& w) {
            for (int k = 0; k < made; ++k) w.push_node(0);
          };
          p.frame([&] { made_fill(p.tree(), h); });
        },
        "a made node's fill makes one node, nothing in it: " + std::to_string(made) + " made");
  }
}

TEST(MadeFill, AnOverrideRunsEveryFrameAndASpecFillsAPinnedIslandUnderItsLabel) {
  MadeFrames p;
  int overrides = 0, island_fills = 0;
  Signal<int> key_read{0};
  PartHolder plain;
  plain.override_fill = [&](WindowTree& w) {
    ++overrides;
    w.push_node(0);
    w.push_node(0);  // an override may make any number of records
  };
  PartHolder island;
  island.spec = MadeSpec{"card", [&] { return "k" + std::to_string(key_read.get()); }, 0, false};
  island.fill = [&](WindowTree& w) {
    ++island_fills;
    w.push_node(1);
  };
  std::vector<PartHolder> both;
  both.push_back(std::move(plain));
  both.push_back(std::move(island));
  auto build = [&] { made_fill_each(p.tree(), both); };
  p.frame(build);
  p.frame(build);
  EXPECT_EQ(overrides, 2);
  EXPECT_FALSE(both[0].watch) << "an override runs with no watch";
  EXPECT_EQ(island_fills, 1);
  MadeRecord* r = made_record(MadeKey{key_cache_slot("card"), -1});
  ASSERT_NE(r, nullptr);
  EXPECT_TRUE(r->pinned);
  EXPECT_EQ(r->content_key, "k0");
  // The content key is read untracked: its change alone does not fill the island again,
  // but the next build compares it.
  key_read.set(1);
  EXPECT_EQ(r->watch.state().owed, 0);
  p.frame(build);
  EXPECT_EQ(island_fills, 2);
  EXPECT_EQ(r->content_key, "k1");
  EXPECT_EQ(key_cache_slot("card"), key_cache_slot("card"));
  EXPECT_NE(key_cache_slot("card"), key_cache_slot("list"));
}

TEST(MadeFill, ComputedChildrenAreMadeAgainOnlyWhenTheirGetterReadChanges) {
  MadeFrames p;
  Signal<int> count{2}, unread{0};
  int gets = 0, fills = 0;
  PartHolder top = leaf(unread, fills, u"top");
  PartHolder::Watched computed;
  computed.getter = [&] {
    ++gets;
    std::vector<PartHolder> out;
    for (int k = 0; k < count.get(); ++k) out.push_back(leaf(unread, fills, u"row"));
    return out;
  };
  top.children = std::move(computed);
  auto build = [&] { made_fill(p.tree(), top); };
  p.frame(build);
  p.frame(build);
  EXPECT_EQ(gets, 1);
  EXPECT_EQ(p.tree().node_count, 4);
  count.set(3);
  p.frame(build);
  EXPECT_EQ(gets, 2);
  EXPECT_EQ(p.tree().node_count, 5);
  EXPECT_EQ(p.at(1)->last_child, 4);
}

TEST(MadeParts, APartIsMadeOnceAndTheResetLetsGoOfEveryTable) {
  MadeFrames p;
  int makes = 0, fills = 0;
  Signal<int> read{0};
  Watch part_watch;
  auto maker = [&] {
    ++makes;
    PartHolder h = leaf(read, fills, u"part");
    h.part = std::make_shared<PartRecord>();
    h.part->id = 41;
    h.owns_id = true;
    return h;
  };
  part_ids().insert(41);
  auto build = [&] { made_part_fill("settings", maker); };
  p.frame(build);
  p.frame(build);
  EXPECT_EQ(makes, 1);
  EXPECT_EQ(fills, 1);
  PartHolder* h = made_part_of("settings");
  ASSERT_NE(h, nullptr);
  part_watch = h->watch;
  set_made_node_state(7, std::make_shared<int>(1));
  set_made_node_state(7, std::make_shared<int>(2), true);
  set_made_node_state(8, std::make_shared<int>(3));
  forget_node_motions(7);
  EXPECT_FALSE(made_node_state(7));
  EXPECT_FALSE(made_node_state(7, true));
  EXPECT_TRUE(made_node_state(8)) << "other nodes keep theirs";
  register_node_key_handler(
      5, [](int32_t, int32_t) { return 1; }, p.tree().frame_count);
  note_hosted_part_entry({1}, 2, 77);

  made_parts_reset();
  EXPECT_TRUE(part_watch.is_stopped());
  EXPECT_EQ(part_ids().count(41), 0u);
  EXPECT_EQ(made_part_of("settings"), nullptr);
  EXPECT_FALSE(made_node_state(8));
  EXPECT_EQ(made_parts_kept_count(), 0u);
  EXPECT_EQ(scroll_as_arrow_key(5, true, p.tree().frame_count), 0);
  std::vector<int64_t> removed;
  hosted_part_released({1}, [&](int64_t id) { removed.push_back(id); });
  EXPECT_TRUE(removed.empty()) << "the ownership table was emptied";
  // Made again after the reset; the noted record of the last frame is no longer taken.
  p.frame(build);
  EXPECT_EQ(makes, 2);
}

TEST(IslandRecords, AChangeMakesTheIslandOwedNotesTheClockAndAsksForAFrame) {
  auto host = testing::install_test_host();
  auto saved = current_window_tree;
  current_window_tree = WindowTree::make();
  Signal<int> read{0};
  auto r = island_record("old island", nullptr, nullptr, 1, 2);
  EXPECT_EQ(r->first, 1);
  EXPECT_FALSE(r->island);
  EXPECT_TRUE(r->kept.empty());
  r->watch.run([&] { (void)read.get(); });
  Watch island([] {});
  island.run([] {});
  r->island = island;
  int reads = window_tree().clock_readers.reads;
  int asked = host->frame_requests;
  read.set(1);
  EXPECT_TRUE(island.is_stale());
  EXPECT_EQ(window_tree().clock_readers.reads, reads + 1);
  EXPECT_EQ(window_tree().clock_readers.general, "old island");
  EXPECT_GT(host->frame_requests, asked);
  // While a frame is built no frame is asked for.
  r->watch.run([&] { (void)read.get(); });
  building_frame = true;
  asked = host->frame_requests;
  read.set(2);
  building_frame = false;
  EXPECT_EQ(host->frame_requests, asked);
  current_window_tree = saved;
}

}  // namespace
}  // namespace ulra
