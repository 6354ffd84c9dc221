#pragma once
// The record behind every editable text field: text, caret and selection, composition, undo
// history, handlers and the geometry of the last frame. Edits, keys, caret geometry and pointer
// work are members; what needs the window goes through FieldWindow (field_window.h).
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <source_location>
#include <string>
#include <utility>
#include <vector>

#include "signals/signal.h"
#include "style/field_keys.h"

namespace ulra {

using String = std::u16string;
struct TextLayout;
using TextLayoutPtr = std::shared_ptr<const TextLayout>;

struct TextSpan {
  int32_t start = 0, end = 0;
  std::shared_ptr<const void> style;
  friend bool operator==(const TextSpan& a, const TextSpan& b) {
    return a.start == b.start && a.end == b.end && a.style == b.style;
  }
};
using StyledText = std::pair<String, std::vector<TextSpan>>;

// One undo step, stored as the edit that brings the state back: put `text` in place of the
// `length` units at `start`, then restore anchor and caret. Storing edits keeps a long field's
// history proportional to what was typed, not to the field's length.
struct UndoEdit {
  int32_t start = 0, length = 0;
  String text;
  int32_t anchor = 0, caret = 0;
  size_t bytes() const { return sizeof(UndoEdit) + text.size() * sizeof(char16_t); }
};

// The text after the change is kept as its length and hash: a long field would otherwise copy
// itself at every keystroke.
struct LastChange {
  size_t text_hash = 0;
  int32_t text_length = 0;
  int32_t anchor = 0, caret = 0;
  uint8_t kind = 0;  // 0 insert or replace, 1 deletion, 2 composition
  double time = 0;
  int32_t units = 0;
  bool ends_with_separator = false;
};

struct TextChange {
  String old_text;
  std::pair<int32_t, int32_t> old_selection;
  String new_text;
  std::pair<int32_t, int32_t> new_selection;
  int32_t origin = 0;  // 0 typing, 1 paste or replace, 2 undo or redo, 3 pointer
};

struct FloatingCaret {
  double x = 0, y = 0;     // relative to the field's origin
  double release_ms = -1;  // -1 while the host still slides it
};

struct FieldBox {
  int32_t node_id = 0;
  double x = 0, y = 0, w = 0, h = 0;
  double inset_left = 0, inset_top = 0, inset_right = 0, inset_bottom = 0;
  double text_size = 15;
  int32_t weight = 400;
  double line_height = 0;
  bool wrap = false;
  int32_t exact_overflow = 0;
  String placeholder;
  std::vector<String> placeholder_shorter;
};

struct Placement {
  double content_x = 0, content_y = 0, window_x = 0, window_y = 0, scale = 1;
};

struct FieldRect {
  double x = 0, y = 0, w = 0, h = 0;
  friend bool operator==(const FieldRect&, const FieldRect&) = default;
};

namespace edit_kind {
inline constexpr int32_t insert = 0, compose = 1, commit = 2, select = 3, replace = 5, mark = 6,
                         paste = 8;
}

namespace field_key_bit {
inline constexpr int32_t enter = 1, space = 2, caret = 4;
}

inline constexpr size_t kUndoSteps = 1000;
inline constexpr size_t kUndoBytes = size_t(32) << 20;  // history memory of one field

struct FieldWindow;

struct TextField : std::enable_shared_from_this<TextField> {
  String text;
  int32_t caret = 0, anchor = 0;
  String composition;
  std::pair<int32_t, int32_t> composition_cursor{0, 0};
  bool caret_handle_wanted = false, caret_handle_shown = false;
  std::pair<double, double> caret_handle_at{0, 0};
  bool selection_handles_wanted = false, selection_handles_placed = false;
  std::pair<double, double> start_handle_at{0, 0}, end_handle_at{0, 0};
  std::pair<int32_t, int32_t> unit_origin{0, 0};
  bool menu_wanted = false;
  std::pair<int32_t, int32_t> marked_range{-1, -1};
  double last_activity_ms = 0;
  TextLayoutPtr layout;
  std::pair<double, double> origin{0, 0};
  std::optional<String> submitted_text;
  std::function<void(const String&)> on_submit;
  std::function<void(const String&)> on_change;
  std::function<void(const TextChange&)> on_edit;
  double desired_x = -1;
  int32_t caret_side = -1;
  std::optional<FloatingCaret> floating_caret;
  double scroll_y = 0, scroll_x = 0;
  std::optional<String> pending_insert;
  bool pending_refused = false;
  int32_t insert_limit = 0;
  bool enter_submits = false, primary_enter_submits = false;
  // What the window's key handling leaves to the focused field: an editor (kind not 0) takes
  // every key; a field takes Enter with bit 0 of its key bits, Space with bit 1 and the caret
  // keys (arrows, Home, End, Page Up and Down) with bit 2.
  int32_t entry_kind = 0;
  int32_t key_bits = field_key_bit::enter | field_key_bit::space | field_key_bit::caret;
  std::vector<int32_t> passed_keys;
  int32_t ime_mode = 0;
  uint32_t text_color = 0x000000FF, placeholder_color = 0x00000080, caret_color = 0x000000FF,
           selection_color = 0x00000040;
  std::function<double()> placeholder_opacity;
  bool secret = false;
  bool layout_flag = false;
  std::function<StyledText(const String&)> span_styler;
  struct SpanCache {
    String input;
    StyledText styled;
  };
  std::optional<SpanCache> span_cache;
  std::vector<UndoEdit> undo_stack, redo_stack;
  size_t undo_bytes = 0;  // bytes held by undo_stack
  size_t undo_depth = 0;  // undo_stack's size when last_change was noted
  std::optional<LastChange> last_change;
  int32_t node_id = 0;
  std::optional<int32_t> placement_node;
  std::pair<double, double> content_origin{0, 0};
  FieldRect box;
  std::optional<Signal<String>> text_signal, composed_signal;
  std::optional<Signal<bool>> composing_signal;
  // The window this field belongs to (clipboard, platform, placement); may be none in tests.
  FieldWindow* window = nullptr;
  bool removed = false;  // taken out of its window (a handler may do that mid-operation)

  // ---- model ----
  std::pair<int32_t, int32_t> selection_range() const;
  String composed_text() const;
  StyledText styled_text(const String& s);
  StyledText composed_spans();
  String display_text();
  int32_t edit_actions() const;
  void set_text(String s) { text = std::move(s); }
  void publish(std::source_location place = std::source_location::current());
  void drop_handlers();
  void drop_handlers_if_own(int32_t id);
  static int32_t unit_direction(const FieldEditCommand& command);

  // ---- edits and undo ----
  void edit(int32_t kind, const String& s, int32_t a, int32_t b, double now_ms);
  void apply_edit(int32_t kind, const String& s, int32_t a, int32_t b, double now_ms);
  void replace_all(const String& s, int32_t a, int32_t b);
  void insert(const String& s);
  bool delete_selection();
  void note_change(const String& old_text, int32_t old_anchor, int32_t old_caret, bool mergeable,
                   double now_ms, bool composing);
  void notify_change(const String& old_text, int32_t old_anchor, int32_t old_caret, int32_t origin);
  void undo_redo(bool redo, double now_ms);
  void undo_step(bool redo, double now_ms);

  // ---- keys ----
  void key_edit(int32_t code, int32_t modifiers, double now_ms);
  void key(int32_t code, int32_t modifiers, double now_ms);
  void move_by(const FieldEditCommand& unit, bool extend, bool at_side);
  void delete_by(const FieldEditCommand& unit, bool at_side);
  // Non-const: a Line motion keeps the x it started from in desired_x.
  std::pair<int32_t, bool> target_of(int32_t from, const FieldEditCommand& unit, bool at_side);

  // ---- caret geometry and points ----
  std::optional<Placement> placement() const;
  std::optional<std::pair<double, double>> to_content_point(double x, double y) const;
  FieldRect caret_rect(double x, double y, double w, double h) const;
  void set_box(const FieldBox& box);
  std::pair<double, int32_t> caret_position(int32_t index) const;
  FieldRect caret_box(int32_t index) const;
  void place_caret_at(double x, double y);
  void extend_to_point(double x, double y, double now_ms);
  std::pair<int32_t, int32_t> unit_range_at(int32_t i, bool hard_line) const;
  void select_unit_at_caret(bool hard_line);
  void caret_at_point(double x, double y, bool hard_line);
  bool select_word_at(double x, double y, double now_ms);
  void drag_handle_to(int32_t which, double x, double y, double offset);
  bool caret_handle_hit(double x, double y) const;
  int32_t selection_handle_hit(double x, double y) const;
  uint32_t get_placeholder_color() const;  // TextField::placeholder_color

  int32_t length() const { return int32_t(text.size()); }
  double line_height() const;

 private:
  void push_undo(UndoEdit edit);
  String old_text_;  // reused for the text before an edit
  void commit_composition(double now_ms);
};
using TextFieldPtr = std::shared_ptr<TextField>;

bool is_word_separator(char16_t u);
int32_t word_class(char16_t u);
std::pair<int32_t, int32_t> word_range_at(const String& text, int32_t i);
std::pair<int32_t, int32_t> word_bounds(const String& text, int32_t i);
std::pair<int32_t, int32_t> word_scan_at(const String& text, int32_t i);
bool is_hard_break(char16_t u);

enum class UndoCommand { none, undo, redo };
UndoCommand undo_redo_command(int32_t code, int32_t modifiers, int32_t platform_kind);

}  // namespace ulra
