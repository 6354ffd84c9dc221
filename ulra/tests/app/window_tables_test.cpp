// What the input and list layers keep for a window tree beside its record, keyed by its
// address: a closed window's goes, a new window tree never finds a gone one's, and an open
// window keeps its own while another window runs its frames.
#include <memory>
#include <optional>
#include <string>

#include "app/windows.h"
#include "input/window_keys.h"
#include "made/made.h"
#include "runtime/window_tables.h"
#include "runtime_fixture.h"
#include "scroll/list_host.h"
#include "signals/signal.h"
#include "window/frame_marks.h"
#include "window/window_state.h"

namespace ulra {
namespace {

struct WindowTables : Runtime {
  std::shared_ptr<int> token = std::make_shared<int>(0);  // held by every registered handler
  bool registers = true;
  int taken = 0;
  int builds = 0;        // runs of the content
  bool in_made = false;  // the handler is registered in a made node's fill
  int registrations = 0;
  Signal<int32_t> tick{0};  // read by the build, so each frame below builds again

  void SetUp() override {
    Runtime::SetUp();
    WindowTableHooks& t = window_table_hooks();
    t.drop_stale_key_handlers = drop_stale_key_handlers;
    t.prune_filed_lists = prune_filed_lists;
    t.forget_key_handlers = forget_key_handlers;
    t.forget_filed_lists = forget_filed_lists;
    mount();
  }
  void TearDown() override {
    window_table_hooks() = WindowTableHooks{};
    Runtime::TearDown();
  }
  void mount() {
    start([this](WindowTree& w) {
      tick.get();
      ++builds;
      if (!registers) return;
      auto add = [this, &w] {
        ++registrations;
        set_window_key_handler(w, 7, [this, held = token](int32_t, int32_t) {
          ++taken;
          return true;
        });
      };
      if (!in_made) return add();
      MadeNodeArgs args;
      args.id = 9;
      args.pinned = true;  // put back even in builds after a layout mark
      make_made_node(w, args, [&] {
        w.push_node(1);
        add();
      });
    });
  }
  // A window tree of its own, mounted afresh; the record pool and key index start anew.
  void mount_in(const std::shared_ptr<WindowTree>& window) {
    reset_ui_state();
    record_by_key.clear();
    free_records.clear();
    current_window_tree = window;
    mount();
  }
  bool handlers_let_go() const { return token.use_count() == 1; }
  void built_frame() {
    tick.set(tick.untracked() + 1);
    next_frame();
  }
};

TEST_F(WindowTables, AWindowTreeThatIsGoneLeavesNoHandlerBehind) {
  // The same storage, so the new window tree stands at the gone one's address.
  auto slot = std::make_unique<std::optional<WindowTree>>();
  auto in_slot = [&] {
    slot->emplace();
    mount_in(std::shared_ptr<WindowTree>(&**slot, [](WindowTree*) {}));
  };
  struct Case {
    const char* name;
    std::function<void()> go;  // the window tree goes
  } cases[] = {
      {"the window closed", [] { window_tree_reset(window_tree()); }},
      {"a new window tree at the gone one's address",
       [&] {
         mount_in(WindowTree::make());
         slot->reset();
         in_slot();
         built_frame();
       }},
  };
  for (const Case& c : cases) {
    registers = true;
    in_slot();
    host->run_frame();
    built_frame();
    ASSERT_TRUE(send_key(window_tree(), 7, 40, 0)) << c.name;
    ASSERT_FALSE(handlers_let_go()) << c.name;
    registers = false;
    taken = 0;
    c.go();
    EXPECT_TRUE(handlers_let_go()) << c.name;
    EXPECT_FALSE(send_key(window_tree(), 7, 40, 0)) << c.name;
    EXPECT_EQ(taken, 0) << c.name;
    mount_in(WindowTree::make());
    slot->reset();
  }
}

TEST_F(WindowTables, AnOpenWindowKeepsItsHandlersWhileAnotherWindowRunsItsFrames) {
  host->run_frame();
  built_frame();
  std::shared_ptr<WindowTree> first = current_window_tree;
  switch_window(1);  // a further window with state of its own
  ASSERT_NE(current_window_tree, first);
  registers = false;
  built_frame();
  built_frame();
  // A key reaching the first window before its next frame still finds its handler.
  switch_window(0);
  ASSERT_EQ(current_window_tree, first);
  EXPECT_TRUE(send_key(*first, 7, 40, 0));
  EXPECT_EQ(taken, 1);
  // Its own frame without the handler drops it.
  built_frame();
  EXPECT_FALSE(send_key(*first, 7, 40, 0));
  EXPECT_TRUE(handlers_let_go());
}

TEST_F(WindowTables, AKeptContentKeepsItsKeyHandlersAcrossPassesThatDoNotBuildIt) {
  struct Case {
    const char* name;
    bool in_made;  // registered by a made node that the content's builds put back
  } cases[] = {{"in the content", false}, {"in a made node put back", true}};
  for (const Case& c : cases) {
    in_made = c.in_made;
    registers = true;
    taken = 0;
    mount_in(WindowTree::make());
    host->run_frame();
    built_frame();
    built_frame();
    ASSERT_TRUE(send_key(window_tree(), 7, 40, 0)) << c.name;
    // Passes after which nothing the handler's builder read changed put back what it made.
    for (int pass = 0; pass < 3; ++pass) {
      int before = registrations;
      int32_t frame = window_tree().frame_count;
      mark_layout_dirty();
      next_frame();
      ASSERT_GT(window_tree().frame_count, frame) << c.name;
      ASSERT_EQ(registrations, before) << c.name;
      EXPECT_TRUE(send_key(window_tree(), 7, 40, 0)) << c.name << " " << pass;
    }
    EXPECT_EQ(taken, 4) << c.name;
    // Built again without the handler: it goes.
    registers = false;
    built_frame();
    EXPECT_FALSE(send_key(window_tree(), 7, 40, 0)) << c.name;
    EXPECT_TRUE(handlers_let_go()) << c.name;
  }
}

}  // namespace
}  // namespace ulra
