#pragma once
// Hover timing: when nodes began and stopped being hovered, pressed or focus-lit, kept once
// per frame so that hover and press motions can run from those times.
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <unordered_set>
#include <utility>
#include <vector>

namespace ulra {

struct HoverTiming {
  std::map<int32_t, double> hover_since;
  std::map<int32_t, double> hover_left;
  bool was_pressed{false};
  double press_changed_ms{-1};
  std::map<int32_t, std::pair<bool, double>> over_state;
  std::map<int32_t, std::pair<bool, double>> lit_state;
};
extern std::shared_ptr<HoverTiming> current_hover_timing;

// A watched node's two states in this frame: the pointer is over it, it shows the ring.
struct WatchedState {
  int32_t id{0};
  bool over{false};
  bool lit{false};
};

// Per frame, once the frame's hit lists are known. `drawn` holds the ids the last frame drew
// (read only with `prune`).
void update_hover(HoverTiming& t, const std::vector<int32_t>& hovered, bool pressed, double now,
                  const std::vector<WatchedState>& watched, bool prune,
                  const std::unordered_set<int32_t>& drawn);

// The window's own per-frame update of its record: the hovered chain and node, the press,
// each layer entry's pointer-over and ring states, and the ids the last frame drew.
void update_hover(double now, bool prune);

// Which node owns the pointer at a point (hover effects, cursors, the driver's hover steps).
// The caller's neighbours answer the steps this code does not own.
struct HoverSources {
  std::function<bool(double x, double y)> on_focused_handle;  // focused field's handles
  std::function<int32_t(double x, double y)> words_node;      // 0 none
  std::function<int32_t(double x, double y)> drag_candidate;  // 0 none
  std::function<bool()> has_back_handler;
  int32_t back_area_node{0};
};
int32_t hover_target_at(double x, double y, int32_t fallback, const HoverSources& s);

}  // namespace ulra
