// Paint and placing setters of the view core: scale, over, alpha, modal, padding, clips.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "signals/signal.h"
#include "view/binding.h"
#include "view/tree.h"

namespace ulra {
namespace {

struct One {
  Tree t;
  View v;
  One() {
    v = t.root_view().child(nullptr);
    t.set_size(200, 100, 0.0);
  }
  Node& n() { return t.node(v.slot); }
};

// Each row's value goes through the binder as a constant, a getter small enough to sit in
// the value, one too big for it, and a constant again: every form writes at once, a getter
// follows its signal until replaced, and none runs once its node is removed.
TEST(CoreSetters, ARowTakesConstantsAndGettersOfEverySizeAndLetsThemGo) {
  struct Row {
    const char* name;
    std::function<void(View, int)> constant;
    std::function<void(View, std::function<int()>)> getter;
    std::function<int(const Node&)> read;
  };
  const std::vector<Row> rows{
      {"ground", [](View v, int k) { set_ground(v, static_cast<uint32_t>(k)); },
       [](View v, std::function<int()> g) {
         set_ground(v, Live<uint32_t>([g] { return static_cast<uint32_t>(g()); }));
       },
       [](const Node& n) { return static_cast<int>(n.paint.ground.value_or(0)); }},
      {"radius", [](View v, int k) { set_radius(v, double(k)); },
       [](View v, std::function<int()> g) {
         set_radius(v, Live<double>([g] { return double(g()); }));
       },
       [](const Node& n) { return static_cast<int>(n.paint.radius); }},
      {"width", [](View v, int k) { set_width(v, std::optional<double>(k)); },
       [](View v, std::function<int()> g) {
         set_width(v, Live<std::optional<double>>([g] { return std::optional<double>(g()); }));
       },
       [](const Node& n) { return static_cast<int>(n.layout.style.width.value); }},
      {"words", [](View v, int k) { set_words(v, std::u16string(static_cast<size_t>(k), u'x')); },
       [](View v, std::function<int()> g) {
         set_words(v, Live<String>([g] { return std::u16string(static_cast<size_t>(g()), u'x'); }));
       },
       [](const Node& n) { return static_cast<int>(n.paint.words.size()); }},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    One o;
    Signal<int> s(5);
    int runs = 0;
    row.constant(o.v, 3);
    EXPECT_EQ(row.read(o.n()), 3);
    row.getter(o.v, [&] {
      ++runs;
      return s.get();
    });
    EXPECT_EQ(row.read(o.n()), 5) << "a getter's first run writes";
    s.set(7);
    o.t.frame(0);
    EXPECT_EQ(row.read(o.n()), 7);
    // More captured than the value's own room: the getter is boxed, the binding the same.
    std::array<double, 12> pad{};
    row.getter(o.v, [&, pad] {
      ++runs;
      return s.get() + static_cast<int>(pad[11]);
    });
    EXPECT_EQ(row.read(o.n()), 7);
    s.set(9);
    o.t.frame(0);
    EXPECT_EQ(row.read(o.n()), 9);
    row.constant(o.v, 2);
    EXPECT_EQ(row.read(o.n()), 2);
    const int runs_before = runs;
    s.set(11);
    o.t.frame(0);
    EXPECT_EQ(row.read(o.n()), 2) << "a constant lets the getter go";
    EXPECT_EQ(runs, runs_before);
    row.getter(o.v, [&] {
      ++runs;
      return s.get();
    });
    EXPECT_EQ(row.read(o.n()), 11);
    o.v.remove();
    const int runs_at_removal = runs;
    s.set(4);
    o.t.frame(0);
    EXPECT_EQ(runs, runs_at_removal) << "a removed node's getter never runs";
  }
}

// What a frame made of one node: its laid box, its look, and whether the frame repainted it.
struct Outcome {
  double x{0}, y{0}, width{0}, height{0};
  uint32_t ground{0};
  double radius{0};
  Edge edge;
  String words;
  bool repainted{false};
  bool operator==(const Outcome&) const = default;
};
Outcome frame_of(Tree& t, View v) {
  t.repainted.clear();
  t.placed.clear();
  t.frame(0);
  const Node& n = t.node(v.slot);
  Outcome o;
  o.x = n.placed_x;
  o.y = n.placed_y;
  o.width = n.placed_width;
  o.height = n.placed_height;
  if (const Look* l = t.node_look(v.slot)) {
    o.ground = l->ground;
    o.radius = l->radius;
    o.edge = l->edge;
    o.words = l->words;
  }
  for (const NodeId& id : t.repainted) o.repainted = o.repainted || id == v.id();
  return o;
}

// Constants set while a node is built and the same constants set on it once it has been laid
// and painted end in the same box and look, and the later ones repaint and place the node again:
// a node with no bindings still takes every mark its setters make. Set once more, an equal
// constant marks again.
TEST(CoreSetters, ConstantsSetInTheBuildAndOnALiveNodeEndTheSame) {
  struct Row {
    const char* name;
    std::function<void(View)> set;
  };
  const std::vector<Row> rows{
      {"box",
       [](View v) {
         set_width(v, std::optional<double>(40));
         set_height(v, std::optional<double>(24));
         set_ground(v, 0x3060F0FFu);
         set_radius(v, 6.0);
         set_edge(v, Edge{1, 0x808080FFu});
       }},
      {"sizes only",
       [](View v) {
         set_width(v, std::optional<double>(12));
         set_height(v, std::optional<double>(30));
       }},
      {"paint only",
       [](View v) {
         set_ground(v, 0xE04040FFu);
         set_radius(v, 5.0);
       }},
      {"words", [](View v) { set_words(v, String(u"123")); }},
      {"margin and padding",
       [](View v) {
         set_margin(v, Insets{3, 4, 0, 0});
         set_padding(v, Insets{2, 2, 2, 2});
         set_ground(v, 0x102030FFu);
       }},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    Tree built;
    built.set_size(200, 100, 0.0);
    View a = built.root_view().child([&](View v) { row.set(v); });
    Outcome fresh = frame_of(built, a);

    Tree later;
    later.set_size(200, 100, 0.0);
    View b = later.root_view().child(nullptr);
    ASSERT_TRUE(frame_of(later, b).repainted);
    row.set(b);
    Outcome set_after = frame_of(later, b);
    EXPECT_EQ(set_after, fresh);
    EXPECT_TRUE(set_after.repainted) << "a live node's setters mark it for its repaint";

    const uint32_t repaints = later.repaint_count;
    row.set(b);
    EXPECT_TRUE(later.repaint_count > repaints || later.layout_needed)
        << "an equal constant set again marks again";
    EXPECT_EQ(frame_of(later, b).width, fresh.width);
  }
}

TEST(CoreSetters, ScaleKeepsItsLargestDepartureUntilBoundAgain) {
  One o;
  Signal<double> s(1.2);
  set_scale_at(o.v, Live<double>([&] { return s.get(); }));
  s.set(0.9);
  o.t.frame(0);
  EXPECT_DOUBLE_EQ(o.n().paint.scale, 0.9);
  EXPECT_NEAR(o.n().paint.largest_departure, 0.2, 1e-12);
  set_scale_at(o.v, 1.0);
  EXPECT_EQ(o.n().paint.largest_departure, 0);
}

TEST(CoreSetters, OverFillsOrHangsAndComesBack) {
  One o;
  set_over(o.v, true, 1);
  LayoutStyle& s = o.n().layout.style;
  EXPECT_EQ(s.position, 1);
  EXPECT_EQ(s.inset_left, points(0));
  EXPECT_EQ(s.inset_top, points(0));
  EXPECT_EQ(s.inset_right, points(0));
  EXPECT_EQ(s.inset_bottom, undefined_length());
  set_over(o.v, false);
  EXPECT_EQ(s.position, 0);
  EXPECT_EQ(s.inset_left, undefined_length());
  EXPECT_EQ(s.inset_top, undefined_length());
  std::array<std::optional<double>, 4> sides{4.0, std::nullopt, std::nullopt, 6.0};
  set_over(o.v, true, 0, sides);
  EXPECT_EQ(s.inset_left, points(4));
  EXPECT_EQ(s.inset_top, undefined_length());
  EXPECT_EQ(s.inset_bottom, points(6));
}

TEST(CoreSetters, AnAlphaThatReadsTheClockIsMarked) {
  One o;
  set_alpha(o.v, Live<double>([&] {
              (void)o.t.time_tick();
              return 0.0;
            }));
  EXPECT_TRUE(o.n().alpha_follows_clock);
  set_alpha(o.v, 1.0);
  EXPECT_FALSE(o.n().alpha_follows_clock);
}

TEST(CoreSetters, ModalTwiceIsListedOnceAndPaddingAllSetsFourSides) {
  One o;
  set_modal(o.v, true);
  set_modal(o.v, true);
  EXPECT_EQ(std::count(o.t.modal_roots.begin(), o.t.modal_roots.end(), o.v.slot), 1);
  set_modal(o.v, false);
  EXPECT_TRUE(o.t.modal_roots.empty());
  set_padding_all(o.v, 8.0);
  const LayoutStyle& s = o.n().layout.style;
  for (const StyleLength& l : {s.padding_left, s.padding_top, s.padding_right, s.padding_bottom})
    EXPECT_EQ(l, points(8));
}

TEST(CoreSetters, PressesOffDropsThePressTargetInside) {
  One o;
  View inner = o.v.child(nullptr);
  o.t.press_target = inner.id();
  set_presses(o.v, false);
  EXPECT_EQ(o.t.press_target, NodeId{});
  EXPECT_TRUE(o.n().refuses_presses);
}

// Sizes, radii, opacities and scales computed from content: reported once per property,
// clamped into range, and a value that is not a number keeps the last good one.
// A box in a transition draws clipped unless the pick's fade asked it not to be; its own
// clip always clips.
TEST(CoreSetters, ClipsDrawnFollowTheClipAndARunningTransition) {
  struct Case {
    bool clip, moving, no_transition_clip, drawn;
  } cases[] = {
      {false, false, false, false}, {true, false, false, true}, {false, true, false, true},
      {false, true, true, false},   {true, true, true, true},
  };
  for (const Case& c : cases) {
    One o;
    o.n().transition_state = c.moving ? 1 : 0;
    o.n().no_transition_clip = c.no_transition_clip;
    set_clips(o.v, !c.clip);
    set_clips(o.v, c.clip);
    EXPECT_EQ(o.n().paint.clips_drawn, c.drawn) << c.clip << c.moving << c.no_transition_clip;
  }
}

TEST(CoreSetters, ComputedValuesOutOfRangeAreReportedOnceAndClamped) {
  std::vector<std::string> said;
  set_rule_hook([&](const std::string& m) { said.push_back(m); });
  const double nan = std::nan("");
  struct Case {
    const char* name;
    double in;
    double want;
  };
  auto run = [&](const char* what, auto set, auto read, std::vector<Case> cases) {
    One o;
    Signal<double> x(cases.front().in);
    set(o.v, [&] { return x.get(); });
    for (const Case& c : cases) {
      x.set(c.in);
      o.t.frame(0);
      EXPECT_EQ(read(o.n()), c.want) << what << ": " << c.name;
    }
  };
  auto width = [](View v, std::function<double()> g) {
    set_width(v, Live<std::optional<double>>([g] { return std::optional<double>(g()); }));
  };
  run(
      "alpha", [](View v, std::function<double()> g) { set_alpha(v, Live<double>(g)); },
      [](Node& n) { return n.paint.alpha; },
      {{"in range", 0.5, 0.5}, {"above", 3, 1}, {"not a number", nan, 1}, {"below", -2, 0}});
  run(
      "radius", [](View v, std::function<double()> g) { set_radius(v, Live<double>(g)); },
      [](Node& n) { return n.paint.radius; },
      {{"in range", 4, 4}, {"below", -4, 0}, {"not a number", nan, 0}});
  run("width", width, [](Node& n) { return n.layout.style.width.value; },
      {{"in range", 40, 40}, {"below", -1, 0}, {"not a number", nan, 0}, {"back", 30, 30}});
  run(
      "scale", [](View v, std::function<double()> g) { set_scale_at(v, Live<double>(g)); },
      [](Node& n) { return n.paint.scale; },
      {{"in range", 2, 2}, {"not a number", nan, 2}, {"below", -1, 0}});
  set_rule_hook(nullptr);
  // One report per property, however often its value was out of range (the alpha one may
  // have been said already by another case of this process).
  for (const char* what : {"View::alpha:", "View::radius:", "View::width:", "View::scale:"}) {
    int n = 0;
    for (const std::string& m : said) n += m.rfind(what, 0) == 0 ? 1 : 0;
    EXPECT_LE(n, 1) << what;
    if (std::string(what) != "View::alpha:") {
      EXPECT_EQ(n, 1) << what;
    }
  }
}

}  // namespace
}  // namespace ulra
