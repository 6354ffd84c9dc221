/*
 * Turns a key press into a caret move or a deletion. Direct command codes are answered by
 * position; other keys are searched first in the table common to all platforms, then in the table
 * of the platform kind. The tables are constant, and the lookup keeps no state between calls.
 */
#include "style/field_keys.h"

namespace ulra {
namespace {

using U = EditUnit;
constexpr FieldEditCommand mv(U u, int8_t n) { return {FieldEditCommand::Move, u, n}; }
constexpr FieldEditCommand del(U u, int8_t n) { return {FieldEditCommand::Delete, u, n}; }
constexpr int32_t None = 0, Ctrl = mods::Ctrl, Alt = mods::Alt, Meta = mods::Meta;

// These rows match only without Ctrl, Alt or Meta, so Ctrl with ArrowLeft passes on to the
// platform table. They are searched first and would hide a platform row with the same key and
// modifiers.
constexpr FieldKeyBinding kCommon[] = {
    {key::Backspace, None, del(U::Grapheme, -1)}, {key::Delete, None, del(U::Grapheme, 1)},
    {key::ArrowLeft, None, mv(U::Grapheme, -1)},  {key::ArrowRight, None, mv(U::Grapheme, 1)},
    {key::ArrowUp, None, mv(U::Line, -1)},        {key::ArrowDown, None, mv(U::Line, 1)},
};

// Home and End go to the edges of the text here, but to the visual line edges in the other two
// platform tables. Delete with Meta has no row and gives no command.
constexpr FieldKeyBinding kMetaKinds[] = {
    {key::Home, None, mv(U::TextEdge, -1)},
    {key::End, None, mv(U::TextEdge, 1)},
    {key::ArrowLeft, Alt, mv(U::Word, -1)},
    {key::ArrowRight, Alt, mv(U::Word, 1)},
    {key::ArrowUp, Alt, mv(U::Paragraph, -1)},
    {key::ArrowDown, Alt, mv(U::Paragraph, 1)},
    {key::ArrowLeft, Meta, mv(U::VisualLineEdge, -1)},
    {key::ArrowRight, Meta, mv(U::VisualLineEdge, 1)},
    {key::ArrowUp, Meta, mv(U::TextEdge, -1)},
    {key::ArrowDown, Meta, mv(U::TextEdge, 1)},
    {key::Backspace, Alt, del(U::Word, -1)},
    {key::Delete, Alt, del(U::Word, 1)},
    {key::Backspace, Meta, del(U::VisualLineEdge, -1)},
};

// Ctrl and Alt are not interchangeable here: with ArrowLeft, Ctrl moves by word and Alt goes to
// the visual line edge.
constexpr FieldKeyBinding kKind2[] = {
    {key::Home, None, mv(U::VisualLineEdge, -1)},
    {key::End, None, mv(U::VisualLineEdge, 1)},
    {key::Home, Ctrl, mv(U::TextEdge, -1)},
    {key::End, Ctrl, mv(U::TextEdge, 1)},
    {key::ArrowLeft, Ctrl, mv(U::Word, -1)},
    {key::ArrowRight, Ctrl, mv(U::Word, 1)},
    {key::ArrowLeft, Alt, mv(U::VisualLineEdge, -1)},
    {key::ArrowRight, Alt, mv(U::VisualLineEdge, 1)},
    {key::ArrowUp, Ctrl, mv(U::Paragraph, -1)},
    {key::ArrowDown, Ctrl, mv(U::Paragraph, 1)},
    {key::Backspace, Ctrl, del(U::Word, -1)},
    {key::Delete, Ctrl, del(U::Word, 1)},
    {key::Backspace, Alt, del(U::VisualLineEdge, -1)},
};

// Forward word steps use WordEnd while backward ones use Word, for moves and deletions alike. No
// row uses Alt or Meta, so those combinations give no command.
constexpr FieldKeyBinding kOtherKinds[] = {
    {key::Home, None, mv(U::VisualLineEdge, -1)}, {key::End, None, mv(U::VisualLineEdge, 1)},
    {key::Home, Ctrl, mv(U::TextEdge, -1)},       {key::End, Ctrl, mv(U::TextEdge, 1)},
    {key::ArrowLeft, Ctrl, mv(U::Word, -1)},      {key::ArrowRight, Ctrl, mv(U::WordEnd, 1)},
    {key::ArrowUp, Ctrl, mv(U::Paragraph, -1)},   {key::ArrowDown, Ctrl, mv(U::Paragraph, 1)},
    {key::Backspace, Ctrl, del(U::Word, -1)},     {key::Delete, Ctrl, del(U::WordEnd, 1)},
};

// The order is the code: entry i answers key code 20 + i, so code 30 is entry 10, delete one word
// backward. Inserting or moving an entry changes the meaning of the codes after it, and the length
// must match FirstCommand..LastCommand.
constexpr FieldEditCommand kCodes[] = {
    mv(U::Word, -1),
    mv(U::Word, 1),
    mv(U::VisualLineEdge, -1),
    mv(U::VisualLineEdge, 1),
    mv(U::HardLineEdge, -1),
    mv(U::HardLineEdge, 1),
    mv(U::TextEdge, -1),
    mv(U::TextEdge, 1),
    mv(U::Paragraph, -1),
    mv(U::Paragraph, 1),
    del(U::Word, -1),
    del(U::Word, 1),
    del(U::VisualLineEdge, -1),
    del(U::VisualLineEdge, 1),
    del(U::HardLineEdge, -1),
    del(U::HardLineEdge, 1),
};

// Modifiers must be equal, not merely contained: Ctrl with Alt does not match a Ctrl row. The
// first matching row wins.
std::optional<FieldEditCommand> find(std::span<const FieldKeyBinding> table, int32_t key_code,
                                     int32_t m) {
  for (const FieldKeyBinding& b : table)
    if (b.key == key_code && b.mods == m) return b.command;
  return std::nullopt;
}

}  // namespace

std::span<const FieldKeyBinding> field_keys_common() { return kCommon; }
std::span<const FieldKeyBinding> field_keys_meta_kinds() { return kMetaKinds; }
std::span<const FieldKeyBinding> field_keys_kind2() { return kKind2; }
std::span<const FieldKeyBinding> field_keys_other_kinds() { return kOtherKinds; }
std::span<const FieldEditCommand> field_command_codes() { return kCodes; }

std::optional<FieldEditCommand> field_key_command(int32_t key_code, int32_t modifiers,
                                                  int platform_kind) {
  // Command codes ignore both modifiers and platform kind; the range test keeps the index within
  // 0..15.
  if (key_code >= key::FirstCommand && key_code <= key::LastCommand)
    return kCodes[key_code - key::FirstCommand];
  // Shift is masked out, so Shift with Ctrl (3) looks up as Ctrl (2), and the result does not tell
  // whether Shift was held.
  int32_t m = modifiers & (mods::Ctrl | mods::Alt | mods::Meta);
  if (auto c = find(kCommon, key_code, m)) return c;
  std::span<const FieldKeyBinding> table = platform_kind == 0 || platform_kind == 1
                                               ? field_keys_meta_kinds()
                                           : platform_kind == 2 ? field_keys_kind2()
                                                                : field_keys_other_kinds();
  return find(table, key_code, m);
}

}  // namespace ulra
