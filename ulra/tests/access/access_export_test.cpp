// The accessibility export: the tree text, ids that hold across frames, change detection,
// the actions that come back, and no work at all while nobody listens.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "access/access_export.h"
#include "hostapi/host_text.h"
#include "input/input_window.h"
#include "layout/properties.h"
#include "runtime/app.h"
#include "runtime/host_said.h"
#include "scroll/scroll_box.h"
#include "signals/signal.h"
#include "ulra/testing/test_host.h"
#include "view/binding.h"
#include "view/builders.h"
#include "view/tree.h"
#include "window/side_tables.h"
#include "window/window_tree.h"
#include "window_host/window_host.h"

namespace ulra {
namespace {

std::string utf8(const String& s) { return host_text::to_utf8(s); }

// The text with its separators made visible: "|" between fields, ";" after each line.
std::string shown(const String& text) {
  // The swap runs on UTF-8 bytes, which holds for the Chinese names too: no byte of a multi-byte
  // sequence can equal \x1f or \n.
  std::string s = utf8(text);
  for (char& c : s) {
    if (c == '\x1f') c = '|';
    if (c == '\n') c = ';';
  }
  return s;
}

// Negative zero must lose its sign, and 1e15 must be written out in full, without an exponent.
TEST(AccessText, NumbersAsTheHostReadsThem) {
  struct Case {
    double v;
    const char* text;
  } cases[] = {{12, "12"},
               {-3, "-3"},
               {0.5, "0.5"},
               {-0.0, "0"},
               {0, "0"},
               {0.1, "0.1"},
               {1e15, "1000000000000000"},
               {NAN, "NaN"},
               {2.125, "2.125"},
               {-7.25, "-7.25"}};
  for (const Case& c : cases) EXPECT_EQ(utf8(access_number(c.v)), c.text) << c.v;
  // Rounding keeps three decimals: 1.23456 becomes 1234.56 thousandths, then 1235, then 1.235.
  EXPECT_DOUBLE_EQ(access_round(1.23456), 1.235);
  // -1234.5 thousandths is a tie that goes up to -1234; rounding away from zero would give -1.235
  // instead.
  EXPECT_DOUBLE_EQ(access_round(-1.2345), -1.234);  // half up
  EXPECT_TRUE(std::isnan(access_round(NAN)));
}

TEST(AccessText, RecordLineHoldsSeventeenFieldsAndEmptyRangeFields) {
  AccessExportNode r;
  r.id = 536870913;
  r.role = u"Button";
  r.states = u"d";
  r.x = 1.5;
  r.y = 2;
  r.w = 30;
  r.h = 20;
  // A line break or \x1f inside a name would split the record in two or shift its fields, so
  // access_clean must turn both into spaces.
  r.name = access_clean(u"Play\nnow\x1f!");
  r.actions = u"af";
  r.node_id = -1999999999;
  r.children = {5, 6};
  // After the name come two text fields, the three range fields, the actions, the node id and the
  // children. With no range its fields stay empty but keep their separators, so later fields hold
  // their places.
  EXPECT_EQ(shown(access_record_text(r)),
            "N|536870913|Button|d|1.5|2|30|20|Play now !||||||af|-1999999999|5,6");
  r.range = std::array<double, 3>{0, 0.12345, 1};
  r.children.clear();
  // The whole text begins with a T line holding the full flag and the focused id, and closes each
  // line with \n. The range goes through the same rounding, so 0.12345 arrives as 0.123, and a
  // record without children ends in an empty field.
  EXPECT_EQ(shown(access_text(false, 7, {r})),
            "T|0|7;N|536870913|Button|d|1.5|2|30|20|Play now !|||0|0.123|1|af|-1999999999|;");
}

TEST(AccessText, StateAndActionLetters) {
  // A small c, e or p says that the state applies, and a capital after it that it is on, so all
  // zeros still give "cep". The s appears only when set, a first value of 2 gives M in place of C,
  // and -1 or nullopt leaves the state out.
  EXPECT_EQ(utf8(access_state_letters(1, 1, 1, 1, true, true)), "cCeEspPdm");
  EXPECT_EQ(utf8(access_state_letters(0, 0, 0, 0, false, false)), "cep");
  EXPECT_EQ(utf8(access_state_letters(2, -1, -1, -1, false, false)), "cM");
  EXPECT_EQ(utf8(access_state_letters(std::nullopt, -1, -1, -1, false, false)), "");
  // Codes 0 to 7 each have one letter, in this order; 9 has none and is dropped without leaving a
  // gap.
  EXPECT_EQ(utf8(access_action_letters({0, 1, 2, 3, 4, 5, 6, 7, 9})), "aidecxft");
}

TEST(AccessText, ViewIdsStayInTheirBandAndMapBack) {
  // The first and last cases are the ends of the range: offsets 0 and 536870911 above -2000000000.
  // They fill exactly the 536870912 ids from 0x20000000 to 0x3FFFFFFF, so one step further either
  // way would leave the band.
  for (int32_t stable : {-2000000000, -1999999999, -1999000000, 536870911 - 2000000000}) {
    int32_t id = view_record_id(stable);
    EXPECT_GE(id, 0x20000000);
    EXPECT_LE(id, 0x3FFFFFFF);
    EXPECT_EQ(stable_id_of_record(id), stable);
  }
}

// A small window: a group with a play button and a slider, and a list whose rows come and go.
struct Window {
  Tree t;
  View group, play, slider;
  // The Live closures in the constructor read label and now through this, so a write to either
  // shows in the record after the next frame. For the same reason a Window must stay where it was
  // constructed and not be copied or moved.
  Signal<String> label{u"播放"};
  Signal<double> now{0};
  AccessExportState state;
  std::vector<std::string> sent;
  Window() {
    // Text gets a made-up width of half the text size per UTF-16 unit, so layout does not depend
    // on any real font.
    t.plain_measure = [](const String& s, const TextLook& look, double, double scale) {
      return LaidSize{static_cast<double>(s.size()) * look.size * 0.5 * scale, look.size};
    };
    t.set_size(400, 300, 0.0);
    group = t.root_view().child([&](View g) {
      set_says(g,
               SaysRecord::make(1, u"Bar", u"", u"", std::nullopt, std::nullopt, -1, -1, -1, {}));
      set_width(g, std::optional<double>(300.0));
      set_height(g, std::optional<double>(60.0));
      play = g.child([&](View b) {
        // The first argument of make is the role. The exports below show 2 as Button, 5 as Switch,
        // 8 as Slider, 13 as Dialog, 21 as Listbox and 22 as Option.
        set_says(b, Live<std::shared_ptr<const SaysRecord>>([this] {
                   return SaysRecord::make(2, label.get(), u"", u"", std::nullopt, std::nullopt, -1,
                                           -1, -1, {});
                 }));
        set_width(b, std::optional<double>(36.0));
        set_height(b, std::optional<double>(32.0));
        // Being focusable and having a press handler is what gives this button the actions "af";
        // the record itself lists none.
        set_focusable(b, true);
        b.on_press([] {});
      });
      slider = g.child([&](View s) {
        set_says(s, Live<std::shared_ptr<const SaysRecord>>([this] {
                   // Steps 1 and 2 come out as the action letters "id".
                   std::vector<SaysAction> steps{{1, u""}, {2, u""}};
                   return SaysRecord::make(8, u"Time", u"", u"0:00", SaysRange{0, now.get(), 100},
                                           std::nullopt, -1, -1, -1, steps);
                 }));
        set_width(s, std::optional<double>(100.0));
        set_height(s, std::optional<double>(20.0));
      });
    });
    t.frame(0);
  }
  // The id is built from the slot and the generation the slot has now, so it names the right node
  // only while that node is alive.
  int32_t id_of(View v) {
    return view_record_id(stable_id_of(NodeId{v.slot, t.node(v.slot).generation}));
  }
  int32_t stable(View v) { return stable_id_of(NodeId{v.slot, t.node(v.slot).generation}); }
  // The tree runs its own frame before the export, so signal writes made by a test are already in
  // the nodes when they are walked. Focus is given as a stable id, while the T line answers with
  // the record id. Nothing is added to sent when the export has nothing to tell.
  void frame(bool listening = true, int32_t focus = 0, double scale = 1) {
    t.frame(0);
    AccessFrame f;
    f.listening = listening;
    f.tree = &t;
    f.width = 400;
    f.height = 300;
    f.scale = scale;
    f.focused_stable_id = focus;
    export_accessibility_frame(state, f, [&](const String& s) { sent.push_back(shown(s)); });
  }
};

TEST(AccessExport, FirstExportIsFullThenOnlyChangesAndNothingWhenStill) {
  Window w;
  w.frame();
  ASSERT_EQ(w.sent.size(), 1u);
  const std::string& full = w.sent[0];
  std::string g = std::to_string(w.id_of(w.group)), p = std::to_string(w.id_of(w.play)),
              s = std::to_string(w.id_of(w.slider));
  // rfind with position 0 can match only at the very start, so this reads as "starts with". The
  // root record has id 0 and node id 0, fills the 400 by 300 window and has the group as its one
  // child.
  EXPECT_EQ(full.rfind("T|1|0;N|0|Group||0|0|400|300||||||||0|" + g + ";", 0), 0u) << full;
  EXPECT_NE(full.find("N|" + p + "|Button||0|0|36|32|播放||||||af|" +
                      std::to_string(w.stable(w.play)) + "|;"),
            std::string::npos)
      << full;
  // A slider: its range and the two steps.
  EXPECT_NE(full.find("|Slider||"), std::string::npos) << full;
  // After the name comes the value text 0:00, an empty field, then the range as lowest 0, current
  // 0 and highest 100.
  EXPECT_NE(full.find("|100|20|Time|0:00||0|0|100|id|"), std::string::npos) << full;

  w.frame();
  EXPECT_EQ(w.sent.size(), 1u);  // nothing changed, nothing sent

  w.frame(true, w.stable(w.play));  // a focus move alone
  ASSERT_EQ(w.sent.size(), 2u);
  // Only the T line is sent, with the full flag at 0 and no N lines, because no record differs
  // from the last export.
  EXPECT_EQ(w.sent[1], "T|0|" + p + ";");

  w.label.set(u"暂停");
  w.now.set(12.5);
  w.frame(true, w.stable(w.play));
  ASSERT_EQ(w.sent.size(), 3u);
  EXPECT_EQ(w.sent[2].rfind("T|0|" + p + ";N|" + p + "|Button||0|0|36|32|暂停|", 0), 0u)
      << w.sent[2];
  // The slider's current value moved from 0 to 12.5, so its line goes out beside the button's.
  EXPECT_NE(w.sent[2].find("|0|12.5|100|id|"), std::string::npos);
  EXPECT_EQ(w.sent[2].find("|" + g + "|Group|"), std::string::npos);  // unchanged: not sent

  w.frame(true, w.stable(w.play), 2);  // a new scale: everything again
  ASSERT_EQ(w.sent.size(), 4u);
  EXPECT_EQ(w.sent[3].rfind("T|1|" + p + ";", 0), 0u);
}

TEST(AccessExport, GoneSubtreeIsForgottenAndItsParentSentWithItsNewChildren) {
  Window w;
  Signal<bool> shown_rows{true};
  View list = w.t.root_view().child([&](View l) {
    set_says(l,
             SaysRecord::make(21, u"Clips", u"", u"", std::nullopt, std::nullopt, -1, -1, -1, {}));
    set_width(l, std::optional<double>(100.0));
    set_height(l, std::optional<double>(100.0));
  });
  View row = list.child([&](View r) {
    set_says(r,
             SaysRecord::make(22, u"Clip 1", u"", u"", std::nullopt, std::nullopt, -1, 0, -1, {}));
    set_width(r, std::optional<double>(100.0));
    set_height(r, std::optional<double>(20.0));
  });
  View cell = row.child([&](View c) {
    set_says(c,
             SaysRecord::make(0, u"12:00", u"", u"", std::nullopt, std::nullopt, -1, -1, -1, {}));
    set_width(c, std::optional<double>(50.0));
    set_height(c, std::optional<double>(20.0));
  });
  w.frame();
  // The ids are read before the row is hidden, while all three nodes are known to be in the
  // export.
  int32_t list_id = w.id_of(list), row_id = w.id_of(row), cell_id = w.id_of(cell);
  ASSERT_TRUE(w.state.records.count(cell_id));
  EXPECT_EQ(w.state.parents[cell_id], row_id);
  // The node is hidden rather than removed: it still exists in the tree, but it and the cell below
  // it must leave the export.
  w.t.node(row.slot).hides = true;
  w.frame();
  ASSERT_EQ(w.sent.size(), 2u);
  // The row's departure is told through its parent: the list's own fields are the same, but its
  // child list went from one id to none, which makes its line differ.
  EXPECT_NE(w.sent[1].find("N|" + std::to_string(list_id) + "|Listbox|"), std::string::npos);
  EXPECT_NE(w.sent[1].find("|Clips|"), std::string::npos);
  EXPECT_EQ(w.sent[1].find("Clip 1"), std::string::npos);
  EXPECT_FALSE(w.state.records.count(row_id));
  EXPECT_FALSE(w.state.records.count(cell_id));
  EXPECT_TRUE(w.state.records.at(list_id).children.empty());
}

// A scroll box stands as a record that only groups: no name, no actions, no node id, the
// state "v"; what it shows lies under it, placed from its own corner and moved by its offset.
TEST(AccessExport, AScrollBoxGroupsWhatItShows) {
  Window w;
  auto state = ScrollState::make(false, false, 0);
  std::vector<View> rows;
  View area = w.t.root_view().child([&](View a) {
    set_width(a, std::optional<double>(200.0));
    set_height(a, std::optional<double>(100.0));
  });
  scroll_area(area, state, ContentBuilder([&](View content) {
                for (int i = 0; i < 6; ++i) {
                  rows.push_back(content.child([&](View r) {
                    set_says(r, SaysRecord::make(22, u"Row " + String(1, u'1' + i), u"", u"",
                                                 std::nullopt, std::nullopt, -1, 0, -1, {}));
                    set_height(r, std::optional<double>(40.0));
                  }));
                }
              }));
  w.frame();
  ASSERT_EQ(w.sent.size(), 1u);
  const std::string a = std::to_string(w.id_of(area));
  std::string kids;
  // All six rows are expected as children, including those out of sight: they take 6 * 40 = 240 in
  // an area only 100 high.
  for (View r : rows) kids += (kids.empty() ? "" : ",") + std::to_string(w.id_of(r));
  // The page's group and the area are the root's children; the area sits under the bar.
  EXPECT_NE(w.sent[0].find(";N|0|Group||0|0|400|300||||||||0|" + std::to_string(w.id_of(w.group)) +
                           "," + a + ";"),
            std::string::npos)
      << w.sent[0];
  // The area sits at y 60 because the bar above it is 60 high.
  EXPECT_NE(w.sent[0].find(";N|" + a + "|ScrollArea|v|0|60|200|100||||||||0|" + kids + ";"),
            std::string::npos)
      << w.sent[0];
  EXPECT_NE(w.sent[0].find("|Option||0|40|200|40|Row 2|"), std::string::npos) << w.sent[0];
  // Scrolled by 30: the rows move within the area, the area stays.
  state->offset.set(30.0);
  w.frame();
  ASSERT_EQ(w.sent.size(), 2u);
  // Scrolling changes the rows' positions but not the area's box or its list of children, so its
  // line is not sent again.
  EXPECT_EQ(w.sent[1].find("|ScrollArea|"), std::string::npos) << w.sent[1];
  // Row 2 starts at 40, below one row of 40; with an offset of 30 it lies at 40 - 30 = 10.
  EXPECT_NE(w.sent[1].find("|Option||0|10|200|40|Row 2|"), std::string::npos) << w.sent[1];
}

// A sheet that opens over the page is in the export of the frame that first shows it, and the
// page under it leaves the tree while it is open; closing it brings the page back.
TEST(AccessExport, AnOpenedSheetIsExportedInItsFirstFrame) {
  Window w;
  Signal<bool> open{false};
  View sheet;
  show(
      w.t.root_view(), [&] { return open.get(); },
      [&](View holder) {
        // The builder runs when open turns true, so sheet names a real view only after the frame
        // that shows it.
        sheet = holder.child([&](View d) {
          set_says(d, SaysRecord::make(13, u"设置", u"", u"", std::nullopt, std::nullopt, -1, -1,
                                       -1, {}));
          set_width(d, std::optional<double>(200.0));
          set_height(d, std::optional<double>(100.0));
          apply_modal(d, true);
          d.child([&](View sw) {
            set_says(sw,
                     SaysRecord::make(5, u"录制声音", u"", u"", std::nullopt, 1, -1, -1, -1, {}));
            set_width(sw, std::optional<double>(40.0));
            set_height(sw, std::optional<double>(20.0));
            sw.on_press([] {});
          });
        });
      },
      0, true);
  w.frame();
  ASSERT_EQ(w.sent.size(), 1u);
  EXPECT_EQ(w.sent[0].find("设置"), std::string::npos);
  open.set(true);
  w.frame();
  ASSERT_EQ(w.sent.size(), 2u);
  const std::string d = std::to_string(w.id_of(sheet));
  // The sheet is now the root's only child: the modal has taken the bar out of the list, though
  // the bar's nodes still exist.
  EXPECT_NE(w.sent[1].find(";N|0|Group||0|0|400|300||||||||0|" + d + ";"), std::string::npos)
      << w.sent[1];
  EXPECT_NE(w.sent[1].find("|Dialog||"), std::string::npos) << w.sent[1];
  // The checked value 1 gives "cC". The switch has a press handler but was not made focusable,
  // hence "a" where the play button has "af".
  EXPECT_NE(w.sent[1].find("|Switch|cC|0|0|40|20|录制声音||||||a|"), std::string::npos)
      << w.sent[1];
  EXPECT_FALSE(w.state.records.count(w.id_of(w.play)));
  // Both stable ids are taken while the sheet is open, since after closing its slot may no longer
  // carry the same generation.
  int32_t sheet_stable = w.stable(sheet), play_stable = w.stable(w.play);
  // Shows that the sheet was registered at all; without this the check after closing could pass
  // for the wrong reason.
  ASSERT_TRUE(node_by_stable_id.count(sheet_stable));
  open.set(false);
  w.frame();
  ASSERT_EQ(w.sent.size(), 3u);
  EXPECT_NE(w.sent[2].find("|播放|"), std::string::npos) << w.sent[2];
  EXPECT_FALSE(w.state.records.count(std::stoi(d)));
  // The sheet's nodes are gone: their stable ids are let go; the page's stay.
  EXPECT_FALSE(node_by_stable_id.count(sheet_stable));
  EXPECT_TRUE(node_by_stable_id.count(play_stable));
}

TEST(AccessExport, NotListeningWalksNothingAndForgetsTheLastExport) {
  Window w;
  for (int i = 0; i < 5; ++i) w.frame(false);
  EXPECT_EQ(w.state.nodes_walked, 0);
  EXPECT_TRUE(w.sent.empty());
  w.frame();
  EXPECT_GT(w.state.nodes_walked, 0);
  EXPECT_FALSE(w.state.records.empty());
  // A frame without a listener drops the kept records. Were they kept, the next listener would get
  // only the differences from an export it never received.
  w.frame(false);
  EXPECT_TRUE(w.state.records.empty());
  w.frame();  // listening again: a full export
  ASSERT_EQ(w.sent.size(), 2u);
  EXPECT_EQ(w.sent[1].rfind("T|1|", 0), 0u);
}

TEST(AccessExport, DiffKeepsAMovedRecordAndDropsTheRest) {
  AccessExportState st;
  auto rec = [](int32_t id, std::vector<int32_t> kids) {
    AccessExportNode r;
    r.id = id;
    r.children = std::move(kids);
    return r;
  };
  // The starting tree is 0 over 1 and 2, with 3 under 1 and 4 under 3.
  access_diff(st, true, 0, {rec(0, {1, 2}), rec(1, {3}), rec(2, {}), rec(3, {4}), rec(4, {})});
  // 3 moves from 1 to 2 in one export; 1 loses it, 2 gains it.
  std::vector<int32_t> gone = access_diff(st, false, 0, {rec(1, {}), rec(2, {3})});
  EXPECT_TRUE(gone.empty());
  EXPECT_EQ(st.parents[3], 2);
  // 4 was not part of this export; it stays because its parent 3 was moved, not dropped.
  EXPECT_TRUE(st.records.count(4));
  // 2 is dropped from the root: it and everything under it go.
  gone = access_diff(st, false, 0, {rec(0, {1})});
  // The order in which dropped ids are returned is not part of the contract here, so they are
  // sorted before comparing.
  std::sort(gone.begin(), gone.end());
  EXPECT_EQ(gone, (std::vector<int32_t>{2, 3, 4}));
  EXPECT_EQ(st.records.size(), 2u);
}

// The frame step with the test host: the host's answer decides whether anything is walked.
struct AccessFrames : ::testing::Test {
  std::shared_ptr<testing::TestHost> host;
  std::vector<String> pushes;
  void SetUp() override {
    host = testing::install_test_host();
    host->slots.set_accessibility_tree.fn = [this](const String& s) { pushes.push_back(s); };
    // The export state is shared by the whole process; a fresh one keeps records and walk counts
    // of earlier tests out of this one.
    access_export_state() = AccessExportState{};
    access_export_install();
  }
  void TearDown() override {
    // The hook is global as well, so it is taken out to keep frames of later tests from exporting.
    frame_step_hooks().export_accessibility = nullptr;
    current_view_tree.reset();
  }
};

TEST_F(AccessFrames, WithNoClientTheFrameCostsNoWalk) {
  auto tree = std::make_shared<Tree>();
  for (int i = 0; i < 50; ++i) {
    tree->root_view().child([](View v) {
      set_says(v, SaysRecord::make(2, u"b", u"", u"", std::nullopt, std::nullopt, -1, -1, -1, {}));
    });
  }
  tree->frame(0);
  current_view_tree = tree;
  current_is_main_window = true;
  host->slots.accessibility_listening.value = false;
  // Each frame reads the host's answers first, then runs its steps.
  auto frame = [] {
    publish_host_values();
    frame_step_hooks().export_accessibility(window_tree());
  };
  for (int i = 0; i < 10; ++i) frame();
  EXPECT_EQ(access_export_state().nodes_walked, 0);
  EXPECT_TRUE(pushes.empty());
  host->slots.accessibility_listening.value = true;
  frame();
  // At least 51 nodes: the root and its 50 children.
  EXPECT_GE(access_export_state().nodes_walked, 51);
  ASSERT_EQ(pushes.size(), 1u);
}

TEST_F(AccessFrames, ActionsReachTheirNodesAndBadEventsDoNothing) {
  auto tree = std::make_shared<Tree>();
  int pressed = 0;
  View b = tree->root_view().child([&](View v) {
    set_says(v, SaysRecord::make(2, u"b", u"", u"", std::nullopt, std::nullopt, -1, -1, -1, {}));
    set_width(v, std::optional<double>(20.0));
    set_height(v, std::optional<double>(20.0));
    v.on_press([&] { ++pressed; });
  });
  tree->frame(0);
  current_view_tree = tree;
  // Actions name a view by its stable id, the node id field of its record, and not by the record
  // id.
  int32_t id = stable_id_of(NodeId{b.slot, tree->node(b.slot).generation});
  std::string sid = std::to_string(id);
  // In turn: not an object, no id, an unknown action, an id given as a string, a text that is a
  // number, and no JSON at all. Each must be dropped without a press or a queued action.
  for (const std::string& bad : std::vector<std::string>{
           "[1]", "{\"action\":\"activate\"}", "{\"id\":" + sid + ",\"action\":\"jump\"}",
           "{\"id\":\"" + sid + "\",\"action\":\"activate\"}",
           "{\"id\":" + sid + ",\"action\":\"set_text\",\"text\":5}", std::string("not json")}) {
    on_access_action(host_text::from_utf8(bad));
  }
  EXPECT_EQ(pressed, 0);
  EXPECT_TRUE(input().pending_access_actions.empty());
  on_access_action(host_text::from_utf8("{\"id\":" + sid + ",\"action\":\"activate\"}"));
  EXPECT_EQ(pressed, 1);

  access_export_state().records[0] = AccessExportNode{};
  // A resend concerns the whole export, so it is accepted without an id, unlike the activate
  // refused above.
  on_access_action(u"{\"action\":\"resend\"}");
  EXPECT_TRUE(access_export_state().resend);
  // An id of the window tree's own goes to its next pass; one no record carries goes nowhere.
  on_access_action(u"{\"id\":42,\"action\":\"focus\"}");
  EXPECT_TRUE(input().pending_access_actions.empty());
  window_tree().node(window_tree().push_node(0)).key_id = 42;
  on_access_action(u"{\"id\":42,\"action\":\"focus\"}");
  ASSERT_EQ(input().pending_access_actions.size(), 1u);
  // 6 is the code of focus, the same one that yields the letter f.
  EXPECT_EQ(input().pending_access_actions[0], (std::pair<int32_t, int32_t>{42, 6}));
  // The input state outlives the test, so the queued action is removed here.
  input().pending_access_actions.clear();
}

}  // namespace
}  // namespace ulra
