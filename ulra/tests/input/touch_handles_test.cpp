// The handles of a touch selection: where each platform's shape goes, what is left out when
// the selection's end is scrolled away, and dragging an end by its handle.
#include "window_input/touch_handles.h"

#include <gtest/gtest.h>

#include <memory>

#include "paint/clip_stack.h"
#include "support.h"
#include "window/pointer_kind.h"

namespace ulra {
namespace {

// One line of monospace words: 10 px a unit, 20 px tall.
struct Mono : WordsLayout {
  int32_t offset_at(double x, double) const override { return int32_t(x / 10); }
  std::vector<Rect> range_rects(int32_t a, int32_t b) const override {
    return {Rect{10.0 * a, 0, 10.0 * (b - a), 20}};
  }
  double line_width_at(double) const override { return 300; }
};

struct TouchHandles : test::InputFixture {
  SelectionWordsBox box;
  InstanceArray out;
  TouchHandles() {
    current_selection = std::make_shared<SelectionWindow>();
    box.key.kind = WordsKey::run;
    box.key.id = 4;
    box.laid = std::make_shared<Mono>();
    box.text = u"alpha beta gamma";
    box.origin_x = 100, box.origin_y = 50;
    box.x0 = 100, box.y0 = 50, box.x1 = 300, box.y1 = 70;
    TextSelection& s = text_selection();
    s.anchor = SelectionPoint{box.key, 2, {}};
    s.focus = SelectionPoint{box.key, 5, {}};
    s.picked = {{box.key, PickedRun{2, 5, box.text, {}}}};
    s.touch_mode = true;
    push_clip_none();
  }
  ~TouchHandles() override {
    pop_clip();
    pointer_is_mouse_override.reset();
  }
  std::array<double, 4> inst(int32_t i) {
    double* p = out.at(i);
    return {p[0], p[1], p[2], p[3]};
  }
};

TEST_F(TouchHandles, EachPlatformDrawsItsShapeAndLeavesItsHitBoxes) {
  // Other platforms: a 2 px bar over the line and a 12 px dot above it (start) or below (end).
  paint_selection_handles(out, {box}, 3, 0x3b82f64du);
  ASSERT_EQ(out.count, 4);
  EXPECT_EQ(inst(0), (std::array<double, 4>{119, 50, 2, 20}));
  EXPECT_EQ(inst(1), (std::array<double, 4>{114, 39, 12, 12}));
  EXPECT_EQ(inst(3), (std::array<double, 4>{144, 69, 12, 12}));
  HandleSlots h = frame_handles();
  ASSERT_TRUE(h[0] && h[1]);
  EXPECT_EQ(h[0]->left, 102);
  EXPECT_EQ(h[0]->top, 50 - 28);  // reaches 28 px above the line
  EXPECT_EQ(h[0]->height, 48);
  EXPECT_EQ(h[1]->top, 50);
  EXPECT_EQ(h[1]->point_x, 150);
  EXPECT_EQ(h[1]->point_y, 60);
  // Both handles take the selection's highlight, made opaque, whatever its alpha.
  for (ColourWord highlight : {0x11223344u, 0xa0b0c000u}) {
    out.count = 0;
    paint_selection_handles(out, {box}, 3, highlight);
    ASSERT_EQ(out.count, 4);
    for (int32_t i = 0; i < out.count; ++i) {
      const double* p = out.at(i);
      EXPECT_EQ(
          (std::array<double, 4>{p[slot::red], p[slot::green], p[slot::blue], p[slot::alpha]}),
          (std::array<double, 4>{double(highlight >> 24) / 255,
                                 double((highlight >> 16) & 0xff) / 255,
                                 double((highlight >> 8) & 0xff) / 255, 1}))
          << std::hex << highlight << " " << i;
    }
  }
  // Touch-first: a drop under the line; the end's spans x to x + 25, its hit box x - 5.5 on.
  out.count = 0;
  paint_selection_handles(out, {box}, 2, 0x3b82f64du);
  ASSERT_EQ(out.count, 4);
  EXPECT_EQ(inst(2), (std::array<double, 4>{150, 70, 25, 25}));
  h = frame_handles();
  EXPECT_EQ(h[1]->left, 150 - 5.5);
  EXPECT_EQ(h[0]->left, 120 - 30.5);
  EXPECT_EQ(h[0]->top, 50);
}

TEST_F(TouchHandles, AnEndBeyondItsBoxShowsNoHandle) {
  struct Case {
    double left;
    bool start_shown;
  } cases[] = {{121, true}, {121.5, false}};  // 1 px beyond the visible edge still shows
  for (const Case& c : cases) {
    box.x0 = c.left;
    paint_selection_handles(out, {box}, 3, 0x3b82f64du);
    EXPECT_EQ(frame_handles()[0].has_value(), c.start_shown) << c.left;
    EXPECT_TRUE(frame_handles()[1].has_value()) << c.left;
  }
  // A line scrolled out of its box shows nothing.
  box.x0 = 100;
  box.y0 = 80, box.y1 = 200;
  paint_selection_handles(out, {box}, 3, 0x3b82f64du);
  EXPECT_FALSE(frame_handles()[0] || frame_handles()[1]);
}

TEST_F(TouchHandles, AFingerOnTheStartHandleMakesTheEarlierPointTheFocus) {
  // Made backwards: the focus lies before the anchor; the start handle is still at unit 2.
  std::swap(text_selection().anchor, text_selection().focus);
  paint_selection_handles(out, {box}, 3, 0x3b82f64du);
  keep_handles();
  pointer_is_mouse_override = true;
  EXPECT_FALSE(press_on_handle(110, 40));  // a mouse drags no handle
  pointer_is_mouse_override = false;
  EXPECT_FALSE(press_on_handle(250, 40));
  EXPECT_TRUE(point_on_handle(110, 40));
  ASSERT_TRUE(press_on_handle(110, 40));
  const TextSelection& s = text_selection();
  EXPECT_EQ(s.focus.offset, 2);
  EXPECT_EQ(s.anchor.offset, 5);
  EXPECT_EQ(s.handle, 1);
  EXPECT_EQ(s.drag_dx, 10);
  EXPECT_EQ(s.drag_dy, 20);
  EXPECT_TRUE(s.selecting);
  // The drag follows the finger at the handle's offset: the focus moves to unit 0.
  selection_window().words.last_boxes = {box};
  EXPECT_TRUE(selection_extend_to(92, 40));
  EXPECT_EQ(text_selection().focus.offset, 0);
  EXPECT_EQ(text_selection().anchor.offset, 5);
}

}  // namespace
}  // namespace ulra
