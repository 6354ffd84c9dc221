#pragma once
// Small routines the paint and input code share: per-corner radii of a box record, hash
// mixing for keyed id tables, cursor and instance tests, and the clip-entry intersection.
#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "hostapi/types.h"

#include "paint/corners.h"

namespace ulra {

// The corner radii of a window-tree node record: a uniform radius and optional corners.
struct BoxCorners {
  double radius{0};
  std::optional<Corners4> corners;

  double corner_radius(int32_t corner) const;
  void set_corner_radii(const Corners4& radii);
};

int32_t hash_mix(int32_t x);
int32_t hash_combine(int32_t a, int32_t b);
bool is_resize_cursor(int32_t drawn_flags);
bool instances_near(int32_t a, int32_t b, const double* instances, double margin);

using ClipEntry = std::array<double, 24>;
// The entry a new clip becomes under the current entry at `position`.
ClipEntry clip_entry_intersect(int32_t position, const ClipEntry& entry);

struct ClipRects {
  std::array<double, 4> rect{};
  Corners4 radii{};
};
ClipRects current_clip_rects();

// Key and code names of the framework's named keys (Space is " " and "Space"); none for others.
std::optional<std::pair<std::string_view, std::string_view>> key_names_of(int32_t code);

// The scroll-edge fade: the smaller distance still to scroll, capped at 24, 0 when not positive.
double fade_length(double a, double b);
// The fade for half of the remaining distances.
double half_fade(double a, double b);

// The selection menu is reported to the host only while the feature is on.
void set_selection_menu_feature(bool on);
void set_selection_menu(int32_t kind);

// One entry of a window node's shadow list.
struct ShadowEntry {
  std::optional<uint32_t> colour;
  std::optional<double> blur;  // the blur record's radius
  int32_t offset_kind{0};
  std::shared_ptr<const std::vector<double>> points;
};
bool shadow_lists_equal(const std::vector<ShadowEntry>& a, const std::vector<ShadowEntry>& b);

// A record's text hash, worked out again only when the text changed by identity or content.
struct TextHashCache {
  const String* seen{nullptr};
  String text;
  int32_t hash{0};
  bool known{false};
};
int32_t cached_text_hash(TextHashCache& cache, const String& text);

// Timed wakes of a window: each runs once when the frame clock reaches it.
struct TimedWake {
  int64_t id{0};
  double at{0};
  std::string label;
  std::function<void()> run;
};
struct TimedWakes {
  std::vector<TimedWake> wakes;
  int64_t next_id{1};
  int64_t add(double at, std::string label, std::function<void()> run);
  bool remove(int64_t id);
};
// Runs the due wakes earliest first (one removed by an earlier one does not run), then asks
// a frame at each remaining wake's time.
void run_due_wakes(TimedWakes& wakes, double frame_clock,
                   const std::function<void(double at, const std::string& label)>& want_frame_at);

}  // namespace ulra
