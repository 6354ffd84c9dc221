#pragma once
// Constant tables the framework's diagnostics, builders and painters share: made
// once at start-up, never changed.
#include <array>
#include <cstdint>
#include <span>
#include <string_view>

namespace ulra {

// What a built part holds, one phrase per window-level registry, in slot order.
inline constexpr int holder_phrase_count = 27;
inline constexpr int holder_slot_own_list = 14;
inline constexpr int holder_slot_package = 26;
const std::array<std::u16string_view, holder_phrase_count>& holder_phrases();

// The corners of a box, clockwise from the top left.
const std::array<std::u16string_view, 4>& corner_names();

// The eight (dx, dy) offsets a text outline is painted at, before the words.
struct OutlineOffset {
  double dx, dy;
};
const std::array<OutlineOffset, 8>& text_outline_offsets();

// cos and sin of i * pi / 16 for i = 0..8.
const std::array<double, 9>& quarter_turn_cos();
const std::array<double, 9>& quarter_turn_sin();

// The reflected CRC-32 table (polynomial 0xEDB88320).
const std::array<uint32_t, 256>& crc32_table();
// CRC-32 of bytes: initial value 0xFFFFFFFF, final complement.
uint32_t crc32_update(uint32_t crc, std::span<const uint8_t> bytes);
uint32_t crc32(std::span<const uint8_t> bytes);

// Frames per second, fast to slow.
inline constexpr std::array<int, 5> frame_rate_steps = {60, 40, 30, 20, 15};
// Milliseconds that cut frame work into six buckets (the last open above).
inline constexpr std::array<double, 5> frame_time_bounds = {4, 8, 12, 16, 24};
inline constexpr int frame_time_buckets = int(frame_time_bounds.size()) + 1;
inline constexpr int frame_time_histograms = 4;

// Short texts single functions split, trim or match with.
namespace texts {
inline constexpr std::u16string_view ok_reply = u"ok";
inline constexpr std::u16string_view ok_prefix = u"ok ";
inline constexpr std::u16string_view now_prefix = u"now ";
inline constexpr std::u16string_view wait_prefix = u"wait ";
inline constexpr std::u16string_view hash = u"#";
inline constexpr std::u16string_view plus = u"+";
inline constexpr std::u16string_view at = u"@";
inline constexpr std::u16string_view semicolon_space = u"; ";
inline constexpr std::u16string_view comma_space = u", ";
inline constexpr std::u16string_view comma = u",";
inline constexpr std::u16string_view colon = u":";
inline constexpr std::u16string_view semicolon = u";";
inline constexpr std::u16string_view equals = u"=";
inline constexpr std::u16string_view question = u"?";
inline constexpr std::u16string_view ampersand = u"&";
inline constexpr std::u16string_view slash = u"/";
inline constexpr std::u16string_view space = u" ";
inline constexpr std::u16string_view tab = u"\t";
inline constexpr std::u16string_view newline = u"\n";
inline constexpr std::u16string_view escaped_newline = u"\\n";
inline constexpr std::u16string_view empty = u"";
inline constexpr std::u16string_view ellipsis = u"\u2026";
inline constexpr std::u16string_view bar = u" | ";
inline constexpr std::u16string_view trim_set = u" \n\r\t";
inline constexpr std::u16string_view painter_space_set = u" \t\r";
inline constexpr std::u16string_view word_space_set = u" \t\n";
inline constexpr std::u16string_view scroll_trim_set = u" \t\n\r\u3000\u00a0";
inline constexpr std::u16string_view target_switch = u"switch:";
inline constexpr std::u16string_view target_icon = u"icon:";
inline constexpr std::u16string_view target_img = u"img:";
inline constexpr std::u16string_view target_field = u"field:";
inline constexpr std::u16string_view image_word = u"image ";
inline constexpr std::u16string_view pdf_word = u"(PDF ";
inline constexpr std::u16string_view view_word = u"view ";
inline constexpr std::u16string_view core_label = u"core: ";
inline constexpr std::u16string_view call_label = u" (call ";
inline constexpr std::u16string_view stream_present = u"c ";
inline constexpr std::u16string_view memory_key = u"mem:";
inline constexpr std::u16string_view pdf_key = u"pdf:";
inline constexpr std::u16string_view caret_report = u"catch ";

// A runner's reply counts as done when it is "ok" or begins with "ok ".
bool is_ok_reply(std::u16string_view reply);
}  // namespace texts

}  // namespace ulra
