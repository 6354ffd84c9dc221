#include "style/tables.h"

#include <cmath>

namespace ulra {
namespace {

constexpr std::array<std::u16string_view, holder_phrase_count> kHolderPhrases = {
    u"a layer opened",
    u"a layer opened as laid out",
    u"a cover",
    u"a list's place read back",
    u"a row read back",
    u"words read back",
    u"words' shape read back",
    u"what shows across read back",
    u"a move",
    u"an action asked",
    u"what it tells outside",
    u"a shot",
    u"what dismisses",
    u"where the focus returns",
    u"a list of its own",
    u"a field of its own",
    u"what it owns",
    u"a focus group",
    u"a cover",
    u"a spring",
    u"a native view",
    u"a stream",
    u"what is drawn over",
    u"what is raised",
    u"a scrim",
    u"words to pick",
    u"what a package keeps of it",
};

constexpr std::array<std::u16string_view, 4> kCornerNames = {u"top left", u"top right",
                                                             u"bottom right", u"bottom left"};

constexpr std::array<OutlineOffset, 8> kOutline = {
    {{-1, 0}, {1, 0}, {0, -1}, {0, 1}, {-1, -1}, {1, 1}, {-1, 1}, {1, -1}}};

constexpr std::array<uint32_t, 256> make_crc32_table() {
  std::array<uint32_t, 256> t{};
  for (uint32_t i = 0; i < 256; ++i) {
    uint32_t c = i;
    for (int k = 0; k < 8; ++k) c = (c & 1) ? (c >> 1) ^ 0xEDB88320u : c >> 1;
    t[i] = c;
  }
  return t;
}

constexpr std::array<uint32_t, 256> kCrc32 = make_crc32_table();

struct QuarterTurns {
  std::array<double, 9> cos, sin;
  QuarterTurns() {
    const double pi = std::acos(-1.0);
    for (int i = 0; i < 9; ++i) {
      cos[size_t(i)] = std::cos(i * pi / 16);
      sin[size_t(i)] = std::sin(i * pi / 16);
    }
  }
};

const QuarterTurns& quarter_turns() {
  static const QuarterTurns q;
  return q;
}

}  // namespace

const std::array<std::u16string_view, holder_phrase_count>& holder_phrases() {
  return kHolderPhrases;
}
const std::array<std::u16string_view, 4>& corner_names() { return kCornerNames; }
const std::array<OutlineOffset, 8>& text_outline_offsets() { return kOutline; }
const std::array<double, 9>& quarter_turn_cos() { return quarter_turns().cos; }
const std::array<double, 9>& quarter_turn_sin() { return quarter_turns().sin; }
const std::array<uint32_t, 256>& crc32_table() { return kCrc32; }

uint32_t crc32_update(uint32_t crc, std::span<const uint8_t> bytes) {
  for (uint8_t b : bytes) crc = kCrc32[(crc ^ b) & 0xff] ^ (crc >> 8);
  return crc;
}

uint32_t crc32(std::span<const uint8_t> bytes) { return ~crc32_update(0xFFFFFFFFu, bytes); }

bool texts::is_ok_reply(std::u16string_view reply) {
  return reply == ok_reply || reply.substr(0, ok_prefix.size()) == ok_prefix;
}

}  // namespace ulra
