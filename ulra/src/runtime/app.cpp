#include "runtime/app.h"

#include <algorithm>
#include <chrono>
#include <functional>
#include <map>

#include "frame_watch/frame_watch.h"
#include "hostapi/facades.h"
#include "hostapi/host_text.h"
#include "motion/drives.h"
#include "motion/motion.h"
#include "paint/draw_hash.h"
#include "paint/frame_out.h"
#include "paint/present.h"
#include "runtime/env_report.h"
#include "runtime/event_scope.h"
#include "runtime/frame_polls.h"
#include "runtime/host_said.h"
#include "runtime/hostcall.h"
#include "runtime/input.h"
#include "runtime/key_remap.h"
#include "runtime/pictures.h"
#include "runtime/small_routines.h"
#include "runtime/stream.h"
#include "runtime/system.h"
#include "runtime/text_records.h"
#include "runtime/window_answers.h"
#include "runtime/window_tables.h"
#include "signals/signal.h"
#include "text/glyph_atlas.h"
#include "text/text_engine.h"
#include "view/beside.h"
#include "view/binding.h"
#include "view/node_state.h"
#include "view/remeasure.h"
#include "view/tree.h"
#include "window/draw_log.h"
#include "window/frame_glue.h"
#include "window/frame_marks.h"
#include "window/frame_state.h"
#include "window/window_state.h"
#include "window/window_tree.h"
#include "window_host/old_views.h"
#include "window_host/paint_pass.h"
#include "window_host/window_host.h"

namespace ulra {

BenchState bench_state;
std::function<void(WindowTree&)> window_theme_hook;
FrameStep frame_step;
FramePace frame_pace;

namespace {

double g_applied_zoom = 1;
std::map<int32_t, int32_t> g_open_serials;
int32_t g_serial_counter = 0;
bool g_installed = false;

double clock_ms() {
  using namespace std::chrono;
  return duration<double, std::milli>(steady_clock::now().time_since_epoch()).count();
}

Signal<double>& zoom_signal() {
  static auto* s = new Signal<double>(1.0);
  return *s;
}
Signal<double>& applied_zoom_signal() {
  static auto* s = new Signal<double>(1.0);
  return *s;
}

void in_window(const std::function<void()>& body) {
  WindowCloseHooks& hooks = window_close_hooks();
  if (hooks.run_in_window) {
    hooks.run_in_window(host_current_window(), body);
  } else {
    body();
  }
}

// The close the host reported, run once nothing is on the stack. The serial tells a late
// close of a window from the close of the window that reopened under the same id.
void close_later(int32_t id) {
  int32_t serial = window_open_serial(id);
  run_after_work([id, serial] {
    if (window_open_serial(id) != serial) return;
    g_open_serials.erase(id);
    if (window_close_hooks().closed_by_host) window_close_hooks().closed_by_host(id);
  });
}

void next_frame_rule(WindowTree& window, double now) {
  FrameStep& f = frame_step;
  f.timers_only_wake = false;
  if (f.frame_again || f.views_flag || bench_state.mode > 0 || has_frame_reason() ||
      !frame_watch().paint_reason.empty() || layout_reason_noted()) {
    reset_frame_pace();
    request_frame_if_idle();
    return;
  }
  if (f.animating || f.tree_animating || f.tasks_waiting) {
    f.frame_again = true;
    if (f.tasks_waiting) {
      reset_frame_pace();
      ++frame_requests_noted;
      host_request_frame_here();
      return;
    }
    double r = pace_frame(now);
    if (r > 0) {
      host_request_frame_after(r);
    } else {
      ++frame_requests_noted;
      host_request_frame_here();
    }
    return;
  }
  reset_frame_pace();
  f.due_time = window.wished_frame_ms;
  // Only the view tree's timers wait on this moment, and nothing was asked for since the
  // frame watch took the frame's wishes: the wake may run them without a frame.
  const FrameWatch& fw = frame_watch();
  const std::optional<double> timer_due =
      current_view_tree ? current_view_tree->next_due_time() : std::nullopt;
  f.wake_beside_timers = fw.wait_beside_timers;
  f.timers_only_wake = f.due_time > 0 && timer_due && *timer_due == f.due_time &&
                       f.due_time == fw.wait_until && fw.wishes_taken == frame_wishes_asked &&
                       !(f.wake_beside_timers >= 0 && f.wake_beside_timers <= f.due_time);
  if (f.due_time > 0) {
    double ms = std::max(f.due_time - now, 1.0);
    host_call([ms](Host& h) { h.wake_after(ms); });
  }
}

void note_frame_reuse_permission(WindowTree& window) {
  FrameWatch& fw = frame_watch();
  bool may = !(frame_step.frame_again || frame_step.tasks_waiting || window.layout_dirty ||
               bench_state.mode > 0) &&
             completions_delivered;
  fw.may_reuse = may;
  if (frame_step.repaint_only) {
    fw.reuse_allowed = fw.reuse_allowed && may;
  } else {
    fw.reuse_allowed = may;
  }
}

void set_pending_wakes() {
  EffectRuntime& rt = effect_runtime();
  std::string text;
  for (const Awaiting& a : awaiting_list(rt)) {
    if (!text.empty()) text += ", ";
    text += a.label;
  }
  host_set_pending_wakes(rt.awaiting_count(), host_text::from_utf8(text));
}

}  // namespace

namespace {

// A scripted drive steps with the frames, so it keeps them, except while its step waits for
// its time alone.
bool drive_keeps_frames() {
  if (drive_env_record().drive.empty()) return false;
  const std::function<double()>& until = frame_step_hooks().drive_waits_until;
  return !until || until() < 0;
}

// Runs between frames what a frame's start polls and the view tree's timers that fell due,
// when only those timers waited; answers whether a frame must run after all.
bool between_frames(bool app_streams) {
  FrameStep& f = frame_step;
  Tree* tree = current_view_tree.get();
  // A moment asked for since the frame took its wishes may be what this wake is for.
  const int64_t wishes = frame_watch().wishes_taken;
  if (!f.timers_only_wake || tree == nullptr || in_frame || tree->timers_running ||
      frame_wishes_asked != wishes || drive_keeps_frames())
    return true;
  f.timers_only_wake = false;
  const double now = now_ms();
  if (f.wake_beside_timers >= 0 && f.wake_beside_timers <= now) return true;
  // Between frames, as a frame's start polls and timers run before its kind is chosen: what
  // they write that a frame reads asks for that frame itself.
  bool polled = true;
  untracked([&] {
    poll_pending_channels();
    poll_pending_requests();
    poll_all_streams();
    poll_notifications();
    if (app_streams) {
      // As in a timer: a later timer the pollers set is woken for below, not by a frame.
      const bool running = tree->timers_running;
      tree->timers_running = true;
      for (const std::function<bool()>& poll : std::vector(stream_pollers()))
        polled = poll() && polled;
      tree->timers_running = running;
    }
    tree->advance_to(now);
  });
  if (!tree->deferred.empty()) untracked([&] { tree->drain_deferred(); });
  // A change the timers made is told now: the frame it asks for is the one that shows it, and
  // the frame's own start finds nothing more to tell.
  tree->notify_change_listener();
  if (!polled || tree_wants_frame(*tree) || window_tree().frame_wanted || has_frame_reason() ||
      layout_reason_noted() || frame_wishes_asked != wishes)
    return true;
  double next = f.wake_beside_timers;
  if (std::optional<double> due = tree->next_due_time(); due && (next < 0 || *due < next))
    next = *due;
  if (next < 0) return false;
  f.timers_only_wake = tree->next_due_time() == next;
  f.due_time = next;
  host_call([ms = std::max(next - now, 1.0)](Host& h) { h.wake_after(ms); });
  return false;
}

}  // namespace

void timer_wake() {
  if (between_frames(false)) request_frame();
}

void stream_wake() {
  if (stream_pollers().empty() || between_frames(true)) request_frame();
}

WindowCloseHooks& window_close_hooks() {
  static WindowCloseHooks h;
  return h;
}

void note_window_opened(int32_t id) { g_open_serials[id] = ++g_serial_counter; }

int32_t window_open_serial(int32_t id) {
  auto it = g_open_serials.find(id);
  return it == g_open_serials.end() ? 0 : it->second;
}

std::function<std::optional<std::pair<double, double>>()>& change_measures_hook() {
  static std::function<std::optional<std::pair<double, double>>()> h;
  return h;
}
std::function<bool(double)>& full_rate_deadline_hook() {
  static std::function<bool(double)> h;
  return h;
}

FrameStepHooks& frame_step_hooks() {
  static FrameStepHooks h;
  return h;
}

std::function<void()>& hand_publish_step() {
  static std::function<void()> step;
  return step;
}

double ui_zoom() { return g_applied_zoom; }

void set_ui_zoom(double zoom) {
  if (!(zoom > 0) || zoom == zoom_signal().untracked()) return;
  zoom_signal().set(zoom);
  request_frame_if_idle();
}

// -- Run and callbacks --

void run_app(const String& title, std::function<void(WindowTree&)> content,
             std::function<void(View)> root, std::function<void()> corner, int32_t wrap_root) {
  set_strict_rules(false);
  runtime_install();
  if (corner) corner();
  if (root && (wrap_root == -1 ? 1 : wrap_root) != 0) {
    root = [inner = std::move(root)](View r) { scope_root_builder(r, inner); };
  }
  if (root) {
    window_theme_hook = std::move(content);
    make_view_tree(std::move(root));
  } else {
    make_view_tree([content = std::move(content)](View r) { default_root_builder(r, content); });
  }
  start_host_loop(title);
}

void default_root_builder(View root, const std::function<void(WindowTree&)>& content) {
  OldViewOptions o;
  o.builder = [content] {
    if (content) content(window_tree());
  };
  o.label = "content";
  o.place = "src/ui/app";
  View child = old_view(root, o);
  set_grow(child, Live<double>(1.0));
}

void scope_root_builder(View root, const std::function<void(View)>& builder) {
  mark_scope_root(root);
  builder(root);
}

// Text measured at the old scale or with the old faces is measured again, and popups are
// placed again beside anchors whose size that may change.
void refresh_besides() {
  if (!main_view_tree) return;
  remeasure_all(*main_view_tree);
  place_besides(*main_view_tree);
}

void start_host_loop(const String& title) {
  bench_state.raw = host_bench_mode();
  bench_state.mode = bench_state.raw == 3 ? 0 : bench_state.raw;
  drive_env();
  if (frame_step_hooks().drive_begin) frame_step_hooks().drive_begin();
  host_set_back_handler(&back_callback);
  host_set_key_filter(&key_filter_callback);
  host_set_app_state_handler(&app_state_callback);
  completions_delivered = host_set_completion_handler(&completion_callback);
  note_window_opened(0);
  // The desktop may have answered already (a host started before); later answers come as
  // notices.
  tray_state_said().set(host_tray_state());
  host_call([&](Host& h) {
    h.run(title, &frame_callback, &pointer_callback, &wheel_callback, &key_callback,
          &text_callback);
  });
}

void frame_callback(double width, double height, double scale, double now) {
  // Held by reference: a closure of four references would be allocated every frame.
  auto body = [&] { frame(width, height, scale, now); };
  in_window(std::ref(body));
}

void pointer_callback(int32_t kind, double x, double y, int32_t id) {
  in_window([&] { on_pointer(kind, x / g_applied_zoom, y / g_applied_zoom, id); });
}

void wheel_callback(double x, double y, double dx, double dy, int32_t flags) {
  in_window([&] {
    double z = g_applied_zoom;
    bool own_units = (flags & 256) != 0;
    on_wheel(x / z, y / z, own_units ? dx : dx / z, own_units ? dy : dy / z, flags);
  });
}

void key_callback(int32_t code, int32_t modifiers) {
  in_window([&] { on_key(code, modifiers); });
}

void text_callback(int32_t kind, const String& text, int32_t a, int32_t b) {
  in_window([&] { on_text(kind, text, a, b); });
}

void back_callback(int32_t kind, double x, double y, int32_t edge) {
  in_window([&] { log_event("back", true, [&] { run_back_gesture(kind, x, y, edge); }); });
}

bool key_filter_callback(int32_t code, int32_t modifiers) {
  bool taken = false;
  in_window([&] { log_event("key", false, [&] { taken = app_key_hook_takes(code, modifiers); }); });
  return taken;
}

void app_state_callback(int32_t flags) {
  // The report says how the app already is: the timers that fell due by its time see it. A
  // drive that keeps the app in front hears the report after them, as it always did.
  const bool kept = drive_keeps_front() && drive_keeps_front()();
  log_frame_event(
      [&] {
        if (!kept) set_app_visibility(flags);
      },
      [&] { on_app_state(flags); }, "app-state", false);
}

void completion_callback(int32_t channel, int32_t id, int32_t value) {
  // The wake the last frame asked for came while nothing else wanted a frame.
  if (channel == kTimerWakeChannel) {
    in_window([] { timer_wake(); });
    return;
  }
  if (channel == 17) {
    close_later(id);
    return;
  }
  // A stream's news is polled as a timer wake is, outside an event: a frame runs only when
  // what the poll changed asks for one.
  if (channel == 12) {
    in_window([id] { on_host_said(12, id, 0); });
    return;
  }
  log_event(channel == 11 ? "messages" : "host", false, [&] { on_host_said(channel, id, value); });
}

// -- The frame step --

double pace_frame(double now) {
  FramePace& p = frame_pace;
  double d = now - p.last;
  std::optional<std::pair<double, double>> m =
      change_measures_hook() ? change_measures_hook()() : frame_out().change_measures();
  if (frame_step.full_rate || (full_rate_deadline_hook() && full_rate_deadline_hook()(now))) {
    p.last = now;
    p.index = -1;
    return 0;
  }
  if (m && p.last >= 0 && d > 0 && d <= 100) {
    double v = std::max(m->first * 0.5, m->second * 85) * 1000 / d;
    int32_t g = -1;
    for (int32_t j = 0; j < static_cast<int32_t>(frame_rates.size()); ++j)
      if (v <= frame_rates[static_cast<size_t>(j)]) g = j;
    p.index = std::min(p.index + 1, g);
    p.last = now;
    return p.index < 0 ? 0 : frame_rates[static_cast<size_t>(p.index)];
  }
  p.last = now;
  p.index = -1;
  return 0;
}

void reset_frame_pace() { frame_pace = FramePace{}; }

int32_t atlas_generation_now() {
  if (frame_step.seen_atlas_generation) return *frame_step.seen_atlas_generation;
  return host_atlas_generation();
}

bool layout_reason_noted() {
  FrameWatch& fw = frame_watch();
  return !fw.layout_reason.empty() || fw.layout_again;
}

void frame(double width, double height, double scale, double now) {
  WindowTree& window = window_tree();
  FrameStep& f = frame_step;
  env_record(width, height, scale);
  double z = zoom_signal().untracked();
  if (z != g_applied_zoom) {
    if (pointer_position) {
      pointer_position->first *= g_applied_zoom / z;
      pointer_position->second *= g_applied_zoom / z;
    }
    window.hovered_id = 0;
    window.hover_chain.clear();
    refresh_besides();
    g_applied_zoom = z;
    applied_zoom_signal().set(z);
  }
  f.views_flag = f.views_moved;
  f.views_moved = false;
  bool discrete = discrete_input;
  discrete_input = false;
  last_press_time = -1;
  frame_building = true;
  double lw = width / z, lh = height / z, s = z * scale;
  frame_start_ms = now_ms();
  frame_begin(now);
  if (frame_step_hooks().frame_start) frame_step_hooks().frame_start(now);
  f.full_rate = false;
  f.frame_again = false;
  f.repaint_only = false;
  window.frame_wanted = false;
  window.next_frame_reason.clear();
  window.wants_frame = false;
  device_measure_value = host_device_measure();
  publish_host_values();
  capability_report();
  window.width = window.layout_width = lw;
  window.height = window.layout_height = lh;
  window.scale = s;
  window.font_metrics_flag = host_font_metrics_flag() ? 1 : 0;
  // The text engine's frame: its cache ages and an atlas that filled up is flushed.
  atlas_frame_start();
  load_env_faces();
  f.seen_atlas_generation = host_atlas_generation();
  // The last frame's pixels drew glyphs from places the new atlas may fill otherwise.
  if (atlas_generation_check(atlas_generation_now())) frame_out().forget_frame();
  double u = clock_ms();
  request_missing_glyphs();
  double w_start = frame_watch_begin(window, lw, lh, s, now);
  f.repaint_only = frame_watch().repaint_only;
  frame_building = false;
  if (discrete || window.frame_wanted) f.frame_again = true;
  if (frame_step_hooks().tell_views) frame_step_hooks().tell_views(window);
  double x = clock_ms();
  probe_frame(frame_out());
  PresentInput in;
  in.instances = window.instances.numbers.data();
  in.count = window.instances.count;
  in.params = FrameParams{lw, lh, s, window.clear_rgb[0], window.clear_rgb[1], window.clear_rgb[2]};
  // The repaint-only path rewrote only the listed instances, and a pass lists what it did not
  // keep where it lay: only those are compared.
  static std::vector<int32_t>& pass_indices = *new std::vector<int32_t>;
  const bool pass_listed = take_pass_listing(pass_indices);
  bool listed = f.repaint_only || pass_listed;
  in.rides_only = &listed;
  in.ride_indices = f.repaint_only || !pass_listed
                        ? std::span<const int32_t>(frame_watch().listed_instances)
                        : std::span<const int32_t>(pass_indices);
  PresentReport rep = present_frame(frame_out(), in);
  f.damage_share = rep.damage_share;
  FrameStepHooks& hooks = frame_step_hooks();
  if (hooks.after_present) hooks.after_present(window);
  draw_hash_line(lw, lh, s, now);
  if (!f.repaint_only) picture_budget(window);
  double a = clock_ms();
  f.present_ms = a - x;
  window.present_ms = f.present_ms;
  if (hooks.reports) hooks.reports(window, x - u, w_start - u, a - x);
  f.animating =
      (hooks.run_tickers && hooks.run_tickers(window)) || window.wants_frame || f.list_relaid;
  f.list_relaid = false;
  if (hooks.after_frame) hooks.after_frame(window);
  drain_run_soon();
  if (hooks.export_accessibility) hooks.export_accessibility(window);
  const int64_t wishes_before_drive = frame_wishes_asked;
  if (hooks.drive_frame) hooks.drive_frame(window);
  // A drive that waits for its time asks for that moment alone: the frames before it are
  // skipped as they are for a user, and the moment stays wished beside the timers.
  if (frame_wishes_asked != wishes_before_drive && hooks.drive_waits_until) {
    FrameWatch& fw = frame_watch();
    const double t = hooks.drive_waits_until();
    if (t >= 0 && fw.wishes_taken == wishes_before_drive) {
      fw.wishes_taken = frame_wishes_asked;
      if (fw.wait_beside_timers < 0 || t < fw.wait_beside_timers) fw.wait_beside_timers = t;
    }
  }
  if (window.layout_dirty || atlas_wants_frame()) f.frame_again = true;
  window.tasks_idle_for_frame = tasks_idle_for_frame(window);
  window.tasks_idle = tasks_idle(window);
  f.tasks_waiting = effect_runtime().busy() || window.tasks_busy;
  note_frame_reuse_permission(window);
  next_frame_rule(window, now);
  if (completions_delivered) set_pending_wakes();
  frame_end();
  frame_watch_end(window);
  // Closes the host reported during the frame wait for it to end completely.
  drain_after_work();
}

void draw_hash_line(double width, double height, double scale, double now) {
  if (!draw_log_wanted()) return;
  static DrawHashSources sources = [] {
    DrawHashSources d;
    d.glyph_places = [] {
      std::map<std::string, int64_t> out;
      for (const auto& [place, key] : atlas_keys_by_position()) out.emplace(place, key);
      return out;
    };
    d.stream_text = [](double texture_id) {
      return host_text::from_utf8(stream_diagnostics(clamp_to_int(texture_id)));
    };
    d.tree_text = [] {
      const std::function<String()>& text = frame_step_hooks().tree_text;
      return text ? text() : String();
    };
    d.draw_log_wanted = draw_log_wanted;
    d.draw_log_enabled = draw_log_enabled;
    d.draw_log_line = draw_log_line;
    d.bench_mode = [] { return static_cast<double>(bench_state.mode); };
    return d;
  }();
  const WindowTree& w = window_tree();
  draw_hash_report(w.instances.numbers.data(), w.instances.count, w.instances.pieces, width, height,
                   scale, now, sources);
}

void request_frame_for_views() {
  frame_step.views_moved = true;
  request_frame();
}

void want_full_rate() { frame_step.full_rate = true; }

void note_list_relayout(bool animating) {
  if (animating && frame_building) frame_step.list_relaid = true;
}

// -- Installation --

void runtime_install() {
  // Into the tree pass every time: the window host's hooks may have been set afresh.
  WindowHostHooks& pass = window_host_hooks();
  pass.pass_start = forget_previous_window_tables;
  pass.pass_end = prune_window_tables;
  pass.drives_tick = tick_drives;
  pass.reduce_motion = [] { return reduce_motion(); };
  // The framework's motions follow the host's reduced-motion answer.
  set_reduce_motion_source([] {
    const std::shared_ptr<HostCell<bool>>& cell = host_cells().reduce_motion;
    return cell && cell->get();
  });
  install_window_answers();
  install_text_records();
  if (text_scale_changed_hook() == nullptr) text_scale_changed_hook() = refresh_besides;
  if (modal_open_hook() == nullptr) {
    modal_open_hook() = [] { return current_view_tree && current_view_tree->top_modal(); };
  }
  if (tree_insets_hook() == nullptr) {
    tree_insets_hook() = [](const std::array<double, 4>& v) {
      if (current_view_tree) current_view_tree->set_bar_insets(v[0], v[1], v[2], v[3]);
    };
  }
  static bool per_window_registered = [] {
    // The zoom a window's layout was made with: pointer events are mapped by it until that
    // window's own next frame applies a new zoom (and forgets its hover).
    register_window_state(state_entry_new<double>(g_applied_zoom, [] { return 1.0; }));
    register_back_gesture_state();
    return true;
  }();
  (void)per_window_registered;
  if (g_installed) return;
  g_installed = true;
  install_clear_colour_reader();
  FrameWatchSteps& steps = frame_watch_steps();
  steps.frame_start.push_back(
      [](double w, double h, double s) { publish_window_metrics(w, h, s); });
  steps.frame_start.push_back([](double, double, double) { take_host_events_now(); });
  steps.frame_start.push_back([](double, double, double) {
    poll_pending_channels();
    poll_pending_requests();
  });
  steps.frame_start.push_back([](double, double, double) { poll_all_streams(); });
  steps.frame_start.push_back([](double, double, double) { poll_notifications(); });
  // Last, so the hover a build reads holds every pointer event the steps above delivered.
  steps.frame_start.push_back([](double, double, double) {
    if (const std::function<void()>& publish = hand_publish_step()) publish();
  });
  steps.before_tree.push_back([] { run_queued_host_events(); });
  steps.before_tree.push_back([] { present_streams(); });
  steps.after_paint.push_back([] { deliver_stream_frames(); });
  steps.app_state = [] { return app_state_value(); };
  HostSaidHooks& said = host_said_hooks();
  said.host_events_queued = [] { drain_host_events(); };
  said.stream_said = [](int32_t id) { on_stream_message(id); };
  frame_now_hook() = [](double e) {
    WindowTree& w = window_tree();
    double z = g_applied_zoom;
    frame(z * w.width, z * w.height, w.scale / z, e);
  };
}

void runtime_reset() {
  bench_state = BenchState{};
  frame_step = FrameStep{};
  frame_pace = FramePace{};
  g_applied_zoom = 1;
  zoom_signal().set(1.0);
  applied_zoom_signal().set(1.0);
  g_open_serials.clear();
  window_theme_hook = nullptr;
  completions_delivered = false;
  drain_run_soon();
  drain_after_work();
  hostcall_reset();
  notify_state().toast.set(ToastSaid{});
  notify_state().permission.set(PermissionSaid{});
  host_events_reset();
  input_reset();
  env_report_reset();
  host_cells_reset();
  frame_watch_reset();
  window_tables_reset();
  text_records_reset();
  for (const StreamPtr& s : std::vector<StreamPtr>(live_streams)) s->close();
}

}  // namespace ulra
