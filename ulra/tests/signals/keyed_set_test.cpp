/*
 * Checks that a keyed set answers membership through signals made per key on request, so that
 * replacing the key list reaches only the watches whose answer changed. Most tests subscribe
 * through Rerun, whose body runs once when it is built and again on each notification, then call
 * set_keys and compare run counts, write_count or signal_count.
 */
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "signals/keyed_set.h"
#include "support.h"

namespace ulra {
namespace {

using testing::Rerun;

// An absent key gets a signal too, or a later set_keys could not reach its asker. Adding 5 turns
// only that answer, so r5 goes to 2 runs and r6 stays at 1.
TEST(KeyedSet, AskingMakesSignalAndAddingRerunsOnlyThatAsker) {
  KeyedSet set;
  bool has5 = true, has6 = true;
  Rerun r5([&] { has5 = set.has(5); });
  Rerun r6([&] { has6 = set.has(6); });
  EXPECT_FALSE(has5);
  EXPECT_EQ(set.signal_count(), 2u);
  set.set_keys({5});
  EXPECT_TRUE(has5);
  EXPECT_EQ(r5.runs, 2);
  EXPECT_EQ(r6.runs, 1);
}

TEST(KeyedSet, ReplacementsThatChangeNothingWriteNothing) {
  struct Case {
    std::vector<int32_t> before, after;
  };
  const Case cases[] = {
      {{1, 2}, {2, 1}},
      {{1, 2, 3, 4, 5, 6, 7, 8, 9}, {9, 8, 7, 6, 5, 4, 3, 2, 1}},
  };
  for (const Case& c : cases) {
    KeyedSet set;
    set.set_keys(c.before);
    std::vector<std::unique_ptr<Rerun>> readers;
    for (int32_t k : c.before)
      readers.push_back(std::make_unique<Rerun>([&set, k] { set.has(k); }));
    // Taken after the first set_keys, so that only the replacement is measured.
    uint32_t count = write_count();
    set.set_keys(c.after);
    EXPECT_EQ(write_count(), count);
    for (auto& r : readers) EXPECT_EQ(r->runs, 1);
  }
}

// {3, 3} is as long as {3, 4} and holds only members, so comparing length and membership alone
// would wrongly keep 4.
TEST(KeyedSet, RepeatedKeyIsNotTakenAsUnchanged) {
  KeyedSet set;
  set.set_keys({3, 4});
  set.set_keys({3, 3});
  EXPECT_EQ(set.keys(), (std::vector<int32_t>{3}));
}

// Key 1 is asked about only inside untracked, so nothing subscribes to its signal and it goes when
// the key leaves. Key 2's signal is linked to r, so it stays and turns false.
TEST(KeyedSet, LeavingKeyDropsUnreadSignalAndKeepsReadOne) {
  KeyedSet set;
  set.set_keys({1, 2});
  EXPECT_TRUE(untracked([&] { return set.has(1); }));
  bool has2 = false;
  Rerun r([&] { has2 = set.has(2); });
  EXPECT_EQ(set.signal_count(), 2u);
  set.set_keys({});
  EXPECT_EQ(set.signal_count(), 1u);
  EXPECT_FALSE(has2);
}

TEST(KeyedSet, ManySignalsCompactBeforeANewOne) {
  KeyedSet set;
  for (int32_t k = 0; k < 64; ++k) untracked([&] { return set.has(k); });
  EXPECT_EQ(set.signal_count(), 64u);
  set.set_keys({7});
  EXPECT_EQ(set.signal_count(), 64u);  // 64 is not beyond 64
  // Asking for a 65th signal first drops the 63 unread ones of non-members; 7 stays, then 1000 is
  // added, which makes 2.
  untracked([&] { return set.has(1000); });
  EXPECT_EQ(set.baseline(), 1);  // only the member's signal survived
  EXPECT_EQ(set.signal_count(), 2u);
}

TEST(KeyedStringSet, SameKeysAndMembership) {
  KeyedStringSet set;
  set.set_keys({u"a", u"b"});
  EXPECT_TRUE(keyed_same_keys(set, {u"b", u"a"}));
  EXPECT_FALSE(keyed_same_keys(set, {u"a", u"a"}));
  EXPECT_FALSE(keyed_same_keys(set, {u"a", u"c"}));
  bool has = false, has_b = false;
  Rerun r([&] { has = set.has(u"c"); });
  Rerun rb([&] { has_b = set.has(u"b"); });
  uint32_t count = write_count();
  set.set_keys({u"b", u"a"});
  EXPECT_EQ(write_count(), count) << "the same members in another order write nothing";
  // b leaves although the new list is as long as the old one, so rb must rerun and see false.
  set.set_keys({u"a", u"a"});
  EXPECT_EQ(set.keys(), (std::vector<std::u16string>{u"a"})) << "a repeat is a change";
  EXPECT_FALSE(has_b);
  set.set_keys({u"c"});
  EXPECT_TRUE(has);
}

}  // namespace
}  // namespace ulra
