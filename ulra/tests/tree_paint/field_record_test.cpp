// Text-field records painted by the record walk: the field of the record's id at the record's
// box, cut by the clip in force, at the record's opacity, with the field's own box left as its
// last frame gave it. The test host measures Latin letters at half an em.
#include "walk/field_record.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "field/field_window.h"
#include "input/input_window.h"
#include "laid_records.h"
#include "paint/clip_stack.h"
#include "paint/instances.h"
#include "runtime/input.h"
#include "text/text_engine.h"
#include "text/text_layout.h"
#include "ulra/testing/test_host.h"
#include "walk/record_walk.h"
#include "window/window_tree.h"

namespace ulra {
namespace {

constexpr uint32_t kCaret = 0x55667788u;
constexpr uint32_t kGround = 0xffffffffu;

// A window with a box holding one field record (id 5) under an 800 x 600 clip, and the
// window's fields with the field "abc" in them.
struct FieldRecordWalk : ::testing::Test {
  std::shared_ptr<testing::TestHost> host = testing::install_test_host();
  std::shared_ptr<WindowTree> saved = current_window_tree;
  std::shared_ptr<WindowTree> win = WindowTree::make();
  WindowTree& w = *win;
  FieldWindow fields;
  TextFieldPtr field;
  int32_t root = -1, rec = -1;

  FieldRecordWalk() {
    host->slots.platform.value = 3;
    host->slots.glyph_atlas_size.value = 2048;
    reset_text_engine();
    current_window_tree = win;
    input_routes().fields = &fields;
    push_clip(0, 0, 800, 600);
    w.frame_ms = 1000;

    root = add(-1, 0, 0, 400, 300, 0);
    rec = add(root, 50, 40, 200, 36, 3);
    UiNode& r = w.node(rec);
    r.key_id = 5;
    r.padding = {8, 4, 8, 4};
    r.font_size = 20;  // letters 10 px, lines 28 px
    r.multiline = false;
    r.drawn.ground = kGround;
    r.drawn.edge_width = 1;
    r.drawn.edge_colour = 0x888888ffu;

    field = fields.make_field(5);
    field->text = u"abc";
    field->caret = field->anchor = 3;
    field->caret_color = kCaret;
    field->last_activity_ms = w.frame_ms;  // the blink's visible phase
    // The box and layout its last frame gave it, far from the record.
    FieldBox own;
    own.node_id = 5;
    own.x = 600, own.y = 500, own.w = 90, own.h = 30;
    own.text_size = 20;
    lay_out_field(*field, own);
    field->set_box(own);
  }
  ~FieldRecordWalk() override {
    pop_clip();
    input_routes().fields = nullptr;
    current_window_tree = saved;
  }

  int32_t add(int32_t parent, double x, double y, double wd, double ht, int32_t kind) {
    return add_laid_record(w, parent, x, y, wd, ht, kind);
  }
  void paint(double opacity = 1) {
    w.instances.count = 0;
    w.paint_node(root, opacity);
  }
  std::vector<const double*> of_kind(int32_t kind) const {
    std::vector<const double*> out;
    for (int32_t i = 0; i < w.instances.count; ++i)
      if (w.instances.at(i)[slot::kind] == kind) out.push_back(w.instances.at(i));
    return out;
  }
  std::vector<const double*> carets() const {
    std::vector<const double*> out;
    for (const double* p : of_kind(0))
      if (p[slot::red] == 0x55 / 255.0) out.push_back(p);
    return out;
  }
};

TEST_F(FieldRecordWalk, PaintsTheFieldInItsBoxCutByTheClipAndKeepsTheFieldsOwnBox) {
  // A parent that clips cuts the field's own clip too.
  w.node(root).clips = true;
  w.node(root).laid_width = 150;
  const FieldRect box_before = field->box;
  const std::pair<double, double> origin_before = field->origin;
  const TextLayoutPtr layout_before = field->layout;
  fields.focused_id = 5;

  paint();

  // Ground first, the field's glyphs and caret, then the edge over them.
  ASSERT_GE(w.instances.count, 5);
  const double* ground = w.instances.at(0);
  EXPECT_EQ(ground[slot::kind], 0);
  EXPECT_EQ(ground[slot::x], 50);
  EXPECT_EQ(ground[slot::w], 200);
  EXPECT_EQ(ground[slot::p15], 0);  // its edge waits
  const double* edge = w.instances.at(w.instances.count - 1);
  EXPECT_EQ(edge[slot::alpha], 0);  // no fill
  EXPECT_EQ(edge[slot::p15], 1);

  std::vector<const double*> glyphs = of_kind(1);
  ASSERT_EQ(glyphs.size(), 3u);
  ASSERT_EQ(carets().size(), 1u);
  std::vector<const double*> field_inst = glyphs;
  field_inst.push_back(carets()[0]);
  for (const double* p : field_inst) {
    // Inside the record's padded box...
    EXPECT_GE(p[slot::x], 50 + 8 - 1);
    EXPECT_LE(p[slot::x] + p[slot::w], 250);
    EXPECT_GE(p[slot::y], 40);
    EXPECT_LE(p[slot::y] + p[slot::h], 76);
    // ...and clipped by that box cut by the parent's clip.
    EXPECT_EQ(p[slot::clip_a + 0], 50);
    EXPECT_EQ(p[slot::clip_a + 1], 40);
    EXPECT_EQ(p[slot::clip_a + 2], 150);
    EXPECT_EQ(p[slot::clip_a + 3], 76);
  }
  // Letters 10 px apart from the inset.
  EXPECT_NEAR(glyphs[1][slot::x] - glyphs[0][slot::x], 10, 0.5);
  EXPECT_NEAR(carets()[0][slot::x], 50 + 8 + 30 - 1, 0.5);  // after "abc"
  // The blink wakes the window when its visible phase ends.
  EXPECT_EQ(w.wished_frame_ms, 1000 + 530);

  // The field keeps what its own frame gave it.
  EXPECT_EQ(field->box, box_before);
  EXPECT_EQ(field->origin, origin_before);
  EXPECT_EQ(field->layout, layout_before);
  EXPECT_EQ(clip_stack().numbers.size(), size_t(kClipEntry));

  // Without the focus there is no caret; the text stays.
  fields.focused_id = 0;
  paint();
  EXPECT_EQ(of_kind(1).size(), 3u);
  EXPECT_TRUE(carets().empty());
}

TEST_F(FieldRecordWalk, TheRecordsOpacityReachesEveryInstanceOfTheField) {
  fields.focused_id = 5;
  struct Case {
    double record_opacity, handed_down;
    double alpha;  // of the glyphs and the caret; -1: nothing painted
  } cases[] = {
      {1, 1, 1}, {0.5, 1, 0.5}, {0.5, 0.5, 0.25}, {0.5, 0.004, -1},  // 0.002 after multiplying down
  };
  for (const Case& c : cases) {
    w.node(rec).drawn.opacity = c.record_opacity;
    paint(c.handed_down);
    if (c.alpha < 0) {
      EXPECT_EQ(w.instances.count, 0) << c.record_opacity << " " << c.handed_down;
      continue;
    }
    std::vector<const double*> field_inst = of_kind(1);
    ASSERT_EQ(field_inst.size(), 3u);
    ASSERT_EQ(carets().size(), 1u);
    field_inst.push_back(carets()[0]);
    for (const double* p : field_inst)
      EXPECT_DOUBLE_EQ(p[slot::alpha], (p == field_inst.back() ? 0x88 / 255.0 : 1) * c.alpha)
          << c.record_opacity << " " << c.handed_down;
  }
}

TEST_F(FieldRecordWalk, ARecordWithoutItsFieldPaintsOnlyItsOwnBox) {
  struct Case {
    const char* what;
    int32_t id;
    bool routed;
    uint32_t bone;
  } cases[] = {
      {"an id the window has no field for", 9, true, 0},
      {"no id", 0, true, 0},
      {"a window without fields", 5, false, 0},
      {"bones", 5, true, 0xccccccffu},
  };
  for (const Case& c : cases) {
    w.node(rec).key_id = c.id;
    w.node(rec).drawn.bone_colour = c.bone;
    input_routes().fields = c.routed ? &fields : nullptr;
    fields.focused_id = 5;
    paint();
    EXPECT_TRUE(of_kind(1).empty()) << c.what;
    EXPECT_TRUE(carets().empty()) << c.what;
    EXPECT_EQ(w.instances.count, 2) << c.what;  // ground and edge
  }
  // Called directly, it paints nothing either.
  w.instances.count = 0;
  w.node(rec).key_id = 9;
  paint_text_field_entry(w, w.node(rec), 1);
  EXPECT_EQ(w.instances.count, 0);
}

// A focus given back to a field while a blocking layer that takes the focus stays open over it
// hides the caret; once nothing covers it the caret shows and stays, a layer opened later
// leaving it alone.
TEST_F(FieldRecordWalk, AReturnedFocusUnderAnOpenBlockingLayerPaintsNoCaret) {
  std::shared_ptr<InputWindow> kept_input = current_input;
  current_input = std::make_shared<InputWindow>();
  fields.focused_id = 5;
  w.focused_id = 5;
  input().focus_returned = true;
  LayerEntry dialog;
  dialog.id = 70;
  dialog.modal = true;
  dialog.focus_on_open = -3;
  dialog.layer = 1;
  input().layer_entries = {dialog};

  paint();
  EXPECT_TRUE(carets().empty());
  EXPECT_EQ(of_kind(1).size(), 3u);  // the words still show
  EXPECT_TRUE(input().focus_returned);

  input().layer_entries.clear();
  paint();
  EXPECT_EQ(carets().size(), 1u);
  EXPECT_FALSE(input().focus_returned);
  input().layer_entries = {dialog};
  paint();
  EXPECT_EQ(carets().size(), 1u);
  current_input = kept_input;
}

}  // namespace
}  // namespace ulra
