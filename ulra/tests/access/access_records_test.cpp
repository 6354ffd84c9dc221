/*
 * Builds small windows by hand as arrays of nodes joined by index, and checks the accessibility
 * records made from them. A builder adds nodes first, then descriptions, layers and the focused id
 * that refer to them, and build_access_records turns the result into a flat list in document
 * order. The cases settle which boxes become records, where names come from, which texts an
 * ancestor takes in, what is inert, and that a damaged sibling chain still ends.
 */
#include <gtest/gtest.h>

#include "window/access_records.h"

namespace ulra {
namespace {

// A window built node by node; children are linked in the order they are added.
struct WindowBuilder {
  AccessWindow w;
  WindowBuilder() {
    w.width = 1000;
    w.height = 800;
  }
  // Returns the node's index, which later calls use as parent or description target. A parent of
  // -1 makes a root, and a window may have several. Indices stay valid as the array grows, where
  // pointers would not.
  int32_t add(int32_t parent, AccessNode n) {
    n.parent = parent;
    int32_t i = int32_t(w.nodes.size());
    w.nodes.push_back(n);
    if (parent >= 0) {
      // This reference is taken only after push_back, which may move the array.
      AccessNode& p = w.nodes[size_t(parent)];
      if (p.first_child < 0) {
        p.first_child = i;
      } else {
        int32_t c = p.first_child;
        while (w.nodes[size_t(c)].next_sibling >= 0) c = w.nodes[size_t(c)].next_sibling;
        w.nodes[size_t(c)].next_sibling = i;
      }
    }
    return i;
  }
  int32_t box(int32_t parent, double w_, double h_, int32_t id = 0, bool presses = false,
              AccessText label = {}) {
    AccessNode n;
    n.w = w_;
    n.h = h_;
    n.id = id;
    n.presses = presses;
    n.label = std::move(label);
    return add(parent, n);
  }
  int32_t text(int32_t parent, AccessText t) {
    AccessNode n;
    // Kind 1 marks a text node; boxes keep the default kind.
    n.kind = 1;
    n.text = std::move(t);
    n.w = 50;
    n.h = 16;
    return add(parent, n);
  }
  void says(int32_t node, int32_t role, AccessText name, int32_t id = 0) {
    AccessDescription d;
    d.node = node;
    d.id = id;
    d.role = role;
    d.name = std::move(name);
    w.descriptions.push_back(d);
  }
};

std::vector<std::pair<int32_t, AccessText>> roles_and_names(const AccessRecords& r) {
  std::vector<std::pair<int32_t, AccessText>> out;
  for (const AccessRecord& rec : r.records) out.emplace_back(rec.role, rec.name);
  return out;
}

TEST(AccessRecords, PressableBoxesBecomeButtonsUnlessTheyCoverTheWindow) {
  struct Case {
    double w, h;
    // In the 1000 by 800 window the first box is half as wide and half as high, while the second
    // leaves only 20 free each way and counts as covering it. Its press is then ignored and the
    // texts inside speak for themselves.
    bool button;
  } cases[] = {{500, 400, true}, {980, 780, false}};
  for (const Case& c : cases) {
    WindowBuilder b;
    int32_t root = b.box(-1, 1000, 800);
    int32_t press = b.box(root, c.w, c.h, 7, true);
    b.text(press, u"Save");
    b.text(press, u"clip");
    auto r = build_access_records(b.w);
    if (c.button) {
      EXPECT_EQ(roles_and_names(r),
                (std::vector<std::pair<int32_t, AccessText>>{{kRoleButton, u"Save clip"}}))
          << "the texts inside name it and make no records of their own";
      EXPECT_EQ(r.records[0].actions, std::vector<int32_t>{kActionActivate});
    } else {
      EXPECT_EQ(roles_and_names(r), (std::vector<std::pair<int32_t, AccessText>>{
                                        {kRoleText, u"Save"}, {kRoleText, u"clip"}}));
    }
  }
}

TEST(AccessRecords, NamedGroupsLetTextsThroughNamedButtonsDoNot) {
  WindowBuilder b;
  int32_t root = b.box(-1, 1000, 800);
  int32_t group = b.box(root, 300, 100);
  b.says(group, kRoleGroup, u"Tools");
  b.text(group, u"inside group");
  int32_t button = b.box(root, 100, 30, 5);
  b.says(button, kRoleButton, u"Play", 5);
  b.text(button, u"inside button");
  int32_t table = b.box(root, 300, 300);
  // An empty name on a table stays empty: the cell keeps its own record instead of being drawn up
  // into the table's name.
  b.says(table, kRoleTable, u"");
  b.text(table, u"cell");
  b.w.focused_id = 5;
  auto r = build_access_records(b.w);
  EXPECT_EQ(roles_and_names(r),
            (std::vector<std::pair<int32_t, AccessText>>{{kRoleGroup, u"Tools"},
                                                         {kRoleText, u"inside group"},
                                                         {kRoleButton, u"Play"},
                                                         {kRoleTable, u""},
                                                         {kRoleText, u"cell"}}));
  // The parent is an index into the records, so 0 means "Tools", although the group is node 1 in
  // the window.
  EXPECT_EQ(r.records[1].parent, 0);
  EXPECT_EQ(r.records[1].depth, 1);
  EXPECT_TRUE(r.records[2].focused);
  // nodes runs parallel to records and leads back to the window: record 2 came from the button's
  // node.
  EXPECT_EQ(r.nodes[2], button);
}

TEST(AccessRecords, ADescriptionWithoutANameTakesItsSubtreeText) {
  WindowBuilder b;
  int32_t root = b.box(-1, 1000, 800);
  int32_t row = b.box(root, 300, 30);
  b.says(row, 35, u"");
  b.text(row, u"a.mp4");
  int32_t hidden = b.box(row, 10, 10);
  b.says(hidden, kRoleText, u"never read");
  // The hidden mark on the description keeps this name out of the row's text, which joins the
  // other two with one space.
  b.w.descriptions.back().hidden = true;
  b.text(row, u"12 MB");
  EXPECT_EQ(item_tree_text(b.w, row), u"a.mp4 12 MB");
  EXPECT_EQ(build_access_records(b.w).records[0].name, u"a.mp4 12 MB");
}

TEST(AccessRecords, OutsideAModalAndUnderAHiddenAncestorIsInert) {
  WindowBuilder b;
  int32_t page = b.box(-1, 1000, 800);
  int32_t hidden = b.box(page, 200, 200);
  b.w.nodes[size_t(hidden)].hidden = true;
  b.text(hidden, u"under hidden");
  b.text(page, u"page text");
  int32_t dialog = b.box(-1, 400, 300);
  b.text(dialog, u"dialog text");
  int32_t menu = b.box(-1, 100, 100);
  b.text(menu, u"menu from dialog");
  // The fourth field marks the dialog as modal. The menu's third field is 1, the dialog's layer,
  // so the menu stays live with it while the page goes inert.
  b.w.layers = {
      {0, page, 0, false, false}, {1, dialog, 0, true, false}, {2, menu, 1, false, false}};
  auto r = build_access_records(b.w);
  ASSERT_EQ(r.records.size(), 4u);
  std::vector<bool> inert;
  for (const AccessRecord& rec : r.records) inert.push_back(rec.inert);
  // Inert texts still get records, in document order, and only carry the flag.
  EXPECT_EQ(inert, (std::vector<bool>{true, true, false, false}));
}

TEST(AccessRecords, LabelledBoxesAreImagesOrTextsAndDamagedChainsEnd) {
  WindowBuilder b;
  int32_t root = b.box(-1, 1000, 800);
  b.box(root, 16, 16, 0, false, u"Monitor");
  int32_t badge = b.box(root, 60, 16, 0, false, u"Badge");
  b.text(badge, u"App");
  auto r = build_access_records(b.w);
  // A labelled box with no text inside becomes an image; one that holds text becomes a text under
  // its label, and "App" gets no record of its own.
  EXPECT_EQ(roles_and_names(r), (std::vector<std::pair<int32_t, AccessText>>{
                                    {kRoleImage, u"Monitor"}, {kRoleText, u"Badge"}}));
  // A sibling chain that loops back must not hang the walk.
  b.w.nodes[size_t(badge)].next_sibling = 1;
  // The Monitor box is node 1 and the badge node 2, so the chain now runs 1, 2, 1 and on. The
  // order may hold no more entries than there are nodes.
  EXPECT_LE(document_order(b.w).size(), b.w.nodes.size());
  (void)build_access_records(b.w);
}

}  // namespace
}  // namespace ulra
