#pragma once
// The host's own small JSON reader and its two escapers. The reader never raises: a malformed text
// is a failed parse and the caller keeps its defaults.
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace ulra::os {

struct JsonValue {
  // 'o' object, 'a' array, 's' string, 'n' number, 't' true, 'f' false, 'z' null; 0 unread.
  char kind = 0;
  std::vector<JsonValue> children;
  std::vector<std::string> keys;  // objects only, duplicates kept
  std::string text;               // strings unescaped; numbers as they stood

  // The first member of that exact key, of any kind; none when absent.
  const JsonValue* member(std::string_view key) const;
  // Members of the wanted kind; another kind counts as absent.
  std::optional<std::string> string_member(std::string_view key) const;
  std::optional<double> number_member(std::string_view key) const;
  std::optional<bool> bool_member(std::string_view key) const;
  double number() const;  // strtod of the number's text
};

// Reads one value at the cursor (NUL-terminated UTF-8) and moves the cursor past it.
bool json_parse(const char*& cursor, JsonValue& value, int depth = 0);

// Parses a whole text as one value (what follows it is not examined).
bool json_parse_text(std::string_view text, JsonValue& value);

// Appends a NUL-terminated UTF-8 text, escaped, at `position`; cut silently before the end.
void json_escape(const char* text, char* out, size_t& position, size_t capacity);

// Appends a UTF-16 text as escaped UTF-8; answers the new position.
size_t to_narrow_escaped(char* out, size_t position, size_t capacity, std::u16string_view text);

// The whole escaped text of `text` for callers with no fixed buffer.
std::string json_escaped(std::string_view text);

}  // namespace ulra::os
