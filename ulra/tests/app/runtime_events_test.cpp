// Host events and host cells: note handlers and the queue, the "system" parser, the log
// line's redaction, the capability report, and host answers mirrored into signals.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "hostapi/host_text.h"
#include "motion/motion.h"
#include "paint/upkeep.h"
#include "runtime/env_report.h"
#include "runtime/host_questions.h"
#include "runtime/host_said.h"
#include "runtime/system.h"
#include "runtime_fixture.h"
#include "signals/computed.h"
#include "signals/watch.h"
#include "view/binding.h"
#include "view/tree.h"
#include "view/tree_hooks.h"
#include "window_host/window_host.h"

namespace ulra {
namespace {

using HostEvents = Runtime;

std::string utf8(const String& s) { return host_text::to_utf8(s); }

// An event is offered to the note handler of its tag as soon as it is taken; returning true
// consumes it, while returning false leaves it queued for the ordinary handler in the next frame.
// Once something of a tag is queued, later events of that tag join the queue without being
// offered, which keeps them in order: "x 2" cannot overtake "x 1".
TEST_F(HostEvents, NoteHandlersTakeEventsAtOnceAndTheRestWaitForTheFrame) {
  std::vector<String> lines;
  draw_log_capture(&lines);
  std::vector<std::string> order;
  on_message_note(u"rv.wake", [&](const String&, const Bytes&) {
    order.push_back("note wake");
    return true;
  });
  on_message_note(u"x", [&](const String& t, const Bytes&) {
    order.push_back("note " + utf8(t));
    return false;
  });
  on_message(u"x", [&](const String& t, const Bytes&) { order.push_back("x " + utf8(t)); });
  start();
  host->push_event("rv.wake", "{}");
  host->push_event("x", "1");
  host->push_event("x", "2");  // something of its tag is queued: not offered again
  // By the time this completion returns, and before any frame has run, both note handlers have
  // been asked. Only the two "x" events are left in the queue.
  host->complete(11, 0, 0);
  EXPECT_EQ(order, (std::vector<std::string>{"note wake", "note 1"}));
  EXPECT_EQ(queued_host_events.size(), 2u);
  host->run_frame();
  EXPECT_EQ(order, (std::vector<std::string>{"note wake", "note 1", "x 1", "x 2"}));
  // One line per event: the offered-and-left event is not written again when it runs.
  int msg = 0;
  for (const String& l : lines) msg += l.rfind(u"MSG ", 0) == 0;
  // Three events were pushed. "x 1" passes through both its note handler and its ordinary handler,
  // so writing a line at each would give 4.
  EXPECT_EQ(msg, 3);
}

// A message that waited for the frame runs as one framework event: inside the view tree's
// event handling, at the event's time.
TEST_F(HostEvents, AQueuedMessageRunsInsideTheViewTreesEventHandling) {
  std::vector<double> seen;
  // Declining the message sends it to the queue, which the size check below confirms before the
  // frame runs it.
  on_message_note(u"x", [](const String&, const Bytes&) { return false; });
  on_message(u"x", [&](const String&, const Bytes&) {
    // The -2 stands for a run with no tree at all, so the check for 0 or more fails in that case
    // too.
    seen.push_back(current_view_tree ? current_view_tree->event_time : -2);
  });
  start();
  make_view_tree([](View) {});
  host->push_event("x", "1");
  host->complete(11, 0, 0);
  ASSERT_EQ(queued_host_events.size(), 1u);
  host->run_frame();
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_GE(seen[0], 0) << "the message ran outside the tree's event handling";
  current_view_tree.reset();
}

TEST_F(HostEvents, EventsTakenInsideAFrameWaitInTheHost) {
  start();
  // The event is pushed and the completion delivered while the frame is running. The runtime's own
  // queue must still be empty afterwards, because the event stays with the host until the next
  // frame starts.
  host->inside_next_frame([&] {
    host->push_event("late", "{}");
    host->complete(11, 0, 0);
  });
  host->run_frame();
  EXPECT_TRUE(queued_host_events.empty());
  next_frame();  // taken at this frame's start, run in its tree pass, then left unhandled
  EXPECT_EQ(host->lines.back(), "MSG on late: no handler for it (@ui.on_message): left");
}

TEST_F(HostEvents, AFrameWithoutHostEventsCountsNoOutsideEvent) {
  // Two frames pass before the counter is sampled, so start-up work is not mistaken for an outside
  // event. A quiet frame must leave the number exactly equal, since one that crept up by itself
  // would look like input arriving every frame.
  start();
  next_frame();
  int64_t before = outside_event_generation();
  next_frame();
  EXPECT_EQ(outside_event_generation(), before);
  host->inside_next_frame([&] { host->push_event("x", "1"); });
  host->run_frame();
  // The event was pushed in the middle of the previous frame, so it takes this further frame for
  // it to be counted.
  next_frame();
  EXPECT_GT(outside_event_generation(), before);
}

TEST_F(HostEvents, AccessibilityEventsGoToTheActionHandlerOnly) {
  String acted;
  // The handler receives the event's JSON text unchanged. The ordinary handler registered below
  // for the same "a11y" tag must stay silent.
  access_action_handler() = [&](const String& t) { acted = t; };
  bool handler_ran = false;
  on_message(u"a11y", [&](const String&, const Bytes&) { handler_ran = true; });
  start();
  host->push_event("a11y", "{\"do\":1}");
  host->run_frame();
  EXPECT_EQ(acted, u"{\"do\":1}");
  EXPECT_FALSE(handler_ran);
  // The handler refers to a local of this test, so it is cleared before that local goes away.
  access_action_handler() = nullptr;
}

TEST(SystemEvents, MembersParseIntoItemsAndSignals) {
  struct Case {
    const char* text;
    std::vector<SystemSaid::Kind> kinds;
  } cases[] = {
      {"{\"link\":\"glintrove://x\",\"over\":true,\"network\":true}",
       {SystemSaid::Link, SystemSaid::Over, SystemSaid::Network}},
      {"{\"over\":1,\"network\":false,\"menu\":3}", {}},  // wrong kinds are skipped
      {"not json", {}},
      {"[1]", {}},
      {"{\"nav\":\"a\",\"nav_action\":{\"x\":1}}", {SystemSaid::NavAction, SystemSaid::Nav}},
  };
  for (const Case& c : cases) {
    std::vector<SystemSaid::Kind> got;
    for (const SystemSaid& s : parse_system_said(host_text::from_utf8(c.text)))
      got.push_back(s.kind);
    // Order is compared as well as content. The text naming "nav" before "nav_action" still gives
    // NavAction first, so items come out in the parser's order and not the text's.
    EXPECT_EQ(got, c.kinds) << c.text;
  }
  // at(0) throws when the parser returns no items, so a text that was wrongly rejected fails here
  // instead of reading past the end of an empty list.
  auto one = [](const char* text) { return parse_system_said(host_text::from_utf8(text)).at(0); };
  SystemSaid size = one("{\"size_class\":{\"width\":\"huge\",\"height\":\"regular\"}}");
  // A word the parser does not know, "huge", reads as 0 without costing the event its other half:
  // "regular" still reads as 2.
  EXPECT_EQ(size.first, 0);
  EXPECT_EQ(size.second, 2);
  SystemSaid install = one("{\"install\":{\"allow\":false,\"name\":\"a\",\"error\":\"b\"}}");
  // With "allow" false and an error given, the item becomes InstallFailed, carrying the name in
  // text and the reason in error.
  EXPECT_EQ(install.kind, SystemSaid::InstallFailed);
  EXPECT_EQ(install.text, "a");
  EXPECT_EQ(install.error, "b");
  SystemSaid fold = one("{\"fold\":{\"hinge\":\"half\",\"divisions\":[{\"x\":1,\"w\":2},7]}}");
  EXPECT_EQ(fold.first, 2);
  // The bare 7 in the list is not an object and is dropped, leaving the one division with w 2.
  ASSERT_EQ(fold.divisions.size(), 1u);
  EXPECT_EQ(fold.divisions[0].w, 2);

  on_system_event(u"{\"bars\":{\"top\":24}}");
  // Sides missing from "bars" read as 0, so giving only the top yields 24 and three zeros.
  EXPECT_EQ(system_insets().untracked(), (SystemInsets{24, 0, 0, 0}));
  // A rectangle with zero width counts as none, although its other numbers are present. The same
  // text with w 3 gives one.
  on_system_event(u"{\"nav_action\":{\"x\":1,\"y\":2,\"w\":0,\"h\":5}}");
  EXPECT_FALSE(nav_action_rect().untracked().has_value());
  on_system_event(u"{\"nav_action\":{\"x\":1,\"y\":2,\"w\":3,\"h\":5}}");
  EXPECT_TRUE(nav_action_rect().untracked().has_value());
}

TEST_F(HostEvents, BarInsetsReachTheViewTreeTopRightBottomLeft) {
  start();
  on_system_event(u"{\"bars\":{\"top\":24,\"bottom\":10,\"left\":3,\"right\":5}}");
  ASSERT_NE(current_view_tree, nullptr);
  // The four sides have different values, so swapping any two of them would show.
  EXPECT_EQ(current_view_tree->bar_insets.untracked(), (std::array<double, 4>{24, 5, 10, 3}));
}

// The tray's state: the host's own answer when the loop starts, then each "tray" notice
// as it is drained, a word it does not know asking the host again; readers follow it.
TEST_F(HostEvents, TheTrayStateStartsAtTheHostsAnswerAndFollowsItsNotices) {
  host->slots.tray_state.value = tray_unknown;
  start();
  // Reading through a Computed checks that tray_state() registers with its readers: without that
  // dependency the cached first answer would stay.
  Computed<int32_t> read([] { return tray_state(); });
  EXPECT_EQ(read.get(), tray_unknown);
  struct Case {
    const char* text;
    int32_t host_says;  // the query's answer meanwhile
    int32_t want;
  } cases[] = {
      {"{\"tray\":\"shown\"}", tray_unknown, tray_shown},
      {"{\"tray\":\"none\"}", tray_shown, tray_none},
      {"{\"tray\":\"again\"}", tray_shown, tray_shown},
      {"{\"tray\":2}", tray_none, tray_shown},  // not a word: no notice at all
  };
  // The rows build on each other. In the first two the host's own answer differs from the notice,
  // so the notice's word is seen to win. "again" falls back to the host's answer, shown. The last
  // row expects that value to stand although the host now says none.
  for (const Case& c : cases) {
    host->slots.tray_state.value = c.host_says;
    host->push_event("system", c.text);
    next_frame();
    EXPECT_EQ(read.get(), c.want) << c.text;
  }
  // The framework took them: no line says they were left for want of a handler.
  for (const std::string& line : host->lines)
    EXPECT_EQ(line.find("MSG on system"), std::string::npos) << line;
  // A host that had answered before the loop started is heard without a notice.
  runtime_reset();
  host->slots.tray_state.value = tray_shown;
  start();
  EXPECT_EQ(tray_state(), tray_shown);
}

// Redaction keeps the shape of an event: keys, list lengths and ordinary numbers such as the count
// of 2 survive, while texts become "-". Under "api_key" even the number 42 is hidden, and
// "Session" loses its whole object. The words under "menu", "kind" and "type" stay readable.
TEST(EventLogLines, OutsideContentNeverShows) {
  struct Case {
    const char* text;
    const char* redacted;
  } cases[] = {
      {"{}", "{}"},
      {"{\"link\":\"https://example.invalid/?q=1\"}", "{\"link\":\"-\"}"},
      {"{\"paths\":[\"/home/u/secret.mp4\",\"/tmp/a\"],\"count\":2}",
       "{\"paths\":[\"-\",\"-\"],\"count\":2}"},
      {"{\"form\":{\"user\":\"bob\",\"pass\":\"hunter2\"}}",
       "{\"form\":{\"user\":\"-\",\"pass\":\"-\"}}"},
      {"{\"api_key\":42,\"Session\":{\"n\":1},\"menu\":\"quit\"}",
       "{\"api_key\":\"-\",\"Session\":\"-\",\"menu\":\"quit\"}"},
      {"{\"kind\":\"drop\",\"items\":[{\"type\":\"file\",\"name\":\"x\"}]}",
       "{\"kind\":\"drop\",\"items\":[{\"type\":\"file\",\"name\":\"-\"}]}"},
      {"\"a bare text\"", "\"-\""},
      {"not json, maybe a form body: a=1&b=2", "-"},  // unreadable: hidden as a whole
      {"", "-"},
  };
  for (const Case& c : cases) EXPECT_EQ(redact_event_text(c.text), c.redacted) << c.text;
  EXPECT_EQ(describe_host_event(HostEvent{u"t", u"{}", {}}), "{\"c\":\"t\",\"j\":\"{}\"}");
  // Attached bytes are described by their length alone, here 3, and the "b" member is left out
  // when there are none.
  std::string with_bytes = describe_host_event(HostEvent{u"ulra.drop", u"{}", {'s', 'e', 'c'}});
  EXPECT_EQ(with_bytes, "{\"c\":\"ulra.drop\",\"j\":\"{}\",\"b\":\"3 bytes\"}");
}

using Cells = Runtime;

TEST_F(Cells, NonFiniteAndNonPositiveTextScalesReadAsOne) {
  int changes = 0;
  text_scale_changed_hook() = [&] { ++changes; };
  const double inf = std::numeric_limits<double>::infinity();
  for (double answer : {std::nan(""), inf, -inf, 0.0, -2.0}) {
    // Fresh cells for each answer keep one row's result from hiding the next row's.
    host_cells_reset();
    changes = 0;
    host->slots.text_scale.value = answer;
    publish_host_values();
    // The second publish matters most for NaN, which never equals itself: compared raw with the
    // last value, it would look like a change on every publish.
    publish_host_values();
    EXPECT_EQ(host_cells().text_scale->signal.untracked(), 1.0) << answer;
    EXPECT_EQ(changes, 0) << answer;  // never written, so nothing reruns frame after frame
  }
  host->slots.text_scale.value = 1.5;
  publish_host_values();
  // The cells are not reset here, so going from 1.0 to 1.5 is one change, and publishing the same
  // 1.5 again adds none.
  publish_host_values();
  EXPECT_EQ(host_cells().text_scale->signal.untracked(), 1.5);
  EXPECT_EQ(changes, 1);
  text_scale_changed_hook() = nullptr;
}

TEST_F(Cells, ATextScaleChangeMeasuresTheMainTreesWordsAgain) {
  start();
  host->run_frame();
  auto tree = std::make_shared<Tree>();
  main_view_tree = tree;
  tree->set_size(400, 300, 0.0);
  View words = set_words(tree->root_view().child(nullptr), String(u"hi"));
  tree->frame(16);
  Watch reader([] {});
  // Running the watch records its read of the words' scale. Its callback is empty because only the
  // stale mark is checked.
  reader.run([&] { (void)text_scale(words); });
  // The count is taken after the tree's first frame, so drawing the words for the first time is
  // not counted as a repaint.
  const uint32_t before = tree->repaint_count;
  host->slots.text_scale.value = 1.5;
  publish_host_values();
  EXPECT_TRUE(reader.is_stale()) << "what reads the words' scale hears the change";
  EXPECT_GT(tree->repaint_count, before) << "the words are measured and drawn again";
  main_view_tree.reset();
}

TEST_F(Cells, ADoubleCellAndTheMaximizedCellAskTheirReadersOutsideAFrame) {
  double answer = 2.5;
  int changes = 0;
  auto cell = host_cell_double_new(
      1.0, [&] { return answer; }, [&] { ++changes; });
  // The cell holds its initial 1.0 until someone calls get(), which outside a frame asks the
  // query, stores the answer in the signal and reports a change if it differs.
  EXPECT_EQ(cell->signal.untracked(), 1.0);
  EXPECT_EQ(cell->get(), 2.5);
  EXPECT_EQ(cell->get(), 2.5);
  EXPECT_EQ(changes, 1) << "an unchanged answer is not told again";
  answer = 0.75;
  EXPECT_EQ(cell->get(), 0.75);
  EXPECT_EQ(changes, 2);
  host->slots.is_maximized.value = true;
  auto maximized = maximized_cell_new();
  // The signal still says false although the host already says true; the get() that follows
  // fetches the answer.
  EXPECT_FALSE(maximized->signal.untracked());
  EXPECT_TRUE(maximized->get());
  host->slots.decodes_h264.value = true;
  host->slots.takes_feed.value = false;
  EXPECT_TRUE(read_decodes_h264());
  EXPECT_FALSE(read_takes_feed());
}

TEST_F(Cells, InsideAFrameReadsThePublishedAnswerOutsideTheHostsOwn) {
  host->slots.apps_dark_theme.value = true;
  start();
  bool read_in_frame = false;
  // This call comes after the frame has published its values. Flipping the host's answer here must
  // not reach a reader in the same frame, which still sees true; the read after the frame gets the
  // new false.
  host->on_next_call("atlas_generation", [&] {  // after the frame start published
    host->slots.apps_dark_theme.value = false;
    read_in_frame = host_cells().dark_theme->get();
  });
  host->run_frame();
  EXPECT_TRUE(read_in_frame);
  EXPECT_FALSE(host_cells().dark_theme->get());
  host->env_vars[u"ULRA_REDUCE_MOTION"] = u"1";
  host_cells_reset();
  host->slots.animations_off.value = false;
  // The environment variable is enough by itself: the host says animations are not off, yet the
  // cell reads true.
  EXPECT_TRUE(host_cells().reduce_motion->get());
}

TEST_F(Cells, TheHostsReducedMotionReachesMotionsAndTheViewTree) {
  // The variable is never unset inside the loop, so the pass without it has to come first.
  for (bool env : {false, true}) {
    if (env) host->env_vars[u"ULRA_REDUCE_MOTION"] = u"1";
    host_cells_reset();
    start();
    host->run_frame();
    Tree* tree = current_view_tree.get();
    ASSERT_NE(tree, nullptr);
    ASSERT_TRUE(tree->transitions_off) << "the made tree has no reduced-motion query";
    EXPECT_EQ(reduce_motion(), env) << env;
    EXPECT_EQ(tree->transitions_off(), env) << env;
    Motion m(0);
    m.go(40, default_spring(), 100);
    // Under reduced motion the move from 0 to 40 gets a duration of 0; without it the duration
    // must not be 0.
    EXPECT_EQ(m.duration == 0, env) << env;
  }
}

TEST_F(Cells, TheReducedMotionCellAsksTheHostAtMostOnceASecond) {
  auto asks = [&] { return host->calls("animations_off"); };
  host->slots.animations_off.value = true;
  EXPECT_TRUE(host_cells().reduce_motion->get());
  const int64_t first = asks();
  host->slots.animations_off.value = false;
  // At 900 ms the cell may not ask again, even though the host's answer has changed. The further
  // 101 ms bring the total to 1001, past the second, so the next get() asks exactly once and sees
  // false.
  host->advance(900);
  host_cells().reduce_motion->get();
  EXPECT_EQ(asks(), first) << "asked again within the second";
  host->advance(101);
  EXPECT_FALSE(host_cells().reduce_motion->get());
  EXPECT_EQ(asks(), first + 1);
}

TEST_F(Cells, TheCapabilityLineIsWrittenWhenItChanges) {
  std::vector<String> lines;
  draw_log_capture(&lines);
  start();
  host->run_frame();
  next_frame();
  auto env_lines = [&] {
    std::vector<std::string> out;
    for (const String& l : lines)
      if (l.rfind(u"ENV ", 0) == 0) out.push_back(utf8(l));
    return out;
  };
  // Two frames have run with the same capabilities, and only the first wrote a line.
  ASSERT_EQ(env_lines().size(), 1u);
  EXPECT_EQ(env_lines()[0],
            "ENV {\"motion\":0,\"glass\":0,\"dark\":0,\"inset\":0,\"audio\":0,\"h264\":0,"
            "\"feed\":0,\"layer\":0,\"ime\":0,\"copy\":0}");
  // Both changes are made before a single frame, so they share one new line. "contrast" and "font"
  // were absent from the first line and appear now that they differ from the defaults.
  host->slots.text_scale.value = 1.25;
  host->env_vars[u"ULRA_CONTRAST"] = u"more";
  next_frame();
  ASSERT_EQ(env_lines().size(), 2u);
  EXPECT_NE(env_lines()[1].find("\"copy\":0,\"contrast\":1,\"font\":1.25}"), std::string::npos);
}

TEST_F(Cells, SolidSurfacesAndContrastCombineHostAndVariable) {
  struct Case {
    bool transparency_off;
    const char16_t* glass;
    bool solid;
  } cases[] = {
      {true, u"", true}, {false, u"solid", true}, {false, u"Solid", false}, {false, u"", false}};
  // Either source is enough to make surfaces solid. The variable is matched exactly, so "Solid"
  // with a capital does not count.
  for (const Case& c : cases) {
    host->slots.transparency_off.value = c.transparency_off;
    host->env_vars[u"ULRA_GLASS"] = c.glass;
    EXPECT_EQ(glass_off(), c.solid) << utf8(c.glass);
  }
  // With the host saying no, only the variable can turn contrast on, and it too is matched by
  // exact case.
  host->slots.high_contrast.value = false;
  host->env_vars[u"ULRA_CONTRAST"] = u"more";
  EXPECT_TRUE(contrast_more());
  host->env_vars[u"ULRA_CONTRAST"] = u"More";
  EXPECT_FALSE(contrast_more());
}

}  // namespace
}  // namespace ulra

namespace ulra {
namespace {

// Each host question answers what the host says; the cell-backed ones follow a change of
// the host's answer outside a frame, and the video layer counts as plain only for kind 1.
TEST_F(Cells, HostQuestionsAnswerTheHostAndFollowItsChanges) {
  struct Case {
    const char* name;
    std::function<void(bool)> say;
    std::function<bool()> ask;
  } cases[] = {
      {"av1", [&](bool v) { host->slots.decodes_av1.value = v; }, host_has_av1},
      {"h265", [&](bool v) { host->slots.decodes_h265.value = v; }, host_has_h265},
      {"h264", [&](bool v) { host->slots.decodes_h264.value = v; }, host_has_h264},
      {"audio", [&](bool v) { host->slots.sound_mode.value = v; }, host_has_audio},
      {"maximised", [&](bool v) { host->slots.is_maximized.value = v; }, window_is_maximized},
      {"layer", [&](bool v) { host->slots.video_layer_kind.value = v ? 2 : 0; },
       host_has_video_layer},
  };
  host_cells_reset();
  for (const Case& c : cases) {
    // Each question is asked twice without a reset in between, so an answer kept from the first
    // call would fail the second.
    c.say(false);
    EXPECT_FALSE(c.ask()) << c.name;
    c.say(true);
    EXPECT_TRUE(c.ask()) << c.name;
  }
  for (int32_t kind : {0, 1, 2}) {
    host->slots.video_layer_kind.value = kind;
    // Kind 2 counts as having a video layer in the table above, yet it is not a plain one.
    EXPECT_EQ(video_layer_is_plain(), kind == 1) << kind;
  }
  window_action(2);
  EXPECT_EQ(host->calls("window_command"), 1);
  EXPECT_EQ(host->last_args("window_command"), "2");
}

// The capability line says what the host questions answer: the layer's code follows the
// layer kind, and "h265" and "av1" appear only when the host decodes them.
TEST_F(Cells, TheCapabilityLineCarriesTheHostQuestionsAnswers) {
  struct Case {
    int32_t layer_kind;
    bool h265, av1, audio;
    const char* layer;
    const char* tail;
  } cases[] = {
      {0, false, false, false, "\"layer\":0", "\"copy\":0}"},
      {1, true, false, true, "\"layer\":1", "\"copy\":0,\"h265\":1}"},
      {3, false, true, false, "\"layer\":2", "\"copy\":0,\"av1\":1}"},
      {2, true, true, false, "\"layer\":2", "\"copy\":0,\"h265\":1,\"av1\":1}"},
  };
  // Layer kinds 2 and 3 are both written as code 2, while 0 and 1 stand as they are. The tail is
  // compared with the very end of the text, so a decoder the host lacks must leave no key behind,
  // and with both present "h265" comes before "av1".
  for (const Case& c : cases) {
    host->slots.video_layer_kind.value = c.layer_kind;
    host->slots.decodes_h265.value = c.h265;
    host->slots.decodes_av1.value = c.av1;
    host->slots.sound_mode.value = c.audio;
    // The cells are made anew after the row's answers are set, so the text is built from this row
    // and not from values kept from the last.
    host_cells_reset();
    const std::string text = capability_text();
    EXPECT_NE(text.find(c.layer), std::string::npos) << text;
    EXPECT_NE(text.find(c.audio ? "\"audio\":1" : "\"audio\":0"), std::string::npos) << text;
    EXPECT_EQ(text.substr(text.size() - std::string(c.tail).size()), c.tail) << text;
  }
}

}  // namespace
}  // namespace ulra
