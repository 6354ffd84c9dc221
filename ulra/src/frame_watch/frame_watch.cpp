#include "frame_watch/frame_watch.h"

#include <algorithm>
#include <chrono>
#include <cmath>

#include "frame_watch/frame_watches.h"
#include "frame_watch/list_moves.h"
#include "frame_watch/riders.h"
#include "hostapi/facades.h"
#include "hostapi/host_text.h"
#include "hostapi/plain_facades.h"
#include "paint/images.h"
#include "paint/instances.h"
#include "paint/kept_part.h"
#include "paint/upkeep.h"
#include "rides/retained_rows.h"
#include "rides/riding.h"
#include "signals/signal.h"
#include "view/tree.h"
#include "window/drive.h"
#include "window/frame_marks.h"
#include "window/frame_state.h"
#include "window/pointer_kind.h"
#include "window/side_tables.h"
#include "window/window_tree.h"
#include "window_host/paint_pass.h"
#include "window_host/window_host.h"

namespace ulra {

namespace {

double clock_ms() {
  using namespace std::chrono;
  return duration<double, std::milli>(steady_clock::now().time_since_epoch()).count();
}

// A poke made while a write propagates came from that write: the first such write since the
// last frame names what the next frame answers.
void note_poke() {
  FrameWatch& fw = frame_watch();
  ++fw.epoch;
  const std::source_location& label = write_globals.propagating_label;
  if (!fw.set_at && !label_is_none(label)) fw.set_at = label;
}

// Installed once: outside events and frame requests between frames poke the watch.
bool g_hooked = [] {
  frame_watch_poke_hook() = [] { note_poke(); };
  return true;
}();

// The label of the motion a clock reader read for: the drive registered under it, whose text
// is its label and where it was told.
std::string motion_label_of(const WindowTree& window, const void* owner) {
  if (owner == nullptr) return {};
  for (const DriveEntry& d : window.drives) {
    if (d.trace.get() != owner) continue;
    std::string text = host_text::to_utf8(d.text);
    if (text.starts_with("told at ")) return {};
    if (size_t at = text.find(", told at "); at != std::string::npos) text.resize(at);
    return text;
  }
  return {};
}

// Copied rather than moved, and emptied with its capacity kept: a clock read every frame then
// writes into buffers it already has.
void take_site(const WindowTree& window, std::string& site, const void*& owner, ClockSite& out) {
  out.site.assign(site);
  if (owner == nullptr) {
    out.motion.clear();
  } else {
    out.motion = motion_label_of(window, owner);
  }
  site.clear();
  owner = nullptr;
}

std::string clock_words(const ClockSite& site) {
  return describe_clock_reader(
      site.site, site.motion.empty() ? std::nullopt : std::optional<std::string>(site.motion));
}

// A write or an outside event asked for the frame: a clock read by the last build explains
// it first, as the value that changes every frame, else the write that asked.
std::string build_reason(const FrameWatch& fw) {
  if (!fw.clock_sites.build.empty())
    return "the clock read at " + clock_words(fw.clock_sites.build);
  if (fw.set_at) return "what it read changed, set at " + write_label_text(*fw.set_at);
  return "what it read changed";
}

}  // namespace

FrameWatchSteps& frame_watch_steps() {
  static FrameWatchSteps& s = *new FrameWatchSteps;
  return s;
}

// Never destroyed, like the other records of this folder: a binding torn down with the statics at
// exit still asks for a frame, and that request pokes the watch.
FrameWatch& frame_watch() {
  static FrameWatch& w = *new FrameWatch;
  return w;
}

RepaintHooks& repaint_hooks() {
  static RepaintHooks& h = *new RepaintHooks;
  return h;
}

void install_paint_pass_repaint() {
  RepaintHooks& h = repaint_hooks();
  h.changed_records = [](WindowTree& window) -> std::optional<std::vector<int32_t>> {
    if (last_pass_keepable(window)) return std::vector<int32_t>{};
    return nodes_to_repaint_in_place(window);
  };
  // The pass's records are view nodes: the repainted ones are painted over their instances.
  h.repaint_records = [](WindowTree& window,
                         std::span<const int32_t> nodes) -> std::optional<std::vector<int32_t>> {
    return repaint_nodes_in_place(window, nodes);
  };
  h.paint_again = [](WindowTree& window) { return last_pass_paints_again(window); };
  install_after_layout_keys();
  install_paint_watch();
  install_layout_watch();
  WindowHostHooks& pass = window_host_hooks();
  pass.tree_made = [earlier = pass.tree_made](Tree& tree) {
    if (earlier) earlier(tree);
    install_side_readers(tree);
  };
}

void install_side_readers(Tree& tree) {
  tree.side_entry_reader = [](NodeId id) -> std::shared_ptr<void> {
    if (tree_paint_records.count() == 0) return nullptr;
    const std::shared_ptr<void>* e = tree_paint_records.get(id);
    return e ? *e : nullptr;
  };
  tree.side_flag_reader = [](NodeId id) {
    const int32_t* v = no_steady_table.get(id);
    return v ? *v : 0;
  };
}

namespace {

// Something the paint read was written. Between frames (or in a frame but not in its paint)
// a frame is asked for, which paints again; a write made while the paint runs is noted, and
// the frame's end asks for the next one.
void paint_watch_changed() {
  FrameWatch& fw = frame_watch();
  if (in_frame && paint_phase == 1) {
    fw.paint_reason = "a value its paint read changed as it was painted";
    return;
  }
  fw.paint_read_changed = true;
  // Told as a frame is prepared, before it chose its path: that frame paints again, and no
  // other frame is owed.
  if (in_frame && fw.preparing) return;
  request_frame();
}

}  // namespace

Watch frame_watch_observer() {
  FrameWatch& fw = frame_watch();
  if (!fw.paint_watch) fw.paint_watch = Watch([] { paint_watch_changed(); });
  return fw.paint_watch;
}

void frame_watch_drop_watches() {
  FrameWatch& fw = frame_watch();
  if (fw.paint_watch) fw.paint_watch.dispose();
  fw.paint_watch = Watch();
  frame_watches_drop();
}

void install_paint_watch() {
  WindowHostHooks& pass = window_host_hooks();
  if (!pass.paint_pass) return;
  pass.paint_pass = [inner = pass.paint_pass](WindowTree& window, int32_t root) {
    frame_watch_observer().run([&] { inner(window, root); });
  };
}

void install_after_layout_keys() {
  // What the pass hands out after its layout, taken before it runs.
  WindowHostHooks& pass = window_host_hooks();
  auto earlier = pass.after_build;
  pass.after_build = [earlier](WindowTree& window) {
    if (earlier) earlier(window);
    std::vector<int32_t> placements, others;
    for (const auto& tell : window.tells) placements.push_back(tell.first);
    for (const auto& tell : window.tells_late) others.push_back(tell.first);
    note_after_layout_keys(placements, others);
  };
}

namespace {

// Nothing the build or the layout read changed since the last whole pass, which ran with the
// same metrics, and the last frame let the next one reuse what it made.
bool may_repaint_only(const FrameWatch& fw, const WindowTree& window, double w, double h, double s,
                      double now) {
  const RepaintHooks& hooks = repaint_hooks();
  if (!hooks.changed_records || !hooks.repaint_records || !fw.laid || !fw.may_reuse) return false;
  if (!(w == fw.laid_width) || !(h == fw.laid_height) || !(s == fw.laid_scale)) return false;
  if (window.layout_dirty || window.frame_wanted || window.instances.count <= 0) return false;
  if (frame_record().part_read_changed != 0 || build_watch_owed() || layout_watch_owed())
    return false;
  if (!fw.after_layout.told_same) return false;
  // A moment the last whole frame's own work asked to be woken at came: it is built again.
  // The view tree's timers are not among them: they ran before this choice.
  if (fw.pass_wait_until >= 0 && now >= fw.pass_wait_until) return false;
  // The view tree's own pending work (its layout-needed and structure marks stay set after
  // the work ran, so they cannot tell a quiet tree).
  const Tree* t = current_view_tree.get();
  return t == nullptr ||
         !(t->frame_wanted || t->change_pending || t->full_layout || !t->placing_list.empty() ||
           !t->repaint_list.empty() || !t->pending_bindings.empty() || !t->deferred.empty());
}

// The reasons the watches' callbacks noted for this frame as the last one ran.
struct PendingReasons {
  std::string frame, layout;
};

// Why a whole frame runs, in the words the frame reports print, and whether it runs for a
// layout reason alone.
struct WholeReason {
  WholeReason(std::string words, bool layout_alone = false)
      : why(std::move(words)), layout_only(layout_alone) {}
  WholeReason(const char* words) : why(words), layout_only(false) {}
  std::string why;
  bool layout_only;
};

// What the frame found before its work began: its size, its time and what woke it.
struct FrameStart {
  double w, h, s, now;
  bool kept_woke, timers_ran;
};

WholeReason whole_frame_reason(const FrameWatch& fw, WindowTree& window, const FrameStart& at,
                               const PendingReasons& pending) {
  const double w = at.w, h = at.h, s = at.s, now = at.now;
  const bool kept_woke = at.kept_woke, timers_ran = at.timers_ran;
  if (!fw.laid) return "what it read changed";
  if (!pending.frame.empty()) return pending.frame;
  if (build_watch_owed()) {
    const std::string site = fw.clock_sites.build.empty() ? "" : clock_words(fw.clock_sites.build);
    return build_watch_reason(site, fw.set_at ? write_label_text(*fw.set_at) : std::string());
  }
  if (fw.epoch_at_start != fw.epoch_laid) return build_reason(fw);
  if (fw.pass_wait_until >= 0 && now >= fw.pass_wait_until && !fw.pass_wait_label.empty())
    return "a moment it waits for came, asked at " + fw.pass_wait_label;
  if (timers_ran) return "a moment it waits for came, asked at a timer of the view tree";
  if (kept_woke) return "a moment it waits for came, asked at a kept part";
  if (!pending.layout.empty()) return {pending.layout, true};
  if (layout_watch_owed()) {
    const std::string site =
        fw.clock_sites.layout.empty() ? "" : clock_words(fw.clock_sites.layout);
    return {layout_watch_reason(site), true};
  }
  if (frame_record().part_read_changed != 0) return part_read_reason(window, "");
  if (!fw.may_reuse || window.layout_dirty || window.frame_wanted) {
    // The last pass asked to run again; a clock it read tells why.
    if (!fw.clock_sites.build.empty())
      return "the clock read at " + clock_words(fw.clock_sites.build);
    if (!fw.clock_sites.layout.empty())
      return "the clock read as it was laid out at " + clock_words(fw.clock_sites.layout);
    return "it left more to come";
  }
  if (!fw.after_layout.told_same) return "it told outside otherwise";
  if (!(w == fw.laid_width) || !(h == fw.laid_height) || !(s == fw.laid_scale))
    return "the window's size changed";
  if (fw.epoch_at_start == fw.epoch_laid && layout_check().has_fingerprint &&
      !layout_check().same_as_before)
    return "the one before it laid out otherwise";
  return build_reason(fw);
}

// The paint reason of a frame that paints again over the last layout.
PaintedWhy paint_reason(const FrameWatch& fw) {
  return fw.clock_sites.paint.empty() ? PaintedWhy::paint_read : PaintedWhy::paint_clock;
}

// The view tree's timers that are due run before the frame's kind is chosen, so that a poll
// whose writes change nothing the build or the layout read leaves an idle or paint-only frame.
bool run_due_timers(double now) {
  Tree* tree = current_view_tree.get();
  if (tree == nullptr || tree->timers_running) return false;
  std::optional<double> due = tree->next_due_time();
  if (!due || *due > now) return false;
  untracked([&] { tree->advance_to(now); });
  return true;
}

// The tree checks its deferred bindings only when something drains them, and its own frame
// does not; a binding told again while a drain ran it stays listed for the next drain. They
// are drained before the frame's kind is chosen, as the due timers run: one whose reads did
// not change is dropped without running, so that a leftover does not make every later frame
// whole, and one whose reads changed runs and marks what it changes. Answers whether any is
// still listed (told again by its own run).
bool drain_deferred_bindings(Tree* tree) {
  if (tree == nullptr || tree->deferred.empty()) return false;
  untracked([&] { tree->drain_deferred(); });
  return !tree->deferred.empty();
}

// `paint_owed`: something the last paint read changed, so the kept instances cannot stand as
// they are; records the paint side lists may still be painted again in place.
bool repaint_only(FrameWatch& fw, WindowTree& window, double now, bool paint_owed) {
  std::optional<std::vector<int32_t>> records = repaint_hooks().changed_records(window);
  if (!records || (records->empty() && paint_owed)) return false;
  std::optional<std::vector<int32_t>> rewritten =
      records->empty() ? std::vector<int32_t>{} : repaint_hooks().repaint_records(window, *records);
  if (!rewritten) return false;
  window.frame_ms = now;
  // The riders below add their places to the list in order.
  // Rewritten in paint order as a rule: sorted already.
  if (!std::is_sorted(rewritten->begin(), rewritten->end()))
    std::sort(rewritten->begin(), rewritten->end());
  rewritten->erase(std::unique(rewritten->begin(), rewritten->end()), rewritten->end());
  fw.listed_instances = std::move(*rewritten);
  fw.repaint_only = true;
  ++fw.painted_alone;
  // Nothing to paint again: the kept instances are shown as they are.
  if (records->empty()) {
    // Riders start from their painted numbers and go where their rides are now.
    move_riding_instances(window);
    fw.idle_last = true;
    ++fw.idle_frames;
  } else {
    // The changed instances were written where they lie in the window's list, which the next
    // idle frame shows as it is, as after a whole pass.
    // Riders and moving rows go where their rides are now, as after a whole paint.
    move_riding_instances(window);
    fw.paint_last = true;
    ++fw.paint_frames;
    fw.painted_why = PaintedWhy::records_alone;
    fw.painted_records = static_cast<int32_t>(records->size());
  }
  return true;
}

}  // namespace

double frame_watch_begin(WindowTree& window, double w, double h, double s, double now) {
  (void)g_hooked;
  FrameWatch& fw = frame_watch();
  fw.epoch_at_start = fw.epoch;
  fw.preparing = true;
  // A value the last paint read changed as it painted.
  const bool pending_paint = !fw.paint_reason.empty();
  fw.paint_reason.clear();
  // What the build and layout watches noted as the last frame ended.
  PendingReasons pending{std::move(pending_frame_reason), std::move(fw.layout_reason)};
  pending_frame_reason.clear();
  fw.layout_reason.clear();
  (void)build_watch();
  fw.layout_again = false;
  fw.repaint_only = false;
  fw.paint_only = false;
  fw.listed_instances.clear();
  fw.painted_why = PaintedWhy::none;
  fw.painted_records = 0;
  fw.why.clear();
  fw.idle_last = fw.paint_last = false;
  fw.running = true;
  ++fw.frames;
  count_gpu_frame(host_gpu_frame_ms(), host_glass_capture_count());
  const int32_t input_kind = take_input_kind();
  // What read the clock since the last frame began explains this one; this frame's own reads
  // fill the slots afresh for the next.
  take_clock_sites_into(window, fw.clock_sites);
  // Kept parts whose wished time came (or that marked the layout) are built again: the
  // frame cannot keep the last pass's instances.
  const bool kept_woke = kept_clock_advance(now);
  FrameWatchSteps& steps = frame_watch_steps();
  for (auto& step : steps.frame_start) step(w, h, s);
  double start = clock_ms();
  for (auto& step : steps.before_tree) step();
  // The window side's frame, with the choice of path between its preparation and its pass.
  // The preparation's size step advances the tree's clock, so a timer that came due may run
  // there rather than below: either way this frame answers it.
  const Tree* timed = current_view_tree.get();
  const std::optional<double> due_before = timed ? timed->next_due_time() : std::nullopt;
  window_frame_prepare(w, h, s, now);
  const bool timers_ran_early =
      due_before && current_view_tree.get() == timed && *due_before <= timed->timers_time;
  const bool timers_ran = run_due_timers(now) || timers_ran_early;
  drain_deferred_bindings(current_view_tree.get());
  // What the paint read changed since it last ran (told as this frame was prepared, too):
  // this frame paints again at least.
  const bool paint_owed = fw.paint_read_changed || pending_paint;
  fw.paint_read_changed = false;
  fw.preparing = false;
  const FrameInputs inputs =
      take_frame_inputs(fw.input_memory, untracked([] { return input_epoch_sum(); }),
                        hand().focused.untracked(), fw.host_said);
  fw.motion_text.clear();
  FrameRecord& record = frame_record();
  // A list that only scrolled within the rows it laid is shifted in place and painted again.
  std::string list_gate;
  bool lists_replaced = false;
  if (ListMoveHooks& lists = list_move_hooks();
      lists.moved_lists && !kept_woke && fw.laid && w == fw.laid_width && h == fw.laid_height &&
      s == fw.laid_scale && !lists.moved_lists(window).empty()) {
    const bool waiting = !pending.layout.empty() || !pending.frame.empty() || window.frame_wanted;
    list_gate = list_move_gate(window, waiting, [s](double v) {
      return window_tree().snaps ? std::floor(v * s + 0.5) / s : v;
    });
    lists_replaced = list_gate.empty();
  }
  const bool may_reuse = list_gate.empty() && pending.frame.empty() && pending.layout.empty() &&
                         may_repaint_only(fw, window, w, h, s, now) && !kept_woke;
  // A frame that is not whole keeps the last pass's own wishes; the timers' moments that came
  // were answered by running them.
  const double wish_before = window.wished_frame_ms;
  std::string& label_before = fw.label_before;
  label_before.assign(window.wished_frame_label);
  window.wished_frame_ms = fw.pass_wait_until;
  window.wished_frame_label = fw.pass_wait_label;
  mark_reasons_taken();
  bool whole = false;
  bool layout_only = false;
  if (lists_replaced) {
    window.layout_dirty = false;
    paint_only_frame(window, now);
    fw.paint_only = true;
    fw.painted_why = PaintedWhy::list_scrolled;
  } else if (may_reuse && repaint_only(fw, window, now, paint_owed)) {
    // The kept instances stand, or a few records were painted again in place.
  } else if (may_reuse && repaint_hooks().paint_again && repaint_hooks().paint_again(window)) {
    // Only what the paint read changed: the paint runs again over the last layout.
    if (WindowHostHooks& pass = window_host_hooks(); pass.pass_start) pass.pass_start(window);
    ImageFrame& pictures = image_frame();
    pictures.frame_count = window.frame_count;
    pictures.frame_clock = now;
    pictures.display_scale = s;
    paint_only_frame(window, now);
    fw.paint_only = true;
    fw.painted_why = pending_paint ? PaintedWhy::changed_as_painted : paint_reason(fw);
  } else {
    whole = true;
    window.wished_frame_ms = wish_before;
    window.wished_frame_label.assign(label_before);
    if (!list_gate.empty()) {
      fw.why = "a list moved (" + list_gate + ")";
    } else {
      if (may_reuse) {
        fw.why = "what it read changed";
      } else {
        WholeReason found = whole_frame_reason(
            fw, window, FrameStart{w, h, s, now, kept_woke, timers_ran}, pending);
        fw.why = std::move(found.why);
        layout_only = found.layout_only;
      }
    }
    fw.epoch_laid = fw.epoch_at_start;
    // A frame that runs for a list's move alone asks no part to build again.
    write_frame_record(record, fw.input_memory, inputs, input_kind,
                       list_gate.empty() && !layout_only);
    record.part_read_changed = 0;
    // A tree that wants a frame runs it; what it laid out reaches the window tree, and the
    // pointer is checked against it.
    sync_window_tree_if_wanted(now);
    // The image store dates what the paint shows by the frame the pass is about to count.
    ImageFrame& pictures = image_frame();
    pictures.frame_count = window.frame_count + 1;
    pictures.frame_clock = now;
    pictures.display_scale = s;
    // What asked for a frame before the pass (the tree's timers run as the frame was prepared
    // among them) is answered by it; only what asks during or after it wants another.
    window.frame_wanted = false;
    frame_tree_pass(window, w, h, s, now);
    note_layout_fingerprint(window, 0);
    move_riding_instances(window);
    fw.laid = true;
    fw.laid_width = w;
    fw.laid_height = h;
    fw.laid_scale = s;
  }
  // The write that asked for this frame was told, or asked for nothing the build read; the
  // next frame hears only of later ones.
  fw.set_at.reset();
  if (whole) {
    fw.pass_wait_until = window.wished_frame_ms;
    fw.pass_wait_label = window.wished_frame_label;
  }
  // The pass started the wished times afresh; parts that were reused still wait on theirs.
  kept_clock_wished_times(window);
  fw.wait_beside_timers = window.wished_frame_ms;
  fw.wishes_taken = frame_wishes_asked;
  // The timers that ran in this frame, whichever path it took, wait on their due times.
  sync_tree_flags(window);
  fw.wait_until = window.wished_frame_ms;
  fw.wait_label = window.wished_frame_label;
  for (auto& step : steps.after_paint) step();
  return start;
}

void frame_watch_end(WindowTree& /*window*/) {
  FrameWatch& fw = frame_watch();
  fw.in_layout = false;
  // The tree pass's frame end did not run: a change noticed during this frame still asks for
  // the next one.
  if (fw.repaint_only || fw.paint_only) end_of_frame_requests();
  fw.running = false;
  frame_watches_frame_end();
  // A closure noted by one of these belongs to no frame and is dropped.
  std::vector<std::function<void()>> closures = std::move(fw.closures);
  fw.closures.clear();
  for (auto& closure : closures) closure();
}

void note_frame_closure(std::function<void()> closure) {
  FrameWatch& fw = frame_watch();
  if (fw.running && closure) fw.closures.push_back(std::move(closure));
}

void count_gpu_frame(double gpu_ms, int32_t glass_count) {
  FrameWatch& fw = frame_watch();
  if (gpu_ms >= 0) {
    ++fw.gpu[0];
    if (gpu_ms > 1000.0 / 120) ++fw.gpu[1];
    if (gpu_ms > 1000.0 / 60) ++fw.gpu[2];
    if (gpu_ms >= 24) ++fw.gpu[3];
    fw.gpu_largest = std::max(fw.gpu_largest, gpu_ms);
  }
  if (glass_count > fw.glass_seen) {
    fw.gpu[4] += glass_count - fw.glass_seen;
    fw.glass_seen = glass_count;
  }
}

GpuCounters take_gpu_counters() {
  FrameWatch& fw = frame_watch();
  GpuCounters out{fw.gpu, fw.gpu_largest};
  fw.gpu = {};
  fw.gpu_largest = 0;
  return out;
}

double paint_only_frame(WindowTree& window, double now) {
  FrameWatch& fw = frame_watch();
  const double start = clock_ms();
  window.frame_ms = now;
  paint_and_publish(window, 0, true);  // the build's root is record 0
  move_riding_instances(window);
  fw.idle_last = false;
  fw.paint_last = true;
  ++fw.paint_frames;
  return start;
}

ClockSites take_clock_sites(WindowTree& window) {
  ClockSites out;
  take_clock_sites_into(window, out);
  return out;
}

void take_clock_sites_into(WindowTree& window, ClockSites& out) {
  ClockReaderSlots& s = window.clock_readers;
  take_site(window, s.general, s.general_owner, out.build);
  take_site(window, s.layout, s.layout_owner, out.layout);
  take_site(window, s.paint, s.paint_owner, out.paint);
}

std::string FrameWatch::painted() const {
  switch (painted_why) {
    case PaintedWhy::none:
      return {};
    case PaintedWhy::records_alone:
      return std::to_string(painted_records) + " records painted alone";
    case PaintedWhy::list_scrolled:
      return "a list scrolled without changing its rows";
    case PaintedWhy::paint_read:
      return "what its paint read changed";
    case PaintedWhy::paint_clock:
      return "the clock read as it was painted at " + clock_words(clock_sites.paint);
    case PaintedWhy::changed_as_painted:
      return "a value its paint read changed as it was painted";
  }
  return {};
}

double next_mark_frame(double tree_time) { return std::floor(tree_time / 100) * 100 + 100; }

void note_after_layout_keys(std::span<const int32_t> placements, std::span<const int32_t> others) {
  AfterLayoutKeys& keys = frame_watch().after_layout;
  keys.previous = std::move(keys.current);
  keys.current.assign(placements.begin(), placements.end());
  keys.current.insert(keys.current.end(), others.begin(), others.end());
  keys.told_same = keys.current == keys.previous;
}

void frame_watch_poke() { note_poke(); }

void frame_watch_note_host_said() { ++frame_watch().host_said; }

void lint_contrast() {
  build_watch().invalidate();
  frame_watch_poke();
  frame_watch_note_host_said();
}

int32_t input_epoch_sum() { return hand().key_epoch.get() + hand().pointer_epoch.get(); }

void frame_watch_poke_request() {
  frame_watch_poke();
  request_frame();
}

void frame_watch_count_message(const HostEvent& e) {
  FrameWatch::TagCount& c = frame_watch().messages[e.tag];
  ++c.events;
  c.length += static_cast<int64_t>(e.text.size() + e.bytes.size());
}

void frame_watch_reset() {
  frame_watch_drop_watches();
  FrameWatch& fw = frame_watch();
  int64_t epoch = fw.epoch;
  fw = FrameWatch{};
  fw.epoch = epoch;
  frame_record() = FrameRecord{};
  layout_check_reset();
  clear_riders();
  repaint_hooks() = RepaintHooks{};
  list_move_hooks() = ListMoveHooks{};
}

DriveEnv& drive_env_record() {
  static DriveEnv& e = *new DriveEnv;
  return e;
}

void drive_env() {
  DriveEnv& e = drive_env_record();
  e.drive = host_env(u"ULRA_DRIVE");
  e.shot_dir = host_env(u"ULRA_SHOT_DIR");
  e.done_dir = host_env(u"ULRA_DONE_DIR");
}

}  // namespace ulra
