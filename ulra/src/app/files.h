#pragma once
// Files, drops, paste and picks: the host's file and clipboard answers turned into framework
// values and delivered where the user meant them, plus the small codecs for host data.
//
// Files travel by path. Their contents are read only when asked (`picked_file_bytes`), capped,
// and only from regular files: a dropped folder, FIFO or device never blocks or fills memory.
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "hostapi/types.h"
#include "signals/signal.h"

namespace ulra {

struct TextField;
struct FieldWindow;

// ---- codecs ----
int32_t base64_value(char32_t c);
std::string base64_encode(const Bytes& bytes);
Bytes base64_decode(std::u16string_view text);
Bytes base64_decode(std::string_view text);
std::string hex_encode(const Bytes& bytes);
std::string bytes_fnv_hex(const Bytes& bytes);
// A slice is a whole number when it holds digits, optionally after a leading minus; else -1.
int64_t pick_decimal(std::u16string_view slice);

// ---- records ----
struct DroppedEntry {
  String path;
};
struct PickJob {
  int32_t id = 0;
};
struct PickedFile {
  String name;
  Bytes bytes;  // what the host handed over; empty when the file travels by path
  int64_t number = 0;
  double size = 0;
  String path;
  bool operator==(const PickedFile&) const = default;
};
// The most a file's contents are read into memory.
inline constexpr size_t kPickedFileCap = size_t(64) << 20;
// The file's bytes: those the host gave, else read from its path when it is a regular file of
// at most cap bytes (larger or other files answer empty bytes).
Bytes picked_file_bytes(const PickedFile& file, size_t cap = kPickedFileCap);

struct PickWaiter {
  std::vector<PickJob> jobs;
  std::vector<std::optional<std::vector<PickedFile>>> results;
  Signal<std::optional<std::vector<PickedFile>>> files{std::nullopt};
  // The reply of job i; answers false while the job has no answer yet.
  bool complete(size_t i, const std::function<void(const std::vector<PickedFile>&)>& on_done);
};
using PickWaiterPtr = std::shared_ptr<PickWaiter>;

// Where dropped things go; view code registers a node as a drop target.
struct DropTarget {
  struct FieldPart {
    int32_t field = 0;  // the node id of the field that takes dropped paths as text
  };
  struct PathsPart {
    std::function<std::optional<int32_t>()> owner;  // the owning field's node id, or none
    std::function<void(const std::vector<DroppedEntry>&)> handler;
    std::function<bool()> accepts;
  };
  struct PicksPart {
    std::function<std::optional<int32_t>()> owner;
    std::function<void(const std::vector<PickedFile>&)> on_done;
    std::function<bool()> accepts;
  };
  struct PointPart {
    std::function<void(std::optional<std::pair<double, double>>)> over;
    std::function<std::function<void(PickWaiterPtr)>(double x, double y)> take;
  };
  std::optional<FieldPart> field;
  std::optional<PathsPart> paths;
  std::optional<PicksPart> picks;
  std::optional<PointPart> point;
};
// By node id; a global of the current window.
extern std::map<int32_t, DropTarget> drop_targets;
void set_drop_target(int32_t node, DropTarget target);
void clear_drop_target(int32_t node);

// A field's handler of pasted files (a picture comes as one file "image.png"), by node id.
using PasteItemsFn = std::function<void(const std::vector<PickedFile>&)>;
extern std::map<int32_t, PasteItemsFn> paste_items_handlers;

// What the routing reads of the window; installed by the window host, replaced in tests.
struct FileServiceHooks {
  struct Hit {
    bool blocked = false;
    int32_t node = 0;
  };
  std::function<std::optional<Hit>(double x, double y)> hit;
  std::function<int32_t(int32_t node)> parent;  // 0 at the top
  std::function<FieldWindow*()> fields;         // the current window's fields
  std::function<void(int32_t node)> focus_field;
  std::function<void()> focus_ring_off;
  std::function<double()> now;
};
FileServiceHooks& file_service_hooks();

// ---- routing ----
// {field node or none, node} under the point; {none, none} behind a blocking layer.
std::optional<std::pair<std::optional<int32_t>, std::optional<int32_t>>> node_at_point(double x,
                                                                                       double y);
const DropTarget* find_up_registered(int32_t node,
                                     const std::function<bool(const DropTarget&)>& test);
struct DropAt {
  const DropTarget::PointPart* point = nullptr;
  int32_t node = 0;  // the node whose entry holds the point part
  bool hit = false;
};
DropAt drop_target_at(double x, double y);
// 0 taken, 1 a blocking layer covers the point, 2 nothing took it (the pick is kept).
int32_t on_files_dropped(int32_t window, double x, double y,
                         const std::vector<DroppedEntry>& entries, int32_t pick);
String join_dropped_paths(const std::vector<DroppedEntry>& entries);
void insert_dropped_text(int32_t window, int32_t field_node, const String& text);

// ---- picks ----
std::optional<std::vector<PickedFile>> take_picked_files(PickJob job);
PickWaiterPtr await_pick(const std::vector<PickJob>& jobs, const std::string& label,
                         std::function<void(const std::vector<PickedFile>&)> on_done);

// ---- paste ----
struct ClipboardSnapshot {
  String text;
  int32_t picture_state = 0;  // 0 none, 1 PNG, 2 too large, 3 unreadable
  Bytes png;
  std::vector<PickedFile> files;  // name and bytes
};
std::optional<ClipboardSnapshot> take_paste_snapshot(int32_t snap);
// A paste begun for a field: a snapshot still pending for the window is freed first.
void begin_field_paste(FieldWindow& window, int32_t field_node, int32_t snap);
// Completion channel 9.
void apply_paste_snapshot(double time);
void field_deliver_changes(TextField& field);

// Installs the paste step into the completion dispatch (once).
void file_services_install();
void file_services_reset();

}  // namespace ulra
