#pragma once
// The system's own JSON reader and writer. Strings are UTF-8 bytes; objects keep their
// members in file order (duplicates included), so a rewrite can keep keys it does not know.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace ulra {

enum class JsonKind : std::uint8_t { Null, Bool, Number, String, Array, Object };

struct JsonValue {
  JsonKind kind{JsonKind::Null};
  bool boolean{false};
  double number{0};
  std::string text;
  std::vector<JsonValue> items;
  std::vector<std::pair<std::string, JsonValue>> members;

  // Out of line: the member lists hold this very type.
  JsonValue();
  JsonValue(const JsonValue&);
  JsonValue(JsonValue&&) noexcept;
  JsonValue& operator=(const JsonValue&);
  JsonValue& operator=(JsonValue&&) noexcept;
  ~JsonValue();

  static JsonValue null();
  static JsonValue of_bool(bool b);
  static JsonValue of_number(double n);
  static JsonValue of_text(std::string s);
  static JsonValue array();
  static JsonValue object();

  bool is_null() const { return kind == JsonKind::Null; }
  bool is_bool() const { return kind == JsonKind::Bool; }
  bool is_number() const { return kind == JsonKind::Number; }
  bool is_string() const { return kind == JsonKind::String; }
  bool is_array() const { return kind == JsonKind::Array; }
  bool is_object() const { return kind == JsonKind::Object; }

  // The member of that name (the last one when the key repeats), or null when absent
  // or when this is not an object.
  const JsonValue* find(std::string_view key) const;
  // Typed look-ups: a member of another kind counts as absent.
  const JsonValue* find_number(std::string_view key) const;
  const JsonValue* find_string(std::string_view key) const;
  const JsonValue* find_bool(std::string_view key) const;
  const JsonValue* find_object(std::string_view key) const;
  const JsonValue* find_array(std::string_view key) const;

  // Sets a member in place (first of that name) or appends it.
  void set(std::string_view key, JsonValue value);
  bool erase(std::string_view key);
};

struct JsonReadOptions {
  int max_depth{1024};
  // Lenient extras, all off for the strict grammar.
  bool allow_comments{false};  // "//" and "/* */"
  bool allow_trailing_commas{false};
};

// One whole value; whitespace around it is allowed. Syntax errors, trailing garbage and
// nesting deeper than max_depth give none. Escapes of lone surrogates read as U+FFFD.
std::optional<JsonValue> parse_json(std::string_view utf8, const JsonReadOptions& options = {});

// Compact text without spaces, members in stored order.
std::string write_json(const JsonValue& value);
void write_json_to(std::string& out, const JsonValue& value);
// A string between double quotes with every character JSON requires escaped
// (quote, backslash, control characters), so the result is always valid JSON.
void write_json_string(std::string& out, std::string_view utf8);
// Integral values (up to 2^53) without a fraction, others in the shortest text that reads
// back the same; NaN and infinities as null.
void write_json_number(std::string& out, double n);
std::string json_number_text(double n);

}  // namespace ulra
