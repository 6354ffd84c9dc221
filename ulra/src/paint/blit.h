#pragma once
// A view node's recorded look and its copy into the window: the recording is made once at the
// node's own origin; each frame the blit moves it to the node's place under the clip in force,
// scales its opacity, re-bases its shape pieces and snaps its words at the new position.
#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "paint/corners.h"
#include "paint/instances.h"
#include "paint/shape.h"

namespace ulra {

// One glyph instance of a recording's words, for snapping it where the recording lands.
struct SnapEntry {
  int32_t index{0};  // within the recording
  double pen_x{0}, bearing_x{0};
  double baseline_y{0}, bearing_y{0};
  double x_correction{0}, y_correction{0};
  int32_t code_point{0};
  double divisor{1};
};

struct PaintRecording {
  std::vector<double> instances;  // 60 numbers each, from the node's origin
  double width{0}, height{0};     // beside the instances: a recolour reads both
  std::vector<int32_t> owners;    // owner tag per instance while owner tracking is on
  std::vector<int32_t> classes;   // 0 plain, 1 small shape, 2 large shape, 3 bone
  std::vector<double> pieces;     // shape pieces of the kind-11 instances, four numbers each
  // A hash of `pieces` (0: none), by which recordings of one picture share one copy of them.
  uint64_t pieces_key{0};
  std::shared_ptr<PieceBlock> piece_blocks = std::make_shared<PieceBlock>();
  int32_t glass_index{-1};
  int32_t glass_group{0};
  bool glass_off{false};
  double scale{1};
  double x_at{0};
  double centre_x{0}, centre_y{0};
  int32_t box_end{0};  // shadow, glass, ground and edge come first
  bool edge_apart{false};
  int32_t edge_index{-1};
  int32_t overflow_start{0}, overflow_end{0};  // the words, cut to the node's box
  std::vector<SnapEntry> snaps;

  int32_t count() const { return static_cast<int32_t>(instances.size() / kInstanceSize); }
};

// How the caller animates the node's box; all zero when it does not.
struct BoxShift {
  double dx{0}, dy{0}, dw{0}, dh{0};
  std::optional<Corners4> corners;
};

// Owner tracking of blitted instances: (node id, instance index, owner tag or -1, class).
using BlitOwnerHook = std::function<void(int64_t node, int32_t index, int32_t tag, int32_t cls)>;
BlitOwnerHook& blit_owner_hook();

// The key a recording's pieces are shared by: never 0 for pieces, 0 for none; equal pieces
// give equal keys, unequal ones seldom do.
uint64_t pieces_key_of(const std::vector<double>& pieces);
// Where these numbers lie in the window's pieces, put there at a 24-number boundary: the copy
// put this frame under the same key while it still holds them, else a new one (with its block
// of data instances when a block is given). Answers the first piece.
double put_shared_pieces(InstanceArray& window, const std::vector<double>& numbers, uint64_t key,
                         const std::shared_ptr<PieceBlock>& block);
// Recordings of one picture put their pieces into the window once a frame and point at that
// copy. Whatever copies the window's pieces from a point on (a ride, a retained row) calls
// this first, so that nothing it holds points at pieces put before it.
void forget_shared_pieces();

// (x, y) where the recording lands; (sx, sy) the node's unsnapped position. `upto` >= 0 copies
// only the recording's first `upto` instances.
void view_blit(InstanceArray& window, int64_t node, const PaintRecording& recording, double x,
               double y, double opacity, double sx, double sy, const BoxShift& shift, double scale,
               int32_t upto = -1);
// One instance of a recording without pieces, as view_blit puts it at (x, y) with no shift
// and the top clip, written to `out`.
void blit_instance(const PaintRecording& recording, int32_t index, double x, double y,
                   double opacity, double scale, double* out);
// The same under the clip entry `clip` (kClipEntry numbers) instead of the top clip.
void blit_instance_under(const PaintRecording& recording, int32_t index, double x, double y,
                         double opacity, double scale, const double* clip, double* out);

// The tracking record that goes with a taken instance.
struct InstanceTracking {
  int32_t owner_index{-1};
  int32_t owner_tag{0};
  std::optional<int64_t> owner_node;
  int32_t cls{0};
};
// Held by value: a border taken out for after its node's children costs no allocation.
struct TakenInstance {
  std::array<double, kInstanceSize> numbers{};
  InstanceTracking tracking;
};

// Instance indices kept beside the array that a removal must lower.
struct TakeBookkeeping {
  std::vector<int32_t>* group_ref_positions{nullptr};
  std::vector<int32_t>* placed_group_refs{nullptr};
  std::vector<std::pair<int32_t, int32_t>>* row_ranges{nullptr};  // first, last
  std::vector<InstanceTracking>* tracking{nullptr};
};
TakenInstance take_instance(InstanceArray& window, int32_t index,
                            const TakeBookkeeping& books = {});

}  // namespace ulra
