// Key handlers, tap actions and scope reads of window-tree nodes.
#include "input/window_keys.h"

#include <algorithm>
#include <map>
#include <optional>
#include <unordered_map>

#include "input/layers.h"
#include "paint/kept_part.h"
#include "signals/graph.h"
#include "view/tree.h"

namespace ulra {

namespace {

// `frame` is the window's frame count at the last registration or reuse; a lower value than the
// current count marks the handler as stale.
struct Registered {
  WindowKeyHandler handler;
  int32_t frame{0};
};

// Key handlers are filed per window tree, by address; tap actions and scope reads are shared by
// all windows. `scope` is the one that note_scope_read() files under.
struct Tables {
  std::unordered_map<const WindowTree*, std::unordered_map<int32_t, Registered>> keys;
  std::unordered_map<int32_t, std::function<void()>> taps;
  std::optional<std::pair<int32_t, int32_t>> scope;
  std::map<std::pair<int32_t, int32_t>, std::vector<std::pair<int32_t, int32_t>>> reads;
};

Tables& tables() {
  static Tables t;
  return t;
}

// A kept part runs no build when it is reused: its reuse stamps the handler its build
// registered with the current frame. Only the id is held, so a handler that went stays gone.
void keep_key_handler_on_reuse(int32_t id) {
  // The step looks everything up afresh on each reuse, since the table may have changed since the
  // build.
  kept_part_add_reuse_step([id] {
    WindowTree& window = window_tree();
    auto w = tables().keys.find(&window);
    if (w == tables().keys.end()) return;
    auto it = w->second.find(id);
    if (it != w->second.end()) it->second.frame = window.frame_count;
  });
}

}  // namespace

// An id of 0 or an empty handler changes nothing: a handler already registered stays. A second
// registration replaces the first.
void set_window_key_handler(WindowTree& window, int32_t id, WindowKeyHandler handler) {
  if (id == 0 || !handler) return;
  tables().keys[&window][id] = Registered{std::move(handler), window.frame_count};
  keep_key_handler_on_reuse(id);
}

// The cheap refusals come first: no focus, an excluded id, then a layer that doesn't let the id
// take focus. False means the key is still free for others.
bool send_key(WindowTree& window, int32_t id, int32_t key, int32_t modifiers) {
  if (id == 0) return false;
  const std::vector<int32_t>& ex = window.excluded_ids;
  if (std::find(ex.begin(), ex.end(), id) != ex.end()) return false;
  if (!layer_takes_focus(id)) return false;
  auto w = tables().keys.find(&window);
  if (w == tables().keys.end()) return false;
  auto it = w->second.find(id);
  if (it == w->second.end()) return false;
  // A handler stamped in frame 7 and not renewed is erased here in frame 8, even if
  // drop_stale_key_handlers() hasn't run yet.
  if (it->second.frame < window.frame_count) {
    w->second.erase(it);
    return false;
  }
  // Called through a copy, because the handler may register itself again or drop its entry while
  // it runs.
  WindowKeyHandler h = it->second.handler;
  return batch([&] { return untracked([&] { return h(key, modifiers); }); });
}

void drop_stale_key_handlers(WindowTree& window) {
  auto w = tables().keys.find(&window);
  if (w == tables().keys.end()) return;
  std::erase_if(w->second, [&](const auto& e) { return e.second.frame < window.frame_count; });
}

// Without this, a later window tree at the same address would find the old one's handlers.
void forget_key_handlers(const WindowTree* window) { tables().keys.erase(window); }

View bind_key(View view, std::vector<Chord> chord, std::string command, std::optional<When> when) {
  if (!node_alive(view)) return view;
  NodeKeyEntry& e = node_key_entry(*view.tree, view.id());
  KeyBinding b{std::move(chord), std::move(command), when.value_or(When{})};
  // A builder that runs again binds the same key once.
  if (std::find(e.bindings.begin(), e.bindings.end(), b) == e.bindings.end())
    e.bindings.push_back(std::move(b));
  return view;
}

// An empty action removes the one the node had.
void set_tap_action(int32_t id, std::function<void()> action) {
  if (action)
    tables().taps[id] = std::move(action);
  else
    tables().taps.erase(id);
}

bool run_tap_action(int32_t id) {
  auto it = tables().taps.find(id);
  if (it == tables().taps.end()) return false;
  // Copied so that the action may replace or remove itself while it runs.
  std::function<void()> action = it->second;
  batch([&] { untracked([&] { action(); }); });
  return true;
}

// Passing nullopt ends the noting: later reads are ignored until a scope is set again.
void set_current_scope(std::optional<std::pair<int32_t, int32_t>> scope) { tables().scope = scope; }

void note_scope_read(int32_t kind, int32_t id) {
  Tables& t = tables();
  if (!t.scope) return;
  // Repeated reads are kept, in the order they came.
  t.reads[*t.scope].emplace_back(kind, id);
}

// Null when nothing was noted for the scope. The pointer leads into the table and dies with
// reset_window_keys(); further reads may grow the vector behind it.
const std::vector<std::pair<int32_t, int32_t>>* scope_reads(std::pair<int32_t, int32_t> scope) {
  auto it = tables().reads.find(scope);
  return it == tables().reads.end() ? nullptr : &it->second;
}

void reset_window_keys() { tables() = Tables{}; }

}  // namespace ulra
