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

}  // namespace
}  // namespace ulra
