// Targets in a view tree the app lays out and paints: presses land on the words asked for,
// pictures are found by their source, switches by what they say, and the contrast step
// judges the words each node painted.
#include <gtest/gtest.h>

#include "drive/targets.h"
#include "drive_fixture.h"
#include "field/field_window.h"
#include "field/text_field.h"
#include "layout/properties.h"
#include "signals/signal.h"
#include "view/binding.h"
#include "window/side_tables.h"
#include "window_host/node_recording.h"
#include "window_host/paint_pass.h"

namespace ulra {
namespace {

struct DriveView : DriveRun {
  void show(const std::string& script, std::function<void(View)> root) {
    host->slots.glyph_atlas_size.value = 2048;  // words paint as glyphs
    install_paint_pass();
    install_node_painter();
    host->env_vars[u"ULRA_DRIVE"] = host_text::from_utf8(script);
    run_app(u"Glintrove", {}, std::move(root));
    for (int i = 0; i < 3; ++i) {
      host->advance(16);
      host->run_frame();
    }
  }
  void TearDown() override {
    picture_steps.clear();
    DriveRun::TearDown();
  }
  Tree* tree() const { return main_view_tree.get(); }
};

TEST_F(DriveView, TargetsPointAtTheWordsAskedForAndPicturesAtTheirSource) {
  show("wait 100000", [](View root) {
    root.child([](View v) { set_words(v, String(u"Open the clip folder")); });
    root.child([](View v) {
      set_image(v, std::optional<ImageSource>(ImageSource{u"media/thumb-42.jpg", u"", 0}));
      set_width(v, std::optional<double>(80));
      set_height(v, std::optional<double>(45));
    });
    root.child([](View v) {
      set_drawn_as(v, String(u"thumb-42"));  // draws nothing: no shapes, no picture
      set_width(v, std::optional<double>(80));
      set_height(v, std::optional<double>(45));
    });
    root.child([](View v) {
      set_says(v, SaysRecord::make(5, u"Dark mode", u"", u"", std::nullopt, 1, -1, -1, -1, {}));
      set_width(v, std::optional<double>(40));
      set_height(v, std::optional<double>(20));
    });
  });
  ASSERT_NE(tree(), nullptr);
  WindowTree& w = window_tree();
  std::vector<ViewTarget> whole = drive_view_targets(w, tree(), "=Open the clip folder");
  std::vector<ViewTarget> part = drive_view_targets(w, tree(), "clip");
  ASSERT_EQ(whole.size(), 1u);
  ASSERT_EQ(part.size(), 1u);
  // "clip" sits inside the words, right of their left edge and well left of the node's centre.
  double words_width = whole[0].right - whole[0].left;
  EXPECT_GT(words_width, 0);
  EXPECT_LT(part[0].right - part[0].left, words_width / 3);
  EXPECT_GT(part[0].left, whole[0].left);
  EXPECT_LT(part[0].x, whole[0].x + words_width / 2);
  EXPECT_EQ(part[0].y, whole[0].y);
  // The node is wider than its words: its own centre lies right of every word.
  const Node& node = tree()->node(part[0].node.slot);
  EXPECT_GT(node.placed_width / 2, whole[0].right);
  std::vector<DrivePoint> press = press_points(w, tree(), "clip");
  ASSERT_EQ(press.size(), 1u);
  EXPECT_EQ(press[0], DrivePoint(part[0].x, part[0].y));
  std::vector<ViewTarget> pictures = drive_view_targets(w, tree(), "img:thumb-42");
  ASSERT_EQ(pictures.size(), 1u);
  EXPECT_EQ(pictures[0].right - pictures[0].left, 80);
  EXPECT_TRUE(drive_view_targets(w, tree(), "img:thumb-43").empty());
  EXPECT_EQ(drive_view_targets(w, tree(), "switch:Dark mode").size(), 1u);
  EXPECT_TRUE(drive_view_targets(w, tree(), "switch:Dark").empty());
  // A node showing a text field reads as the field's text, for "field:" and plain words.
  std::vector<ViewTarget> sw = drive_view_targets(w, tree(), "switch:Dark mode");
  FieldWindow own;
  FieldWindow* fields = input_routes().fields ? input_routes().fields : &own;
  input_routes().fields = fields;
  fields->make_field(stable_id_of(sw[0].node))->set_text(u"hello world");
  EXPECT_EQ(drive_view_targets(w, tree(), "field:world").size(), 1u);
  EXPECT_EQ(drive_view_targets(w, tree(), "hello").size(), 1u);
  EXPECT_TRUE(drive_view_targets(w, tree(), "field:planet").empty());
  if (fields == &own) input_routes().fields = nullptr;
}

TEST_F(DriveView, TheContrastStepJudgesTheWordsEachNodePainted) {
  show("contrast\nlog after", [](View root) {
    root.child([](View card) {
      set_ground(card, 0xffffffffu);
      card.child([](View v) {
        set_words(v, String(u"Faint words"));
        set_ink(v, 0xb0b0b0ffu);
      });
      card.child([](View v) {
        set_words(v, String(u"Dark words"));
        set_ink(v, 0x202020ffu);
      });
    });
  });
  ASSERT_TRUE(run_until_exit(2000)) << log_text();
  std::vector<std::string> found;
  for (const std::string& l : host->lines)
    if (l.rfind("DRIVE CONTRAST ", 0) == 0) found.push_back(l);
  ASSERT_EQ(found.size(), 1u) << log_text();
  EXPECT_EQ(found[0].rfind("DRIVE CONTRAST words \"Faint words\" 15/400 (a node of the window's "
                           "tree's) at ",
                           0),
            0u)
      << found[0];
  EXPECT_NE(found[0].find(": #b0b0b0 on #ffffff 2."), std::string::npos) << found[0];
  EXPECT_TRUE(found[0].find(", under 4.5") != std::string::npos) << found[0];
  EXPECT_TRUE(logged("DRIVE LOG after"));
}

}  // namespace
}  // namespace ulra

namespace ulra {
namespace {

// A press on a control its clipping parent cuts off lands on the part that shows: the hit test
// alone sees through the parent's edge to the hidden half, where the host's input reaches
// whatever lies behind. A control wholly cut off is no target at all.
TEST_F(DriveView, APressGoesToThePartOfAControlItsClippingParentShows) {
  show("wait 100000", [](View root) {
    root.child([](View body) {
      set_clips(body, true);
      set_height(body, std::optional<double>(100));
      set_width(body, std::optional<double>(200));
      body.child([](View gap) { set_height(gap, std::optional<double>(80)); });
      body.child([](View half) {
        set_height(half, std::optional<double>(60));
        set_shrink(half, 0.0);
        set_words(half, String(u"Half shown"));
        set_presses(half, true);
        half.on_press([] {});
      });
      body.child([](View hidden) {
        set_height(hidden, std::optional<double>(40));
        set_shrink(hidden, 0.0);
        set_words(hidden, String(u"Cut off"));
        set_presses(hidden, true);
        hidden.on_press([] {});
      });
    });
  });
  ASSERT_NE(tree(), nullptr);
  WindowTree& w = window_tree();
  std::vector<DrivePoint> half = press_points(w, tree(), "=Half shown");
  ASSERT_EQ(half.size(), 1u);
  EXPECT_GE(half[0].second, 80);
  EXPECT_LT(half[0].second, 100);
  EXPECT_TRUE(press_points(w, tree(), "=Cut off").empty());
  for (const DriveControl& c : pressable_controls(w, tree())) {
    EXPECT_NE(c.name, "Cut off");
    if (c.name == "Half shown") {
      EXPECT_LT(c.y, 100);
    }
  }
}

// Beside a picture that asks for every frame (a playing video), a tap at a point and one at an
// icon found by its name each press where the control is, and the script goes on.
TEST_F(DriveView, TapsAtAPointAndAtAnIconGoOnWhileFramesKeepComing) {
  host->env_vars[u"ULRA_DRIVE_KEEP_OPEN"] = u"1";
  show("tap @12,52\ntap icon:volume\nlog tapped", [](View root) {
    root.child([](View playing) {
      set_height(playing, std::optional<double>(40));
      set_width(playing, std::optional<double>(40));
      set_ground(playing, 0x000000ffu);
      set_alpha(playing, Live<double>::by([playing] {
                  return playing.clock([](double) { return true; }) > 0 ? 0.75 : 0.5;
                }));
    });
    root.child([](View button) {
      set_height(button, std::optional<double>(24));
      set_width(button, std::optional<double>(24));
      set_presses(button, true);
      button.on_press([] {});
      button.child([](View icon) {
        set_height(icon, std::optional<double>(16));
        set_width(icon, std::optional<double>(16));
        set_ground(icon, 0xffffffffu);
        set_drawn_as(icon, String(u"/icon/volume/"));
      });
    });
  });
  ASSERT_NE(tree(), nullptr);
  for (int i = 0; i < 60 && !logged("DRIVE LOG tapped"); ++i) {
    host->advance(16);
    host->run_frame();
  }
  EXPECT_TRUE(host->frame_wanted());
  EXPECT_TRUE(logged("DRIVE tap @12,52 at 12,52")) << log_text();
  EXPECT_TRUE(logged("DRIVE tap icon:volume at 8,48")) << log_text();
  EXPECT_TRUE(logged("DRIVE LOG tapped")) << log_text();
}

// Bars a move brings up for a while can fade again before a held-up window draws them: the
// step moves the pointer again each time it looks and the words are not there, and stops once
// they are.
TEST_F(DriveView, AMoveUntilWordsShowMovesAgainEachTimeItLooks) {
  host->env_vars[u"ULRA_DRIVE_KEEP_OPEN"] = u"1";
  auto words = std::make_shared<Signal<String>>(String(u"faded"));
  show("timeout 5000\nmoveuntil 40 30 =back\nlog next", [words](View root) {
    root.child([words](View v) { set_words(v, Live<String>([words] { return words->get(); })); });
  });
  ASSERT_NE(tree(), nullptr);
  std::vector<std::pair<double, double>> moves;
  auto before = input_routes().pointer;
  input_routes().pointer = [&](int32_t kind, double x, double y, int32_t id, int32_t mods,
                               double t) {
    if (kind == 1) moves.emplace_back(x, y);
    if (before) before(kind, x, y, id, mods, t);
  };
  auto run_for = [&](double ms) {
    for (double end = host->clock_ms + ms; host->clock_ms < end;) {
      host->advance(16);
      host->run_frame();
    }
  };
  run_for(1000);
  EXPECT_FALSE(logged("DRIVE LOG next")) << log_text();
  // About one a look, 100 ms apart, and each a move: a pixel on and back.
  ASSERT_GE(moves.size(), 5u) << log_text();
  EXPECT_LE(moves.size(), 12u);
  for (size_t i = 1; i < moves.size(); ++i) EXPECT_NE(moves[i], moves[i - 1]);
  words->set(String(u"back"));
  run_for(300);
  EXPECT_TRUE(logged("DRIVE LOG next")) << log_text();
  const size_t given = moves.size();
  run_for(500);
  EXPECT_EQ(moves.size(), given) << "no move once the words show";

  // Words that never show fail the step at its time-out.
  SetUp();
  show("timeout 300\nmoveuntil 40 30 =back",
       [](View root) { root.child([](View v) { set_words(v, String(u"faded")); }); });
  ASSERT_TRUE(run_until_exit(5000)) << log_text();
  EXPECT_EQ(*host->exit_code, 1);
  EXPECT_TRUE(logged("DRIVE FAIL line 2: moveuntil 40 30 =back: not so after 300 ms"))
      << log_text();
}

}  // namespace
}  // namespace ulra
