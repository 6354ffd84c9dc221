/*
 * Writes a window's node records as indented text, and clears the window's framework state for the
 * harness. The dump has two steps: dump_nodes_of copies the records into plain DumpNodes, and
 * tree_text_dump walks those by their child and sibling links without touching the window. The
 * reset starts at test_reset, which clears text fields from the whole set down to the single node
 * and takes from TestResetHooks the steps that are set elsewhere.
 */
#include "app/tree_dump.h"

#include <cmath>
#include <cstdio>

#include "field/field_window.h"
#include "field/text_field.h"
#include "hostapi/host_text.h"
#include "input/channels.h"
#include "rides/rides.h"
#include "runtime/input.h"
#include "text/text_layout.h"
#include "window/frame_marks.h"
#include "window/side_tables.h"
#include "window/window_tree.h"
#include "window_host/window_host.h"

namespace ulra {

namespace {

// Adds a half and rounds down, so 2.5 gives 3 and -2.5 gives -2, where std::round would give -3.
std::string whole(double v) {
  // Halves upward.
  return std::to_string(static_cast<long long>(std::floor(v + 0.5)));
}

}  // namespace

std::string quote_utf8(std::string_view u, bool escape_delete) {
  std::string out = "\"";
  // The byte must be unsigned: as a signed char, the bytes of a multi-byte UTF-8 character would
  // be negative and pass the test for control characters. As it is they are copied unchanged.
  for (unsigned char c : u) {
    switch (c) {
      case '"':
        out += "\\\"";
        break;
      case '\\':
        out += "\\\\";
        break;
      case 0x08:
        out += "\\b";
        break;
      case 0x09:
        out += "\\t";
        break;
      case 0x0A:
        out += "\\n";
        break;
      case 0x0D:
        out += "\\r";
        break;
      default:
        if (c < 0x20 || (escape_delete && c == 0x7F)) {
          char buf[12];
          std::snprintf(buf, sizeof buf, "\\u{%x}", c);
          out += buf;
        } else {
          out += static_cast<char>(c);
        }
    }
  }
  out += '"';
  return out;
}

std::string quote_text(const String& text) { return quote_utf8(host_text::to_utf8(text), true); }

void tree_text_dump(std::string& out, const std::vector<DumpNode>& nodes, int32_t index,
                    int32_t depth) {
  // A walk with its own stack: deep trees do not run out of call stack.
  std::vector<std::pair<int32_t, int32_t>> stack{{index, depth}};
  while (!stack.empty()) {
    auto [i, d] = stack.back();
    stack.pop_back();
    // An index outside the list writes nothing, so a start index of -1 is harmless.
    if (i < 0 || i >= static_cast<int32_t>(nodes.size())) continue;
    const DumpNode& n = nodes[static_cast<size_t>(i)];
    out.append(static_cast<size_t>(d) * 2, ' ');
    switch (n.kind) {
      case 1:
        out += "text";
        break;
      case 7:
        out += "rich";
        break;
      case 2:
        out += "list";
        break;
      case 3:
        out += "editor";
        break;
      default:
        out += n.axis == 0 ? "row" : "col";
    }
    out += " " + whole(n.x) + "," + whole(n.y) + " " + whole(n.w) + "x" + whole(n.h);
    if (n.kind == 1 || n.kind == 7)
      out += " " + quote_text(n.text) + " lines=" + std::to_string(n.lines);
    if (n.kind == 3 && n.field)
      out += " " + quote_text(n.field->first) + " caret=" + std::to_string(n.field->second);
    if (n.item >= 0) out += " item=" + std::to_string(n.item);
    out += '\n';
    std::vector<int32_t> children;
    // The guard ends the collecting if the sibling links run in a circle.
    for (int32_t c = n.first_child, guard = 0;
         c >= 0 && c < static_cast<int32_t>(nodes.size()) && guard < 1000000; ++guard) {
      children.push_back(c);
      c = nodes[static_cast<size_t>(c)].next_sibling;
    }
    // Pushed last to first because the stack hands back the newest entry: the first child is
    // written next, with everything below it, before its sibling.
    for (auto it = children.rbegin(); it != children.rend(); ++it) stack.emplace_back(*it, d + 1);
  }
}

std::vector<DumpNode> dump_nodes_of(const WindowTree& window, FieldWindow* fields) {
  std::vector<DumpNode> out;
  out.reserve(window.nodes.size());
  for (const auto& p : window.nodes) {
    DumpNode d;
    if (p) {
      const UiNode& n = *p;
      // Any other kind becomes 0, which the dump writes as row or col according to the axis.
      d.kind = n.kind == 1 ? 1 : n.kind == 7 ? 7 : n.kind == 2 ? 2 : n.kind == 3 ? 3 : 0;
      d.axis = n.axis;
      d.x = n.x;
      d.y = n.y;
      d.w = n.laid_width;
      d.h = n.laid_height;
      d.text = n.text;
      // The text as placed goes before the cached layout; a node with neither reports 0 lines.
      const auto& layout = n.placed_text ? n.placed_text : n.text_layout_cache;
      d.lines = layout ? static_cast<int32_t>(layout->line_count()) : 0;
      d.id = n.key_id;
      d.first_child = n.first_child;
      d.next_sibling = n.next_sibling;
      // Without a field window, a key or a listed field, the entry stays empty and the editor's
      // line ends after its rectangle.
      if (d.kind == 3 && fields && n.key_id != 0) {
        if (TextField* f = fields->field(n.key_id)) d.field = {f->display_text(), f->caret};
      }
    }
    // Empty slots are pushed too, since first_child and next_sibling are slot numbers and must
    // still fit the copied list.
    out.push_back(std::move(d));
  }
  return out;
}

std::string window_text_dump(const WindowTree& window, FieldWindow* fields) {
  std::string out;
  if (window.nodes.empty()) return out;
  tree_text_dump(out, dump_nodes_of(window, fields), 0, 0);
  return out;
}

TestResetHooks& test_reset_hooks() {
  static TestResetHooks h;
  return h;
}

void unlist_text_field(FieldWindow& w, int32_t node) {
  // The timer is cancelled before the entry holding it is erased.
  auto p = w.presses.find(node);
  if (p != w.presses.end()) {
    p->second.cancel_timer();
    w.presses.erase(p);
  }
  w.bars.erase(node);
  w.scrolls.erase(node);
  w.placements.erase(node);
}

void forget_text_field(FieldWindow& w, int32_t node) {
  unlist_text_field(w, node);
  if (w.fields.count(node)) {
    w.remove_field(node);
    w.fields_version.set(w.fields_version.untracked() + 1);
  }
  // Done even when the node had no field entry, so that focus and hover do not go on naming it; 0
  // stands for none.
  if (w.focused_id == node) w.focused_id = 0;
  if (w.hovered_field == node) w.hovered_field = 0;
}

void forget_text_fields(FieldWindow& w) {
  // The ids are copied first, because forgetting a field changes the map being walked.
  std::vector<int32_t> nodes;
  for (const auto& [node, field] : w.fields) nodes.push_back(node);
  for (int32_t node : nodes) forget_text_field(w, node);
  // What is left are presses on nodes without a field. They go one by one rather than by clear(),
  // since each has a timer to cancel.
  std::vector<int32_t> listed;
  for (const auto& [node, press] : w.presses) listed.push_back(node);
  for (int32_t node : listed) unlist_text_field(w, node);
  w.bars.clear();
  w.scrolls.clear();
  w.placements.clear();
}

void drop_side_objects() {
  for (const NodeId& n : side_objects.entries()) drop_side_object(n);
}

void release_retained_groups() { drop_all_rides(); }

void test_reset() {
  TestResetHooks& h = test_reset_hooks();
  if (h.dispose_made_parts) h.dispose_made_parts();
  reset_ui_state();
  reset_touch();
  // Skipped when the hook is unset or there is no field window at present.
  if (FieldWindow* f = h.fields ? h.fields() : nullptr) forget_text_fields(*f);
  release_retained_groups();
  drop_side_objects();
  if (h.dispose_watchers) h.dispose_watchers();
  modifiers_signal().set(0);
}

}  // namespace ulra
