// Right and middle button gestures of view nodes: the capture, the masks and the ends.
#include "input/button_gestures.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "../view/input_support.h"

namespace ulra {
namespace {

using test::box;

struct Buttons : ::testing::Test {
  Tree t;
  View outer, inner, other;
  std::vector<std::string> got;
  Buttons() {
    outer = box(t.root_view(), 0, 0, 200, 200);
    inner = box(outer, 50, 50, 50, 50);
    other = box(t.root_view(), 300, 0, 50, 50);
    on_button_gesture(outer, 2 | 4, [this](const ButtonEvent& e) { note("outer", e); });
    on_button_gesture(other, 2, [this](const ButtonEvent& e) { note("other", e); });
    t.set_size(400, 400, 0.0);
    t.frame(16);
  }
  void note(const char* who, const ButtonEvent& e) {
    got.push_back(std::string(who) + " " + std::to_string(e.phase) + " b" +
                  std::to_string(e.button) + " m" + std::to_string(e.mask) + " " +
                  std::to_string(int(e.local_x)) + "," + std::to_string(int(e.local_y)));
  }
};

// A right press inside a node without a handler reaches the one around it, which holds the
// capture: moves and the end reach it wherever the pointer goes; a middle press while the
// right is held adds to the capture.
TEST_F(Buttons, TheNodeThatTookTheBeginHoldsTheCapture) {
  EXPECT_TRUE(ButtonGestures::begin(t, 60, 70, 20, 2));
  EXPECT_TRUE(ButtonGestures::begin(t, 60, 70, 21, 3));
  ButtonGestures::move(t, 320, 10, 22);  // over another node: still the captured one's
  EXPECT_TRUE(ButtonGestures::end(t, 320, 10, 23, 2));
  EXPECT_TRUE(ButtonGestures::has_live_capture(t));
  EXPECT_TRUE(ButtonGestures::end(t, 320, 10, 24, 3));
  EXPECT_FALSE(ButtonGestures::has_live_capture(t));
  EXPECT_EQ(got, (std::vector<std::string>{"outer 0 b2 m2 60,70", "outer 0 b3 m6 60,70",
                                           "outer 1 b0 m6 320,10", "outer 2 b2 m4 320,10",
                                           "outer 2 b3 m0 320,10"}));
  // A node that takes only the right button refuses the middle one, while right is held.
  got.clear();
  EXPECT_TRUE(ButtonGestures::begin(t, 310, 10, 30, 2));
  EXPECT_FALSE(ButtonGestures::begin(t, 310, 10, 31, 3));
  EXPECT_FALSE(ButtonGestures::end(t, 310, 10, 32, 3));
  EXPECT_TRUE(ButtonGestures::end(t, 310, 10, 33, 2));
  EXPECT_EQ(got, (std::vector<std::string>{"other 0 b2 m2 10,10", "other 2 b2 m0 10,10"}));
  // Nowhere near a handler: nothing; the middle button is still handled by the route.
  EXPECT_FALSE(ButtonGestures::begin(t, 390, 390, 40, 2));
  EXPECT_FALSE(route_button_gesture(&t, 0, 390, 390, 2, 41));
  EXPECT_TRUE(route_button_gesture(&t, 0, 390, 390, 3, 42));
  EXPECT_TRUE(route_button_gesture(nullptr, 2, 390, 390, 3, 43));
}

TEST_F(Buttons, ACancelEndsBothButtonsRightFirstAndARemovedNodeGetsNoEnd) {
  ButtonGestures::begin(t, 10, 10, 20, 2);
  ButtonGestures::begin(t, 10, 10, 21, 3);
  got.clear();
  ButtonGestures::cancel(t, 10, 10, 22);
  EXPECT_EQ(got, (std::vector<std::string>{"outer 2 b2 m4 10,10", "outer 2 b3 m0 10,10"}));
  EXPECT_FALSE(ButtonGestures::has_live_capture(t));
  // The captured node goes: its release still answers true, without an event.
  ButtonGestures::begin(t, 10, 10, 30, 2);
  got.clear();
  outer.remove();
  t.frame(40);
  EXPECT_TRUE(ButtonGestures::end(t, 10, 10, 41, 2));
  EXPECT_TRUE(got.empty());
}

}  // namespace
}  // namespace ulra
