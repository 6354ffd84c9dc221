#include "app/window_parts.h"

#include <memory>

#include "app/drops.h"
#include "app/readback.h"
#include "app/reports.h"
#include "app/services.h"
#include "app/words_boxes.h"
#include "drive/press_ids.h"
#include "field/field_window.h"
#include "frame_watch/frame_watch.h"
#include "frame_watch/list_moves.h"
#include "hostapi/plain_facades.h"
#include "input/back_swipe.h"
#include "input/button_gestures.h"
#include "input/channels.h"
#include "input/devices.h"
#include "input/drag_autoscroll.h"
#include "input/drag_choice.h"
#include "input/finger_words.h"
#include "input/focus.h"
#include "input/hand.h"
#include "input/hit_lists.h"
#include "input/hover_timing.h"
#include "input/input_frame.h"
#include "input/input_window.h"
#include "input/key_routing.h"
#include "input/layers.h"
#include "input/pointer_events.h"
#include "input/selection.h"
#include "input/sideways_input.h"
#include "input/swipe_handlers.h"
#include "input/tree_focus.h"
#include "input/tree_queries.h"
#include "input/wheel_back.h"
#include "input/window_keys.h"
#include "paint/images.h"
#include "runtime/app.h"
#include "runtime/input.h"
#include "runtime/window_tables.h"
#include "scroll/bar_hover.h"
#include "scroll/default_action.h"
#include "scroll/list_host.h"
#include "signals/graph.h"
#include "style/current_theme.h"
#include "view/node_queries.h"
#include "view/tree.h"
#include "walk/record_walk.h"
#include "window/frame_glue.h"
#include "window/frame_marks.h"
#include "window/frame_state.h"
#include "window/pointer_kind.h"
#include "window/side_tables.h"
#include "window/window_tree.h"
#include "window_host/node_recording.h"
#include "window_host/old_view_hits.h"
#include "window_host/paint_pass.h"
#include "window_host/press_overlay.h"
#include "window_host/run_paint.h"
#include "window_host/window_host.h"
#include "window_input/focus_order.h"
#include "window_input/focus_reveal.h"
#include "window_input/focus_ring.h"
#include "window_input/hit_regions.h"
#include "window_input/pointer_dispatch.h"
#include "window_input/selectable_text.h"
#include "window_input/style_values.h"
#include "window_input/text_fit.h"
#include "window_input/touch_handles.h"
#include "window_input/wheel_scroll.h"

namespace ulra {

namespace {

template <class F>
void fill(F& slot, F value) {
  if (!slot) slot = std::move(value);
}

// A view node's focus and key ids are its stable ids; the window's id map holds only the
// nodes of the window tree's own records (its text fields).
std::optional<NodeId> view_node_by_id(int32_t id) {
  Tree* tree = current_view_tree.get();
  if (tree == nullptr) return std::nullopt;
  if (auto v = node_by_stable_id.find(id); v != node_by_stable_id.end())
    return tree->is_live(v->second) ? std::optional<NodeId>(v->second) : std::nullopt;
  const WindowTree& w = window_tree();
  auto it = w.id_map.find(id);
  if (it == w.id_map.end() || !it->second.node || !tree->is_live(*it->second.node))
    return std::nullopt;
  return it->second.node;
}

FieldWindow* fields() { return input_routes().fields; }

// What the input layer asks of the window host, the view tree and the fields. Hooks an app
// or a test set first are kept.
void fill_input_hooks(InputHooks& h) {
  using IdTest = std::function<bool(int32_t)>;
  fill(h.request_frame, std::function<void()>([] { request_frame(); }));
  fill(h.request_frame_if_idle, std::function<void()>([] { request_frame_if_idle(); }));
  fill(h.wake_after, std::function<void(double)>([](double ms) { host_wake_after(ms); }));
  fill(h.reachable, IdTest([](int32_t id) {
         std::optional<NodeId> n = view_node_by_id(id);
         Tree* tree = current_view_tree.get();
         return !n || (tree != nullptr && id_open_for_input(*tree, *n));
       }));
  fill(h.view_node_of, std::function<std::optional<NodeId>(int32_t)>(view_node_by_id));
  fill(h.is_text_field, IdTest([](int32_t id) {
         FieldWindow* f = fields();
         return f != nullptr && f->field(id) != nullptr;
       }));
  fill(h.node_takes_focus,
       std::function<bool(const std::optional<NodeId>&)>([](const std::optional<NodeId>& n) {
         Tree* tree = current_view_tree.get();
         if (!n) return true;
         return tree != nullptr && can_take_focus(*tree, *n);
       }));
  fill(h.focus_node_gone, IdTest([](int32_t id) {
         const WindowTree& w = window_tree();
         auto it = w.id_map.find(id);
         return it != w.id_map.end() && it->second.node && !view_node_by_id(id);
       }));
  fill(h.view_tree, std::function<Tree*()>([] { return current_view_tree.get(); }));
  fill(h.refresh_focus, std::function<void()>([] { refresh_focus(window_tree()); }));
  // Touch contacts come back from the touch state machine as pointer events of the touch
  // source, and take the same road as the mouse's through both trees.
  fill(h.touch_pointer, std::function<void(int32_t, double, double, int32_t, bool)>(
                            [](int32_t kind, double x, double y, int32_t modifiers, bool) {
                              run_pointer_event(kind, x, y, 0, modifiers, 1, true);
                            }));
  fill(h.touch_submit_mark, std::function<void()>([] { touch_submit_mark(tree_now_ms()); }));
  fill(h.touch_cancel, std::function<void()>([] { touch_cancel(); }));
  // The view tree's wheel handlers see a step before the window tree's scrolling; a
  // self-drawn node offers it to the window tree's targets of the part it hosts.
  fill(h.tree_wheel, std::function<std::optional<int32_t>(double, double, double, double, int32_t,
                                                          const std::function<bool(NodeId)>&)>(
                         [](double x, double y, double dx, double dy, int32_t flags,
                            const std::function<bool(NodeId)>& scroll) -> std::optional<int32_t> {
                           Tree* tree = current_view_tree.get();
                           if (tree == nullptr) return std::nullopt;
                           bool taken = tree->send_wheel(x, y, dx, dy, flags, tree_now_ms(), scroll,
                                                         nullptr);
                           if (!taken) return std::nullopt;
                           return tree->last_wheel_taker.slot >= 0 ? 1 : 0;
                         }));
  fill(h.tree_now, std::function<double()>([] { return tree_now_ms(); }));
  // Enter that nothing took: the default node of the open dialog acts.
  fill(h.default_enter, std::function<bool(std::optional<NodeId>)>([](std::optional<NodeId> hint) {
         Tree* tree = current_view_tree.get();
         if (tree == nullptr || !run_default_action(*tree, tree_now_ms(), hint)) return false;
         input_request_frame();
         return true;
       }));
  fill(h.host_modifiers,
       std::function<int32_t()>([] { return untracked([] { return modifiers_signal().get(); }); }));
  fill(h.top_modal_layer, std::function<int32_t()>([] {
         Tree* tree = current_view_tree.get();
         return tree == nullptr ? -2 : tree->top_modal_layer();
       }));
  // Tab walks the view tree's candidates merged with the window tree's own stops.
  fill(h.focus_order, std::function<std::vector<FocusStop>()>(focus_stops_in_order));
  fill(h.follow_view_layers, std::function<void()>([] {
         if (Tree* tree = current_view_tree.get()) follow_view_layers(*tree);
       }));
  fill(h.view_layer_of, std::function<int32_t(int32_t)>([](int32_t id) {
         Tree* tree = current_view_tree.get();
         std::optional<NodeId> n = view_node_by_id(id);
         return tree != nullptr && n ? tree->layer_of_id(*n) : -3;
       }));
  fill(h.drawn_rect, std::function<std::optional<std::array<double, 4>>(int32_t)>(
                         [](int32_t id) { return drawn_rect_of(window_tree(), id); }));
  fill(h.selection_active, std::function<bool()>([] { return !text_selection().picked.empty(); }));
  fill(h.selection_dragging, std::function<bool()>([] { return text_selection().selecting; }));
  fill(h.clear_selection, std::function<void()>([] { clear_text_selection(); }));
  fill(h.selection_press,
       std::function<void(double, double, int32_t)>(
           [](double x, double y, int32_t count) { begin_text_selection(x, y, count); }));
  fill(h.selection_move, std::function<bool(double, double)>(
                             [](double x, double y) { return selection_extend_to(x, y); }));
  fill(h.selection_release, std::function<void()>([] { end_selection_drag(); }));
  fill(h.hover_at, std::function<void(double, double)>(
                       [](double x, double y) { hover_at(window_tree(), x, y); }));
  // The bars' hover waits while a press is down; a held thumb follows the previous move.
  fill(h.bar_hover, std::function<void(double, double)>([](double x, double y) {
         if (!input().pressed) track_bar_hover(window_tree(), x, y);
       }));
  fill(h.grab_bar_thumb, std::function<int32_t(int32_t)>([](int32_t target) {
         WindowTree& w = window_tree();
         return grab_bar_thumb(w, target) ? w.dragged_bar : 0;
       }));
  fill(h.bar_drag_move,
       std::function<void(int32_t, double, double)>([](int32_t, double x, double y) {
         drag_bar_thumb(window_tree(), x, y, input().last_x, input().last_y);
       }));
  fill(h.release_bar_drag,
       std::function<void(int32_t)>([](int32_t) { release_bar_drag(window_tree()); }));
}

// What the cursor choice asks of the view tree and the fields.
CursorSources cursor_sources() {
  CursorSources s;
  auto field_at = [](int32_t id) {
    FieldWindow* f = fields();
    return f != nullptr && f->field(id) != nullptr;
  };
  s.is_text_field = field_at;
  s.keeps_text_cursor = field_at;
  s.disabled = [](int32_t id) {
    Tree* tree = current_view_tree.get();
    std::optional<NodeId> n = view_node_by_id(id);
    return tree != nullptr && n && is_inert_at(*tree, *n);
  };
  s.view_cursor = [](int32_t id) -> std::optional<int32_t> {
    Tree* tree = current_view_tree.get();
    if (tree == nullptr) return std::nullopt;
    std::optional<NodeId> n = view_node_by_id(id);
    return n ? cursor_of(*tree, *n) : 1;
  };
  return s;
}

void fill_selection_sources(SelectionSources& s) {
  fill(s.mouse_like, std::function<bool()>([] { return pointer_is_mouse(); }));
  fill(s.words_at, std::function<std::optional<SelectionWordsBox>(double, double)>(
                       [](double x, double y) { return window_words_at(x, y); }));
  fill(s.candidates,
       std::function<std::vector<SelectionWordsBox>()>([] { return selection_candidates(); }));
  fill(s.node_live, std::function<bool(NodeId)>([](NodeId n) {
         Tree* tree = current_view_tree.get();
         return tree != nullptr && tree->live_and_settled(n);
       }));
  fill(s.schedule, std::function<std::function<void()>(double, std::function<void()>)>(
                       [](double at, std::function<void()> work) -> std::function<void()> {
                         Tree* tree = current_view_tree.get();
                         if (tree == nullptr) return [] {};
                         return tree->root_view().at(at, std::move(work));
                       }));
  fill(s.enclosing_scrollers, std::function<std::pair<int32_t, int32_t>(NodeId)>(
                                  [](NodeId n) -> std::pair<int32_t, int32_t> {
                                    Tree* tree = current_view_tree.get();
                                    if (tree == nullptr) return {0, 0};
                                    return enclosing_drag_scrollers(*tree, n);
                                  }));
  fill(s.stop_drag_scrollers, std::function<void()>([] { stop_drag_autoscroll(); }));
}

// The window host's per-frame steps of the input layer.
void before_tree_pass() {
  double now = window_tree().frame_ms;
  if (frame_time_now >= 0) now = frame_time_now;
  press_state_step(now);
  focus_requests();
  const WindowTree& w = window_tree();
  selection_drag_upkeep(now, w.pointer_x, w.pointer_y, input().pressed);
  drag_autoscroll_step(!text_selection().picked.empty() && input().pressed);
  finger_select_tick(now);
}

void after_tree_paint() {
  // A thumb whose bar is no longer drawn lets go; the moves after it are ordinary.
  if (window_tree().dragged_bar != 0 || !input().pressed) check_bar_drag(window_tree());
  if (window_tree().dragged_bar == 0) input().bar_drag = 0;
  order_layers();
  layer_bookkeeping();
  prune_layers();
  focus_into_layer();
  focus_fixup();
  end_words_paint();
  // A touch selection's handles go over everything this frame painted.
  paint_selection_handles(window_tree().instances, selection_window().words.last_boxes,
                          input().platform_kind,
                          untracked([] { return current_theme().selected; }));
  keep_handles();
  end_paint_pointer(cursor_sources());
  update_hover(window_tree().frame_ms, true);
  push_field_reports();
  update_back_enabled();
  FocusRequestSources s;
  s.node_of = view_node_by_id;
  s.can_take_focus = [](NodeId n) {
    Tree* tree = current_view_tree.get();
    return tree != nullptr && can_take_focus(*tree, n);
  };
  s.focus = [](int32_t id) { focus_node(id, -1, false); };
  s.fields_changed = [] {
    if (FieldWindow* f = fields()) fields_changed(*f);
  };
  apply_focus_requests(current_view_tree.get(), s);
}

// The view tree's selectable words join the window's text selection; old views answer the
// view tree's hit tests inside them with the window tree's targets.
void install_selectable_words() {
  WordsBoxHooks& words = words_box_hooks();
  fill(words.placed, std::function<std::vector<WordsBoxHooks::Placed>()>([] {
         std::vector<WordsBoxHooks::Placed> out;
         if (Tree* t = current_view_tree.get())
           for (SelectionWordsBox& b : selectable_words_boxes(*t))
             out.push_back({std::move(b), true, true, true});
         return out;
       }));
  fill(selection_window().sources.view_boxes, std::function<std::vector<SelectionWordsBox>(bool)>(
                                                  [](bool forced) { return words_boxes(forced); }));
  fill(drop_hooks().refresh_hits_now,
       std::function<void()>([] { refresh_hits_now(window_tree()); }));
  fill(window_host_hooks().tree_made, std::function<void(Tree&)>([](Tree& t) {
         // The tree reads only whether a target answered.
         t.self_drawn_hook = [](NodeId node, double x, double y) -> std::optional<int32_t> {
           std::optional<int64_t> hit =
               old_view_hit_at(window_tree(), current_view_tree.get(), node, x, y);
           if (!hit) return std::nullopt;
           return static_cast<int32_t>(static_cast<uint32_t>(*hit));
         };
       }));
}

// What the installs chain onto the window host's hooks is chained once for each set of hooks:
// the mark rides in the chained step, so hooks made anew (a test's reset) have lost it and take
// the parts again, while a second install on the same hooks finds it alive and adds nothing.
struct HooksMark {
  std::weak_ptr<int> alive;
  bool held() const { return !alive.expired(); }
  std::shared_ptr<int> take() {
    auto token = std::make_shared<int>(0);
    alive = token;
    return token;
  }
};

HooksMark& input_parts_mark() {
  static HooksMark m;
  return m;
}
HooksMark& window_parts_mark() {
  static HooksMark m;
  return m;
}

// The per-frame steps of the input layer: the frame watch's step lists live as long as the
// process, so they are added once.
void add_input_frame_steps() {
  static bool added = false;
  if (added) return;
  added = true;
  // The keys queued since the last frame are this frame's, before the focus pass reads them.
  frame_watch_steps().before_tree.push_back([] {
    InputFrame::start_frame();
    InputFrame::clear_pass();
  });
  // The steps read signals of their own; the frame's watch must not take them for reads of
  // the frame.
  frame_watch_steps().before_tree.push_back([] { untracked([] { before_tree_pass(); }); });
}

}  // namespace

void install_input_parts() {
  InputWindow& in = input();
  // The words painters draw the link under a held press in its active look.
  if (!pressed_region())
    pressed_region() = [] {
      (void)hand().pressed_ids.get();
      const InputWindow& now = input();
      return now.pressed ? now.press_target : 0;
    };
  fill_input_hooks(in.hooks);
  fill_selection_sources(selection_window().sources);
  install_sideways_hooks(in.hooks, selection_window().sources);
  install_drag_choice_hooks(in.hooks);
  install_wheel_back_hook(in.hooks);
  install_wheel_scroll(in.hooks);
  install_swipe_target_hooks(in.hooks);
  if (!in.hooks.touch_handle_press)
    in.hooks.touch_handle_press = [](double x, double y) { return press_on_handle(x, y); };
  if (!in.hooks.selection_handles_shown)
    in.hooks.selection_handles_shown = [] {
      return selection_has_handles() && (last_handles()[0] || last_handles()[1]);
    };
  add_input_frame_steps();
  // The frame start ends with the window's input state in its `Hand`: the build reads hover,
  // press and pointer there, and runs again only when one of them changed.
  hand_publish_step() = [] {
    untracked([] {
      std::optional<NodeId> held = held_press();
      Tree* tree = current_view_tree.get();
      const int32_t held_id =
          held && tree != nullptr && tree->is_live(*held) ? stable_id_of(*held) : 0;
      publish_hover(window_tree(), press_gesture_start(), held_id);
    });
  };
  HooksMark& mark = input_parts_mark();
  if (mark.held()) return;
  WindowHostHooks& h = window_host_hooks();
  auto earlier = h.after_paint;
  h.after_paint = [earlier, token = mark.take()](WindowTree& w) {
    if (earlier) earlier(w);
    untracked([] { after_tree_paint(); });
  };
}

std::string list_move_window_blocker(WindowTree& /*window*/) {
  // A box whose laid place was read back would move under its reader with no layout to
  // check the read.
  if (!readback_tables().watched_boxes.empty()) return "laid watch";
  // Nor a box whose shown state was read back.
  if (!readback_tables().left_out_reads.empty()) return "shown watch";
  if (host_accessibility_listening()) return "reads out";
  if (current_view_tree && current_view_tree->top_modal()) return "layers";
  if (text_selection().selecting) return "picked";
  if (!text_selection().picked.empty()) return "words sel";
  return {};
}

void install_window_parts() {
  HooksMark& mark = window_parts_mark();
  if (mark.held()) return;
  // Each window lets go of the pictures it no longer shows.
  image_window_key() = [] { return static_cast<const void*>(&window_tree()); };
  // A picture shown in a frame is dated by the count that frame ends with.
  image_frame_end_stamp() = [](std::function<void(int32_t)> stamp) {
    note_frame_closure([stamp = std::move(stamp)] { stamp(window_tree().frame_count); });
  };
  install_paint_pass();
  install_record_walk();
  // A frame whose build and layout read nothing changed keeps the last pass's instances.
  install_paint_pass_repaint();
  install_list_move_hooks();
  // What reads the window's laid rows besides the paint: a list is laid out again under them.
  list_move_hooks().window_blocker = list_move_window_blocker;
  install_node_painter();
  // A record with a style move name eases from its last values to the new ones.
  install_style_values();
  window_host_hooks().reveal_focused_record = reveal_focused_record;
  window_host_hooks().clear_layer_maps = clear_layer_maps;
  WindowTableHooks& tables = window_table_hooks();
  tables.drop_stale_key_handlers = drop_stale_key_handlers;
  tables.prune_filed_lists = prune_filed_lists;
  tables.forget_key_handlers = forget_key_handlers;
  tables.forget_filed_lists = forget_filed_lists;
  app_services_install();
  install_input_parts();
  InputRoutes& routes = input_routes();
  routes.touch = [](int32_t kind, int32_t id, double x, double y) { on_touch(kind, id, x, y); };
  // An app sent to the back hears no more of a finger that was down, nor of a mouse press or
  // drag: the system may keep the release from it.
  routes.cancel_pointers = [] {
    cancel_touch();
    if (view_holds_pointer()) {
      const WindowTree& w = window_tree();
      route_view_pointer(pointer_kind::cancel, w.pointer_x, w.pointer_y, 0, true);
    }
    const auto every = [](std::optional<NodeId>) { return true; };
    cancel_pointer_where(tree_now_ms(), every, every);
  };
  PointerDispatchHooks& ph = pointer_dispatch_hooks();
  fill(ph.words_at, std::function<bool(double, double)>(
                        [](double x, double y) { return window_words_at(x, y).has_value(); }));
  // The text beam follows the view tree's own selectable words; the window tree's words
  // show it through the window tree's cursor.
  fill(ph.selectable_words_at, std::function<bool(double, double)>([](double x, double y) {
         Tree* tree = current_view_tree.get();
         return tree != nullptr && point_over_selectable_text(*tree, x, y);
       }));
  install_view_pointer_hooks();
  install_selectable_words();
  // Each tree measures words that carry shorter variants through its own label fitter.
  auto made = window_host_hooks().tree_made;
  window_host_hooks().tree_made = [made, token = mark.take()](Tree& t) {
    if (made) made(t);
    measure_variants_by_fitter(t);
  };
  // The view tree is offered each event first; the window tree's dispatcher takes the rest.
  routes.pointer = [](int32_t kind, double x, double y, int32_t id, int32_t modifiers, double t) {
    // Presses and releases carry their button; the middle button's end before either tree.
    const int32_t button = kind == pointer_kind::press || kind == pointer_kind::release ? id : 0;
    // Right and middle button gestures of view nodes; the middle button ends here.
    if (kind <= pointer_kind::cancel &&
        route_button_gesture(current_view_tree.get(), kind, x, y, button, t))
      return;
    if (button == 3) return;
    const bool coalesced = kind == pointer_kind::move && input().coalesced_move;
    route_window_pointer(
        kind, x, y, button, coalesced,
        [&] { tree_pointer_event(kind, x, y, button, modifiers, t); },
        [](double, double) { settle_layers(); });
    if (kind == pointer_kind::press || kind == pointer_kind::second_down) note_press_dispatched();
  };
  routes.wheel = [](double x, double y, double dx, double dy, int32_t flags) {
    return wheel_entry(x, y, dx, dy, flags);
  };
  routes.focused_key = [](int32_t code, int32_t modifiers) {
    WindowTree& w = window_tree();
    return device_key(code, modifiers) || send_key(w, w.focused_id, code, modifiers);
  };
  routes.route_key = [](int32_t code, int32_t modifiers) { return route_key(code, modifiers); };
  // A key no route took waits for the next frame's focus pass and layers.
  routes.route_key = [route = routes.route_key](int32_t code, int32_t modifiers) {
    if (route(code, modifiers)) return true;
    InputFrame::queue_key(code, modifiers, focused_field_takes_key(code));
    input_request_frame_if_idle();
    return false;
  };
  routes.key_press_id = [](int32_t code, int32_t modifiers) {
    return key_press_id(code, modifiers);
  };
  routes.text_press_id = [](int32_t kind) { return text_press_id(kind); };
  routes.selection_has_text = [] { return !selected_text().empty(); };
  routes.clear_selection = [] { clear_text_selection(); };
  routes.settle_layers = [] { settle_layers(); };
}

}  // namespace ulra
