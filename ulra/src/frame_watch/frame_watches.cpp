/*
 * Runs the window's tree pass and its layout inside two watches, and turns a later change of what
 * they read into a frame request or a reason text. The callbacks choose by two shared flags:
 * outside a frame they request one; inside a frame, `reasons_taken` separates changes the current
 * frame can still account for from those left to the next. So `mark_reasons_taken` has to come
 * before `frame_watches_frame_end` in every frame, and the latter clears the flag again.
 */
#include "frame_watch/frame_watches.h"

#include <algorithm>

#include "frame_watch/frame_watch.h"
#include "signals/signal.h"
#include "view/tree.h"
#include "window/frame_marks.h"
#include "window/frame_state.h"
#include "window/window_tree.h"
#include "window_host/window_host.h"

namespace ulra {

namespace {

std::string joined(const std::vector<std::string>& labels) {
  std::string out;
  for (const std::string& l : labels) {
    if (!out.empty()) out += ", ";
    out += l;
  }
  return out;
}

// A write the build read, made before the frame's reasons were taken: the first one names
// what the next frame answers.
void note_build_write() {
  note_clock_read();
  FrameWatch& fw = frame_watch();
  if (!fw.set_at && !label_is_none(write_globals.last_label)) fw.set_at = write_globals.last_label;
}

void build_watch_changed() {
  if (!in_frame) {
    note_build_write();
    request_frame();
    return;
  }
  // Before the reasons are taken no further frame is asked for; only the place of the write and
  // the clock read are kept.
  if (!frame_watches().reasons_taken) {
    note_build_write();
    return;
  }
  window_tree().frame_wanted = true;
  note_clock_read();
  // The first reason stands: a later change in the same frame still sets `frame_wanted` but leaves
  // the text alone. Without trigger labels the text falls back to the last write's label.
  if (pending_frame_reason.empty()) {
    const std::vector<std::string> labels = frame_watches().build.trigger_labels();
    pending_frame_reason =
        labels.empty() ? "a value it read changed as the frame ended, set at " + last_write_label()
                       : "a value it read set again as it was built, at " + joined(labels);
  }
}

void layout_watch_changed() {
  if (!in_frame) {
    request_frame();
    return;
  }
  // A write the build made is answered by the build: only the layout's own, or one made as
  // the frame ended, is noted.
  if (!frame_watches().reasons_taken || (in_build && !in_layout)) return;
  std::string& pending = frame_watch().layout_reason;
  if (!pending.empty()) return;
  const std::vector<std::string> labels = frame_watches().layout.trigger_labels();
  pending = labels.empty()
                ? "a value its layout read changed as it was laid out, set at " + last_write_label()
                : "a value its layout read set again as it was laid out, at " + joined(labels);
}

// Asked untracked, so that the asking does not itself become a read of whatever watch is running.
// An empty handle owes nothing.
bool owed(const Watch& w) {
  return w && untracked([&] { return w.is_stale(); });
}

}  // namespace

// Never destroyed, like the frame watch's other records: a write at exit may still reach a
// watch's callback.
FrameWatches& frame_watches() {
  static FrameWatches& w = *new FrameWatches;
  return w;
}

Watch build_watch() {
  FrameWatches& fw = frame_watches();
  if (!fw.build) fw.build = Watch([] { build_watch_changed(); });
  return fw.build;
}

Watch layout_watch() {
  FrameWatches& fw = frame_watches();
  if (!fw.layout) fw.layout = Watch([] { layout_watch_changed(); });
  return fw.layout;
}

// Goes through `build_watch()`, so after a drop this makes a new watch, which is owed, whereas the
// layout's answer stays false until a layout has run.
bool build_watch_owed() { return owed(build_watch()); }
// Made by the first layout run inside it: until then the layout read nothing it could owe.
bool layout_watch_owed() { return owed(frame_watches().layout); }

double frame_tree_pass(WindowTree& window, double w, double h, double s, double now) {
  return build_watch().run([&] { return tree_pass(window, w, h, s, now, true); });
}

void install_layout_watch() {
  window_host_hooks().run_layout = [](const std::function<void()>& layout) {
    layout_watch().run(layout);
  };
}

void mark_reasons_taken() {
  FrameWatches& fw = frame_watches();
  fw.reasons_taken = true;
  fw.clock_reads.clear();
}

void frame_watches_frame_end() { frame_watches().reasons_taken = false; }

void frame_watches_drop() {
  FrameWatches& fw = frame_watches();
  if (fw.build) fw.build.dispose();
  if (fw.layout) fw.layout.dispose();
  fw.build = Watch();
  fw.layout = Watch();
  fw.reasons_taken = false;
  fw.clock_reads.clear();
}

// The time comes from the first source that has one: the tree's event, the frame's start, then the
// host clock; a negative time means none, while 0 counts. The write count is updated even when the
// time is already listed.
void note_clock_read() {
  FrameWatches& fw = frame_watches();
  fw.writes_at_read = write_count();
  ClockRead read;
  const Tree* tree = current_view_tree.get();
  if (tree != nullptr && tree->event_time >= 0) {
    read = {tree->event_time, "tree"};
  } else if (in_frame && frame_time_now >= 0) {
    read = {frame_time_now, "frame"};
  } else {
    read = {now_ms(), "between"};
  }
  // Compared by time alone, so the first source stays: a "tree" read at 120 followed by a "frame"
  // read at 120 leaves one entry, "tree".
  const bool listed = std::any_of(fw.clock_reads.begin(), fw.clock_reads.end(),
                                  [&](const ClockRead& r) { return r.time == read.time; });
  if (!listed) fw.clock_reads.push_back(std::move(read));
}

// A clock reader outranks a write: with both given, `set_at` goes unmentioned.
std::string build_watch_reason(const std::string& build_site, const std::string& set_at) {
  if (!build_site.empty()) return "the clock read at " + build_site;
  if (!set_at.empty()) return "what it read changed, set at " + set_at;
  return "what it read changed";
}

std::string layout_watch_reason(const std::string& layout_site) {
  if (!layout_site.empty()) return "the clock read as it was laid out at " + layout_site;
  return "what its layout read changed";
}

}  // namespace ulra
