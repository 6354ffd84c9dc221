/*
 * Covers small input and paint helpers as plain value checks, then two features that talk to the
 * host. The host tests install a test host first and detach it last, and the recording test also
 * resets the image requests on both sides so that earlier loads cannot affect its entries.
 */
#include <gtest/gtest.h>

#include "paint/image_requests.h"
#include "paint/utilities.h"
#include "ulra/testing/test_host.h"

namespace ulra {
namespace {

TEST(InputUtilities, KeyNames) {
  struct Case {
    int32_t code;
    const char* key;  // null: no names
    const char* name;
  } cases[] = {{1, "Backspace", "Backspace"},
               {3, "ArrowLeft", "ArrowLeft"},
               {9, "End", "End"},
               {10, nullptr, nullptr},
               {14, nullptr, nullptr},
               {15, "PageUp", "PageUp"},
               {18, "Tab", "Tab"},
               {1032, " ", "Space"},
               {1033, nullptr, nullptr},
               {0, nullptr, nullptr}};
  // Codes on both sides of the named ones are included, so a lookup that runs one too far in
  // either direction fails here.
  for (const Case& c : cases) {
    auto names = key_names_of(c.code);
    if (!c.key) {
      EXPECT_FALSE(names) << c.code;
      continue;
    }
    // Must stop the test on failure, since the next lines dereference the optional.
    ASSERT_TRUE(names) << c.code;
    EXPECT_EQ(names->first, c.key);
    EXPECT_EQ(names->second, c.name);
  }
}

TEST(InputUtilities, HalfFade) {
  // The results fit the smaller of the two arguments, capped at 24 and never below 0: 100 and 30
  // give 24.
  EXPECT_EQ(fade_length(10, 30), 10);
  EXPECT_EQ(fade_length(100, 30), 24);
  EXPECT_EQ(fade_length(-3, 30), 0);
  EXPECT_EQ(half_fade(10, 100), 5);    // (45, 5)
  EXPECT_EQ(half_fade(200, 300), 24);  // (50, 100)
  // Half of 40 - 50 is -5, which is raised to 0.
  EXPECT_EQ(half_fade(50, 40), 0);     // nothing left below
}

TEST(InputUtilities, ShadowListsCompareWhatIsDrawn) {
  auto pts = std::make_shared<const std::vector<double>>(std::vector<double>{1, 2});
  ShadowEntry a{0x000000FFu, 0.0, 1, pts};
  ShadowEntry b = a;
  b.blur = 5.0;  // the radius of an unblurred entry does not show...
  b.blur = std::nullopt;
  EXPECT_TRUE(shadow_lists_equal({a}, {b}));
  a.blur = -2;
  EXPECT_TRUE(shadow_lists_equal({a}, {b})) << "a radius of 0 or less is no blur";
  a.blur = 3, b.blur = 4;
  EXPECT_FALSE(shadow_lists_equal({a}, {b}));
  // With the blurs equal again, each later check differs from the first entry in one respect only.
  b.blur = 3;
  b.points = std::make_shared<const std::vector<double>>(std::vector<double>{1, 2});
  EXPECT_TRUE(shadow_lists_equal({a}, {b})) << "equal points in another list";
  b.offset_kind = 2;
  EXPECT_FALSE(shadow_lists_equal({a}, {b}));
  b.offset_kind = 1, b.colour.reset();
  EXPECT_FALSE(shadow_lists_equal({a}, {b}));
  EXPECT_FALSE(shadow_lists_equal({a}, {a, a}));
}

TEST(InputUtilities, TextHashFollowsContentAndIdentity) {
  TextHashCache cache;
  String one = u"hello", two = u"hello", three = u"help";
  int32_t h = cached_text_hash(cache, one);
  EXPECT_EQ(cached_text_hash(cache, two), h);
  EXPECT_NE(cached_text_hash(cache, three), h);
  // A cache that went by the object alone would return the old hash here.
  one = u"world";  // same object, new content
  EXPECT_NE(cached_text_hash(cache, one), h);
  EXPECT_EQ(cached_text_hash(cache, two), h);
}

TEST(InputUtilities, DueWakesRunInTimeOrderOnce) {
  TimedWakes wakes;
  std::vector<std::string> ran;
  int64_t late = 0;
  wakes.add(30, "b", [&] { ran.push_back("b"); });
  wakes.add(10, "a", [&] {
    ran.push_back("a");
    // Captured by reference because the id is only known once the wake at 20 is added below; it is
    // filled in before anything runs.
    wakes.remove(late);  // taken away before its turn
  });
  late = wakes.add(20, "gone", [&] { ran.push_back("gone"); });
  wakes.add(30, "c", [&] { ran.push_back("c"); });
  wakes.add(90, "later", [&] { ran.push_back("later"); });
  std::vector<std::pair<double, std::string>> asked;
  // Called for the wake still waiting after the run, with its time and label.
  run_due_wakes(wakes, 30, [&](double at, const std::string& label) {
    asked.push_back({at, label});
  });
  // A wake due exactly at 30 runs, and the two that share that time run in the order they were
  // added.
  EXPECT_EQ(ran, (std::vector<std::string>{"a", "b", "c"}));
  ASSERT_EQ(asked.size(), 1u);
  EXPECT_EQ(asked[0], std::make_pair(90.0, std::string("later")));
  // The wake at 90 is still waiting, so this also shows that the callback may be null.
  run_due_wakes(wakes, 30, nullptr);
  EXPECT_EQ(ran.size(), 3u);
}

TEST(InputUtilities, SelectionMenuOnlyWhileTheFeatureIsOn) {
  auto host = testing::install_test_host();
  set_selection_menu(2);
  EXPECT_EQ(host->calls("set_selection_menu"), 0);
  set_selection_menu_feature(true);
  set_selection_menu(2);
  set_selection_menu(9);
  // The call made while the feature was off is not replayed when it comes on, and the two made
  // since add up to one host call.
  EXPECT_EQ(host->calls("set_selection_menu"), 1);
  set_selection_menu_feature(false);
  set_host(nullptr);
}

TEST(ImageTextRecord, RequestsAddTheirEntries) {
  auto host = testing::install_test_host();
  reset_host_requests();
  std::vector<std::pair<int32_t, std::string>> entries;
  bool on = false;
  // The switch is a function, asked again on later requests, so flipping the local flag is enough
  // to start recording.
  set_image_text_record({[&] { return on; },
                         [&](int32_t id, const std::string& json) {
                           entries.push_back({id, json});
                         },
                         [](int32_t doc) -> std::optional<std::pair<std::string, double>> {
                           if (doc == 4) return std::make_pair(std::string("a \"b\".pdf"), 2.0);
                           return std::nullopt;
                         },
                         nullptr});
  load_image_from(u"/x/pic.png", 256);
  EXPECT_TRUE(entries.empty()) << "nothing while recording is off";
  on = true;
  int32_t id = load_image_from(u"/x/pic.png", 256);
  load_image_from_bytes(Bytes{'a'}, 64, "k");
  render_pdf_page_image(4, 3, 1024);
  render_pdf_page_image(5, 3, 1024);  // no entry for that document
  // Four requests were made while recording, but the lookup knows only document 4, so the page of
  // document 5 leaves no entry.
  ASSERT_EQ(entries.size(), 3u);
  EXPECT_EQ(entries[0].first, id);
  EXPECT_EQ(entries[0].second, "{\"is\":[\"/x/pic.png\",256]}");
  EXPECT_EQ(entries[1].second, "{\"ib\":[\"af63dc4c8601ec8c\",1,64]}");
  // The entry carries the looked-up name and number in place of the document id 4, with the quotes
  // in the name escaped and 2.0 written as 2.
  EXPECT_EQ(entries[2].second, "{\"pi\":[\"a \\\"b\\\".pdf\",2,3,1024]}");
  // The callbacks refer to locals of this test, so they are dropped before those go out of scope.
  set_image_text_record({});
  reset_host_requests();
  set_host(nullptr);
}

}  // namespace
}  // namespace ulra
