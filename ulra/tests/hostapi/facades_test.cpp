// Facades that add logic: kept answers, packing and mapping of answers.
#include <gtest/gtest.h>

#include "hostapi/constants.h"
#include "hostapi/facades.h"
#include "ulra/testing/test_host.h"

namespace ulra {
namespace {

using testing::install_test_host;

TEST(KeptAnswers, AreAskedOnce) {
  auto h = install_test_host();
  h->slots.font_metrics_flag.value = true;
  h->slots.keeps_instance_groups.value = true;
  // Answers differ by argument, so a single kept value shared by all arguments would fail for
  // either 2 or 5.
  h->slots.lists_flag.fn = [](int32_t n) { return n == 2; };
  for (int i = 0; i < 3; ++i) {
    EXPECT_TRUE(host_font_metrics_flag());
    EXPECT_TRUE(host_keeps_instance_groups());
    EXPECT_TRUE(host_lists_flag(2));
    EXPECT_FALSE(host_lists_flag(5));
  }
  EXPECT_EQ(h->calls("font_metrics_flag"), 1);
  EXPECT_EQ(h->calls("keeps_instance_groups"), 1);
  EXPECT_EQ(h->calls("lists_flag"), 2);  // once per capability asked
}

// The test above keeps a true answer to this same question, so installing a new host must also
// drop what was kept; otherwise the first check here would fail when both run in one process.
TEST(KeptAnswers, AFalseAnswerIsKeptToo) {
  auto h = install_test_host();
  EXPECT_FALSE(host_font_metrics_flag());
  h->slots.font_metrics_flag.value = true;
  // The host would now say true. Still getting false shows that "asked already" is remembered
  // apart from the answer itself.
  EXPECT_FALSE(host_font_metrics_flag());
  EXPECT_EQ(h->calls("font_metrics_flag"), 1);
}

TEST(Facades, PasteBeginAnswersNoneForZero) {
  auto h = install_test_host();
  // The slot's own answer is 0 here, which the facade turns into nullopt; a nonzero answer such as
  // 5 passes through as it is.
  EXPECT_EQ(host_paste_begin(), std::nullopt);
  h->slots.paste_begin.value = 5;
  EXPECT_EQ(host_paste_begin(), 5);
}

TEST(Facades, NotificationsAskOpTwoAndMapOtherAnswersToMinusOne) {
  struct Case {
    // Only 0 and 1 pass through. 2 and 7 become -1, the same answer a host gives by saying -1
    // itself.
    int32_t host_answer, facade;
  } cases[] = {{-1, -1}, {0, 0}, {1, 1}, {2, -1}, {7, -1}};
  auto h = install_test_host();
  for (const Case& c : cases) {
    h->slots.notifications.value = c.host_answer;
    EXPECT_EQ(host_notifications(), c.facade) << c.host_answer;
    EXPECT_EQ(h->last_args("notifications"), "2");
  }
}

TEST(Facades, ToastActivationAsksIdZero) {
  auto h = install_test_host();
  // Only id 0 yields text, so a facade asking with another id would get an empty string and fail
  // below.
  h->slots.take_toast_activation.fn = [](int32_t id) {
    return id == 0 ? String(u"open") : String();
  };
  EXPECT_EQ(host_take_toast_activation(), u"open");
}

TEST(Facades, PerfLogIsOnOnlyForOne) {
  auto h = install_test_host();
  // 2 is in the list to show that the facade compares with 1 and does not take just any nonzero
  // answer as on.
  for (int32_t answer : {-1, 0, 2}) {
    h->slots.perf_log_state.value = answer;
    EXPECT_FALSE(host_perf_log_state()) << answer;
  }
  h->slots.perf_log_state.value = 1;
  EXPECT_TRUE(host_perf_log_state());
}

TEST(Facades, DecoderRolesPackTheTwoFlags) {
  struct Case {
    bool first, second;
    const char* args;
  } cases[] = {{false, false, "3, 1.5, 2, 0"},
               {true, false, "3, 1.5, 2, 1"},
               {false, true, "3, 1.5, 2, 2"},
               {true, true, "3, 1.5, 2, 3"}};
  auto h = install_test_host();
  for (const Case& c : cases) {
    host_stream_decoder_roles(3, 1.5, 2.0, c.first, c.second);
    EXPECT_EQ(h->last_args("stream_decoder_roles"), c.args);
  }
}

TEST(Facades, VideoLayerReadings) {
  struct Case {
    int32_t kind;
    // A nonzero kind counts as read, but only kind 1 is a layer, so kind 2 is read without being
    // one.
    bool read, is_layer;
  } cases[] = {{0, false, false}, {1, true, true}, {2, true, false}};
  // One host serves all the rows while its answer changes, so this passes only if these facades
  // ask anew and keep nothing.
  auto h = install_test_host();
  for (const Case& c : cases) {
    h->slots.video_layer_kind.value = c.kind;
    EXPECT_EQ(host_video_layer_read(), c.read) << c.kind;
    EXPECT_EQ(host_video_layer_is_layer(), c.is_layer) << c.kind;
  }
}

TEST(Facades, ShortcutPlatformFallsBackToThePlatformKind) {
  struct Case {
    // A negative shortcut answer means the platform kind decides: -1 with kind 3 gives 3. Zero is
    // a real answer and stays 0 even when the kind is 3.
    int32_t shortcut, kind, answer;
  } cases[] = {{-1, 3, 3}, {-5, 1, 1}, {0, 3, 0}, {2, 3, 2}};
  auto h = install_test_host();
  for (const Case& c : cases) {
    h->slots.shortcut_platform.value = c.shortcut;
    h->slots.platform.value = c.kind;
    EXPECT_EQ(host_shortcut_platform(), c.answer);
    // The override for shortcuts must not leak into the plain platform kind.
    EXPECT_EQ(host_platform_kind(), c.kind);
  }
}

// Only the two touch platforms keep their kind; a desktop or an unknown kind is 0.
TEST(Facades, TouchPlatformKindKeepsOnlyTheTouchPlatforms) {
  struct Case {
    int32_t kind, answer;
  } cases[] = {{0, 0}, {1, 1}, {2, 2}, {3, 0}, {-1, 0}};
  for (const Case& c : cases) EXPECT_EQ(touch_platform_kind(c.kind), c.answer) << c.kind;
}

TEST(Facades, PlainFacadesHandBackTheAnswer) {
  auto h = install_test_host();
  h->slots.decodes_h265.value = true;
  h->slots.cpu_ms.value = 12.5;
  h->slots.terminal_bytes.value = Bytes{1, 2, 3};
  h->modifiers = mods::ctrl | mods::alt;
  EXPECT_TRUE(host_hevc_gpu());
  EXPECT_EQ(host_cpu_ms(), 12.5);
  EXPECT_EQ(host_terminal_bytes(4, true), (Bytes{1, 2, 3}));
  EXPECT_EQ(h->last_args("terminal_bytes"), "4, true");
  // ctrl is 2 and alt is 4, so the two together read 6.
  EXPECT_EQ(host_modifiers(), 6);
  host_set_cursor(2);
  EXPECT_EQ(h->last_args("set_cursor"), "2");
  log_line(u"hello 国");
  ASSERT_EQ(h->lines.size(), 1u);
  // The line goes in as UTF-16 and the host's list holds it as UTF-8.
  EXPECT_EQ(h->lines[0], "hello 国");
}

// The three parts differ so that a colour passed on in the wrong order shows up in the logged
// arguments.
ClearColour grey() { return ClearColour{0.25, 0.5, 0.75}; }

TEST(Facades, DrawOffscreenAddsTheWindowsClearColour) {
  auto h = install_test_host();
  std::vector<double> instances(120, 0.0);
  std::vector<uint8_t> into(16);
  // The reader is a plain function pointer that outlasts this call. The facade asks it for the
  // colour and slips the three parts in between the instance count and the scale.
  set_clear_colour_reader(&grey);
  host_draw_offscreen(instances, 2, 2.0, 2, 2, into);
  EXPECT_EQ(h->last_args("draw_offscreen"), "doubles[120], 2, 0.25, 0.5, 0.75, 2, 2, 2, bytes[16]");
  // Without a reader the colour falls back to 0, 0, 0. Clearing it here also leaves no reader set
  // for tests that run later.
  set_clear_colour_reader(nullptr);
  host_draw_offscreen(instances, 2, 1.0, 2, 2, into);
  EXPECT_EQ(h->last_args("draw_offscreen"), "doubles[120], 2, 0, 0, 0, 1, 2, 2, bytes[16]");
}

}  // namespace
}  // namespace ulra
