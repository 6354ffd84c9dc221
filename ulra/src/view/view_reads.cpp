/*
 * Answers where a node was laid and how big, and hands each answer, even an empty one, to an
 * optional hook shared by the whole program. `laid_rect` wraps `laid_rect_unread`, which skips the
 * hook, so a check can read the box without reporting itself. The place text is built only when a
 * hook is set.
 */
#include "view/view_reads.h"

namespace ulra {

ViewReadHooks& view_read_hooks() {
  static ViewReadHooks h;
  return h;
}

std::string read_place(const std::source_location& loc) {
  std::string file = loc.file_name();
  // The place names the reading file as the sources name it, from its module down.
  for (const char* root : {"glintrove/src/", "zq/src/", "ulra/src/"})
    if (size_t at = file.rfind(root); at != std::string::npos) {
      // Cuts at the last occurrence of the root, so a checkout folder of the same name higher up
      // does not matter.
      file = file.substr(at);
      break;
    }
  return file + ":" + std::to_string(loc.line());
}

std::optional<Rect> laid_rect_unread(View v) {
  if (!node_alive(v) || !v.tree->is_root_path(v.slot)) return std::nullopt;
  const Node& n = v.tree->node(v.slot);
  PlacedBox b = v.tree->window_rect(v.slot, false);
  return Rect{b.x, b.y, n.layout.width, n.layout.height};
}

std::optional<Rect> laid_rect(View v, std::source_location loc) {
  std::optional<Rect> r = laid_rect_unread(v);
  if (ViewReadHooks& h = view_read_hooks(); h.laid_rect) h.laid_rect(v, r, read_place(loc));
  return r;
}

std::optional<LaidSize> laid_size(View v, std::source_location loc) {
  std::optional<LaidSize> s;
  if (node_alive(v) && v.tree->is_root_path(v.slot)) s = v.laid_size_now();
  if (ViewReadHooks& h = view_read_hooks(); h.laid_size) h.laid_size(v, s, read_place(loc));
  return s;
}

}  // namespace ulra
