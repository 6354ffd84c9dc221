// How far a node's text may give way (its text allowance), and the marks that make text above
// a changed node measured and placed again.
#include <gtest/gtest.h>

#include <cmath>
#include <optional>

#include "view/binding.h"
#include "view/offset.h"
#include "view/tree.h"

namespace ulra {
namespace {

struct Leaf {
  Tree t;
  View box, leaf;
  Leaf() {
    t.set_size(400, 400, 0.0);
    box = t.root_view().child(nullptr);
    leaf = box.child(nullptr);
  }
  double allowance(View v) { return t.node(v.slot).text_allowance; }
};

TEST(Restyle, ATextLeafMayGiveWayByItsSpacingOrItsMinWidth) {
  struct Case {
    const char* name;
    std::optional<double> min_width;
    bool bound_min_width, pressable_parent, clips;
    double want;  // NaN: not at all
  };
  const Case cases[] = {
      {"spacing of 4 + 6", std::nullopt, false, false, false, 10},
      {"a larger min width wins", 30, false, false, false, 30},
      {"a smaller min width does not", 5, false, false, false, 10},
      {"a min width that follows a getter", 30, true, false, false, NAN},
      {"under a pressable parent", std::nullopt, false, true, false, NAN},
      {"a clipping leaf", std::nullopt, false, false, true, NAN},
  };
  for (const Case& c : cases) {
    Leaf f;
    set_padding(f.leaf, Insets{4, 0, 6, 0});
    set_words(f.leaf, String(u"label"));
    Signal<double> width(c.min_width.value_or(0));
    if (c.bound_min_width) {
      set_min_width(
          f.leaf,
          Live<std::optional<double>>([&width] { return std::optional<double>(width.get()); }), 0);
    } else if (c.min_width) {
      set_min_width(f.leaf, c.min_width, 0);
    }
    if (c.clips) set_clips(f.leaf, true);
    if (c.pressable_parent) f.box.on_press([] {});
    f.t.restyle_node(f.leaf.slot);
    if (std::isnan(c.want)) {
      EXPECT_TRUE(std::isnan(f.allowance(f.leaf))) << c.name << ": " << f.allowance(f.leaf);
    } else {
      EXPECT_EQ(f.allowance(f.leaf), c.want) << c.name;
    }
  }
}

TEST(Restyle, PressesTurnedOffOnTheParentFreeItsChildsText) {
  Leaf f;
  set_words(f.leaf, String(u"label"));
  f.box.on_press([] {});
  EXPECT_TRUE(std::isnan(f.allowance(f.leaf)));
  f.box.apply_presses(false);
  EXPECT_EQ(f.allowance(f.leaf), 0);
  f.box.apply_presses(true);
  EXPECT_TRUE(std::isnan(f.allowance(f.leaf)));
}

TEST(Restyle, ABoxAroundOneTextWithVariantsGivesWayByItsOwnSpacing) {
  Leaf f;
  set_padding(f.box, Insets{3, 0, 5, 0});
  set_words(f.leaf, String(u"a long label"));
  Node& leaf = f.t.node(f.leaf.slot);
  leaf.words_variants = {u"label"};
  f.t.node(f.box.slot).sized_by_text = true;
  f.t.restyle_node(f.box.slot);
  EXPECT_EQ(f.allowance(f.box), 8);

  leaf.words_variants.clear();
  f.t.restyle_node(f.box.slot);
  EXPECT_EQ(f.allowance(f.box), -1) << "a child without variants";

  leaf.words_variants = {u"label"};
  View second = f.box.child(nullptr);
  set_words(second, String(u"more"));
  f.t.restyle_node(f.box.slot);
  EXPECT_EQ(f.allowance(f.box), -1) << "two children";

  f.t.node(f.box.slot).sized_by_text = false;
  f.t.restyle_node(f.box.slot);
  EXPECT_EQ(f.allowance(f.box), -1) << "not wrapping its text";
}

TEST(Restyle, AnUnchangedAllowanceMarksNoLayout) {
  Leaf f;
  set_padding(f.leaf, Insets{2, 0, 2, 0});
  set_words(f.leaf, String(u"label"));
  f.t.frame(16);
  ASSERT_FALSE(f.t.node(f.leaf.slot).layout.dirty);
  ASSERT_EQ(f.allowance(f.leaf), 4);

  f.t.restyle_node(f.leaf.slot);
  EXPECT_FALSE(f.t.node(f.leaf.slot).layout.dirty) << "same allowance";

  f.t.node(f.leaf.slot).min_width_value = 20;
  f.t.restyle_node(f.leaf.slot);
  EXPECT_EQ(f.allowance(f.leaf), 20);
  EXPECT_TRUE(f.t.node(f.leaf.slot).layout.dirty) << "a new allowance is laid out";
}

// A build adds children one at a time; the allowance the tree keeps after it is the one the
// finished structure gives, and a change from the laid-out one is laid out again.
TEST(Restyle, ABuildLeavesEachNodesAllowanceAsItsFinishedStructureGives) {
  Leaf f;
  set_padding(f.leaf, Insets{2, 0, 2, 0});
  set_words(f.leaf, String(u"label"));
  f.t.frame(16);
  ASSERT_EQ(f.allowance(f.leaf), 4);
  ASSERT_FALSE(f.t.node(f.leaf.slot).layout.dirty);

  f.t.building([&] {
    f.leaf.child(nullptr);
    f.leaf.child(nullptr);
  });
  EXPECT_TRUE(std::isnan(f.allowance(f.leaf))) << "words with children no longer give way";
  EXPECT_TRUE(f.t.node(f.leaf.slot).layout.dirty);
  EXPECT_TRUE(f.t.layout_needed);
  f.t.frame(32);

  // A node made, released and its slot taken again inside one build is worked out for the
  // node that holds the slot as the build ends.
  View gone, kept;
  f.t.building([&] {
    gone = f.box.child(nullptr);
    set_words(gone, String(u"a"));
    gone.remove();
    kept = f.box.child(nullptr);
    set_padding(kept, Insets{1, 0, 2, 0});
    set_words(kept, String(u"b"));
  });
  ASSERT_TRUE(f.t.is_live(kept.id()));
  EXPECT_EQ(f.allowance(kept), 3);

  // Set up inside its own builder: settled as the builder returns, under the open build.
  View built;
  f.t.building([&] {
    built = f.box.child([](View c) {
      set_padding(c, Insets{2, 0, 3, 0});
      set_words(c, String(u"c"));
    });
    EXPECT_EQ(f.allowance(built), 5);
  });
  EXPECT_EQ(f.allowance(built), 5);
  EXPECT_TRUE(f.t.pending_restyles.empty());
}

// A box scaled about its content's centre: moving a child by its offset alone (no layout)
// moves the centre, so the box is placed again about the new one.
TEST(TextAncestors, AChildMovedByItsOffsetMovesItsParentsContentOrigin) {
  Tree t;
  t.set_size(400, 400, 0.0);
  View box = t.root_view().child(nullptr);
  set_width(box, std::optional<double>(200.0));
  set_height(box, std::optional<double>(100.0));
  set_scale_at(box, 1.5, ScaleOrigin{2, 0.5, 0.5});
  Signal<double> at(0.0);
  View dot = box.child(nullptr);
  set_width(dot, std::optional<double>(20.0));
  set_height(dot, std::optional<double>(20.0));
  set_ground(dot, 0xFF0000FFu);
  set_offset(dot, Live<Point>([&] { return Point{at.get(), 0}; }));
  t.frame(16);

  at.set(100.0);
  t.frame(32);
  EXPECT_DOUBLE_EQ(t.node(box.slot).laid_origin_x, 110);
}

TEST(TextHook, RunsBeforeANodesTextMeasureIsInstalled) {
  Tree t;
  t.set_size(400, 400, 0.0);
  int32_t runs = 0;
  t.set_text_hook([&runs](Tree& tree) {
    ++runs;
    if (!tree.plain_measure) {
      tree.plain_measure = [](const String& s, const TextLook&, double, double) {
        LaidSize got;
        got.width = 10.0 * static_cast<double>(s.size());
        got.height = 20;
        return got;
      };
    }
  });
  View v = t.root_view().child(nullptr);
  set_words(v, String(u"abc"));
  EXPECT_GE(runs, 1);
  const MeasureFn& measure = t.node(v.slot).layout.measure;
  ASSERT_TRUE(measure);
  EXPECT_DOUBLE_EQ(measure(-1, 0, -1, 0).width, 30) << "measured with what the hook installed";
}

}  // namespace
}  // namespace ulra
