#include "window_host/node_recording.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <deque>
#include <functional>
#include <map>
#include <string_view>
#include <unordered_map>

#include "hostapi/facades.h"
#include "hostapi/host_text.h"
#include "hostapi/plain_facades.h"
#include "paint/clip_stack.h"
#include "paint/colour.h"
#include "paint/halo.h"
#include "paint/images.h"
#include "paint/measure_words.h"
#include "paint/node_paint.h"
#include "paint/shape.h"
#include "paint/text_paint.h"
#include "paint/vector_picture.h"
#include "rides/rides.h"
#include "signals/graph.h"
#include "style/current_theme.h"
#include "style/luminance.h"
#include "text/text_layout.h"
#include "view/node_queries.h"
#include "view/shared.h"
#include "window/side_tables.h"
#include "window/window_tree.h"
#include "window_host/host_utilities.h"
#include "window_host/paint_pieces.h"
#include "window_host/run_paint.h"
#include "window_host/window_host.h"
#include "words/paint_words.h"
#include "words/rich_measure.h"

namespace ulra {

namespace {

bool visible(uint32_t colour) { return (colour & 0xffu) != 0; }

const String* shown_text(const PaintRecord& p) {
  if (p.words_fitted && !p.words_fitted->empty()) return &*p.words_fitted;
  if (!p.words.empty()) return &p.words;
  return nullptr;
}

// A node's shapes (its own list, then its picture's at the node's width and scale) and their
// bands, kept while the list object, the picture, the width and the scale stay; new objects
// with equal entries keep the bands. Keyed by the node record: what an entry holds depends
// only on those inputs, so an entry met by a later node in the same place is never wrong,
// only a start for comparing.
struct NodeShapeCache {
  std::shared_ptr<const std::vector<ShapeEntry>> shapes;
  std::shared_ptr<void> picture;
  double width{0}, scale{0};
  size_t own_count{0};  // entries that come from the node's own list
  ShapeGeometry geometry;
};
std::unordered_map<const Node*, NodeShapeCache>& shape_cache_table() {
  static std::unordered_map<const Node*, NodeShapeCache> table;
  return table;
}
PictureShapeStats picture_stats;
constexpr size_t kShapeTableLimit = 4096;

// A picture's shapes at one width and scale, shared by every node that shows only it (the
// pins of a long marker list): flattened and cut into bands once.
struct PictureShapeKey {
  const void* picture{nullptr};
  double width{0}, scale{0};
  bool operator==(const PictureShapeKey&) const = default;
};
struct PictureShapeHash {
  size_t operator()(const PictureShapeKey& k) const {
    return std::hash<const void*>{}(k.picture) ^ (std::hash<double>{}(k.width) * 31) ^
           (std::hash<double>{}(k.scale) * 131);
  }
};
std::unordered_map<PictureShapeKey, NodeShapeCache, PictureShapeHash>& picture_shape_table() {
  static std::unordered_map<PictureShapeKey, NodeShapeCache, PictureShapeHash> table;
  return table;
}
constexpr size_t kPictureTableLimit = 256;
int64_t picture_table_clears = 0;
// Entries whose picture only the table still holds are let go once the table has doubled
// since the last look: a strip that makes new pictures for every segment of a live recording
// otherwise kept the old ones and their bands until the table filled.
constexpr size_t kPictureSweepFloor = 32;
size_t picture_sweep_at = kPictureSweepFloor;

void sweep_unheld_pictures() {
  auto& table = picture_shape_table();
  std::erase_if(table, [](const auto& entry) { return entry.second.picture.use_count() == 1; });
  picture_sweep_at = std::max(kPictureSweepFloor, 2 * table.size());
}

const NodeShapeCache* picture_shapes(const std::shared_ptr<void>& picture, double width,
                                     double scale) {
  auto& table = picture_shape_table();
  const PictureShapeKey key{picture.get(), width, scale};
  auto found = table.find(key);
  if (found != table.end() && found->second.picture == picture)
    return found->second.geometry.entries.empty() ? nullptr : &found->second;
  std::vector<ShapeEntry> entries;
  if (picture_reader())
    if (std::optional<PictureView> view = picture_reader()(picture.get())) {
      entries = picture_shape_entries(*view, width, scale);
      ++picture_stats.flattened;
    }
  // A new object with the shapes of one met before keeps that one's bands.
  const ShapeGeometry* equal = nullptr;
  if (!entries.empty())
    for (const auto& [k, e] : table)
      if (k.width == width && k.scale == scale && e.geometry.entries == entries) {
        equal = &e.geometry;
        break;
      }
  ShapeGeometry geometry;
  if (equal != nullptr) {
    geometry = *equal;
  } else if (!entries.empty()) {
    ++picture_stats.rebuilds;
    geometry = shapes_geometry(entries);
  }
  // A picture with no shapes of its own (one that only places others) is made anew for each
  // change and costs nothing to read again: kept, it would hold every one made.
  if (entries.empty()) return nullptr;
  // Only entries no caller can be holding go: each of theirs keeps its picture alive.
  if (table.size() >= picture_sweep_at) sweep_unheld_pictures();
  if (table.size() >= kPictureTableLimit) {
    table.clear();
    ++picture_table_clears;
  }
  NodeShapeCache& held = table[key];
  held.picture = picture;  // kept alive, so that no later picture takes its address
  held.width = width;
  held.scale = scale;
  held.own_count = 0;
  held.geometry = std::move(geometry);
  return entries.empty() ? nullptr : &held;
}

const NodeShapeCache* node_shapes(const Node& n,
                                  const std::shared_ptr<const std::vector<ShapeEntry>>& shapes,
                                  const std::shared_ptr<void>& picture, double width,
                                  double scale) {
  auto& table = shape_cache_table();
  if (!shapes && picture) {
    table.erase(&n);
    return picture_shapes(picture, width, scale);
  }
  auto found = table.find(&n);
  NodeShapeCache* held = found != table.end() ? &found->second : nullptr;
  if (held != nullptr && held->shapes == shapes && held->picture == picture &&
      (!picture || (held->width == width && held->scale == scale)))
    return held;
  std::vector<ShapeEntry> entries;
  if (shapes) entries = *shapes;
  const size_t own = entries.size();
  if (picture) {
    std::optional<PictureView> view;
    if (picture_reader()) view = picture_reader()(picture.get());
    if (view) {
      std::vector<ShapeEntry> more = picture_shape_entries(*view, width, scale);
      ++picture_stats.flattened;
      entries.insert(entries.end(), std::make_move_iterator(more.begin()),
                     std::make_move_iterator(more.end()));
    }
  }
  if (entries.empty()) {
    if (held != nullptr) table.erase(found);
    return nullptr;
  }
  if (held == nullptr) {
    // Entries of nodes gone long ago are let go all at once.
    if (table.size() >= kShapeTableLimit) table.clear();
    held = &table[&n];
  }
  held->shapes = shapes;
  held->picture = picture;
  held->width = width;
  held->scale = scale;
  held->own_count = own;
  if (held->geometry.entries != entries || held->geometry.entries.empty()) {
    ++picture_stats.rebuilds;
    held->geometry = shapes_geometry(entries);
  }
  return held;
}

// The tint rule: the node's own shapes, and every shape of a node without a picture, take
// the tint; a picture's own colours keep their alpha under it.
uint32_t shape_colour(uint32_t colour, const std::optional<uint32_t>& tint, bool own,
                      bool has_picture) {
  if (!tint) return colour;
  if (own || !has_picture) return *tint;
  return tint_colour(colour, tint);
}

// Pushes the shapes at the node's origin; marks each entry's instances small (1) or large (2)
// in classes, indexed from the recording's start.
void push_shape_entries(InstanceArray& arr, const NodeShapeCache& c, const PaintRecord& p,
                        bool has_picture, double width, double height, int32_t start,
                        std::vector<std::pair<int32_t, int32_t>>& classed) {
  const ShapeGeometry& g = c.geometry;
  for (size_t k = 0; k < g.entries.size(); ++k) {
    const ShapeEntry& e = g.entries[k];
    const bool own = k < c.own_count;
    const int32_t first = arr.count;
    if (e.fill != 0)
      push_path(arr, 0, 0, g.fill_bands[k], 0, shape_colour(e.fill, p.tint, own, has_picture), 1.0);
    if (e.stroke != 0 && e.stroke_width > 0)
      push_path(arr, 0, 0, g.stroke_bands[k], e.stroke_width / 2,
                shape_colour(e.stroke, p.tint, own, has_picture), 1.0);
    auto [sw, sh] = shape_extent(std::span<const ShapeEntry>(&e, 1));
    const bool small = sw <= 48 && sh <= 48 && (e.fill != 0 || (width <= 48 && height <= 48));
    for (int32_t i = first; i < arr.count; ++i) classed.push_back({i - start, small ? 1 : 2});
  }
}

// Pictures placed as one instance a place, by their numbers and pieces at their own origin.
// The host keeps each as a group while a recording names it; one no recording holds through a
// whole pass (so that the frame drawn last no longer names it) is let go and its entry freed.
struct PlacedGroup {
  int32_t id{0};
  int32_t count{0};
  double left{0}, top{0}, right{0}, bottom{0};
};
constexpr size_t kPlacedGroupLimit = 256;

struct KeptPlacedGroup {
  PlacedGroup group;
  std::weak_ptr<PlacedGroupHold> hold;
  int64_t unheld_from{0};  // the pass that first found it unheld; 0 held
};

// Left alive at exit: holds in recordings that outlive it only count.
std::map<std::vector<double>, KeptPlacedGroup>& placed_group_table() {
  static auto* table = new std::map<std::vector<double>, KeptPlacedGroup>();
  return *table;
}

int64_t placed_holds_let_go = 0;
int64_t placed_passes = 0;

}  // namespace

struct PlacedGroupHold {
  PlacedGroupHold() = default;
  PlacedGroupHold(const PlacedGroupHold&) = delete;
  PlacedGroupHold& operator=(const PlacedGroupHold&) = delete;
  ~PlacedGroupHold() { ++placed_holds_let_go; }
};

void let_go_unheld_placed_groups() {
  ++placed_passes;
  auto& table = placed_group_table();
  bool waiting = placed_holds_let_go > 0;
  placed_holds_let_go = 0;
  for (const auto& [key, e] : table) waiting = waiting || e.unheld_from != 0;
  if (!waiting) return;
  for (auto it = table.begin(); it != table.end();) {
    KeptPlacedGroup& e = it->second;
    if (!e.hold.expired()) {
      e.unheld_from = 0;
      ++it;
    } else if (e.unheld_from == 0) {
      e.unheld_from = placed_passes;
      ++it;
    } else if (e.unheld_from < placed_passes) {
      // Unheld through the whole last pass: its frame, drawn, named it no more.
      rides().dropped_groups.push_back(e.group.id);
      it = table.erase(it);
    } else {
      ++it;
    }
  }
}

size_t placed_groups_kept() { return placed_group_table().size(); }

size_t picture_shapes_kept() { return picture_shape_table().size(); }

std::optional<bool>& placed_picture_groups_override() {
  static std::optional<bool> answer;
  return answer;
}

namespace {

bool placed_as_groups() {
  if (placed_picture_groups_override()) return *placed_picture_groups_override();
  return host_keeps_instance_groups();
}

// The group of the instances [from, arr.count) just put for one place at (x, y), whose pieces
// start at `first_piece`, held for the recording by `holds`; none when the table is full.
std::optional<PlacedGroup> placed_group_of(const InstanceArray& arr, int32_t from, double x,
                                           double y, double first_piece,
                                           std::vector<std::shared_ptr<PlacedGroupHold>>& holds) {
  const int32_t n = arr.count - from;
  if (n <= 0) return std::nullopt;
  std::vector<double> key(arr.at(from), arr.at(from) + static_cast<size_t>(n) * kInstanceSize);
  PlacedGroup g;
  g.count = n;
  g.left = g.top = 1e300;
  g.right = g.bottom = -1e300;
  for (int32_t i = 0; i < n; ++i) {
    double* q = key.data() + static_cast<size_t>(i) * kInstanceSize;
    q[0] -= x;
    q[1] -= y;
    g.left = std::min(g.left, q[0]);
    g.top = std::min(g.top, q[1]);
    g.right = std::max(g.right, q[0] + q[2]);
    g.bottom = std::max(g.bottom, q[1] + q[3]);
    if (holds_pieces(q[5])) q[12] -= first_piece;
    // The place's own clip, look number, turn and fades stand for these when drawn.
    std::fill(q + 16, q + 21, 0.0);
    std::fill(q + 24, q + 36, 0.0);
    std::fill(q + 40, q + 60, 0.0);
  }
  // Whole units, so that a place on whole units is moved by whole units.
  g.left = std::floor(g.left);
  g.top = std::floor(g.top);
  g.right = std::ceil(g.right);
  g.bottom = std::ceil(g.bottom);
  const size_t instance_numbers = key.size();
  const auto pieces_from = arr.pieces.begin() + static_cast<ptrdiff_t>(first_piece * 4);
  key.insert(key.end(), pieces_from, arr.pieces.end());
  auto& table = placed_group_table();
  if (auto found = table.find(key); found != table.end()) {
    KeptPlacedGroup& e = found->second;
    std::shared_ptr<PlacedGroupHold> hold = e.hold.lock();
    if (!hold) {
      hold = std::make_shared<PlacedGroupHold>();
      e.hold = hold;
      e.unheld_from = 0;
    }
    holds.push_back(std::move(hold));
    return e.group;
  }
  if (table.size() >= kPlacedGroupLimit) return std::nullopt;
  // The host's numbers are from the group's corner.
  std::vector<double> numbers(key.begin(), key.begin() + static_cast<ptrdiff_t>(instance_numbers));
  for (int32_t i = 0; i < n; ++i) {
    numbers[static_cast<size_t>(i) * kInstanceSize] -= g.left;
    numbers[static_cast<size_t>(i) * kInstanceSize + 1] -= g.top;
  }
  g.id = next_host_group_id();
  const std::vector<double> flags(static_cast<size_t>(n), 0.0);
  host_set_instance_group(g.id, numbers, flags, n);
  auto hold = std::make_shared<PlacedGroupHold>();
  table.emplace(std::move(key), KeptPlacedGroup{g, hold, 0});
  holds.push_back(std::move(hold));
  return g;
}

// The places of one picture drawn by one instance at `at`, four numbers a place (its corner
// and size), and the picture's pieces as its first place put them.
struct PlaceList {
  int32_t at;
  double first_piece, piece_count;
  std::vector<double> places;
  // How far right the places of other pictures put since the list began reach.
  double others_right{-1e300};
  size_t size() const { return places.size() / 4; }
};

// The pieces one picture's first place put, where they go and the list whose run they start.
struct PutBlock {
  double at, count, moved_to;
  int32_t list;
};

// Makes each list of more places than one one instance over them all, its run of pieces a
// head (the picture's piece count), the picture's pieces, then its places from its corner: a
// picture's first such list has its head and places about the pieces the picture's first
// place put (the pieces after them moved up), a further one a copy of them. `base`: where this
// node's placed pieces start.
void lay_out_place_lists(InstanceArray& arr, const std::vector<PlaceList>& lists,
                         std::vector<PutBlock>& blocks, int32_t first_instance, double base) {
  bool any = false;
  for (const PlaceList& l : lists) any = any || l.size() > 1;
  if (!any) return;
  for (size_t k = 0; k < lists.size(); ++k) {
    if (lists[k].size() < 2) continue;
    for (PutBlock& b : blocks)
      if (b.at == lists[k].first_piece && b.list < 0) {
        b.list = static_cast<int32_t>(k);
        break;
      }
  }
  auto add_places = [](std::vector<double>& to, const PlaceList& l, double x0, double y0) {
    for (size_t i = 0; i < l.size(); ++i) {
      const double* q = l.places.data() + i * 4;
      to.insert(to.end(), {q[0] - x0, q[1] - y0, q[2], q[3]});
    }
  };
  struct Corner {
    double x0{1e300}, y0{1e300}, x1{-1e300}, y1{-1e300};
  };
  std::vector<Corner> corners(lists.size());
  for (size_t k = 0; k < lists.size(); ++k)
    for (size_t i = 0; i < lists[k].size(); ++i) {
      const double* q = lists[k].places.data() + i * 4;
      Corner& c = corners[k];
      c.x0 = std::min(c.x0, q[0]);
      c.y0 = std::min(c.y0, q[1]);
      c.x1 = std::max(c.x1, q[0] + q[2]);
      c.y1 = std::max(c.y1, q[1] + q[3]);
    }
  std::vector<double> run(lists.size(), -1);
  // Kept from call to call: with thousands of places the pieces run to hundreds of kB, and a
  // block that size made anew each frame is mapped and faulted in anew.
  thread_local std::vector<double> tail;
  tail.clear();
  for (PutBlock& b : blocks) {
    if (b.list >= 0) {
      run[static_cast<size_t>(b.list)] = base + static_cast<double>(tail.size() / 4);
      tail.insert(tail.end(), {b.count, 0, 0, 0});
    }
    b.moved_to = base + static_cast<double>(tail.size() / 4);
    const auto from = arr.pieces.begin() + static_cast<ptrdiff_t>(b.at * 4);
    tail.insert(tail.end(), from, from + static_cast<ptrdiff_t>(b.count * 4));
    if (b.list >= 0) {
      const auto k = static_cast<size_t>(b.list);
      add_places(tail, lists[k], corners[k].x0, corners[k].y0);
    }
  }
  auto moved = [&](double piece) {
    auto it = std::upper_bound(blocks.begin(), blocks.end(), piece,
                               [](double p, const PutBlock& b) { return p < b.at; });
    return it == blocks.begin() ? piece : piece - std::prev(it)->at + std::prev(it)->moved_to;
  };
  // A picture's further lists take a copy of its pieces before their places.
  for (size_t k = 0; k < lists.size(); ++k) {
    if (lists[k].size() < 2 || run[k] >= 0) continue;
    run[k] = base + static_cast<double>(tail.size() / 4);
    const size_t from = static_cast<size_t>((moved(lists[k].first_piece) - base) * 4);
    const size_t n = static_cast<size_t>(lists[k].piece_count * 4);
    tail.reserve(tail.size() + 4 + n + lists[k].places.size());
    tail.insert(tail.end(), {lists[k].piece_count, 0, 0, 0});
    tail.insert(tail.end(), tail.begin() + static_cast<ptrdiff_t>(from),
                tail.begin() + static_cast<ptrdiff_t>(from + n));
    add_places(tail, lists[k], corners[k].x0, corners[k].y0);
  }
  arr.pieces.resize(static_cast<size_t>(base) * 4);
  arr.pieces.insert(arr.pieces.end(), tail.begin(), tail.end());
  for (int32_t i = first_instance; i < arr.count; ++i) {
    double* q = arr.at(i);
    if (holds_pieces(q[slot::kind]) && q[slot::p12] >= base) q[slot::p12] = moved(q[slot::p12]);
  }
  for (size_t k = 0; k < lists.size(); ++k) {
    if (lists[k].size() < 2 || run[k] < 0) continue;
    double* q = arr.at(lists[k].at);
    q[slot::x] = corners[k].x0;
    q[slot::y] = corners[k].y0;
    q[slot::w] = corners[k].x1 - corners[k].x0;
    q[slot::h] = corners[k].y1 - corners[k].y0;
    q[slot::kind] = static_cast<double>(InstanceKind::placed_list);
    q[slot::p12] = run[k];
    q[slot::p13] = 1 + lists[k].piece_count + static_cast<double>(lists[k].size());
  }
}

// The pictures a picture places, each flattened once for the node and its pieces put once:
// every further place of the same picture takes the first place's pieces.
void push_placed_pictures(InstanceArray& arr, const std::vector<PicturePlace>& placed,
                          const PaintRecord& p, double scale, int32_t start,
                          std::vector<std::pair<int32_t, int32_t>>& classed,
                          std::vector<std::shared_ptr<PlacedGroupHold>>& holds) {
  struct Met {
    const void* picture{nullptr};
    const NodeShapeCache* shapes{nullptr};
    std::vector<double> firsts;  // the pieces of each band, once put
    bool put{false};
    std::optional<PlacedGroup> group;  // set once put: every further place is one instance
    double first_piece{0}, piece_count{0};
    int32_t list{-1};  // the list its further places join
    // A picture put before whose group is this one's (the same records): its pieces, its
    // lists and its order serve both, as they draw alike.
    Met* alike{nullptr};
  };
  const bool as_groups = placed_as_groups();
  std::vector<Met> met;
  std::vector<PlaceList> lists;
  std::vector<PutBlock> blocks;
  // A place put reaches this far right over the open lists of the other pictures.
  auto reach = [&](const Met* m, double right) {
    for (const Met& o : met)
      if (&o != m && o.list >= 0) {
        double& r = lists[static_cast<size_t>(o.list)].others_right;
        r = std::max(r, right);
      }
  };
  // A picture's places join one list, drawn where the list began: a zoom step moves every
  // place, and the list is compared and moved as one instance. A place that a place of another
  // look put since would then cover begins a list of its own, so that every place is drawn
  // over those before it.
  auto place_in_list = [&](Met* m, double left, double top, double w, double h) {
    if (m->list >= 0 && left < lists[static_cast<size_t>(m->list)].others_right) m->list = -1;
    if (m->list >= 0) {
      lists[static_cast<size_t>(m->list)].places.insert(
          lists[static_cast<size_t>(m->list)].places.end(), {left, top, w, h});
    } else {
      const PlacedGroup& k = *m->group;
      m->list = static_cast<int32_t>(lists.size());
      lists.push_back({arr.count, m->first_piece, m->piece_count, {left, top, w, h}});
      push_inst(arr, left, top, w, h, 0, static_cast<double>(InstanceKind::placed_picture), 0, 0,
                0xffffffffu, 1.0, m->first_piece, m->piece_count, k.id, k.count);
      classed.push_back({arr.count - 1 - start, 1});
    }
    reach(m, left + w);
  };
  const int32_t first_instance = arr.count;
  const double base = static_cast<double>(arr.pieces.size() / 4);
  auto resolve = [&] {
    met.clear();
    for (const PicturePlace& place : placed) {
      if (!place.picture) continue;
      bool known = false;
      for (const Met& m : met) known = known || m.picture == place.picture.get();
      if (known) continue;
      std::optional<PictureView> view = picture_reader()(place.picture.get());
      met.push_back({place.picture.get(),
                     view ? picture_shapes(place.picture, view->width, scale) : nullptr,
                     {},
                     false,
                     std::nullopt,
                     0,
                     0});
    }
  };
  const int64_t clears = picture_table_clears;
  resolve();
  // A full table let go of what the first pictures resolved to: once more, now with room.
  if (picture_table_clears != clears) resolve();
  for (const PicturePlace& place : placed) {
    if (!place.picture) continue;
    Met* m = nullptr;
    for (Met& k : met)
      if (k.picture == place.picture.get()) m = &k;
    if (m == nullptr || m->shapes == nullptr) continue;
    if (m->alike) m = m->alike;
    if (m->group) {
      const PlacedGroup& k = *m->group;
      place_in_list(m, place.x + k.left, place.y + k.top, k.right - k.left, k.bottom - k.top);
      continue;
    }
    const int32_t place_start = arr.count;
    const double pieces_before = static_cast<double>(arr.pieces.size() / 4);
    const ShapeGeometry& g = m->shapes->geometry;
    size_t band_at = 0;
    auto put = [&](const std::vector<ShapeBand>& bands, double half_width, uint32_t colour) {
      for (const ShapeBand& band : bands) {
        double first = 0;
        if (m->put) {
          first = m->firsts[band_at++];
        } else {
          first = static_cast<double>(arr.pieces.size() / 4);
          arr.pieces.insert(arr.pieces.end(), band.pieces.begin(), band.pieces.end());
          m->firsts.push_back(first);
        }
        push_inst(arr, place.x + band.x, place.y + band.y, band.width, band.height, half_width, 11,
                  0, 0, colour, 1.0, first, static_cast<double>(band.pieces.size() / 4),
                  band.even_odd ? 1 : 0, 0);
      }
    };
    for (size_t k = 0; k < g.entries.size(); ++k) {
      const ShapeEntry& e = g.entries[k];
      const int32_t first = arr.count;
      if (e.fill != 0) put(g.fill_bands[k], 0, shape_colour(e.fill, p.tint, false, true));
      if (e.stroke != 0 && e.stroke_width > 0)
        put(g.stroke_bands[k], e.stroke_width / 2, shape_colour(e.stroke, p.tint, false, true));
      auto [sw, sh] = shape_extent(std::span<const ShapeEntry>(&e, 1));
      const bool small = sw <= 48 && sh <= 48;
      for (int32_t i = first; i < arr.count; ++i) classed.push_back({i - start, small ? 1 : 2});
    }
    // The first place stays as it is; the picture it put is kept for the places after it.
    if (as_groups && !m->put && arr.count > place_start) {
      m->first_piece = pieces_before;
      m->piece_count = static_cast<double>(arr.pieces.size() / 4) - pieces_before;
      m->group = placed_group_of(arr, place_start, place.x, place.y, pieces_before, holds);
      // Another picture of the same records (a pin of another press width) was put already:
      // this place is one of its places, and what it put is taken back.
      Met* same = nullptr;
      for (Met& o : met)
        if (&o != m && o.alike == nullptr && o.group && m->group && o.group->id == m->group->id)
          same = &o;
      if (same != nullptr) {
        m->alike = same;
        m->put = true;
        arr.count = place_start;
        arr.pieces.resize(static_cast<size_t>(pieces_before) * 4);
        while (!classed.empty() && classed.back().first >= place_start - start) classed.pop_back();
        const PlacedGroup& k = *same->group;
        const double left = place.x + k.left, top = place.y + k.top;
        const double w = k.right - k.left, h = k.bottom - k.top;
        place_in_list(same, left, top, w, h);
        continue;
      }
    }
    if (!m->put)
      blocks.push_back(
          {pieces_before, static_cast<double>(arr.pieces.size() / 4) - pieces_before, 0, -1});
    m->put = true;
    double right = -1e300;
    for (int32_t i = place_start; i < arr.count; ++i)
      right = std::max(right, arr.at(i)[slot::x] + arr.at(i)[slot::w]);
    reach(m, right);
  }
  lay_out_place_lists(arr, lists, blocks, first_instance, base);
}

// The character boxes of a range; with a corner radius, boxes that meet vertically are merged
// so a rounded mark is one shape per line run.
std::vector<WordsRect> mark_rects(const LaidWords& laid, int32_t a, int32_t b, bool merge) {
  std::vector<WordsRect> got = laid.range_rects(a, b);
  if (!merge) return got;
  std::vector<WordsRect> out;
  for (const WordsRect& r : got) {
    if (!out.empty()) {
      WordsRect& k = out.back();
      if (r.y < k.y + k.height && k.y < r.y + r.height) {
        const double l = std::min(k.x, r.x), t = std::min(k.y, r.y);
        const double rr = std::max(k.x + k.width, r.x + r.width);
        const double bb = std::max(k.y + k.height, r.y + r.height);
        k = WordsRect{l, t, rr - l, bb - t};
        continue;
      }
    }
    out.push_back(r);
  }
  return out;
}

void push_marks(InstanceArray& arr, const LaidWords& laid, const std::vector<WordsMark>& marks,
                double cw) {
  for (const WordsMark& m : marks) {
    if (!(m.start < m.end)) continue;
    const bool rounded = m.radius > 0;
    const std::vector<WordsRect> rects = mark_rects(laid, m.start, m.end, rounded);
    for (size_t k = 0; k < rects.size(); ++k) {
      const WordsRect& r = rects[k];
      const double dx = laid.line_offset_at(r.y + r.height / 2, cw);
      if (visible(m.fill)) {
        push_box(arr, dx + r.x, r.y, r.width, r.height, 0, m.fill, 0, 0, 1.0);
        if (rounded) {
          const double c = std::min(m.radius, std::min(r.width, r.height) / 2);
          const double left = k == 0 && m.start_rounded ? c : 0;
          const double right = k + 1 == rects.size() && m.end_rounded ? c : 0;
          set_last_corners(arr, Corners4{left, right, right, left});
          arr.at(arr.count - 1)[slot::radius] = std::max(left, right);
        }
      }
      const double t = m.underline_thickness;
      if (visible(m.underline) && t > 0)
        push_box(arr, dx + r.x, r.y + r.height - t, r.width, t, 0, m.underline, 0, 0, 1.0);
    }
  }
}

// Each run's ground, link, lines and colour, as the run painters read them.
RunWords run_words_of(const TextBlock& b, const std::vector<uint32_t>& colours) {
  RunWords w;
  w.runs.reserve(b.runs.size());
  for (size_t i = 0; i < b.runs.size(); ++i) {
    const WordsRun& r = b.runs[i];
    RunLook look;
    look.ground = r.ground != 0 ? r.ground : (r.code ? b.code_ground : 0);
    if (!r.link_target.empty()) look.link = host_text::to_utf8(r.link_target);
    look.underline = r.underline;
    look.strike = r.strike;
    look.colour = i < colours.size() ? colours[i] : 0x000000ffu;
    w.runs.push_back(std::move(look));
  }
  w.active_link_colour = b.link_hover_ground;
  return w;
}

// The look hook over the words only: installed for them and put back after.
struct LookScope {
  PaintState& ps = paint_state();
  std::function<LookAnswer(const LookQuery&)> hook;
  int32_t index{0};
  double top{0}, bottom{0};
  bool on{false};
  explicit LookScope(const NodeRecordExtras* x) {
    if (x == nullptr || !x->look) return;
    on = true;
    hook = std::move(ps.instance_hook);
    index = ps.hook_index;
    top = ps.hook_band_top;
    bottom = ps.hook_band_bottom;
    const std::vector<double>& c = clip_stack().numbers;
    const size_t at = c.size() >= kClipEntry ? c.size() - kClipEntry : 0;
    ps.instance_hook = x->look;
    ps.hook_index = 0;
    ps.hook_band_top = c.size() >= kClipEntry ? c[at + 1] : -kUnboundedClip;
    ps.hook_band_bottom = c.size() >= kClipEntry ? c[at + 3] : kUnboundedClip;
  }
  ~LookScope() {
    if (!on) return;
    ps.instance_hook = std::move(hook);
    ps.hook_index = index;
    ps.hook_band_top = top;
    ps.hook_band_bottom = bottom;
  }
};

double luminance(uint32_t c) { return relative_luminance_rgba(c); }
double saturation(uint32_t c) {
  const auto [r, g, b] = colour_channels(c);
  double hi = std::max({r, g, b}), lo = std::min({r, g, b}), l = (hi + lo) / 2;
  if (hi == lo) return 0;
  return l > 0.5 ? (hi - lo) / (2 - hi - lo) : (hi - lo) / (hi + lo);
}

// Box instances the recorder pushes directly take the node's corners and its notch.
void finish_box(InstanceArray& arr, const NodeRecordExtras* x) {
  if (x == nullptr || arr.count == 0) return;
  if (x->notch[1] > 0) set_last_notch(arr, x->notch[0], x->notch[1], x->notch[2]);
}
void apply_corners(InstanceArray& arr, const NodeRecordExtras* x) {
  if (x == nullptr || !x->corners || arr.count == 0) return;
  const auto& c = *x->corners;
  set_last_corners(arr, Corners4{c[0], c[1], c[2], c[3]});
  arr.at(arr.count - 1)[slot::radius] = std::max({c[0], c[1], c[2], c[3]});
}

}  // namespace

double node_words_zoom(const Tree& tree, const Node& n) {
  if (n.inherited_mark != 0 || n.ignores_text_scale || !tree.text_scale) return 1.0;
  return untracked([&] { return tree.text_scale(); });
}

namespace {
// The tag tells the record from any other value the property was given.
constexpr uint32_t kHaloTag = 0x48414c4fu;
struct TaggedHalo {
  uint32_t tag{kHaloTag};
  WordsHaloRecord halo;
};
}  // namespace

std::shared_ptr<const void> words_halo_record(double radius, uint32_t colour) {
  return std::make_shared<const TaggedHalo>(TaggedHalo{kHaloTag, WordsHaloRecord{radius, colour}});
}

const WordsHaloRecord* words_halo_of(const PaintRecord& p) {
  const auto* made = static_cast<const TaggedHalo*>(p.words_halo.get());
  return made != nullptr && made->tag == kHaloTag ? &made->halo : nullptr;
}

NodeRecordExtrasOf& node_paint_extras() {
  static NodeRecordExtrasOf of = [](const Tree&, const Node& n) { return record_extras_of(n); };
  return of;
}

uint32_t bone_colour_for(uint32_t colour, uint32_t bone, uint32_t ground) {
  if ((colour & 0xffu) == 0) return colour;
  if (saturation(colour) > 0.3) return bone;
  const uint32_t laid = color_over(ground | 0xffu, colour);
  const double a = luminance(laid), b = luminance(ground | 0xffu);
  const double ratio = (std::max(a, b) + 0.05) / (std::min(a, b) + 0.05);
  return ratio > 1.5 ? bone : colour;
}

PictureShapeStats& picture_shape_stats() { return picture_stats; }

std::shared_ptr<const TextLayout> node_words_layout(const Tree& tree, const Node& n, double width) {
  const String* text = shown_text(n.paint);
  if (text == nullptr) return nullptr;
  const TextLook& look = n.paint.words_look;
  const double zoom = node_words_zoom(tree, n);
  TextLayoutPtr laid = lay_plain_words(*text, look, 0, width, zoom);
  if (look.wraps == 0 && laid->width > width + 0.5) {
    auto relayout = [&](const String& t) { return lay_one_line(t, look, 0, zoom); };
    laid = ellipsize_text(*text, laid, width, relayout);
  }
  return laid;
}

bool recolour_recording(RecordedPaint& out, const Node& n) {
  RecordedColours& c = out.colours;
  if (!c.able) return false;
  const PaintRecord& p = drawn_paint_record(n);
  if (&p != &n.paint || p.edge.colour != c.edge_colour || !n.painted ||
      n.painted->width != out.recording.width || n.painted->height != out.recording.height)
    return false;
  uint32_t ground = p.ground.value_or(0);
  if (p.ground_over) ground = p.ground ? color_over(ground, *p.ground_over) : *p.ground_over;
  // A box that shows or goes with the new ground changes the recording's instances.
  if (visible(ground) != visible(c.ground)) return false;
  // The edge laid over the ground shows whenever the ground does, else as it is: it shows or
  // goes only with the ground.
  const bool apart = c.edge >= 0 && c.edge != c.fill;
  const int32_t count = out.recording.count();
  if (c.fill >= count || c.edge >= count) return false;
  double* numbers = out.recording.instances.data();
  if (c.fill >= 0) set_box_fill(numbers + static_cast<size_t>(c.fill) * kInstanceSize, ground);
  if (apart)
    set_box_border(numbers + static_cast<size_t>(c.edge) * kInstanceSize,
                   visible(ground) ? color_over(ground, c.edge_colour) : c.edge_colour);
  c.ground = ground;
  c.stale = false;
  out.written = next_recording_write();
  // The boxes no longer show the ground the look was kept with.
  out.look_kept = false;
  return true;
}

namespace {
// The node is painted from its own record alone, as it stands now: its recording is the same
// for another node with equal values in the fields RecordedLook keeps.
bool painted_plainly(const Tree& tree, NodeId id, const Node& n, const NodeRecordExtras* extra) {
  const PaintRecord& p = n.paint;
  if (extra != nullptr || &drawn_paint_record(n) != &p || !tree.ground_drawn(id).is_zero())
    return false;
  if (p.image || p.picture || p.gradient || p.words_halo || !p.rects.empty() || !p.shapes.empty() ||
      !p.lines.empty() || !p.words_runs.empty() || !p.text_marks.empty())
    return false;
  const PaintState& st = paint_state();
  return st.paint_opacity == 1 && !st.ink_override && !(st.instance_hook && !st.hook_paused);
}

void keep_look(RecordedLook& k, const PaintRecord& p, double zoom) {
  k.ground = p.ground;
  k.ground_over = p.ground_over;
  k.ink = p.ink;
  k.words = p.words;
  k.words_fitted = p.words_fitted;
  k.words_look = p.words_look;
  k.words_centered = p.words_centered;
  k.shadow = p.shadow;
  k.edge = p.edge;
  k.radius = p.radius;
  k.zoom = zoom;
}

uint64_t bits(double d) {
  uint64_t b;
  std::memcpy(&b, &d, sizeof b);
  return d == 0 ? 0 : b;  // -0 as +0, as the comparison has them
}
uint64_t word_of(const std::optional<uint32_t>& c) { return c ? uint64_t(*c) | 1ull << 32 : 0; }
// The text the recorder lays (shown_text), if any: only then does it read the zoom.
bool shows_words(const PaintRecord& p) {
  return !p.words.empty() || (p.words_fitted && !p.words_fitted->empty());
}
// Equal looks give equal keys. Only what tells the usual looks apart goes in; the comparison
// that follows a match reads the rest. The chains are told apart by the low bits, so it ends
// with a full mix.
uint64_t look_key_of(const PaintRecord& p, double zoom, double width, double height,
                     bool border_above) {
  constexpr uint64_t k = 0x9e3779b97f4a7c15ull;
  uint64_t h = (bits(width) ^ (border_above ? 1 : 0)) * k;
  h = (h ^ bits(height)) * k;
  h = (h ^ word_of(p.ground) ^ word_of(p.ground_over) << 7) * k;
  h = (h ^ (uint64_t(p.edge.colour) << 32 | p.shadow.colour)) * k;
  h = (h ^ bits(p.radius) ^ bits(p.edge.width) << 1) * k;
  if (!p.words.empty()) h = (h ^ std::hash<std::u16string_view>{}(p.words)) * k;
  h = (h ^ bits(zoom) ^ bits(p.words_look.size) << 3) * k;
  h ^= h >> 33;
  h *= 0xff51afd7ed558ccdull;
  h ^= h >> 33;
  return h;
}

bool same_look(const RecordedLook& k, const PaintRecord& p, double zoom) {
  return k.ground == p.ground && k.ground_over == p.ground_over && k.ink == p.ink &&
         k.radius == p.radius && k.edge == p.edge && k.shadow == p.shadow &&
         k.words_centered == p.words_centered && k.words_look == p.words_look && k.zoom == zoom &&
         k.words == p.words && k.words_fitted == p.words_fitted;
}
}  // namespace

std::optional<PlainLook> plain_look(const Tree& tree, NodeId id, const Node& n, double width,
                                    double height, bool border_above, bool keyed) {
  const NodeRecordExtrasOf& extras_of = node_paint_extras();
  const NodeRecordExtras* extra = extras_of ? extras_of(tree, n) : nullptr;
  if (!painted_plainly(tree, id, n, extra)) return std::nullopt;
  const double zoom = shows_words(n.paint) ? node_words_zoom(tree, n) : 1.0;
  return PlainLook{keyed ? look_key_of(n.paint, zoom, width, height, border_above) : 0,
                   keyed,
                   zoom,
                   width,
                   height,
                   border_above};
}

void key_look(PlainLook& look, const Node& n) {
  look.key = look_key_of(n.paint, look.zoom, look.width, look.height, look.border_above);
  look.keyed = true;
}

bool recorded_look_is(const RecordedPaint& r, const Node& n, const PlainLook& look) {
  return r.look_kept && (!look.keyed || r.look_key == look.key) &&
         r.border_above == look.border_above && r.recording.width == look.width &&
         r.recording.height == look.height && same_look(r.look, n.paint, look.zoom);
}

namespace {

// What one recording reads and where it writes, handed from step to step.
struct RecordingUnderWay {
  RecordedPaint& out;
  PaintRecording& rec;
  WindowTree& window;
  InstanceArray& arr;
  const Tree& tree;
  const Node& n;
  const PaintRecord& p;
  const NodeRecordExtras* extra;
  double width, height;
  double r;       // the box's corner radius
  int32_t start;  // the recording's first instance in the window's array
  uint32_t bone;  // skeleton colour; 0 paints the node as it is
  bool whole;     // one bone over the whole node, nothing else of it
  double zoom_read{-1};

  // Read only by words: a box alone does not ask the tree for its text scale.
  double zoom() {
    if (zoom_read < 0) zoom_read = node_words_zoom(tree, n);
    return zoom_read;
  }
  uint32_t theme_ink() {
    if (p.ink) return *p.ink;
    uint32_t ink = untracked([] { return current_theme().fg; });
    out.theme_bound = true;
    return visible(ink) ? ink : 0x000000ffu;
  }
  // The node's own halo record, unless its extras carry one.
  std::pair<double, uint32_t> halo() const {
    const WordsHaloRecord* own_halo = words_halo_of(p);
    if (extra != nullptr && extra->halo_radius > 0) return {extra->halo_radius, extra->halo_colour};
    if (own_halo != nullptr) return {own_halo->radius, own_halo->colour};
    return {0, 0};
  }
  bool overflow_visible() const { return extra != nullptr && extra->overflow_visible; }
};

// The box: shadow, glass, ground and edge. A whole bone draws none of it.
void record_box(RecordingUnderWay& c, bool edge_apart) {
  const PaintRecord& p = c.p;
  const NodeRecordExtras* extra = c.extra;
  InstanceArray& arr = c.arr;
  PaintRecording& rec = c.rec;
  const double width = c.width, height = c.height, r = c.r;
  const int32_t start = c.start;
  const std::optional<GlassSpec>* glass =
      extra != nullptr && extra->glass ? &extra->glass : nullptr;
  const double shadow_y = extra != nullptr ? extra->shadow_y : 0;
  auto push_shadow = [&](bool outside) {
    if (!(p.shadow.size > 0) || !visible(p.shadow.colour)) return;
    push_inst(arr, 0, shadow_y, width, height, r, static_cast<double>(InstanceKind::shadow), 0,
              p.shadow.size, p.shadow.colour, 1.0, outside ? 1 : 0, outside ? shadow_y : 0, 0, 1.0);
    apply_corners(arr, extra);
  };
  const GroundBox& ground_off = c.tree.ground_drawn(node_being_recorded());
  auto box = [&](uint32_t fill, double border, uint32_t border_colour) {
    if (fill != 0 && !ground_off.is_zero()) {
      // The ground is drawn off the laid box; an edge stays on the box.
      push_box(arr, ground_off.dx, ground_off.dy, std::max(0.0, width + ground_off.dw),
               std::max(0.0, height + ground_off.dh), r, fill, 0, 0, 1.0);
      apply_corners(arr, extra);
      if (!(border > 0)) return;
      fill = 0;
    }
    push_box(arr, 0, 0, width, height, r, fill, border, border_colour, 1.0);
    apply_corners(arr, extra);
  };

  uint32_t ground = p.ground.value_or(0);
  if (p.ground_over) ground = p.ground ? color_over(ground, *p.ground_over) : *p.ground_over;
  uint32_t edge_colour = p.edge.colour;
  if (c.bone != 0) {
    const uint32_t theme_ground = untracked([] { return current_theme().bg; });
    ground = bone_colour_for(ground, c.bone, theme_ground);
    edge_colour = bone_colour_for(edge_colour, c.bone, theme_ground);
  }
  if (!c.whole) {
    if (glass == nullptr) push_shadow(extra != nullptr && extra->shadow_outside);
    if (glass != nullptr && arr.glass.glass_off) {
      push_shadow(false);
      box((*glass)->fallback, 0, 0);
      finish_box(arr, extra);
    } else if (glass != nullptr) {
      rec.glass_index = arr.count - start;
      push_glass(arr, 0, 0, width, height, r, **glass, 1.0);
      apply_corners(arr, extra);
      if (!(*glass)->liquid) finish_box(arr, extra);
      // Under glass the shadow shows only outside the pane.
      if (p.shadow.size > 0 && visible(p.shadow.colour)) {
        push_inst(arr, 0, shadow_y, width, height, r, static_cast<double>(InstanceKind::shadow), 0,
                  p.shadow.size, p.shadow.colour, 1.0, 1, shadow_y, 0, 1.0);
        apply_corners(arr, extra);
      }
    }
    const double ew = p.edge.width > 0 ? p.edge.width : 0;
    const bool edge_visible = ew > 0 && visible(edge_colour);
    // Plain boxes at full strength: a new ground alone can be written into them later.
    const PaintState& st = paint_state();
    RecordedColours& colours = c.out.colours;
    colours.able = extra == nullptr && ground_off.is_zero() && &p == &c.n.paint &&
                   st.paint_opacity == 1 && !(st.instance_hook && !st.hook_paused);
    colours.ground = ground;
    colours.edge_colour = edge_colour;
    if (ew > 0 && edge_apart) {
      // The fill shows inside the border only; the edge goes over the children later.
      if (visible(ground)) {
        colours.fill = static_cast<int8_t>(arr.count - start);
        box(ground, ew, 0);
        finish_box(arr, extra);
      }
      uint32_t edge = visible(ground) ? color_over(ground, edge_colour) : edge_colour;
      if (visible(edge)) {
        rec.edge_index = arr.count - start;
        colours.edge = static_cast<int8_t>(rec.edge_index);
        box(0, ew, edge);
        finish_box(arr, extra);
      }
    } else if (edge_visible && extra != nullptr && extra->dashed_edge) {
      if (visible(ground)) box(ground, 0, 0);
      push_outline_edge(arr, 0, 0, width, height, r, ew, edge_colour, 1.0);
    } else if (visible(ground) || edge_visible) {
      colours.fill = static_cast<int8_t>(arr.count - start);
      box(ground, edge_visible ? ew : 0, edge_colour);
      finish_box(arr, extra);
    }
    // Only the first boxes have an index small enough to keep.
    if (arr.count - start > 127) colours.able = false;
  }
  rec.box_end = arr.count - start;
  rec.edge_apart = edge_apart;
  rec.glass_off = arr.glass.glass_off;
  if (glass != nullptr) {
    rec.glass_group = (*glass)->group;
    c.out.scale_bound = true;
  }
}

// Skeleton mode: bones in place of the content. Answers the bones' indexes in the recording.
std::vector<int32_t> record_bones(RecordingUnderWay& c, const std::optional<RichLayout>& rich_laid,
                                  bool own_content) {
  const PaintRecord& p = c.p;
  InstanceArray& arr = c.arr;
  const double width = c.width, height = c.height, r = c.r;
  const uint32_t bone = c.bone;
  std::vector<int32_t> bones;
  const int32_t bones_from = arr.count;
  if (c.whole) {
    push_bone_box(arr, 0, 0, width, height, corner_radius_or_round(r, width, height), bone, 1.0);
  } else {
    if (own_content)
      push_bone_box(arr, 0, 0, width, height, corner_radius_default(r, width, height), bone, 1.0);
    if (rich_laid) {
      const LaidWords& L = *rich_laid->laid;
      const double cw = p.words_centered != 0 ? width : -1;
      for (size_t i = 0; i < L.line_count(); ++i) {
        const double dx = L.centring_offset(static_cast<int32_t>(i), 0, cw);
        push_bone_bar(arr, dx, dx + L.line_widths[i], L.line_tops[i], L.line_heights[i],
                      rich_laid->block.size, bone, 1.0);
      }
    } else if (TextLayoutPtr laid = node_words_layout(c.tree, c.n, width)) {
      const double size = p.words_look.size * c.zoom();
      for (size_t i = 0; i < laid->line_count(); ++i) {
        const double lw = laid->line_widths[i];
        const double dx = p.words_centered != 0 ? std::max(0.0, (width - lw) / 2) : 0;
        push_bone_bar(arr, dx, dx + lw, static_cast<double>(i) * laid->line_height,
                      laid->line_height, size, bone, 1.0);
      }
    }
  }
  for (int32_t i = bones_from; i < arr.count; ++i) bones.push_back(i - c.start);
  return bones;
}

// Rich words: marks, the picked range, run backgrounds, the glyphs in their halo, run
// decorations; through the look hook when the node has one.
void record_rich_words(RecordingUnderWay& c, const RichLayout& rich_laid) {
  const PaintRecord& p = c.p;
  const NodeRecordExtras* extra = c.extra;
  InstanceArray& arr = c.arr;
  PaintRecording& rec = c.rec;
  RecordedPaint& out = c.out;
  const double width = c.width;
  const int32_t start = c.start;
  const auto [halo_radius, halo_colour] = c.halo();
  LookScope look(extra);
  const LaidWords& L = *rich_laid.laid;
  const TextBlock& block = rich_laid.block;
  const std::vector<uint32_t> colours = TextBlock::run_colors(block, c.theme_ink());
  const bool wraps = extra->rich->wrap;
  double oy = 0;
  if (!wraps && extra->optical && L.line_count() == 1)
    oy = text_optical_offset(L.text(), block.size, L.line_baselines[0], L.line_heights[0]);
  const int32_t words_start = arr.count;
  const double cw = p.words_centered != 0 ? width : -1;
  push_marks(arr, L, extra->marks, cw);
  const auto [pa, pb] = extra->picked_range;
  if (pa < pb)
    for (const WordsRect& q : L.range_rects(pa, pb)) {
      const double dx = L.line_offset_at(q.y + q.height / 2, cw);
      push_box(arr, dx + q.x, q.y, q.width, q.height, 0, kPickedTextColour, 0, 0, 1.0);
    }
  const RunWords runs = run_words_of(block, colours);
  const int32_t pressed = extra->pressed_run;
  // The link the pointer holds pressed shows in the active-link look.
  const NodeId self = node_being_recorded();
  const int32_t base = self.slot >= 0 ? stable_id_of(self) : 0;
  const int32_t held = base != 0 ? pressed_link_of(runs, base) : 0;
  out.pressed_link = held;
  LineX line_x = [&](int32_t line) { return L.centring_offset(line, 0, cw); };
  const LinkArea keep_links = keep_link_areas(out.links, runs);
  paint_run_backgrounds(
      c.window, runs, L, 0, oy, 1.0,
      [&](int32_t run) {
        return (pressed >= 0 && run == pressed) ||
               (held != 0 && !runs.runs[size_t(run)].link.empty() &&
                link_area_id(runs, base, run) == held);
      },
      keep_links, line_x);
  const int32_t halo = halo_begin(arr, halo_radius, halo_colour);
  WordsPainter painter;
  painter.window = &arr;
  painter.note_glyph_use = [](int32_t index, int32_t key) { halo_note(index, key); };
  std::vector<GlyphRecord> glyphs;
  const std::vector<double>& clip = clip_stack().numbers;
  const double clip_top =
      clip.size() >= kClipEntry ? clip[clip.size() - kClipEntry + 1] : -kUnboundedClip;
  const double clip_bottom =
      clip.size() >= kClipEntry ? clip[clip.size() - kClipEntry + 3] : kUnboundedClip;
  paint_words(painter, block, L, 0, oy, colours, 1.0, clip_top, clip_bottom, &glyphs, cw);
  for (const GlyphRecord& g : glyphs)
    rec.snaps.push_back(
        {g.instance - start, g.glyph_x, g.left, g.baseline_y, g.top, g.shift_x, g.shift_y, 0, 1});
  halo_end(arr, halo, halo_radius);
  paint_run_decorations(c.window, runs, L, 0, oy, 1.0, line_x);
  out.has_text = true;
  if (rich_laid.cut && L.natural_width > width + 0.5 && !c.overflow_visible()) {
    rec.overflow_start = words_start - start;
    rec.overflow_end = arr.count - start;
  }
}

// Plain words in their halo, with the outline first when the node has one; through the look
// hook when the node has one.
void record_plain_words(RecordingUnderWay& c, const TextLayout& laid) {
  const PaintRecord& p = c.p;
  const NodeRecordExtras* extra = c.extra;
  InstanceArray& arr = c.arr;
  PaintRecording& rec = c.rec;
  const double width = c.width;
  const int32_t start = c.start;
  const auto [halo_radius, halo_colour] = c.halo();
  LookScope look(extra);
  const uint32_t ink = c.theme_ink();
  const int32_t halo = halo_begin(arr, halo_radius, halo_colour);
  const int32_t words_start = arr.count;
  const double centring = p.words_centered != 0 ? width : -1;
  double oy = 0;
  if (p.words_look.wraps == 0 && extra != nullptr && extra->optical && laid.line_count() == 1)
    oy = text_optical_offset(laid.text, p.words_look.size * c.zoom(), laid.baseline,
                             laid.line_height);
  // The outline: the words drawn in its colour at eight offsets around them.
  if (extra != nullptr && extra->outline_width > 0 && visible(extra->outline_colour)) {
    static constexpr int kOffsets[8][2] = {{-1, 0},  {1, 0}, {0, -1}, {0, 1},
                                           {-1, -1}, {1, 1}, {-1, 1}, {1, -1}};
    const double R = extra->outline_width;
    for (const auto& o : kOffsets)
      push_text_layout(arr, laid, R * o[0], R * o[1] + oy, extra->outline_colour, 1.0, centring,
                       nullptr, nullptr);
  }
  const size_t snaps_from = rec.snaps.size();
  push_text_layout(arr, laid, 0, oy, ink, 1.0, centring, &rec.snaps, nullptr);
  for (size_t i = snaps_from; i < rec.snaps.size(); ++i) rec.snaps[i].index -= start;
  halo_end(arr, halo, halo_radius);
  c.out.has_text = true;
  if (p.words_look.wraps == 0 && laid.width > width + 0.5 && !c.overflow_visible()) {
    rec.overflow_start = words_start - start;
    rec.overflow_end = arr.count - start;
  }
}

// Extra boxes, then the shapes (the node's own, then its picture's), then the lines. Answers
// the shapes' instance ranges with their classes.
std::vector<std::pair<int32_t, int32_t>> record_rects_shapes_and_lines(RecordingUnderWay& c) {
  const PaintRecord& p = c.p;
  const NodeRecordExtras* extra = c.extra;
  InstanceArray& arr = c.arr;
  const double scale = c.window.scale;
  std::vector<std::pair<int32_t, int32_t>> classed;
  const bool painted = c.bone == 0;
  if (painted && extra != nullptr && !extra->rects.empty())
    push_rects(arr, 0, 0, extra->rects, 1.0);
  const std::shared_ptr<const std::vector<ShapeEntry>> no_shapes;
  const auto& own_shapes = extra != nullptr ? extra->shapes : no_shapes;
  const bool any_shapes = (own_shapes && !own_shapes->empty()) || p.picture;
  if (painted && any_shapes) {
    if (const NodeShapeCache* cache = node_shapes(c.n, own_shapes, p.picture, c.width, scale)) {
      push_shape_entries(arr, *cache, p, p.picture != nullptr, c.width, c.height, c.start, classed);
      if (p.picture) c.out.scale_bound = true;
    }
    if (p.picture && picture_reader())
      if (std::optional<PictureView> view = picture_reader()(p.picture.get());
          view && view->placed != nullptr && !view->placed->empty())
        push_placed_pictures(arr, *view->placed, p, scale, c.start, classed, c.out.placed_groups);
  } else {
    shape_cache_table().erase(&c.n);
  }
  if (painted && extra != nullptr && !extra->lines.empty())
    push_lines(arr, 0, 0, extra->lines, 1.0);
  return classed;
}

// Cut what was appended back out of the window's arrays into the recording, with each
// instance's class, the recording's size and the centre of what it paints.
void cut_recording_out(RecordingUnderWay& c, size_t pieces_start,
                       const std::vector<std::pair<int32_t, int32_t>>& classed,
                       const std::vector<int32_t>& bones) {
  InstanceArray& arr = c.arr;
  PaintRecording& rec = c.rec;
  const int32_t start = c.start;
  rec.instances.assign(arr.numbers.begin() + static_cast<ptrdiff_t>(start) * kInstanceSize,
                       arr.numbers.begin() + static_cast<ptrdiff_t>(arr.count) * kInstanceSize);
  if (arr.pieces.size() > pieces_start) {
    const double shift = static_cast<double>(pieces_start / 4);
    for (int32_t i = 0; i < rec.count(); ++i) {
      double* q = rec.instances.data() + static_cast<size_t>(i) * kInstanceSize;
      if (holds_pieces(q[5])) q[12] -= shift;
    }
    rec.pieces.assign(arr.pieces.begin() + static_cast<ptrdiff_t>(pieces_start), arr.pieces.end());
    cut_blocks(arr, pieces_start);
  }
  rec.pieces_key = pieces_key_of(rec.pieces);
  rec.classes.assign(static_cast<size_t>(rec.count()), 0);
  for (auto [i, cls] : classed) rec.classes[static_cast<size_t>(i)] = cls;
  for (int32_t i : bones) rec.classes[static_cast<size_t>(i)] = 3;
  rec.width = c.width;
  rec.height = c.height;
  rec.scale = c.window.scale;
  if (rec.count() > 0) {
    double x0 = 1e300, y0 = 1e300, x1 = -1e300, y1 = -1e300;
    for (int32_t i = 0; i < rec.count(); ++i) {
      const double* q = rec.instances.data() + static_cast<size_t>(i) * kInstanceSize;
      x0 = std::min(x0, q[0]);
      y0 = std::min(y0, q[1]);
      x1 = std::max(x1, q[0] + q[2]);
      y1 = std::max(y1, q[1] + q[3]);
    }
    rec.centre_x = (x0 + x1) / 2;
    rec.centre_y = (y0 + y1) / 2;
  }
}

// Each glyph once, in the order first sampled; a few are told apart without a set.
void keep_glyph_deps(RecordedPaint& out, const std::vector<double>& glyphs_sampled) {
  out.glyph_deps.clear();
  if (glyphs_sampled.size() <= 3 * 48) {
    for (size_t k = 0; k + 2 < glyphs_sampled.size(); k += 3) {
      bool seen = false;
      for (size_t j = 0; j < out.glyph_deps.size() && !seen; j += 3)
        seen = out.glyph_deps[j] == glyphs_sampled[k];
      if (!seen)
        out.glyph_deps.insert(out.glyph_deps.end(), glyphs_sampled.begin() + std::ptrdiff_t(k),
                              glyphs_sampled.begin() + std::ptrdiff_t(k + 3));
    }
  } else {
    out.glyph_deps = unique_glyph_deps(glyphs_sampled);
  }
}

}  // namespace

void record_node_paint(RecordedPaint& out, WindowTree& window, const Tree& tree, const Node& n,
                       double width, double height, bool edge_apart) {
  clear_recording(out);
  InstanceArray& arr = window.instances;
  const size_t pieces_start = arr.pieces.size();
  const PaintRecord& p = drawn_paint_record(n);
  // The glyphs this recording samples; an enclosing list gets them when the copy goes out.
  std::vector<double>* outer_glyphs = glyph_dep_collector();
  // Lists kept from one recording to the next, one per depth of recordings inside recordings.
  // A deque: a recording inside this one adds its list without moving this one's.
  static std::deque<std::vector<double>> sampled_lists;
  static size_t depth = 0;
  if (sampled_lists.size() <= depth) sampled_lists.resize(depth + 1);
  std::vector<double>& glyphs_sampled = sampled_lists[depth++];
  glyphs_sampled.clear();
  struct Leave {
    size_t& d;
    ~Leave() { --d; }
  } leave{depth};
  glyph_dep_collector() = &glyphs_sampled;

  const NodeRecordExtrasOf& extras_of = node_paint_extras();
  const NodeRecordExtras* extra = extras_of ? extras_of(tree, n) : nullptr;
  const uint32_t bone = extra != nullptr ? extra->bone_colour : 0;
  RecordingUnderWay c{.out = out,
                      .rec = out.recording,
                      .window = window,
                      .arr = arr,
                      .tree = tree,
                      .n = n,
                      .p = p,
                      .extra = extra,
                      .width = width,
                      .height = height,
                      .r = p.radius,
                      .start = arr.count,
                      .bone = bone,
                      .whole = bone != 0 && extra->bone_kind == 1};
  record_box(c, edge_apart);

  const bool rich = extra != nullptr && extra->rich && !extra->rich->runs.empty();
  std::optional<RichLayout> rich_laid;
  if (rich) rich_laid = rich_words_layout(*extra->rich, width, c.zoom());
  const bool own_content =
      p.image || p.picture || !p.rects.empty() || !p.shapes.empty() || !p.lines.empty() ||
      (extra != nullptr && (!extra->rects.empty() || (extra->shapes && !extra->shapes->empty()) ||
                            !extra->lines.empty()));
  std::vector<int32_t> bones;
  if (bone != 0) bones = record_bones(c, rich_laid, own_content);

  // The words, through the look hook when the node has one.
  if (bone == 0 && rich_laid) record_rich_words(c, *rich_laid);
  TextLayoutPtr laid = bone != 0 || rich ? nullptr : node_words_layout(tree, n, width);
  if (laid) record_plain_words(c, *laid);

  const std::vector<std::pair<int32_t, int32_t>> classed = record_rects_shapes_and_lines(c);
  cut_recording_out(c, pieces_start, classed, bones);
  PaintRecording& rec = out.recording;
  out.border_index = rec.edge_index;
  // Anything past the boxes (words, shapes, pieces) may read the ground too.
  if (rec.count() != rec.box_end || !rec.pieces.empty()) out.colours.able = false;
  keep_glyph_deps(out, glyphs_sampled);
  glyph_dep_collector() = outer_glyphs;
  arr.count = c.start;
  // Read as the recording ends: nothing recorded above may have changed what it reads.
  const NodeId self = node_being_recorded();
  if (self.slot >= 0 && out.placed_groups.empty() && !out.links.words &&
      painted_plainly(tree, self, n, extra)) {
    const double zoom = shows_words(p) ? node_words_zoom(tree, n) : 1.0;
    keep_look(out.look, p, zoom);
    out.look_key = look_key_of(p, zoom, width, height, edge_apart);
    out.look_kept = true;
  }
}

bool install_words_measure(Tree& tree) {
  if (tree.plain_measure) return false;
  tree.plain_measure = [](const String& text, const TextLook& painted, double limit, double zoom) {
    // The painted look (weight, leading, spacing), so what is measured is what shows.
    TextLook look = painted;
    if (limit < 0) look.wraps = 0;
    auto [w, h] = measure_plain_words(text, look, limit, zoom);
    LaidSize got;
    got.width = w;
    got.height = h;
    return got;
  };
  return true;
}

void install_rich_measure() {
  RichMeasure& m = rich_measure();
  m.words_of = [](const Node& n) -> const void* {
    const NodeRecordExtras* x = record_extras_of(n);
    return x != nullptr && x->rich && !x->rich->runs.empty() ? x->rich.get() : nullptr;
  };
  // The same rule the recorder lays them by, so what is measured is what shows.
  m.measure = [](const Node& n, double limit, double zoom) {
    LaidSize got;
    const NodeRecordExtras* x = record_extras_of(n);
    if (x == nullptr || !x->rich) return got;
    auto [w, h] = measure_words(*x->rich, limit, zoom);
    got.width = w;
    got.height = h;
    return got;
  };
}

void install_node_painter() {
  node_recorder() = record_node_paint;
  install_rich_measure();
  node_extras_draw() = [](const Tree& tree, const Node& n) {
    const NodeRecordExtrasOf& extras_of = node_paint_extras();
    const NodeRecordExtras* x = extras_of ? extras_of(tree, n) : nullptr;
    return x != nullptr && x->draws();
  };
  WindowHostHooks& h = window_host_hooks();

  // A tree made before the measure was there lays its words again in the next frame.
  auto earlier = h.after_build;
  h.after_build = [earlier](WindowTree& w) {
    if (earlier) earlier(w);
    Tree* tree = current_view_tree.get();
    if (tree == nullptr || !install_words_measure(*tree)) return;
    bool any = false;
    for (int32_t slot : tree->order) {
      const Node& n = tree->node(slot);
      if (n.alive && !n.paint.words.empty() && n.layout.measure) {
        tree->mark_layout(slot);
        any = true;
      }
    }
    if (any) tree_frame_request();
  };
}

}  // namespace ulra
