#pragma once
// The per-window record of the window host and its window-tree records.
//
// The window tree is the immediate-mode half of a window: `nodes` is rebuilt from nothing in
// every build pass, yet the record objects survive because each is keyed by a stable 32-bit
// key (its parent's key and its position or explicit key) and the object that carried a key
// in the previous build is moved into the slot being filled. Hover, scroll and laid state
// on a record therefore follow one logical node from frame to frame.
#include <array>
#include <cstdint>
#include <functional>
#include <limits>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "layout/layout_node.h"
#include "paint/glass.h"
#include "paint/images.h"
#include "paint/instances.h"
#include "paint/node_paint.h"
#include "style/theme.h"
#include "style/tokens.h"
#include "view/node.h"
#include "window/drive.h"
#include "window/side_table.h"

namespace ulra {

struct TextLayout;
struct FieldBox;
struct TextBlock;
struct LaidWords;
struct NodeShapes;
struct RichWords;
struct FlowLineNode;
struct StreamShown;
// The style language's alignment tokens (ui/style/tokens.h); declared here so that the record
// does not bring the style tokens into every file that holds a window tree.
enum class Align : uint8_t;
enum class Justify : uint8_t;

// A width or height rule of the layout pass.
struct BoxSize {
  enum Kind : int32_t { Hug = 0, Fixed = 1, Grow = 2, Cut = 3, Pct = 4 };
  Kind kind{Hug};
  double value{0};  // the length, the grow weight or the percent
  static BoxSize hug() { return {Hug, 0}; }
  static BoxSize fixed(double x) { return {Fixed, x}; }
  static BoxSize grow(double w) { return {Grow, w}; }
  static BoxSize cut() { return {Cut, 0}; }
  static BoxSize pct(double p) { return {Pct, p}; }
  bool operator==(const BoxSize&) const = default;
};

// The content of a styled text block, compared field by field.
struct TextBlockContent {
  String text;
  double size{14};
  int32_t weight{400};
  double line_height{0};
  bool operator==(const TextBlockContent&) const = default;
};

// What a words leaf was last measured with.
struct WordsStamp {
  String text;
  std::vector<String> shorter;
  double size{0};
  double weight{0};
  bool multiline{false}, balanced{false};
  int32_t max_lines{0};
  double extra_a{0}, extra_b{0};
  bool flag_a{false}, flag_b{false};
  int32_t text_version{-1};
  bool operator==(const WordsStamp&) const = default;
};

// One window-tree record: built by the window host each build pass, laid out by the layout
// pass (ui/lay), which keeps its stamps and caches here so that an unchanged record is
// neither measured nor read back again.
struct UiNodeFields {
  static constexpr double kNoLimit = 1e9;
  static constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

  int32_t kind{0};  // 0 box, 1 words, 2 list, 3 text field, 5 picture, 7 text block
  int32_t key_id{0};
  bool hit_target{false};
  bool hover_only{false};
  int32_t hit_flags{0};
  bool in_wrap{false};
  std::optional<NodeId> view_node;
  int32_t parent{-1};
  int32_t first_child{-1}, last_child{-1}, next_sibling{-1};
  uint32_t key{0};  // never 0 once keyed
  bool positional{false};
  uint32_t key_base{0};
  int32_t slot{-1};  // index in `nodes`; -1 in the free pool
  int32_t child_counter{0};
  int32_t serial{-1};       // build that last keyed the record
  int32_t index_stamp{-1};  // build whose key index entered the record
  // The key and index epoch under which the key index points at this record; lets the
  // index pass skip records whose entry is known to be theirs.
  uint32_t registered_key{0};
  uint32_t registered_epoch{0};
  double x{0}, y{0}, laid_width{0}, laid_height{0};
  int32_t tag{0};

  // What the layout pass reads of every record, packed so that a parent's look at a child
  // (its closures and offsets) falls on lines the child's own visit read.
  // Offsets, evaluated at placing: (laid width, laid height, origin y) and (width, height).
  std::function<std::pair<double, double>(double, double, double)> offset_closure;
  int32_t identity{0};
  int32_t noted_parent_identity{0};
  std::function<std::pair<double, double>(double, double)> moving_offset_closure;
  double seen_scale{kNaN};
  int32_t seen_kind{-1};
  bool seen_snaps{false};
  bool unchanged{false};
  bool unsnapped{false};  // the moving offset keeps fractions of a pixel
  double offset_x{0}, offset_y{0};
  double placed_offset_x{0}, placed_offset_y{0};
  double moving_x{0}, moving_y{0};
  // Width estimates: least, natural and cut widths.
  double min_content_width{0}, natural_width{0}, cut_width{0};
  // The sideways box the record stands for (0: none) and the index of its content record.
  int32_t sideways_id{0};
  int32_t content_index{-1};
  // In a list: how far below the list's top the node sticks while its parent shows (NaN:
  // it does not stick).
  double sticky_top{kNaN};
  // In a list: the row the record was made for (-1: not a row), and whether its shown height
  // is still moving toward its laid one.
  int32_t row_index{-1};
  bool height_moving{false};

  // Box rules, from `width` to `layout_number`: the layout pass compares them as one block.
  // `width` and `height` are a fixed size given by the caller (the root record carries the
  // window size); without one the size rule holds.
  std::optional<double> width, height;
  BoxSize width_rule, height_rule;
  double min_width{0}, min_height{0};
  bool min_width_within{false};
  double max_width{kNoLimit}, max_height{kNoLimit};
  std::array<double, 4> padding{0, 0, 0, 0}, margin{0, 0, 0, 0};  // left, top, right, bottom
  double gap{0};
  bool wraps{false}, wraps_reverse{false};
  double line_gap{-1};
  int32_t align{3};             // an `Align` token; 3 is AStretch
  Justify justify{Justify(0)};  // JStart
  int32_t axis{1};              // 0 row, 1 column
  bool mirrored{false};
  bool pinned{false};
  double inset_left{kNaN}, inset_top{kNaN}, inset_right{kNaN}, inset_bottom{kNaN};
  bool clips{false}, scrolls{false}, pressable{false}, keeps_content{false};
  int32_t collapse_order{0};
  bool first_fit{false}, shrinks_in_column{false}, opened_in_scope{false}, excluded{false};
  bool multiline{true};
  bool layout_flag{false};
  double font_size{14.0};
  double layout_number{0};
  // The box rules (and what of the parent they read) as last mapped onto the style: an
  // equal copy means the mapping would write nothing.
  struct Mapped {
    unsigned char rules[320]{};  // the bytes from `width` to `layout_number`
    int32_t kind{-1}, keyed{0}, parent_axis{-1}, parent_align{-1};
    bool parent_scrolls{false};
    bool valid{false};
    bool fresh{false};  // the rules were a new record's: `rules` is not written
  } mapped;

  // Box part of the window host.
  int32_t direction{46};
  double flex{-1.0};
  double scale{1.0};
  std::shared_ptr<void> look, hover_look, press_look;
  int32_t visible{1};
  bool overlay{false};  // lies over the boxes beneath it, which keep their bars clear of it
  // Text part.
  String text;
  String font_face = u"Noto Sans";
  double font_weight{400};
  int32_t text_alpha{255};
  int32_t max_lines{0};  // 0: no limit
  double line_height{0}, letter_spacing{0};
  int32_t text_align{0}, wrap{0};
  std::vector<String> shorter_texts;  // shortest last
  bool balanced{false};
  double text_extra_a{0}, text_extra_b{0};  // passed through to line layout
  bool text_flag_a{false}, text_flag_b{false};
  std::shared_ptr<const TextBlockContent> block;
  std::shared_ptr<const TextLayout> placed_text;
  // Picture: its path, and its own measure (natural size when empty).
  String picture_path;
  double picture_width{-1}, picture_height{-1};
  String picture_stamp_path;
  double picture_stamp_width{-2}, picture_stamp_height{-2};
  std::function<MeasuredSize(double, int32_t, double, int32_t)> picture_measure;

  // Content stamps and text caches of the leaves.
  WordsStamp words_stamp;
  std::shared_ptr<const TextBlockContent> block_stamp;
  std::shared_ptr<const TextLayout> text_layout_cache, block_layout_cache;
  double text_layout_width{0}, block_layout_width{kNaN};
  bool text_clamped{false};
  double block_natural_width{kNaN};
  std::shared_ptr<const TextBlockContent> block_natural_for;

  // Paint closure of the record (set by `WindowTree::set_record_paint`) and its look.
  std::function<std::pair<double, double>()> paint;
  bool paint_new{false};
  std::function<std::shared_ptr<void>()> look_fn;
  // The build (`serial`) in which the record was given an offset pair; -1: never.
  int32_t offset_pair_serial{-1};
  // Filled from a view node by the lint walk: cut words (its opacity, ink and rich words go in
  // `drawn`).
  bool cut_allowed{false}, keeps_width{false};
  // Corner facts: the style's radius token (0 none, 1 Inner, 2 InnerOr, 3 Around), whether the
  // corner pass wrote the radii, a background in a state look, a lit state under the test host,
  // a scroll view whose content runs past it, and corners linked to another corner.
  int32_t radius_mode{0};
  bool radius_worked_out{false}, state_look{false}, lit{false}, overflowing{false};
  std::optional<std::array<CornerExpr, 4>> linked_corners;
  // The record's own look and hit facts, read by the record walk of the paint pass.
  struct Drawn {
    double opacity{1};
    double radius{0};
    std::optional<std::array<double, 4>> corners;  // top left, top right, bottom right, left
    uint32_t ground{0};                            // 0xRRGGBBAA
    double edge_width{0};
    uint32_t edge_colour{0};
    bool edge_dashed{false};
    double shadow_blur{0}, shadow_dy{-1};  // a negative offset is 0.35 of the blur
    uint32_t shadow_colour{0x0000002Eu};
    bool shadow_outside{false};
    std::array<double, 3> notch{0, 0, 0};  // depth, radius, fillet
    std::shared_ptr<NodeShapes> shapes;
    std::vector<LineEntry> lines;
    uint32_t text_colour{0x000000FFu};
    bool centred{false};
    uint32_t bone_colour{0};  // 0: painted normally
    int32_t bone_kind{0};     // 1: the record is one whole bone
    bool hidden_until_shown{false};
    bool collects_ids{false};
    bool group_start{false}, group_member{false};
    // No hit region of its own; with `no_hit_below` too, none in its subtree either.
    bool no_hit{false}, no_hit_below{false};
    // Its box is a scroll region: it scrolls itself, or it moves what it holds.
    bool scroll_region{false}, scroll_region_moves{false};
    bool scroll_bar{false};
    std::shared_ptr<RichWords> rich;
    // A flow-line record's flow and the line it shows.
    std::shared_ptr<const FlowLineNode> flow_line;
    // A picture record (its key is `picture_path`): fit, largest decode side, cut to its box
    // with the ground behind it, and drawn as it stands rather than as an animation's frame.
    ImageFit image_fit;
    int32_t fit_mode{8192};
    bool framed{false}, still{false};
    // Its glass pane, whether panes inside take captures of their own, custom paint (index, a).
    std::optional<GlassSpec> glass;
    bool opens_glass_capture{false};
    std::function<void(int32_t, double)> paint_closure;
    // Layers and scrolling: deferred layers paint before a record that starts a layer or
    // flushes them; a scroll box moves its children by its offset and fades its edges.
    bool starts_layer{false}, flush_deferred{false};
    std::array<double, 2> scroll_offset{0, 0};  // x, y the content is scrolled by
    bool edge_fades{false};
    // Painted away from its box (its instances stand elsewhere): a driver never points at it.
    bool apart{false};
    // The name a box record is found by, and what the record says to assistive technology:
    // its role, label, whether it is hidden from it and whether the contrast audit skips it.
    String name;
    struct Says {
      int32_t role{0};
      String label;
      bool hidden{false}, exempt{false};
    };
    std::optional<Says> says;
  } drawn;
  // Counts each taking of a record for a build: a record that stands keeps its count, so a
  // paint kept for it tells it from one made anew in its slot.
  uint64_t made_count{0};
};

// The link to the layout node comes first in a record, on the line of the fields the layout
// pass reads first (kind, parent, children).
struct UiNodeLayoutLink {
  UiNodeLayoutLink() = default;
  UiNodeLayoutLink(const UiNodeLayoutLink& other) : layout_hold(other.layout_hold) {}
  UiNodeLayoutLink& operator=(const UiNodeLayoutLink& other) {
    layout_hold = other.layout_hold;
    return *this;
  }

 private:
  LayoutNodeHold layout_hold;

 public:
  // The record's own layout node, for as long as the record lives.
  LayoutNode& layout{*layout_hold};
};

struct UiNode : UiNodeLayoutLink, UiNodeFields {
  UiNode() = default;
  UiNode(const UiNode& other) = default;
  UiNode& operator=(const UiNode& other) = default;
  // A record that goes leaves the key index, so no later build finds it there.
  ~UiNode();

  void reset_box();
  void reset_text();
  // What a text field record is handed as its box: placed box, paddings and text style.
  FieldBox field_box() const;
};

std::unique_ptr<UiNode> ui_node_new();
// A pooled record taken for a new frame: its box fields, then its text style, to defaults.
void reset_window_node(UiNode& record);

struct SidewaysBox;

// A placed view node as the lint walk keeps it: its box in window terms, its accumulated
// scale and opacity.
struct PlacedEntry {
  NodeId node;
  double x{0}, y{0}, width{0}, height{0};
  double scale{1}, opacity{1};
};
using PlacedMap = std::unordered_map<int32_t, PlacedEntry>;  // by node slot
struct LintFieldLayout;
struct TextRecordSpec;

// A request to bring a node into view inside the boxes around it.
struct InViewRequest {
  int32_t id{0};
  int32_t asked_frame{0};
  int32_t served_frame{-1};  // -1 until served
};

// Key index of the window-tree records: open addressing on the 32-bit key (0 is never a
// key, so it marks an empty cell); clearing and refilling it allocates nothing.
class RecordKeyIndex {
 public:
  RecordKeyIndex();
  ~RecordKeyIndex();
  UiNode* find(uint32_t key) const;
  void put(uint32_t key, UiNode* record);
  void erase(uint32_t key);
  // The index points at the record under its own key.
  bool holds_own(const UiNode* r) const {
    return r->registered_epoch == epoch_ && r->registered_key == r->key && r->key != 0;
  }
  void clear();
  size_t size() const { return size_; }
  void swap(RecordKeyIndex& other) {
    cells_.swap(other.cells_);
    std::swap(size_, other.size_);
    std::swap(epoch_, other.epoch_);
  }

 private:
  struct Cell {
    uint32_t key{0};
    UiNode* record{nullptr};
  };
  void grow();
  Cell& cell_for(uint32_t key);
  std::vector<Cell> cells_;
  size_t size_{0};
  uint32_t epoch_{0};
};

// A clock read noted for the frame watch: the first reader of each phase.
struct ClockReaderSlots {
  std::string paint, layout, general, detailed;
  const void* paint_owner{nullptr};
  const void* layout_owner{nullptr};
  const void* general_owner{nullptr};
  int32_t reads{0};
};

struct WindowTree {
  WindowTree();
  // Tells this window tree from an earlier one that stood at the same address.
  uint64_t serial;

  // Records and build cursor.
  std::vector<std::unique_ptr<UiNode>> nodes;
  int32_t node_count{0};
  int32_t open_parent{-1};
  uint32_t key_seed{17};
  std::vector<uint32_t> key_seed_stack;

  // Window metrics and frame clock.
  double width{800.0}, height{600.0};
  double layout_width{800.0}, layout_height{600.0};
  double scale{2.0};
  int32_t font_metrics_flag{0};
  double frame_ms{0};
  double frame_gap_ms{16.0};
  double last_frame_ms{-1.0};
  int32_t frame_count{0};
  double text_scale{1.0};
  int32_t frame_serial{0};  // the build-attempt counter at the latest attempt
  int32_t record_tag{0};

  // Frame wishes and layout marks. -1 means none; readers test `>= 0`.
  bool layout_dirty{false};
  double wished_frame_ms{-1.0};
  double wished_frame_ms_2{-1.0};
  std::string wished_frame_label;  // who asked for the earliest wished time
  std::optional<std::string> layout_reason;
  std::optional<std::string> frame_reason;
  bool frame_flag{false};
  std::string next_frame_reason;  // first reason noted for the next frame; empty: none
  bool frame_wanted{false};
  bool wants_frame{false};        // a ticker asked for another frame
  bool wants_frame_later{false};  // asked during the frame; moved over when it ends
  bool tasks_busy{false};
  bool tasks_idle{true};
  bool tasks_idle_for_frame{true};
  bool building{false};  // a build attempt runs (the frame step's view of `building_frame`)

  // Build-again state.
  bool repass_wanted{false};
  std::string repass_reason = "a mark as the frame was built";
  bool layout_marked_in_pass{false};
  ClockReaderSlots clock_readers;

  // Hit regions, press targets and scroll boxes of the last paint and of the paint in
  // progress (`_next`); exchanged when a paint ends.
  std::vector<int32_t> hit_ids, hit_ids_next;
  std::vector<double> hit_rects, hit_rects_next;
  std::vector<double> hit_clips, hit_clips_next;
  std::vector<int32_t> hit_ends, hit_ends_next;
  std::vector<int32_t> hit_flags, hit_flags_next;
  std::vector<int32_t> hover_only_ids, hover_only_ids_next;
  std::vector<int32_t> hit_marked, hit_marked_next;
  int32_t hit_mark_depth{0};
  std::vector<int32_t> hover_only_regions;
  std::vector<int32_t> scroll_ids, scroll_ids_next;
  std::vector<double> scroll_rects, scroll_rects_next;
  // One scroll bar of a frame (a scroll entry): made fresh while a frame paints, read by the
  // next frame's input.
  struct ScrollBox {
    int32_t key{0};     // the thumb's hit key: its hit rectangle is recorded under it
    int32_t box_id{0};  // the list or sideways box
    std::array<double, 4> rect{0, 0, 0, 0};  // the visible box: left, top, right, bottom
    int32_t across{0};                       // 0 a vertical bar at the right, 1 at the bottom
    // How much of the visible top and bottom lies under overlays or outside the safe area.
    double cover_top{0}, cover_bottom{0};
    double thumb_x{0}, thumb_y{0}, thumb_w{0}, thumb_h{0};
    double ratio{0};  // content pixels per pixel of thumb travel
    // The point is in the visible box, within 12 px of the bar's edge.
    bool in_zone(double x, double y) const {
      if (!(rect[0] <= x && x < rect[2] && rect[1] <= y && y < rect[3])) return false;
      return across == 0 ? x >= rect[2] - 12 : y >= rect[3] - 12;
    }
  };
  std::vector<ScrollBox> scroll_boxes, scroll_boxes_next;
  // The records whose overlay flag is set, as of the last layout of the roots.
  std::vector<int32_t> overlays;
  // The last frame's drag targets in paint order; `moves`: a node with a move state.
  struct DragRegion {
    int32_t id{0};
    std::array<double, 4> rect{0, 0, 0, 0};
    bool moves{false};
  };
  std::vector<DragRegion> drag_regions, drag_regions_next;
  // The bar whose zone holds the pointer and the bar whose thumb is held (0: none).
  int32_t hovered_bar{0}, dragged_bar{0};
  std::vector<int32_t> paint_scratch;
  std::vector<int32_t> excluded_ids;

  // Pointer, hover, press and focus.
  double pointer_x{-1}, pointer_y{-1};
  // The position the hover follows, or none (no hover). A held press keeps both. (Its body
  // lives with the hover, on the window's input side.)
  void set_pointer_position(std::optional<std::pair<double, double>> point);
  bool pressing{false};
  int32_t hovered_id{0};
  std::vector<int32_t> hover_chain, press_chain;
  int32_t pressed_id{0};
  int32_t press_layer{0};
  int32_t focused_id{0};
  bool focus_flag{false};
  int32_t focus_visible{0};
  double press_time{-1};
  double last_pointer_event_ms{-1};
  std::pair<double, double> pointer_at_last_frame{-1, -1};
  bool pointer_moved{false};
  bool pointer_locked{false};  // the host's answer at the last pointer move

  // Per-window tables.
  struct IdEntry {
    String text;
    std::optional<NodeId> node;
  };
  std::unordered_map<int32_t, IdEntry> id_map;
  // Text records of picture requests by image id, kept until the picture is ready.
  std::map<int32_t, std::string> text_records;
  std::vector<std::function<bool()>> tickers;
  int32_t ticker_count{0};

  // Window look. `theme` is what the window's context answers while no theme of the window's
  // own is in force.
  Theme theme = theme_light();
  std::array<double, 3> clear_rgb{0.961, 0.961, 0.969};
  double corner_radius{0};
  std::array<double, 4> corner_radii{0, 0, 0, 0};
  int32_t rtl{0};
  int32_t wrap_depth{0};
  int32_t scope_lock{0};
  int32_t layer_count{0};
  std::vector<int32_t> layer_roots;
  int32_t record_count_at_layout{0};
  std::vector<int32_t> after_frame_keys;
  std::vector<std::pair<int32_t, std::function<void()>>> tells, tells_late;

  // Back handler, in last-frame / this-frame pairs.
  std::function<void()> back_handler, back_handler_next;
  int32_t back_handler_record{-1}, back_handler_record_next{-1};
  std::optional<NodeId> back_handler_node, back_handler_node_next;

  // Layout: lengths snapped to device pixels (`scale` gives device pixels per point) and
  // the placing statistics of the frame.
  bool snaps{false};
  int32_t laid{0}, moved{0}, kept{0}, shifts{0};
  // Lays out the rows of a list record at its content box (installed by the list code).
  std::function<void(WindowTree&, int32_t, double, double, double, double)> lay_out_list_rows;
  // Whether a list moved in this frame, and the ids of the lists that did (in the frame
  // `moved_lists_frame`; the first list to move in a new frame empties it).
  bool list_moved{false};
  std::vector<int32_t> moved_lists;
  int32_t moved_lists_frame{-1};
  // List rows whose height animated in this frame: (record, shown height, laid height).
  struct ResizedRow {
    int32_t record{-1};
    double shown{0}, laid{0};
  };
  std::vector<ResizedRow> resized_rows;
  // The display text of the text field keyed so, when there is one.
  std::function<bool(uint32_t key, String& out)> field_display_text;
  // Read tracked by words leaves: bumped when fonts or text measurement caches change.
  int32_t text_version{0};

  // The layout generation of the last layout pass over the window's roots.
  int32_t layout_generation{0};
  // Sideways boxes by id, and the pending requests to bring a node into view.
  std::map<int32_t, std::shared_ptr<SidewaysBox>> sideways_boxes;
  std::vector<InViewRequest> in_view_requests;

  // Running drives, in registration order, and whether a frame runs.
  std::vector<DriveEntry> drives;
  bool frame_running{false};
  int32_t drive_clock_reads{0};

  // Paint and timings.
  InstanceArray instances;
  // Closures run after each paint, before the frame decides whether another is due.
  std::vector<std::function<void(WindowTree&)>> frame_hooks;
  std::vector<double> values;
  double build_ms{0}, layout_ms{0}, paint_ms{0}, present_ms{0};
  int32_t probe_list_id{0};

  // The focused entry's key-map contexts ("Field", "FieldEmpty").
  std::vector<std::string> key_contexts(int32_t id) const;

  // Hands out the next record of the build under `open_parent` (key 0: by position).
  int32_t take_pooled_entry(int32_t kind, bool reset_box, bool reset_text, uint32_t key);
  int32_t push_node(int32_t kind) { return take_pooled_entry(kind, true, true, 0); }
  // Makes record `child` the last child of record `parent`.
  void append_child_record(int32_t parent, int32_t child);
  void key_record(int32_t index, int32_t kind, uint32_t key);
  UiNode& node(int32_t index);  // an index outside `nodes` stops the program
  // Gives a record its paint closure and marks its paint as new.
  void set_record_paint(int32_t index, std::function<std::pair<double, double>()> paint);

  static std::shared_ptr<WindowTree> make() { return std::make_shared<WindowTree>(); }

  // The focused record to bring into view after the next layout, and the focus last checked.
  std::optional<int32_t> focus_reveal_id;
  int32_t focus_seen_id{0};
  // The lint walk's tables by record index, held only while a walk runs (base -1 outside).
  int32_t lint_walk_base{-1};
  std::set<int32_t> lint_marks_handlers, lint_marks_pressable, lint_marks_height_points,
      lint_marks_offset, lint_marks_rescaled, lint_zoomed;
  std::map<int32_t, std::shared_ptr<const LintFieldLayout>> lint_field_layouts;
  std::map<int32_t, NodeId> lint_node_ids;
  // The corner model: the theme's ladder and ranges (least and greatest radius, least and
  // greatest inset) as of the last pass, that pass's findings and its records by radius mode;
  // the walk's placed scales, pictures and scrolled contents.
  std::vector<double> corner_ladder;
  std::optional<std::array<double, 4>> corner_ranges;
  std::vector<std::string> corner_findings;
  std::vector<int32_t> corner_inner, corner_inner_or, corner_around;
  std::map<int32_t, double> lint_scales;
  std::set<int32_t> lint_pictures, lint_scroll_content;
  void layout_field_record(int32_t index, const PlacedEntry& entry, const PlacedMap& placed);
  int32_t add_text_record(const TextRecordSpec& spec);
  // The record walk of the paint pass: a record and its subtree, a record's children (those
  // `skip` passes over left out), and one record's own paint.
  void paint_node(int32_t index, double opacity);
  void paint_children(int32_t record, double opacity,
                      const std::function<bool(int32_t)>& skip = nullptr);
  void paint_one(int32_t index, double opacity);
  // The stream node of each stream record, by record index.
  std::map<int32_t, std::shared_ptr<StreamShown>> record_streams;
  // Pictures shown away from their record's box, by record index: drawn at the record's place
  // plus the offset, at the entry's size, fading in only when `fades` is not 0.
  struct MovedImage {
    double dx{0}, dy{0}, width{0}, height{0};
    int32_t fades{0};
  };
  std::map<int32_t, MovedImage> moved_images;
  // Scroll boxes whose clip the paint captures (by key id), and the clips captured.
  std::set<int32_t> clip_capture_ids;
  std::vector<std::array<double, 4>> captured_clips;
};

// The live window's record (a registered cell: each window has its own).
extern std::shared_ptr<WindowTree> current_window_tree;
// The window tree that stands as the current window before any window is made, and that a
// window-state reset puts back: the light theme, square corners, room for 4,096 instances and
// none drawn.
std::shared_ptr<WindowTree> window_tree_default();
WindowTree& window_tree();

// Per-window tables of the window tree.
extern RecordKeyIndex record_by_key;
extern int32_t build_number;
extern int32_t previous_record_count;
extern std::vector<std::unique_ptr<UiNode>> free_records;
// A record from the pool, or a new one when the pool is empty.
std::unique_ptr<UiNode> take_free_record();
// The node of the old view whose content is being built; new records take it.
extern std::optional<NodeId> current_old_view;

// Sets the frame-wanted flag, asks for a frame unless a build runs, keeps the first reason.
void want_frame(const std::string& reason);

// Build scopes and the key index.
void with_scope(int32_t record, const std::function<void()>& fn);
void with_key_index(int32_t index, const std::function<void()>& fn);
void index_records_by_key();
// Where a dropped retained row's record goes at the end of a frame: back into `nodes`
// while the churn bound allows, else the free pool.
void give_back_record(std::unique_ptr<UiNode> record);

// Small functions of the window host.
double text_optical_offset(const String& text, double size, double baseline, double box_height);

// Key arithmetic on 32-bit words with wrap-around; shifts sign-fill as on signed words.
inline uint32_t asr(uint32_t h, int n) {
  return static_cast<uint32_t>(static_cast<int32_t>(h) >> n);
}
// A double taken to a 32-bit Int: NaN gives 0, out-of-range values are clamped.
int32_t clamp_to_int(double v);

}  // namespace ulra
