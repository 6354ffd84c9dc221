/*
 * Reads JSON text into a tree of JsonValue and writes such a tree back as compact text.
 * parse_json() runs a Reader, whose value() picks a branch by the first byte and calls itself for
 * members and items, all sharing one cursor. Failure travels up as a plain false, and the
 * half-filled tree is thrown away. The writers append to one string the caller owns and likewise
 * recurse. Object members sit in a vector in their order of arrival, duplicates included, which is
 * why lookups scan them.
 */
#include "json/json.h"

#include <charconv>
#include <cmath>
#include <cstdio>

namespace ulra {

JsonValue::JsonValue() = default;
JsonValue::JsonValue(const JsonValue&) = default;
JsonValue::JsonValue(JsonValue&&) noexcept = default;
JsonValue& JsonValue::operator=(const JsonValue&) = default;
JsonValue& JsonValue::operator=(JsonValue&&) noexcept = default;
JsonValue::~JsonValue() = default;

JsonValue JsonValue::null() { return {}; }
JsonValue JsonValue::of_bool(bool b) {
  JsonValue v;
  v.kind = JsonKind::Bool;
  v.boolean = b;
  return v;
}
JsonValue JsonValue::of_number(double n) {
  JsonValue v;
  v.kind = JsonKind::Number;
  v.number = n;
  return v;
}
JsonValue JsonValue::of_text(std::string s) {
  JsonValue v;
  v.kind = JsonKind::String;
  v.text = std::move(s);
  return v;
}
JsonValue JsonValue::array() {
  JsonValue v;
  v.kind = JsonKind::Array;
  return v;
}
JsonValue JsonValue::object() {
  JsonValue v;
  v.kind = JsonKind::Object;
  return v;
}

// Searches from the back so that the last duplicate wins: {"a":1,"a":2} gives 2. The pointer leads
// into `members` and holds only until they change.
const JsonValue* JsonValue::find(std::string_view key) const {
  if (kind != JsonKind::Object) return nullptr;
  for (auto it = members.rbegin(); it != members.rend(); ++it)
    if (it->first == key) return &it->second;
  return nullptr;
}

// Null both for a missing key and for a value of another kind, so the typed finders can't tell the
// two apart.
static const JsonValue* of_kind(const JsonValue* v, JsonKind k) {
  return v && v->kind == k ? v : nullptr;
}
const JsonValue* JsonValue::find_number(std::string_view key) const {
  return of_kind(find(key), JsonKind::Number);
}
const JsonValue* JsonValue::find_string(std::string_view key) const {
  return of_kind(find(key), JsonKind::String);
}
const JsonValue* JsonValue::find_bool(std::string_view key) const {
  return of_kind(find(key), JsonKind::Bool);
}
const JsonValue* JsonValue::find_object(std::string_view key) const {
  return of_kind(find(key), JsonKind::Object);
}
const JsonValue* JsonValue::find_array(std::string_view key) const {
  return of_kind(find(key), JsonKind::Array);
}

// On a value that isn't an object, the old content is discarded and an object with this one member
// takes its place.
void JsonValue::set(std::string_view key, JsonValue value) {
  if (kind != JsonKind::Object) {
    *this = object();
  }
  for (auto& m : members)
    if (m.first == key) {
      m.second = std::move(value);
      return;
    }
  members.emplace_back(std::string(key), std::move(value));
}

// Removes every duplicate of the key, so none of them can surface in find() afterwards.
bool JsonValue::erase(std::string_view key) {
  bool any = false;
  for (auto it = members.begin(); it != members.end();) {
    if (it->first == key) {
      it = members.erase(it);
      any = true;
    } else
      ++it;
  }
  return any;
}

namespace {

// Holds views, not copies: the text and the options must outlive it. `i` is the next unread byte
// and stays at or below s.size().
struct Reader {
  std::string_view s;
  std::size_t i{0};
  const JsonReadOptions& opt;

  bool at_end() const { return i >= s.size(); }
  // Gives a NUL at the end, which matches no token, so callers can compare without a bounds check
  // of their own.
  char peek() const { return i < s.size() ? s[i] : '\0'; }

  // False only for a block comment that never closes. The outer loop is needed because space and
  // comments may alternate.
  bool skip_space() {
    for (;;) {
      while (i < s.size() && (s[i] == ' ' || s[i] == '\t' || s[i] == '\n' || s[i] == '\r')) ++i;
      if (!opt.allow_comments || i + 1 >= s.size() || s[i] != '/') return true;
      if (s[i + 1] == '/') {
        while (i < s.size() && s[i] != '\n') ++i;
      } else if (s[i + 1] == '*') {
        std::size_t end = s.find("*/", i + 2);
        if (end == std::string_view::npos) return false;
        i = end + 2;
      } else {
        return true;
      }
    }
  }

  // Checks only the word itself; in `truex` the leftover x is refused by whoever reads on.
  bool literal(std::string_view word) {
    if (s.substr(i, word.size()) != word) return false;
    i += word.size();
    return true;
  }

  // Splits the code point into groups of six bits behind a lead byte: U+20AC becomes E2 82 AC.
  // Callers replace surrogates first, as UTF-8 has no form for them.
  static void put_utf8(std::string& out, std::uint32_t c) {
    if (c < 0x80)
      out += char(c);
    else if (c < 0x800) {
      out += char(0xC0 | (c >> 6));
      out += char(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
      out += char(0xE0 | (c >> 12));
      out += char(0x80 | ((c >> 6) & 0x3F));
      out += char(0x80 | (c & 0x3F));
    } else {
      out += char(0xF0 | (c >> 18));
      out += char(0x80 | ((c >> 12) & 0x3F));
      out += char(0x80 | ((c >> 6) & 0x3F));
      out += char(0x80 | (c & 0x3F));
    }
  }

  // Needs exactly four digits in either case: `00e9` gives 0xE9. On a wrong digit the cursor has
  // already moved, which is harmless to callers that give up then.
  bool hex4(std::uint32_t& v) {
    if (i + 4 > s.size()) return false;
    v = 0;
    for (int k = 0; k < 4; ++k) {
      char c = s[i++];
      v <<= 4;
      if (c >= '0' && c <= '9')
        v |= std::uint32_t(c - '0');
      else if (c >= 'a' && c <= 'f')
        v |= std::uint32_t(c - 'a' + 10);
      else if (c >= 'A' && c <= 'F')
        v |= std::uint32_t(c - 'A' + 10);
      else
        return false;
    }
    return true;
  }

  // Expects the cursor on the opening quote and leaves it behind the closing one, with the
  // unescaped text appended to `out`.
  bool string(std::string& out) {
    ++i;  // opening quote
    for (;;) {
      if (at_end()) return false;
      // Copy the run of plain bytes at once.
      std::size_t start = i;
      // The cast matters where char is signed: bytes of 0x80 and up would be negative there and
      // count as control characters. They are copied as they stand.
      while (i < s.size() && s[i] != '"' && s[i] != '\\' &&
             static_cast<unsigned char>(s[i]) >= 0x20)
        ++i;
      out.append(s.data() + start, i - start);
      if (at_end()) return false;
      char c = s[i];
      if (c == '"') {
        ++i;
        return true;
      }
      if (c != '\\') return false;  // raw control character
      ++i;
      if (at_end()) return false;
      char e = s[i++];
      switch (e) {
        case '"':
          out += '"';
          break;
        case '\\':
          out += '\\';
          break;
        case '/':
          out += '/';
          break;
        case 'b':
          out += '\b';
          break;
        case 'f':
          out += '\f';
          break;
        case 'n':
          out += '\n';
          break;
        case 'r':
          out += '\r';
          break;
        case 't':
          out += '\t';
          break;
        case 'u': {
          std::uint32_t c1;
          if (!hex4(c1)) return false;
          if (c1 >= 0xD800 && c1 <= 0xDBFF) {
            std::size_t save = i;
            std::uint32_t c2;
            if (i + 1 < s.size() && s[i] == '\\' && s[i + 1] == 'u') {
              i += 2;
              if (!hex4(c2)) return false;
              if (c2 >= 0xDC00 && c2 <= 0xDFFF) {
                put_utf8(out, 0x10000 + ((c1 - 0xD800) << 10) + (c2 - 0xDC00));
                break;
              }
              i = save;
            }
            put_utf8(out, 0xFFFD);
          } else if (c1 >= 0xDC00 && c1 <= 0xDFFF) {
            put_utf8(out, 0xFFFD);
          } else {
            put_utf8(out, c1);
          }
          break;
        }
        default:
          return false;
      }
    }
  }

  // Walks the JSON grammar first because from_chars is laxer: it would take `inf`, `1.` or `01`.
  // Here `01` stops after the 0, and the leftover 1 fails in the caller.
  bool number(double& out) {
    std::size_t start = i;
    if (peek() == '-') ++i;
    if (peek() == '0')
      ++i;
    else if (peek() >= '1' && peek() <= '9') {
      while (peek() >= '0' && peek() <= '9') ++i;
    } else
      return false;
    if (peek() == '.') {
      ++i;
      if (!(peek() >= '0' && peek() <= '9')) return false;
      while (peek() >= '0' && peek() <= '9') ++i;
    }
    if (peek() == 'e' || peek() == 'E') {
      ++i;
      if (peek() == '+' || peek() == '-') ++i;
      if (!(peek() >= '0' && peek() <= '9')) return false;
      while (peek() >= '0' && peek() <= '9') ++i;
    }
    // Unlike strtod, from_chars ignores the locale, so the decimal point is a dot everywhere.
    auto r = std::from_chars(s.data() + start, s.data() + i, out);
    // from_chars leaves `out` untouched on this error, so a value is set by hand and the number
    // still counts as read; 1e999 becomes HUGE_VAL.
    if (r.ec == std::errc::result_out_of_range) {
      // Out of range: overflow gives an infinity of the right sign, underflow zero.
      bool neg = s[start] == '-';
      std::string_view digits = s.substr(start, i - start);
      bool tiny = digits.find("e-") != std::string_view::npos ||
                  digits.find("E-") != std::string_view::npos;
      out = tiny ? (neg ? -0.0 : 0.0) : (neg ? -HUGE_VAL : HUGE_VAL);
      return true;
    }
    return r.ec == std::errc();
  }

  // `v` must be fresh, since members and items are appended to it. `depth` counts the arrays and
  // objects around this value.
  bool value(JsonValue& v, int depth) {
    if (!skip_space() || at_end()) return false;
    char c = peek();
    switch (c) {
      case '{': {
        // Bounds the recursion, and with it the stack. With max_depth 2, `[[1]]` passes at depths
        // 0 and 1, while a third bracket fails.
        if (depth >= opt.max_depth) return false;
        ++i;
        v.kind = JsonKind::Object;
        if (!skip_space()) return false;
        if (peek() == '}') {
          ++i;
          return true;
        }
        for (;;) {
          if (!skip_space() || peek() != '"') {
            // Reached after a comma: in {"a":1,} the loop comes round and finds the closing brace
            // where a key should be.
            if (opt.allow_trailing_commas && peek() == '}' && !v.members.empty()) {
              ++i;
              return true;
            }
            return false;
          }
          std::string key;
          if (!string(key)) return false;
          if (!skip_space() || peek() != ':') return false;
          ++i;
          JsonValue member;
          if (!value(member, depth + 1)) return false;
          // Duplicate keys aren't checked; each is stored.
          v.members.emplace_back(std::move(key), std::move(member));
          if (!skip_space()) return false;
          if (peek() == ',') {
            ++i;
            continue;
          }
          if (peek() == '}') {
            ++i;
            return true;
          }
          return false;
        }
      }
      case '[': {
        if (depth >= opt.max_depth) return false;
        ++i;
        v.kind = JsonKind::Array;
        if (!skip_space()) return false;
        if (peek() == ']') {
          ++i;
          return true;
        }
        for (;;) {
          if (!skip_space()) return false;
          // Without the option the bracket falls through to value(), where number() refuses it.
          if (opt.allow_trailing_commas && peek() == ']' && !v.items.empty()) {
            ++i;
            return true;
          }
          JsonValue item;
          if (!value(item, depth + 1)) return false;
          v.items.push_back(std::move(item));
          if (!skip_space()) return false;
          if (peek() == ',') {
            ++i;
            continue;
          }
          if (peek() == ']') {
            ++i;
            return true;
          }
          return false;
        }
      }
      case '"':
        v.kind = JsonKind::String;
        return string(v.text);
      case 't':
        v.kind = JsonKind::Bool;
        v.boolean = true;
        return literal("true");
      case 'f':
        v.kind = JsonKind::Bool;
        v.boolean = false;
        return literal("false");
      case 'n':
        v.kind = JsonKind::Null;
        return literal("null");
      // Any other byte is tried as a number, which rejects whatever doesn't begin with a minus or
      // a digit.
      default:
        v.kind = JsonKind::Number;
        return number(v.number);
    }
  }
};

}  // namespace

std::optional<JsonValue> parse_json(std::string_view utf8, const JsonReadOptions& options) {
  Reader r{utf8, 0, options};
  JsonValue v;
  if (!r.value(v, 0)) return std::nullopt;
  // Space after the value is fine, but anything else fails the whole text: `1 2` gives nullopt, as
  // does empty input.
  if (!r.skip_space() || !r.at_end()) return std::nullopt;
  return v;
}

// Escapes the quote, the backslash and control characters only; bytes of 0x80 and up go out
// unchanged, so UTF-8 input stays UTF-8.
void write_json_string(std::string& out, std::string_view s) {
  static const char* hex = "0123456789abcdef";
  out += '"';
  for (char ch : s) {
    unsigned char c = static_cast<unsigned char>(ch);
    switch (c) {
      case '"':
        out += "\\\"";
        break;
      case '\\':
        out += "\\\\";
        break;
      case '\b':
        out += "\\b";
        break;
      case '\f':
        out += "\\f";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\r':
        out += "\\r";
        break;
      case '\t':
        out += "\\t";
        break;
      default:
        if (c < 0x20) {
          out += "\\u00";
          out += hex[c >> 4];
          out += hex[c & 15];
        } else {
          out += ch;
        }
    }
  }
  out += '"';
}

void write_json_number(std::string& out, double n) {
  // JSON has no form for infinities or NaN, so such a number reads back as null, not as a number.
  if (!std::isfinite(n)) {
    out += "null";
    return;
  }
  char buf[32];
  // Whole numbers in this range are printed as integers: 1000000.0 gives 1000000, where to_chars
  // on the double would give 1e+06. The range also keeps the cast within long long; -0.0 comes out
  // as 0.
  if (n == std::floor(n) && std::fabs(n) <= 9007199254740992.0) {
    auto r = std::to_chars(buf, buf + sizeof buf, static_cast<long long>(n));
    out.append(buf, r.ptr);
    return;
  }
  // Writes the shortest text that reads back as the same double, such as 0.1; 32 bytes are enough
  // for it.
  auto r = std::to_chars(buf, buf + sizeof buf, n);
  out.append(buf, r.ptr);
}

std::string json_number_text(double n) {
  std::string s;
  write_json_number(s, n);
  return s;
}

// Adds to what `out` already holds, with no spaces or line breaks. The recursion goes as deep as
// the tree, without a limit like the reader's.
void write_json_to(std::string& out, const JsonValue& v) {
  switch (v.kind) {
    case JsonKind::Null:
      out += "null";
      break;
    case JsonKind::Bool:
      out += v.boolean ? "true" : "false";
      break;
    case JsonKind::Number:
      write_json_number(out, v.number);
      break;
    case JsonKind::String:
      write_json_string(out, v.text);
      break;
    case JsonKind::Array:
      out += '[';
      for (std::size_t k = 0; k < v.items.size(); ++k) {
        if (k) out += ',';
        write_json_to(out, v.items[k]);
      }
      out += ']';
      break;
    case JsonKind::Object:
      out += '{';
      // Members go out in stored order, duplicates too, so a parsed object keeps its layout.
      for (std::size_t k = 0; k < v.members.size(); ++k) {
        if (k) out += ',';
        write_json_string(out, v.members[k].first);
        out += ':';
        write_json_to(out, v.members[k].second);
      }
      out += '}';
      break;
  }
}

std::string write_json(const JsonValue& value) {
  std::string s;
  write_json_to(s, value);
  return s;
}

}  // namespace ulra
