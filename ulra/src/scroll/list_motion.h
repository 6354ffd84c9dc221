#pragma once
// A window-tree list's own motions: scroll steps, the wheel ease, edge autoscroll, glides to
// the end or to a row, and the fling, coast and overscroll after a drag. None of them moves
// a row: each adds to the list's pending distance, which the next layout applies.
#include <cstdint>

#include "window/drive.h"

namespace ulra {

struct ListState;
struct WindowTree;

// The list's drive: it never ticks (the list steps itself in its layout); it only keeps
// frames coming while a motion runs, and ends with the list.
Drive list_drive(ListState& list);
// Brings the bar up to the frame time, notes the motion and keeps the list's drive.
void list_wheel_motion(WindowTree& w, ListState& list);
// One step of a drag (kind 1) or of a fling while overscrolled (kind 2).
void list_scroll_step(WindowTree& w, ListState& list, double distance, int32_t kind);
// A wheel notch: starts the ease or adds to the one running, counted from the notch time.
void list_wheel_ease(WindowTree& w, ListState& list, double distance, double event_time);
void list_autoscroll(WindowTree& w, ListState& list, double speed);
// Glides to the end (row -1) or until `row` lies `offset` below the list's top.
void list_glide_to(ListState& list, int32_t row, double offset, bool shows_bar);
// The per-frame step, once per frame however often the list is laid out.
void list_step_motions(WindowTree& w, ListState& list);

// The end of a drag: a fling, a coast or the return of a held overscroll.
void list_release_fling(WindowTree& w, ListState& list, double velocity, double release_time);
void list_step_fling(WindowTree& w, ListState& list);
void list_hit_edge(WindowTree& w, ListState& list, int32_t side, double velocity);
void list_start_return(WindowTree& w, ListState& list, double velocity, double time);
void list_start_return_spring(WindowTree& w, ListState& list, double time);
// What a layout hands over: the drag distance of the frame and what it pulled back at the
// end and at the start.
void list_overscroll_from_layout(WindowTree& w, ListState& list, double drag, double pulled_end,
                                 double pulled_start, bool reached_end, bool reached_start);
// The glide's part of a layout: the distance left to its target from where the rows lie.
void list_glide_after_layout(WindowTree& w, ListState& list, double remaining);

// The "SCROLL" and "FLING" trace lines are on when the app's `scroll_log_on` answers true;
// the position the last "SCROLL" line printed is forgotten here.
void reset_scroll_log();
// One "SCROLL" line for the traced list of a frame: while it moves, overscrolls, or after its
// position changed; nothing without a list.
void list_log_scroll(const WindowTree& w, const ListState* list);
// Stretches what the list painted from instance `first` on while it overscrolls by stretching
// (feel 2); clip edges inside the list's clip stay inside it.
void list_stretch_paint(WindowTree& w, const ListState& list, int32_t first, double list_y,
                        double list_height, double clip_top, double clip_bottom);

}  // namespace ulra
