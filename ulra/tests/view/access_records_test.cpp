// Accessibility records of a small tree, incremental exports and the screen description.
#include <gtest/gtest.h>

#include <set>

#include "input_support.h"
#include "view/access_records.h"
#include "view/binding.h"
#include "view/node_queries.h"

namespace ulra {
namespace {

using test::box;

// Builds a record from a role and a label, with fixed values for the rest. An empty label leaves
// the name to be found elsewhere: the checkbox takes Loud from its labelled child, the last group
// takes OK from the text inside it, and the table stays unnamed although its cell has text.
std::shared_ptr<const SaysRecord> says_record(int32_t role, std::u16string label = u"") {
  return SaysRecord::make(role, std::move(label), u"", u"", std::nullopt, std::nullopt, -1, -1, -1,
                          {});
}

// A page with a button, a checkbox named by its text child, an image, an empty table, a
// hidden button and an unnamed group around a text.
struct Page {
  Tree t;
  View button, check, check_text, image, table, hidden_button, group, group_text;
  // Slots that earlier exports delivered. They are only ever added, so a node missing from a later
  // export still counts as known.
  std::set<int32_t> host_knows;
  Page() {
    button = box(t.root_view(), 0, 0, 80, 30);
    t.node(button.slot).cold().says = says_record(role::Button, u"Save");
    button.on_press([] {});
    check = box(t.root_view(), 0, 40, 80, 30);
    t.node(check.slot).cold().says = says_record(role::Checkbox);
    check_text = box(check, 20, 0, 60, 30);
    t.node(check_text.slot).paint.words = u"Loud";
    // Makes the text the checkbox's name. The text then gets a record of its own with the checkbox
    // as parent, while the group's text below, which has no such link, gets none.
    set_labelled_child(check, check_text.slot);
    image = box(t.root_view(), 0, 80, 20, 20);
    t.node(image.slot).cold().says = says_record(role::Image, u"logo");
    table = box(t.root_view(), 0, 100, 20, 20);
    t.node(table.slot).cold().says = says_record(role::Table);
    View cell = box(table, 0, 0, 10, 10);
    t.node(cell.slot).paint.words = u"cell";
    hidden_button = box(t.root_view(), 0, 120, 20, 20);
    t.node(hidden_button.slot).cold().says = says_record(role::Button, u"gone");
    t.node(hidden_button.slot).hides = true;
    group = box(t.root_view(), 0, 140, 100, 20);
    t.node(group.slot).cold().says = says_record(role::Button);
    group_text = box(group, 0, 0, 50, 20);
    t.node(group_text.slot).paint.words = u"OK";
    // The size is set last, so that layout covers the finished tree.
    t.set_size(400, 400, 0.0);
  }
  // Plays the host: the callback answers from the exports before this one, because new slots are
  // added only after access_records returns. Two calls in a row therefore give a full export and
  // then a reduced one.
  AccessExport export_now(bool force = false) {
    auto known = [this](NodeId id) { return host_knows.count(id.slot) != 0; };
    AccessExport e = access_records(t, known, nullptr, -1000, force);
    for (const TreeAccessRecord& r : e.records) host_knows.insert(r.id.slot);
    return e;
  }
};

// The result points into e.records, so it holds only until e is assigned again or destroyed. Null
// means that the node has no record.
const TreeAccessRecord* find(const AccessExport& e, View v) {
  for (const TreeAccessRecord& r : e.records) {
    if (r.id == v.id()) return &r;
  }
  return nullptr;
}

TEST(AccessRecords, TheFirstExportDescribesEveryElement) {
  Page p;
  AccessExport e = p.export_now();
  struct Row {
    const char* what;
    View v;
    int32_t role;  // -1: a plain text child
    std::u16string name;
    bool pressable;
    std::optional<NodeId> parent;
  } rows[] = {
      {"button", p.button, role::Button, u"Save", true, std::nullopt},
      {"checkbox named by its text", p.check, role::Checkbox, u"Loud", false, std::nullopt},
      {"the naming text", p.check_text, -1, u"", false, p.check.id()},
      {"image", p.image, role::Image, u"logo", false, std::nullopt},
      {"table with an empty label", p.table, role::Table, u"", false, std::nullopt},
      {"unnamed button around a text", p.group, role::Button, u"OK", false, std::nullopt},
  };
  // Nine boxes stand below the root, so a count of six also rules out records for the table's
  // cell, the group's text and the hidden button.
  EXPECT_EQ(e.records.size(), std::size(rows));
  for (const Row& r : rows) {
    const TreeAccessRecord* rec = find(e, r.v);
    ASSERT_NE(rec, nullptr) << r.what;
    EXPECT_EQ(rec->says ? rec->says->role : -1, r.role) << r.what;
    ASSERT_TRUE(rec->name.has_value()) << r.what;
    EXPECT_EQ(*rec->name, r.name) << r.what;
    EXPECT_EQ(rec->pressable, r.pressable) << r.what;
    EXPECT_FALSE(rec->blocked) << r.what;
    EXPECT_EQ(rec->parent, r.parent) << r.what;
  }
  EXPECT_EQ(find(e, p.hidden_button), nullptr);
  ASSERT_TRUE(find(e, p.check)->children.has_value());
  EXPECT_EQ(*find(e, p.check)->children,
            (std::vector<AccessChild>{{AccessChild::Element, p.check_text.id()}}));
  ASSERT_TRUE(e.groups.has_value());
  // Six is the number of boxes directly under the root, counting the hidden button even though it
  // has no record.
  EXPECT_EQ(e.groups->size(), 6u);  // each top-level child holding an element
}

TEST(AccessRecords, ASecondExportDescribesOnlyThePlainTextChildrenAgain) {
  Page p;
  p.export_now();
  AccessExport e = p.export_now();
  // All six slots are known by now, so the five records with a role drop out and the text without
  // one is sent again.
  ASSERT_EQ(e.records.size(), 1u);
  EXPECT_EQ(e.records[0].id, p.check_text.id());
  EXPECT_FALSE(e.records[0].children.has_value());
  EXPECT_FALSE(e.groups.has_value());
}

TEST(AccessRecords, AModalMakesTheNextExportCompleteAndBlocksWhatIsUnderIt) {
  Page p;
  p.export_now();
  View dialog = box(p.t.root_view(), 100, 100, 100, 100);
  p.t.node(dialog.slot).cold().says = says_record(role::Button, u"Close");
  apply_modal(dialog, true);
  AccessExport e = p.export_now();
  EXPECT_NE(find(e, dialog), nullptr);
  EXPECT_EQ(find(e, p.button), nullptr);
  apply_modal(dialog, false);
  e = p.export_now();
  // The button's slot has been in host_knows since the first export, so its return shows that
  // closing the dialog makes the export complete again.
  EXPECT_NE(find(e, p.button), nullptr);
}

TEST(AccessRecords, ScreenNodesSkipWhatIsNotDisplayedAndMarkWhatIsHidden) {
  Page p;
  p.t.node(p.image.slot).layout.style.display = 1;
  // Its own hides flag is never set; it is reported as hidden because its parent is.
  View inside_hidden = box(p.hidden_button, 0, 0, 5, 5);
  p.t.node(inside_hidden.slot).cold().says = says_record(role::Image, u"dot");
  std::vector<ScreenNode> nodes = screen_nodes(p.t);
  auto at = [&](View v) -> const ScreenNode* {
    for (const ScreenNode& n : nodes) {
      if (n.id == v.id()) return &n;
    }
    return nullptr;
  };
  EXPECT_EQ(at(p.image), nullptr);
  ASSERT_NE(at(p.hidden_button), nullptr);
  EXPECT_TRUE(at(p.hidden_button)->hidden);
  ASSERT_NE(at(inside_hidden), nullptr);
  EXPECT_TRUE(at(inside_hidden)->hidden);
  EXPECT_EQ(at(inside_hidden)->depth, 1);
  // Here parent is an index into the returned list, not a slot or an id.
  EXPECT_EQ(nodes[static_cast<size_t>(at(inside_hidden)->parent)].id, p.hidden_button.id());
  EXPECT_FALSE(at(p.button)->hidden);
}

}  // namespace
}  // namespace ulra
