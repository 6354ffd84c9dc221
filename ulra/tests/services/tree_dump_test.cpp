// The tree text dump of a fixed tree.
#include <gtest/gtest.h>

#include "ui/app/services/tree_dump.h"

namespace ulra {
namespace {

TEST(TreeDump, AFixedTreeGivesItsExpectedText) {
  auto box = [](int32_t kind, int32_t axis, double x, double y, double w, double h) {
    DumpNode d;
    d.kind = kind;
    d.axis = axis;
    d.x = x;
    d.y = y;
    d.w = w;
    d.h = h;
    return d;
  };
  std::vector<DumpNode> n = {box(0, 1, 0, 0, 800, 600),    box(0, 0, 10.5, 20.4, 200, 30),
                             box(1, 0, 10, 20, 80.49, 17), box(3, 0, 90, 20, 100, 30),
                             box(2, 0, 0, 60, 800, 540),   box(3, 0, 0, 60, 800, 20)};
  n[0].first_child = 1;
  n[1].first_child = 2;
  n[1].next_sibling = 4;
  n[2].text = u"say \"hi\"\nnow\t!";
  n[2].lines = 2;
  n[2].next_sibling = 3;
  n[3].field = std::make_pair(String(u"abc"), 2);
  n[4].first_child = 5;
  n[5].item = 4;
  std::string out;
  tree_text_dump(out, n, 0, 0);
  EXPECT_EQ(out,
            "col 0,0 800x600\n"
            "  row 11,20 200x30\n"
            "    text 10,20 80x17 \"say \\\"hi\\\"\\nnow\\t!\" lines=2\n"
            "    editor 90,20 100x30 \"abc\" caret=2\n"
            "  list 0,60 800x540\n"
            "    editor 0,60 800x20 item=4\n");
  std::string none;
  tree_text_dump(none, n, 9, 0);
  EXPECT_TRUE(none.empty());
  EXPECT_EQ(quote_text(u"a\x01"), "\"a\\u{1}\"");
}

}  // namespace
}  // namespace ulra
