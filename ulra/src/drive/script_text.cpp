/*
 * Turns the text of a driver script into values the driver can act on. A script is first cut into
 * trimmed lines by `split_script`, then `parse_line` parts the step word from its arguments, and
 * the other functions read one argument each: numbers, points, keys, modifiers, paste text. They
 * work on their arguments alone and share no state, so they can be called in any order. Text that
 * can't be read is reported through the return value (nothing, -1 or an empty string), while
 * numbers are read leniently and can't fail.
 */
#include "drive/script_text.h"

#include <cmath>
#include <limits>

#include "window_input/line_trim.h"

namespace ulra {

// The sign is kept aside and applied at the end, so its place in the text doesn't matter: "-12.5"
// builds 1, 12, 12.5 and returns -12.5, and "10-20" returns -1020. A second "." sets the step back
// to tenths, so "1.2.5" adds 0.2 and 0.5 to 1.
double drive_number(const std::string& text) {
  double value = 0, step = 0;
  bool negative = false, fraction = false;
  for (char c : text) {
    if (c == '-') {
      negative = true;
    } else if (c == '.') {
      fraction = true;
      step = 0.1;
    } else if (c >= '0' && c <= '9') {
      if (fraction) {
        value += (c - '0') * step;
        step /= 10;
      } else {
        value = value * 10 + (c - '0');
      }
    }
  }
  return negative ? -value : value;
}

int32_t drive_whole(double v) {
  // NaN compares false with both bounds and would reach the cast, so it is tested first. The
  // bounds must also come before the cast, because converting an out-of-range double to an integer
  // is undefined in C++.
  if (std::isnan(v)) return 0;
  if (v >= 2147483647.0) return std::numeric_limits<int32_t>::max();
  if (v <= -2147483648.0) return std::numeric_limits<int32_t>::min();
  return static_cast<int32_t>(v);
}

std::string whole_text(double v) { return std::to_string(drive_whole(v)); }

// "@12,30" has its comma at 3, so the first number is the two characters after "@". The cut is
// made at the first comma; a later one is skipped by `drive_number`, so "@1,2,3" reads as 1 and
// 23.
std::optional<std::pair<double, double>> drive_point_literal(const std::string& text) {
  size_t comma = text.find(',');
  if (text.empty() || text[0] != '@' || comma == std::string::npos) return std::nullopt;
  return std::make_pair(drive_number(text.substr(1, comma - 1)),
                        drive_number(text.substr(comma + 1)));
}

// Tells "icon:send" from ordinary words that contain a colon: "Note: x" fails on its capital and
// "at 5:30" on its space.
bool has_word_prefix(const std::string& text) {
  size_t colon = text.find(':');
  if (colon == std::string::npos || colon == 0) return false;
  for (size_t i = 0; i < colon; ++i)
    if (text[i] < 'a' || text[i] > 'z') return false;
  return true;
}

// Empty pieces are kept, so an index into the result is also the line's place in the script. A
// trailing line feed adds one empty line, and an empty script gives a single empty line.
std::vector<std::string> split_script(const std::string& script) {
  std::vector<std::string> out;
  size_t start = 0;
  for (;;) {
    size_t lf = script.find('\n', start);
    out.push_back(trim_line(script.substr(start, lf == std::string::npos ? lf : lf - start)));
    if (lf == std::string::npos) break;
    start = lf + 1;
  }
  return out;
}

// Runs of spaces are not merged: "a  b" gives "a", an empty piece and "b".
std::vector<std::string> split_spaces(const std::string& text) {
  std::vector<std::string> out;
  size_t start = 0;
  for (;;) {
    size_t sp = text.find(' ', start);
    out.push_back(text.substr(start, sp == std::string::npos ? sp : sp - start));
    if (sp == std::string::npos) break;
    start = sp + 1;
  }
  return out;
}

ScriptLine parse_line(const std::string& line) {
  ScriptLine l;
  std::string s = line;
  // Only the prefix with its space is dropped, so a line that is just "now" keeps it as its step
  // word. What follows is trimmed again, since spaces after "now" would otherwise leave the step
  // word empty and turn the line into a comment.
  if (s.rfind("now ", 0) == 0) {
    s = s.substr(4);
    size_t a = s.find_first_not_of(' ');
    s = a == std::string::npos ? std::string() : s.substr(a);
    size_t b = s.find_last_not_of(' ');
    s = b == std::string::npos ? std::string() : s.substr(0, b + 1);
  }
  l.shown = s;
  size_t sp = s.find(' ');
  l.word = s.substr(0, sp);
  // Only the first space separates, so the argument text keeps its inner spacing. A blank line has
  // an empty word and counts as a comment below.
  l.args = sp == std::string::npos ? std::string() : s.substr(sp + 1);
  l.comment = l.word.empty() || l.word[0] == '#';
  return l;
}

// Each value is a separate bit, so callers can combine words with OR. Without `cmd_meta`, "cmd"
// and "ctrl" share bit 2, and naming both gives the same result as naming one.
int32_t drive_mod_bits(const std::string& w, bool cmd_meta) {
  if (w == "cmd") return cmd_meta ? 8 : 2;
  if (w == "ctrl") return 2;
  if (w == "alt" || w == "option") return 4;
  if (w == "shift") return 1;
  if (w == "meta") return 8;
  return -1;
}

// "ctrl+shift" gives 2 | 1 = 3. An empty piece, as in "ctrl+", is invalid, and "none" is accepted
// only as the whole text.
int32_t parse_mods(const std::string& words, bool cmd_meta) {
  if (words == "none") return 0;
  if (words.empty()) return -1;
  int32_t bits = 0;
  size_t start = 0;
  for (;;) {
    size_t plus = words.find('+', start);
    int32_t b = drive_mod_bits(words.substr(start, plus == std::string::npos ? plus : plus - start),
                               cmd_meta);
    if (b < 0) return -1;
    bits |= b;
    if (plus == std::string::npos) return bits;
    start = plus + 1;
  }
}

namespace {

// The UTF-16 units of a UTF-8 text (enough for one key piece).
std::u16string units(const std::string& s) {
  std::u16string out;
  for (size_t i = 0; i < s.size();) {
    unsigned char c = static_cast<unsigned char>(s[i]);
    // A byte that starts no longer sequence keeps `n` at 1 and passes through as its own unit, so
    // the loop moves forward on malformed text too.
    uint32_t cp = c;
    size_t n = 1;
    if (c >= 0xF0 && i + 3 < s.size() + 0) {
      cp = ((c & 7u) << 18) | ((s[i + 1] & 0x3Fu) << 12) | ((s[i + 2] & 0x3Fu) << 6) |
           (s[i + 3] & 0x3Fu);
      n = 4;
    } else if (c >= 0xE0 && i + 2 < s.size()) {
      cp = ((c & 15u) << 12) | ((s[i + 1] & 0x3Fu) << 6) | (s[i + 2] & 0x3Fu);
      n = 3;
    } else if (c >= 0xC0 && i + 1 < s.size()) {
      cp = ((c & 31u) << 6) | (s[i + 1] & 0x3Fu);
      n = 2;
    }
    // Code points past 16 bits become a surrogate pair: 0x1F600 leaves 0xF600, which splits into
    // 0xD83D and 0xDE00.
    if (cp >= 0x10000) {
      cp -= 0x10000;
      out.push_back(static_cast<char16_t>(0xD800 + (cp >> 10)));
      out.push_back(static_cast<char16_t>(0xDC00 + (cp & 0x3FF)));
    } else {
      out.push_back(static_cast<char16_t>(cp));
    }
    i += n;
  }
  return out;
}

}  // namespace

// The last piece is the key and those before it must be modifiers. "cmd+a" with `cmd_meta` gives
// code 1000 + 97 = 1097 and bits 8; "ctrl++" gives the pieces "ctrl" and "+".
std::optional<std::pair<int32_t, int32_t>> drive_key_code(const std::string& name, bool cmd_meta) {
  std::vector<std::string> pieces;
  size_t start = 0;
  for (;;) {
    size_t plus = name.find('+', start);
    // A "+" that is the last character after another "+" is the key itself.
    if (plus != std::string::npos && plus == start && plus + 1 == name.size() && !pieces.empty()) {
      pieces.push_back("+");
      break;
    }
    pieces.push_back(name.substr(start, plus == std::string::npos ? plus : plus - start));
    if (plus == std::string::npos) break;
    start = plus + 1;
  }
  int32_t bits = 0;
  for (size_t i = 0; i + 1 < pieces.size(); ++i) {
    int32_t b = drive_mod_bits(pieces[i], cmd_meta);
    if (b < 0) return std::nullopt;
    bits |= b;
  }
  const std::string& k = pieces.back();
  static const std::pair<const char*, int32_t> named[] = {
      {"esc", 17},     {"escape", 17}, {"tab", 18},    {"enter", 7},     {"return", 7},
      {"space", 1032}, {"up", 5},      {"down", 6},    {"left", 3},      {"right", 4},
      {"home", 8},     {"end", 9},     {"pageup", 15}, {"pagedown", 16}, {"backspace", 1},
      {"delete", 2},   {"copy", 13}};
  for (const auto& [n, code] : named)
    if (k == n) return std::make_pair(code, bits);
  std::u16string u = units(k);
  // A one-unit key is coded as 1000 plus its unit, which is also how "space" in the table comes to
  // 1032. An empty key, an unknown name or a character needing two units gives nothing.
  if (u.size() == 1) return std::make_pair(1000 + static_cast<int32_t>(u[0]), bits);
  return std::nullopt;
}

// More lenient than `parse_mods`: empty pieces are skipped, and "cmd" is 8 on every platform.
// "ctrl+foo" returns -1 with "foo", so the caller can name the bad word.
std::pair<int32_t, std::string> wheel_mods(const std::string& words) {
  int32_t bits = 0;
  if (words.empty()) return {0, {}};
  size_t start = 0;
  for (;;) {
    size_t plus = words.find('+', start);
    std::string p = words.substr(start, plus == std::string::npos ? plus : plus - start);
    if (p == "cmd")
      bits |= 8;
    else if (p == "ctrl")
      bits |= 2;
    else if (p == "alt" || p == "option")
      bits |= 4;
    else if (p == "shift")
      bits |= 1;
    else if (!p.empty())
      return {-1, p};
    if (plus == std::string::npos) return {bits, {}};
    start = plus + 1;
  }
}

std::optional<std::u16string> repeat_to(const std::u16string& text, int64_t n) {
  std::u16string out;
  if (text.empty() || n <= 0) return out;
  // The result ends at most one TEXT past N.
  if (static_cast<uint64_t>(n) > kPasteMost) return std::nullopt;
  while (static_cast<int64_t>(out.size()) < n) out += text;
  // N within the cap can still overshoot it: a 3-unit text repeated to 1048576 ends at 1048578 and
  // is refused. Checking N before the loop bounds the memory used up to here.
  if (out.size() > kPasteMost) return std::nullopt;
  return out;
}

std::string decode_b64(const std::string& text) {
  std::string out;
  uint32_t acc = 0;
  int bits = 0;
  for (char c : text) {
    int v;
    if (c >= 'A' && c <= 'Z')
      v = c - 'A';
    else if (c >= 'a' && c <= 'z')
      v = c - 'a' + 26;
    else if (c >= '0' && c <= '9')
      v = c - '0' + 52;
    else if (c == '+' || c == '-')
      v = 62;
    else if (c == '/' || c == '_')
      v = 63;
    else if (c == '=' || c == '\n' || c == '\r' || c == ' ')
      continue;
    else
      return {};
    acc = (acc << 6) | static_cast<uint32_t>(v);
    bits += 6;
    // Each character adds 6 bits and a byte leaves as soon as 8 are waiting. "SGk=" emits "H"
    // after two characters and "i" after the third; the 2 bits left over are dropped.
    if (bits >= 8) {
      bits -= 8;
      out.push_back(static_cast<char>((acc >> bits) & 0xFF));
    }
  }
  return out;
}

// The punctuation around each pattern stops partial matches. "view 12 (kind 3, done)" satisfies
// "#12", "3" and "done", while "#1" fails because "view 1 (" must match up to the bracket.
bool drive_line_matches(const std::string& step, const std::string& text, const std::string& d) {
  auto begins = [&](const std::string& p) { return d.rfind(p, 0) == 0; };
  auto has = [&](const std::string& p) { return d.find(p) != std::string::npos; };
  auto ends = [&](const std::string& p) {
    return d.size() >= p.size() && d.compare(d.size() - p.size(), p.size(), p) == 0;
  };
  if (step == "decoded") {
    if (!begins("image ")) return false;
    return ends(text) || has(" " + text) || (text == "PDF" && has("(PDF "));
  }
  if (text == "pdf") return begins("image ") && has("(PDF ");
  if (!begins("view ")) return false;
  if (text.size() > 1 && text[0] == '#') return begins("view " + text.substr(1) + " (");
  bool digits = !text.empty() && text.find_first_not_of("0123456789") == std::string::npos;
  if (digits) return has("(kind " + text + ",");
  return ends(", " + text + ")");
}

}  // namespace ulra
