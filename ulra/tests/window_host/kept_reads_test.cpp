// Reads of laid-out values made while a kept part builds are recorded again, with the answer
// the build saw, each time the part is placed without building.
#include <gtest/gtest.h>

#include <memory>

#include "app/readback.h"
#include "app/services.h"
#include "paint/kept_part.h"
#include "scroll/list.h"
#include "scroll/list_host.h"
#include "ulra/testing/test_host.h"
#include "window/window_tree.h"
#include "window_host/window_host.h"

namespace ulra {
namespace {

struct KeptReads : ::testing::Test {
  std::vector<ReadbackNode> nodes;
  std::vector<std::string> marked;
  void SetUp() override {
    readback_reset();
    readback_hooks().nodes = [this] { return nodes; };
    readback_hooks().mark_layout_dirty_for = [this](const std::string& r) { marked.push_back(r); };
  }
  void TearDown() override { readback_reset(); }
  std::vector<std::string> checks() {
    std::vector<std::string> r = readback_left_out();
    for (const std::string& s : readback_value()) r.push_back(s);
    return r;
  }
  static ReadbackNode box(int32_t key, LaidRect r, bool laid = true) {
    ReadbackNode n;
    n.key = key;
    n.has_parent = true;
    n.laid = laid;
    n.parent_leaves_out = !laid;
    n.rect = r;
    return n;
  }
};

TEST_F(KeptReads, AReusedPartRecordsTheReadsItsBuildMadeWithTheirFirstAnswers) {
  nodes = {box(7, {0, 0, 100, 20}), box(9, {0, 20, 50, 10})};
  // Pass 1 lays the boxes out (a first read answers none, so it asks for a pass).
  begin_readback_pass();
  laid_rect(7, "p.cpp:1");
  checks();
  // Pass 2: the part builds and reads; the answers are the laid rectangles.
  KeptPartSteps part;
  readback_hooks().selection_end_now = [] { return std::optional<ReadPoint>(ReadPoint{3, 4}); };
  begin_readback_pass();
  {
    KeptPartSteps* outer = std::exchange(kept_part_being_built(), &part);
    EXPECT_EQ(laid_rect(7, "p.cpp:1")->w, 100);
    EXPECT_FALSE(left_out(9, "p.cpp:2"));
    record_selection_end(ReadPoint{3, 4}, "p.cpp:3");
    kept_part_being_built() = outer;
  }
  checks();
  EXPECT_EQ(part.reuse_steps.size(), 3u);
  // Pass 3: the part is placed again without building; nothing moved, nothing is asked.
  begin_readback_pass();
  part.reused();
  EXPECT_EQ(readback_tables().laid_rect_reads.count(7), 1u);
  EXPECT_TRUE(checks().empty());
  // Pass 4: reused again while the box grew and the other one is left out: the part rests
  // on what its build read, so each read names itself.
  nodes = {box(7, {0, 0, 120, 20}), box(9, {0, 0, 0, 0}, false)};
  readback_hooks().selection_end_now = [] { return std::optional<ReadPoint>(ReadPoint{5, 4}); };
  begin_readback_pass();
  part.reused();
  EXPECT_EQ(checks(), (std::vector<std::string>{"left_out of box 9, read at p.cpp:2",
                                                "selection_end, read at p.cpp:3",
                                                "laid_rect of box 7, read at p.cpp:1"}));
  EXPECT_EQ(marked.size(), 4u) << "the first pass's read and these three";
}

// The program's own hooks: the records of the window tree, its lists.
struct InstalledReads : ::testing::Test {
  std::shared_ptr<testing::TestHost> host;
  std::shared_ptr<WindowTree> was;
  void SetUp() override {
    host = testing::install_test_host();
    app_services_reset();
    app_services_install();
    was = current_window_tree;
    current_window_tree = std::make_shared<WindowTree>();
  }
  void TearDown() override {
    forget_filed_lists(current_window_tree.get());
    current_window_tree = was;
    app_services_reset();
    window_host_hooks().layout_record = nullptr;
  }
  UiNode& record(int32_t parent, int32_t key) {
    WindowTree& w = window_tree();
    w.nodes.push_back(std::make_unique<UiNode>());
    UiNode& r = *w.nodes.back();
    r.parent = parent;
    r.key_id = key;
    return r;
  }
};

TEST_F(InstalledReads, ABoxUnderAParentShownAsNoneIsLeftOut) {
  WindowTree& w = window_tree();
  record(-1, 0);
  UiNode& parent = record(0, 0);
  UiNode& child = record(1, 9);
  child.layout.line = -1;  // not laid in the last layout
  auto pass = [&] {
    w.repass_wanted = false;
    window_host_hooks().layout_record(w, 0, 800, 600);
    return w.repass_wanted;
  };
  // Shown: a box not laid under a shown parent is not left out.
  EXPECT_FALSE(left_out(9, "page.cpp:4"));
  EXPECT_FALSE(pass());
  parent.layout.style.display = 1;
  EXPECT_FALSE(left_out(9, "page.cpp:4")) << "answers from the last layout";
  EXPECT_TRUE(pass());
  EXPECT_EQ(w.repass_reason, "left_out of box 9, read at page.cpp:4");
  EXPECT_TRUE(left_out(9, "page.cpp:4"));
  EXPECT_FALSE(pass()) << "the answer holds now";
}

TEST_F(InstalledReads, ListReadsCompareWithTheFiledListOfThatKey) {
  WindowTree& w = window_tree();
  record(-1, 0);
  record(0, 21).kind = 2;  // a list's record
  w.node_count = 2;
  ListState list;
  list.heights = {30, -1, 20};
  list.anchor_row = 2;
  list.anchor_offset = 5;
  list_record_made(w, list, 1);
  ReadbackHooks& h = readback_hooks();
  ASSERT_TRUE(h.list_place_now && h.list_row_height_now);
  EXPECT_EQ(h.list_place_now(21), (ListPlace{2, 5, 20}));
  EXPECT_FALSE(h.list_place_now(22)) << "no list of that key";
  EXPECT_EQ(h.list_row_height_now(21, 0), 30);
  EXPECT_FALSE(h.list_row_height_now(21, 1)) << "not measured yet";
  EXPECT_FALSE(h.list_row_height_now(21, 3)) << "outside its heights";
  list.anchor_row = 3;
  EXPECT_FALSE(h.list_place_now(21)) << "anchor outside its heights";
  // A place read before the list scrolled names the list.
  list.anchor_row = 0;
  begin_readback_pass();
  record_list_place(21, u"rows", h.list_place_now(21));
  record_list_row_height(21, 2, u"rows", h.list_row_height_now(21, 2));
  list.anchor_offset = 12;
  list.heights[2] = 24;
  EXPECT_EQ(readback_value(),
            (std::vector<std::string>{"list_place \"rows\"", "list_row_height \"rows\" 2"}));
}

}  // namespace
}  // namespace ulra
