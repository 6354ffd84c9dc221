#pragma once
// Children built during layout from the room they are given: the layout engine calls the
// node's container hook just before it lays out the children, and the hook publishes the
// width, builds the content the first time and runs the bindings inside.
#include <cstdint>
#include <functional>
#include <optional>
#include <utility>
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
  Signal<std::optional<double>> given_height{std::nullopt};
  // Views whose laid heights the room publishes after each build.
  std::vector<RoomEntry> entries;

  // The width given (tracked).
  double wide() const { return width.get(); }
  // The height given in an exact mode, none otherwise (tracked).
  std::optional<double> high() const { return given_height.get(); }
  // A signal of how tall v comes to be at the room's width, measured again whenever the
  // room is given a width.
  Signal<double> tall(View v);

  // The steps a by-room build runs: the width published, the content built the first time,
  // the bindings inside run, and the registered heights measured at the room's width before
  // the frame's layout places them.
  static double wide(const Room& room) { return room.width.get(); }
  static void given(Room& room, View content, bool& built,
                    const std::function<void(View, Room&)>& builder, double width,
                    std::optional<double> height);
  static void tall(Room& room, double width);
  static void tall_one(Room& room, const View& view, const Signal<double>& height, double width);
};

using RoomBuilder = std::function<void(View, Room&)>;

// Heights that differ by less than this are the same height.
inline constexpr double kRoomHeightTolerance = 0.01;

View by_room(View parent, RoomBuilder builder,
             const std::source_location& loc = std::source_location::current());
// Runs step as a room build of slot, at the frame's time: layout marks inside stay inside,
// a mark of the node itself is a broken rule, marks outside wait until the outermost build
// ended. Answers whether anything inside was marked for layout.
bool run_frame_hook(Tree& t, int32_t slot, const std::function<void()>& step);
// Runs the pending bindings of nodes inside the node being built (or inside room_slot); at
// most this many runs in one call, so bindings that keep queueing bindings cannot hold the
// layout.
inline constexpr int32_t room_binding_run_limit = 4096;
void run_room_bindings(Tree& t);
void run_room_bindings(Tree& t, int32_t room_slot);
// The width slot's box gets inside the room at stop when the room is width wide, less the
// margins, paddings and row siblings between, and the height it comes to at that width.
double measure_height_for_width(Tree& tree, int32_t slot, int32_t stop, double width);
double horizontal_margins(const Tree& tree, int32_t slot);
// What marking a node for layout does while a room build runs.
void note_by_room_change(Tree& t, int32_t slot);

}  // namespace ulra
