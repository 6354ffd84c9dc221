/*
 * Turns the text that web views and the host exchange into plain values and back: URLs into paths,
 * strings into JSON literals, small JSON messages into numbers, strings and header pairs, Base64
 * into bytes, and a Range header into a start and a length. The functions share no state, so they
 * can be called in any order. Input that does not fit is answered with an empty result, a
 * fallback, false or the part read so far. The two readers of a single key search for its quoted
 * name instead of parsing, so they suit flat messages of a known shape.
 */
#include "host/webview/view_text.h"

#include <cctype>
#include <cstdio>
#include <cstdlib>

namespace ulra::webview {

bool starts_with_nocase(std::string_view text, std::string_view prefix) {
  if (text.size() < prefix.size()) return false;
  for (size_t i = 0; i < prefix.size(); ++i)
    if (std::tolower(static_cast<unsigned char>(text[i])) !=
        std::tolower(static_cast<unsigned char>(prefix[i])))
      return false;
  return true;
}

std::string path_under_host(std::string_view url, std::string_view prefix) {
  if (!starts_with_nocase(url, prefix)) return {};
  std::string_view rest = url.substr(prefix.size());
  if (rest.empty()) return "/";
  // The host has to end where the prefix ends. A url that goes on with ".other" or ":80" gives an
  // empty path, so a longer host name does not pass for this one.
  if (rest[0] != '/' && rest[0] != '?') return {};
  rest = rest.substr(0, rest.find('#'));
  std::string path(rest);
  if (path.empty() || path[0] == '?') path.insert(path.begin(), '/');
  return path;
}

void append_json_string(std::string& out, std::string_view text) {
  out += '"';
  for (char c : text) {
    if (c == '\0') break;
    auto u = static_cast<unsigned char>(c);
    if (u < 32) {
      char buf[8];
      std::snprintf(buf, sizeof buf, "\\u%04x", u);
      out += buf;
    } else {
      if (c == '"' || c == '\\') out += '\\';
      out += c;
    }
  }
  out += '"';
}

namespace {

// Writes a value of up to four hex digits as one to three bytes: 0xE9 gives 0xC0 | 3 and 0x80 |
// 0x29, which is C3 A9.
void append_utf8(std::string& out, unsigned cp) {
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    out += static_cast<char>(0xC0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    out += static_cast<char>(0xE0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
}

void skip_spaces(std::string_view t, size_t& i) {
  while (i < t.size() && t[i] == ' ') ++i;
}

// Reads a JSON string at i (after optional spaces); false when it does not end.
bool read_string(std::string_view t, size_t& i, std::string& out) {
  skip_spaces(t, i);
  if (i >= t.size() || t[i] != '"') return false;
  ++i;
  out.clear();
  while (i < t.size()) {
    char c = t[i++];
    if (c == '"') return true;
    if (c != '\\') {
      out += c;
      continue;
    }
    if (i >= t.size()) return false;
    char e = t[i++];
    switch (e) {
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
        unsigned cp = 0;
        int n = 0;
        // Stops at the first character that is no hex digit and leaves it to be read as ordinary
        // text.
        while (n < 4 && i < t.size() && std::isxdigit(static_cast<unsigned char>(t[i]))) {
          char h = t[i++];
          cp = cp * 16 + (std::isdigit(static_cast<unsigned char>(h))
                              ? h - '0'
                              : std::tolower(static_cast<unsigned char>(h)) - 'a' + 10);
          ++n;
        }
        append_utf8(out, cp);
        break;
      }
      default:
        out += e;
    }
  }
  return false;
}

}  // namespace

std::vector<std::pair<std::string, std::string>> parse_header_list(std::string_view t) {
  std::vector<std::pair<std::string, std::string>> pairs;
  size_t i = t.find('[');
  if (i == std::string_view::npos) return pairs;
  ++i;
  for (;;) {
    while (i < t.size() && (t[i] == ' ' || t[i] == ',')) ++i;
    // The outer closing bracket, the end of the text or any other character ends the list, and the
    // pairs read so far are returned.
    if (i >= t.size() || t[i] != '[') break;
    ++i;
    std::string name, value;
    if (!read_string(t, i, name)) break;
    while (i < t.size() && (t[i] == ' ' || t[i] == ',')) ++i;
    if (!read_string(t, i, value)) break;
    size_t close = t.find(']', i);
    // Passes over whatever else the inner array holds. Without a closing bracket the pair just
    // read still counts, and the next round stops at the end of the text.
    i = close == std::string_view::npos ? t.size() : close + 1;
    pairs.emplace_back(std::move(name), std::move(value));
  }
  return pairs;
}

double json_number_of(std::string_view text, std::string_view key, double fallback) {
  // With both quotes in the search, the key "p" does not match "playing". The colon must follow
  // the closing quote without a space.
  std::string quoted = "\"" + std::string(key) + "\":";
  size_t at = text.find(quoted);
  if (at == std::string_view::npos) return fallback;
  // strtod needs a terminated string, which a string_view does not promise, so a short piece is
  // copied.
  std::string rest(text.substr(at + quoted.size(), 40));
  char* end = nullptr;
  double v = std::strtod(rest.c_str(), &end);
  // end stays at the start when no number was read, as with null or a quoted value.
  return end == rest.c_str() ? fallback : v;
}

std::string json_string_of(std::string_view text, std::string_view key) {
  std::string quoted = "\"" + std::string(key) + "\":\"";
  size_t at = text.find(quoted);
  if (at == std::string_view::npos) return {};
  size_t from = at + quoted.size();
  // The value is raw text: escapes are not undone, and without a closing quote it runs to the end.
  size_t to = text.find('"', from);
  return std::string(text.substr(from, to == std::string_view::npos ? to : to - from));
}

bool base64_decode(std::string_view text, std::string& out) {
  out.clear();
  unsigned acc = 0;
  int bits = 0;
  bool padded = false;
  for (char c : text) {
    int v;
    if (c >= 'A' && c <= 'Z')
      v = c - 'A';
    else if (c >= 'a' && c <= 'z')
      v = c - 'a' + 26;
    else if (c >= '0' && c <= '9')
      v = c - '0' + 52;
    else if (c == '+')
      v = 62;
    else if (c == '/')
      v = 63;
    else if (c == '=') {
      padded = true;
      continue;
    } else if (c == '\r' || c == '\n' || c == ' ')
      continue;
    else
      return false;
    // After a '=' only more padding and white space may follow. On false, out still holds the
    // bytes decoded up to that point.
    if (padded) return false;
    // Six bits come in per character, and a byte goes out once eight are there. "TWE=" gives 'M'
    // after W with four bits left, then 'a' after E with two left, which are dropped.
    acc = (acc << 6) | static_cast<unsigned>(v);
    bits += 6;
    if (bits >= 8) {
      bits -= 8;
      out += static_cast<char>((acc >> bits) & 0xFF);
    }
  }
  return true;
}

namespace {

constexpr double kMostBytes = 9007199254740991.0;  // 2^53 - 1: exact in a double

// Digits at i as a whole number; false when there are none or too many.
bool read_digits(std::string_view t, size_t& i, double& out) {
  size_t from = i;
  double v = 0;
  while (i < t.size() && t[i] >= '0' && t[i] <= '9') {
    v = v * 10 + (t[i] - '0');
    // A number too large leaves i on one of its digits. parse_range then finds neither the '-' nor
    // the end there and ignores the header.
    if (v > kMostBytes) return false;
    ++i;
  }
  out = v;
  return i > from;
}

}  // namespace

ByteRange parse_range(std::string_view header, double total) {
  // The answer to a missing or unreadable header: from byte 0, the default length or the total if
  // that is known and smaller.
  ByteRange whole{ByteRange::whole, 0, kDefaultRangeLength};
  if (total >= 0 && total < kDefaultRangeLength) whole.length = total;
  size_t at = 0;
  while (at < header.size() && (header[at] == ' ' || header[at] == '\t')) ++at;
  if (!starts_with_nocase(header.substr(at), "bytes=")) return whole;  // another unit: ignored
  std::string_view set = header.substr(at + 6);
  while (!set.empty() && (set.back() == ' ' || set.back() == '\t')) set.remove_suffix(1);
  ByteRange refused{ByteRange::unsatisfiable, 0, 0};
  // One range only: a set of several is refused rather than answered in parts.
  if (set.find(',') != std::string_view::npos) return refused;
  size_t i = 0;
  double first = -1, last = -1;
  bool has_first = read_digits(set, i, first);
  if (i >= set.size() || set[i] != '-') return whole;  // not a range: the header is ignored
  ++i;
  bool has_last = read_digits(set, i, last);
  if (i != set.size() || (!has_first && !has_last)) return whole;
  ByteRange r{ByteRange::from, 0, 0};
  if (!has_first) {
    // The last `last` bytes; they can be found only once the size is known.
    if (last <= 0 || total < 0) return refused;
    // With a total of 2000, "bytes=-500" gives start 1500 and length 500; "bytes=-5000" gives all
    // 2000 from 0.
    r.start = last >= total ? 0 : total - last;
    r.length = total - r.start;
    return total > 0 ? r : refused;
  }
  if (has_last && last < first) return whole;  // invalid: the header is ignored
  r.start = first;
  // Both ends are included, so "bytes=0-99" is 100 bytes. "bytes=500-" gets the default length,
  // cut to 500 below when the total is 1000.
  r.length = has_last ? last - first + 1 : kDefaultRangeLength;
  if (total >= 0) {
    if (first >= total) return refused;
    if (r.start + r.length > total) r.length = total - r.start;
  }
  return r;
}

const char* reason_phrase(int status) {
  if (status >= 200 && status <= 299) return "OK";
  if (status == 404) return "Not Found";
  if (status < 500) return "Status";
  return "Error";
}

}  // namespace ulra::webview
