/*
 * Runs further windows by making one window's state current at a time. open_window gets an id from
 * the host and files the content text under it; the root view is built later, when activate_window
 * makes that id current and passes the text to the opener. Closing by app code and closing
 * reported by the host both end in window_closed, which empties the window's state and then tells
 * the listeners. window_services_install supplies the default hooks that mounting and emptying go
 * through.
 */
#include "app/windows.h"

#include <charconv>
#include <cmath>
#include <optional>

#include "app/tree_dump.h"
#include "field/field_window.h"
#include "hostapi/host.h"
#include "hostapi/host_text.h"
#include "hostapi/plain_facades.h"
#include "input/channels.h"
#include "json/json.h"
#include "layout/layout_node.h"
#include "paint/frame_out.h"
#include "paint/images.h"
#include "paint/shape.h"
#include "rides/rides.h"
#include "runtime/app.h"
#include "runtime/event_scope.h"
#include "runtime/input.h"
#include "runtime/window_tables.h"
#include "view/tree.h"
#include "window/frame_state.h"
#include "window/window_state.h"
#include "window/window_tree.h"
#include "window_host/paint_pass.h"
#include "window_host/window_host.h"

namespace ulra {

// An id counts as an open further window exactly while it has an entry here, so the entry is also
// what stops a second close. The main window, 0, gets no entry and is tested for separately.
std::map<int32_t, String> window_contents;
std::map<int32_t, std::shared_ptr<Tree>>& window_trees =
    *new std::map<int32_t, std::shared_ptr<Tree>>;

namespace {

WindowOpener g_opener;
WindowThemeHook g_theme_hook;
std::vector<std::function<void(int32_t)>> g_closed_listeners;
// Closes the app asked the host for whose report has not come yet: the report of an old
// window must not close a new one the host gave the same id meanwhile.
std::map<int32_t, int32_t> g_awaited_close_reports;
bool g_windows_installed = false;

// Whole numbers up to 2^53 are written as integers, so 800.0 gives 800; others take the shortest
// text that reads back the same, so 0.5 stays 0.5. That text needs at most 24 characters, well
// within the buffer.
void json_number(std::string& out, double v) {
  if (std::isfinite(v) && v == std::floor(v) && std::fabs(v) <= 9007199254740992.0) {
    out += std::to_string(static_cast<long long>(v));
    return;
  }
  char buf[40];
  auto r = std::to_chars(buf, buf + sizeof buf, v);
  out.append(buf, r.ptr);
}

void json_string(std::string& out, const String& s) {
  write_json_string(out, host_text::to_utf8(s));
}

// The opening brace must already be in out: a length above 1 means a member precedes this one and
// a comma is due. The key is not escaped, so pass plain literals only.
void member(std::string& out, const char* key) {
  if (out.size() > 1) out += ',';
  out += '"';
  out += key;
  out += "\":";
}

}  // namespace

WindowSpec::WindowSpec(String role_, String title_, double w_, double h_, double min_w_,
                       double min_h_, int32_t inset_, String what_)
    : role(std::move(role_)),
      title(std::move(title_)),
      w(w_),
      h(h_),
      min_w(min_w_),
      min_h(min_h_),
      inset(inset_),
      what(std::move(what_)) {}

// Absent values are left out rather than written as defaults: empty strings, sizes not above 0
// (NaN included) and an inset of -1. A spec with only w = 640 gives {"w":640}, and an empty one
// gives {}.
std::string window_spec_json(const WindowSpec& s) {
  std::string out = "{";
  if (!s.role.empty()) {
    member(out, "role");
    json_string(out, s.role);
  }
  if (!s.title.empty()) {
    member(out, "title");
    json_string(out, s.title);
  }
  if (s.w > 0) member(out, "w"), json_number(out, s.w);
  if (s.h > 0) member(out, "h"), json_number(out, s.h);
  if (s.min_w > 0) member(out, "minW"), json_number(out, s.min_w);
  if (s.min_h > 0) member(out, "minH"), json_number(out, s.min_h);
  if (s.inset != -1) {
    member(out, "inset");
    out += s.inset != 0 ? "true" : "false";
  }
  if (!s.what.empty()) {
    member(out, "what");
    json_string(out, s.what);
  }
  out += '}';
  return out;
}

WindowServiceHooks& window_service_hooks() {
  static WindowServiceHooks h;
  return h;
}

void set_window_opener(WindowOpener opener, WindowThemeHook theme_hook) {
  g_opener = std::move(opener);
  g_theme_hook = std::move(theme_hook);
}

bool windows_can_open() {
  if (!g_opener) return false;
  return host_call([](Host& h) { return h.can_open_windows(); });
}

// Gives 0 when no opener is set or the host can't open windows; an id below 1 from the host is
// passed on with nothing recorded. Nothing is mounted here.
int32_t open_window(const WindowSpec& spec) {
  if (!g_opener) return 0;
  if (!host_call([](Host& h) { return h.can_open_windows(); })) return 0;
  std::string json = window_spec_json(spec);
  String text = host_text::from_utf8(json);
  int32_t id = host_call([&](Host& h) { return h.open_window(text); });
  if (id < 1) return id;
  // With no content text of its own, the window's opener is later handed the whole spec JSON
  // instead.
  window_contents[id] = spec.what.empty() ? text : spec.what;
  note_window_opened(id);
  return id;
}

// When switch_window answers 0 there is nothing to mount. Otherwise the opener builds the root
// from the stored text, and only for a further window that is still open.
void activate_window(int32_t id) {
  if (switch_window(id) == 0) return;
  WindowServiceHooks& h = window_service_hooks();
  auto content = window_contents.find(id);
  if (g_opener && content != window_contents.end() && id > 0) {
    std::function<void(View)> root = g_opener(id, content->second);
    if (h.mount_root) h.mount_root(std::move(root), g_theme_hook);
  }
  // Read after mounting, so that the new tree is the one filed; run_in_tree_window finds the owner
  // of a tree through this entry.
  std::shared_ptr<Tree> tree = h.current_tree ? h.current_tree() : nullptr;
  if (tree && id > 0) window_trees[id] = tree;
}

// The close is put off with run_soon, so code running inside the window is not left without its
// state. The second check is needed because the window may have closed before the closure runs.
void close_window(int32_t id) {
  if (!window_contents.count(id)) return;
  run_soon([id] {
    if (!window_contents.count(id)) return;
    window_closed(id);
    // Counted before the host is called, so a report that arrives during the call itself is
    // already expected.
    ++g_awaited_close_reports[id];
    host_call([id](Host& h) {
      h.close_window(id);
      return 0;
    });
  });
}

// A count is kept rather than a flag because an id can be reused and closed again before the first
// report arrives: two awaited reports go 2, 1, erased, and only a third would close a window.
void on_window_closed_by_host(int32_t id) {
  auto awaited = g_awaited_close_reports.find(id);
  if (awaited != g_awaited_close_reports.end()) {
    if (--awaited->second <= 0) g_awaited_close_reports.erase(awaited);
    return;
  }
  if (window_contents.count(id)) window_closed(id);
}

// Does nothing for the main window or an id already forgotten. The reset hooks work on whichever
// window is current, so the closing one is switched in first, and its saved state is dropped only
// after switching away to 0.
void window_closed(int32_t id) {
  if (id <= 0 || !window_contents.count(id)) return;
  int32_t previous = active_window_id;
  WindowServiceHooks& h = window_service_hooks();
  if (saved_window_states.count(id) || active_window_id == id) {
    switch_window(id);
    // Its pictures are counted per window: what only it showed would be kept for good.
    if (const auto& key = image_window_key()) image_window_closed(key());
    if (h.test_reset) h.test_reset();
    if (h.tree_reset && h.window_tree) h.tree_reset(h.window_tree());
    switch_window(0);
    saved_window_states.erase(id);
  }
  window_contents.erase(id);
  window_trees.erase(id);
  if (h.drive_window_closed) h.drive_window_closed(id);
  // Returns to the window that was current before the close. If that was the closed window itself,
  // the main window stays current.
  if (previous != id && previous != 0) switch_window(previous);
  // Iterates over a copy, because a listener may register another one and the push could move the
  // vector's storage. The window's entries are already gone, so a listener that closes the same id
  // again has no effect.
  std::vector<std::function<void(int32_t)>> listeners = g_closed_listeners;
  for (const auto& l : listeners)
    if (l) l(id);
}

bool run_in_window(int32_t id, const std::function<void()>& body) {
  if (id == active_window_id) {
    body();
    return true;
  }
  if (id != 0 && !window_contents.count(id)) return false;
  run_as_window(id, body);
  return true;
}

void on_window_closed(std::function<void(int32_t id)> listener) {
  g_closed_listeners.push_back(std::move(listener));
}

// Goes through activate_window, so a window that was opened but not yet shown gets its root
// mounted before body runs.
void run_as_window(int32_t id, const std::function<void()>& body) {
  const int32_t previous = active_window_id;
  activate_window(id);
  body();
  // The window stays live only while its closure runs; one that closed meanwhile is not
  // brought back.
  if (active_window_id != previous && (previous == 0 || window_contents.count(previous)))
    activate_window(previous);
}

// Uses switch_window rather than activate_window, since the tree already exists and must not be
// mounted anew.
void run_in_tree_window(Tree& tree, const std::function<void(Tree&)>& body) {
  if (current_view_tree.get() == &tree) {
    body(tree);
    return;
  }
  // Optional because 0 is a real owner, the main window; an empty value means that no window holds
  // the tree.
  std::optional<int32_t> id;
  if (main_view_tree.get() == &tree) {
    id = 0;
  } else {
    for (const auto& [window_id, held] : window_trees)
      if (held.get() == &tree) id = window_id;
  }
  if (!id || *id == active_window_id) {
    body(tree);
    return;
  }
  const int32_t previous = active_window_id;
  switch_window(*id);
  body(tree);
  switch_window(previous);
}

void note_atlas_moved_by_other_window() {
  // A reason already waiting is kept; this one only fills an empty slot.
  if (pending_frame_reason.empty())
    pending_frame_reason = "another window's frame moved a glyph it drew";
  // The sweep follows the atlas's count process-wide, so it would not see what the other
  // window already saw: this window's recorded glyphs are checked again at the next pass.
  StalePaintSweep& sweep = stale_paint_sweep();
  sweep.scale.reset();
  sweep.force = true;
  // The last frame's pixels drew glyphs from places that moved.
  FrameOut& out = frame_out();
  out.forget_frame();
  out.last_count = 0;
}

void register_window_global(StateEntry entry) { register_window_state(std::move(entry)); }

// Clearing a vector keeps its capacity, so the lists are shrunk as well to give back the memory of
// a closed window. The input fields and frame_step are reached as globals and not through w;
// window_closed has made the window current before it calls this.
void window_tree_reset(WindowTree& w) {
  w.instances.numbers.assign(60, 0.0);
  w.instances.numbers.shrink_to_fit();
  w.instances.count = 0;
  trim_group_refs(w);
  w.node_count = 0;
  w.open_parent = -1;
  w.back_handler_node.reset();
  w.back_handler_node_next.reset();
  // Slots in the node list can be null, and the nodes themselves are released further down.
  for (auto& n : w.nodes) {
    if (!n) continue;
    // Pending layouts go before the records, so nothing refers to them afterwards.
    n->layout.truncate_children(0);
  }
  auto empty = [](auto& list) {
    list.clear();
    list.shrink_to_fit();
  };
  empty(w.nodes);
  empty(w.key_seed_stack);
  empty(w.hit_ids), empty(w.hit_ids_next), empty(w.hit_rects), empty(w.hit_rects_next);
  empty(w.hit_clips), empty(w.hit_clips_next), empty(w.hit_ends), empty(w.hit_ends_next);
  empty(w.hit_flags), empty(w.hit_flags_next), empty(w.hover_only_ids);
  empty(w.hover_only_ids_next), empty(w.hit_marked), empty(w.hit_marked_next);
  empty(w.hover_only_regions), empty(w.scroll_ids), empty(w.scroll_ids_next);
  empty(w.scroll_rects), empty(w.scroll_rects_next), empty(w.scroll_boxes);
  empty(w.scroll_boxes_next), empty(w.paint_scratch), empty(w.excluded_ids);
  empty(w.drag_regions), empty(w.drag_regions_next);
  empty(w.hover_chain), empty(w.press_chain), empty(w.tickers), empty(w.layer_roots);
  empty(w.after_frame_keys), empty(w.tells), empty(w.tells_late), empty(w.moved_lists);
  empty(w.in_view_requests), empty(w.drives), empty(w.instances.pieces);
  w.id_map.clear();
  w.text_records.clear();
  w.sideways_boxes.clear();
  // What the input and list layers keep for the window beside its record.
  WindowTableHooks& tables = window_table_hooks();
  if (tables.forget_key_handlers) tables.forget_key_handlers(&w);
  if (tables.forget_filed_lists) tables.forget_filed_lists(&w);
  // A field that outlives the reset holds nothing of the app unless another node places it.
  if (FieldWindow* fields = input_routes().fields)
    for (auto& [id, field] : fields->fields)
      if (field) field->drop_handlers_if_own(id);
  w.ticker_count = 0;
  frame_step.seen_atlas_generation.reset();
  w.layer_count = 0;
  w.focused_id = 0;
  cut_blocks(w.instances, 0);
  empty(w.values);
}

// The service hooks are filled only where still empty, so replacements set beforehand by a test
// survive. The close and glyph hooks are overwritten.
void window_services_install() {
  if (g_windows_installed) return;
  g_windows_installed = true;
  WindowCloseHooks& close = window_close_hooks();
  close.closed_by_host = [](int32_t id) { on_window_closed_by_host(id); };
  close.run_in_window = [](int32_t id, const std::function<void()>& body) {
    return run_in_window(id, body);
  };
  WindowServiceHooks& h = window_service_hooks();
  if (!h.mount_root) {
    h.mount_root = [](std::function<void(View)> root, const WindowThemeHook& theme) {
      reset_ui_state();
      // A finger down on the old root would otherwise drive the new one.
      reset_touch();
      // The old root's UI and touch state is cleared before the new tree is made, and the theme
      // hook runs last so that it acts on the window tree after the new root is in place.
      make_view_tree(std::move(root));
      if (theme) theme(window_tree());
    };
  }
  if (!h.current_tree) h.current_tree = [] { return current_view_tree; };
  if (!h.test_reset) h.test_reset = [] { test_reset(); };
  if (!h.tree_reset) h.tree_reset = [](WindowTree& w) { window_tree_reset(w); };
  if (!h.window_tree) h.window_tree = []() -> WindowTree& { return window_tree(); };
  glyph_switch_hooks.generation = [] { return atlas_generation_now(); };
  glyph_switch_hooks.moved = [] { note_atlas_moved_by_other_window(); };
}

// Clearing the installed flag lets a later install fill the emptied service hooks again. The close
// and glyph hooks stay wired in the meantime.
void window_services_reset() {
  g_opener = nullptr;
  g_theme_hook = nullptr;
  g_closed_listeners.clear();
  g_awaited_close_reports.clear();
  window_contents.clear();
  window_trees.clear();
  window_service_hooks() = WindowServiceHooks{};
  g_windows_installed = false;
}

}  // namespace ulra
