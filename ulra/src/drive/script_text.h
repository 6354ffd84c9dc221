#pragma once
// The small text rules of driver scripts: lenient numbers, point literals, lines and words,
// key names and modifier words, repeated paste text and Base64 scripts.
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace ulra {

// Every "-" makes the result negative, a "." starts the fraction (again at the tenths for a
// later one), digits add up, everything else is skipped; no digit reads as 0.
double drive_number(const std::string& text);
// Truncated toward zero and saturated to 32 bits; NaN gives 0.
int32_t drive_whole(double v);
std::string whole_text(double v);
// "@X,Y": the point; without a comma nothing.
std::optional<std::pair<double, double>> drive_point_literal(const std::string& text);
// Lower-case letters followed by ":" at a position above 0.
bool has_word_prefix(const std::string& text);

// Split at line feeds, each piece trimmed of spaces, tabs and carriage returns.
std::vector<std::string> split_script(const std::string& script);
std::vector<std::string> split_spaces(const std::string& text);

// The step word and its argument text of a line; "now " dropped first.
struct ScriptLine {
  std::string word, args, shown;
  bool comment{false};
};
ScriptLine parse_line(const std::string& line);

// Modifier word bits, or -1. `cmd_meta`: the platform's key conventions put Cmd on Meta.
int32_t drive_mod_bits(const std::string& word, bool cmd_meta);
// "none" 0; pieces joined by "+"; -1 when invalid.
int32_t parse_mods(const std::string& words, bool cmd_meta);
// (code, bits) of a key name, or nothing.
std::optional<std::pair<int32_t, int32_t>> drive_key_code(const std::string& name, bool cmd_meta);
// Wheel modifiers ("cmd" 8, "ctrl" 2, "alt"/"option" 4, "shift" 1): the bits, or the piece
// that is none of them.
std::pair<int32_t, std::string> wheel_mods(const std::string& words);

// The most text "pasten" builds from one line.
inline constexpr size_t kPasteMost = 1 << 20;
// TEXT repeated until at least N UTF-16 units; nothing when the result would pass the cap.
std::optional<std::u16string> repeat_to(const std::u16string& text, int64_t n);

// Whether a finished outside request's description satisfies "decoded" or "ready" with TEXT.
bool drive_line_matches(const std::string& step, const std::string& text,
                        const std::string& description);

// Base64 with "+" or "-" and "/" or "_"; empty when malformed.
std::string decode_b64(const std::string& text);

}  // namespace ulra
