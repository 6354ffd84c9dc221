#pragma once
// Style moves: a named record whose paint values change between frames while a style move
// of that name runs glides from the old values to the new instead of jumping. The window
// keeps the shown values of every named record of the last frame and the running moves,
// each with the values it started from.
#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace ulra {

struct WindowTree;
struct UiNode;

// 32 values and the kinds of values 0 and 1 (a record's width and height).
using StyleSnapshot = std::array<double, 34>;

struct StyleMove {
  double start_ms{0};
  double duration_ms{200};
  double largest_distance{0};
  int32_t first_moved_frame{-1};
  bool started{false};
  int32_t curve{0};
  std::map<std::string, std::array<uint8_t, 32>> key_masks;
  std::map<std::string, StyleSnapshot> start_values;

  double progress(double time, int32_t frame_count);
  void note_distance(const std::array<uint8_t, 32>* mask, const StyleSnapshot& from,
                     const StyleSnapshot& to, int32_t frame_count);
};

struct StyleMoveState {
  std::vector<StyleMove> style_moves;  // oldest first
  std::map<std::string, StyleSnapshot> shown_values, last_shown_values;
  std::map<std::string, int32_t> move_name_counts;
};
StyleMoveState& style_move_state();
void register_style_move_state();

// What the style resolution of the records supplies: a record's snapshot and its
// write-back, the easing curves, and a frame-clock read that wakes the record next frame.
struct StyleMoveHooks {
  std::function<StyleSnapshot(const UiNode&)> snapshot;
  std::function<void(UiNode&, const StyleSnapshot&)> apply;
  std::function<double(int32_t curve, double t)> easing = [](int32_t, double t) { return t; };
  std::function<double()> read_clock;       // the frame time, read as a labelled dependency
  std::function<void()> read_frame_signal;  // a tracked read: resolve again next frame
};
StyleMoveHooks& style_move_hooks();

// One position between two snapshots at progress t (0 = from, 1 = to).
double snapshot_value_between(size_t position, const StyleSnapshot& from, const StyleSnapshot& to,
                              double t);
int64_t channel_between(int64_t from, int64_t to, double t, int shift);

// The record text key: the name, U+0001, then "#" and the key id, or the count of earlier
// records of the name in this frame.
std::string record_text_key(const std::string& name, int32_t key_id, int32_t count);

void move_node_style(WindowTree& window, int32_t index, const std::string& name);
StyleMove* move_for_key(const std::string& name, size_t position);
void turn_style_moves(WindowTree& window);

}  // namespace ulra
