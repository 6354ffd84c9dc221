#pragma once
// Unicode property tables: one property value per code point, kept as sorted
// ranges with a direct array for code points 0 to 255.
#include <cstdint>
#include <string_view>
#include <vector>

namespace ulra {

struct UnicodeRangeTable {
  std::vector<int32_t> starts;  // first code point of each range, increasing
  std::vector<int32_t> values;  // value of each range
  int32_t latin1[256] = {};
  // Two-stage copy of the ranges (block of 128 code points -> values) so that
  // lookups above U+00FF need no search; answers equal range_table_search.
  std::vector<uint16_t> block_index;
  std::vector<uint16_t> block_values;
  std::vector<uint16_t> bmp;  // optional: the value of every code point below U+10000
};

int32_t range_table_search(const UnicodeRangeTable& table, int32_t cp);
UnicodeRangeTable unpack_range_table(std::string_view packed);

void unicode_check_failed(const char* what, const char* file, int line);

inline int32_t range_table_get(const UnicodeRangeTable& table, int32_t cp) {
  if (cp < 0) unicode_check_failed("range_table_get: negative code point", __FILE__, __LINE__);
  if (cp <= 255) return table.latin1[cp];
  if (cp > 0x10FFFF || table.block_index.empty()) return range_table_search(table, cp);
  return table.block_values[(size_t(table.block_index[size_t(cp) >> 7]) << 7) | (size_t(cp) & 127)];
}

// Raw view of a built table for tight loops (no reloads through the vectors).
struct RangeLookup {
  const int32_t* latin1;
  const uint16_t* block_index;
  const uint16_t* block_values;
  const uint16_t* bmp;
  const UnicodeRangeTable* table;
  explicit RangeLookup(const UnicodeRangeTable& t)
      : latin1(t.latin1),
        block_index(t.block_index.data()),
        block_values(t.block_values.data()),
        bmp(t.bmp.empty() ? nullptr : t.bmp.data()),
        table(&t) {}
  // The block arrays also cover U+0000-U+00FF, so mixed Latin and CJK text
  // takes one path (no branch between the direct array and the blocks).
  int32_t operator()(int32_t cp) const {
    if (bmp && uint32_t(cp) < 0x10000) return bmp[cp];
    if (uint32_t(cp) > 0x10FFFF || !block_index) return range_table_get(*table, cp);
    return block_values[(size_t(block_index[size_t(cp) >> 7]) << 7) | (size_t(cp) & 127)];
  }
};

// The three tables, built once by unicode_tables_start (or on first use).
struct UnicodeTables {
  UnicodeRangeTable line_break;
  UnicodeRangeTable bidi;
  UnicodeRangeTable grapheme;
};
const UnicodeTables& unicode_tables();
void unicode_tables_start();

inline int32_t grapheme_props(int32_t cp) { return range_table_get(unicode_tables().grapheme, cp); }
inline int32_t line_break_value(int32_t cp) {
  return range_table_get(unicode_tables().line_break, cp);
}

}  // namespace ulra
