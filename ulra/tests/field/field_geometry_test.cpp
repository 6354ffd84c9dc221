// Caret geometry, point mapping and pointer gestures on fields, field painting, the host
// text-input reports and the focus remembered by layers. The test host measures Latin letters
// at half an em, wide characters at one em and spaces at a quarter em.
#include <gtest/gtest.h>

#include "field/field_window.h"
#include "paint/clip_stack.h"
#include "paint/instances.h"
#include "text/text_engine.h"
#include "text/text_layout.h"
#include "ulra/testing/test_host.h"

namespace ulra {
namespace {

class FieldGeometryTest : public ::testing::Test {
 protected:
  void SetUp() override {
    host = testing::install_test_host();
    host->slots.platform.value = 3;
    host->slots.glyph_atlas_size.value = 2048;
    reset_text_engine();
    w.instances = &instances;
  }
  TextFieldPtr make(const String& text, double width, bool wrap) {
    TextFieldPtr f = w.make_field(1);
    w.focused_id = 1;
    f->text = text;
    box = FieldBox{};
    box.node_id = 1;
    box.w = width;
    box.h = 100;
    box.text_size = 20;  // letters 10 px, spaces 5 px, ideographs 20 px; lines 28 px
    box.wrap = wrap;
    lay_out_field(*f, box);
    f->set_box(box);
    return f;
  }
  std::shared_ptr<testing::TestHost> host;
  FieldWindow w;
  InstanceArray instances;
  FieldBox box;
};

TEST_F(FieldGeometryTest, CaretAtSoftLineEndsAndBidiBoundaries) {
  TextFieldPtr f = make(u"aaaa bbbb", 50, true);
  ASSERT_EQ(f->layout->line_count(), 2u);
  // End on the first visual line stops at its soft end, drawn at the end of that line.
  f->key(key::End, 0, 0);
  EXPECT_EQ(f->caret, 5);
  EXPECT_EQ(f->caret_side, 5);
  EXPECT_EQ(f->caret_position(5), std::make_pair(45.0, 0));
  FieldRect c = f->caret_box(5);
  EXPECT_DOUBLE_EQ(c.x, 44);
  EXPECT_DOUBLE_EQ(c.y, 2);
  EXPECT_DOUBLE_EQ(c.h, 24);
  // Any other move puts it at the start of the next line.
  f->key(key::ArrowRight, 0, 0);
  EXPECT_EQ(f->caret_position(f->caret), std::make_pair(10.0, 1));
  // Up and Down keep the x of the first move; Up on the first line goes to 0.
  f->key(key::ArrowUp, 0, 0);
  EXPECT_EQ(f->caret, 1);
  f->key(key::ArrowUp, 0, 0);
  EXPECT_EQ(f->caret, 0);
  f->key(key::ArrowDown, 0, 0);
  f->key(key::ArrowDown, 0, 0);
  EXPECT_EQ(f->caret, 9);

  // "ab " then a Hebrew run shown right to left: its first letter is drawn at the right.
  TextFieldPtr r = make(u"ab אב", 400, false);
  EXPECT_EQ(r->caret_position(3).first, 45);
  EXPECT_EQ(r->caret_position(4).first, 35);
  EXPECT_EQ(r->caret_position(2).first, 20);
  // A caret at index 0 of a field scrolled sideways stays inside the box.
  r->scroll_x = 30;
  r->set_box(box);
  EXPECT_DOUBLE_EQ(r->caret_box(0).x, 0);
  r->scroll_x = -1000;
  r->set_box(box);
  EXPECT_DOUBLE_EQ(r->caret_box(0).x, box.w - 2);
}

TEST_F(FieldGeometryTest, PointsPlaceTheCaretAndSelectWordsAndLines) {
  TextFieldPtr f = make(u"one two\nsix", 400, true);
  // Below the last line: the last line; above the first: the first.
  f->place_caret_at(1000, 1000);
  EXPECT_EQ(f->caret, 11);
  f->place_caret_at(12, -50);
  EXPECT_EQ(f->caret, 1);
  // Two presses 500 ms apart and 4 px away select a word; 501 ms makes a single press.
  EXPECT_TRUE(field_press_start(w, 1, 52, 10, 1000));
  field_press_end(w, 1, 52, 10, true);
  EXPECT_TRUE(field_press_start(w, 1, 56, 14, 1500));
  EXPECT_EQ(f->selection_range(), std::make_pair(4, 7));
  field_press_end(w, 1, 56, 14, true);
  // A third press selects the hard line; a fourth still does.
  field_press_start(w, 1, 56, 14, 1600);
  EXPECT_EQ(f->selection_range(), std::make_pair(0, 7));
  field_press_end(w, 1, 56, 14, true);
  field_press_start(w, 1, 56, 14, 1700);
  EXPECT_EQ(f->selection_range(), std::make_pair(0, 7));
  field_press_end(w, 1, 56, 14, true);
  field_press_start(w, 1, 56, 14, 2201);
  EXPECT_EQ(f->selection_range(), std::make_pair(6, 6));
  field_press_end(w, 1, 56, 14, true);
  field_press_start(w, 1, 61, 14, 2400);  // 5 px away
  EXPECT_EQ(f->anchor, f->caret);
  field_press_end(w, 1, 61, 14, true);
  // A double press on "two" then a drag to the left of the first word selects from the start
  // of the word under the pointer to the end of the double-pressed word.
  field_press_start(w, 1, 52, 10, 5000);
  field_press_end(w, 1, 52, 10, true);
  field_press_start(w, 1, 52, 10, 5100);
  EXPECT_EQ(f->selection_range(), std::make_pair(4, 7));
  field_press_move(w, 1, 12, 10, 5200);
  EXPECT_EQ(f->anchor, 7);
  EXPECT_EQ(f->caret, 0);
  field_press_end(w, 1, 12, 10, true);
  // Shift+press extends from the old anchor and is never a double press.
  f->anchor = f->caret = 1;
  host->modifiers = mods::Shift;
  field_press_start(w, 1, 52, 10, 5300);
  EXPECT_EQ(f->selection_range(), std::make_pair(1, 6));
  host->modifiers = 0;
}

TEST_F(FieldGeometryTest, PlacementsMapWindowPointsToContent) {
  TextFieldPtr f = make(u"abc", 400, false);
  w.placements[1] = Placement{100, 50, 300, 80, 2};
  auto p = f->to_content_point(310, 80);
  ASSERT_TRUE(p);
  EXPECT_DOUBLE_EQ(p->first, 105);
  EXPECT_DOUBLE_EQ(p->second, 50);
  EXPECT_EQ(f->caret_rect(105, 50, 2, 10), (FieldRect{310, 80, 4, 20}));
  w.placements[1].scale = 0;
  EXPECT_FALSE(f->to_content_point(310, 80));
  w.placements[1].scale = -1;
  EXPECT_FALSE(f->to_content_point(310, 80));
}

TEST_F(FieldGeometryTest, TouchHandlesNeverCrossNorSplitAPair) {
  w.platform_kind = 2;
  TextFieldPtr f = make(u"a😀😀b", 400, false);
  f->anchor = 1;
  f->caret = 5;
  // The start handle dragged past the end keeps one cluster: the emoji before the end.
  f->drag_handle_to(2, 300, 14, 0);
  EXPECT_EQ(f->anchor, 5);
  EXPECT_EQ(f->caret, 3);
  f->anchor = 1;
  f->caret = 3;
  f->drag_handle_to(3, -50, 14, 0);
  EXPECT_EQ(f->anchor, 1);
  EXPECT_EQ(f->caret, 3);
  // A long press on a secret field only moves the caret but wants the menu.
  f->secret = true;
  EXPECT_FALSE(f->select_word_at(35, 14, 0));
  EXPECT_EQ(f->anchor, f->caret);
  EXPECT_TRUE(f->menu_wanted);
  EXPECT_FALSE(f->selection_handles_wanted);
}

TEST_F(FieldGeometryTest, TheCaretHandleMovesTheCaretAloneFromHalfALineAboveTheFinger) {
  TextFieldPtr f = make(u"aaaa bbbb cccc", 50, true);  // lines of 28 px from 0, 5 and 10
  ASSERT_EQ(f->layout->line_count(), 3u);
  struct Case {
    double y, offset;
    int32_t caret;
  } cases[] = {{30, 0, 2}, {58, 0, 7}, {58, 28, 2}, {70, 0, 12}};
  for (const Case& c : cases) {
    f->anchor = f->caret = 12;
    f->drag_handle_to(1, 20, c.y, c.offset);
    EXPECT_EQ(f->caret, c.caret) << c.y << " " << c.offset;
    EXPECT_EQ(f->anchor, f->caret) << c.y << " " << c.offset;
  }
}

TEST_F(FieldGeometryTest, PaintingDrawsSelectionPerLineAndTheCaretBlink) {
  TextFieldPtr f = make(u"aaaa bbbb cccc", 50, true);
  ASSERT_EQ(f->layout->line_count(), 3u);
  f->anchor = 1;
  f->caret = 12;
  f->selection_color = 0x11223344;
  f->caret_color = 0x55667788;
  push_clip_none();
  FieldPaintFlags flags;
  flags.time_ms = 100;
  f->last_activity_ms = 100;
  paint_field(w, *f, box, flags);
  std::vector<const double*> sel, carets;
  for (int32_t i = 0; i < instances.count; ++i) {
    const double* p = instances.at(i);
    if (p[slot::kind] != 0) continue;
    if (p[slot::alpha] == 0x44 / 255.0) sel.push_back(p);
    if (p[slot::red] == 0x55 / 255.0) carets.push_back(p);
  }
  ASSERT_EQ(sel.size(), 3u);
  EXPECT_DOUBLE_EQ(sel[0][slot::x], 10);                    // from the selection start
  EXPECT_DOUBLE_EQ(sel[1][slot::w], 40 + 4);                // a middle line, 4 px past its end
  EXPECT_DOUBLE_EQ(sel[2][slot::x] + sel[2][slot::w], 20);  // ends at the selection end
  EXPECT_DOUBLE_EQ(sel[1][slot::y], 28);
  ASSERT_EQ(carets.size(), 1u);  // visible in the even phase
  instances.reset();
  flags.time_ms = 100 + 530;
  paint_field(w, *f, box, flags);
  int shown = 0;
  for (int32_t i = 0; i < instances.count; ++i) shown += instances.at(i)[slot::red] == 0x55 / 255.0;
  EXPECT_EQ(shown, 0);  // hidden in the odd phase
  instances.reset();
  flags.time_ms = 100 + 30000 + 530;
  paint_field(w, *f, box, flags);
  shown = 0;
  for (int32_t i = 0; i < instances.count; ++i) shown += instances.at(i)[slot::red] == 0x55 / 255.0;
  EXPECT_EQ(shown, 1);  // blinking stopped: visible
  // An empty field shows its placeholder only when its colour is not transparent.
  instances.reset();
  TextFieldPtr e = make(u"", 200, false);
  box.placeholder = u"Search";
  e->placeholder_color = 0x00000000;
  paint_field(w, *e, box, flags);
  int glyphs = 0;
  for (int32_t i = 0; i < instances.count; ++i) glyphs += instances.at(i)[slot::kind] == 1;
  EXPECT_EQ(glyphs, 0);
  e->placeholder_color = 0x00000080;
  paint_field(w, *e, box, flags);
  for (int32_t i = 0; i < instances.count; ++i) glyphs += instances.at(i)[slot::kind] == 1;
  EXPECT_EQ(glyphs, 6);
  pop_clip();
}

// The blink counts whole phases from its start, also where the division rounds across a
// phase edge: 530 ms after a start of 1000.1 is the odd phase, and the caret is hidden.
TEST_F(FieldGeometryTest, TheCaretBlinksByWholePhasesEvenWhereTheDivisionRounds) {
  struct Case {
    double start, now;
    int32_t index;
    double ends;
  } cases[] = {
      {1000, 1000, 0, 1530},
      {1000, 1529.999, 0, 1530},
      {1000, 1530, 1, 2060},
      {1000, 2060, 2, 2590},
      {1000, 999, -1, 1000},
      {1000.1, 1000.1 + 530, 1, 2060.1},  // (now - start) / period rounds to just below 1
  };
  for (const Case& c : cases) {
    BlinkPhase p = blink_phase(c.now, c.start, 530);
    EXPECT_EQ(p.index, c.index) << c.start << " " << c.now;
    EXPECT_DOUBLE_EQ(p.ends_ms, c.ends) << c.start << " " << c.now;
  }
  TextFieldPtr f = make(u"aaaa", 200, false);
  f->caret = 2;
  f->anchor = 2;
  f->caret_color = 0x55667788;
  push_clip_none();
  FieldPaintFlags flags;
  f->last_activity_ms = 1000.1;
  flags.time_ms = 1000.1 + 530;
  paint_field(w, *f, box, flags);
  int shown = 0;
  for (int32_t i = 0; i < instances.count; ++i) shown += instances.at(i)[slot::red] == 0x55 / 255.0;
  EXPECT_EQ(shown, 0);
  pop_clip();
}

TEST_F(FieldGeometryTest, ReportsGoToTheHostOnlyWhenTheyChange) {
  TextFieldPtr f = make(u"abc", 400, false);
  f->caret = f->anchor = 1;
  push_text_caret(w);
  push_text_caret(w);
  EXPECT_EQ(host->calls("set_text_caret"), 1);
  f->caret = f->anchor = 2;
  push_text_caret(w);
  EXPECT_EQ(host->calls("set_text_caret"), 2);
  // The caret report points after a composition.
  f->composition = u"xy";
  f->layout = layout_text_lines(f->composed_text(), 20, 400, 1e9, false, 0, 0, 0, 0, 0);
  push_text_caret(w);
  EXPECT_NE(host->last_args("set_text_caret").find("40"), std::string::npos);
  // Undo and redo bits are withheld while composing; a secret field turns the IME off.
  f->composition.clear();
  f->edit(edit_kind::insert, u"d", 0, 0, 0);
  push_text_traits(w);
  EXPECT_EQ(host->last_args("set_text_traits"), "28");  // paste, select all, undo
  f->composition = u"q";
  push_text_traits(w);
  EXPECT_EQ(host->last_args("set_text_traits"), "12");
  f->composition.clear();
  f->secret = true;
  push_text_caret(w);
  EXPECT_EQ(host->last_args("set_ime_mode"), "4");
  // Focus leaving all fields sends one hidden caret report and one hidden menu.
  f->menu_wanted = true;
  push_edit_menu(w);
  int menus = host->calls("set_edit_menu");
  int carets = host->calls("set_text_caret");
  release_focus(w);
  push_text_caret(w);
  push_edit_menu(w);
  push_text_caret(w);
  push_edit_menu(w);
  EXPECT_EQ(host->calls("set_text_caret"), carets + 1);
  EXPECT_EQ(host->calls("set_edit_menu"), menus + 1);
  EXPECT_EQ(host->last_args("set_edit_menu").substr(0, 5), "false");
}

TEST_F(FieldGeometryTest, LayersSharingANodeRememberTheLastLayersId) {
  std::vector<FocusLayer> layers = {{11, 100}, {12, 200}, {13, 100}};
  auto node_of = [](int32_t id) -> std::optional<int32_t> {
    if (id == 5) return 100;
    if (id == 6) return 200;
    return std::nullopt;
  };
  auto allowed = [](int32_t) { return true; };
  EXPECT_EQ(layer_remembered_id(layers, 5, node_of, nullptr, allowed), 13);
  EXPECT_EQ(layer_remembered_id(layers, 6, node_of, nullptr, allowed), 12);
  EXPECT_EQ(layer_remembered_id(layers, 0, node_of, nullptr, allowed), 13);
  EXPECT_EQ(layer_remembered_id(layers, 9, node_of, nullptr, allowed), std::nullopt);
  EXPECT_EQ(layer_remembered_id(layers, 5, node_of, nullptr, [](int32_t) { return false; }),
            std::nullopt);
}

// The field's own scrolling: a press it does not take (on touch) is handed to the sideways
// scrolling; when that takes the drag, the press's end flings it, and a later press that only
// taps flings nothing.
TEST_F(FieldGeometryTest, APressTheFieldDoesNotTakeGoesToTheSidewaysScrolling) {
  TextFieldPtr f = make(u"a long line of words", 60, false);
  w.platform_kind = 2;
  std::vector<std::array<double, 4>> began;
  bool take = true;
  int drags = 0;
  std::vector<double> flings;
  w.press_began = [&](int32_t id, double x, double y, double t) {
    began.push_back({double(id), x, y, t});
  };
  w.scroll_drag = [&](int32_t, double, double, double) {
    ++drags;
    return take;
  };
  w.sideways_fling = [&](int32_t, double v) { flings.push_back(v); };
  EXPECT_FALSE(field_press_start(w, 1, 50, 10, 1000));
  ASSERT_EQ(began.size(), 1u);
  EXPECT_EQ(began[0], (std::array<double, 4>{1, 50, 10, 1000}));
  EXPECT_TRUE(field_press_move(w, 1, 20, 10, 1010));
  EXPECT_TRUE(field_press_move(w, 1, 10, 110, 1020));  // 100 px in 10 ms: clamped
  field_press_end(w, 1, 10, 110, true);
  ASSERT_EQ(flings.size(), 1u);
  EXPECT_EQ(flings[0], 8);
  // Cancelled rather than released: the fling starts at rest.
  field_press_start(w, 1, 50, 10, 2000);
  field_press_move(w, 1, 20, 10, 2010);
  field_press_end(w, 1, 20, 10, false);
  ASSERT_EQ(flings.size(), 2u);
  EXPECT_EQ(flings[1], 0);
  // A press the scrolling declines is no scroll: its end flings nothing.
  take = false;
  field_press_start(w, 1, 50, 10, 3000);
  EXPECT_FALSE(field_press_move(w, 1, 20, 10, 3010));
  field_press_end(w, 1, 20, 10, true);
  EXPECT_EQ(flings.size(), 2u);
  EXPECT_EQ(drags, 4);
}

// The frame of a field node: laid at the offset point, painted under the unbounded clip, then
// moved and scaled onto where the node is painted and cut by the clip in force; pointer
// points map back through the same move.
TEST_F(FieldGeometryTest, AFieldFrameFollowsTheNodesPaintPositionAndScale) {
  TextFieldPtr f = make(u"ab", 200, false);
  f->caret = 1;
  f->last_activity_ms = 0;
  w.colours_of = [](int32_t) {
    return std::array<uint32_t, 3>{0x101010ff, 0x20202080, 0x303030ff};
  };
  int areas = 0;
  w.scroll_area = [&](int32_t, const FieldBox&) { ++areas; };
  FieldFrame fr;
  fr.node = 1;
  fr.box = box;
  fr.time_ms = 0;
  fr.offset_x = 0;
  fr.offset_y = 0;
  fr.paint_x = 50;
  fr.paint_y = 20;
  fr.scale = 2;
  push_clip(0, 0, 120, 1000);
  field_frame(w, instances, fr, [](double) {});
  pop_clip();
  EXPECT_EQ(f->caret_color, 0x303030ffu);
  EXPECT_EQ(f->selection_color, 0x30303040u);
  EXPECT_EQ(areas, 0);  // one row: no scroll area
  const double* caret = nullptr;
  for (int32_t i = 0; i < instances.count; ++i)
    if (instances.at(i)[slot::kind] == 0 && instances.at(i)[slot::red] == 0x30 / 255.0)
      caret = instances.at(i);
  ASSERT_NE(caret, nullptr);
  FieldRect laid = f->caret_box(1);
  EXPECT_DOUBLE_EQ(caret[slot::x], 50 + 2 * laid.x);
  EXPECT_DOUBLE_EQ(caret[slot::y], 20 + 2 * laid.y);
  EXPECT_DOUBLE_EQ(caret[slot::h], 2 * laid.h);
  // The field's own clip (its box, 200 wide) scaled to 400 is cut to the clip in force.
  EXPECT_DOUBLE_EQ(caret[slot::clip_a], 50);
  EXPECT_DOUBLE_EQ(caret[slot::clip_a + 2], 120);
  auto back = f->to_content_point(50 + 2 * 10, 20 + 2 * 5);
  ASSERT_TRUE(back);
  EXPECT_DOUBLE_EQ(back->first, 10);
  EXPECT_DOUBLE_EQ(back->second, 5);
  // Painted in place, the mapping is dropped again; a field of more rows is a scroll area.
  instances.reset();
  fr.paint_x = fr.paint_y = 0;
  fr.scale = 1;
  fr.rows = 3;
  push_clip_none();
  field_frame(w, instances, fr, [](double) {});
  pop_clip();
  EXPECT_EQ(w.placements.count(1), 0u);
  EXPECT_EQ(areas, 1);
}

// The field's scroll bar is placed only when its scroll record can move more than 1 point,
// over the content height of the maximum plus the box; it is kept for the bar's hit tests
// and painted hovered only under a mouse-like pointer near it.
TEST_F(FieldGeometryTest, TheScrollBarIsPlacedWhenTheFieldScrollsAndHoveredNearThePointer) {
  TextFieldPtr f = make(u"ab", 200, true);
  std::vector<std::array<double, 2>> asked;
  w.place_bar = [&](int32_t, double x, double y, double bw, double bh, double content,
                    double offset) -> std::optional<FieldBar> {
    asked.push_back({content, offset});
    FieldBar b;
    b.x = x + bw - 6;
    b.y = y;
    b.w = 4;
    b.h = bh / 2;
    b.showing = true;
    return b;
  };
  std::vector<bool> painted;
  w.paint_bar = [&](InstanceArray&, const FieldBar&, double, bool hovered) {
    painted.push_back(hovered);
  };
  std::optional<std::pair<double, double>> pointer = std::make_pair(196.0, 10.0);
  bool mouse = true;
  w.pointer_point = [&] { return pointer; };
  w.pointer_is_mouse = [&] { return mouse; };
  w.node_at = [](double, double) { return std::optional<int32_t>(1); };
  int focus_reads = 0;
  w.read_focus = [&] { ++focus_reads; };
  FieldPaintFlags flags;
  push_clip_none();
  w.scrolls[1] = FieldScroll{0, 1};  // moves 1 point only: no bar
  paint_field(w, *f, box, flags);
  EXPECT_TRUE(asked.empty());
  EXPECT_EQ(w.bars.count(1), 0u);
  w.scrolls[1] = FieldScroll{10, 50};
  paint_field(w, *f, box, flags);
  ASSERT_EQ(asked.size(), 1u);
  EXPECT_EQ(asked[0], (std::array<double, 2>{150, 10}));
  ASSERT_EQ(w.bars.count(1), 1u);
  EXPECT_TRUE(field_bar_press(w, 1, 196, 10, 0));  // the kept bar takes the press
  field_press_end(w, 1, 196, 10, true);
  mouse = false;
  paint_field(w, *f, box, flags);
  pointer = std::make_pair(100.0, 10.0);
  mouse = true;
  paint_field(w, *f, box, flags);
  EXPECT_EQ(painted, (std::vector<bool>{true, false, false}));
  w.scrolls[1].maximum = 0;  // the content fits again: the kept bar goes
  paint_field(w, *f, box, flags);
  EXPECT_EQ(w.bars.count(1), 0u);
  pop_clip();
  // Painting asks for the focus every time, so a paint follows focus moves.
  EXPECT_EQ(focus_reads, 5);
  EXPECT_TRUE(is_focused_node(w, 1));
  EXPECT_FALSE(is_focused_node(w, 0));
}

}  // namespace
}  // namespace ulra
