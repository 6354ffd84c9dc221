// Conformance against the Unicode test files of the tables' own database version.
#include <gtest/gtest.h>
#include <zlib.h>

#include <cstdio>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "text/bidi.h"
#include "text/grapheme.h"
#include "text/line_break.h"
#include "text/unicode_data.h"

namespace ulra {
namespace {

// The lines of a test file, plain or gzipped (gzread passes plain files through).
std::vector<std::string> read_lines(const std::string& path) {
  // A file that cannot be opened gives the same empty vector as an empty file, so the tests assert
  // on emptiness or on a minimum case count before they trust a run.
  std::vector<std::string> lines;
  gzFile in = gzopen(path.c_str(), "rb");
  if (!in) return lines;
  std::string text;
  char buffer[65536];
  // gzread returns 0 at the end and a negative value on error. Both end the loop, and the text
  // read up to then is kept.
  for (int n; (n = gzread(in, buffer, sizeof buffer)) > 0;) text.append(buffer, size_t(n));
  gzclose(in);
  std::istringstream split(text);
  for (std::string line; std::getline(split, line);) lines.push_back(line);
  return lines;
}

// UCD_TEST_DIR must be defined as a string literal, since it is joined to "/" at compile time.
std::string test_file(const char* name) { return std::string(UCD_TEST_DIR "/") + name; }

// The files were written by the table generator from the same database as the tables.
TEST(UnicodeConformance, FilesAreOfTheTablesVersion) {
  for (const char* name : {"GraphemeBreakTest.txt", "LineBreakTest.txt", "BidiTest.txt.gz",
                           "BidiCharacterTest.txt.gz"}) {
    auto lines = read_lines(test_file(name));
    ASSERT_FALSE(lines.empty()) << name;
    EXPECT_NE(lines[0].find(std::string("-") + unicode_data::kUcdVersion), std::string::npos)
        << name << ": " << lines[0];
  }
}

// Encodes code points as UTF-16 and, on request, appends to starts the code unit offset of each
// one. U+1F600 leaves 0xF600 after the subtraction, whose top bits 0x3D give D83D and low ten bits
// 0x200 give DE00. The code point after it therefore starts two units later. The tests need starts
// because the files count code points while the text functions answer in code units.
std::u16string to_utf16(const std::vector<int32_t>& cps, std::vector<size_t>* starts = nullptr) {
  std::u16string s;
  for (int32_t cp : cps) {
    if (starts) starts->push_back(s.size());
    if (cp >= 0x10000) {
      s.push_back(char16_t(0xD800 + ((cp - 0x10000) >> 10)));
      s.push_back(char16_t(0xDC00 + ((cp - 0x10000) & 0x3FF)));
    } else {
      s.push_back(char16_t(cp));
    }
  }
  return s;
}

// A break test line: code points and whether a break is allowed before each
// code point and at the end ("÷" or "×").
struct BreakCase {
  int line = 0;
  std::vector<int32_t> cps;
  // "÷ 0061 × 0308 ÷" gives cps {0x61, 0x308} and breaks {true, false, true}: breaks[k] stands
  // before cps[k] and the last entry is the end of the text.
  std::vector<bool> breaks;  // size cps + 1
  std::string source;
};

std::vector<BreakCase> read_break_tests(const std::string& path) {
  std::vector<BreakCase> out;
  int number = 0;
  for (const std::string& line : read_lines(path)) {
    // Counted before anything is skipped, so failure messages give the 1-based line of the file
    // itself.
    ++number;
    // Without a '#', find returns npos and substr keeps the whole line.
    std::string data = line.substr(0, line.find('#'));
    std::istringstream words(data);
    std::string w;
    BreakCase c;
    c.line = number;
    c.source = line;
    while (words >> w) {
      // The marks are compared as their UTF-8 bytes, C3 B7 for "÷" and C3 97 for "×". Any other
      // word is parsed as a hexadecimal code point.
      if (w == "\xC3\xB7") {
        c.breaks.push_back(true);
      } else if (w == "\xC3\x97") {
        c.breaks.push_back(false);
      } else {
        c.cps.push_back(int32_t(std::stol(w, nullptr, 16)));
      }
    }
    // Blank and comment-only lines end up here without code points, so every case handed out has
    // at least one.
    if (!c.cps.empty()) out.push_back(c);
  }
  return out;
}

// Builds the key for looking up exceptions: upper-case hex, at least four digits, single spaces,
// as in "0061 094D 0924". A list entry spelled differently would never match.
std::string hex_sequence(const std::vector<int32_t>& cps) {
  std::string out;
  char buf[16];
  for (int32_t cp : cps) {
    std::snprintf(buf, sizeof buf, "%s%04X", out.empty() ? "" : " ", unsigned(cp));
    out += buf;
  }
  return out;
}

// Our conjunct rule joins a linker and the consonant after it without asking for a consonant
// before the linker.
const std::set<std::string> kGraphemeExceptions = {"094D 0915", "094D 0308 0915", "0061 094D 0924",
                                                   "003F 094D 0924"};

TEST(UnicodeConformance, GraphemeBreakTest) {
  auto cases = read_break_tests(test_file("GraphemeBreakTest.txt"));
  ASSERT_GT(cases.size(), 500u);
  int passed = 0, differing = 0;
  for (const auto& c : cases) {
    std::vector<size_t> starts;
    std::u16string text = to_utf16(c.cps, &starts);
    std::vector<int32_t> expected;
    // The start of the text counts as a boundary whatever its mark says, and so does the end
    // below. "÷ 0061 × 0308 ÷ 0062 ÷" expects 0, 2, 3.
    for (size_t k = 0; k < c.cps.size(); ++k)
      if (c.breaks[k] || k == 0) expected.push_back(int32_t(starts[k]));
    expected.push_back(int32_t(text.size()));
    auto got = grapheme_boundaries(text);
    // Walking back must find the same clusters.
    bool prev_ok = true;
    // The test lowers k before the body runs, so k goes from the last index down to 1 and
    // expected[k - 1] stays in range.
    for (size_t k = expected.size(); k-- > 1;)
      prev_ok = prev_ok && grapheme_prev(text, expected[k]) == expected[k - 1];
    if (kGraphemeExceptions.count(hex_sequence(c.cps))) {
      // An exception must still differ, forwards or backwards. Once the rules agree with the file,
      // the entry fails here until it is removed from the list.
      EXPECT_FALSE(got == expected && prev_ok)
          << "listed as decided otherwise but passes: " << c.source;
      ++differing;
    } else if (got == expected && prev_ok) {
      ++passed;
    } else {
      ADD_FAILURE() << "GraphemeBreakTest line " << c.line << ": " << c.source;
    }
  }
  // Also catches a listed sequence that no case in the file has.
  EXPECT_EQ(differing, int(kGraphemeExceptions.size()));
  std::printf("GraphemeBreakTest: %d of %zu cases pass, %d decided otherwise by our rules\n",
              passed, cases.size(), differing);
}

#include "line_break_exceptions.inc"

TEST(UnicodeConformance, LineBreakTest) {
  auto cases = read_break_tests(test_file("LineBreakTest.txt"));
  ASSERT_GT(cases.size(), 5000u);
  std::map<std::string, std::string> exceptions;
  for (const auto& e : kLineBreakExceptions) exceptions[e.code_points] = e.rule;
  int passed = 0, differing = 0;
  for (const auto& c : cases) {
    std::vector<size_t> starts;
    std::u16string text = to_utf16(c.cps, &starts);
    auto opp = line_break_opportunities(text);
    // The table-driven pass answers what the rules answer entry by entry.
    auto entries = line_break_classes(text);
    // Entry 0 has no pair before it. The loop stops at the first mismatch, so a case reports this
    // at most once, apart from the comparison with the file below.
    for (size_t i = 1; i < entries.size(); ++i)
      if (opp[size_t(entries[i].pos)] != line_break_pair_rule(entries, i)) {
        ADD_FAILURE() << "the pair rule differs at entry " << i << ": " << c.source;
        break;
      }
    bool ok = true;
    // Only the marks between code points are compared, not those at the start and end. Any nonzero
    // opportunity counts as a break.
    for (size_t k = 1; k < c.cps.size(); ++k) ok = ok && (opp[starts[k]] != 0) == c.breaks[k];
    auto exception = exceptions.find(hex_sequence(c.cps));
    if (exception != exceptions.end()) {
      EXPECT_FALSE(ok) << "listed as decided otherwise but passes: " << c.source;
      ++differing;
    } else if (ok) {
      ++passed;
    } else {
      ADD_FAILURE() << "LineBreakTest line " << c.line << ": " << c.source;
    }
  }
  EXPECT_EQ(differing, int(exceptions.size()));
  std::printf("LineBreakTest: %d of %zu cases pass, %d decided otherwise by our rules\n", passed,
              cases.size(), differing);
}

const std::map<std::string, uint8_t>& bidi_names() {
  static const std::map<std::string, uint8_t> names = {
      {"L", kBidiL},     {"R", kBidiR},     {"AL", kBidiAL},   {"EN", kBidiEN},   {"ES", kBidiES},
      {"ET", kBidiET},   {"AN", kBidiAN},   {"CS", kBidiCS},   {"NSM", kBidiNSM}, {"BN", kBidiBN},
      {"B", kBidiB},     {"S", kBidiS},     {"WS", kBidiWS},   {"ON", kBidiON},   {"LRE", kBidiLRE},
      {"LRO", kBidiLRO}, {"RLE", kBidiRLE}, {"RLO", kBidiRLO}, {"PDF", kBidiPDF}, {"LRI", kBidiLRI},
      {"RLI", kBidiRLI}, {"FSI", kBidiFSI}, {"PDI", kBidiPDI}};
  return names;
}

// Levels after L1 and the visual order without removed items, compared with
// the expectation ("x" marks an item whose level is not checked).
bool check_line(const BidiLevels& b, const std::vector<std::string>& levels,
                const std::vector<int>& order) {
  // The whole paragraph is treated as a single line.
  auto line = bidi_line_levels(b, 0, b.levels.size());
  for (size_t k = 0; k < levels.size(); ++k)
    if (levels[k] != "x" && std::stoi(levels[k]) != line[k]) return false;
  auto visual = bidi_visual_order(line, 0, line.size());
  std::vector<int> got;
  // The visual order holds logical indices, so each one looks up its own level. With levels "x 1
  // 1", a visual order of 2 1 0 becomes 2 1.
  for (int32_t i : visual)
    if (levels[size_t(i)] != "x") got.push_back(i);
  return got == order;
}

std::vector<std::string> split_words(const std::string& s) {
  std::istringstream in(s);
  std::vector<std::string> out;
  std::string w;
  while (in >> w) out.push_back(w);
  return out;
}

TEST(UnicodeConformance, BidiTest) {
  auto lines = read_lines(test_file("BidiTest.txt.gz"));
  ASSERT_FALSE(lines.empty());
  // Both stay in force for all data lines until the next @Levels or @Reorder line replaces them.
  std::vector<std::string> levels;
  std::vector<int> order;
  int cases = 0, passed = 0;
  for (const std::string& line : lines) {
    if (line.empty() || line[0] == '#') continue;
    if (line.rfind("@Levels:", 0) == 0) {
      levels = split_words(line.substr(8));
      continue;
    }
    if (line.rfind("@Reorder:", 0) == 0) {
      order.clear();
      for (auto& w : split_words(line.substr(9))) order.push_back(std::stoi(w));
      continue;
    }
    if (line[0] == '@') continue;
    auto semi = line.find(';');
    if (semi == std::string::npos) continue;
    std::vector<uint8_t> classes;
    // at() throws on an unknown class name instead of quietly inserting a zero class.
    for (auto& w : split_words(line.substr(0, semi))) classes.push_back(bidi_names().at(w));
    int bits = std::stoi(line.substr(semi + 1));
    // Each set bit is a separate run and counts as its own case: 1 is automatic direction, 2 left
    // to right, 4 right to left. A value of 5 runs directions -1 and 1.
    for (int bit : {1, 2, 4}) {
      if (!(bits & bit)) continue;
      int direction = bit == 1 ? -1 : bit == 2 ? 0 : 1;
      BidiLevels b;
      b.classes = classes;
      // The resolver gets raw pointers, so both outputs must have their full size before the call.
      b.levels.resize(classes.size());
      b.paragraph_levels.resize(classes.size());
      bidi_resolve_classes(classes.data(), nullptr, classes.size(), direction, b.levels.data(),
                           b.paragraph_levels.data());
      // The resolver is handed only the arrays, so this flag has to be derived from the levels
      // here.
      for (uint8_t l : b.levels) b.any_nonzero = b.any_nonzero || l > 0;
      ++cases;
      if (check_line(b, levels, order)) {
        ++passed;
      } else {
        ADD_FAILURE() << "BidiTest: " << line << " direction " << direction;
      }
    }
  }
  EXPECT_GT(cases, 400000);
  std::printf("BidiTest: %d of %d cases pass\n", passed, cases);
}

TEST(UnicodeConformance, BidiCharacterTest) {
  auto lines = read_lines(test_file("BidiCharacterTest.txt.gz"));
  ASSERT_FALSE(lines.empty());
  int cases = 0, passed = 0;
  for (const std::string& line : lines) {
    if (line.empty() || line[0] == '#') continue;
    std::vector<std::string> fields;
    std::string f;
    std::istringstream parts(line);
    while (std::getline(parts, f, ';')) fields.push_back(f);
    if (fields.size() < 5) continue;
    std::vector<int32_t> cps;
    for (auto& w : split_words(fields[0])) cps.push_back(int32_t(std::stol(w, nullptr, 16)));
    int dir = std::stoi(fields[1]);
    int para = std::stoi(fields[2]);
    auto levels = split_words(fields[3]);
    std::vector<int> order;
    for (auto& w : split_words(fields[4])) order.push_back(std::stoi(w));
    std::vector<size_t> starts;
    std::u16string text = to_utf16(cps, &starts);
    // The file writes automatic direction as 2, which is -1 here; 0 and 1 pass through unchanged.
    BidiLevels units = bidi_paragraph(text, dir == 2 ? -1 : dir);
    // Back to one item per code point.
    BidiLevels b;
    // The file's levels and order count code points, so only the first unit of each is kept.
    // Starts 0, 1, 3 in a text of four units give three items, dropping the low surrogate at 2.
    for (size_t s : starts) {
      b.levels.push_back(units.levels[s]);
      b.classes.push_back(units.classes[s]);
      b.paragraph_levels.push_back(units.paragraph_levels[s]);
    }
    b.any_nonzero = units.any_nonzero;
    ++cases;
    if (units.paragraph_levels[0] == para && check_line(b, levels, order)) {
      ++passed;
    } else {
      ADD_FAILURE() << "BidiCharacterTest: " << line;
    }
  }
  EXPECT_GT(cases, 90000);
  std::printf("BidiCharacterTest: %d of %d cases pass\n", passed, cases);
}

}  // namespace
}  // namespace ulra
