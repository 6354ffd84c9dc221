// The focus ring's geometry, the chain of layers that hand the focus back, accessibility
// actions under an enabled layer, the merged tab order with Tab, Shift+Tab and arrows right
// to left, selection boxes, and text fitted into a width.
#include <string>
#include <vector>

#include "../view/input_support.h"
#include "input/focus.h"
#include "style/theme.h"
#include "support.h"
#include "view/node_queries.h"
#include "view/tree.h"
#include "window/side_tables.h"
#include "window_host/old_views.h"
#include "window_host/paint_pass.h"
#include "window_input/focus_order.h"
#include "window_input/focus_return.h"
#include "window_input/focus_ring.h"
#include "window_input/role_names.h"
#include "window_input/selection_boxes.h"
#include "window_input/text_fit.h"

namespace ulra {
namespace {

using test::HostInputFixture;
using Ids = std::vector<int32_t>;

// Where a box instance keeps its four corner radii.
constexpr int kCorners = 36;

FocusStop stop_of(int32_t id, int32_t owner = 0, std::optional<NodeId> host = std::nullopt,
                  int32_t group = 0) {
  FocusStop s;
  s.id = id;
  s.owner_entry = owner;
  s.handle = host;
  s.group = group;
  return s;
}

struct FocusRingTest : HostInputFixture {
  InstanceArray out;
  Theme theme;
  FocusRingTest() {
    theme.ring_width = 3;
    theme.ring_gap = 2;
    theme.focus = 0x3366ffff;
    push_clip(-1e9, -1e9, 1e9, 1e9);
  }
  ~FocusRingTest() override { clip_stack().numbers.clear(); }
  const double* last() { return out.at(out.count - 1); }
};

TEST_F(FocusRingTest, TheRingWrapsTheBoxAtItsOffsetWithCornersGrownByIt) {
  FocusRingBox box;
  box.w = 10;
  box.h = 40;
  box.radius = 12;
  box.ring = {2, 1, 0xff0000ff};
  int32_t i = paint_focus_ring(out, theme, box, 100, 200, 1, 2);
  ASSERT_EQ(i, 0);
  const double* p = last();
  EXPECT_EQ(p[0], 94);
  EXPECT_EQ(p[1], 194);
  EXPECT_EQ(p[2], 32);
  EXPECT_EQ(p[3], 92);
  EXPECT_EQ(p[6], 4);  // border width
  for (int c = 0; c < 4; ++c) EXPECT_EQ(p[kCorners + c], 16) << c;
  // The theme's ring, its offset when the box gives none; square corners stay square.
  box.ring = {-1, 0, 0};
  box.radius = 0;
  box.corner_radii = std::array<double, 4>{0, 8, -1, 30};
  paint_focus_ring(out, theme, box, 0, 0, 1, 1);
  p = last();
  EXPECT_EQ(p[0], -5);
  EXPECT_EQ(p[2], 20);
  EXPECT_EQ(p[6], 3);
  EXPECT_EQ(p[kCorners + 0], 0);
  EXPECT_EQ(p[kCorners + 1], 10);
  EXPECT_EQ(p[kCorners + 2], 0);
  EXPECT_EQ(p[kCorners + 3], 10);
  // Nothing at all: no width, a clear colour, a placeholder.
  int32_t before = out.count;
  box.ring = {0, 1, 0xff0000ff};
  EXPECT_EQ(paint_focus_ring(out, theme, box, 0, 0, 1, 1), -1);
  box.ring = {2, 1, 0xff000000};
  EXPECT_EQ(paint_focus_ring(out, theme, box, 0, 0, 1, 1), -1);
  box.ring = {2, 1, 0xff0000ff};
  box.placeholder = 0x808080ff;
  EXPECT_EQ(paint_focus_ring(out, theme, box, 0, 0, 1, 1), -1);
  EXPECT_EQ(out.count, before);
}

struct FocusChain : HostInputFixture {
  std::shared_ptr<Tree> tree = std::make_shared<Tree>();
  FocusChain() {
    current_view_tree = tree;
    input().layer_entries.push_back(LayerEntry{});
  }
  ~FocusChain() override { layer_return_for = nullptr; }
};

TEST_F(FocusChain, TheChainReachesEveryReturnTargetAndEndsOnACycle) {
  w().focused_id = 1;
  layer_return_for = [](int32_t c) -> std::optional<int32_t> {
    if (c == 1) return 2;  // the focus's layer hands back to 2, 2's layer to 3, 3's to 1
    if (c == 2) return 3;
    if (c == 3) return 1;
    return std::nullopt;
  };
  EXPECT_TRUE(focus_chain_reaches(w(), 2));
  EXPECT_TRUE(focus_chain_reaches(w(), 3));
  EXPECT_FALSE(focus_chain_reaches(w(), 1));
  EXPECT_FALSE(focus_chain_reaches(w(), 9));  // the cycle ends the walk
  EXPECT_FALSE(focus_chain_reaches(w(), 0));
  input().layer_entries.clear();
  EXPECT_FALSE(focus_chain_reaches(w(), 2));
}

TEST_F(FocusChain, AStopWithoutAnOwnerDoesNotAnswerForALaterOneWithTheSameId) {
  input().frame_stops = {stop_of(5, 0), stop_of(5, 0)};
  input().last_stops = {stop_of(5, 0), stop_of(5, 12)};
  EXPECT_EQ(stop_owner_of(5), 12);
  input().frame_stops[1].owner_entry = 7;
  EXPECT_EQ(stop_owner_of(5), 7);
  EXPECT_EQ(stop_owner_of(0), 0);
}

TEST_F(FocusChain, AnActionUnderAnEnabledLayerIsRefused) {
  int activations = 0;
  View button = test::box(tree->root_view(), 0, 0, 50, 20);
  button.on_press([&] { ++activations; });
  tree->set_size(200, 200, 0.0);
  tree->node(button.slot).cold().says = std::make_shared<SaysRecord>();
  NodeId page = button.id();
  int32_t id = stable_id_of(page);
  LayerEntry dialog;
  dialog.id = 40;
  dialog.holds_focus = true;
  dialog.layer = 2;  // the page's node lies in no layer (-1)
  input().layer_entries = {dialog};
  EXPECT_FALSE(deliver_view_action(id, access_action::activate));
  EXPECT_EQ(activations, 0);
  input().layer_entries[0].layer = -1;  // at least the top enabled layer: it runs
  EXPECT_TRUE(deliver_view_action(id, access_action::activate));
  EXPECT_EQ(activations, 1);
  input().layer_entries.clear();
  EXPECT_TRUE(deliver_view_action(id, access_action::expand));
  // An id of a view node that went is still the view tree's; others are the window tree's.
  int32_t gone = next_stable_id - 1;
  node_by_stable_id.erase(gone);
  EXPECT_TRUE(deliver_view_action(gone, access_action::activate));
  EXPECT_FALSE(deliver_view_action(next_stable_id + 5, access_action::activate));
  EXPECT_FALSE(deliver_view_action(42, access_action::activate));
}

TEST_F(FocusChain, AnIncrementOrDecrementStepsTheNodeByOne) {
  View slider = test::box(tree->root_view(), 0, 0, 50, 20);
  tree->set_size(200, 200, 0.0);
  tree->node(slider.slot).cold().says = std::make_shared<SaysRecord>();
  std::vector<int32_t> steps;
  tree->node(slider.slot).cold().step_handler = [&](int32_t d) { steps.push_back(d); };
  int32_t id = stable_id_of(slider.id());
  EXPECT_TRUE(deliver_view_action(id, access_action::increment));
  EXPECT_TRUE(deliver_view_action(id, access_action::decrement));
  EXPECT_EQ(steps, (std::vector<int32_t>{1, -1}));
}

TEST(FocusOrder, OwnedStopsComeInBeforeTheFirstCandidateAboveTheirLayer) {
  NodeId a{1, 1}, b{2, 1}, g{3, 1}, c{4, 1};
  node_by_stable_id.clear();
  std::vector<OrderCandidate> candidates = {
      {a, false, 0, 1}, {b, false, 0, 3}, {g, true, 0, -1}, {c, false, 0, 4}};
  // Owner 20's layer record is the fifth record of the window but paints in layer 2; owner 30
  // has no layer number.
  auto layer_of = [](int32_t owner) { return owner == 20 ? 2 : -1; };
  std::vector<FocusStop> stops = {stop_of(100, 20), stop_of(101, 0, g), stop_of(102, 30),
                                  stop_of(103, 0), stop_of(104, 20)};
  Ids ids;
  for (const FocusStop& s : merge_focus_stops(stops, candidates, layer_of, false))
    ids.push_back(s.id);
  Ids expect = {102, stable_id_of(a), 100, 104, stable_id_of(b), 101, stable_id_of(c)};
  EXPECT_EQ(ids, expect);
  // In one full-window old view a group also takes the stops without owner or host.
  ids.clear();
  for (const FocusStop& s : merge_focus_stops(stops, candidates, layer_of, true))
    ids.push_back(s.id);
  expect = {102, stable_id_of(a), 100, 104, stable_id_of(b), 101, 103, stable_id_of(c)};
  EXPECT_EQ(ids, expect);
  // No candidate above the layer: owned stops come last.
  ids.clear();
  for (const FocusStop& s : merge_focus_stops(stops, {{a, false, 0, 1}}, layer_of, false))
    ids.push_back(s.id);
  expect = {102, stable_id_of(a), 100, 104};
  EXPECT_EQ(ids, expect);
}

struct TabKeys : HostInputFixture {
  std::shared_ptr<Tree> tree = std::make_shared<Tree>();
  NodeId a{1, 1}, b{2, 1};
  TabKeys() {
    current_view_tree = tree;
    order_candidates = [this](Tree&) {
      return std::vector<OrderCandidate>{{a, false, 0, 0}, {b, false, 0, 0}};
    };
    install_focus_order();
    input().hooks.node_takes_focus = [](const std::optional<NodeId>&) { return true; };
    LayerEntry menu;
    menu.id = 20;
    menu.layer = 1;
    input().layer_entries = {menu};
    input().last_stops = {stop_of(7, 20, std::nullopt, 9), stop_of(8, 20, std::nullopt, 9)};
    input().focus_groups[9] = FocusGroup{0, true, 0, 0, 0};
  }
  ~TabKeys() override { order_candidates = nullptr; }
};

TEST_F(TabKeys, TabAndShiftTabWalkTheMergedOrderAndWrap) {
  int32_t ia = stable_id_of(a), ib = stable_id_of(b);
  struct Case {
    int32_t from;
    bool back;
    int32_t to;
  } cases[] = {{0, false, ia}, {ia, false, ib}, {ib, false, 7}, {7, false, ia},
               {ia, true, 7},  {0, true, 7},    {8, true, ib}};
  for (const Case& c : cases) {
    w().focused_id = c.from;
    focus_step(c.back);
    EXPECT_EQ(w().focused_id, c.to) << c.from << (c.back ? " back" : "");
  }
  // Inside the group the arrows follow the reading direction: right to left, Left goes on.
  for (int32_t rtl : {0, 1}) {
    w().rtl = rtl;
    w().focused_id = 7;
    EXPECT_TRUE(group_key_move(rtl ? key_code::left : key_code::right));
    EXPECT_EQ(w().focused_id, 8) << rtl;
    EXPECT_TRUE(group_key_move(rtl ? key_code::left : key_code::right));
    EXPECT_EQ(w().focused_id, 7) << "wraps " << rtl;
  }
}

TEST(SelectionBoxes, LinesMergeOnlyWhereTheyOverlapAndOuterCornersCurve) {
  std::vector<WordsRect> apart = {{0, 0, 50, 10}, {0, 10, 80, 10}, {0, 20, 30, 10}};
  EXPECT_EQ(merge_selection_rects(apart).size(), 3u);
  std::vector<WordsRect> overlapping = {{0, 0, 50, 12}, {0, 10, 80, 12}, {20, 20, 30, 12}};
  std::vector<WordsRect> one = merge_selection_rects(overlapping);
  ASSERT_EQ(one.size(), 1u);
  EXPECT_EQ(one[0].width, 80);
  EXPECT_EQ(one[0].height, 32);
  clip_stack().numbers.clear();
  push_clip(-1e9, -1e9, 1e9, 1e9);
  InstanceArray out;
  SelectionHighlight h{0, 5, 0x3366ff80, 6, true, true};
  paint_selection_boxes(out, h, {{0, 0, 40, 8}, {0, 8, 20, 8}}, 10, 20, 1);
  ASSERT_EQ(out.count, 2);
  const double* first = out.at(0);
  const double* second = out.at(1);
  EXPECT_EQ(first[0], 10);
  EXPECT_EQ(first[1], 20);
  EXPECT_EQ((std::array<double, 4>{first[kCorners], first[kCorners + 1], first[kCorners + 2],
                                   first[kCorners + 3]}),
            (std::array<double, 4>{4, 0, 0, 4}));
  EXPECT_EQ((std::array<double, 4>{second[kCorners], second[kCorners + 1], second[kCorners + 2],
                                   second[kCorners + 3]}),
            (std::array<double, 4>{0, 4, 4, 0}));
  InstanceArray square;
  h.radius = 0;
  paint_selection_boxes(square, h, {{0, 0, 40, 8}}, 0, 0, 1);
  for (int c = 0; c < 4; ++c) EXPECT_EQ(square.at(0)[kCorners + c], 0);
  clip_stack().numbers.clear();
}

// A measure of 10 px per code unit ("…" included).
double measure10(const String& s) { return 10.0 * static_cast<double>(s.size()); }

TEST(TextFit, LabelsFitByAlternativesThenAPrefixWithAnEllipsis) {
  auto fit = [](std::vector<String> c, double width) {
    return fit_with_ellipsis(measure10, c, width);
  };
  // 0.5 px of tolerance: 100 fits in 99.5, not in 99.4.
  EXPECT_EQ(fit({u"abcdefghij"}, 99.5), 100);
  EXPECT_EQ(fit({u"abcdefghij"}, 99.4), 90);  // "abcdefgh…"
  EXPECT_EQ(fit({u"abcdefghij", u"abc"}, 40), 30);
  // Trailing spaces go before the ellipsis: a, b, space, space, c, d cut to four give "ab…".
  EXPECT_EQ(fit({u"ab  cd"}, 40), 30);
  EXPECT_EQ(fit({u"abcdef"}, 5), 10);  // nothing fits: "…" alone
  // A surrogate pair counts as one code point and is never split.
  EXPECT_EQ(fit({u"a\U0001F600b"}, 35), 20);
  EXPECT_EQ(snap_to_pixels(2, 10.25), 10.5);
  EXPECT_EQ(snap_to_pixels(2, 10.2), 10.0);
  EXPECT_EQ(snap_to_pixels(2, -0.25), 0);
}

TEST(PaintQuestions, WordsAreKeptOnlyForNodesAPainterDrawsLive) {
  Tree tree;
  View field = tree.root_view().child(nullptr), stream = tree.root_view().child(nullptr);
  View picture = tree.root_view().child(nullptr), plain = tree.root_view().child(nullptr);
  field_painters.set(field.id(),
                     [](WindowTree&, double, double, double, double, double, double) {});
  stream_views.set(stream.id(), nullptr);
  picture_steps.set(picture.id(), [](WindowTree&, double, double, double, double, bool) {});
  for (View v : {field, stream, picture}) EXPECT_TRUE(keeps_words(v.id())) << v.slot;
  EXPECT_FALSE(keeps_words(plain.id()));
  // A later node in a slot a live node had is not taken for it.
  const NodeId was = field.id();
  field.remove();
  tree.flush_detached();
  View again = tree.root_view().child(nullptr);
  if (again.slot == was.slot) {
    EXPECT_FALSE(keeps_words(again.id()));
  }
  field_painters.clear();
  stream_views.clear();
  picture_steps.clear();
}

TEST(TextFit, LineBreaksCollapseOnlyInTextThatDoesNotWrap) {
  using Pieces = std::vector<String>;
  struct Case {
    Pieces in;
    std::optional<Pieces> out;
  } cases[] = {
      {{u"a", u"\nb"}, Pieces{u"a", u" b"}},
      {{u"\n", u"a\n"}, Pieces{u"", u"a"}},
      {{u"a  b"}, std::nullopt},
      {{u"a \r\n\t b"}, Pieces{u"a b"}},
      {{u"a\u2028b"}, Pieces{u"a b"}},
  };
  for (const Case& c : cases) EXPECT_EQ(collapse_line_breaks(c.in), c.out);
  EXPECT_EQ(single_text_run(u"two\nwords", false, false), u"two words");
  EXPECT_EQ(single_text_run(u"two\nwords", false, true), u"two\nwords");
  EXPECT_EQ(single_text_run(u"two\nwords", true, false), u"two\nwords");
}

// One position per code unit of an ASCII text, 10 px each, with the given line starts.
LinePositions laid(const String& text, std::vector<int32_t> starts) {
  LinePositions p;
  for (size_t i = 0; i < text.size(); ++i) {
    p.index.push_back(static_cast<int32_t>(i));
    p.advance.push_back(10);
    p.chr.push_back(text[i]);
  }
  p.line_start = std::move(starts);
  p.text_length = static_cast<int32_t>(text.size());
  return p;
}

TEST(TextFit, ClampingCutsTheLastKeptLineForTheEllipsis) {
  struct Case {
    String text;
    std::vector<int32_t> starts;
    double width;
    int32_t lines;
    String out;
  } cases[] = {
      {u"abcd efgh ijkl", {0, 5, 10}, 50, 2, u"abcd efgh\u2026"},
      {u"abcd ef   ghij", {0, 5, 10}, 60, 2, u"abcd ef\u2026"},  // spaces before the cut go
      {u"abcd\n\nefgh", {0, 5, 6}, 50, 2, u"abcd\n\u2026"},      // line 2 starts with a break
      {u"abcdefgh", {0}, 50, 1, u"abcd\u2026"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(clamp_text_with_ellipsis(c.text, laid(c.text, c.starts), c.width, c.lines, 10), c.out)
        << std::string(c.text.begin(), c.text.end());
  std::vector<char32_t> chars = {U'a', U'\n', U'b', U'c'};
  EXPECT_FALSE(text_wrapped({2, 4}, chars));
  EXPECT_TRUE(text_wrapped({3, 4}, chars));
  EXPECT_TRUE(text_wrapped({0, 4}, chars));
  EXPECT_FALSE(text_wrapped({4}, chars));
}

TEST(RoleNames, EveryNumberHasANameAndThoseBeyondTheTableAreCells) {
  struct Case {
    int32_t role;
    std::u16string name;
  } cases[] = {{0, u"Text"},   {19, u"MenuItemCheckbox"},
               {26, u"Image"}, {36, u"ColumnHeader"},
               {37, u"Cell"},  {99, u"Cell"}};
  for (const Case& c : cases) EXPECT_EQ(role_to_string(c.role), c.name) << c.role;
  std::u16string built = u"role=";
  role_name(2, built);
  EXPECT_EQ(built, u"role=Button");
}

struct LayerReturn : HostInputFixture {
  std::shared_ptr<Tree> tree = std::make_shared<Tree>();
  View button, dialog, inside, sheet, inside_sheet;
  LayerReturn() {
    current_view_tree = tree;
    view_layer_entries.clear();
    focus_request.reset();
    button = test::box(tree->root_view(), 0, 0, 50, 20);
    dialog = test::box(tree->root_view(), 0, 0, 200, 200);
    inside = test::box(dialog, 10, 10, 50, 20);
    sheet = test::box(tree->root_view(), 0, 0, 200, 200);
    inside_sheet = test::box(sheet, 10, 10, 50, 20);
  }
  ~LayerReturn() override { view_layer_entries.clear(); }
  int32_t id(View v) { return stable_id_of(v.id()); }
  void open(View layer) { on_layers_changed(*tree, {}, {{layer.id(), std::nullopt}}); }
};

TEST_F(LayerReturn, ClosingALayerGivesTheFocusBackWhereItWasWhenItOpened) {
  w().focused_id = id(button);
  open(dialog);
  w().focused_id = id(inside);
  on_layers_changed(*tree, {dialog.id()}, {});
  EXPECT_EQ(w().focused_id, id(button));
  EXPECT_TRUE(view_layer_entries.empty());
}

TEST_F(LayerReturn, TwoLayersClosingAtOnceReturnToTheOutermostTarget) {
  w().focused_id = id(button);
  open(dialog);
  w().focused_id = id(inside);
  open(sheet);  // opened from inside the dialog
  ASSERT_EQ(view_layer_entries.size(), 2u);
  EXPECT_EQ(view_layer_entries[1].return_id, id(inside));
  ASSERT_TRUE(view_layer_entries[1].return_node);
  EXPECT_EQ(*view_layer_entries[1].return_node, dialog.id());
  w().focused_id = id(inside_sheet);
  on_layers_changed(*tree, {dialog.id(), sheet.id()}, {});
  EXPECT_EQ(w().focused_id, id(button));
}

TEST_F(LayerReturn, AReturnOfNothingReleasesTheFocusAndAHintTakesIt) {
  w().focused_id = 0;
  open(dialog);
  on_layers_changed(*tree, {dialog.id()}, {});
  EXPECT_EQ(w().focused_id, 0);
  EXPECT_TRUE(input().focus_returned == false);
  w().focused_id = id(button);
  on_layers_changed(*tree, {}, {{sheet.id(), inside_sheet.id()}});
  EXPECT_EQ(w().focused_id, id(inside_sheet));
  EXPECT_EQ(view_layer_entries[0].return_id, id(button));
  on_layers_changed(*tree, {sheet.id()}, {});
  EXPECT_EQ(w().focused_id, id(button));
}

TEST_F(LayerReturn, AFocusRequestWaitsForItsNodeOnlyWhileNothingIsFocused) {
  focus_request = FocusRequest{inside.id(), 1};
  w().focused_id = id(button);
  apply_focus_request();
  EXPECT_FALSE(focus_request);  // dropped: the window already has a focus
  EXPECT_EQ(w().focused_id, id(button));
  w().focused_id = 0;
  focus_request = FocusRequest{inside.id(), 1};
  apply_focus_request();
  EXPECT_FALSE(focus_request);
  EXPECT_EQ(w().focused_id, id(inside));
}

TEST_F(LayerReturn, ALayerHoldingTheFocusOnItsRootPassesItToItsFirstCandidate) {
  std::vector<OrderCandidate> candidates = {{button.id(), false, 0, -1},
                                            {inside.id(), false, 0, 0}};
  order_candidates = [&](Tree&) { return candidates; };
  ViewLayerEntry e;
  e.node = dialog.id();
  e.layer_flag = 1;
  view_layer_entries = {e};
  w().focused_id = id(dialog);
  focus_into_layers();
  EXPECT_EQ(w().focused_id, id(inside));
  EXPECT_EQ(view_layer_entries[0].layer_flag, 0);
  // Nothing to focus: the wish stays while the layer is opening, ends once it settled.
  candidates.clear();
  view_layer_entries[0].layer_flag = 1;
  w().focused_id = id(dialog);
  focus_into_layers();
  EXPECT_EQ(view_layer_entries[0].layer_flag, 1);
  view_layer_entries[0].open = 0;
  focus_into_layers();
  EXPECT_EQ(view_layer_entries[0].layer_flag, 0);
  // The focus elsewhere: in another layer the wish waits, outside every layer it ends.
  ViewLayerEntry other;
  other.node = sheet.id();
  view_layer_entries = {e, other};
  w().focused_id = id(inside_sheet);
  focus_into_layers();
  EXPECT_EQ(view_layer_entries[0].layer_flag, 1);
  w().focused_id = id(button);
  focus_into_layers();
  EXPECT_EQ(view_layer_entries[0].layer_flag, 0);
  order_candidates = nullptr;
}

TEST_F(LayerReturn, AFocusInAParkedOldViewComesBackWhenItShowsAgain) {
  auto parked = std::make_shared<OldView>();
  parked->node = dialog.id();
  old_views = {parked};
  w().id_map[500].node = dialog.id();
  window_focus_restore().reset();
  return_focus_visible = 1;
  Node& d = tree->node(dialog.id().slot);
  // Nothing parked: the focus stays.
  w().focused_id = 500;
  park_focus(*tree);
  EXPECT_EQ(w().focused_id, 500);
  EXPECT_FALSE(window_focus_restore());

  d.not_shown = true;
  park_focus(*tree);
  EXPECT_EQ(w().focused_id, 0);
  ASSERT_TRUE(window_focus_restore());
  EXPECT_EQ(window_focus_restore()->id, 500);
  EXPECT_EQ(window_focus_restore()->visible, 1);
  park_focus(*tree);  // still parked: kept
  EXPECT_EQ(w().focused_id, 0);
  EXPECT_TRUE(window_focus_restore());
  d.not_shown = false;
  park_focus(*tree);
  EXPECT_EQ(w().focused_id, 500);
  EXPECT_FALSE(window_focus_restore());

  // Something else took the focus meanwhile: the parked one does not take it back.
  d.not_shown = true;
  park_focus(*tree);
  w().focused_id = id(button);
  d.not_shown = false;
  park_focus(*tree);
  EXPECT_EQ(w().focused_id, id(button));
  EXPECT_TRUE(window_focus_restore());
  // The old view went: what was kept goes with it.
  w().focused_id = 0;
  old_views.clear();
  park_focus(*tree);
  EXPECT_FALSE(window_focus_restore());
  EXPECT_EQ(w().focused_id, 0);

  // A focus inside a record of a parked node that is no old view is only dropped.
  w().id_map[501].node = inside.id();
  w().focused_id = 501;
  d.not_shown = true;
  park_focus(*tree);
  EXPECT_EQ(w().focused_id, 0);
  EXPECT_FALSE(window_focus_restore());
  d.not_shown = false;
  return_focus_visible = 0;
}

TEST_F(LayerReturn, ALayerReturningIntoAnOldViewsRecordHandsTheFocusToItsReturn) {
  auto view = std::make_shared<OldView>();
  view->node = sheet.id();
  old_views = {view};
  window_focus_restore().reset();
  w().id_map[700].node = sheet.id();
  w().focused_id = 700;
  open(dialog);
  w().focused_id = id(inside);
  on_layers_changed(*tree, {dialog.id()}, {});
  EXPECT_EQ(w().focused_id, 0);
  ASSERT_TRUE(window_focus_restore());
  EXPECT_EQ(window_focus_restore()->id, 700);
  EXPECT_EQ(window_focus_restore()->node, sheet.id());
  // The old view shows: the next structure fix-up gives it the focus.
  park_focus(*tree);
  EXPECT_EQ(w().focused_id, 700);
  old_views.clear();
}

TEST_F(LayerReturn, AFocusGivenBelowAnOpenLayerBecomesWhereThatLayerReturns) {
  test::make_modal(sheet);
  tree->set_size(800, 600, 0.0);
  auto entry = [](View v, int32_t back, std::optional<NodeId> node) {
    ViewLayerEntry e;
    e.node = v.id();
    e.return_id = back;
    e.return_node = node;
    return e;
  };
  struct Case {
    const char* name;
    View focused;
    int32_t dialog_open;
    bool told;
    int32_t dialog_returns, sheet_returns;
  } cases[] = {
      // The sheet was opened from inside the dialog: it returns into the dialog's layer.
      {"inside the dialog", inside, 1, true, 1, 77},
      // The dialog returns to the page, so it is told about a node of the page.
      {"on the page", button, 1, true, 77, 2},
      {"on the page, the dialog closing", button, 0, true, 1, 2},
      {"inside the open sheet", inside_sheet, 1, false, 1, 2},
  };
  for (const Case& c : cases) {
    view_layer_entries = {entry(dialog, 1, std::nullopt), entry(sheet, 2, dialog.id())};
    view_layer_entries[0].open = c.dialog_open;
    EXPECT_EQ(mark_holders(*tree, c.focused.id(), 77), c.told) << c.name;
    EXPECT_EQ(view_layer_entries[0].return_id, c.dialog_returns) << c.name;
    EXPECT_EQ(view_layer_entries[1].return_id, c.sheet_returns) << c.name;
  }
  // Only the tree being built is asked, and only for a live node.
  view_layer_entries = {entry(dialog, 1, std::nullopt)};
  Tree other;
  EXPECT_FALSE(mark_holders(other, button.id(), 77));
  const NodeId gone = button.id();
  button.remove();
  tree->flush_detached();
  EXPECT_FALSE(mark_holders(*tree, gone, 77));
  EXPECT_EQ(view_layer_entries[0].return_id, 1);
}

TEST_F(LayerReturn, AWindowIdFindsTheViewNodeThatStandsForIt) {
  w().id_map[500].node = dialog.id();
  input().frame_stops = {stop_of(600), stop_of(601, 9, inside.id())};
  input().last_stops = {stop_of(600, 0, inside.id())};
  const int32_t keyed = w().push_node(0);
  w().nodes[size_t(keyed)]->key_id = 700;
  w().nodes[size_t(keyed)]->view_node = sheet.id();
  struct Case {
    const char* name;
    int32_t id;
    std::optional<NodeId> found;
  } cases[] = {
      {"no id", 0, std::nullopt},
      {"a stable id is the view tree's own", id(button), std::nullopt},
      {"the id's record entry", 500, dialog.id()},
      {"a hostless stop this frame, hosted last frame", 600, inside.id()},
      {"a stop owned by a layer record", 601, std::nullopt},
      {"the record keyed by it", 700, sheet.id()},
      {"nothing", 800, std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(find_by_id(w(), c.id), c.found) << c.name;
  // The view tree's ids come first when asking for any id's node.
  EXPECT_EQ(node_by_id(id(button)), button.id());
  EXPECT_EQ(node_by_id(700), sheet.id());
  input().frame_stops.clear();
  input().last_stops.clear();
}

}  // namespace
}  // namespace ulra
