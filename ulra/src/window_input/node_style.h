#pragma once
// Window-tree records made from a style set and explicit options: the set is resolved for
// the record's state (narrow, dark, selected, hovered, focused, pressed, disabled), every
// field takes its option when given and the style's value otherwise, then the record's
// children are built inside it.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <unordered_map>
#include <utility>

#include "signals/signal.h"

#include "style/style_record.h"
#include "window/window_tree.h"

namespace ulra {

// Whether the record of that id shows as focused: it holds the window's focus and the ring
// shows; never for id 0. Reads the focus sets tracked, so a styled record follows both.
bool focus_shown(WindowTree& w, int32_t id);

struct NodeOptions {
  bool selected{false}, disabled{false};
  std::optional<int32_t> direction;  // 0 row, 1 column
  std::optional<BoxSize> width, height;
  std::optional<double> p, px, py, pl, pr, pt, pb;
  std::optional<double> m, mx, my, ml, mr, mt, mb;
  std::optional<double> inset_left, inset_top, inset_right, inset_bottom;
  std::string style_move_name;
  std::optional<double> gap;
  std::optional<int32_t> align, justify;
  std::optional<uint32_t> bg;
  std::optional<double> radius, border;
  std::optional<uint32_t> border_color;
  std::optional<double> shadow_blur;
  std::optional<uint32_t> shadow_color;
  std::optional<double> shadow_y;
  std::optional<double> min_w, max_w, min_h, max_h;
  int32_t clip{-1};  // -1 the style's
  std::optional<double> offset_x, offset_y;
  std::optional<double> opacity;
  bool keep_height{false};
  bool collapse_when_empty{false};
  int32_t key_id{0};
  bool hit_target{false}, hover_target{false};
  std::function<void()> children;
};

// Heights remembered per key for records that never get shorter (per window).
extern std::unordered_map<int32_t, double> kept_heights;

int32_t resolve_node_style(WindowTree& w, const StyleSet* styles, const NodeOptions& options);

// The hash of a string key of a string-keyed map with the given seed; never 0. The hashes of
// the keys last seen are kept in 512 slots.
int32_t string_key_hash(int32_t seed, const String& key);

// The size a made record's fill runs at: its fill sees the context's current size.
struct MadeContext {
  double width{0}, height{0};
};
MadeContext& made_context();
// A made record's size entry: its key and the key's hash, a fixed width when it has one,
// whether its height follows the context, the signal it publishes its size to, the size it
// was given and its fill.
struct MadeSizeEntry {
  String key;
  int32_t key_hash{0};
  std::optional<double> fixed_width;
  bool follows_context{false};
  std::optional<Signal<std::pair<double, double>>> size_signal;
  std::pair<double, double> size{0, 0};
  std::function<void()> fill;
};
// The size step of a made record given (width, height) by its list: the key hashed with the
// list's seed, the size worked out and published, then the fill run at that size.
void made_record_size(MadeSizeEntry& entry, int32_t seed, double width, double height);

}  // namespace ulra
