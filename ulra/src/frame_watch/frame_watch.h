#pragma once
// The frame watch: the frame body's bracket. Its frame start drains host events and polls
// streams (through the steps the runtime installs), then it takes one of two paths: the window
// host's whole tree pass, or, when nothing the build or the layout read changed since the last
// pass, the repaint-only path, which keeps the last frame's instances and paints again only
// the records the paint side lists. It keeps the epoch of outside pokes, the per-tag message
// counts and the reason texts the next-frame rule reads, and checks nothing else yet.
#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <source_location>
#include <span>
#include <string>
#include <vector>

#include "frame_watch/frame_record.h"
#include "hostapi/host.h"
#include "signals/watch.h"

namespace ulra {

struct Tree;
struct WindowTree;

struct FrameWatchSteps {
  // At the frame start, in order: publishing the window's metrics, taking host events,
  // polling streams.
  std::vector<std::function<void(double w, double h, double s)>> frame_start;
  // Before the tree pass builds: queued host events, stream presents.
  std::vector<std::function<void()>> before_tree;
  // After the paint: finished stream frames to their feeders.
  std::vector<std::function<void()>> after_paint;
  // The app's state as its runtime keeps it (0: hidden); unset reads as shown.
  std::function<int32_t()> app_state;
};
FrameWatchSteps& frame_watch_steps();

// What the paint side offers the repaint-only path; without both every frame runs the whole
// tree pass.
struct RepaintHooks {
  // The records whose paint must be done again although nothing the build or the layout read
  // changed (what the pointer is over, a focus ring); none when the paint cannot tell.
  std::function<std::optional<std::vector<int32_t>>(WindowTree&)> changed_records;
  // Paints those records again in place in the window's instances and answers the indexes of
  // the instances it rewrote; none when their paint no longer fits the place it had.
  std::function<std::optional<std::vector<int32_t>>(WindowTree&, std::span<const int32_t>)>
      repaint_records;
  // Whether the whole paint may run again over the last layout when the kept instances cannot
  // be shown as they are (a value only the paint read changed); unset: never.
  std::function<bool(WindowTree&)> paint_again;
};
RepaintHooks& repaint_hooks();
// The window paint pass's hooks: a frame whose build and layout read nothing changed keeps the
// last pass's instances whole while that pass painted nothing that changes on its own (live
// content, motion, clock reads, window-tree records); the pass paints no record alone.
void install_paint_pass_repaint();
// Lets the tree read the window host's per-node record table (the tree paint's records) and
// flag table (the nodes whose steady ride was given up); installed on every tree made.
void install_side_readers(Tree& tree);

// The paint watch, made when absent; the window paint pass runs inside it.
Watch frame_watch_observer();
// Drops the paint, build and layout watches; each is made again on next use.
void frame_watch_drop_watches();
// Has the window paint pass run inside the paint watch.
void install_paint_watch();

// The keys of the after-layout work the last whole frames handed out (the list placements,
// then the rest, in order): the last one's and the one's before it.
struct AfterLayoutKeys {
  std::vector<int32_t> current, previous;
  bool told_same{true};  // the two are equal
};

// The first reader of the frame clock in each phase since the last frame started: the site's
// label, and the label of the motion it read for (empty when none).
struct ClockSite {
  std::string site, motion;
  bool empty() const { return site.empty(); }
};
struct ClockSites {
  ClockSite build, layout, paint;
};

// Why a frame that is not whole painted what it did, kept as a code so that a steady frame makes
// no text; `FrameWatch::painted` words it when it is read.
enum class PaintedWhy : uint8_t {
  none,
  records_alone,       // records painted again in place, `painted_records` of them
  list_scrolled,       // a list scrolled without changing its rows
  paint_read,          // what its paint read changed
  paint_clock,         // the clock read as it was painted (the paint's clock site)
  changed_as_painted,  // a value its paint read changed as it was painted
};

struct FrameWatch {
  int64_t epoch{0};            // raised by every poke
  int64_t epoch_at_start{-1};  // the epoch the current frame started with
  std::string paint_reason;    // a value paint read changed while it painted
  std::string layout_reason;   // a value layout read changed while it laid out
  bool layout_again{false};    // layout asked for another pass
  bool in_layout{false};
  bool may_reuse{false};
  bool reuse_allowed{false};
  int32_t frames{0};
  // The repaint-only path: whether this frame took it, the instances it rewrote (the present
  // compares only those), and the frames it served.
  bool repaint_only{false};
  bool paint_only{false};  // this frame painted again over the last layout
  std::vector<int32_t> listed_instances;
  int64_t painted_alone{0};
  // What was painted alone this frame; none when nothing.
  PaintedWhy painted_why{PaintedWhy::none};
  int32_t painted_records{0};
  std::string painted() const;  // in words; empty when nothing
  // The last whole tree pass: the metrics it ran with.
  bool laid{false};
  double laid_width{0}, laid_height{0}, laid_scale{0};
  struct TagCount {
    int32_t events{0};
    int64_t length{0};
  };
  std::map<String, TagCount> messages;  // per tag: events and text plus byte lengths
  // Why the frame ran: the reason of a whole frame; empty for a paint-only or idle frame.
  std::string why;
  // The kind of the last frame (both clear after a whole one) and the frames of each kind.
  bool idle_last{false}, paint_last{false};
  int32_t idle_frames{0}, paint_frames{0};
  int64_t epoch_laid{-1};  // the epoch the last whole frame started with
  // The wished moment's label as the frame started, kept here so that its copy reuses a buffer.
  std::string label_before;
  // The earliest moment the last frame asked to be woken at (-1: none) and who asked.
  double wait_until{-1};
  std::string wait_label;
  // The same, as the last whole pass's own work asked, without the view tree's timers.
  double pass_wait_until{-1};
  std::string pass_wait_label;
  // The earliest moment the last frame asked for beside the view tree's timers (-1: none).
  double wait_beside_timers{-1};
  int64_t wishes_taken{-1};  // the count of moments asked for when they were taken
  // GPU frame times: given, over 1000/120 ms, over 1000/60 ms, 24 ms or more; glass captures.
  std::array<int32_t, 5> gpu{};
  double gpu_largest{0};
  int32_t glass_seen{0};
  // "a motion of " and the label of the motion whose clock read explained the frame.
  std::string motion_text;
  // The clock readers the last frame (and the time since) left, taken as this frame started.
  ClockSites clock_sites;
  // The first write between frames that asked for the next one, and the write count the last
  // frame ended with (a poke with no write since names none).
  // Kept as the place itself: a write between every pair of frames makes no text.
  std::optional<std::source_location> set_at;
  uint32_t writes_seen{0};
  InputMemory input_memory;
  int64_t host_said{0};  // reports the host made, as `frame_watch_note_host_said` counts them
  AfterLayoutKeys after_layout;
  // The paint watch: the window paint pass runs inside it, so a value its paint read that
  // changes asks for a frame that paints again. Made on first use.
  Watch paint_watch;
  // It told of a change since the last frame started (it tells once until the paint runs
  // again; records the paint side lists are painted again in place meanwhile).
  bool paint_read_changed{false};
  // From the frame body's start until it reads `paint_read_changed`.
  bool preparing{false};
  // Between the start and the end of a frame body: the closures noted for its end.
  bool running{false};
  std::vector<std::function<void()>> closures;
};
FrameWatch& frame_watch();

// Counts one frame's GPU time (negative: none given) and the host's glass capture count.
void count_gpu_frame(double gpu_ms, int32_t glass_count);
struct GpuCounters {
  std::array<int32_t, 5> counts{};
  double largest{0};
};
// The counters and the largest time since the last take; all start again from 0.
GpuCounters take_gpu_counters();

// The paint-only frame: the window paint pass again over the last layout, with no build and
// no layout; answers the frame clock (ms) at its start.
double paint_only_frame(WindowTree& window, double now);

// The moment a shown mark next needs a frame: the next whole 100 ms after the tree's time.
double next_mark_frame(double tree_time);

// The window's clock readers since they were last taken, each slot left empty for the reads
// that follow; a motion's label is found among the window's drives.
ClockSites take_clock_sites(WindowTree& window);
// The same into `out`, whose buffers are reused.
void take_clock_sites_into(WindowTree& window, ClockSites& out);

// Runs the frame body of the window; answers the frame clock (ms) at the start of its tree
// work.
double frame_watch_begin(WindowTree& window, double w, double h, double s, double now);
void frame_watch_end(WindowTree& window);

// The whole frame's after-layout work by key, as its pass hands it out: the keys before become
// the previous ones, and a frame that told outside otherwise than the one before it makes the
// next frame whole.
void note_after_layout_keys(std::span<const int32_t> placements, std::span<const int32_t> others);
// Has the window pass note the keys of what it hands out after each layout.
void install_after_layout_keys();

// Runs the closure as the frame being run ends (after its present); outside a frame nothing
// keeps it and it never runs.
void note_frame_closure(std::function<void()> closure);

void frame_watch_poke();
// The host reported something: the next whole frame tells its parts so.
void frame_watch_note_host_said();
// The next frame is a whole one that answers no input alone (the contrast audit runs again).
void lint_contrast();
// Tracked: the key and pointer epochs of the input state; any key or pointer event moves it.
int32_t input_epoch_sum();
// A poke that also asks for a frame.
void frame_watch_poke_request();
void frame_watch_count_message(const HostEvent& event);
void frame_watch_reset();

// The scripted driver's environment, read once as the host loop starts: the script, the shot
// folder and the folder told when the run is done (empty when unset).
struct DriveEnv {
  String drive, shot_dir, done_dir;
};
DriveEnv& drive_env_record();
void drive_env();

}  // namespace ulra
