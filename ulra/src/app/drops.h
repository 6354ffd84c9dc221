#pragma once
// The host's drag-and-drop messages (tag "ulra.drop"): a drag moving over a window tells the
// drop target under the pointer; a drop of files goes to the file routing first, then to a
// receiver at the point, then into the window's inbox; dropped words go into the text field
// under the point.
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "app/files.h"
#include "hostapi/types.h"
#include "json/json.h"

namespace ulra {

struct Tree;
struct WindowTree;

// The view tree's topmost placed node at a window point, by its stable id; a node behind a
// blocking layer answers blocked; none where no node lies.
std::optional<FileServiceHooks::Hit> tree_drop_hit(Tree& tree, double x, double y);
// The stable id of a node's parent, 0 at the top or for a node not in the tree.
int32_t tree_parent_id(Tree& tree, int32_t id);

struct DroppedFile {
  String path;  // never empty
  bool dir = false;
  double size = 0;
  bool operator==(const DroppedFile&) const = default;
};

struct FilesDrop {
  std::vector<int32_t> hit_chain;
  int32_t target = 0;
  double x = 0, y = 0;
  std::vector<DroppedFile> files;
  int32_t frame_count = 0;
  int32_t pick = 0;
};
struct WordsDrop {
  std::vector<int32_t> hit_chain;
  String text;
  int32_t frame_count = 0;
};

// Words dropped on a window-tree text field: where, on which field, and in which frame.
struct PendingTextDrop {
  double x = 0, y = 0;
  int32_t field = 0;
  String text;
  int32_t frame_count = 0;
};

// A window-tree drop zone; nothing registers one yet, so the zone steps find none.
struct DropZone {
  std::function<void(std::optional<std::pair<double, double>>)> over;
  std::function<std::function<void(PickWaiterPtr)>(double x, double y)> accept;
};

// Per window: the hover state, the zones and the inbox the window host takes from.
struct DropState {
  std::optional<int32_t> hovered_target;  // the node whose drop target was given a point
  int32_t hovered_zone = 0;
  std::map<int32_t, DropZone> zones;
  std::optional<FilesDrop> files_drop;
  std::optional<WordsDrop> words_drop;
  std::optional<PendingTextDrop> text_drop;
};
DropState& drop_state();

// What the drop steps read of the window tree; empty ones answer nothing.
struct DropHooks {
  std::function<void()> refresh_hits_now;
  std::function<std::vector<int32_t>(double x, double y)> hit_chain;  // outermost first
  std::function<int32_t(double x, double y)> press_target_at;         // 0 none
  std::function<bool(int32_t id)> is_window_field;
  std::function<int32_t()> frame_count;
  std::function<void()> focus_visible_off;
  std::function<void(int32_t id)> focus_node;  // the focus ring as it is
  std::function<void()> key_epoch;
};
DropHooks& drop_hooks();

// The window-tree ids under a point: the regions enclosing the topmost one, outermost first,
// then its own; empty where nothing is hit.
std::vector<int32_t> window_hit_chain(const WindowTree& w, double x, double y);

// The handler of "ulra.drop".
void parse_drop_message(const String& text);
void on_drop_event(const std::string& type, const JsonValue& message, int32_t window);
void drop_hover(std::optional<std::pair<double, double>> point);
std::vector<DroppedFile> dropped_files_of(const JsonValue& message);
std::vector<int32_t> drop_zones_at(double x, double y);
std::function<void(PickWaiterPtr)> drop_zone_receiver(double x, double y);
void release_pick(int32_t pick);
void keep_files_drop(double x, double y, std::vector<DroppedFile> files, int32_t pick);
void drop_words(int32_t window, double x, double y, const String& text);
// Takes the pending text drop: words dropped in this very frame on a text field go in at the
// drop point as a paste, with the focus there and no focus ring; a stale drop is let go.
// True when the words went in.
bool apply_pending_text_drop();
// 0 inserted, 1 nothing under the point takes it, 2 no view-tree field.
int32_t drop_words_into_field(int32_t window, double x, double y, const String& text);

// Registers the handler and the per-window state (once).
void drop_services_install();
void drop_services_reset();

}  // namespace ulra
