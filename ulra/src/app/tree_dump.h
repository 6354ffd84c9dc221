#pragma once
// The tree text dump: a window's node tree as indented text, one line per node with its kind,
// rectangle and text facts; and the harness reset that brings the window's framework state
// back to a clean slate (also run when a further window closes).
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "hostapi/types.h"
#include "made/part_holders.h"  // reset_pending

namespace ulra {

struct WindowTree;
struct FieldWindow;
struct UiNode;

// What the dump reads of one node.
struct DumpNode {
  int32_t kind = 0;  // 1 text, 7 rich text, 2 list, 3 editor, else a box
  int32_t axis = 0;  // 0 row, else column
  double x = 0, y = 0, w = 0, h = 0;
  String text;
  int32_t lines = 0;
  int32_t id = 0;
  int32_t item = -1;  // list item index, -1 outside lists
  int32_t first_child = -1, next_sibling = -1;
  // An editor's field state: display text and caret; none without one.
  std::optional<std::pair<String, int32_t>> field;
};

std::vector<DumpNode> dump_nodes_of(const WindowTree& window, FieldWindow* fields);
void tree_text_dump(std::string& out, const std::vector<DumpNode>& nodes, int32_t index,
                    int32_t depth);
// The whole window from its root record.
std::string window_text_dump(const WindowTree& window, FieldWindow* fields);
// Quotes a text for diagnostic lines: quote and backslash escaped, \b \t \n \r, other control
// characters as \u{hex}.
std::string quote_text(const String& text);
// The same for UTF-8 text; the delete character is escaped only when asked.
std::string quote_utf8(std::string_view utf8, bool escape_delete);

// Steps of the harness reset that other areas own; empty ones are skipped.
struct TestResetHooks {
  std::function<void()> dispose_made_parts;
  std::function<void()> dispose_watchers;  // the diagnostics' three watchers
  std::function<FieldWindow*()> fields;    // the current window's text fields
};

// ---- state resets ----
// Takes the node out of the per-node field lists (presses, bars, scrolls, placements).
void unlist_text_field(FieldWindow& fields, int32_t node);
// Drops a node's text-field state; the field-set generation moves only when there was one.
void forget_text_field(FieldWindow& fields, int32_t node);
// Every field of the window, then the lists.
void forget_text_fields(FieldWindow& fields);
// Disposes every per-node native object.
void drop_side_objects();
// The retained groups: every group goes to the list the next present drops.
void release_retained_groups();
TestResetHooks& test_reset_hooks();
void test_reset();

}  // namespace ulra
