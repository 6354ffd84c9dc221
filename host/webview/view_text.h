#pragma once
// The texts web views speak: paths under the app's own addresses, JSON strings and header lists,
// byte ranges of media requests, numbers read out of the player page's messages.
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace ulra::webview {

// The path of `url` under `prefix` (case-blind): "/" for the prefix itself, the query kept, the
// fragment cut; empty when the url is not under the prefix.
std::string path_under_host(std::string_view url, std::string_view prefix);

// Appends `text` as a JSON string: bytes 1 to 31 as \u00XX, quote and backslash escaped, cut at
// the first NUL.
void append_json_string(std::string& out, std::string_view text);

// Name and value pairs out of a JSON array of two-string arrays; a pair counts only when both of
// its strings end properly.
std::vector<std::pair<std::string, std::string>> parse_header_list(std::string_view text);

// The number after the first `"key":` of a JSON text; `fallback` when the key is absent.
double json_number_of(std::string_view text, std::string_view key, double fallback);

// The string after the first `"key":"` up to the next quote; empty when absent.
std::string json_string_of(std::string_view text, std::string_view key);

bool starts_with_nocase(std::string_view text, std::string_view prefix);

// Standard Base64 (padding and line ends allowed); false on any other character.
bool base64_decode(std::string_view text, std::string& out);

// A media request's Range header read as one byte range: a start and an end (inclusive) or an
// open end, a suffix of the last bytes, or not satisfiable from `total` (-1 while unknown).
struct ByteRange {
  enum Kind { whole, from, unsatisfiable } kind = whole;
  double start = 0;
  double length = 0;  // bytes to ask the app for
};
inline constexpr double kDefaultRangeLength = 2097152;
ByteRange parse_range(std::string_view header, double total);

// "OK", "Not Found", "Status" or "Error" for a status.
const char* reason_phrase(int status);

}  // namespace ulra::webview
