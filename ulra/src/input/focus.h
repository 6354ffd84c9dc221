#pragma once
// The window's one keyboard focus: the step every change goes through, the tab order (per
// layer, one place per focus group), Tab and Shift+Tab with wrap-around, arrows, Home and End
// inside a group, Enter and Space activation, the focus a press gives or takes, and the
// per-frame requests and fix-up.
#include <cstdint>
#include <optional>
#include <vector>

#include "input/input_window.h"

namespace ulra {

// visible: 0 or 1, -1 keeps the ring as it is.
void focus_node(int32_t id, int32_t visible, bool returned);
void give_focus(int32_t id, bool show_ring);
void move_focus(int32_t id);
void press_focus(int32_t id);
void claim_focus(int32_t id, bool focus_inside);
void focus_step(bool backwards);
std::vector<FocusStop> tab_order();
std::vector<FocusStop> group_members(int32_t group);
std::optional<FocusStop> focus_group_member(int32_t group);
std::optional<int32_t> group_key_target(int32_t code);
bool group_key_move(int32_t code);
bool activate_focused(int32_t key_bit);
bool stop_takes_key(int32_t code, int32_t modifiers);
// Start of the tree pass: accessibility focus requests, layer upkeep, then this frame's keys.
void focus_requests();
// Paint stage: let go of a field or device whose node went, swap the stop lists, prune groups.
void focus_fixup();
// The live focused id: the focused id while the window host's check keeps it.
int32_t focus_id_live();
// The id that receives keys, 0 when none: the focused one. (The focused id is always the live
// one here, so no focus kept under an open modal root needs asking for.)
int32_t key_target();
bool is_text_field(int32_t id);
bool is_device(int32_t id);

}  // namespace ulra
