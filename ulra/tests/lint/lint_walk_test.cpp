// The layout lint over a laid view tree: the walk lays the tree in as temporary window-tree
// records and gives the window its own records back; the words checks report labels cut
// without leave and words that wrap only because their row's neighbours take the room.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "../view/input_support.h"
#include "field/field_window.h"
#include "hostapi/host_text.h"
#include "layout/engine.h"
#include "lint/corners.h"
#include "lint/lint_walk.h"
#include "runtime/input.h"
#include "style/style_record.h"
#include "text/text_engine.h"
#include "text/text_layout.h"
#include "ulra/testing/test_host.h"
#include "view/binding.h"
#include "view/node_queries.h"
#include "view/tree.h"
#include "window/side_tables.h"
#include "window/window_tree.h"
#include "window_host/node_recording.h"
#include "window_host/old_views.h"
#include "window_host/window_host.h"
#include "window_input/lint_records.h"
#include "window_input/node_style.h"
#include "words/laid_words.h"
#include "words/text_block.h"

namespace ulra {
namespace {

std::string narrow(const String& s) { return host_text::to_utf8(s); }

// At 20 px the test host's letters and "…" are 10 px wide and spaces 5 px.
struct LintWalk : ::testing::Test {
  std::shared_ptr<testing::TestHost> host = testing::install_test_host();
  std::shared_ptr<Tree> tree = std::make_shared<Tree>();
  LintWalk() {
    reset_text_engine();
    current_window_tree = WindowTree::make();
    // The key index points into records of earlier windows: a new window starts without it.
    record_by_key.clear();
    build_number = 0;
    previous_record_count = 0;
    current_view_tree = tree;
    install_words_measure(*tree);
  }
  ~LintWalk() override {
    current_view_tree.reset();
    current_window_tree.reset();
  }
  static WindowTree& w() { return window_tree(); }
  static TextLook look(int32_t wraps) {
    TextLook l;
    l.size = 20;
    l.line_height = 30;
    l.wraps = wraps;
    l.max_lines = 0;
    return l;
  }
  View label(View parent, double x, double y, double width, const String& text, int32_t wraps) {
    View v = test::box(parent, x, y, width, 30);
    set_words(v, text);
    set_words_look(v, look(wraps));
    return v;
  }
  // A node in its parent's flow.
  View flowing(View parent, double width, const String& text, int32_t wraps, double shrink) {
    View v = parent.child(nullptr);
    if (width > 0) set_width(v, std::optional<double>(width));
    set_shrink(v, shrink);
    set_min_width(v, std::optional<double>(), 0);
    if (!text.empty()) {
      set_words(v, text);
      set_words_look(v, look(wraps));
    }
    return v;
  }
  void lay_out() {
    tree->set_size(400, 400, 0.0);
    tree->frame(0);
  }
};

TEST_F(LintWalk, ALabelCutWithoutLeaveIsFoundAndTheWindowGetsItsRecordsBack) {
  // The window's own records: a root with one child, and a spare record past the count.
  w().push_node(0);
  w().open_parent = 0;
  w().push_node(1);
  w().open_parent = -1;
  w().nodes.push_back(ui_node_new());
  const UiNode* spare = w().nodes[2].get();
  View root = tree->root_view();
  View page = test::box(root, 0, 0, 400, 400);
  View cut = label(page, 10, 20, 95, u"abcdefghij", 0);
  View fits = label(page, 10, 60, 100, u"abcdefghij", 0);
  View allowed = label(page, 10, 100, 50, u"abcdefghij", 0);
  tree->node(allowed.slot).allows_ellipsis = true;
  (void)cut;
  (void)fits;
  lay_out();

  std::vector<String> found = lint_words_findings(w(), 0);
  ASSERT_EQ(found.size(), 1u);
  EXPECT_NE(narrow(found[0]).find("(at 10,20 95\u00d730, node "), std::string::npos)
      << narrow(found[0]);
  EXPECT_NE(narrow(found[0]).find("its words cut short without saying they may be (showing "),
            std::string::npos)
      << narrow(found[0]);
  // Only the row check: nothing shares a row here.
  EXPECT_TRUE(lint_words_findings(w(), 1).empty());

  EXPECT_EQ(w().node_count, 2);
  ASSERT_EQ(w().nodes.size(), 3u);
  EXPECT_EQ(w().nodes[2].get(), spare);
  EXPECT_EQ(w().node(0).first_child, 1);
  EXPECT_EQ(w().node(1).parent, 0);
  EXPECT_EQ(w().node(1).next_sibling, -1);
  EXPECT_EQ(w().lint_walk_base, -1);
  EXPECT_TRUE(w().lint_node_ids.empty() && w().lint_marks_handlers.empty());
}

TEST_F(LintWalk, WithoutAViewTreeThereIsNoWalkStartAndNoFinding) {
  View root = tree->root_view();
  label(root, 0, 0, 50, u"abcdefghij", 0);
  lay_out();
  current_view_tree.reset();
  bool ran = false;
  lint_tree_walk(
      w(), nullptr, [&] { ran = w().lint_walk_base < 0 && w().node_count == 0; }, true);
  EXPECT_TRUE(ran);
  EXPECT_TRUE(lint_words_findings(w(), 0).empty());
}

TEST_F(LintWalk, WordsThatWrapOnlyForTheirRowsNeighbourAreFoundWithBothWidths) {
  View root = tree->root_view();
  View row = test::box(root, 0, 0, 250, 60);
  tree->node(row.slot).layout.style.direction = 1;
  // "abcd efgh" is 85 wide on one line; beside the 200 px button it gets 50 and wraps.
  View words = flowing(row, 0, u"abcd efgh", 1, 1);
  flowing(row, 200, u"go", 0, 0);
  // The same words held to 50 with nothing after them: the walk climbs past their row.
  View lone_row = test::box(root, 0, 100, 250, 60);
  tree->node(lone_row.slot).layout.style.direction = 1;
  View lone = flowing(lone_row, 50, u"abcd efgh", 1, 0);
  lay_out();
  ASSERT_DOUBLE_EQ(tree->node(words.slot).placed_width, 50);
  ASSERT_DOUBLE_EQ(tree->node(lone.slot).placed_width, 50);

  std::vector<String> found = lint_words_findings(w(), 1);
  ASSERT_EQ(found.size(), 1u) << (found.empty() ? "" : narrow(found[1]));
  EXPECT_NE(narrow(found[0]).find("(at 0,0 50\u00d7"), std::string::npos) << narrow(found[0]);
  EXPECT_NE(
      narrow(found[0]).find(": 2 lines for what shares their row (alone there, one: 85 of 250)"),
      std::string::npos)
      << narrow(found[0]);
}

TEST_F(LintWalk, TwoWrappingNeighboursThatBothGiveWayNameEachOtherUnlessBothGrow) {
  struct Case {
    const char* name;
    double grow;
    size_t findings;
  } cases[] = {{"both shrink", 0, 1}, {"both grow", 1, 0}};
  for (const Case& c : cases) {
    tree = std::make_shared<Tree>();
    current_view_tree = tree;
    install_words_measure(*tree);
    View row = test::box(tree->root_view(), 0, 0, 100, 60);
    tree->node(row.slot).layout.style.direction = 1;
    View a = flowing(row, 0, u"abcd efgh", 1, 1);
    View b = flowing(row, 0, u"ijkl mnop", 1, 1);
    set_grow(a, c.grow);
    set_grow(b, c.grow);
    lay_out();
    ASSERT_DOUBLE_EQ(tree->node(a.slot).placed_width, 50) << c.name;
    std::vector<String> found = lint_words_findings(w(), 1);
    ASSERT_EQ(found.size(), c.findings) << c.name;
    if (c.findings == 0) continue;
    const std::string line = narrow(found[0]);
    EXPECT_EQ(line.find("\u300cabcd efgh\u300d (at 0,0 50\u00d7"), 0u) << line;
    EXPECT_NE(line.find(": may go on in lines beside \u300cijkl mnop\u300d (at 50,0 50\u00d7"),
              std::string::npos)
        << line;
  }
}

TEST_F(LintWalk, RichWordsKeepTheirBlockTheirCutCopyAndTheirLines) {
  View root = tree->root_view();
  View v = test::box(root, 0, 0, 95, 30);
  auto x = std::make_shared<NodeRecordExtras>();
  auto block = std::make_shared<TextBlock>();
  block->size = 20;
  block->wrap = false;
  WordsRun a, b;
  a.text = u"abcde";
  b.text = u"fghij";
  b.weight = 700;
  block->runs = {a, b};
  x->rich = block;
  set_record_extras(v, x);
  lay_out();
  struct Case {
    const char* name;
    double width;
    bool cut;
  } cases[] = {{"0.4 px over stays whole", 99.6, false}, {"0.6 px over is cut", 99.4, true}};
  for (const Case& c : cases) {
    PlacedEntry e{v.id(), 0, 0, c.width, 30, 1, 1};
    PlacedMap placed{{v.slot, e}};
    UiNode record;
    fill_text_record(w(), record, e, placed, *tree);
    EXPECT_EQ(record.kind, 7) << c.name;
    EXPECT_EQ(narrow(record.text), "abcdefghij") << c.name;
    ASSERT_TRUE(record.drawn.rich && record.drawn.rich->words_block &&
                record.drawn.rich->laid_words)
        << c.name;
    EXPECT_DOUBLE_EQ(record.block_natural_width, 100) << c.name;
    EXPECT_EQ(record.drawn.rich->short_block.has_value(), c.cut) << c.name;
    // The lines are the whole block's on one line either way.
    EXPECT_DOUBLE_EQ(record.drawn.rich->laid_words->natural_width, 100) << c.name;
    if (c.cut) {
      LaidWordsPtr shown = TextBlock::laid_at(*record.drawn.rich->short_block, 1e9);
      EXPECT_LE(shown->natural_width, c.width) << c.name;
      EXPECT_EQ(shown->text().back(), u'\u2026') << c.name;
    }
  }
}

TEST_F(LintWalk, ATextRecordMadeOutsideTheWalkTakesTheStyleElseItsDefaults) {
  w().text_scale = 1;
  TextRecordSpec bare;
  bare.text = u"one\ntwo";
  bare.wrap = 0;
  const UiNode& r = w().node(w().add_text_record(bare));
  EXPECT_EQ(r.kind, 1);
  EXPECT_DOUBLE_EQ(r.font_size, 15);
  EXPECT_DOUBLE_EQ(r.font_weight, 400);
  EXPECT_EQ(narrow(r.text), "one two");
  EXPECT_EQ(r.width_rule, BoxSize::hug());

  TextStyleSet styled;
  styled.base.weight = Weight(Weight::Bold);
  styled.base.w = Len::fixed(120);
  TextRecordSpec given;
  given.text = u"one\ntwo";
  given.style = &styled;
  given.size = 20;
  given.line_height_factor = 1.5;
  given.raw = true;
  given.wrap = 0;
  const UiNode& g = w().node(w().add_text_record(given));
  EXPECT_DOUBLE_EQ(g.font_size, 20);
  EXPECT_DOUBLE_EQ(g.line_height, 30);
  EXPECT_DOUBLE_EQ(g.font_weight, 700);
  EXPECT_EQ(narrow(g.text), "one\ntwo");
  EXPECT_EQ(g.width_rule, BoxSize::fixed(120));
}

TEST_F(LintWalk, AFieldRecordIsLaidAtItsPlacedBoxAndTheFieldKeepsItsOwnLayout) {
  View root = tree->root_view();
  View v = test::box(root, 30, 40, 200, 30);
  lay_out();
  FieldWindow fields;
  TextFieldPtr f = fields.make_field(stable_id_of(v.id()));
  f->text = u"typed";
  input_routes().fields = &fields;
  TextLayoutPtr before = f->layout;
  PlacedEntry e{v.id(), 30, 40, 200, 30, 1, 1};
  PlacedMap placed{{v.slot, e}};
  w().push_node(0);
  UiNode record;
  fill_record_from_view(w(), 0, record, e, nullptr, placed, *tree);
  EXPECT_EQ(record.kind, 3);
  w().layout_field_record(0, e, placed);
  input_routes().fields = nullptr;
  ASSERT_EQ(w().lint_field_layouts.count(0), 1u);
  const LintFieldLayout& laid = *w().lint_field_layouts.at(0);
  EXPECT_DOUBLE_EQ(laid.box.x, 30);
  EXPECT_DOUBLE_EQ(laid.box.w, 200);
  ASSERT_TRUE(laid.layout);
  EXPECT_EQ(narrow(laid.layout->text), "typed");
  EXPECT_EQ(f->layout, before);
  // A node that is no field is laid as nothing.
  w().lint_field_layouts.clear();
  w().layout_field_record(0, e, placed);
  EXPECT_TRUE(w().lint_field_layouts.empty());
}

TEST_F(LintWalk, TheCornerChecksReadTheViewTreesLookAndTheFramesWalkReusesItsRecords) {
  w().push_node(0);
  View root = tree->root_view();
  View card = test::box(root, 0, 0, 200, 100);
  View inside = test::box(card, 8, 8, 60, 40);
  Node& c = tree->node(card.slot);
  c.paint.ground = 0xffffffffu;
  c.paint.radius = 20;
  Node& i = tree->node(inside.slot);
  i.paint.ground = 0xddddddffu;
  i.paint.radius = 10;
  lay_out();
  std::vector<std::string> found;
  auto lent = [&] {
    std::set<const UiNode*> out;
    for (int32_t k = 1; k < w().node_count; ++k) out.insert(w().nodes[size_t(k)].get());
    return out;
  };
  std::set<const UiNode*> first;
  lint_tree_walk(
      w(), tree.get(),
      [&] {
        found = lint_corners(w());
        first = lent();
      },
      true, false, false);
  ASSERT_EQ(found.size(), 1u);
  EXPECT_NE(found[0].find(" (corner 10) in the top left of "), std::string::npos) << found[0];
  EXPECT_NE(found[0].find(" (corner 20): 8 and 8 from its edges, wants corner 12"),
            std::string::npos)
      << found[0];
  EXPECT_EQ(w().node_count, 1);
  ASSERT_EQ(w().nodes.size(), 1u);
  // The next frame's walk lends out the same records again.
  std::set<const UiNode*> again;
  lint_tree_walk(
      w(), tree.get(), [&] { again = lent(); }, true, false, false);
  EXPECT_EQ(again, first);
  EXPECT_EQ(first.size(), 3u);  // the root, the card and the box in it
  // Laid in for a check on request, the placed boxes are out of the flow: not judged.
  found.clear();
  lint_tree_walk(
      w(), tree.get(), [&] { found = lint_corners(w()); }, false, false, false);
  EXPECT_TRUE(found.empty()) << found[0];
}

TEST_F(LintWalk, TheCornerPassWritesTheWindowsOwnRecordsAndKeepsItsFindings) {
  const int32_t own = w().push_node(0);
  w().node(own).laid_width = 100;
  w().node(own).laid_height = 60;
  w().node(own).radius_mode = 1;
  View root = tree->root_view();
  test::box(root, 0, 0, 200, 100);
  lay_out();
  corner_pass(w(), tree.get());
  ASSERT_EQ(w().corner_findings.size(), 1u);
  EXPECT_NE(w().corner_findings[0].find(": radius=Inner, in no rounded container"),
            std::string::npos);
  EXPECT_TRUE(w().node(own).radius_worked_out);
  EXPECT_EQ(w().node_count, 1);
  // Nothing asks for a radius: the pass leaves nothing behind.
  w().node(own).radius_mode = 0;
  corner_pass(w(), tree.get());
  EXPECT_TRUE(w().corner_findings.empty());
}

TEST_F(LintWalk, AnOldViewsRecordsAnswerToTheRoundedNodeThatHostsThem) {
  // The window's own record, built for an old view hosted by a card of the view tree.
  const int32_t own = w().push_node(0);
  UiNode& r = w().node(own);
  r.x = r.y = 8;
  r.laid_width = 84;
  r.laid_height = 44;
  r.radius_mode = 1;
  View root = tree->root_view();
  View card = test::box(root, 0, 0, 100, 60);
  tree->node(card.slot).paint.ground = 0xffffffffu;
  tree->node(card.slot).paint.radius = 20;
  lay_out();
  old_view_records = {{card.id(), own}};
  corner_pass(w(), tree.get());
  old_view_records.clear();
  EXPECT_TRUE(w().corner_findings.empty()) << w().corner_findings[0];
  EXPECT_DOUBLE_EQ(w().node(own).drawn.radius, 12);
  EXPECT_EQ(w().node(own).parent, -1);
}

TEST_F(LintWalk, APressableBoxUnderTheHandIsLitAndASquareOneIsToldToRound) {
  host->slots.test_host_mode.value = 1;
  w().push_node(0);
  View root = tree->root_view();
  View card = test::box(root, 0, 0, 200, 100);
  View button = test::box(card, 20, 30, 120, 40);
  tree->node(card.slot).paint.ground = 0xffffffffu;
  tree->node(card.slot).paint.radius = 20;
  tree->node(button.slot).cold().press_handler = [] {};
  lay_out();
  auto corners = [&] {
    std::vector<std::string> found;
    lint_tree_walk(
        w(), tree.get(), [&] { found = lint_corners(w()); }, true, false, false);
    return found;
  };
  // Not under the hand, a wide pressable box without a ground shows no corners.
  EXPECT_TRUE(corners().empty());
  tree->node(button.slot).hovered_signal.emplace(1);
  std::vector<std::string> found = corners();
  ASSERT_EQ(found.size(), 1u);
  EXPECT_NE(found[0].find(" lit square under the hand, standing in from the sides of "),
            std::string::npos)
      << found[0];
  EXPECT_NE(found[0].find(" (corner 20): round it"), std::string::npos) << found[0];
  // Outside the test host the state bits are not read.
  host->slots.test_host_mode.value = 0;
  EXPECT_TRUE(corners().empty());
}

// Which placed nodes the walk after each frame lays in: those kept, and a node not kept only
// where its box is its listed parent's; what lies under a node left out is passed over whole.
TEST_F(LintWalk, TheKeptWalkLaysInTheKeptNodesAndWhatCoincidesWithThem) {
  View root = tree->root_view();
  View a = test::box(root, 0, 0, 200, 100);
  View a_same = test::box(a, 0, 0, 200, 100);
  View a_same_inner = test::box(a_same, 10, 10, 20, 20);
  View a_inner = test::box(a, 10, 10, 50, 50);
  View b = test::box(root, 0, 120, 200, 100);
  View b_same = test::box(b, 0, 0, 200, 100);
  View b_same_same = test::box(b_same, 0, 0, 200, 100);
  lay_out();
  const std::pair<View, const char*> named[] = {
      {root, "root"},  {a, "a"}, {a_same, "a="}, {a_same_inner, "a=."},
      {a_inner, "a."}, {b, "b"}, {b_same, "b="}, {b_same_same, "b=="}};
  // The walk's records name no node: each node's box is told from the others by its place
  // and size, and coinciding ones by their parent's record.
  auto laid_in = [&](const std::vector<const char*>& kept) {
    std::vector<char> keep(tree->order.size(), 0);
    for (const char* k : kept)
      for (const auto& [v, name] : named)
        if (std::string(name) == k) {
          auto at = std::find(tree->order.begin(), tree->order.end(), v.slot);
          keep[static_cast<size_t>(at - tree->order.begin())] = 1;
        }
    std::vector<std::string> found;
    const int32_t base = w().node_count;
    lint_tree_walk_kept(
        w(), tree.get(),
        [&] {
          for (int32_t i = base; i < w().node_count; ++i) {
            const UiNode& r = w().node(i);
            std::string depth;
            for (int32_t p = r.parent; p >= base; p = w().node(p).parent) depth += ">";
            found.push_back(depth + std::to_string(int(r.x)) + "," + std::to_string(int(r.y)) +
                            " " + std::to_string(int(r.laid_width)));
          }
        },
        keep);
    return found;
  };
  using L = std::vector<std::string>;
  struct Case {
    std::vector<const char*> kept;
    L laid;
  } cases[] = {
      {{}, {}},
      {{"root"}, {"0,0 400"}},
      // a= coincides with a and comes along; a=. and a. do not.
      {{"root", "a"}, {"0,0 400", ">0,0 200", ">>0,0 200"}},
      {{"root", "a", "a."}, {"0,0 400", ">0,0 200", ">>0,0 200", ">>10,10 50"}},
      // b is left out: b= and b== under it are passed over although they coincide with it.
      {{"root", "a", "a=", "a=."}, {"0,0 400", ">0,0 200", ">>0,0 200", ">>>10,10 20"}},
      {{"root", "b"}, {"0,0 400", ">0,120 200", ">>0,120 200", ">>>0,120 200"}},
      // A node under one left out goes with it, kept or not.
      {{"root", "b="}, {"0,0 400"}},
  };
  for (const Case& c : cases) {
    std::string name;
    for (const char* k : c.kept) name += std::string(k) + " ";
    EXPECT_EQ(laid_in(c.kept), c.laid) << "kept: " << name;
  }
}

TEST_F(LintWalk, TheFramesPassSeesTheRoundedSurfaceThatCoincidesWithTheHostsParent) {
  // An old view hosted by a plain box in a plain wrapper; the wrapper's rounded surface is the
  // host's sibling, and a second subtree beside the wrapper holds nothing the pass needs.
  const int32_t own = w().push_node(0);
  UiNode& r = w().node(own);
  r.x = r.y = 8;
  r.laid_width = 184;
  r.laid_height = 84;
  r.radius_mode = 1;
  View root = tree->root_view();
  View wrapper = test::box(root, 0, 0, 200, 100);
  View surface = test::box(wrapper, 0, 0, 200, 100);
  tree->node(surface.slot).paint.ground = 0xffffffffu;
  tree->node(surface.slot).paint.radius = 20;
  View host_box = test::box(wrapper, 0, 0, 200, 100);
  View beside = test::box(root, 0, 120, 200, 100);
  for (int i = 0; i < 3; ++i) label(beside, 10, 10 + 30 * i, 100, u"abc", 0);
  lay_out();
  old_view_records = {{host_box.id(), own}};
  corner_pass(w(), tree.get());
  old_view_records.clear();
  EXPECT_TRUE(w().corner_findings.empty()) << w().corner_findings[0];
  EXPECT_DOUBLE_EQ(w().node(own).drawn.radius, 12);
  EXPECT_EQ(w().node_count, 1);
  EXPECT_EQ(w().node(own).parent, -1);
}

TEST_F(LintWalk, TheFramesPassWorksOutWhatTheWalkThroughTheViewTreeWorksOut) {
  View root = tree->root_view();
  auto card = [&](View v, uint32_t ground, double radius) {
    tree->node(v.slot).paint.ground = ground;
    tree->node(v.slot).paint.radius = radius;
  };
  // A card of 20 holding a card of 12, 8 in.
  View outer = test::box(root, 0, 0, 200, 120);
  card(outer, 0xffffffffu, 20);
  View inner = test::box(outer, 8, 8, 184, 104);
  card(inner, 0xddddddffu, 12);
  // A card of 16 that clips, and a plain box in it that sticks out past its top.
  View clipper = test::box(root, 220, 0, 160, 120);
  card(clipper, 0xffffffffu, 16);
  tree->node(clipper.slot).paint.clips = true;
  View spill = test::box(clipper, 96, -10, 80, 60);
  // A plain wrapper whose rounded surface lends it its corners, and a host beside the surface.
  View wrapper = test::box(root, 0, 140, 200, 100);
  View surface = test::box(wrapper, 0, 0, 200, 100);
  card(surface, 0xffffffffu, 24);
  View host3 = test::box(wrapper, 0, 0, 200, 100);
  View card4 = test::box(root, 220, 140, 160, 120);
  card(card4, 0xddddddffu, 20);
  lay_out();
  // The window's own records, each an old view's root hosted by a node above.
  auto own = [&](double x, double y, double width, double height, int32_t mode, double radius) {
    const int32_t i = w().push_node(0);
    UiNode& r = w().node(i);
    r.x = x;
    r.y = y;
    r.laid_width = width;
    r.laid_height = height;
    r.radius_mode = mode;
    r.drawn.radius = radius;
    r.drawn.ground = 0xf4f4f4ffu;
    return i;
  };
  const int32_t a = own(16, 16, 168, 88, 1, 0);     // Inner in the inner card
  const int32_t b = own(320, -6, 72, 52, 2, 10);    // InnerOr, clipped by its card
  const int32_t c = own(8, 148, 184, 84, 0, 4);     // plain, follows the lent corners
  const int32_t d = own(228, 148, 144, 104, 3, 0);  // Around its own rounded record
  w().open_parent = d;
  const int32_t e = own(236, 156, 60, 40, 0, 10);
  w().open_parent = -1;
  const int32_t count = w().node_count;
  old_view_records = {{inner.id(), a}, {spill.id(), b}, {host3.id(), c}, {card4.id(), d}};
  struct Got {
    double radius;
    std::optional<std::array<double, 4>> corners;
    bool worked;
    bool operator==(const Got& o) const {
      return radius == o.radius && corners == o.corners && worked == o.worked;
    }
  };
  const std::vector<int32_t> records{a, b, c, d, e};
  std::vector<Got> before;
  for (int32_t i : records) {
    const UiNode& r = w().node(i);
    before.push_back({r.drawn.radius, r.drawn.corners, r.radius_worked_out});
  }
  // Each pass from the records as they were, so that a fallback reads the same radii.
  auto run = [&](void (*pass)(WindowTree&, Tree*)) {
    for (size_t k = 0; k < records.size(); ++k) {
      UiNode& r = w().node(records[k]);
      r.drawn.radius = before[k].radius;
      r.drawn.corners = before[k].corners;
      r.radius_worked_out = before[k].worked;
      r.radius_mode = k == 0 ? 1 : k == 1 ? 2 : k == 3 ? 3 : 0;
    }
    pass(w(), tree.get());
    std::vector<Got> got;
    for (int32_t i : records) {
      const UiNode& r = w().node(i);
      got.push_back({r.drawn.radius, r.drawn.corners, r.radius_worked_out});
    }
    EXPECT_EQ(w().node_count, count);
    for (int32_t i : records) EXPECT_EQ(w().node(i).parent, i == e ? d : -1);
    return std::make_pair(got, w().corner_findings);
  };
  auto same = [&](const char* when) {
    const auto [walked, walked_findings] = run(corner_pass_walked);
    const auto [kept, kept_findings] = run(corner_pass);
    // Again with nothing changed: what the pass keeps between frames.
    const auto [again, again_findings] = run(corner_pass);
    EXPECT_EQ(kept_findings, walked_findings) << when;
    EXPECT_EQ(again_findings, walked_findings) << when;
    for (size_t k = 0; k < records.size(); ++k) {
      EXPECT_TRUE(kept[k] == walked[k]) << when << ", record " << records[k] << ": "
                                        << kept[k].radius << " against " << walked[k].radius;
      EXPECT_TRUE(again[k] == walked[k]) << when << " and again, record " << records[k] << ": "
                                         << again[k].radius << " against " << walked[k].radius;
    }
    return kept;
  };
  std::vector<Got> got = same("first");
  EXPECT_TRUE(w().corner_findings.empty()) << w().corner_findings[0];
  EXPECT_DOUBLE_EQ(got[0].radius, 4);   // 12 less 8
  EXPECT_DOUBLE_EQ(got[2].radius, 16);  // 24 less 8
  EXPECT_DOUBLE_EQ(got[3].radius, 18);  // 10 and 8 round it
  // The inner card moves and rounds more, and its record moves with it; the clipped box goes.
  card(inner, 0xddddddffu, 14);
  set_inset_left(tree->node(inner.slot).layout.style, points(10));
  tree->mark_layout(inner.slot);
  lay_out();
  w().node(a).x = 18;
  got = same("after a change");
  EXPECT_TRUE(w().corner_findings.empty()) << w().corner_findings[0];
  EXPECT_DOUBLE_EQ(got[0].radius, 6);  // 14 less 8
  spill.remove();
  lay_out();
  got = same("after a removal");
  EXPECT_DOUBLE_EQ(got[1].radius, 10);  // no container left: its own radius
  old_view_records.clear();
}

TEST_F(LintWalk, ARecordWhoseCornersFollowAnotherCornerKeepsThatLinkAndItsRadius) {
  const int32_t card = w().push_node(0);
  w().open_parent = card;
  StyleSet linked;
  linked.base.radius = Radius::follow(CornerExpr::inset(CornerExpr(CornerExpr::Window), 8, 4));
  const int32_t follows = resolve_node_style(w(), &linked, NodeOptions{});
  StyleSet plain;
  plain.base.radius = Radius::exact(4);
  const int32_t exact = resolve_node_style(w(), &plain, NodeOptions{});
  w().open_parent = -1;
  ASSERT_TRUE(w().node(follows).linked_corners.has_value());
  EXPECT_FALSE(w().node(exact).linked_corners.has_value());
  // Both 8 in from every edge of a card of radius 20: only the plain one follows it.
  UiNode& c = w().node(card);
  c.laid_width = 200;
  c.laid_height = 100;
  c.drawn.radius = 20;
  c.drawn.ground = 0xffffffffu;
  for (int32_t i : {follows, exact}) {
    UiNode& r = w().node(i);
    r.x = r.y = 8;
    r.laid_width = 184;
    r.laid_height = 84;
    r.drawn.radius = 4;
    r.drawn.ground = 0xddddddffu;
  }
  w().corner_findings.clear();
  sort_radius_modes(w());
  corner_pass_check(w());
  EXPECT_DOUBLE_EQ(w().node(follows).drawn.radius, 4);
  EXPECT_DOUBLE_EQ(w().node(exact).drawn.radius, 12);
}

}  // namespace
}  // namespace ulra
