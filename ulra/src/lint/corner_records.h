#pragma once
// The corner pass's own copy of what it reads of each record: the window's records and the view
// nodes round its old views, side by side in one array by record index. It is kept per window
// between frames, so that a steady pass allocates nothing and reads a few cache lines a record
// instead of the whole window-tree record.
#include <array>
#include <cstdint>
#include <limits>
#include <optional>
#include <utility>
#include <vector>

#include "window/window_tree.h"

namespace ulra {

struct Tree;

struct CornerRec {
  int32_t parent{-1}, first_child{-1}, last_child{-1}, next_sibling{-1};
  int32_t kind{0};
  int32_t sideways_id{0};
  int32_t radius_mode{0};
  uint32_t key{0};
  double x{0}, y{0}, laid_width{0}, laid_height{0};
  double offset_x{0}, offset_y{0};
  bool oof{false};  // laid over its parent: pinned or an inset set
  bool pinned{false};
  bool clips{false};
  bool pressable{false};
  bool state_look{false}, lit{false};
  bool overflowing{false};
  bool linked_corners{false};
  bool radius_worked_out{false};
  bool scroll_content{false};  // the scrolled content of its parent
  bool picture{false};         // a view node that shows an image
  struct Flag {
    bool on{false};
    bool has_value() const { return on; }
    bool operator==(const Flag&) const = default;
  };
  struct Drawn {
    double opacity{1};
    double radius{0};
    std::optional<std::array<double, 4>> corners;
    uint32_t ground{0};
    uint32_t edge_colour{0};
    double edge_width{0};
    Flag glass;
    bool operator==(const Drawn&) const = default;
  } drawn;
  bool operator==(const CornerRec&) const = default;
};

struct CornerStore {
  const WindowTree* window{nullptr};
  std::vector<CornerRec> recs;
  int32_t count{0};
  bool any_picture{false};
  // Set when the pass would say something: the sentences are made by the full walk.
  bool found{false};
  // Scratch kept between passes.
  std::vector<int32_t> linked;  // record -> the surface that coincides with it, -1 none
  int32_t linked_count{0};
  std::vector<char> inner, inner_or, around;
  std::vector<std::pair<double, double>> badges;
  std::vector<int32_t> stack;
  std::vector<PlacedEntry> entries;
  std::vector<int32_t> entry_at, record_of_slot, entry_of_slot;
  // The view's records as last laid in, and what they were laid from: they stand while the
  // view tree has placed, painted and restructured nothing since, no node on their paths
  // rides a motion and the old views hang where they did.
  struct ViewKey {
    const Tree* tree{nullptr};
    uint32_t structure{0}, placement{0}, repaint{0}, generation{0};
    int32_t layouts{0}, relayouts{0}, base{-1};
    size_t order{0};
    double pixel_scale{0};
    bool operator==(const ViewKey&) const = default;
  } view_key;
  bool view_valid{false};
  bool view_rides{false};  // a node on the laid paths moves without a mark
  bool view_pictures{false};
  int32_t view_count{0};
  std::vector<std::pair<NodeId, int32_t>> hung_from;  // the old views it was laid for
  std::vector<std::pair<int32_t, int32_t>> hung;      // (old view's root, host record)
  // The window's own records as the last pass that worked them out read them, the window's
  // values it read, and what it wrote: the same reading gives the same radii.
  struct Window {
    double corner_radius{0};
    std::array<double, 4> corner_radii{};
    double width{0}, height{0};
    std::optional<std::array<double, 4>> corner_ranges;
    bool operator==(const Window&) const = default;
  } last_window;
  struct Out {
    double radius{0};
    std::optional<std::array<double, 4>> corners;
    bool worked{false};
  };
  std::vector<CornerRec> last_in;
  std::vector<Out> last_out;
  bool last_valid{false};
};

CornerStore::ViewKey view_key_of(const Tree& tree, int32_t base);

// The view nodes `keep` names (by their place in the view tree's order) and those that coincide
// with a kept parent, laid into the store from `base` on as the per-frame walk lays them.
void lay_view_into_store(CornerStore& s, Tree& tree, const std::vector<char>& keep, int32_t base);

}  // namespace ulra
