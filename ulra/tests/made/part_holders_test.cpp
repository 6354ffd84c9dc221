// Letting go of the hosted parts: every holder's watch goes, owned ids leave the table,
// records are reset, and the holders below go in order.
#include <gtest/gtest.h>

#include <unordered_set>

#include "made/part_holders.h"

namespace ulra {
namespace {

PartHolder holder_of(int32_t id, bool owns) {
  PartHolder h;
  h.watch = watch([] {});
  h.part = std::make_shared<PartRecord>();
  h.part->id = id;
  h.part->pending.push_back([] {});
  h.part->layout_children = {1, 2};
  h.owns_id = owns;
  return h;
}

TEST(PartHolders, DisposingTheTreeLetsGoOfWatchesOwnedIdsAndRecords) {
  std::unordered_set<int32_t> ids{1, 2, 3, 4};
  PartHolder top = holder_of(1, true);
  PartHolder shared = holder_of(2, false);  // someone else's id: it stays in the table
  PartHolder watched = holder_of(3, true);
  PartHolder deep = holder_of(4, true);
  PartHolder bare;  // no record and no watch
  std::shared_ptr<PartRecord> record = deep.part;
  Watch w_top = top.watch, w_watched = watched.watch, w_deep = deep.watch;
  PartHolder::Watched pair;
  pair.watch = watch([] {});
  Watch w_pair = pair.watch;
  pair.list.push_back(std::move(deep));
  watched.children = std::move(pair);
  std::vector<PartHolder> below;
  below.push_back(std::move(shared));
  below.push_back(std::move(watched));
  below.push_back(std::move(bare));
  top.children = std::move(below);

  top.dispose(ids);
  EXPECT_EQ(ids, (std::unordered_set<int32_t>{2}));
  for (const Watch* w : {&w_top, &w_watched, &w_deep, &w_pair}) EXPECT_TRUE(w->is_stopped());
  EXPECT_TRUE(record->pending.empty());
  EXPECT_TRUE(record->layout_children.empty());
  EXPECT_EQ(record.use_count(), 1);  // let go by its holder
  EXPECT_FALSE(top.part);
  // A second dispose finds nothing left to do.
  ids.insert(1);
  top.dispose(ids);
  EXPECT_EQ(ids.count(1), 1u);
}

}  // namespace
}  // namespace ulra
