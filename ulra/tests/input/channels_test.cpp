// Input channels, the "INPUT " line, the two-finger touch state machine and the blink phase.
#include <string>
#include <vector>

#include "input/channels.h"
#include "support.h"

namespace ulra {
namespace {

using test::InputFixture;
using Channels = InputFixture;

struct Emitted {
  int32_t kind;
  double x, y;
};

// Each step is a touch kind and a finger's id: 0 down, 1 move, 2 up, 3 cancel, and 4 another move
// that also comes out as 1. A second finger down gives 4 and starts the pair. If the first finger
// then lifts, the pair ends with 8; if the second lifts, it ends with 6. Either way the finger
// still down goes on with plain moves, 1.
TEST_F(Channels, TouchContactsBecomePointerKinds) {
  struct Step {
    int32_t touch_kind, id;
  };
  struct Case {
    const char* name;
    std::vector<Step> steps;
    std::vector<int32_t> kinds;
  } cases[] = {
      {"one finger", {{0, 1}, {1, 1}, {2, 1}}, {0, 1, 2}},
      {"second finger takes over", {{0, 1}, {0, 2}, {2, 1}, {1, 2}}, {0, 4, 8, 1}},
      {"second finger lifts", {{0, 1}, {0, 2}, {1, 2}, {2, 2}, {1, 1}}, {0, 4, 5, 6, 1}},
      {"repeated down ignored", {{0, 1}, {0, 1}}, {0}},
      {"third finger ignored", {{0, 1}, {0, 2}, {0, 3}, {1, 3}, {2, 3}}, {0, 4}},
      {"unknown ids dropped", {{1, 9}, {2, 9}, {3, 9}}, {}},
      {"cancel frees both", {{0, 1}, {0, 2}, {3, 2}, {1, 1}}, {0, 4, 3}},
      {"coalesced move", {{0, 1}, {4, 1}}, {0, 1}},
  };
  for (const Case& c : cases) {
    // Some cases end with fingers still down, which would change the next case, so each gets a new
    // window. The hook is part of that window and has to be set after it.
    current_input = std::make_shared<InputWindow>();
    std::vector<int32_t> got;
    input().hooks.touch_pointer = [&](int32_t k, double, double, int32_t, bool) {
      got.push_back(k);
    };
    for (const Step& s : c.steps) on_touch(s.touch_kind, s.id, 5, 5);
    EXPECT_EQ(got, c.kinds) << c.name;
  }
}

// With no finger down a cancel emits nothing. Otherwise it reports the last moved point, 11,21 and
// not the 10,20 of the press, and frees the contact's slot.
TEST_F(Channels, CancelTouchEndsTheActiveContactAtItsLastPoint) {
  std::vector<Emitted> got;
  input().hooks.touch_pointer = [&](int32_t k, double x, double y, int32_t, bool) {
    got.push_back({k, x, y});
  };
  cancel_touch();
  EXPECT_TRUE(got.empty());
  on_touch(0, 4, 10, 20);
  on_touch(1, 4, 11, 21);
  cancel_touch();
  ASSERT_EQ(got.size(), 3u);
  EXPECT_EQ(got[2].kind, 3);
  EXPECT_EQ(got[2].x, 11);
  EXPECT_EQ(got[2].y, 21);
  EXPECT_FALSE(input().contact_active[0]);
}

TEST_F(Channels, QuietEventsLeaveInputSeenAlone) {
  struct Case {
    const char* channel;
    std::vector<double> payload;
    bool seen;
  } cases[] = {
      {"wheel", {1, 2, 0, 3, 0}, false},   {"pointer", {1, 5, 5, 0, 0}, false},
      {"pointer", {7, 5, 5, 0, 0}, false}, {"back", {1, 0, 0, 0}, false},
      {"pointer", {0, 5, 5, 0, 0}, true},  {"key", {7, 0}, true},
      {"back", {0, 0, 0, 0}, true},
  };
  for (const Case& c : cases) {
    // Cleared for each case, so a true left by an earlier event cannot stand in for this one's.
    input().input_seen = false;
    note_input(c.channel, 0, c.payload, std::nullopt, -1);
    EXPECT_EQ(input().input_seen, c.seen) << c.channel << " " << c.payload[0];
  }
}

// Whole numbers print without a fraction, 3 and not 3.0, and the "s" key appears only when a
// string is given.
TEST_F(Channels, InputLineIsCompactJsonInKeyOrder) {
  EXPECT_EQ(input_log_line("key", 12.5, {1065, 2}, std::nullopt),
            "INPUT {\"k\":\"key\",\"t\":12.5,\"a\":[1065,2]}");
  EXPECT_EQ(input_log_line("pointer", 3, {0, 1.25, 2, 0, 0}, std::string("btn")),
            "INPUT {\"k\":\"pointer\",\"t\":3,\"a\":[0,1.25,2,0,0],\"s\":\"btn\"}");
  std::vector<String> lines;
  draw_log_capture(&lines);
  note_input("key", 4, {7, 0}, std::nullopt, 3);
  // The capture points at a local vector, so it is ended before that goes out of scope.
  draw_log_capture(nullptr);
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0], u"INPUT {\"k\":\"key\",\"t\":4,\"a\":[7,0]}");
}

}  // namespace
}  // namespace ulra
