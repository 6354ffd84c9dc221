#pragma once
// The window's frame output: it remembers what the host showed last, works out which parts
// of the window a new instance array changes (damage rectangles for the host), measures how
// small the change was, and leaves out instances hidden under large opaque boxes. One record
// per window; the window-switch registry saves and restores it.
#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "paint/damage.h"

namespace ulra {

// Width, height, scale (host scale times zoom) and the background's red, green and blue:
// a frame is comparable with the last one only while all six are equal as numbers.
struct FrameParams {
  double width{0}, height{0}, scale{1}, red{0}, green{0}, blue{0};
};

// {x, y, w, h} in window units; a negative width or height stands for the whole window.
struct DamageRect {
  double x{0}, y{0}, w{0}, h{0};
  bool operator==(const DamageRect&) const = default;
};
using DamageRects = std::vector<DamageRect>;
constexpr DamageRect kWholeWindow{0, 0, -1, -1};

// What the host draws: the frame's own array, or the compacted copy of the cull.
struct DrawnArray {
  const double* instances{nullptr};
  int32_t count{0};
};

struct GroupGlass {
  bool own_glass{false};
  std::vector<int64_t> refers_to;
};

struct FrameOut {
  // Damage.
  std::vector<double> last_instances;
  int32_t last_count{0};
  std::array<double, 6> last_params{};
  bool has_last{false};
  // Frames compared since made: each leaves `last_instances` holding every drawn number of the
  // frame it compared, so the paint's kept runs may copy from it instead of keeping their own.
  uint64_t frames_kept{0};
  int32_t outcome{0};   // 0 compared, 1 no last frame, 3 parameters changed, 5 over half
  int32_t compared{0};  // the instances the last damage step compared
  std::vector<std::string> report;
  bool report_on{false};
  int32_t frame_count{-1};
  std::vector<std::pair<int32_t, int32_t>> group_positions;  // (frame index, flat index)
  std::vector<double> flat_buffer;
  int32_t last_drawn{-1};
  int32_t drawn{-1};
  std::vector<uint64_t> this_hashes, last_hashes;
  std::vector<int32_t> this_stamps, last_stamps;
  int32_t this_stamp{0};
  int32_t last_stamp{-1};
  std::vector<EdgeRect> glass_regions;
  bool glass_known{false};
  bool has_stream{false};
  bool has_glass{false};  // a glass pane among the kept frame's drawn instances
  double largest_move{0};
  double largest_tint{0};
  bool small_only{false};

  // Occlusion cull.
  std::unordered_map<int64_t, EdgeRect> group_bounds;
  std::unordered_map<int64_t, GroupGlass> group_glass;
  std::array<EdgeRect, 16> occluders{};
  std::vector<int32_t> starts;
  std::vector<uint8_t> hidden;
  std::vector<int32_t> out_index;
  std::vector<double> culled_out;
  int32_t out_count{0};
  bool cull_valid{false};
  int32_t cull_count{0};
  double cull_width{0}, cull_height{0};
  int32_t positions{0};
  int32_t cull_end{0};
  int32_t top_box{-1};
  int32_t hidden_count{0};
  int32_t scan_at{-1};
  std::vector<double> occluder_log;  // position, slot (-1 a reset), left, top, right, bottom
  std::array<EdgeRect, 16> occluders_then{};

  static FrameOut make() { return FrameOut{}; }

  // The damage of a new frame; always answers a list and sets `outcome`. groups_present:
  // the frame holds group references whose spans must be folded before comparing.
  DamageRects damage_frame(const double* instances, int32_t count, const FrameParams& params,
                           bool groups_present, const std::vector<EdgeRect>& forced);
  // The damage when only the listed instances changed: group references that moved, or plain
  // instances repainted in place ahead of any group reference; none sends the caller to
  // damage_frame.
  std::optional<DamageRects> damage_rides(const double* instances, int32_t count,
                                          const FrameParams& params, std::span<const int32_t> moved,
                                          const std::vector<EdgeRect>& forced);
  // Plain boxes whose colour words alone were written since the kept frame (sorted): the next
  // listed damage compares and keeps only those words of them. Emptied by every present.
  std::vector<int32_t> colour_only;
  void forget_frame() { has_last = false; }
  void set_report(bool on) { report_on = on; }
  std::string change_report() const;
  // (largest move, largest tint change) when every change was of the measured kinds.
  std::optional<std::pair<double, double>> small_change() const;
  void reset() { *this = make(); }
  std::function<void()> snapshot();

  // The retained groups the host keeps, and the cull over them.
  void register_group(double group_id, const double* instances, int32_t count);
  void drop_group(double group_id);
  DrawnArray cull(const double* instances, int32_t count, double width, double height);
  // The cull after only the listed instances changed (moved group references, or plain
  // instances painted again in place while nothing is hidden); none asks for the whole cull.
  std::optional<DrawnArray> cull_rides(const double* instances, int32_t count, double width,
                                       double height, std::span<const int32_t> moved);

  // The names the present step and the retained rows call these by.
  DamageRects compare(const double* instances, int32_t count, const FrameParams& params,
                      bool expand_groups, const std::vector<EdgeRect>& forced) {
    return damage_frame(instances, count, params, expand_groups, forced);
  }
  std::optional<DamageRects> compare_listed(const double* instances, int32_t count,
                                            const FrameParams& params,
                                            std::span<const int32_t> listed,
                                            const std::vector<EdgeRect>& forced) {
    return damage_rides(instances, count, params, listed, forced);
  }
  std::optional<std::pair<double, double>> change_measures() const { return small_change(); }
  DrawnArray final_instances(const double* instances, int32_t count, double width, double height) {
    return cull(instances, count, width, height);
  }
  std::optional<DrawnArray> final_instances_listed(const double* instances, int32_t count,
                                                   double width, double height,
                                                   std::span<const int32_t> listed) {
    return cull_rides(instances, count, width, height, listed);
  }
  void keep_group(double group_id, const double* instances, int32_t count) {
    register_group(group_id, instances, count);
  }
  void forget_group(double group_id) { drop_group(group_id); }

  // Bounds of an instance with its clip; group references read the registered bounds.
  void bounds_with_clip(const double* instances, int32_t index, EdgeRect& rect) const;
  bool group_may_hold_glass(int64_t group_id, int32_t depth = 0) const;

 private:
  // Per-comparison scratch.
  std::vector<uint64_t> f_hashes_, g_hashes_, sorted_;
  std::vector<int32_t> k_, l_;
  std::vector<uint64_t> fk_, gl_;
  std::vector<std::pair<int32_t, int32_t>> diff_steps_;
  std::vector<int32_t> changed_;
  std::vector<int32_t> flat_;  // damage_rides: each moved instance's place in the last frame
  std::vector<uint8_t> colour_listed_;  // damage_rides: each moved instance recoloured alone
  DamageList rides_damage_;
  std::vector<std::vector<int32_t>> diff_tables_;

  uint64_t this_hash(const double* a, int32_t n, int32_t i);
  uint64_t last_hash(int32_t i);
  // changed: when given, the only drawn instances that differ from the kept frame; the
  // instances from tail on are copied whole.
  void keep_frame(const double* a, int32_t n, const FrameParams& params,
                  const std::vector<int32_t>* changed = nullptr, int32_t tail = 0);
  void measure_pair(const double* old_inst, const double* new_inst);
  // A listed instance against the kept one: whether any number differs, measured as
  // measure_pair does while the change is still small.
  // Over the numbers first to end (-1: every number).
  // `rest_same`: the numbers outside [first, end) are known equal in both.
  bool measure_listed(const double* old_inst, const double* new_inst, int first = 0, int end = -1,
                      bool rest_same = false);
  // measure_listed over a box's colour words, the rest of the box known equal.
  bool measure_box_colours(const double* old_inst, const double* new_inst);
  void offer_occluder(const double* p, int32_t position, int32_t& n, double width, double height);
  DrawnArray compact(const double* instances, int32_t count);
  // The steps of damage_frame, taken into it.
  struct DamageWalk;
  const double* flatten_group_refs(const double* instances, int32_t count, int32_t& n,
                                   std::vector<std::pair<int32_t, int32_t>>& positions);
  void damage_pair(DamageWalk& walk, int32_t old_index, int32_t new_index);
  bool damage_in_order(DamageWalk& walk);
  void damage_by_hashes(DamageWalk& walk);
  bool grow_damage_over_glass(DamageWalk& walk);
};

// FNV-1a (64 bits) over the 60 numbers of one instance; −0 hashes as +0 and every NaN alike.
// `length` is the array's instance count: an index past it is a program error.
uint64_t damage(const double* instances, int32_t length, int32_t index);

// Whether an instance's picture word (slot 20) names a stream picture, whose pixels change
// while its numbers stay.
bool is_stream_picture(double id);

// Instances in a frame array: n less its trailing piece data instances.
int32_t drawn_count(const double* instances, int32_t n);

// Saturating conversions of instance numbers to whole numbers (NaN gives 0).
int32_t saturate_int(double v);
int64_t saturate_int64(double v);

// The numbers of the change report and the draw log: whole numbers without a point, others in
// the shortest text that reads back the same.
std::string log_number(double v);

// The window's own frame output (a window-switch registry cell).
FrameOut& frame_out();

// The forced rectangles painters add for parts that must count as changed; emptied by each
// presented frame.
std::vector<EdgeRect>& forced_damage();

}  // namespace ulra
