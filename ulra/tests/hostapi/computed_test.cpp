// Answers the interface works out from other operations, whichever host is installed.
#include <gtest/gtest.h>

#include "ulra/testing/test_host.h"

namespace ulra {
namespace {

using testing::TestHost;

// Both clocks are set to different values, so a conversion that left one of them out would miss
// the expected answer.
TEST(Computed, UnixToNowUsesBothClocks) {
  TestHost h;
  h.clock_ms = 100.0;
  h.unix_at_zero = 1000.0;  // unix_ms answers 1100
  // The wall clock reads 1100 while the host clock reads 100, so 1500 lies 400 ms ahead, and 100 +
  // 400 = 500 on the host clock.
  EXPECT_EQ(h.unix_to_now_ms(1500.0), 500.0);
  Host none;
  EXPECT_EQ(none.unix_to_now_ms(5.0), 5.0);
}

TEST(Computed, FontMetricsFlagProbesSizeFifteenRegular) {
  TestHost h;
  EXPECT_FALSE(h.font_metrics_flag());
  // The probe hands over room for six values because its answer hangs on the last one; a shorter
  // array would never receive it.
  EXPECT_EQ(h.last_args("font_metrics"), "15, 400, 0, doubles[6]");
  h.measure.sixth_metric = 1.0;
  EXPECT_TRUE(h.font_metrics_flag());
}

TEST(Computed, RunScriptStepNamesTheStep) {
  TestHost h;
  EXPECT_EQ(h.run_script_step(u"press"), u"press: this host takes no such step of a script");
}

TEST(Computed, RequestFrameHereIsRequestFrame) {
  // This derives from Host, not TestHost, because TestHost counts request_frame_here apart from
  // request_frame and would hide the forwarding tested here.
  struct Counting : Host {
    int frames = 0;
    void request_frame() override { ++frames; }
  } h;
  h.request_frame_here();
  EXPECT_EQ(h.frames, 1);
}

TEST(Computed, StreamPlaceLazyMakesTheKeyFirst) {
  TestHost h;
  Bytes placed_key;
  h.slots.stream_place.fn = [&](int32_t, const Bytes& key, double, double, double, double) {
    placed_key = key;
  };
  int marker = 0;
  h.stream_place_lazy(
      4, &marker,
      [&](int32_t stream, Object b) {
        // The key is built from both arguments, so {4, 1} proves that the stream number and the
        // marker's address each reached the maker.
        return Bytes{static_cast<uint8_t>(stream), b == &marker};
      },
      1, 2, 3, 4);
  EXPECT_EQ(placed_key, (Bytes{4, 1}));
  EXPECT_EQ(h.last_args("stream_place"), "4, bytes[2], 1, 2, 3, 4");
}

TEST(Computed, AutospaceOffOnlyForTheExactWord) {
  struct Case {
    const char16_t* env;
    int32_t answer;
    int shapes;
  } cases[] = {{u"off", 2, 0}, {u"OFF", 1, 3}, {u"", 1, 3}, {u"no", 1, 3}};
  for (const Case& c : cases) {
    TestHost h;
    h.env_vars[u"ULRA_AUTOSPACE"] = c.env;
    // Fonts that leave room: the pair is 2 px wider than its parts.
    h.slots.shape_text.fn = [](const String& text, double, int32_t, int32_t,
                               std::span<double> out) {
      // Each cluster takes four doubles: start, length, advance and run id. The pair advances 17 +
      // 9 = 26 against 16 + 8 = 24 for its parts shaped alone.
      double a[] = {0, 1, 17, 1, 1, 1, 9, 2};
      if (text == u"国a") {
        std::copy(a, a + 8, out.begin());
        return 2;
      }
      double single[] = {0, 1, text == u"国" ? 16.0 : 8.0, 1};
      std::copy(single, single + 4, out.begin());
      return 1;
    };
    EXPECT_EQ(h.autospace_mode(), c.answer);
    // The exact word is settled before any font is asked, hence no shaping. Other values cost
    // three calls: the pair and each of its two parts.
    EXPECT_EQ(h.calls("shape_text"), c.shapes);
  }
}

TEST(Computed, AutospaceProbeNeedsTheClusterCounts) {
  TestHost h;  // fixed advances: no extra room
  EXPECT_EQ(h.autospace_mode(), 0);
  EXPECT_EQ(h.last_args("shape_text"), "\"a\", 16, 400, 0, doubles[4]");
  // A fixed value answers each shaping call with 3, so the probe cannot rely on the advances and
  // must fall back to 0.
  h.slots.shape_text.value = 3;  // neither 2 nor 1 clusters
  EXPECT_EQ(h.autospace_mode(), 0);
}

}  // namespace
}  // namespace ulra
