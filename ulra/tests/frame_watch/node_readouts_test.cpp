// The view tree's read-outs for the window host and the driver: the cached list of painted nodes
// is the same list while nothing it was made from changed, and is made again when a listed
// node's presses, the structure or the layout change, or while renumbering is due; the window
// host's record and flag tables answer for live nodes only.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <optional>

#include "frame_watch/frame_watch.h"
#include "view/binding.h"
#include "view/tree.h"
#include "window/side_tables.h"

namespace ulra {
namespace {

struct DriverList : ::testing::Test {
  Tree t;
  View a, b;
  void SetUp() override {
    t.tracing = true;  // nodes carry the place they were made at, which the driver lists
    a = box(t.root_view());
    b = box(a);
    b.on_press([] {});
    lay_out(0);
  }
  View box(View parent) {
    return parent.child([](View v) {
      set_ground(v, 0x000000FFu);
      set_width(v, std::optional<double>(40));
      set_height(v, std::optional<double>(20));
    });
  }
  void lay_out(double time) {
    t.set_size(400, 300, time);
    t.frame(time);
  }
};

TEST_F(DriverList, IsKeptUntilWhatItWasMadeFromChanges) {
  const std::vector<Tree::PaintedEntry>* first = &t.driver_list();
  ASSERT_EQ(first->size(), 3u);  // the root, a and b, each after its ancestors
  EXPECT_EQ((*first)[2].id, b.id());
  EXPECT_TRUE((*first)[2].pressable);
  const int32_t made = t.driver_rebuilds;
  struct Step {
    const char* what;
    std::function<void()> change;
    bool rebuilt;
  };
  const Step steps[] = {
      {"nothing", [] {}, false},
      {"presses off", [&] { set_presses(b, false); }, true},
      {"nothing again", [] {}, false},
      {"a new node", [&] { box(a), lay_out(16); }, true},
      {"a wider box", [&] { set_width(a, std::optional<double>(60)), lay_out(32); }, true},
      {"renumbering due", [&] { t.renumber_due = true; }, true},
      {"still due", [] {}, true},
      {"settled", [&] { t.renumber_due = false; }, true},
      {"and kept", [] {}, false},
  };
  int32_t rebuilds = made;
  for (const Step& s : steps) {
    SCOPED_TRACE(s.what);
    s.change();
    (void)t.driver_list();
    rebuilds += s.rebuilt ? 1 : 0;
    EXPECT_EQ(t.driver_rebuilds, rebuilds);
  }
  const std::vector<Tree::PaintedEntry>& last = t.driver_list();
  ASSERT_EQ(last.size(), 4u);
  EXPECT_FALSE(last[2].pressable);  // b, with presses off
}

TEST(SideTables, AnswerForTheLiveNodeTheyWereWrittenFor) {
  clear_all_side_tables();
  Tree t;
  const View a = t.root_view().child(nullptr), b = t.root_view().child(nullptr);
  const NodeId earlier{a.slot, a.generation - 1};
  // Nothing installed: the defaults.
  EXPECT_EQ(t.side_entry_of(a.id()), nullptr);
  EXPECT_EQ(t.side_flag_of(a.id()), 0);
  install_side_readers(t);
  auto record = std::make_shared<int>(5);
  no_steady_table.set(earlier, 1);  // written for a's slot before a: a does not read it
  tree_paint_records.set(a.id(), record);
  no_steady_table.set(b.id(), 1);
  struct Case {
    const char* what;
    NodeId id;
    std::shared_ptr<void> entry;
    int32_t flag;
  };
  const Case cases[] = {
      {"a record and no flag", a.id(), record, 0},          {"a flag", b.id(), nullptr, 1},
      {"an earlier node of the slot", earlier, nullptr, 0}, {"no node", NodeId{-1, 0}, nullptr, 0},
      {"past the table", NodeId{500, 0}, nullptr, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(t.side_entry_of(c.id), c.entry);
    EXPECT_EQ(t.side_flag_of(c.id), c.flag);
  }
  // An empty record table answers none.
  tree_paint_records.remove(a.id());
  EXPECT_EQ(t.side_entry_of(a.id()), nullptr);
  clear_all_side_tables();
}

}  // namespace
}  // namespace ulra
