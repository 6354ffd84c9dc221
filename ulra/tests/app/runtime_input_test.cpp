// Input entry without a view tree: text edits around the caret, modifier reports, app-state
// flags, the cancel chord, the caret slide's edge pins, the input epochs keys and texts move
// and the line a slow entry writes. Kept apart from the view headers,
// whose rectangle type the field layer has too.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "field/field_window.h"
#include "field/text_field.h"
#include "runtime/app.h"
#include "runtime/input.h"
#include "runtime/key_remap.h"
#include "ulra/testing/test_host.h"
#include "window/frame_glue.h"
#include "window/pointer_kind.h"
#include "window/window_tree.h"

namespace ulra {
namespace {

// Each test starts from a fresh host, a reset runtime and an empty route table whose one filled
// entry is this fixture's field window. Tests then put their own lambdas into the routes they want
// to watch, send events through the host entry points such as on_key and on_text, and read the
// result from signals, the field or the host's counters.
struct Entry : ::testing::Test {
  std::shared_ptr<testing::TestHost> host;
  FieldWindow fields;
  void SetUp() override {
    host = testing::install_test_host();
    runtime_reset();
    input_routes() = InputRoutes{};
    // Has to follow the line that empties the table, which would otherwise wipe this pointer.
    input_routes().fields = &fields;
  }
  void TearDown() override {
    // The table holds a raw pointer to `fields` and, in several tests, lambdas that capture the
    // test body's locals by reference. Those locals are already gone here, so the table is emptied
    // before anything else runs.
    input_routes() = InputRoutes{};
    runtime_reset();
  }
  // Focuses field 5 with a collapsed selection, since anchor and caret get the same position. Text
  // and caret are written on every call, so a loop over cases can call it again and start each
  // case from a known state. The reference stays usable because the window, not the local pointer,
  // keeps the field.
  TextField& field(const String& text, int32_t caret) {
    TextFieldPtr f = fields.make_field(5);
    f->text = text;
    f->caret = f->anchor = caret;
    fields.focused_id = 5;
    return *f;
  }
};

TEST_F(Entry, DeleteAroundRemovesTheCountsGivenBeforeAndAfter) {
  // Counts run outward from the caret and stop at the ends of the text. With the caret at 3 in
  // "abcdef", 2 before and 2 after remove "bc" and "de", leaving "af" with the caret at 1; 9 and 9
  // empty the text. Deleting only after the caret leaves it where it was.
  struct Case {
    int32_t caret, before, after;
    const char16_t* left;
    int32_t caret_after;
  } cases[] = {
      {3, 1, 0, u"abdef", 2}, {3, 2, 0, u"adef", 1}, {3, 0, 1, u"abcef", 3},
      {3, 2, 2, u"af", 1},    {3, 9, 9, u"", 0},     {3, 0, 0, u"abcdef", 3},
  };
  for (const Case& c : cases) {
    TextField& f = field(u"abcdef", c.caret);
    on_text(4, u"", c.before, c.after);
    EXPECT_EQ(f.text, c.left) << c.before << " " << c.after;
    EXPECT_EQ(f.caret, c.caret_after);
  }
}

TEST_F(Entry, AModifiersOnlyReportUpdatesTheSignalAndAsksForAFrame) {
  on_key(0, 1);
  EXPECT_EQ(modifiers_signal().untracked(), 1);
  EXPECT_EQ(host->frame_requests, 1);
  on_key(0, 1);  // unchanged: nothing more
  EXPECT_EQ(host->frame_requests, 1);
}

TEST_F(Entry, TheFocusedFieldHearsAfterEveryKeyAndTextEventButNotAModifiersReport) {
  std::vector<std::string> order;
  input_routes().route_key = [&](int32_t, int32_t) {
    order.push_back("key");
    // Even a key that the route reports as taken is followed by the field's notification.
    return true;
  };
  input_routes().notify_focused_field = [&] { order.push_back("field"); };
  field(u"ab", 2);
  on_key(0, 2);  // modifiers only
  EXPECT_TRUE(order.empty());
  on_key(30, 0);
  on_text(1, u"c", 0, 0);
  // The key gives "key" then "field"; the text gives "field" alone, as it does not pass through
  // route_key.
  EXPECT_EQ(order, (std::vector<std::string>{"key", "field", "field"}));
}

TEST_F(Entry, AppStateFlagsSetTheVisibilitySignalsOnce) {
  // Flags are bits: 1 drives shown and 2 drives front. In these cases active is set when bit 1 or
  // bit 4 is: 6 is 4 + 2, giving 0, 1, 1, while 2 alone gives 0, 1, 0.
  struct Case {
    int32_t flags, shown, front, active;
  } cases[] = {{6, 0, 1, 1}, {1, 1, 0, 1}, {2, 0, 1, 0}, {3, 1, 1, 1}};
  int told = 0;
  app_state_listener() = [&](bool, bool) { ++told; };
  for (const Case& c : cases) {
    on_app_state(c.flags);
    EXPECT_EQ(app_shown().untracked(), c.shown) << c.flags;
    EXPECT_EQ(app_in_front().untracked(), c.front) << c.flags;
    EXPECT_EQ(app_active().untracked(), c.active) << c.flags;
  }
  // Every case differs from the flags before it, so each tells the listener exactly once.
  EXPECT_EQ(told, 4);
  on_app_state(3);  // the same flags again change nothing
  EXPECT_EQ(told, 4);
  // The listener captures `told` by reference, so it must be dropped before the test returns.
  app_state_listener() = nullptr;
}

TEST_F(Entry, TheCancelChordIsEscapeOnlyUnderItsConventionsWithAModalOpen) {
  // The modifiers must match exactly: 8 turns key 1046 into {17, 0}, but 9, which adds one more
  // bit, passes through unchanged, as do another key, platform 3 and a closed modal.
  struct Case {
    int32_t platform;
    bool modal;
    int32_t key, mods;
    std::pair<int32_t, int32_t> out;
  } cases[] = {
      {0, true, 1046, 8, {17, 0}},   {0, false, 1046, 8, {1046, 8}}, {3, true, 1046, 8, {1046, 8}},
      {0, true, 1046, 9, {1046, 9}}, {0, true, 1047, 8, {1047, 8}},
  };
  for (const Case& c : cases) {
    host = testing::install_test_host();
    host->slots.shortcut_platform.value = c.platform;
    modal_open_hook() = [&] { return c.modal; };
    EXPECT_EQ(remap_cancel_chord(c.key, c.mods), c.out) << c.platform << c.modal;
  }
  modal_open_hook() = nullptr;
}

TEST_F(Entry, KeysAndTextsMoveTheEpochOfWhereTheyBelong) {
  // The press id the window answers for the key or text: -1 for none, else an old view.
  int32_t press_id = -1;
  input_routes().key_press_id = [&](int32_t, int32_t) { return press_id; };
  input_routes().text_press_id = [&](int32_t) { return press_id; };
  bool focused_takes = false;
  input_routes().focused_key = [&](int32_t, int32_t) { return focused_takes; };
  // A press id of -1 moves key_epoch and an old view's id moves old_view_epoch instead. Two cases
  // override the id: a key the focused node takes, and text of kind 7, both of which move
  // key_epoch although an old view is named.
  struct Case {
    const char* what;
    bool focused_takes;
    int32_t press_id;
    std::function<void()> send;
    int32_t keys, old_views;
  } cases[] = {
      {"an editing key of no view", false, -1, [] { on_key(30, 0); }, 1, 0},
      {"an editing key of an old view", false, 2, [] { on_key(30, 0); }, 0, 1},
      {"a key the focused node takes", true, 2, [] { on_key(30, 0); }, 1, 0},
      {"text of no view", false, -1, [] { on_text(1, u"a", 0, 0); }, 1, 0},
      {"text of an old view", false, 3, [] { on_text(1, u"a", 0, 0); }, 0, 1},
      {"a composition's end", false, 3, [] { on_text(7, u"", 0, 0); }, 1, 0},
  };
  for (const Case& c : cases) {
    focused_takes = c.focused_takes;
    press_id = c.press_id;
    // The epochs keep counting from case to case, so only the difference around one send is
    // compared.
    const int32_t keys = hand().key_epoch.untracked(), old = hand().old_view_epoch.untracked();
    c.send();
    EXPECT_EQ(hand().key_epoch.untracked() - keys, c.keys) << c.what;
    EXPECT_EQ(hand().old_view_epoch.untracked() - old, c.old_views) << c.what;
  }
}

TEST_F(Entry, EverySlowEntryWritesItsEventLine) {
  std::vector<std::string> lines;
  host->slots.perf_log_state.value = 1;
  host->slots.perf_log_line.fn = [&](const String& s) { lines.emplace_back(s.begin(), s.end()); };
  double spend = 0;  // what the next routed event takes
  InputRoutes& r = input_routes();
  // Each route stands in for slow work by moving the host's clock forward by `spend` while the
  // event is being handled.
  r.pointer = [&](int32_t, double, double, int32_t, int32_t, double) { host->advance(spend); };
  r.wheel = [&](double, double, double, double, int32_t) {
    host->advance(spend);
    return true;
  };
  r.route_key = [&](int32_t, int32_t) {
    host->advance(spend);
    return true;
  };
  r.device_text = [&](int32_t, const String&, int32_t, int32_t) {
    host->advance(spend);
    return true;
  };
  r.wheel_back = [&](int32_t, double, double, double) { host->advance(spend); };
  struct Case {
    const char* kind;
    std::function<void()> send;
  } cases[] = {
      {"pointer", [] { on_pointer(1, 5, 5, 0); }},
      {"wheel", [] { on_wheel(5, 5, 0, 33, 0); }},
      {"key", [] { on_key(30, 0); }},
      {"text", [] { on_text(1, u"a", 0, 0); }},
      {"back", [] { on_back(0, 5, 5, 0); }},
  };
  for (const Case& c : cases) {
    // The threshold is inclusive: 23.9 ms writes nothing and 24.0 ms writes one line.
    for (double ms : {23.9, 24.0}) {
      lines.clear();
      spend = ms;
      c.send();
      // An ASSERT, because lines[0] is read below. 24.0 comes last in the loop, so the line left
      // there is the slow run's.
      ASSERT_EQ(lines.size(), ms >= 24 ? 1u : 0u) << c.kind << " " << ms;
    }
    EXPECT_EQ(lines[0], std::string("event: kind=") + c.kind +
                            " in_frame=0 ms=24 tree_made=0 tree_gone=0 tree_bound=0 tree_laid=0 "
                            "tree_alive=0->0 mem=-1->-1MB");
  }
}

// The host sends the secondary button as 2 and the middle one as 3.
TEST_F(Entry, TheMiddleButtonStaysWithTheWindowAndAMoveKeepsThePointerLock) {
  std::vector<std::pair<int32_t, int32_t>> routed;  // kind, button
  input_routes().pointer = [&](int32_t kind, double, double, int32_t id, int32_t, double) {
    routed.emplace_back(kind, id);
  };
  current_window_tree = WindowTree::make();
  host->slots.pointer_locked.value = true;
  struct Case {
    int32_t kind, button;
    bool routed;
  } cases[] = {{0, 3, false}, {2, 3, false}, {0, 2, true}, {2, 2, true}, {1, 0, true}};
  for (const Case& c : cases) {
    routed.clear();
    on_pointer(c.kind, 10, 10, c.button);
    EXPECT_EQ(!routed.empty(), c.routed) << c.kind << " " << c.button;
  }
  // The host reports the lock as held, and the tree still says so after the last event, a move.
  EXPECT_TRUE(window_tree().pointer_locked);
}

TEST(CaretSlideEdges, TurningBackAfterAnOvershootMovesTheCaretAtOnce) {
  // A 300-wide single line of height 20; the caret starts at 250.
  CaretSlide s = CaretSlide::start(0, 0, 250, 10);
  // The caret would land at 250 + 100 = 350, but is held at 304, 4 past the line's width, and
  // pin_x records the edge.
  s.follow(20, 20, 300, 100, 0);  // 50 px past the end
  EXPECT_EQ(s.ox, 304);
  EXPECT_EQ(s.pin_x, 1);
  s.follow(20, 20, 300, 150, 0);
  EXPECT_EQ(s.ox, 304);
  s.follow(20, 20, 300, 140, 0);  // turns back: the pin lets go where the finger is
  EXPECT_EQ(s.pin_x, 0);
  s.follow(20, 20, 300, 130, 0);
  // Letting go at 140 makes that finger position stand for 304, so 10 px back gives 294. Measured
  // from the original start it would be 250 + 130 = 380, still held at 304.
  EXPECT_EQ(s.ox, 294);  // not held at the edge while the overshoot is retraced
  // Vertically the point stays within the text's lines.
  CaretSlide v = CaretSlide::start(0, 0, 10, 10);
  v.follow(20, 20, 300, 0, 500);
  // Unclamped, the point would be at 10 + 500 = 510; it stops at 15.
  EXPECT_EQ(v.oy, 20 - 10 + 5);
}

}  // namespace
}  // namespace ulra
