#pragma once
// Small operations on the window's lists that other parts call by the list's id: a wheel
// distance added while the ease runs, the auto-scroll speed, where a focused text field lies
// among a list's rows on touch input, and the row records of a list.
#include <cstdint>
#include <functional>
#include <vector>

namespace ulra {

struct WindowTree;

// Nothing happens for an id no list of the last frame has.
void list_wheel_add(WindowTree& w, int32_t list_id, double distance, double time);
void list_autoscroll_of(WindowTree& w, int32_t list_id, double speed);

// Where the focused text field lay among a list's rows; row key -1 when nothing is kept.
struct FocusedFieldNote {
  int32_t focused_id{0};
  int64_t row_key{-1};
  double row_offset{0};    // the row's top below the scroll position
  double field_offset{0};  // the field's top below the row's top
  double field_height{0};
};
// During a row layout: only a focused text field on touch input is remembered; a field no
// row holds keeps what was noted for the same id.
void note_focused_field(WindowTree& w, FocusedFieldNote& note, const std::vector<int32_t>& rows,
                        double position, bool pointer_is_mouse);

// The rows under a list record: the row-flagged records found depth first without descending
// into a row; without any, the record's direct children.
std::vector<int32_t> list_row_entries(WindowTree& w, int32_t list_entry,
                                      const std::function<bool(int32_t entry)>& is_row);
// The same with the rows the list itself laid at its last layout as the flagged ones.
std::vector<int32_t> list_row_entries(WindowTree& w, int32_t list_entry);

}  // namespace ulra
