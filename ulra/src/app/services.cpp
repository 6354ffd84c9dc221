/*
 * Joins the app's services by putting small lambdas into their hook tables at start-up.
 * app_services_install runs the services' own installers and sets the hooks for drops, layout,
 * logs and frame reports; from then on control comes back in through those hooks. A layout pass
 * leads into the post-layout steps, and a finished frame is gathered into one ReportFrame for the
 * bench, the statistics, the probe and the performance line. The lambdas look up the current
 * window, tree and fields when they are called, not when they are installed, so they follow a
 * change of window.
 */
#include "app/services.h"

#include "access/access_export.h"
#include "app/drops.h"
#include "app/files.h"
#include "app/readback.h"
#include "app/reports.h"
#include "app/stream_nodes.h"
#include "app/tree_dump.h"
#include "app/tree_services.h"
#include "app/windows.h"
#include "app/words_boxes.h"
#include "app/work_log.h"
#include "drive/runner.h"
#include "field/field_window.h"
#include "frame_watch/frame_watch.h"
#include "hostapi/facades.h"
#include "hostapi/host.h"
#include "hostapi/host_text.h"
#include "hostapi/plain_facades.h"
#include "input/focus.h"
#include "input/hit_lists.h"
#include "input/input_window.h"
#include "lint/corners.h"
#include "made/made_parts.h"
#include "runtime/app.h"
#include "runtime/env_report.h"
#include "runtime/event_scope.h"
#include "runtime/hostcall.h"
#include "runtime/input.h"
#include "runtime/system.h"
#include "scroll/sideways.h"
#include "view/tree.h"
#include "window/frame_request_note.h"
#include "window/frame_state.h"
#include "window/pointer_kind.h"
#include "window/side_tables.h"
#include "window/window_tree.h"
#include "window_host/window_host.h"
#include "window_layout/layout_pass.h"

namespace ulra {

namespace {

// Turns a second install into a no-op until app_services_reset clears it. Without it a repeated
// call would wrap the reports hook around itself and report each frame twice.
bool g_services_installed = false;

void to_host_log(const std::string& line) { host_log(host_text::from_utf8(line)); }
// The log state is asked for each line, so a log switched on or off while running takes effect at
// the next line, and no text is converted while it is off.
void to_perf_log(const std::string& line) {
  if (host_perf_log_state()) host_perf_log_line(host_text::from_utf8(line));
}

// F is deduced from both arguments, so the value must have the slot's exact std::function type.
// That is why the callers wrap their lambdas; a bare lambda would not compile.
template <class F>
void fill(F& slot, F value) {
  if (!slot) slot = std::move(value);
}

// The drop routing reads the view tree and the window's fields; hooks a test set are kept.
void install_drop_hooks() {
  FileServiceHooks& files = file_service_hooks();
  fill(files.hit, std::function<std::optional<FileServiceHooks::Hit>(double, double)>(
                      [](double x, double y) -> std::optional<FileServiceHooks::Hit> {
                        Tree* t = current_view_tree.get();
                        if (t == nullptr) return std::nullopt;
                        return tree_drop_hit(*t, x, y);
                      }));
  fill(files.parent, std::function<int32_t(int32_t)>([](int32_t id) {
         Tree* t = current_view_tree.get();
         return t ? tree_parent_id(*t, id) : 0;
       }));
  fill(files.focus_field,
       std::function<void(int32_t)>([](int32_t id) { focus_node(id, -1, false); }));
  fill(files.focus_ring_off, std::function<void()>([] {
         if (current_window_tree) current_window_tree->focus_visible = 0;
       }));
  DropHooks& d = drop_hooks();
  fill(d.press_target_at, std::function<int32_t(double, double)>([](double x, double y) {
         // A drop may arrive while no window's tree is current: nothing is under it then.
         if (!current_window_tree) return 0;
         const WindowTree& w = *current_window_tree;
         return press_target_at(w, w.hit_ids, w.hit_rects, x, y);
       }));
  // Needs both a field table and an entry for the id: with no table at hand, no node counts as a
  // window field.
  fill(d.is_window_field, std::function<bool(int32_t)>([](int32_t id) {
         FieldWindow* f = input_routes().fields;
         return f != nullptr && f->field(id) != nullptr;
       }));
  fill(d.hit_chain, std::function<std::vector<int32_t>(double, double)>([](double x, double y) {
         if (!current_window_tree) return std::vector<int32_t>{};
         return window_hit_chain(*current_window_tree, x, y);
       }));
  fill(d.frame_count, std::function<int32_t()>([] {
         return current_window_tree ? current_window_tree->frame_count : 0;
       }));
  fill(d.focus_visible_off, std::function<void()>([] {
         if (current_window_tree) current_window_tree->focus_visible = 0;
       }));
  fill(d.focus_node, std::function<void(int32_t)>([](int32_t id) { focus_node(id, -1, false); }));
  fill(d.key_epoch, std::function<void()>([] { hand_key_epoch(); }));
  WordsBoxHooks& words = words_box_hooks();
  fill(words.pointer_is_mouse, std::function<bool()>([] { return pointer_is_mouse(); }));
  fill(words.has_tree, std::function<bool()>([] { return current_view_tree != nullptr; }));
  fill(words.need_frame_for_focus, std::function<void()>([] {
         if (Tree* t = current_view_tree.get()) t->need_frame_for_focus();
       }));
}

// What the read-back checks read of the window's records.
std::vector<ReadbackNode> readback_nodes() {
  std::vector<ReadbackNode> out;
  const WindowTree& w = window_tree();
  const size_t n = w.nodes.size();
  out.reserve(n);
  // Goes through the slots in order, empty ones included, because the result is matched to the
  // window by index.
  for (size_t i = 0; i < n; ++i) {
    const auto& p = w.nodes[i];
    ReadbackNode r;
    if (p) {
      r.key = p->key_id;
      r.has_parent = p->parent >= 0;
      // A record counts as laid out once its layout line is something other than -1.
      r.laid = p->layout.line != -1;
      r.rect = LaidRect{p->x, p->y, p->laid_width, p->laid_height};
      // The parent index is checked against the range and for an empty slot before it is followed.
      // If either check fails, parent_leaves_out keeps its default.
      if (p->parent >= 0 && static_cast<size_t>(p->parent) < n && w.nodes[size_t(p->parent)])
        // A parent shown as none leaves its content out of the layout.
        r.parent_leaves_out = w.nodes[size_t(p->parent)]->layout.style.display == 1;
    }
    // Pushed for an empty slot too. With slots 0 and 2 filled, entry 1 is a default ReadbackNode
    // and entry 2 still describes slot 2.
    out.push_back(r);
  }
  return out;
}

// The post-layout step of the window host's tree pass, and the read-back checks in it.
void install_layout_step() {
  tree_services_install();
  WindowHostHooks& host = window_host_hooks();
  fill(host.layout_record, std::function<void(WindowTree&, int32_t, double, double)>(
                               [](WindowTree& w, int32_t root, double width, double height) {
                                 // This call also runs the post-layout passes, so the read-back
                                 // checks have used the reads of the finished build before a new
                                 // read-back pass is begun.
                                 lay_out_roots(w, root, width, height);
                                 // Reads of the next build count for the next pass.
                                 begin_readback_pass();
                               }));
  ReadbackHooks& rb = readback_hooks();
  fill(rb.nodes, std::function<std::vector<ReadbackNode>()>(readback_nodes));
  fill(rb.mark_layout_dirty_for,
       std::function<void(const std::string&)>([](const std::string& why) {
         WindowTree& w = window_tree();
         // Only leaves a request on the window; no layout runs from here. A second request before
         // it is taken up replaces the reason, so the last one is the one kept.
         w.repass_wanted = true;
         w.repass_reason = why;
       }));
  // The order of filling does not set the order of running: run_post_layout has its own fixed
  // sequence. Of the passes set here it runs sideways first, then the left-out read-back, the
  // overlays, the second lint and last the read-back value.
  PostLayoutPasses& p = post_layout_passes();
  // The boxes records stand for are registered and kept first, so that a node the focus
  // moved to is brought into view through them.
  fill(p.sideways, std::function<void()>([] {
         WindowTree& w = window_tree();
         register_sideways_nodes(w);
         update_sideways_boxes(w, is_text_field);
       }));
  fill(input().hooks.bring_into_view,
       std::function<void(int32_t)>([](int32_t id) { want_in_view(window_tree(), id); }));
  // Nothing to compare costs nothing: the walks run only when something was read.
  fill(p.readback_left_out, std::function<void()>([] {
         if (!readback_tables().left_out_reads.empty()) readback_left_out();
       }));
  // place_blended_overlays empties the list when it is done, so later passes skip this step until
  // an overlay is listed again.
  fill(p.blended_overlays, std::function<void()>([] {
         if (!blended_overlays().empty()) place_blended_overlays(window_tree());
       }));
  fill(p.readback_value, std::function<void()>([] { readback_value(); }));
  fill(p.lint_second, std::function<void()>([] { corner_pass_after_layout(window_tree()); }));
  fill(test_reset_hooks().dispose_made_parts, std::function<void()>(made_parts_reset));
  // Both test_reset and the frame step's text dump reach the window's text fields through this
  // hook.
  fill(test_reset_hooks().fields,
       std::function<FieldWindow*()>([] { return input_routes().fields; }));
}

}  // namespace

// Hooks are set in three ways here, and the difference matters when adding one. Those set through
// fill or behind a test keep an earlier value, the log and report hooks are overwritten, and the
// frame step's reports and after_frame wrap what was there and call it first.
void app_services_install() {
  if (g_services_installed) return;
  // Set before the work starts, so that a call coming from within one of the installers returns at
  // once.
  g_services_installed = true;
  drive_install();
  access_export_install();
  file_services_install();
  window_services_install();
  readback_install();
  drop_services_install();
  // Comes after the file and drop installers: fill leaves alone any hook they have set themselves.
  install_drop_hooks();
  stream_nodes_install();
  install_layout_step();
  FileServiceHooks& files = file_service_hooks();
  if (!files.fields) files.fields = [] { return input_routes().fields; };
  if (!files.now) files.now = [] { return event_time_ms(); };

  WorkLogHooks& work = work_log_hooks();
  work.frame_clock = [] { return host_now_ms(); };
  work.cpu_clock = [] { return host_thread_cpu_ms(); };
  work.in_frame = [] { return frame_building; };
  work.host_log = to_host_log;
  work.perf_log = to_perf_log;
  work.painted_text = [] { return frame_watch().painted(); };

  ReportHooks& rep = report_hooks();
  rep.host_log = to_host_log;
  rep.perf_log = to_perf_log;
  // Names and values are UTF-8 on the report side and host text on the host side, so both
  // directions are converted here.
  rep.env = [](const char* name) {
    return host_text::to_utf8(host_env(host_text::from_utf8(name)));
  };
  rep.perf_log_state = [] { return host_call([](Host& h) { return h.perf_log_state(); }); };
  rep.private_bytes = [] { return host_private_bytes(); };
  rep.cpu_ms = [] { return host_cpu_ms(); };
  rep.gpu_frame_ms = [] { return host_gpu_frame_ms(); };
  rep.perf_log_bytes = [] { return host_perf_log_bytes(); };
  rep.exit = [](int32_t code) { host_exit(code); };
  rep.painted_text = [] { return frame_watch().painted(); };
  // The reports' older names for the frame kinds: "looks alone" is a paint-only frame,
  // "painted alone" an idle one.
  rep.built_text = work.built_text = [] { return frame_watch().why; };
  handled_message_hook() = [](const String& tag, size_t text_length, size_t byte_length) {
    count_host_message(host_text::to_utf8(tag), text_length, byte_length);
  };
  // The receiver gets bare numbers, so their order is the contract: records synced, settled in
  // place, visited.
  rep.work_counters = [] {
    const LayoutPassCounters& c = layout_pass_counters();
    return std::array<int64_t, 3>{c.records_synced, c.settled_in_place, c.records_visited};
  };
  // Each frame body counts its own layouts from here.
  frame_watch_steps().frame_start.push_back(
      [](double, double, double) { snapshot_frame_counters(); });
  // By position again: paint frames first, idle frames second.
  rep.alone_counters = [] {
    const FrameWatch& fw = frame_watch();
    return std::array<int64_t, 2>{fw.paint_frames, fw.idle_frames};
  };
  host_said_hooks().perf_log_grew = [] { read_perf_log_bytes(); };
  frame_request_note_hook() = [] { note_frame_request(); };
  // The flag is read and cleared together, before the note is made. It therefore marks just the
  // first event reported after it was set, and not the ones that follow.
  event_scope_hooks().event_worked = [](const std::string& kind, double start, double cpu) {
    bool hidden = hidden_since;
    hidden_since = false;
    note_event_work(kind, start, cpu, hidden);
  };

  FrameStepHooks& step = frame_step_hooks();
  step.tree_text = [] {
    // An unset fields hook gives a null field window. The dump then still writes the editors, but
    // without their text and caret.
    const TestResetHooks& t = test_reset_hooks();
    return host_text::from_utf8(window_text_dump(window_tree(), t.fields ? t.fields() : nullptr));
  };
  // Copied out before the slot is overwritten; the new function holds the copy and so cannot end
  // up calling itself.
  auto earlier = step.reports;
  step.reports = [earlier](WindowTree& window, double tree, double work_ms, double present) {
    if (earlier) earlier(window, tree, work_ms, present);
    // A bench asked for through bench_state is started at the end of a frame, before bench_report
    // below is given that frame. Nothing is started while bench_run already holds a run.
    if (bench_run().raw == 0 && bench_state.raw != 0) bench_start(bench_state.raw);
    ReportFrame f;
    f.now = window.frame_ms;
    f.tree = tree;
    f.work = work_ms;
    f.present = present;
    f.build = window.build_ms;
    f.layout = window.layout_ms;
    f.paint = window.paint_ms;
    f.nodes = window.node_count;
    f.instances = window.instances.count;
    f.share = frame_step.damage_share;
    f.repaint_only = frame_step.repaint_only;
    f.full_pass = !frame_step.repaint_only;
    // Called on frames without a view tree as well, with a count of 0.
    f.tree_laid = note_tree_laid(current_view_tree ? current_view_tree->stats.nodes_laid : 0);
    bench_report(f);
    // The frame step hands durations: the stretch ends now.
    double p = frame_clock_ms();
    // Works back from the end of the frame. With p = 1000, present = 4 and work_ms = 10,
    // presenting began at x = 996 and the work at u = 986; a tree share of 6 then ends at 992.
    double x = p - present, u = x - work_ms;
    frame_stats_report(window, u, u + tree, x, p, -1, -1, -1);
    probe_frame(f);
    perf_line(f);
    touch_submit_check(f.now);
  };
  auto after = step.after_frame;
  step.after_frame = [after](WindowTree& window) {
    // Both clocks are read before the earlier hook runs, so that its time is part of the work
    // noted for the frame.
    double a = frame_clock_ms(), cpu = cpu_clock_ms();
    if (after) after(window);
    note_frame_work(a, cpu);
  };
}

// Takes the request and event hooks out, then resets the services. tree_services_reset empties the
// post-layout passes, so the next install finds those slots free for fill.
void app_services_reset() {
  frame_request_note_hook() = nullptr;
  event_scope_hooks().event_worked = nullptr;
  drop_services_reset();
  tree_services_reset();
  file_services_reset();
  window_services_reset();
  work_log_reset();
  reports_reset();
  readback_reset();
  // Cleared last; from here app_services_install does its work again.
  g_services_installed = false;
}

}  // namespace ulra
