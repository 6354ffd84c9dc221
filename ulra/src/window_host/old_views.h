#pragma once
// Old views: view nodes whose content is window-tree records, built in immediate mode by a
// builder each time the window tree is built. The view tree lays the node out; the window
// host places a record at the node's place and runs the builder inside it. Measured sizes
// flow back into signals that size the node.
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "paint/kept_part.h"
#include "signals/signal.h"
#include "signals/watch.h"
#include "view/tree.h"

namespace ulra {

struct WindowTree;

struct OldViewOptions {
  std::function<void()> builder;
  std::string label;
  bool measure{false};
  bool content_height{false};
  std::optional<std::pair<Signal<double>, Signal<double>>> width_signals;
  std::optional<double> height_estimate;
  std::function<void(double, double)> on_height_change;
  bool flag{false};
  std::string place;
};

// What runs the builder and keeps what it made; disposed when the old view goes.
struct KeptPart {
  std::string name;
  std::function<void()> build;
  int32_t value{1};
  bool measure{false};
  bool disposed{false};
  // What the last build made: the record range, the container it was built in, the
  // container's child list before and after, and the build and seed it was made under.
  int32_t kept_build{-1};
  int32_t kept_start{-1}, kept_end{-1}, kept_container{-1};
  int32_t kept_first{-1}, kept_last{-1};
  int32_t counter_before{0}, counter_after{0};
  uint32_t kept_seed{0};
  KeptPartSteps steps;  // what the last build asks to be done again at each reuse
  void dispose() {
    disposed = true;
    build = nullptr;
  }
};

struct OldView {
  NodeId node;
  std::string name;
  std::function<void()> build;
  std::shared_ptr<KeptPart> part;
  EffectScope owner;
  Watch watch;
  int32_t entry{-1};
  std::optional<Signal<std::optional<double>>> height_signal;
  bool height_from_content{false};
  std::optional<Signal<int32_t>> laid_stamp;
  std::optional<std::pair<Signal<double>, Signal<double>>> width_signals;
  int32_t record_index{-1};
  std::function<void(double, double)> on_height_change;
  bool flag{false};
};

struct OldViewPlacement {
  NodeId node;
  double x{0}, y{0}, width{0}, height{0}, scale{1};
  double snapped_x{0}, snapped_y{0};
  double draw_scale{1};
  bool operator==(const OldViewPlacement&) const = default;
};

// Per-window globals of the old views.
extern std::vector<std::shared_ptr<OldView>> old_views;
extern int32_t old_view_counter;
extern std::vector<NodeId> old_views_building;
extern std::vector<std::pair<NodeId, int32_t>> old_view_records;
// For each old-view record index of the build: the old view's owner scope and node.
struct RecordOwner {
  int32_t index;
  EffectScope owner;
  NodeId node;
};
extern std::vector<RecordOwner> record_owners;
// Runs a record's fill under the reactive owner entered for the record in this build, so what
// the fill makes lives and goes with its old view; a record without one runs it as it is.
void run_with_record_owner(int32_t record, const std::function<void()>& step);
extern std::shared_ptr<Signal<std::string>> placement_signature_signal;
extern std::function<void(WindowTree&)> window_tree_build_hook;

// The builder call: makes the old view on the view's node at once; answers the view.
View old_view(View view, OldViewOptions options);
void make_old_view(OldViewOptions options, View view);
void old_view_run(OldView& ov);
void place_old_views(WindowTree& window);
void clear_old_view_records();
void publish_old_view_sizes(WindowTree& window);
void check_old_view_placements(WindowTree& window);
void update_window_metrics(WindowTree& window);
int32_t window_entry_of(NodeId node);
std::shared_ptr<OldView> old_view_of(NodeId node);
// Replaces the old view's watch by a new one that asks for a rebuild when what the content
// read changes.
void renew_old_view_watch(OldView& ov);
// Lets the old view hosted by the node go: out of the list, its watch, scope and part
// disposed. Found by node; nothing when the node hosts none.
void let_old_view_go(NodeId node);
std::string placement_signature();
void placement_signature_into(std::string& out);
void publish_placement_signature();

}  // namespace ulra
