// The image key registries: what each operation forgets, in which order, and what it keeps.
#include <gtest/gtest.h>

#include "rovel/common/app_shell.h"
#include "rovel/common/image_keys.h"

#include <string>
#include <vector>

namespace rovel::testing {
namespace {

// The image store is replaced by a recorder of forgotten keys. The registries outlive a test, so
// SetUp empties them directly, which leaves the recorder empty too. TearDown removes the hooks,
// which capture the fixture, and the cache entries, which capture locals of a test.
struct ImageKeys : ::testing::Test {
  std::vector<String> forgotten;
  void SetUp() override {
    set_image_store_hooks({[](const String&) { return false; },
                           [](const String&, std::vector<std::uint8_t>) {},
                           [this](const String& key) { forgotten.push_back(key); }});
    clip_thumb_keys().clear();
    segment_image_keys().clear();
    clip_frame_keys().keys.clear();
    save_preview_keys().keys.clear();
    library_clip_caches().clear();
  }
  void TearDown() override {
    set_image_store_hooks({});
    library_clip_caches().clear();
  }
};

// Pads to three digits, so key(5) is "k005" and key(400) is "k400". This holds for 0 to 999, which
// covers the counts used here.
String key(int i) {
  return u"k" + String(1, char16_t(u'0' + i / 100)) + String(1, char16_t(u'0' + i / 10 % 10)) +
         String(1, char16_t(u'0' + i % 10));
}

TEST_F(ImageKeys, AClipThumbIsForgottenOnlyWhenANewKeyReplacesIt) {
  remember_clip_thumb(u"/c/a.mp4", u"t1");
  // Remembering the same key again must not forget it, since the clip still uses that image.
  remember_clip_thumb(u"/c/a.mp4", u"t1");
  EXPECT_TRUE(forgotten.empty());
  remember_clip_thumb(u"/c/a.mp4", u"t2");
  EXPECT_EQ(forgotten, std::vector<String>{u"t1"});
  EXPECT_EQ(clip_thumb_keys().at(u"/c/a.mp4"), u"t2");
  forget_clip_thumbs();
  // "t1" is left from the replacement above; the call itself adds only "t2".
  EXPECT_EQ(forgotten, (std::vector<String>{u"t1", u"t2"}));
  EXPECT_TRUE(clip_thumb_keys().empty());
}

// Each save makes its clip's thumbnail: a long session keeps only the newest ones.
TEST_F(ImageKeys, OnlyTheNewestClipThumbsAreKept) {
  // Five more than the limit, so exactly the clips 0 to 4 fall out, oldest first.
  const int made = int(kClipThumbsKept) + 5;
  for (int i = 0; i < made; ++i) remember_clip_thumb(u"/c/" + key(i) + u".mp4", key(i));
  EXPECT_EQ(clip_thumb_keys().size(), kClipThumbsKept);
  ASSERT_EQ(forgotten.size(), 5u);
  for (int i = 0; i < 5; ++i) EXPECT_EQ(forgotten[size_t(i)], key(i));
  EXPECT_EQ(clip_thumb_keys().count(u"/c/" + key(made - 1) + u".mp4"), 1u);
  // A thumbnail made again for a kept clip counts as new: the oldest other one goes.
  forgotten.clear();
  // Clip 5 is now the oldest one kept. Its new key replaces k005 and moves the clip to the newest
  // place, so the next new clip pushes out clip 6 instead.
  remember_clip_thumb(u"/c/" + key(5) + u".mp4", u"again");
  EXPECT_EQ(forgotten, std::vector<String>{key(5)});
  remember_clip_thumb(u"/c/new.mp4", u"new");
  EXPECT_EQ(forgotten, (std::vector<String>{key(5), key(6)}));
  EXPECT_EQ(clip_thumb_keys().count(u"/c/" + key(5) + u".mp4"), 1u);
}

TEST_F(ImageKeys, PruningForgetsWhatLeftTheFolderAndKeepsWhatIsListed) {
  std::map<String, double> lengths{{u"/c/a.mp4", 1}, {u"/c/gone.mp4", 2}};
  std::map<String, bool> av1{{u"/c/gone.mp4", true}, {u"/c/other.gif", false}};
  // Each cache is a pair of functions, one listing its paths and one erasing a path. The list is a
  // copy, so erasing while walking through it is harmless to the walk.
  library_clip_caches() = {{[&] {
                              std::vector<String> p;
                              for (auto& e : lengths) p.push_back(e.first);
                              return p;
                            },
                            [&](const String& p) { lengths.erase(p); }},
                           {[&] {
                              std::vector<String> p;
                              for (auto& e : av1) p.push_back(e.first);
                              return p;
                            },
                            [&](const String& p) { av1.erase(p); }}};
  remember_clip_thumb(u"/c/a.mp4", u"ta");
  remember_clip_thumb(u"/c/gone.mp4", u"tg");
  // The listing holds bare file names, which match the stored paths only with the folder put in
  // front. gone.mp4 is in both caches and the thumbnails, while other.gif is in one cache alone;
  // neither is listed, so both go everywhere.
  prune_clip_caches(u"/c/", {u"a.mp4"});
  EXPECT_EQ(forgotten, std::vector<String>{u"tg"});
  EXPECT_EQ(clip_thumb_keys().size(), 1u);
  EXPECT_EQ(clip_thumb_keys().count(u"/c/a.mp4"), 1u);
  EXPECT_EQ(lengths.size(), 1u);
  EXPECT_EQ(lengths.count(u"/c/a.mp4"), 1u);
  EXPECT_TRUE(av1.empty());  // a path one cache holds goes from every cache
}

TEST_F(ImageKeys, RingsKeepTheirNewestKeysAndForgetTheOldestFirst) {
  struct Case {
    ImageKeyRing* ring;
    int pushed;
  };
  // Each count is one above the ring's capacity, 400 and 6, so a single key is pushed out. The
  // case holds a pointer, so the real ring changes although the case is copied.
  for (Case c : {Case{&clip_frame_keys(), 401}, Case{&save_preview_keys(), 7}}) {
    forgotten.clear();
    for (int i = 0; i < c.pushed; ++i) image_cache_touch(*c.ring, key(i));
    ASSERT_EQ(int(c.ring->keys.size()), c.ring->capacity);
    EXPECT_EQ(forgotten, std::vector<String>{key(0)});
    EXPECT_EQ(c.ring->keys.front(), key(1));
    EXPECT_EQ(c.ring->keys.back(), key(c.pushed - 1));
    image_cache_clear(*c.ring);
    EXPECT_TRUE(c.ring->keys.empty());
    // One key went by overflow and the rest by clearing, so each pushed key is forgotten exactly
    // once: 1 + 400 = 401 for the first ring.
    EXPECT_EQ(int(forgotten.size()), c.pushed);
    EXPECT_EQ(forgotten.back(), key(c.pushed - 1));
  }
}

TEST_F(ImageKeys, ASegmentsKeysGoWithItInTheOrderTheyWereMade) {
  // A segment without keys is accepted and forgets nothing.
  forget_segment_images(u"/b/none.mp4");
  EXPECT_TRUE(forgotten.empty());
  add_segment_image(u"/b/1.mp4", u"a");
  add_segment_image(u"/b/1.mp4", u"b");
  add_segment_image(u"/b/2.mp4", u"c");
  forget_segment_images(u"/b/1.mp4");
  EXPECT_EQ(forgotten, (std::vector<String>{u"a", u"b"}));
  EXPECT_EQ(segment_image_keys().count(u"/b/1.mp4"), 0u);
  forget_all_segment_images();
  // Only "c" was left, because the first segment's keys had already gone.
  EXPECT_EQ(forgotten.back(), u"c");
  EXPECT_TRUE(segment_image_keys().empty());
}

}  // namespace
}  // namespace rovel::testing
