// The test host: overrides, log, clock, frames, injected input and text measuring.
#include <gtest/gtest.h>

#include "hostapi/constants.h"
#include "ulra/testing/test_host.h"

namespace ulra {
namespace {

using testing::TestHost;

TEST(TestHostSlots, ClosureBeforeValueBeforeOwnBehaviour) {
  TestHost h;
  EXPECT_EQ(h.platform(), 0);
  h.slots.platform.value = 3;
  EXPECT_EQ(h.platform(), 3);
  // The value 3 is still set at this point, so answering 1 shows that the closure wins over it.
  // reset_slots then clears both, and the test host's own 0 comes back.
  h.slots.platform.fn = [] { return 1; };
  EXPECT_EQ(h.platform(), 1);
  h.reset_slots();
  EXPECT_EQ(h.platform(), 0);
  // Calls are counted whoever answered them: the closure, the value or the host's own behaviour.
  EXPECT_EQ(h.calls("platform"), 4);
  EXPECT_EQ(h.log.back().slot, 40);
}

TEST(TestHostSlots, LogsArguments) {
  TestHost h;
  h.set_maximize_button_rect(1, 2.5, -3, 0);
  h.copy_text(u"hi");
  h.place_view(2, 0, 0, 10, 10, ViewClip{1, 2, 3, 4, 5, 6, 7, 8}, true);
  // Whole numbers are logged without a decimal part, so expected strings say 1 and not 1.0.
  EXPECT_EQ(h.last_args("set_maximize_button_rect"), "1, 2.5, -3, 0");
  EXPECT_EQ(h.last_args("copy_text"), "\"hi\"");
  EXPECT_EQ(h.last_args("place_view"), "2, 0, 0, 10, 10, [1 2 3 4 5 6 7 8], true");
  // Asking for a name that was never logged is allowed and gives an empty string.
  EXPECT_EQ(h.last_args("never_called"), "");
  // Without the log the calls leave nothing in it, and what waits on a call still runs.
  h.clear_log();
  h.keeps_log = false;
  int copied = 0;
  h.on_next_call("copy_text", [&] { ++copied; });
  h.copy_text(u"again");
  h.set_maximize_button_rect(1, 2, 3, 4);
  EXPECT_TRUE(h.log.empty());
  EXPECT_EQ(copied, 1);
  h.keeps_log = true;
  h.copy_text(u"kept");
  EXPECT_EQ(h.last_args("copy_text"), "\"kept\"");
}

TEST(TestHostClock, MovesOnlyWhenAdvanced) {
  TestHost h;
  EXPECT_EQ(h.now_ms(), 0.0);
  h.advance(16.5);
  EXPECT_EQ(h.now_ms(), 16.5);
  EXPECT_EQ(h.unix_ms(), h.unix_at_zero + 16.5);
}

TEST(TestHostFrames, WakeAfterKeepsTheEarlierWake) {
  struct Case {
    // Both orders are tried: 50 then 20 must move the wake forward, while 20 then 50 must leave it
    // alone.
    double first, second, due;
  } cases[] = {{50, 20, 20}, {20, 50, 20}};
  for (const Case& c : cases) {
    TestHost h;
    h.wake_after(c.first);
    h.wake_after(c.second);
    EXPECT_EQ(h.wake_at, c.due);
    // A millisecond early, at 19, no frame is wanted yet; at exactly 20 one is, so the due time
    // itself counts as reached.
    h.advance(c.due - 1);
    EXPECT_FALSE(h.frame_wanted());
    h.advance(1);
    EXPECT_TRUE(h.frame_wanted());
    h.run_frame();
    EXPECT_FALSE(h.frame_wanted());
    // Running the frame uses up the wake, and -1 stands for none pending.
    EXPECT_EQ(h.wake_at, -1.0);
  }
}

TEST(TestHostFrames, RequestsAreRecorded) {
  TestHost h;
  h.request_frame();
  h.request_frame_here();
  h.request_frame_after(30);
  // The three kinds of request are recorded apart, so request_frame_here does not add to
  // frame_requests on this host.
  EXPECT_EQ(h.frame_requests, 1);
  EXPECT_EQ(h.frame_requests_here, 1);
  EXPECT_EQ(h.paced_requests, std::vector<double>{30});
  EXPECT_TRUE(h.frame_wanted());
}

// Plain callbacks, as the framework hands them over.
struct Seen {
  std::vector<std::string> what;
  TestHost* host = nullptr;
} seen;

void on_frame(double w, double, double scale, double now) {
  seen.what.push_back("frame " + std::to_string(int(w)) + " " + std::to_string(int(scale)) + " " +
                      std::to_string(int(now)));
  // Drawing from the frame callback gives a closure waiting on the next draw_frame call its moment
  // to run.
  seen.host->draw_frame({}, 0, 0, 0, 0);
}
void on_pointer(int32_t kind, double x, double, int32_t) {
  seen.what.push_back("pointer " + std::to_string(kind) + " " + std::to_string(int(x)));
}
void on_wheel(double, double, double, double dy, int32_t flags) {
  // wheel_mods leaves only the modifier part of the flags: base together with ctrl is recorded as
  // 2.
  seen.what.push_back("wheel " + std::to_string(int(dy)) + " " + std::to_string(wheel_mods(flags)));
}
void on_key(int32_t code, int32_t mods) {
  seen.what.push_back("key " + std::to_string(code) + " " + std::to_string(mods));
}
void on_text(int32_t kind, const String& text, int32_t, int32_t) {
  seen.what.push_back("text " + std::to_string(kind) + " " + std::to_string(text.size()));
}
void on_completion(int32_t channel, int32_t id, int32_t value) {
  // The suffix shows whether the completion was delivered while the host was running a frame.
  seen.what.push_back("done " + std::to_string(channel) + " " + std::to_string(id) + " " +
                      std::to_string(value) + (seen.host->in_frame() ? " in frame" : ""));
}

TEST(TestHostInput, RunStoresTheCallbacksAndReturns) {
  TestHost h;
  seen = Seen{{}, &h};
  EXPECT_TRUE(h.set_completion_handler(&on_completion));
  // run only stores the callbacks and comes back, so the test plays the event loop by injecting
  // each input itself.
  h.run(u"Viewer", &on_frame, &on_pointer, &on_wheel, &on_key, &on_text);
  EXPECT_TRUE(h.ran);
  EXPECT_EQ(h.run_title, u"Viewer");
  h.advance(5);
  // Recorded as "frame 640 2 5": the width, the scale, and the clock that was advanced to 5
  // beforehand.
  h.run_frame(640, 480, 2);
  h.pointer(pointer_kind::press, 12, 3);
  h.wheel(0, 0, 0, -100, wheel_flags::base | wheel_flags::ctrl);
  h.key(65, mods::shift);
  h.text(text_kind::insert, u"ab");
  // Outside a frame the completion is delivered directly, so its entry, channel 1, id 4, value 1,
  // carries no suffix.
  h.complete(channel::pictures, 4, 1);
  EXPECT_EQ(seen.what, (std::vector<std::string>{"frame 640 2 5", "pointer 0 12", "wheel -100 2",
                                                 "key 65 1", "text 0 2", "done 1 4 1"}));
}

TEST(TestHostInput, CompletionsArriveInsideAFrame) {
  TestHost h;
  seen = Seen{{}, &h};
  h.set_completion_handler(&on_completion);
  h.run(u"", &on_frame, nullptr, nullptr, nullptr, nullptr);
  // This one fires from within the draw call that on_frame makes, after on_frame has recorded its
  // own entry.
  h.on_next_call("draw_frame", [&] { h.complete(channel::stream_messages, 2, 0); });
  // It runs later than the draw call but before the frame ends, so it comes third in the list and
  // still counts as in frame.
  h.inside_next_frame([&] { h.complete(channel::host_events, 0, 0); });
  // Without arguments the frame is 800 wide at scale 1, as the first entry shows.
  h.run_frame();
  h.complete(channel::file_picks, 1, 1);
  EXPECT_EQ(seen.what, (std::vector<std::string>{"frame 800 1 0", "done 12 2 0 in frame",
                                                 "done 11 0 0 in frame", "done 3 1 1"}));
}

TEST(TestHostInput, CompletionsCanBeDeclined) {
  TestHost h;
  // Declining is reported through the false answer, so code under test can take the path for a
  // host that delivers no completions.
  h.delivers_completions = false;
  EXPECT_FALSE(h.set_completion_handler(&on_completion));
}

TEST(TestHostText, FixedMetrics) {
  TestHost h;
  double out[6];
  h.font_metrics(20, 400, 0, out);
  // The first two metrics split the size: 16 + 4 = 20.
  EXPECT_EQ(out[0], 16);
  EXPECT_EQ(out[1], 4);
  EXPECT_EQ(out[2], 28);  // round(20 x 1.42)
  EXPECT_EQ(out[5], 0);
  // Room for two values only: the host must stop there and not write its usual six.
  double short_out[2] = {-1, -1};
  h.font_metrics(20, 400, 0, short_out);  // writes only what the array holds
  EXPECT_EQ(short_out[1], 4);
}

TEST(TestHostText, ShapingWritesAtMostWhatTheArrayHolds) {
  TestHost h;
  double out[4];
  // Four doubles hold one cluster, so only "a" is reported although the text has three letters.
  // Its advance is half the size, 8 of 16.
  EXPECT_EQ(h.shape_text(u"abc", 16, 400, 0, out), 1);
  EXPECT_EQ(out[0], 0);
  EXPECT_EQ(out[1], 1);
  EXPECT_EQ(out[2], 8);
}

TEST(TestHostText, ClustersAdvancesAndRunIds) {
  TestHost h;
  double out[4 * 8];
  // Positions count UTF-16 units. The emoji takes two units, and the accent joins its "e" in one
  // cluster, so eight units make six clusters.
  String text = u"a 国\U0001F600e\u0301\n";
  ASSERT_EQ(h.shape_text(text, 10, 400, 0, out), 6);
  struct Cluster {
    double start, length, advance;
  } want[] = {{0, 1, 5}, {1, 1, 2.5}, {2, 1, 10}, {3, 2, 10}, {5, 2, 5}, {7, 1, 0}};
  for (int i = 0; i < 6; ++i) {
    EXPECT_EQ(out[i * 4], want[i].start) << i;
    EXPECT_EQ(out[i * 4 + 1], want[i].length) << i;
    EXPECT_EQ(out[i * 4 + 2], want[i].advance) << i;
  }
  EXPECT_EQ(out[1 * 4 + 3], -1);  // space
  EXPECT_EQ(out[5 * 4 + 3], -1);  // line feed
  EXPECT_GT(out[0 * 4 + 3], 0);
  // The same run gives the same id; another size another.
  int32_t id = h.glyph_run_id(u"a", 10, 400, 0);
  // Shaping and a direct request must agree on the id, since the fourth value of a cluster is what
  // glyphs are later asked for by.
  EXPECT_EQ(id, out[3]);
  EXPECT_EQ(h.glyph_run_id(u"a", 10, 400, 0), id);
  EXPECT_NE(h.glyph_run_id(u"a", 11, 400, 0), id);
}

TEST(TestHostText, GlyphRequestsAreLoggedWithinTheKeysGiven) {
  TestHost h;
  int32_t id = h.glyph_run_id(u"W", 10, 400, 0);
  // The negative key is skipped, as shaping gives -1 to clusters without a glyph. The key with bit
  // 26 set counts as a separate request from the plain id.
  int32_t keys[] = {id, -4, id | (1 << 26)};
  h.request_glyphs(keys, 99);  // a count past the array reads nothing more
  EXPECT_EQ(h.glyph_requests, (std::vector<int32_t>{id, id | (1 << 26)}));
  double box[7];
  // The extra bit does not hide the run: the box is still that of "W" at size 10, half as wide as
  // it is high.
  h.fetch_glyph(id | (1 << 26), box);
  EXPECT_EQ(box[0], 0);
  EXPECT_EQ(box[2], 5);   // width
  EXPECT_EQ(box[3], 10);  // height
  EXPECT_EQ(box[4], 0);   // left
  EXPECT_EQ(box[6], 0);   // not a colour glyph
  // For an unknown key the box is filled with zeros, so nothing from the previous glyph remains in
  // it. The attempt is still recorded, making two fetches.
  h.fetch_glyph(12345, box);
  for (double d : box) EXPECT_EQ(d, 0);
  EXPECT_EQ(h.fetched_glyphs.size(), 2u);
}

TEST(TestHostMisc, EnvLogKeysWindowsExit) {
  TestHost h;
  h.env_vars.insert_or_assign(u"ULRA_BENCH", String(u"3"));
  EXPECT_EQ(h.env(u"ULRA_BENCH"), u"3");
  EXPECT_EQ(h.env(u"NOPE"), u"");
  h.modifiers = mods::meta;
  EXPECT_EQ(h.modifier_keys(), 8);
  h.window = 2;
  EXPECT_EQ(h.current_window(), 2);
  // exit only records the code and returns, so the test goes on and can read it.
  h.exit(4);
  EXPECT_EQ(h.exit_code, 4);
}

}  // namespace
}  // namespace ulra
