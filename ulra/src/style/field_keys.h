#pragma once
// The key tables of a focused text field: which keys move the caret or delete, by
// which unit and which way, per platform kind.
#include <cstdint>
#include <optional>
#include <span>

namespace ulra {

// Framework key codes.
namespace key {
inline constexpr int32_t Backspace = 1, Delete = 2, ArrowLeft = 3, ArrowRight = 4, ArrowUp = 5,
                         ArrowDown = 6, Enter = 7, Home = 8, End = 9, SelectAll = 12, Copy = 13,
                         Cut = 14, PageUp = 15, PageDown = 16, Escape = 17, Tab = 18, Char = 1000;
inline constexpr int32_t FirstCommand = 20, LastCommand = 35;
}  // namespace key

// Modifier bits.
namespace mods {
inline constexpr int32_t Shift = 1, Ctrl = 2, Alt = 4, Meta = 8;
}  // namespace mods

enum class EditUnit : uint8_t {
  Grapheme,
  Line,
  Word,
  WordEnd,
  VisualLineEdge,
  HardLineEdge,
  Paragraph,
  TextEdge
};

struct FieldEditCommand {
  enum Kind : uint8_t { Move, Delete };
  Kind kind = Move;
  EditUnit unit = EditUnit::Grapheme;
  int8_t count = 1;  // -1 backward, +1 forward
  friend bool operator==(const FieldEditCommand&, const FieldEditCommand&) = default;
};

struct FieldKeyBinding {
  int32_t key = 0;
  int32_t mods = 0;  // only Ctrl, Alt and Meta
  FieldEditCommand command;
};

std::span<const FieldKeyBinding> field_keys_common();
std::span<const FieldKeyBinding>
field_keys_meta_kinds();                              // platform kinds 0 and 1 (Meta is primary)
std::span<const FieldKeyBinding> field_keys_kind2();  // platform kind 2
std::span<const FieldKeyBinding> field_keys_other_kinds();  // every other kind
std::span<const FieldEditCommand> field_command_codes();    // codes 20..35

// The command of a key, or none. Shift never takes part in the match.
std::optional<FieldEditCommand> field_key_command(int32_t key_code, int32_t modifiers,
                                                  int platform_kind);

}  // namespace ulra
