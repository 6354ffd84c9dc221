/*
 * Unpacks the packed property strings into sorted ranges, then derives faster forms from them: a
 * direct array for the first 256 code points, shared blocks of 128, and for line breaking one
 * value per BMP code point. The derived forms are filled from the ranges, so the lookups agree.
 * The three tables are built together on the first call of unicode_tables.
 */
#include "text/unicode_tables.h"

#include <cstdio>
#include <cstdlib>
#include <map>

#include "text/unicode_data.h"

namespace ulra {

// Does not return, so range_table_get never indexes its array with a negative code point.
void unicode_check_failed(const char* what, const char* file, int line) {
  std::fprintf(stderr, "%s (%s:%d)\n", what, file, line);
  std::abort();
}

// Finds the last range starting at or below cp. A cp below the first start gets the first range's
// value, an empty table 0.
int32_t range_table_search(const UnicodeRangeTable& table, int32_t cp) {
  if (table.starts.empty()) return 0;
  int lo = 0;
  int hi = int(table.starts.size()) - 1;
  while (lo < hi) {
    // Rounds up: with lo 3 and hi 4, mid is 4 and both branches shrink the span. Rounded down, lo
    // = mid would loop forever.
    int mid = (lo + hi + 1) / 2;
    if (cp >= table.starts[size_t(mid)]) {
      lo = mid;
    } else {
      hi = mid - 1;
    }
  }
  return table.values[size_t(lo)];
}

static void build_blocks(UnicodeRangeTable& t) {
  constexpr int kBlocks = 0x110000 >> 7;
  t.block_index.assign(kBlocks, 0);
  t.block_values.clear();
  std::map<std::vector<uint16_t>, uint16_t> seen;
  std::vector<uint16_t> block(128), previous;
  // Only moves forwards, since cp rises through the blocks: the ranges are walked once.
  size_t r = 0;
  for (int b = 0; b < kBlocks; ++b) {
    for (int k = 0; k < 128; ++k) {
      int32_t cp = (b << 7) | k;
      while (r + 1 < t.starts.size() && t.starts[r + 1] <= cp) ++r;
      block[size_t(k)] = uint16_t(t.values.empty() ? 0 : t.values[r]);
    }
    // Most blocks (the unassigned planes above all) repeat the one before: that answer is
    // taken without the search through the blocks seen, which was most of the tables' making.
    if (b > 0 && block == previous) {
      t.block_index[size_t(b)] = t.block_index[size_t(b - 1)];
      continue;
    }
    auto it = seen.find(block);
    if (it == seen.end()) {
      // Equal blocks share one copy. With 256 values stored, the next new block gets index 2.
      uint16_t idx = uint16_t(t.block_values.size() / 128);
      it = seen.emplace(block, idx).first;
      t.block_values.insert(t.block_values.end(), block.begin(), block.end());
    }
    t.block_index[size_t(b)] = it->second;
    previous = block;
  }
}

// A symbol carries five bits, lowest first, and 32 marks that more follow: symbols 33 and 2 give 1
// + (2 << 5) = 65. Numbers alternate between the distance from the previous start and a value.
UnicodeRangeTable unpack_range_table(std::string_view packed) {
  int8_t symbol[256];
  for (int i = 0; i < 256; ++i) symbol[i] = -1;
  for (int i = 0; unicode_data::kPackedAlphabet[i]; ++i)
    symbol[uint8_t(unicode_data::kPackedAlphabet[i])] = int8_t(i);
  UnicodeRangeTable t;
  int64_t number = 0;
  int shift = 0;
  bool is_value = false;
  int32_t start = 0;
  for (char c : packed) {
    int s = symbol[uint8_t(c)];
    if (s < 0) continue;
    number |= int64_t(s & 31) << shift;
    if (s >= 32) {
      shift += 5;
      continue;
    }
    if (!is_value) {
      start += int32_t(number);
      t.starts.push_back(start);
    } else {
      t.values.push_back(int32_t(number));
    }
    is_value = !is_value;
    number = 0;
    shift = 0;
  }
  // A last start without its value is dropped, so that both vectors keep the same length.
  if (t.values.size() < t.starts.size()) t.starts.pop_back();
  for (int cp = 0; cp < 256; ++cp) t.latin1[cp] = range_table_search(t, cp);
  if (!t.starts.empty() && t.starts.back() <= 0x10FFFF) build_blocks(t);
  return t;
}

static UnicodeTables* build_tables() {
  auto* t = new UnicodeTables;
  t->line_break = unpack_range_table(unicode_data::kLineBreakPacked);
  // Line breaking reads every code unit of long texts: one load per BMP code point.
  t->line_break.bmp.resize(0x10000);
  // Reads through the blocks, so it must come after the unpacking.
  for (int32_t cp = 0; cp < 0x10000; ++cp)
    t->line_break.bmp[size_t(cp)] = uint16_t(range_table_get(t->line_break, cp));
  t->bidi = unpack_range_table(unicode_data::kBidiPacked);
  t->grapheme = unpack_range_table(unicode_data::kGraphemePacked);
  return t;
}

const UnicodeTables& unicode_tables() {
  static const UnicodeTables* tables = build_tables();
  return *tables;
}

void unicode_tables_start() { (void)unicode_tables(); }

}  // namespace ulra
