#pragma once
// Frame requests, layout marks and clock reads of a window: how the rest of the framework
// asks the window host for another layout or frame. A mark made while the tree pass builds
// asks for no frame: it makes the pass build again.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "signals/signal.h"
#include "signals/watch.h"
#include "view/node.h"

namespace ulra {

struct WindowTree;

// Flags of the tree pass (per-window): a build attempt runs (from its start to the end of
// its after-build steps); from the start of an attempt to the end of its layout; the layout
// runs; the window tree is built and painted; the paint step's phase (1 inside, 2 after).
extern bool building_frame;
extern bool in_build;
extern bool in_layout;
extern bool frame_body_running;
extern int32_t paint_phase;
// The frame clock: its value is the window's frame time; readers inside an observer run
// again when the next frame publishes a new time.
extern std::shared_ptr<Signal<double>> frame_clock_signal;

void mark_layout_dirty();
void mark_layout_dirty_for(const std::string& reason, const std::string& place);
void mark_layout_dirty_at(const std::string& place);
// Counts every moment asked for, so a frame's end can tell whether any came after its wishes
// were taken.
extern int64_t frame_wishes_asked;
void want_frame_at(double time_ms, bool idle, const std::string& label);
void want_frame_after(double delay_ms, bool idle, const std::string& label);

double clock_read(const std::string& label);
double clock_read_until(double deadline, const std::string& label);
double clock_read_by(WindowTree& window, const void* owner, const std::string& label);
void record_clock_reader(const std::string& label, const void* owner);

void set_clear_rgb(int32_t rgb);

// The per-node object table: a watch kept for a view node (native side objects).
struct SideObject {
  Watch watch;
};
void drop_side_object(NodeId node);
// Disposes the watch a record holds in its binding slot; the slot is empty afterwards.
void release_binding(Watch& slot);

// The source place of the caller, as labels and places are written.
std::string place_of(const char* file, int line, int column);

// The kept clock's wakes no reader holds any longer are dropped; the rest wish their frames.
void kept_clock_prune(WindowTree& window);
// The earliest future wake of the kept clock lowers the window's wished frame times.
void kept_clock_wished_times(WindowTree& window);

}  // namespace ulra
