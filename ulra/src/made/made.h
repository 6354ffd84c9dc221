#pragma once
// Made nodes and made list rows. A made node is a subtree of the window tree's record list
// whose records are kept after the frame in a MadeRecord and put back, unchanged and without
// running its fill, in a later frame when nothing the fill read has changed and the
// surroundings it was built in are the same. A fill that did something that cannot be
// repeated (opened a layer, made a list inside a row) is refused, with a reason naming it.
//
// Records change owner between the record and the list by swapping record objects, never by
// copying, so state kept on a record object follows it.
#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "signals/watch.h"
#include "window/window_tree.h"

namespace ulra {

struct MadeKey {
  int32_t id{0};
  int32_t row{-1};  // -1 for a made node
  bool operator==(const MadeKey&) const = default;
};

// The row's item at its last fill, compared by the item type's equality.
struct MadeItem {
  std::shared_ptr<const void> value;
  bool (*equal)(const void*, const void*){nullptr};
  bool same_as(const MadeItem& o) const {
    if (!value || !o.value) return !value && !o.value;
    return equal == o.equal && equal != nullptr && equal(value.get(), o.value.get());
  }
  template <class T>
  static MadeItem of(T v) {
    return MadeItem{std::make_shared<const T>(std::move(v)), [](const void* a, const void* b) {
                      return *static_cast<const T*>(a) == *static_cast<const T*>(b);
                    }};
  }
};

// What the surroundings of a subtree were at its last fill; equal stamps are a condition of
// reuse. The window host and the list code say which of their values go in.
struct MadeStamps {
  std::array<int64_t, 6> build{0, 0, 0, 0, 0, 0};  // the sixth compared as zero / not zero
  double scale{0};
  int32_t font_metrics{0};
  int32_t text_version{0};
  int64_t host_state{0};
  int64_t tree_stamp{0};
  bool operator==(const MadeStamps& o) const;
};
struct RowStamps {
  int32_t mode{0};
  const void* mode_key{nullptr};  // compared by identity while a mode is set
  int64_t plain{0};
  std::array<int64_t, 7> list{0, 0, 0, 0, 0, 0, 0};  // the sixth compared as zero / not zero
  bool operator==(const RowStamps& o) const;
};

struct MadeRecord {
  int32_t id{0}, row{-1};
  Watch watch;
  MadeItem item;
  int32_t generation{0};
  // The subtree's records while it is given back; a range a child holds is the child's.
  std::vector<std::unique_ptr<UiNode>> nodes;
  int32_t count{0};
  int32_t start{0};
  bool placed{false};
  int32_t recorded_start{0};
  double height{0}, width{0};
  MadeStamps stamps;
  RowStamps row_stamps;
  bool pinned{false}, owned{false}, scoped_only{false};
  bool keepable{false};
  // Its build read a laid box (`laid_rect`, `laid_size`) or a list's info: a shift in place
  // would leave those reads unchecked.
  bool laid_reads{false}, info_reads{false};
  std::string reason;
  // What the fill did besides making records, re-applied when the record is put back.
  std::vector<std::function<void()>> reruns;
  std::vector<std::function<void(int32_t)>> offset_reruns;  // given the index offset
  struct Focus {
    int32_t focused_id{0};
    bool operator==(const Focus&) const = default;
  };
  std::optional<Focus> focus;
  // Per record of the subtree: its links relative to the first record (-1 kept).
  struct Links {
    int32_t parent{-1}, first_child{-1}, last_child{-1}, next_sibling{-1};
  };
  std::vector<Links> links;
  std::vector<int32_t> list_ids;  // key ids of the lists made inside
  std::string content_key;
  int32_t unmarked{0};
  std::string label;
  std::optional<std::string> detail;
  int32_t frame{-1}, recorded_frame{-1};
  double recorded_time{-1.0};
  MadeRecord* parent{nullptr};
  std::vector<std::pair<MadeRecord*, int32_t>> children;  // with the offset from `start`
  std::vector<MadeRecord*> built_inside;
  bool row_has_mode() const { return row >= 0 && row_stamps.mode != 0; }
};

// The window tree's counts that a fill must leave unchanged to be kept, by the reason that
// names a change of each. The window host installs the readers of its lists; a reader left
// empty counts 0. Counter 26 is `MadeState::package_changes`.
constexpr int32_t kMadeCounters = 27;
extern const std::array<const char*, kMadeCounters> made_counter_reasons;
using MadeCounter = std::function<int64_t(const WindowTree&)>;
void set_made_counter(int32_t index, MadeCounter reader);

// A hook of an outside package: a snapshot before a fill, and the change it made after it,
// re-applied (with the index offset) when the record is put back.
struct MadePackageHook {
  std::function<int64_t()> snapshot;
  std::function<std::function<void(WindowTree&, int32_t)>(WindowTree&, int64_t)> change;
};
void add_made_package_hook(MadePackageHook hook);

struct MadeState {
  // The reuse policy, written by the window host's frame pass before each build.
  bool dirty{true};
  bool scoped{false};
  int32_t scope_key{-1};
  bool scope_only{false};
  bool drop_all{true};
  int32_t level{0};
  bool changed{false};
  MadeKey changed_key;
  std::optional<std::string> changed_label;
  int32_t generation{0};
  MadeRecord* current{nullptr};
  int32_t package_changes{0};
  // While set, this package keeps state for the node being filled (names counter 26).
  std::optional<std::string> keeping_package;
  int32_t kept{0}, fills{0}, mode_row_fills{0};
  std::vector<MadeKey> put_back_keys, filled_keys;
  bool log_fills{false};
  bool enabled{true};
  int32_t reuse_switch{1};
  // Set while the paint records a capture and while the window refuses reuse.
  bool capture{false}, no_reuse{false};
  // Surroundings of the build now running (written by the window host before each build).
  MadeStamps stamps;
  // Where "what an old view read changed as the frame was built" goes (the frame watch).
  std::function<void(const std::string&)> report;
  // Asked for a frame when a kept record's reads change outside a frame.
  std::function<void()> request_frame;
};
MadeState& made_state();
// The record table; a record is made on first use and evicted after a frame it missed.
MadeRecord* made_record(const MadeKey& key);

// One made node at the end of the list. The fill makes the children of one container record.
struct MadeNodeArgs {
  int32_t id{0};
  std::string content_key;
  int32_t unmarked{0};
  bool pinned{false}, owned{false}, scoped_only{false};
  std::string label;
  std::optional<std::string> detail;
  bool styled{false};
};
void make_made_node(WindowTree& tree, const MadeNodeArgs& args, const std::function<void()>& fill);

// One row of a virtualised list: built (or put back) at (x, y) at the given width. The list
// code says what the row shows and how to build and lay it out.
struct MadeRowSource {
  int32_t list_key_id{0};
  int32_t row{0};
  MadeItem item;
  bool caches{true};
  RowStamps stamps;
  // The owner (a made node's id) the list's state records, -1 none; whether it is scoped.
  int32_t owner{-1};
  bool scoped{false};
  bool has_state{true};
  // Builds and lays out the row at (x, y, width): {first index, height}.
  std::function<std::pair<int32_t, double>(double, double, double)> build;
  // Lays out a put-back row again at (x, y) from its first index.
  std::function<void(int32_t, double, double)> lay_out;
  // Lets go of what the row's last build bound.
  std::function<void()> release;
};
std::pair<int32_t, double> make_made_row(WindowTree& tree, const MadeRowSource& source, double x,
                                         double y, double width);

// The name of a fill's trace step: "part " and the detail, or the label without one.
std::string made_step_name(const MadeRecord& record);

// The first step of each build: every placed record hands its records back from the list.
void give_back_made(WindowTree& tree);
// After a frame: records the frame did not use are dropped, their records handed back.
void evict_unused_made(WindowTree& tree);
// Every record dropped (the window goes, or a test starts over).
void reset_made();

// The recording steps under the cache.
struct MadeSnapshot {
  std::array<int64_t, kMadeCounters> counters{};
  std::vector<int64_t> packages;
  MadeRecord::Focus focus;
};
MadeSnapshot begin_recording(WindowTree& tree, MadeRecord& record);
void end_recording(WindowTree& tree, MadeRecord& record, int32_t i, const MadeSnapshot& before,
                   bool row);
std::string made_node_reason(const WindowTree& tree, int32_t i, int32_t count, bool row);
int32_t put_back_nodes(WindowTree& tree, MadeRecord& record, int32_t parent);
void reapply_effects(WindowTree& tree, MadeRecord& record);

// The build start of a frame, the driver names of records, and the pointer's last point.
struct MadeNames {
  std::unordered_map<String, int32_t> counts;
  std::unordered_map<String, int32_t> names;  // driver name -> record index
};
// Driver names are kept beside the records (by record object, so they follow swaps).
void set_record_name(const UiNode* record, String name,
                     std::vector<std::pair<String, String>> extra = {});
MadeNames& made_names();
void register_names(WindowTree& tree, int32_t from, int32_t to);
int32_t begin_build(WindowTree& tree, double width, double height,
                    const std::function<void()>& root_builder);
bool is_inside(const WindowTree& tree, int32_t index, int32_t ancestor);
std::vector<bool> shown_mask(const WindowTree& tree);

}  // namespace ulra

template <>
struct std::hash<ulra::MadeKey> {
  size_t operator()(const ulra::MadeKey& k) const noexcept {
    return std::hash<int64_t>()((static_cast<int64_t>(k.id) << 32) ^ static_cast<uint32_t>(k.row));
  }
};
