// Measuring all text of a tree again: only live nodes that show words or measure themselves
// are marked, readers of the text scale hear it, and a room callback puts the call off.
#include <gtest/gtest.h>

#include "signals/watch.h"
#include "view/binding.h"
#include "view/remeasure.h"
#include "view/tree_hooks.h"

namespace ulra {
namespace {

LaidSize fixed_measure(const String& s, const TextLook& look, double, double) {
  return LaidSize{static_cast<double>(s.size()) * look.size * 0.5, look.size};
}

TEST(Remeasure, OnlyLiveNodesWithWordsOrAMeasureAreMarkedAndScaleReadersHear) {
  Tree t;
  t.plain_measure = fixed_measure;
  t.set_size(400, 300, 0.0);
  View words = set_words(t.root_view().child(nullptr), String(u"hi"));
  View measured = t.root_view().child(nullptr);
  t.node(measured.slot).layout.measure = [](double, int32_t, double, int32_t) {
    return MeasuredSize{1, 1};
  };
  View plain = t.root_view().child(nullptr);
  View gone = set_words(t.root_view().child(nullptr), String(u"bye"));
  gone.remove();
  t.frame(16);
  (void)plain;
  Watch reader([] {});
  reader.run([&] { (void)text_scale(words); });
  uint32_t before = t.repaint_count;
  remeasure_all(t);
  EXPECT_EQ(t.repaint_count, before + 2) << "the words node and the measured one";
  EXPECT_TRUE(reader.is_stale());

  // Inside a room callback the whole call waits for the after-layout list.
  reader.run([&] { (void)text_scale(words); });
  before = t.repaint_count;
  size_t waiting = t.post_layout.size();
  t.by_room_slot = measured.slot;
  remeasure_all(t);
  t.by_room_slot = -1;
  EXPECT_EQ(t.repaint_count, before);
  EXPECT_FALSE(reader.is_stale());
  ASSERT_EQ(t.post_layout.size(), waiting + 1);
  t.post_layout.back()();
  EXPECT_EQ(t.repaint_count, before + 2);
  EXPECT_TRUE(reader.is_stale());
}

}  // namespace
}  // namespace ulra
