/*
 * Turns one JSON message from the host into calls on whatever lies under the pointer, first in the
 * view tree and then in the window tree. parse_drop_message chooses the window and switches to it,
 * on_drop_event branches on the message type, and the later steps share live_drop_state, which
 * holds the hover and the drops still waiting to be taken. View-tree routing comes from app/files,
 * where an answer of 2 lets the window tree try. Each pick number has to end with a receiver, in
 * the inbox or released, or the host would go on holding it. The drop steps reach the window tree
 * through drop_hooks(), and an unset hook reads as zero, empty or false.
 */
#include "app/drops.h"

#include <cmath>

#include "app/windows.h"
#include "field/field_window.h"
#include "field/text_field.h"
#include "hostapi/host.h"
#include "hostapi/host_text.h"
#include "json/json.h"
#include "runtime/hostcall.h"
#include "runtime/system.h"
#include "view/tree.h"
#include "window/side_tables.h"
#include "window/window_state.h"
#include "window_input/hit_regions.h"

namespace ulra {

namespace {

// The live window's drop zones and hover; each window keeps its own (registered below).
DropState live_drop_state;
bool g_installed = false;

// Message numbers arrive as doubles, and casting one outside the int32 range is undefined, so the
// ends are clamped first. The fraction is cut toward zero: 3.9 gives 3, -3.9 gives -3, and NaN or
// infinity gives 0.
int32_t whole_of(double v) {
  if (!std::isfinite(v)) return 0;
  if (v >= 2147483647.0) return 2147483647;
  if (v <= -2147483648.0) return -2147483647 - 1;
  return static_cast<int32_t>(std::trunc(v));
}

FieldWindow* fields() {
  FileServiceHooks& h = file_service_hooks();
  return h.fields ? h.fields() : nullptr;
}

double now_time() {
  FileServiceHooks& h = file_service_hooks();
  return h.now ? h.now() : 0.0;
}

void key_epoch() {
  if (drop_hooks().key_epoch) drop_hooks().key_epoch();
}

void refresh_hits() {
  if (drop_hooks().refresh_hits_now) drop_hooks().refresh_hits_now();
}

int32_t press_target(double x, double y) {
  return drop_hooks().press_target_at ? drop_hooks().press_target_at(x, y) : 0;
}

bool window_field(int32_t id) {
  return id != 0 && drop_hooks().is_window_field && drop_hooks().is_window_field(id);
}

std::vector<int32_t> chain_at(double x, double y) {
  return drop_hooks().hit_chain ? drop_hooks().hit_chain(x, y) : std::vector<int32_t>{};
}

int32_t frame_count() { return drop_hooks().frame_count ? drop_hooks().frame_count() : 0; }

void tell_target(int32_t node, std::optional<std::pair<double, double>> point) {
  auto it = drop_targets.find(node);
  if (it == drop_targets.end() || !it->second.point || !it->second.point->over) return;
  // The callback is copied before the call, because it may clear or replace its own registration
  // and would otherwise destroy the function that is running.
  auto over = it->second.point->over;
  over(point);
}

void tell_zone(int32_t id, std::optional<std::pair<double, double>> point) {
  auto it = live_drop_state.zones.find(id);
  if (it == live_drop_state.zones.end() || !it->second.over) return;
  auto over = it->second.over;
  over(point);
}

void file_drop(int32_t window, const JsonValue& m) {
  // The drag is over once files land, so the hovered target and zone get their leaving call before
  // any handler sees the files.
  drop_hover(std::nullopt);
  int32_t pick = whole_of(json_get_number(m, "pick"));
  double x = json_get_number(m, "x"), y = json_get_number(m, "y");
  std::vector<DroppedFile> files = dropped_files_of(m);
  refresh_hits();
  std::vector<DroppedEntry> entries;
  entries.reserve(files.size());
  for (const DroppedFile& f : files) entries.push_back(DroppedEntry{f.path});
  // Answers 0 and 1 mean that the pick has already been dealt with there; after 2 it is still ours
  // to pass on or release.
  int32_t r = on_files_dropped(window, x, y, entries, pick);
  if (r == 0 || r == 1) {
    key_epoch();
    return;
  }
  // Files on a window-tree text field skip the receivers and go to the inbox, where the window
  // host finds the field as the drop's target.
  bool into_field = !files.empty() && window_field(press_target(x, y));
  if (!into_field) {
    std::function<void(PickWaiterPtr)> receiver;
    DropAt at = drop_target_at(x, y);
    if (at.point && at.point->take) receiver = at.point->take(x, y);
    if (!receiver) receiver = drop_zone_receiver(x, y);
    if (receiver) {
      host_call([pick](Host& h) { return h.pick_count(pick); });
      // The waiter takes over the pick here, so this path must neither release it nor keep it in
      // the inbox.
      receiver(await_pick({PickJob{pick}}, "files dropped", nullptr));
      return;
    }
  }
  // A drop is worth keeping with either a pick or a list of paths; with neither there is nothing
  // for the window host to take.
  if (pick > 0 || !files.empty()) {
    keep_files_drop(x, y, std::move(files), pick);
  } else {
    release_pick(pick);
  }
  key_epoch();
}

}  // namespace

std::optional<FileServiceHooks::Hit> tree_drop_hit(Tree& t, double x, double y) {
  int32_t top = -1;
  // Drawing order: the last box that holds the point lies on top.
  t.each_placed_all(
      [&](int32_t slot, const PaintedRecord& box, double bx, double by, double, double scale) {
        // Sizes are scaled but the origin is not, and the right and bottom edges lie outside. A
        // box at 10 with width 50 and scale 2 covers 10 up to, but not including, 110.
        if (x < bx || y < by || x >= bx + scale * box.width || y >= by + scale * box.height) return;
        top = slot;
      });
  if (top < 0) return std::nullopt;
  // A blocked hit is still a hit: it carries id 0 and keeps the drop from falling through to what
  // lies behind.
  if (t.is_blocked(top) || !t.in_top_layer(top, false)) return FileServiceHooks::Hit{true, 0};
  return FileServiceHooks::Hit{false, stable_id_of(NodeId{top, t.node(top).generation})};
}

int32_t tree_parent_id(Tree& t, int32_t id) {
  auto it = node_by_stable_id.find(id);
  // The id can outlive its node, so the handle is checked for being live before its slot is read.
  if (it == node_by_stable_id.end() || !t.is_live(it->second)) return 0;
  int32_t p = t.node(it->second.slot).parent;
  if (p < 0 || p >= t.size() || !t.node(p).alive) return 0;
  return stable_id_of(NodeId{p, t.node(p).generation});
}

std::vector<int32_t> window_hit_chain(const WindowTree& w, double x, double y) {
  std::vector<int32_t> out;
  // The index is checked against hit_ids because it is used to read from it; a miss gives an empty
  // chain.
  int32_t index = hit_all_at(w, x, y);
  if (index < 0 || static_cast<size_t>(index) >= w.hit_ids.size()) return out;
  collect_region_ancestors(w, index, out);
  out.push_back(w.hit_ids[static_cast<size_t>(index)]);
  return out;
}

DropState& drop_state() { return live_drop_state; }

DropHooks& drop_hooks() {
  static DropHooks h;
  return h;
}

std::vector<DroppedFile> dropped_files_of(const JsonValue& m) {
  std::vector<DroppedFile> out;
  const JsonValue* paths = m.find_array("paths");
  if (!paths) return out;
  for (const JsonValue& item : paths->items) {
    // Items that are not objects or have no path are skipped one by one, so a bad entry does not
    // lose the rest. A missing "dir" reads as false and a missing "size" as 0.
    if (!item.is_object()) continue;
    const JsonValue* path = item.find_string("path");
    if (!path || path->text.empty()) continue;
    DroppedFile f;
    f.path = host_text::from_utf8(path->text);
    const JsonValue* dir = item.find_bool("dir");
    f.dir = dir && dir->boolean;
    const JsonValue* size = item.find_number("size");
    f.size = size ? size->number : 0;
    out.push_back(std::move(f));
  }
  return out;
}

void parse_drop_message(const String& text) {
  std::optional<JsonValue> parsed = parse_json(host_text::to_utf8(text));
  // Text that does not parse becomes a JSON null, so the code below has one kind of value to read.
  JsonValue m = parsed ? std::move(*parsed) : JsonValue::null();
  std::string type = json_get_string(m, "type");
  int32_t wid = whole_of(json_get_number(m, "wid"));
  // Window 0 always counts as open; a higher id has to be in window_contents, and a negative one
  // never is open.
  bool open = wid == 0 || (wid > 0 && window_contents.count(wid) != 0);
  if (!open) {
    // Nothing will read the dropped files of a window that is gone.
    if (type == "drop") release_pick(whole_of(json_get_number(m, "pick")));
    return;
  }
  // The handlers work on live_drop_state, so the message has to run with its own window made
  // current.
  run_as_window(wid, [&] { on_drop_event(type, m, wid); });
}

void on_drop_event(const std::string& type, const JsonValue& m, int32_t window) {
  if (type == "over") {
    drop_hover(std::make_pair(json_get_number(m, "x"), json_get_number(m, "y")));
  } else if (type == "drop") {
    file_drop(window, m);
  } else if (type == "words") {
    drop_hover(std::nullopt);
    const JsonValue* text = m.find_string("text");
    // Empty words end the hover but insert nothing.
    if (text && !text->text.empty())
      drop_words(window, json_get_number(m, "x"), json_get_number(m, "y"),
                 host_text::from_utf8(text->text));
  } else {
    // Any other type, such as a drag that left the window, only ends the hover.
    drop_hover(std::nullopt);
  }
}

// Compares what lies under the new point with what was hovered before. Moving from node 5 to node
// 8 tells 5 that the drag is gone and then gives 8 the point; staying on 8 just sends the next
// point. Without a point, both the target and the zone are left.
void drop_hover(std::optional<std::pair<double, double>> point) {
  std::optional<int32_t> target;
  bool node_under = false;
  if (point) {
    DropAt at = drop_target_at(point->first, point->second);
    node_under = at.hit;
    if (at.point) target = at.node;
  }
  if (live_drop_state.hovered_target && (!target || *live_drop_state.hovered_target != *target)) {
    int32_t old = *live_drop_state.hovered_target;
    // Cleared before the callback runs, so a handler that looks at the state no longer finds the
    // old target there.
    live_drop_state.hovered_target.reset();
    tell_target(old, std::nullopt);
  }
  live_drop_state.hovered_target = target;
  if (target && point) tell_target(*target, point);
  int32_t zone = 0;
  // Zones count only where the view tree has nothing at all; even a node without a drop target, or
  // a blocking layer, hides them.
  if (point && !node_under) {
    std::vector<int32_t> zones = drop_zones_at(point->first, point->second);
    if (!zones.empty()) zone = zones.front();
  }
  if (live_drop_state.hovered_zone != 0 && live_drop_state.hovered_zone != zone)
    tell_zone(live_drop_state.hovered_zone, std::nullopt);
  live_drop_state.hovered_zone = zone;
  if (zone != 0 && point) tell_zone(zone, point);
}

std::vector<int32_t> drop_zones_at(double x, double y) {
  std::vector<int32_t> out;
  if (live_drop_state.zones.empty()) return out;
  std::vector<int32_t> chain = chain_at(x, y);
  // The chain runs from the outermost region inward, so it is walked backwards to put the
  // innermost zone first. With zones 1 and 9, the chain 1, 4, 9 gives 9, 1.
  for (auto it = chain.rbegin(); it != chain.rend(); ++it)
    if (live_drop_state.zones.count(*it)) out.push_back(*it);
  return out;
}

std::function<void(PickWaiterPtr)> drop_zone_receiver(double x, double y) {
  for (int32_t id : drop_zones_at(x, y)) {
    auto it = live_drop_state.zones.find(id);
    // Each zone is looked up again because an earlier accept call may have removed it. A zone that
    // answers with no receiver passes the drop to the one around it.
    if (it == live_drop_state.zones.end() || !it->second.accept) continue;
    if (auto receiver = it->second.accept(x, y)) return receiver;
  }
  return nullptr;
}

void release_pick(int32_t pick) {
  host_call([pick](Host& h) {
    h.pick_free(pick);
    return 0;
  });
}

void keep_files_drop(double x, double y, std::vector<DroppedFile> files, int32_t pick) {
  // A drop the window host has not taken yet gives way to the newer one; its files are let go.
  if (live_drop_state.files_drop && live_drop_state.files_drop->pick > 0 &&
      live_drop_state.files_drop->pick != pick)
    release_pick(live_drop_state.files_drop->pick);
  FilesDrop d;
  d.hit_chain = chain_at(x, y);
  d.target = press_target(x, y);
  d.x = x;
  d.y = y;
  d.files = std::move(files);
  d.frame_count = frame_count();
  d.pick = pick;
  live_drop_state.files_drop = std::move(d);
  key_epoch();
}

int32_t drop_words_into_field(int32_t window, double x, double y, const String& text) {
  auto r = node_at_point(x, y);
  if (!r) return 2;
  auto [field, node] = *r;
  int32_t target = 0;
  if (field) {
    // Only a field hit directly has its position set from the point; a field reached through an
    // enclosing drop target takes the text where it stands.
    if (FieldWindow* w = fields()) nudge_field_at(*w, *field, x, y, now_time());
    target = *field;
  } else if (node) {
    const DropTarget* t =
        find_up_registered(*node, [](const DropTarget& d) { return d.field.has_value(); });
    if (!t) return 2;
    target = t->field->field;
  } else {
    return 1;
  }
  insert_dropped_text(window, target, text);
  return 0;
}

void drop_words(int32_t window, double x, double y, const String& text) {
  refresh_hits();
  // Older words nobody took are dropped, even when the new ones go straight into a field.
  live_drop_state.words_drop.reset();
  // Only 2 moves on to the window tree. After 1 a blocking layer lies under the point, and the
  // words are let go.
  if (drop_words_into_field(window, x, y, text) == 2) {
    int32_t id = press_target(x, y);
    FieldWindow* w = fields();
    TextField* f = w && window_field(id) ? w->field(id) : nullptr;
    if (f) {
      // Made in this frame, so it goes in at once.
      live_drop_state.text_drop = PendingTextDrop{x, y, id, text, frame_count()};
      apply_pending_text_drop();
    } else {
      live_drop_state.words_drop = WordsDrop{chain_at(x, y), text, frame_count()};
    }
  }
  key_epoch();
}

bool apply_pending_text_drop() {
  // Taken out of the state before any check, so a drop is tried once at most, whether or not it
  // can be applied.
  std::optional<PendingTextDrop> d = std::move(live_drop_state.text_drop);
  live_drop_state.text_drop.reset();
  if (!d || d->text.empty() || d->frame_count != frame_count()) return false;
  FieldWindow* w = fields();
  TextField* f = w && window_field(d->field) ? w->field(d->field) : nullptr;
  if (f == nullptr) return false;
  DropHooks& h = drop_hooks();
  if (h.focus_visible_off) h.focus_visible_off();
  if (h.focus_node) h.focus_node(d->field);
  const double t = now_time();
  nudge_field_at(*w, d->field, d->x, d->y, t);
  // Handlers run inside the edit and may remove the field, so this reference keeps it alive until
  // the edit returns.
  TextFieldPtr keep = f->shared_from_this();
  keep->edit(8, d->text, 0, 0, t);
  fields_changed(*w);
  return true;
}

void drop_services_install() {
  if (g_installed) return;
  g_installed = true;
  // Every window starts from an empty DropState made by this factory.
  register_window_state(state_entry_new<DropState>(live_drop_state, [] { return DropState{}; }));
  on_message(u"ulra.drop", [](const String& text, const Bytes&) { parse_drop_message(text); });
}

void drop_services_reset() {
  live_drop_state = DropState{};
  drop_hooks() = DropHooks{};
  g_installed = false;
}

}  // namespace ulra
