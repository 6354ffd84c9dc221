// The last frame's instances are kept once, by the frame output that compares the next frame
// with them; the pass's kept parts that land elsewhere are copied from there. Each frame must
// show what a pass recording every node afresh paints and damage what the whole-frame compare
// finds, whatever came before it.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "../app/runtime_fixture.h"
#include "frame_compare.h"
#include "frame_watch/frame_watch.h"
#include "paint/frame_out.h"
#include "signals/signals.h"
#include "view/binding.h"
#include "window/side_tables.h"
#include "window/window_state.h"
#include "window_host/node_recording.h"
#include "window_host/paint_pass.h"
#include "window_host/window_host.h"

namespace ulra {
namespace {

// Rows of tiles, each a rounded box with an edge, a badge and a label; the first tile's label
// can grow, so that every part after it lands one or more instances further on.
struct KeptFrame : Runtime {
  static constexpr int kRows = 4, kCols = 5;
  std::shared_ptr<Tree> tree;
  Signal<String> first_label{String(u"a")};
  Signal<uint32_t> last_ground{0x202428ffu};
  Signal<double> shown_alpha{1};
  Signal<double> first_badge{1};
  double width = 800, height = 600;

  void build(Tree& t) {
    Signal<String> words = first_label;
    Signal<uint32_t> ground = last_ground;
    Signal<double> alpha = shown_alpha;
    Signal<double> badge_alpha = first_badge;
    t.root_view().child([=](View all) {
      set_alpha(all, Live<double>([alpha] { return alpha.get(); }));
      for (int r = 0; r < kRows; ++r)
        all.child([=](View row) {
          set_row(row, true);
          for (int c = 0; c < kCols; ++c) {
            const int i = r * kCols + c;
            row.child([=](View tile) {
              set_width(tile, std::optional<double>(60));
              set_height(tile, std::optional<double>(30));
              if (i == kRows * kCols - 1)
                set_ground(tile, Live<uint32_t>([ground] { return ground.get(); }));
              else
                set_ground(tile, 0x202428ffu);
              set_radius(tile, 6.0);
              set_edge(tile, Edge{1, 0x808080ffu});
              tile.child([=](View badge) {
                set_width(badge, std::optional<double>(10));
                set_height(badge, std::optional<double>(10));
                set_ground(badge, 0xe04040ffu);
                if (i == 0)
                  set_alpha(badge, Live<double>([badge_alpha] { return badge_alpha.get(); }));
              });
              tile.child([=](View label) {
                if (i == 0)
                  set_words(label, Live<String>([words] { return words.get(); }));
                else
                  set_words(label, String(u"tile"));
              });
            });
          }
        });
    });
  }
  void SetUp() override {
    Runtime::SetUp();
    start();
    install_paint_pass();
    install_paint_pass_repaint();
    install_node_painter();
    tree = std::make_shared<Tree>();
    current_view_tree = tree;
    build(*tree);
    settle();
  }
  void TearDown() override {
    current_view_tree.reset();
    Runtime::TearDown();
  }
  std::vector<double> last_shown;  // what the host was last handed
  void frame() {
    host->advance(16);
    host->run_frame(width, height, 1);
    last_shown = shown();
  }
  // Steady paint is kept from the second pass that meets it on.
  void settle() {
    for (int i = 0; i < 4; ++i) frame();
  }
  std::vector<double> shown() const { return window_instances(); }
  // What a pass that records every node afresh paints over the same tree; not shown.
  std::vector<double> recorded_afresh() {
    recorded_paint_table.clear();
    paint_and_publish(window_tree(), 0, true);
    return shown();
  }
  std::vector<std::string> given_damage() const { return ulra::given_damage(*host); }
  std::vector<std::string> damage_between(const std::vector<double>& before,
                                          const std::vector<double>& now) const {
    return whole_compare_damage(before, now, width, height);
  }
  // One frame after `change`: its damage against the whole compare of the frame shown before,
  // its instances against a recording afresh (and the frame after it as it).
  void check_frame(const std::function<void()>& change) {
    const std::vector<double> before = last_shown;
    change();
    host->clear_log();
    frame();
    const std::vector<double> now = shown();
    EXPECT_EQ(given_damage(), damage_between(before, now));
    EXPECT_EQ(now, recorded_afresh());
    frame();  // what the recording afresh left is painted over by the pass as it keeps parts
    EXPECT_EQ(shown(), now);
  }
};

TEST_F(KeptFrame, EachFrameShowsAndDamagesAsTheWholeCompareAfterWhatCameBefore) {
  struct Case {
    const char* what;
    std::function<void()> before;  // run and shown first
    std::function<void()> change;
  };
  auto grow = [this] { first_badge.set(1); };
  auto shrink = [this] { first_badge.set(0); };
  const Case cases[] = {
      {"the parts after a longer label land further on", [] {}, grow},
      {"and back", [] {}, shrink},
      {"a frame after a resize",
       [this] {
         width = 700;
         frame();
       },
       grow},
      {"a frame after one with nothing drawn",
       [this] {
         shown_alpha.set(0);
         frame();
         ASSERT_EQ(window_tree().instances.count, 0);
         shown_alpha.set(1);
         frame();
         frame();
       },
       shrink},
      // A pass that is not shown leaves the frame output holding the frame before it.
      {"a pass that was not shown",
       [this, grow, shrink] {
         grow();
         frame();
         shrink();
         tree->frame(16);
         paint_and_publish(window_tree(), 0, false);
       },
       grow},
      {"a ground changed alone, then the parts move",
       [this] {
         last_ground.set(0x3060f0ffu);
         frame();
       },
       shrink},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    c.before();
    check_frame(c.change);
  }
}

// Each window keeps its own last frame: the other window's frames between two of its own do
// not stand for it.
TEST_F(KeptFrame, AWindowsKeptPartsComeFromItsOwnLastFrame) {
  const int32_t home = active_window_id;
  first_label.set(String(u"ab"));
  frame();
  ASSERT_EQ(switch_window(home + 9001), 1);
  std::shared_ptr<Tree> other = std::make_shared<Tree>();
  current_view_tree = other;
  build(*other);
  // The other window's own label, so its frames differ from this one's.
  first_label.set(String(u"abcd"));
  for (int i = 0; i < 3; ++i) frame();
  first_label.set(String(u"a"));
  frame();
  ASSERT_EQ(switch_window(home), 0);
  check_frame([] {});
  ASSERT_EQ(switch_window(home + 9001), 0);
  check_frame([this] { first_label.set(String(u"abcdef")); });
  ASSERT_EQ(switch_window(home), 0);
  check_frame([this] { first_label.set(String(u"abc")); });
  current_view_tree.reset();
  ASSERT_EQ(switch_window(home + 9001), 0);
  other.reset();
  current_view_tree.reset();
  reset_ui_state();
  switch_window(home);
  current_view_tree = tree;
}

}  // namespace
}  // namespace ulra
