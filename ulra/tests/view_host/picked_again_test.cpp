// A pick that swaps one alternative for another at once builds the new one in the slots the
// outgoing one let go. Whatever the slots held in their last life, the window must show, lay
// out and damage as if the new alternative had been built in a window of its own, and nothing
// the outgoing alternative installed (handlers, bindings, focus) may act after the swap.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "../app/runtime_fixture.h"
#include "app/window_parts.h"
#include "frame_compare.h"
#include "frame_watch/frame_watch.h"
#include "input/input_window.h"
#include "signals/signals.h"
#include "view/binding.h"
#include "view/builders.h"
#include "view/node_state.h"
#include "window/side_tables.h"
#include "window/window_state.h"
#include "window_host/node_recording.h"
#include "window_host/paint_pass.h"
#include "window_host/window_host.h"

namespace ulra {
namespace {

using Build = std::function<void(View)>;

// One tile as the scenes of the app draw it: a rounded box with an edge, a badge and a label.
struct TileLook {
  double width = 60, height = 30;
  std::optional<uint32_t> ground = 0x202428ffu;
  double radius = 6;
  std::optional<Edge> edge = Edge{1, 0x808080ffu};
  bool badge = true;
  bool badge_as_structure = false;  // the badge's place holds a shown child instead
  String words = u"tile";
  bool extra_child = false;
  bool lead_child = false;  // a child of its own place before the badge
};

void tile(View row, const TileLook& l) {
  row.child([l](View t) {
    set_width(t, std::optional<double>(l.width));
    set_height(t, std::optional<double>(l.height));
    if (l.ground) set_ground(t, *l.ground);
    if (l.radius > 0) set_radius(t, l.radius);
    if (l.edge) set_edge(t, *l.edge);
    if (l.lead_child)
      t.child([](View x) {
        set_width(x, std::optional<double>(6));
        set_height(x, std::optional<double>(6));
        set_ground(x, 0x4040e0ffu);
      });
    if (l.badge_as_structure) {
      show(
          t, [] { return true; }, [](View b) { set_words(b, String(u"b")); }, 0, true);
    } else if (l.badge) {
      t.child([](View b) {
        set_width(b, std::optional<double>(10));
        set_height(b, std::optional<double>(10));
        set_ground(b, 0xe04040ffu);
        set_radius(b, 5.0);
      });
    }
    t.child([w = l.words](View label) { set_words(label, w); });
    if (l.extra_child)
      t.child([](View x) {
        set_width(x, std::optional<double>(8));
        set_height(x, std::optional<double>(8));
        set_ground(x, 0x30c030ffu);
      });
  });
}

// Two rows of three tiles; `change` alters the look of tile 4 only.
Build grid(std::function<void(TileLook&)> change = {}) {
  return [change](View holder) {
    for (int r = 0; r < 2; ++r)
      holder.child([r, change](View row) {
        set_row(row, true);
        for (int c = 0; c < 3; ++c) {
          TileLook l;
          if (r * 3 + c == 4 && change) change(l);
          tile(row, l);
        }
      });
  };
}

struct PickedAgain : Runtime {
  std::shared_ptr<Tree> tree;
  Signal<int32_t> key{0};
  double width = 800, height = 600;

  void SetUp() override {
    Runtime::SetUp();
    start();
    install_window_parts();
    install_paint_pass();
    install_paint_pass_repaint();
    install_node_painter();
  }
  void TearDown() override {
    current_view_tree.reset();
    tree.reset();
    Runtime::TearDown();
  }
  void frame() {
    host->advance(16);
    host->run_frame(width, height, 1);
  }
  // A new tree in the window whose pick shows `first` for key 0 and `second` for any other.
  void open(Build first, Build second, int32_t at) {
    key.set(at);
    tree = std::make_shared<Tree>();
    current_view_tree = tree;
    Signal<int32_t> k = key;
    tree->root_view().child([k, first, second](View all) {
      pick_keyed(
          all, [k] { return k.get(); },
          [first, second](View holder, int32_t which) { (which == 0 ? first : second)(holder); },
          true);
    });
    for (int i = 0; i < 4; ++i) frame();
  }
  std::vector<double> shown() const { return window_instances(); }
  // Every live node in tree order: its kind, laid box, placed box, words and paint.
  std::vector<std::string> boxes() const {
    std::vector<std::string> out;
    std::vector<std::pair<int32_t, int32_t>> stack{{0, 0}};
    while (!stack.empty()) {
      auto [s, depth] = stack.back();
      stack.pop_back();
      const Node& n = tree->node(s);
      if (!n.alive) continue;
      const LayoutNode& l = n.layout;
      // A structure node has no box and is never placed: what its slot last held stands there.
      if (n.transparent) {
        out.push_back(std::string(static_cast<size_t>(depth), ' ') + "s");
        for (size_t i = n.children.size(); i-- > 0;) stack.push_back({n.children[i], depth + 1});
        continue;
      }
      std::string line = std::string(static_cast<size_t>(depth), ' ') +
                         (n.transparent ? "s"
                          : n.mounted   ? "m"
                                        : "b") +
                         " laid " + log_number(l.x) + "," + log_number(l.y) + " " +
                         log_number(l.width) + "x" + log_number(l.height) + " placed " +
                         log_number(n.placed_x) + "," + log_number(n.placed_y) + " " +
                         log_number(n.placed_width) + "x" + log_number(n.placed_height) +
                         " words " + std::to_string(n.paint.words.size()) + " ground " +
                         std::to_string(n.paint.ground.value_or(0)) + " radius " +
                         log_number(n.paint.radius) + " edge " + log_number(n.paint.edge.width);
      out.push_back(line);
      for (size_t i = n.children.size(); i-- > 0;) stack.push_back({n.children[i], depth + 1});
    }
    return out;
  }
};

TEST_F(PickedAgain, TheNewAlternativeShowsLaysOutAndDamagesAsBuiltInAWindowOfItsOwn) {
  struct Case {
    const char* what;
    Build old_one, new_one;
  };
  const Case cases[] = {
      {"the same tree again", grid(), grid()},
      {"one ground changed", grid(), grid([](TileLook& l) { l.ground = 0x3060f0ffu; })},
      {"a radius and an edge dropped", grid(), grid([](TileLook& l) {
         l.radius = 0;
         l.edge.reset();
       })},
      {"a ground dropped", grid(), grid([](TileLook& l) { l.ground.reset(); })},
      {"a ground given where there was none", grid([](TileLook& l) { l.ground.reset(); }), grid()},
      {"a size changed", grid(), grid([](TileLook& l) { l.width = 90; })},
      {"a child added", grid(), grid([](TileLook& l) { l.extra_child = true; })},
      {"a child removed", grid([](TileLook& l) { l.extra_child = true; }), grid()},
      {"a badge gone, so the label stands first", grid(),
       grid([](TileLook& l) { l.badge = false; })},
      {"a child of another kind in the badge's place", grid(),
       grid([](TileLook& l) { l.badge_as_structure = true; })},
      {"and back to a plain child", grid([](TileLook& l) { l.badge_as_structure = true; }), grid()},
      {"longer words", grid(), grid([](TileLook& l) { l.words = u"a longer tile"; })},
      {"a child inserted before the badge", grid(), grid([](TileLook& l) { l.lead_child = true; })},
      {"and taken out again", grid([](TileLook& l) { l.lead_child = true; }), grid()},
      {"a whole row fewer",
       [](View holder) {
         grid()(holder);
         holder.child([](View row) {
           set_row(row, true);
           tile(row, TileLook{});
         });
       },
       grid()},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    open(c.new_one, c.new_one, 0);
    const std::vector<double> fresh = shown();
    const std::vector<std::string> fresh_boxes = boxes();
    ASSERT_GT(fresh.size(), 0u);

    open(c.old_one, c.new_one, 0);
    const std::vector<double> before = shown();
    host->clear_log();
    key.set(1);
    frame();
    EXPECT_EQ(boxes(), fresh_boxes);
    EXPECT_EQ(shown(), fresh);
    EXPECT_EQ(given_damage(*host), whole_compare_damage(before, shown(), width, height));
    host->clear_log();
    frame();
    EXPECT_EQ(shown(), fresh);
  }
}

// What the outgoing alternative installed ends with it: its press handler, its bindings and the
// focus it held; the new alternative's own act as a fresh build's.
TEST_F(PickedAgain, NothingTheOutgoingAlternativeInstalledActsAfterTheSwap) {
  Signal<uint32_t> old_ground{0x202428ffu}, new_ground{0x202428ffu};
  auto old_runs = std::make_shared<int>(0);
  auto old_presses = std::make_shared<int>(0), new_presses = std::make_shared<int>(0);
  auto old_tile = std::make_shared<View>(), new_tile = std::make_shared<View>();
  Build old_one = [=](View holder) {
    holder.child([=](View t) {
      *old_tile = t;
      set_width(t, std::optional<double>(60));
      set_height(t, std::optional<double>(30));
      set_ground(t, Live<uint32_t>([=] {
                   ++*old_runs;
                   return old_ground.get();
                 }));
      set_focusable(t, true);
      t.on_press([=] { ++*old_presses; });
    });
  };
  Build new_one = [=](View holder) {
    holder.child([=](View t) {
      *new_tile = t;
      set_width(t, std::optional<double>(60));
      set_height(t, std::optional<double>(30));
      set_ground(t, Live<uint32_t>([=] { return new_ground.get(); }));
    });
    // Where the old tile stood takes no presses now; the one below does.
    holder.child([=](View t) {
      set_width(t, std::optional<double>(60));
      set_height(t, std::optional<double>(30));
      t.on_press([=] { ++*new_presses; });
    });
  };
  auto press = [this](double y) {
    host->pointer(pointer_kind::press, 20, y);
    host->pointer(pointer_kind::release, 20, y);
    frame();
  };
  open(old_one, new_one, 0);
  // Both of the old tile's bindings and its handler act while it is shown.
  old_ground.set(0x404448ffu);
  frame();
  ASSERT_EQ(tree->node(old_tile->slot).paint.ground.value_or(0), 0x404448ffu);
  press(10);
  ASSERT_EQ(*old_presses, 1);
  set_focus(*tree, NodeId{old_tile->slot, old_tile->generation}, 1);
  ASSERT_TRUE(tree->is_live(tree->focused));
  key.set(1);
  frame();
  EXPECT_FALSE(node_alive(*old_tile));
  EXPECT_FALSE(tree->is_live(tree->focused));

  const int runs = *old_runs;
  old_ground.set(0x3060f0ffu);
  frame();
  EXPECT_EQ(*old_runs, runs);
  EXPECT_EQ(tree->node(new_tile->slot).paint.ground.value_or(0), 0x202428ffu);

  // A press where the old tile stood reaches nothing, one on the new tile below its handler.
  press(10);
  EXPECT_EQ(*old_presses, 1);
  EXPECT_EQ(*new_presses, 0);
  press(40);
  EXPECT_EQ(*old_presses, 1);
  EXPECT_EQ(*new_presses, 1);

  new_ground.set(0xe04040ffu);
  frame();
  const std::vector<double> now = shown();
  open(new_one, new_one, 0);
  EXPECT_EQ(now, shown());
}

// The nodes under the pick's host in tree order.
std::vector<View> subtree(Tree& t) {
  std::vector<View> out;
  std::vector<int32_t> stack{t.node(t.node(0).children[0]).children};
  while (!stack.empty()) {
    int32_t s = stack.back();
    stack.pop_back();
    out.push_back(View::ref_at(t, s));
    const Node& n = t.node(s);
    for (size_t i = n.children.size(); i-- > 0;) stack.push_back(n.children[i]);
  }
  return out;
}

// Rebuilt over itself, an alternative keeps each node its builder makes again at the same
// place: an equal one is neither laid out nor painted again, and a changed tile is the only
// node that is.
TEST_F(PickedAgain, ARebuildKeepsTheNodesItMakesAgainAndRedoesOnlyWhatChanged) {
  open(grid(), grid(), 0);
  std::vector<View> kept = subtree(*tree);
  const int64_t made = tree->stats.nodes_made;
  const int32_t layouts = tree->layout_count;
  const std::vector<double> before = shown();
  host->clear_log();
  key.set(1);
  frame();
  for (const View& v : kept) EXPECT_TRUE(node_alive(v));
  EXPECT_EQ(tree->stats.nodes_made, made);
  EXPECT_EQ(tree->layout_count, layouts);
  EXPECT_EQ(shown(), before);
  EXPECT_EQ(given_damage(*host), whole_compare_damage(before, shown(), width, height));

  // Tile 4's words change: every node stays, the label shows the new words.
  open(grid([](TileLook& l) { l.words = u"another"; }),
       grid([](TileLook& l) { l.words = u"another"; }), 0);
  const std::vector<double> fresh = shown();
  open(grid(), grid([](TileLook& l) { l.words = u"another"; }), 0);
  kept = subtree(*tree);
  key.set(1);
  frame();
  for (const View& v : kept) EXPECT_TRUE(node_alive(v));
  EXPECT_EQ(shown(), fresh);
}

// A kept node's last life ends with the rebuild: its getter's binding runs no more, the new
// one runs once a change, and rebuilds leave no binding behind. A node that takes presses and
// focus is made anew: the focus and hover it held end, and the pointer finds its successor.
TEST_F(PickedAgain, AKeptNodesBindingsHoverAndFocusAreThoseOfItsNewLife) {
  Signal<uint32_t> ground{0x202428ffu};
  auto runs = std::make_shared<std::vector<int>>(2, 0);
  auto ground_tile = std::make_shared<View>(), focus_tile = std::make_shared<View>();
  auto build = [=](int life) {
    return [=](View holder) {
      holder.child([=](View t) {
        *ground_tile = t;
        set_width(t, std::optional<double>(60));
        set_height(t, std::optional<double>(30));
        set_ground(t, Live<uint32_t>([=] {
                     ++(*runs)[static_cast<size_t>(life)];
                     return ground.get();
                   }));
      });
      holder.child([=](View t) {
        *focus_tile = t;
        set_width(t, std::optional<double>(60));
        set_height(t, std::optional<double>(30));
        set_focusable(t, true);
        t.on_press([] {});
      });
    };
  };
  open(build(0), build(1), 0);
  const View tile = *ground_tile;
  host->pointer(pointer_kind::move, 20, 40);
  frame();
  const View focused = *focus_tile;
  ASSERT_EQ(tree->hover_target, (NodeId{focused.slot, focused.generation}));
  set_focus(*tree, NodeId{focused.slot, focused.generation}, 1);
  ASSERT_TRUE(tree->is_live(tree->focused));
  const int32_t bindings = tree->live_binding_count;

  key.set(1);
  frame();
  EXPECT_FALSE(node_alive(focused));
  EXPECT_FALSE(tree->is_live(tree->hover_target));
  EXPECT_FALSE(tree->is_live(tree->focused));
  host->pointer(pointer_kind::move, 20, 41);
  frame();
  EXPECT_EQ(tree->hover_target, (NodeId{focus_tile->slot, focus_tile->generation}));
  ASSERT_TRUE(node_alive(tile));
  EXPECT_EQ(*ground_tile, tile);
  EXPECT_EQ(tree->live_binding_count, bindings);
  *runs = {0, 0};
  ground.set(0x3060f0ffu);
  frame();
  EXPECT_EQ(*runs, (std::vector<int>{0, 1}));
  EXPECT_EQ(tree->node(tile.slot).paint.ground.value_or(0), 0x3060f0ffu);

  // Back and forth: each rebuild lets go of what the one before made.
  for (int32_t k : {0, 1, 2}) {
    key.set(k);
    frame();
  }
  EXPECT_TRUE(node_alive(tile));
  EXPECT_EQ(tree->live_binding_count, bindings);
  *runs = {0, 0};
  ground.set(0x202428ffu);
  frame();
  EXPECT_EQ((*runs)[0] + (*runs)[1], 1);
}

// A node that may not be kept goes before its successor is made, as the whole old alternative
// went before the new one was built: what its end undoes is not what the successor just did.
TEST_F(PickedAgain, AnOldNodeNotKeptEndsBeforeItsSuccessorIsMade) {
  auto names = std::make_shared<std::vector<std::string>>();
  auto build = [=](const std::string& name) {
    return [=](View holder) {
      holder.child([](View t) { set_width(t, std::optional<double>(60)); });
      holder.child([=](View t) {
        set_width(t, std::optional<double>(60));
        names->push_back(name);
        t.on_gone([=] { std::erase(*names, name); });
      });
    };
  };
  open(build("shown"), build("shown"), 0);
  key.set(1);
  frame();
  EXPECT_EQ(*names, (std::vector<std::string>{"shown"}));
  names->clear();
  open(build("old"), build("new"), 0);
  key.set(1);
  frame();
  EXPECT_EQ(*names, (std::vector<std::string>{"new"}));
}

}  // namespace
}  // namespace ulra
