// The host's "ulra.drop" messages with the test host: where a drag is told, where dropped files
// and words go, and that every pick is let go of once.
#include <gtest/gtest.h>

#include <set>

#include "../view/input_support.h"
#include "app/drops.h"
#include "field/field_window.h"
#include "hostapi/host_text.h"
#include "runtime/hostcall.h"
#include "runtime/system.h"
#include "ulra/testing/test_host.h"
#include "view/tree.h"
#include "window/side_tables.h"
#include "window/window_tree.h"
#include "window_host/hit_record.h"

namespace ulra {
namespace {

// The window of the file tests: 1 the root, 2 a panel, 3 a text field in it; the point (x, 0)
// hits node x, x = 9 lies behind a modal layer, x = 0 hits nothing of the view tree. The
// window tree's field 4 takes a press at x = 0.
struct Drops : ::testing::Test {
  std::shared_ptr<testing::TestHost> host;
  FieldWindow fields;
  std::map<int32_t, int32_t> parents{{1, 0}, {2, 1}, {3, 2}};
  std::multiset<int32_t> freed;
  std::vector<int32_t> focused;
  int epochs = 0;
  void SetUp() override {
    host = testing::install_test_host();
    hostcall_reset();
    file_services_reset();
    drop_services_reset();
    host_events_reset();
    drop_services_install();
    fields.make_field(3);
    fields.make_field(4);
    FileServiceHooks& h = file_service_hooks();
    h.hit = [](double x, double) -> std::optional<FileServiceHooks::Hit> {
      if (x == 0) return std::nullopt;
      if (x == 9) return FileServiceHooks::Hit{true, 0};
      return FileServiceHooks::Hit{false, static_cast<int32_t>(x)};
    };
    h.parent = [this](int32_t n) { return parents.count(n) ? parents[n] : 0; };
    h.fields = [this] { return &fields; };
    h.focus_field = [this](int32_t n) { focused.push_back(n); };
    DropHooks& d = drop_hooks();
    d.press_target_at = [](double x, double) { return x == 0 ? 4 : 0; };
    d.is_window_field = [this](int32_t id) { return fields.field(id) != nullptr; };
    d.focus_node = [this](int32_t n) { focused.push_back(n); };
    d.frame_count = [] { return 12; };
    d.key_epoch = [this] { ++epochs; };
    host->slots.pick_free.fn = [this](int32_t id) { freed.insert(id); };
  }
  void TearDown() override {
    drop_services_reset();
    file_services_reset();
    host_events_reset();
    hostcall_reset();
  }
  // Through the handler registered for the tag, as the frame's host events arrive.
  void message(const std::string& json) {
    handle_host_event(HostEvent{u"ulra.drop", host_text::from_utf8(json), {}});
  }
  String text_of(int32_t field) { return fields.field(field)->text; }
};

TEST_F(Drops, DroppedFilesReachTheFieldUnderThePointAndTheirPickIsLetGo) {
  message(R"({"type":"drop","x":3.0,"y":0.0,"pick":41,"wid":0,"paths":[)"
          R"({"path":"/a/one.mp4","dir":false,"size":10},{"path":"/b","dir":true,"size":0}]})");
  EXPECT_EQ(text_of(3), u"/a/one.mp4\n/b");
  EXPECT_EQ(focused, std::vector<int32_t>{3});
  EXPECT_EQ(freed, std::multiset<int32_t>{41});
  EXPECT_EQ(epochs, 1);
}

TEST_F(Drops, DroppedFilesReachAPathsTargetAboveThePoint) {
  std::vector<DroppedEntry> got;
  DropTarget t;
  t.paths = DropTarget::PathsPart{nullptr, [&](const std::vector<DroppedEntry>& e) { got = e; },
                                  [] { return true; }};
  set_drop_target(1, t);
  message(R"({"type":"drop","x":2,"y":0,"pick":5,"wid":0,"paths":[{"path":"/v/clip.mp4"}]})");
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0].path, u"/v/clip.mp4");
  EXPECT_EQ(freed, std::multiset<int32_t>{5});
}

TEST_F(Drops, APointTargetIsToldWhileTheDragMovesAndOnceWhenItEnds) {
  std::vector<std::string> told;
  DropTarget t;
  t.point = DropTarget::PointPart{[&](std::optional<std::pair<double, double>> p) {
                                    told.push_back(p ? std::to_string(int(p->first)) : "none");
                                  },
                                  nullptr};
  set_drop_target(2, t);
  message(R"({"type":"over","x":2,"y":0,"wid":0})");
  message(R"({"type":"over","x":2,"y":0,"wid":0})");
  message(R"({"type":"over","x":1,"y":0,"wid":0})");  // off the target
  message(R"({"type":"over","x":2,"y":0,"wid":0})");
  message("not json at all");  // reads as the drag leaving the main window
  message(R"({"type":"left","wid":0})");
  EXPECT_EQ(told, (std::vector<std::string>{"2", "2", "none", "2", "none"}));
}

TEST_F(Drops, EveryPickIsLetGoOfOnceWhateverTakesOrRefusesTheDrop) {
  struct Case {
    const char* name;
    std::vector<std::string> messages;
    std::multiset<int32_t> freed;
    std::optional<int32_t> kept_pick;  // the pick the window's inbox holds afterwards
  } cases[] = {
      {"a window that is not open", {R"({"type":"drop","x":3,"y":0,"pick":7,"wid":5})"}, {7}, {}},
      {"a negative window id", {R"({"type":"drop","x":3,"y":0,"pick":8,"wid":-1})"}, {8}, {}},
      {"behind a modal layer",
       {R"({"type":"drop","x":9,"y":0,"pick":9,"wid":0,"paths":[{"path":"/p"}]})"},
       {9},
       {}},
      {"no files, no pick, no taker", {R"({"type":"drop","x":1,"y":0,"wid":0})"}, {0}, {}},
      {"files nobody takes wait in the inbox",
       {R"({"type":"drop","x":1,"y":0,"pick":3,"wid":0,"paths":[{"path":"/p"}]})"},
       {},
       3},
      {"a newer waiting drop lets the older pick go",
       {R"({"type":"drop","x":1,"y":0,"pick":3,"wid":0,"paths":[{"path":"/p"}]})",
        R"({"type":"drop","x":1,"y":0,"pick":4,"wid":0,"paths":[{"path":"/q"}]})"},
       {3},
       4},
  };
  for (const Case& c : cases) {
    freed.clear();
    drop_state().files_drop.reset();
    for (const std::string& m : c.messages) message(m);
    EXPECT_EQ(freed, c.freed) << c.name;
    EXPECT_EQ(drop_state().files_drop ? std::optional<int32_t>(drop_state().files_drop->pick)
                                      : std::nullopt,
              c.kept_pick)
        << c.name;
  }
  ASSERT_TRUE(drop_state().files_drop);
  EXPECT_EQ(drop_state().files_drop->files, (std::vector<DroppedFile>{{u"/q", false, 0}}));
  EXPECT_EQ(drop_state().files_drop->frame_count, 12);
}

TEST_F(Drops, DroppedWordsGoIntoTheFieldAtThePointOrWaitInTheInbox) {
  message(R"({"type":"words","x":3,"y":0,"wid":0,"text":"hello"})");
  EXPECT_EQ(text_of(3), u"hello");
  // Nothing of the view tree under the point: the window tree's field there takes them.
  message(R"({"type":"words","x":0,"y":0,"wid":0,"text":"there"})");
  EXPECT_EQ(text_of(4), u"there");
  EXPECT_EQ(focused, (std::vector<int32_t>{3, 4}));
  // A panel without a field anywhere above it: the words wait for the window host.
  message(R"({"type":"words","x":2,"y":0,"wid":0,"text":"kept"})");
  ASSERT_TRUE(drop_state().words_drop);
  EXPECT_EQ(drop_state().words_drop->text, u"kept");
  // Empty or missing words only end the hover.
  message(R"({"type":"words","x":3,"y":0,"wid":0,"text":""})");
  message(R"({"type":"words","x":3,"y":0,"wid":0,"text":5})");
  EXPECT_EQ(text_of(3), u"hello");
  EXPECT_EQ(epochs, 3);
}

// A text drop goes in only in the frame it was made in, only with words, and only on a field.
TEST_F(Drops, APendingTextDropGoesInOnlyInItsOwnFrame) {
  struct Case {
    const char* name;
    PendingTextDrop drop;
    bool goes_in;
  } cases[] = {
      {"this frame", {0, 0, 4, u"now", 12}, true},
      {"an earlier frame", {0, 0, 4, u"late", 11}, false},
      {"no words", {0, 0, 4, u"", 12}, false},
      {"not a field", {0, 0, 2, u"lost", 12}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const String before = text_of(4);
    focused.clear();
    drop_state().text_drop = c.drop;
    EXPECT_EQ(apply_pending_text_drop(), c.goes_in);
    EXPECT_FALSE(drop_state().text_drop) << "the drop is taken either way";
    EXPECT_EQ(text_of(4), c.goes_in ? before + c.drop.text : before);
    EXPECT_EQ(focused, c.goes_in ? std::vector<int32_t>{4} : std::vector<int32_t>{});
  }
  EXPECT_FALSE(apply_pending_text_drop());
}

TEST_F(Drops, TheDroppedItemsSkipWhatIsNotAPathObject) {
  std::optional<JsonValue> m =
      parse_json(R"({"paths":[5,{"path":""},{"path":7},{"path":"/ok","dir":true,"size":12},)"
                 R"({"path":"/s","dir":1,"size":"x"}]})");
  ASSERT_TRUE(m);
  EXPECT_EQ(dropped_files_of(*m),
            (std::vector<DroppedFile>{{u"/ok", true, 12}, {u"/s", false, 0}}));
}

// The hit test on a real view tree: a page, and over it a modal sheet holding a field.
TEST_F(Drops, TheViewTreesTopmostNodeTakesTheDropAndWhatAModalCoversIsBlocked) {
  Tree t;
  View page = test::box(t.root_view(), 0, 0, 300, 300);
  View sheet = test::box(t.root_view(), 100, 100, 100, 100);
  View name = test::box(sheet, 0, 0, 50, 50);
  test::make_modal(sheet);
  t.set_size(300, 300, 0.0);
  const int32_t name_id = stable_id_of(name.id()), sheet_id = stable_id_of(sheet.id());
  struct Case {
    double x, y;
    std::optional<FileServiceHooks::Hit> hit;
  } cases[] = {
      {110, 110, FileServiceHooks::Hit{false, name_id}},
      {150, 150, FileServiceHooks::Hit{false, sheet_id}},  // boxes are half open
      {20, 20, FileServiceHooks::Hit{true, 0}},            // the page, under the modal
      {400, 10, std::nullopt},
  };
  for (const Case& c : cases) {
    std::optional<FileServiceHooks::Hit> got = tree_drop_hit(t, c.x, c.y);
    ASSERT_EQ(got.has_value(), c.hit.has_value()) << c.x << "," << c.y;
    if (!got) continue;
    EXPECT_EQ(got->blocked, c.hit->blocked) << c.x << "," << c.y;
    EXPECT_EQ(got->node, c.hit->node) << c.x << "," << c.y;
  }
  EXPECT_EQ(tree_parent_id(t, name_id), sheet_id);
  (void)page;

  // Files dropped on the sheet's field go into it; on the page they are refused.
  fields.make_field(name_id);
  FileServiceHooks& h = file_service_hooks();
  h.hit = [&](double x, double y) { return tree_drop_hit(t, x, y); };
  h.parent = [&](int32_t id) { return tree_parent_id(t, id); };
  message(R"({"type":"drop","x":120.0,"y":130.0,"pick":2,"wid":0,"paths":[{"path":"/m/a.mp4"}]})");
  EXPECT_EQ(text_of(name_id), u"/m/a.mp4");
  message(R"({"type":"drop","x":20.0,"y":20.0,"pick":3,"wid":0,"paths":[{"path":"/m/b.mp4"}]})");
  EXPECT_EQ(text_of(name_id), u"/m/a.mp4");
  EXPECT_EQ(freed, (std::multiset<int32_t>{2, 3}));
}

// Window-tree zones: 10 holds 20, which holds 30; 40 lies beside 20 inside 10.
TEST_F(Drops, ZonesAreFoundInnermostFirstAlongTheHitChainAndToldWhenTheDragLeavesThem) {
  current_window_tree = WindowTree::make();
  WindowTree& w = window_tree();
  auto region = [&w](int32_t id, double x0, double y0, double x1, double y1, auto inside) {
    int32_t index = static_cast<int32_t>(w.hit_ids_next.size());
    record_hit_rect(w, id, x0, y0, x1, y1, 0);
    inside();
    close_hit_region(w, index, id);
  };
  region(10, 0, 0, 100, 100, [&] {
    region(20, 10, 10, 50, 50, [&] { region(30, 20, 20, 40, 40, [] {}); });
    region(40, 60, 60, 90, 90, [] {});
  });
  w.hit_ids.swap(w.hit_ids_next);
  w.hit_rects.swap(w.hit_rects_next);
  w.hit_clips.swap(w.hit_clips_next);
  w.hit_ends.swap(w.hit_ends_next);
  w.hit_flags.swap(w.hit_flags_next);
  EXPECT_EQ(window_hit_chain(w, 25, 25), (std::vector<int32_t>{10, 20, 30}));
  EXPECT_EQ(window_hit_chain(w, 70, 70), (std::vector<int32_t>{10, 40}));
  EXPECT_TRUE(window_hit_chain(w, 200, 5).empty());

  drop_hooks().hit_chain = [&w](double x, double y) { return window_hit_chain(w, x, y); };
  file_service_hooks().hit = [](double, double) { return std::nullopt; };  // no view tree
  std::vector<std::string> told;
  int32_t received = 0;
  auto zone = [&](int32_t id, bool takes) {
    return DropZone{
        [&told, id](std::optional<std::pair<double, double>> p) {
          told.push_back(std::to_string(id) + (p ? "@" + std::to_string(int(p->first)) : " none"));
        },
        [&received, id, takes](double, double) -> std::function<void(PickWaiterPtr)> {
          if (!takes) return nullptr;
          return [&received, id](PickWaiterPtr) { received = id; };
        }};
  };
  drop_state().zones[30] = zone(30, false);
  drop_state().zones[10] = zone(10, true);
  EXPECT_EQ(drop_zones_at(25, 25), (std::vector<int32_t>{30, 10}));
  message(R"({"type":"over","x":25,"y":25,"wid":0})");
  message(R"({"type":"over","x":70,"y":70,"wid":0})");
  message(R"({"type":"left","wid":0})");
  EXPECT_EQ(told, (std::vector<std::string>{"30@25", "30 none", "10@70", "10 none"}));
  // The inner zone declines: the outer one's receiver gets the pending pick.
  message(R"({"type":"drop","x":25,"y":25,"pick":6,"wid":0,"paths":[{"path":"/z"}]})");
  EXPECT_EQ(received, 10);
  EXPECT_FALSE(drop_state().files_drop);
  current_window_tree.reset();
}

}  // namespace
}  // namespace ulra
