#pragma once
// The flex layout engine's records: a node, its style, a style resolved into a box, the
// presence channel a transition drives. Lengths are layout units; NaN means undefined.
#include <cstdint>
#include <functional>
#include <limits>
#include <memory>
#include <optional>
#include <span>
#include <vector>

namespace ulra {

inline constexpr double kUndefined = std::numeric_limits<double>::quiet_NaN();
inline constexpr uint32_t kNoGeneration = 0xFFFFFFFFu;

// One style slot: unit 0 undefined (a margin: automatic), 1 points, 2 percent, 3 points
// capped by the available size.
struct StyleLength {
  double value{0};
  int32_t unit{0};
  bool operator==(const StyleLength&) const = default;
};
StyleLength style_length(int32_t unit, double value);
double resolve_length(int32_t unit, double value, double base);
inline double resolve_length(const StyleLength& l, double base) {
  return resolve_length(l.unit, l.value, base);
}

// A duration with a curve that replaces the hand-off curve.
struct BoxTiming {
  double duration{0};
  std::function<double(double)> curve;
};

struct TurnPlan {
  double velocity{0}, distance{0}, brake_time{0}, overshoot{0}, decel{0}, return_duration{0},
      blend{0};
};

struct MoveGroup;

struct Sample {
  double value{0}, velocity{0};
};

// A node's animated extent along its parent's main axis.
struct BoxChannel {
  // First what every layout of a node at rest reads: whether it runs, its presence, its ends.
  double now{kUndefined};
  double presence_factor{1.0};
  int32_t zero_end{0};
  int32_t along_width{0};
  int32_t anchor_end{0};
  double from{kUndefined};
  double presence{kUndefined};
  double start_time{kUndefined};
  double end_time{kUndefined};
  double velocity{0};
  double target{kUndefined};
  double natural{kUndefined};
  double planned_target{kUndefined};
  std::optional<TurnPlan> turn_plan;
  std::shared_ptr<MoveGroup> group;
  std::optional<BoxTiming> timing;
  double pixel_scale{0};

  bool running() const { return now == now; }
  double drive(double natural_extent);
  std::optional<Sample> sample(double t);
  double value_for(double natural_extent, double t);
  double value_at(double target_extent, double elapsed);
  Sample timing_sample(const BoxTiming& timing, double target_extent, double elapsed) const;
  std::optional<TurnPlan> turn_plan_for(double planned);

 private:
  Sample source_sample(double target_extent, double elapsed);
  double planned_duration(double target_extent);
};

// The channels of one parent that start moving at the same moment.
struct MoveGroup : std::enable_shared_from_this<MoveGroup> {
  double start_time{0};
  std::vector<BoxChannel*> channels;
  int32_t planned{0};
  double approach{0};
  double total{0};
  double overshoot{0};
  double brake_time{0};
  double decel{0};
  double blend{0};
  double duration{0};
  std::optional<BoxTiming> timing;

  static std::shared_ptr<MoveGroup> make(double start_time);
  void plan();
  std::pair<double, double> residual(double overshoot) const;
  Sample sample(const BoxChannel& channel, double target_extent, double elapsed) const;
};

struct LayoutBox;

// The fields a layout reads of every node come first, packed, then the lengths a flex layout
// reads of an item and the channel, whose resting fields come first; what a layout reads
// through the resolved box and what only some nodes use come last.
struct LayoutStyle {
  int32_t display{0};    // 0 shown, 1 none, 2 contents
  int32_t position{0};   // 0 relative, 1 absolute, 2 static
  int32_t direction{0};  // 0 column, 1 row, 2 column reversed, 3 row reversed
  int32_t wrap{0};       // 0 one line, 1 wrap, 2 wrap with the cross axis reversed
  int32_t justify{1};
  int32_t align_items{4};
  int32_t align_self{0};
  int32_t align_content{1};
  double grow{0};
  double shrink{0};
  int32_t content_box{0};
  int32_t overflow{0};
  int32_t priority{0};
  int32_t drop_to_fit{0};
  int32_t first_that_fits{0};
  int32_t measure_full_for_drop{0};
  int32_t size_overrides_max{0};
  int32_t content_min{0};
  int32_t wrap_at_min_size{0};
  int32_t collapses_with_children{0};
  int32_t absent_when_empty{0};
  uint32_t change_count{0};
  double aspect_ratio{0};
  double snap_scale{0};
  double natural_width{kUndefined};
  double squeeze_to{kUndefined};
  // The lengths a flex layout reads of each item itself; the others it reads through the box.
  StyleLength basis;
  StyleLength margin_left{0, 1}, margin_top{0, 1}, margin_right{0, 1}, margin_bottom{0, 1};
  StyleLength inset_left, inset_top, inset_right, inset_bottom;
  // A node at rest reads only the channel's first fields: what a layout reads of a node ends
  // there (`LayoutNode::layout_read_end`), the moving state and the rest follow.
  BoxChannel channel;
  StyleLength width, height, min_width, min_height, max_width, max_height;
  StyleLength padding_left{0, 1}, padding_top{0, 1}, padding_right{0, 1}, padding_bottom{0, 1};
  StyleLength border_left{0, 1}, border_top{0, 1}, border_right{0, 1}, border_bottom{0, 1};
  StyleLength column_gap{0, 1};  // between the items of a column, the lines of a wrapping row
  StyleLength row_gap{0, 1};     // between the items of a row, the lines of a wrapping column
  // The tree's viewport value, written into nodes that follow it.
  double viewport{0};
  double natural_width_cap{kUndefined};
  double content_height_fraction{kUndefined};

  LayoutBox resolve_box(double w, double h, LayoutBox* reuse = nullptr) const;
  void resolve_into(double w, double h, LayoutBox& box) const;
  double basis_size(const LayoutBox& box, bool row, double main_inner) const;
  double relative_offset(double w, double h, bool horizontal) const;
  double snap_main_size(double v, double scale) const;
  double cap_min_width(double min_width) const;
  // Whether the resolved box changes with the parent's inner width or height.
  bool box_depends_on_bases() const;
};

// A style resolved against the parent's inner width and height.
struct LayoutBox {
  double padding_left{0}, padding_top{0}, padding_right{0}, padding_bottom{0};
  double border_left{0}, border_top{0}, border_right{0}, border_bottom{0};
  double margin_left{0}, margin_top{0}, margin_right{0}, margin_bottom{0};
  double width{kUndefined}, height{kUndefined};
  double min_width{0}, min_height{0};
  double max_width{kUndefined}, max_height{kUndefined};
  int32_t width_depends{0}, height_depends{0};
  double scale_stamp{kUndefined};

  double horizontal_pb() const { return padding_left + padding_right + border_left + border_right; }
  double vertical_pb() const { return padding_top + padding_bottom + border_top + border_bottom; }
};

// measure(width, width mode, height, height mode) -> {width, height}; modes: 0 undefined,
// 1 exactly, 2 at most. For a container hook a width above 0 says its children changed.
struct MeasuredSize {
  double width{0}, height{0};
};
using MeasureFn = std::function<MeasuredSize(double, int32_t, double, int32_t)>;

struct FlexSize {
  double width{0}, height{0};
};

// A node's measurement cache: its first two entries live in the node, so a first layout
// allocates nothing per node; a node asked in more ways spills to the heap.
class MeasureEntries {
 public:
  static constexpr size_t kInline = 16;
  double* data() { return spill_.empty() ? inline_ : spill_.data(); }
  const double* data() const { return spill_.empty() ? inline_ : spill_.data(); }
  size_t size() const { return spill_.empty() ? kInline : spill_.size(); }
  double& operator[](size_t i) { return data()[i]; }
  double operator[](size_t i) const { return data()[i]; }
  // Grows to n values, keeping those held; never shrinks.
  void resize(size_t n) {
    if (n <= size()) return;
    if (spill_.empty()) spill_.assign(inline_, inline_ + kInline);
    spill_.resize(n);
  }

 private:
  double inline_[kInline]{};
  std::vector<double> spill_;
};

struct LayoutNode;

// A node's children: a vector of node pointers whose storage is taken from blocks shared by
// every list (a free list per power-of-two room), so that a first layout of a tree does not
// ask the allocator once per container and a list let go is reused by the next.
class ChildList {
 public:
  using value_type = LayoutNode*;
  using iterator = LayoutNode**;
  using const_iterator = LayoutNode* const*;

  ChildList() = default;
  ChildList(const ChildList& other) { assign(other.begin(), other.end()); }
  ChildList(ChildList&& other) noexcept : data_(other.data_), size_(other.size_), cap_(other.cap_) {
    other.data_ = nullptr;
    other.size_ = other.cap_ = 0;
  }
  ChildList& operator=(const ChildList& other) {
    if (this != &other) assign(other.begin(), other.end());
    return *this;
  }
  ChildList& operator=(ChildList&& other) noexcept {
    if (this != &other) {
      release();
      data_ = other.data_;
      size_ = other.size_;
      cap_ = other.cap_;
      other.data_ = nullptr;
      other.size_ = other.cap_ = 0;
    }
    return *this;
  }
  ~ChildList() { release(); }

  size_t size() const { return size_; }
  bool empty() const { return size_ == 0; }
  size_t capacity() const { return cap_; }
  LayoutNode** data() { return data_; }
  LayoutNode* const* data() const { return data_; }
  LayoutNode*& operator[](size_t i) { return data_[i]; }
  LayoutNode* operator[](size_t i) const { return data_[i]; }
  LayoutNode*& back() { return data_[size_ - 1]; }
  LayoutNode* back() const { return data_[size_ - 1]; }
  iterator begin() { return data_; }
  iterator end() { return data_ + size_; }
  const_iterator begin() const { return data_; }
  const_iterator end() const { return data_ + size_; }
  operator std::span<LayoutNode* const>() const { return {data_, size_}; }

  void push_back(LayoutNode* n) {
    if (size_ == cap_) grow(size_ + 1);
    data_[size_++] = n;
  }
  void reserve(size_t n) {
    if (n > cap_) grow(n);
  }
  void clear() { size_ = 0; }
  void resize(size_t n);
  void assign(const_iterator first, const_iterator last);
  iterator insert(const_iterator at, LayoutNode* n);
  iterator erase(const_iterator at);

 private:
  void grow(size_t n);
  void release();

  LayoutNode** data_{nullptr};
  uint32_t size_{0}, cap_{0};
};
using ChildSpan = std::span<LayoutNode* const>;

// What a layout reads and writes of every node (results, cache keys, stamps, child links, the
// resolved box, the first cache entries) comes first, then the style, whose first part ends
// what a layout of a node at rest reads; the view tree's slots, the line cache and the window
// pass's bookkeeping come last. A node starts a cache line.
struct alignas(64) LayoutNode {
  double x{0}, y{0}, width{0}, height{0};
  double last_width_asked{0}, last_height_asked{0}, last_width_base{0}, last_height_base{0};
  double last_width{0}, last_height{0};
  int32_t line{0};  // -1: not laid (hidden, collapsed or dropped)
  int32_t dirty{1};
  int32_t last_valid{0};
  int32_t measure_is_hook{0};
  int32_t measure_cache_len{0};
  int32_t has_collapsing_children{0};
  uint32_t cache_generation{kNoGeneration};
  uint32_t laid_generation{kNoGeneration};
  uint32_t reused_generation{kNoGeneration};
  uint32_t hidden_generation{kNoGeneration};
  uint32_t line_cache_generation{kNoGeneration};
  uint32_t box_change_count{kNoGeneration};
  double box_width_base{0}, box_height_base{0};
  bool has_box{false};
  ChildList child_nodes;
  MeasureFn measure;
  // What `measure` is, for the pass that sets it (0: not set by it).
  int32_t measure_form{0};
  LayoutBox box;
  double first_baseline{kUndefined};
  double middle_line{kUndefined};
  MeasureEntries measure_cache;
  LayoutStyle style;
  // The view tree's child slots, in order; the engine lays out `child_nodes`, which the tree
  // links from them (`link_slots`). Nodes are not owned: a node table owns them.
  std::vector<int32_t> children;
  std::vector<double> line_cache;
  // What the window tree's layout pass last brought the node up to date from. A record kept
  // from an earlier build is taken as unchanged until it or a record below it is marked.
  struct RecordSync {
    int32_t serial{-2};  // the record's build at that pass; -2: never
    int32_t index{-1};   // the record's index at that pass
    // The build that wrote the record again with every field the pass reads as it stood at
    // that pass, over children that stand too: the pass takes it as kept.
    int32_t rewritten_same{-1};
    int32_t text_version{-1};
    int32_t result{-1};
    bool marked{true}, marked_below{true};
    bool counted{false};                 // its mark is in its ancestors' counts
    int32_t marks_below{0};              // marked records under it since its last pass
    uint32_t path_pass{0};               // the pass that visited only its children on a marked path
    std::vector<int32_t> path_children;  // those children, by record index
  } record_sync;

  // Where what a layout of a node at rest reads ends: a look ahead asks for the lines up to it.
  const char* layout_read_end() const {
    return reinterpret_cast<const char*>(&style.channel.anchor_end + 1);
  }
  // A box that depends on no base resolved now, while the style is at hand, so that a layout
  // reads the box and not the style's lengths; a box that depends on its bases is left to the
  // layout that knows them.
  void resolve_fixed_box();

  // A fresh node in place; the arrays keep their storage for the slot's next life.
  void reset();
  void mark_dirty() { dirty = 1; }

  void add_child(LayoutNode* child);
  void add_child(LayoutNode& child) { add_child(&child); }
  void add_child(int32_t slot) { children.push_back(slot); }
  void remove_child_at(size_t i);
  void truncate_children(size_t n);
  // Links the child nodes from the child slots: node_of(slot) -> LayoutNode*.
  template <class F>
  void link_slots(F&& node_of) {
    child_nodes.clear();
    has_collapsing_children = 0;
    for (int32_t s : children) add_child(node_of(s));
  }
  void clear_results();
  void mark_hidden();

  // Entry points.
  static void layout(LayoutNode& root, double width, double height, bool whole_units,
                     bool incremental, double scale);
  static double height_for_width(LayoutNode& node, double width);
  static double width_for_height(LayoutNode& node, double height);
  static void relayout_at_last_size(LayoutNode& node);
  // Lays a node whose subtree changed out again against every ask its parent made of it
  // last time (at snap scale s); true when each answer, its final size and its baselines
  // stand, so the parent's layout stands too and need not run again.
  static bool settles_in_place(LayoutNode& node, double s);
  static uint32_t relayout_absolute_child(LayoutNode& container, LayoutNode& child);
  static void place_children(LayoutNode& block, LayoutNode& node, double ox, double oy);
  static void place_absolute(LayoutNode& block, LayoutNode& parent, LayoutNode& child, double ox,
                             double oy);
  // The same, with the block's and the parent's boxes (resolved without bases) given: the
  // siblings of one parent share them, so a pass over many absolute children resolves them once.
  static void place_absolute(LayoutNode& block, const LayoutBox& block_box, LayoutNode& parent,
                             const LayoutBox& parent_box, LayoutNode& child, double ox, double oy);
  static void round_to_pixels(LayoutNode& node, double px, double py);
  bool fixed_size_cached() const;

  // Caches and measurement.
  FlexSize layout_cached(double a, double b, double c, double d, double e, double f, bool final);
  FlexSize measure_or_lay_out(double a, double b, double c, double d, double e, double f,
                              bool final);
  const LayoutBox& resolved_box(double w, double h);
  bool percent_bases_compatible(double a, double b, double e, double f);
  void reset_for_generation();
  void store_reported_baselines(const LayoutBox& box);

  // Flow.
  bool is_gone(bool parent_collapsing) const;
  bool all_children_gone() const;
  bool is_absent() const;
  double baseline(double w, double h, double p, double r, bool middle);

  // Fitting children into a row.
  double natural_width(double p, double r);
  double auto_min_width(const LayoutBox& box, double p, double r);
  double drop_min_width(const LayoutBox& box, bool use_natural);
  double min_width_for_dropping(const LayoutBox& box, double natural);
  double min_row_width(double p, double r);
  double base_width(const LayoutBox& box);
  double squeeze_floor(const LayoutBox& box);
  double full_content_width(double p, double r);

  void shift_children(double d);
};

bool length_option_equals(const StyleLength& a, const StyleLength& b);
bool align_equals(int32_t code, int32_t kind);
inline bool is_row(int32_t direction) { return direction != 0 && direction != 2; }
int32_t align_self_of(const LayoutStyle& parent, const LayoutStyle& child);
double clamp_min_max(double v, double min, double max);
FlexSize flex_layout(LayoutNode& node, const LayoutBox& box, double a, double b, double c, double d,
                     bool final);

// Pixel rounding.
double round_to_pixels(double v);
double ceil_to_pixels(double v, double scale);
double snap_between(double v, double from, double to, double scale);
double round_half_up(double v);
double round_to_micro(double a, double b);

// Called by measure closures: first baseline and middle of the first line, from the top of
// the content box.
void report_baselines(double first, double middle);

// Process-wide layout state (one window thread).
struct LayoutCounters {
  int32_t flex_sized{0}, flex_cached{0}, flex_measured{0};
};
LayoutCounters& layout_counters();
uint32_t layout_generation();
double layout_device_scale();
bool layout_pass_final();

// Length setters: one per length slot; each bumps the style's change count.
void set_basis(LayoutStyle& s, StyleLength v);
void set_width(LayoutStyle& s, StyleLength v);
void set_height(LayoutStyle& s, StyleLength v);
void set_min_width(LayoutStyle& s, StyleLength v);
void set_min_height(LayoutStyle& s, StyleLength v);
void set_max_width(LayoutStyle& s, StyleLength v);
void set_max_height(LayoutStyle& s, StyleLength v);
void set_margin_left(LayoutStyle& s, StyleLength v);
void set_margin_top(LayoutStyle& s, StyleLength v);
void set_margin_right(LayoutStyle& s, StyleLength v);
void set_margin_bottom(LayoutStyle& s, StyleLength v);
void set_padding_left(LayoutStyle& s, StyleLength v);
void set_padding_top(LayoutStyle& s, StyleLength v);
void set_padding_right(LayoutStyle& s, StyleLength v);
void set_padding_bottom(LayoutStyle& s, StyleLength v);
void set_inset_left(LayoutStyle& s, StyleLength v);
void set_inset_top(LayoutStyle& s, StyleLength v);
void set_inset_right(LayoutStyle& s, StyleLength v);
void set_inset_bottom(LayoutStyle& s, StyleLength v);
void set_column_gap(LayoutStyle& s, StyleLength v);
void set_row_gap(LayoutStyle& s, StyleLength v);
// Slot readers beside the setters: a free function named after its slot, since the style's
// fields hold the names; a unit outside 1 to 3 reads as the undefined length.
StyleLength border_left(const LayoutStyle& s);
StyleLength border_right(const LayoutStyle& s);
StyleLength inset_left(const LayoutStyle& s);
StyleLength inset_top(const LayoutStyle& s);
StyleLength inset_right(const LayoutStyle& s);
StyleLength inset_bottom(const LayoutStyle& s);
StyleLength max_width(const LayoutStyle& s);
StyleLength min_width(const LayoutStyle& s);
StyleLength padding_left(const LayoutStyle& s);
StyleLength padding_right(const LayoutStyle& s);
inline StyleLength points(double v) { return StyleLength{v, 1}; }
inline StyleLength percent(double v) { return StyleLength{v, 2}; }
inline StyleLength capped_points(double v) { return StyleLength{v, 3}; }
inline StyleLength undefined_length() { return StyleLength{0, 0}; }

// Where a tree's layout node lives: in blocks of nodes shared by every holder, apart from the
// holder's own record, so that a layout pass walks nodes lying side by side instead of reaching
// into each record's several kilobytes. A copy is a node of its own holding the same values.
class LayoutNodeHold {
 public:
  LayoutNodeHold();
  LayoutNodeHold(const LayoutNodeHold& other);
  LayoutNodeHold& operator=(const LayoutNodeHold& other) {
    *node_ = *other.node_;
    return *this;
  }
  ~LayoutNodeHold();
  LayoutNode& operator*() const { return *node_; }

 private:
  LayoutNode* node_;
};

}  // namespace ulra
