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
  // A signal of v's laid height, refreshed whenever the room is given again.
  Signal<double> tall(View v);
  void publish_heights();

  // The steps a by-room build runs with heights measured at the room's width before the
  // frame's layout places them.
  static double wide(const Room& room) { return room.width.get(); }
  static void given(Room& room, View content, bool& built,
                    const std::function<void(View, Room&)>& builder, double width,
                    std::optional<double> height);
  static void tall(Room& room, double width);
  static void tall_one(Room& room, const View& view, const Signal<double>& height, double width);
};

using RoomBuilder = std::function<void(View, Room&)>;

View by_room(View parent, RoomBuilder builder,
             const std::source_location& loc = std::source_location::current());
// Runs step as a room build of slot: layout marks inside stay inside, a mark of the node
// itself is a broken rule, marks outside wait until the outermost build ended.
void run_room_build(Tree& t, int32_t slot, const std::function<void()>& step);
// Runs the pending bindings of nodes inside the node being built; at most this many runs
// in one call, so bindings that keep queueing bindings cannot hold the layout.
inline constexpr int32_t room_binding_run_limit = 4096;
void run_room_bindings(Tree& t);
// What marking a node for layout does while a room build runs.
void note_by_room_change(Tree& t, int32_t slot);

}  // namespace ulra
