#pragma once
// The room a by-room node is given during layout, and the heights of nodes measured at its
// width before the frame's layout places them.
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "signals/signal.h"
#include "view/tree.h"

namespace ulra {

struct RoomEntry {
  View view;
  Signal<double> height;
};

struct Room {
  Tree* tree{nullptr};
  int32_t slot{-1};  // the by-room node; measuring walks stop there
  Signal<double> width{0.0};
  Signal<std::optional<double>> height{std::nullopt};
  std::vector<RoomEntry> entries;

  static double wide(const Room& room) { return room.width.get(); }
  static void given(Room& room, View content, bool& built,
                    const std::function<void(View, Room&)>& builder, double width,
                    std::optional<double> height);
  static void tall(Room& room, double width);
  static void tall_one(Room& room, const View& view, const Signal<double>& height, double width);
};

// Heights that differ by less than this are the same height.
inline constexpr double kRoomHeightTolerance = 0.01;

double measure_height_for_width(Tree& tree, int32_t slot, int32_t stop, double width);
double horizontal_margins(const Tree& tree, int32_t slot);
// Runs closure as a nested frame step for the by-room node at slot; answers whether the
// tree changed meanwhile.
bool run_frame_hook(Tree& tree, int32_t slot, const std::function<void()>& closure);
// Runs the pending bindings of the nodes inside the by-room node now.
void run_room_bindings(Tree& tree, int32_t room_slot);

}  // namespace ulra
