#pragma once
// Row transitions of a keyed window-tree list: rows that come grow from 0, rows that go
// shrink to 0, kept rows ease to a new height and slide from where they were. The rows that
// change together form a batch with one start, one end and one shared starting velocity, and
// every row follows the hand-off curve from its old value to its new one.
#include <cstdint>
#include <limits>
#include <memory>
#include <optional>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "signals/signal.h"

namespace ulra {

struct ListState;

// 0 entering, 1 leaving, 2 kept; with the time the row took that kind.
struct RowKind {
  int32_t tag{2};
  double time{0};
  bool operator==(const RowKind&) const = default;
};

// Filled by the list's data change; the transitions keep their bookkeeping here.
struct KeyedRows {
  std::unordered_map<int64_t, RowKind> kinds;
  std::vector<int64_t> keys;  // by row index
  Signal<int32_t> version{0};
  double batch_start{0}, batch_end{0};
  std::unordered_set<int64_t> changing, first_seen, settled, fresh;
  std::unordered_map<int64_t, std::pair<double, double>> shown_pairs;  // (shown, laid)
  std::unordered_map<int64_t, double> shown_heights, old_heights, new_tops;
  int32_t stamp_frame{-1};
  double velocity_batch{std::numeric_limits<double>::quiet_NaN()};
  int32_t velocity_frame{-1};
  std::unordered_map<int64_t, std::pair<double, double>> velocity_parts;  // (distance, velocity)
  std::optional<double> shared_velocity;
};

// An earlier stretch of a row's motion that still applies before the motion's start.
struct MotionPiece {
  double delta{0}, base{0}, start{0}, end{0}, velocity{0};
};

struct RowMotion {
  RowKind kind;
  double delta{0}, target{0}, start{0}, end{0}, velocity{0};
  std::optional<MotionPiece> before;
  int32_t frame{-1};
  std::shared_ptr<const RowMotion> saved;
  double old_top{0}, shown_top{0};
  // Value and velocity at t.
  std::pair<double, double> at(double t) const;
};

// (r, r'): 1 and v up to `start`, then the hand-off curve from 1 to 0 over end - start.
std::pair<double, double> handoff_remaining(double t, double start, double end, double v);

double keyed_shown_height(ListState& list, int32_t row, double laid, double time, int32_t frame);
bool keyed_still_moving(const ListState& list, int32_t row, double time);
bool keyed_has_shown_pair(const ListState& list, int32_t row);
double keyed_content_shift(const ListState& list, int32_t row, double shown, double laid);
double keyed_slide_offset(const ListState& list, int32_t row, double time);
void keyed_note_row(ListState& list, int32_t row, double height, double slide);
void keyed_drop_finished(ListState& list, double time);
std::optional<double> keyed_shared_velocity_at(KeyedRows& k, int32_t frame);

}  // namespace ulra
