/*
 * Reads JSON text into a tree of JsonValue nodes and writes text out escaped for use inside a JSON
 * string. json_parse recurses over one shared cursor: each level moves it past what it consumed,
 * so a parent carries on where its child stopped, and the first failure returns false through all
 * levels. The terminating NUL is the reader's only end mark, so its scans stop there rather than
 * at a length. Lookups such as number_member search the finished tree. The reader and the UTF-16
 * escaper share put_code_point for their UTF-8.
 */
#include "host/json/host_json.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace ulra::os {

namespace {

// The outermost value has depth 0, so 33 nested brackets parse and a value inside the 33rd fails.
// This bounds the recursion of json_parse, and so the stack that nested text can use.
constexpr int kMostDepth = 32;

void skip_space(const char*& p) {
  while (*p == ' ' || *p == '\t' || *p == '\n' || *p == '\r') ++p;
}

void put_code_point(std::string& out, uint32_t cp) {
  if (cp < 0x80) {
    out.push_back(static_cast<char>(cp));
  } else if (cp < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else if (cp < 0x10000) {
    // Three bytes carry 4, 6 and 6 bits: 0x20AC becomes E2 82 AC.
    out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  }
}

int hex_digit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Four hexadecimal digits at p; -1 when any is not one.
int32_t hex4(const char* p) {
  int32_t v = 0;
  for (int i = 0; i < 4; ++i) {
    // hex_digit answers -1 for the NUL too, so a short text ends the loop before anything past it
    // is read.
    int d = hex_digit(p[i]);
    if (d < 0) return -1;
    v = v * 16 + d;
  }
  return v;
}

std::optional<std::string> read_string(const char*& p) {
  if (*p != '"') return std::nullopt;
  ++p;
  std::string out;
  for (;;) {
    char c = *p;
    if (c == '\0') return std::nullopt;
    if (c == '"') {
      ++p;
      return out;
    }
    if (c != '\\') {
      out.push_back(c);
      ++p;
      continue;
    }
    char e = p[1];
    // Checked before the cursor moves by two: a backslash as the last character would otherwise
    // carry it past the NUL.
    if (e == '\0') return std::nullopt;
    p += 2;
    switch (e) {
      case 'b':
        out.push_back('\b');
        break;
      case 'f':
        out.push_back('\f');
        break;
      case 'n':
        out.push_back('\n');
        break;
      case 'r':
        out.push_back('\r');
        break;
      case 't':
        out.push_back('\t');
        break;
      case 'u': {
        int32_t unit = hex4(p);
        if (unit < 0) return std::nullopt;
        p += 4;
        uint32_t cp = static_cast<uint32_t>(unit);
        // A high surrogate joins a low one in the next escape: D83D and DE00 give 0x10000 + (0x3D
        // << 10) + 0x200 = 0x1F600. If the next escape is no low half, the cursor stays before it
        // and the loop reads it on its own.
        if (unit >= 0xD800 && unit <= 0xDBFF && p[0] == '\\' && p[1] == 'u') {
          int32_t low = hex4(p + 2);
          if (low >= 0xDC00 && low <= 0xDFFF) {
            cp = 0x10000 + ((static_cast<uint32_t>(unit) - 0xD800) << 10) +
                 (static_cast<uint32_t>(low) - 0xDC00);
            p += 6;
          }
        }
        put_code_point(out, cp);
        break;
      }
      default:
        out.push_back(e);
        break;
    }
  }
}

}  // namespace

// keys[i] names children[i]. The pointer leads into this value's own children and lasts only until
// they change or the value goes.
const JsonValue* JsonValue::member(std::string_view key) const {
  if (kind != 'o') return nullptr;
  for (size_t i = 0; i < keys.size() && i < children.size(); ++i)
    if (keys[i] == key) return &children[i];
  return nullptr;
}

std::optional<std::string> JsonValue::string_member(std::string_view key) const {
  const JsonValue* v = member(key);
  if (!v || v->kind != 's') return std::nullopt;
  return v->text;
}

std::optional<double> JsonValue::number_member(std::string_view key) const {
  const JsonValue* v = member(key);
  if (!v || v->kind != 'n') return std::nullopt;
  return v->number();
}

std::optional<bool> JsonValue::bool_member(std::string_view key) const {
  const JsonValue* v = member(key);
  if (!v || (v->kind != 't' && v->kind != 'f')) return std::nullopt;
  return v->kind == 't';
}

double JsonValue::number() const { return std::strtod(text.c_str(), nullptr); }

bool json_parse(const char*& p, JsonValue& value, int depth) {
  value = JsonValue{};
  skip_space(p);
  if (depth > kMostDepth) return false;
  char c = *p;
  if (c == '{' || c == '[') {
    bool object = c == '{';
    char close = object ? '}' : ']';
    value.kind = object ? 'o' : 'a';
    ++p;
    skip_space(p);
    if (*p == close) {
      ++p;
      return true;
    }
    for (;;) {
      if (object) {
        skip_space(p);
        std::optional<std::string> key = read_string(p);
        if (!key) return false;
        skip_space(p);
        if (*p != ':') return false;
        ++p;
        value.keys.push_back(std::move(*key));
      }
      // The child is filled in place; its recursion touches only its own vectors, so the reference
      // from back() stays valid.
      value.children.emplace_back();
      if (!json_parse(p, value.children.back(), depth + 1)) return false;
      skip_space(p);
      // Another member or element must follow a comma: in [1,] the recursive call meets the
      // bracket and fails.
      if (*p == ',') {
        ++p;
        continue;
      }
      if (*p == close) {
        ++p;
        return true;
      }
      return false;
    }
  }
  if (c == '"') {
    std::optional<std::string> text = read_string(p);
    if (!text) return false;
    value.kind = 's';
    value.text = std::move(*text);
    return true;
  }
  if (std::strncmp(p, "true", 4) == 0) {
    value.kind = 't';
    p += 4;
    return true;
  }
  if (std::strncmp(p, "false", 5) == 0) {
    value.kind = 'f';
    p += 5;
    return true;
  }
  if (std::strncmp(p, "null", 4) == 0) {
    value.kind = 'z';
    p += 4;
    return true;
  }
  if (c == '-' || (c >= '0' && c <= '9')) {
    // The digits stay as text until number() converts them: 9007199254740993 is kept whole here,
    // though a double rounds it to 9007199254740992.
    value.kind = 'n';
    while (*p && std::strchr("+-.eE0123456789", *p)) value.text.push_back(*p++);
    return true;
  }
  return false;
}

bool json_parse_text(std::string_view text, JsonValue& value) {
  std::string copy(text);  // NUL-terminated, and a NUL inside ends the text
  const char* cursor = copy.c_str();
  return json_parse(cursor, value, 0);
}

void json_escape(const char* text, char* out, size_t& position, size_t capacity) {
  if (!out || capacity == 0) return;
  for (const unsigned char* p = reinterpret_cast<const unsigned char*>(text); p && *p; ++p) {
    char piece[8];
    size_t n;
    if (*p == '"' || *p == '\\') {
      piece[0] = '\\';
      piece[1] = static_cast<char>(*p);
      n = 2;
    } else if (*p == '\n') {
      piece[0] = '\\';
      piece[1] = 'n';
      n = 2;
    } else if (*p < 0x20) {
      std::snprintf(piece, sizeof piece, "\\u%04x", *p);
      n = 6;
    } else {
      piece[0] = static_cast<char>(*p);
      n = 1;
    }
    // An escape is written whole or not at all, and the eight spare bytes leave room for the NUL.
    // With a capacity of 16 and position 0, eight plain characters fit.
    if (position + n + 8 > capacity) break;
    std::memcpy(out + position, piece, n);
    position += n;
  }
  if (position < capacity) out[position] = '\0';
}

size_t to_narrow_escaped(char* out, size_t position, size_t capacity, std::u16string_view text) {
  std::string utf8;
  for (size_t i = 0; i < text.size(); ++i) {
    uint32_t cp = text[i];
    if (cp >= 0xD800 && cp <= 0xDBFF && i + 1 < text.size() && text[i + 1] >= 0xDC00 &&
        text[i + 1] <= 0xDFFF) {
      cp = 0x10000 + ((cp - 0xD800) << 10) + (text[i + 1] - 0xDC00);
      ++i;
    } else if (cp >= 0xD800 && cp <= 0xDFFF) {
      cp = 0xFFFD;  // a lone half does not convert
    }
    put_code_point(utf8, cp);
  }
  for (unsigned char c : utf8) {
    if (position + 8 >= capacity) break;
    if (c < 0x20) {
      std::snprintf(out + position, 7, "\\u%04x", c);
      position += 6;
    } else if (c == '"' || c == '\\') {
      out[position++] = '\\';
      out[position++] = static_cast<char>(c);
    } else {
      out[position++] = static_cast<char>(c);
    }
  }
  return position;
}

std::string json_escaped(std::string_view text) {
  std::string nul_ended(text);
  // The longest escape takes six bytes for one, and 16 more exceed json_escape's reserve of eight,
  // so nothing is cut for space. A NUL inside the text ends the result there.
  std::string out(nul_ended.size() * 6 + 16, '\0');
  size_t position = 0;
  json_escape(nul_ended.c_str(), out.data(), position, out.size());
  out.resize(position);
  return out;
}

}  // namespace ulra::os
