/*
 * Copies a log line into a fixed buffer while replacing URL paths, mail addresses, tokens, the
 * values of secret-looking keys and user folder names. redact_log_line walks the text and offers
 * each position to the rules in a set order. A rule that matches writes its replacement to the
 * shared Out and returns the position after what it consumed; one that does not match writes
 * nothing and returns the position it was given. That contract lets the rules be tried one after
 * another and keeps the walk moving forward.
 */
#include "host/log/redact.h"

#include <cstring>

namespace ulra::os {

namespace {

bool is_letter(unsigned char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }
bool is_digit(unsigned char c) { return c >= '0' && c <= '9'; }
bool is_word(unsigned char c) { return is_letter(c) || is_digit(c) || c == '_' || c == '-'; }
unsigned char fold(unsigned char c) { return (c >= 'A' && c <= 'Z') ? c + 32 : c; }

// Only the text is folded, so word must be given in lower case.
bool starts_ci(const unsigned char* p, size_t avail, std::string_view word) {
  if (avail < word.size()) return false;
  for (size_t i = 0; i < word.size(); ++i)
    if (fold(p[i]) != static_cast<unsigned char>(word[i])) return false;
  return true;
}

// Writes are cut at the capacity, never past it. full is also set when the buffer is filled
// exactly, which ends the walk in redact_log_line.
struct Out {
  char* buf;
  size_t capacity;
  size_t used = 0;
  bool full = false;
  void put(const void* data, size_t n) {
    size_t room = capacity - used;
    if (n > room) {
      n = room;
      full = true;
    }
    std::memcpy(buf + used, data, n);
    used += n;
    if (used >= capacity) full = true;
  }
  void put(std::string_view s) { put(s.data(), s.size()); }
};

constexpr std::string_view kCut = "<cut>";

bool url_byte(unsigned char c) {
  if (c < 0x21 || c == 0x7F) return false;
  return c != '"' && c != '\'' && c != '<' && c != '>' && c != '\\' && c != '`';
}

bool scheme_byte(unsigned char c) {
  return is_letter(c) || is_digit(c) || c == '+' || c == '.' || c == '-';
}

// The URL rule: answers the position after the URL, or `pos` when no URL starts here.
size_t url_rule(const unsigned char* t, size_t end, size_t pos, Out& out) {
  size_t i = pos;
  while (i < end && scheme_byte(t[i])) ++i;
  if (i == pos || end - i < 3 || std::memcmp(t + i, "://", 3) != 0) return pos;
  size_t auth = i + 3;
  size_t stop = auth;
  while (stop < end && url_byte(t[stop])) ++stop;
  size_t auth_end = auth;
  while (auth_end < stop && t[auth_end] != '/' && t[auth_end] != '?' && t[auth_end] != '#')
    ++auth_end;
  size_t host = auth;
  // The last '@' before the path wins, so a password that itself contains '@' is dropped whole.
  for (size_t k = auth; k < auth_end; ++k)
    if (t[k] == '@') host = k + 1;
  out.put(t + pos, auth - pos);
  out.put(t + host, auth_end - host);
  if (auth_end < stop) {
    out.put("/");
    out.put(kCut);
  }
  return stop;
}

size_t email_rule(const unsigned char* t, size_t end, size_t pos, Out& out) {
  size_t i = pos;
  auto local = [](unsigned char c) {
    return is_letter(c) || is_digit(c) || c == '%' || c == '+' || c == '.' || c == '_' || c == '-';
  };
  while (i < end && local(t[i])) ++i;
  if (i == pos || i >= end || t[i] != '@') return pos;
  size_t d = i + 1;
  size_t k = d;
  size_t last_dot = 0;
  bool dot = false;
  while (k < end && (is_letter(t[k]) || is_digit(t[k]) || t[k] == '.' || t[k] == '-')) {
    if (t[k] == '.' && k > d) {
      dot = true;
      last_dot = k;
    }
    ++k;
  }
  if (!dot || last_dot + 1 >= k) return pos;
  out.put("<email>");
  return k;
}

size_t bearer_rule(const unsigned char* t, size_t end, size_t pos, Out& out) {
  if (!starts_ci(t + pos, end - pos, "bearer ") || end - pos < 8) return pos;
  // Keeps the seven bytes of the word and its space as they were typed: "Bearer abc, x" becomes
  // "Bearer <cut>, x".
  out.put(t + pos, 7);
  out.put(kCut);
  size_t i = pos + 7;
  while (i < end && t[i] != ' ' && t[i] != '"' && t[i] != '\'' && t[i] != ',') ++i;
  return i;
}

size_t long_token_rule(const unsigned char* t, size_t end, size_t pos, Out& out) {
  size_t i = pos;
  bool digit = false, letter = false, slash = false, lower = false, upper = false;
  for (; i < end; ++i) {
    unsigned char c = t[i];
    if (is_digit(c)) {
      digit = true;
    } else if (is_letter(c)) {
      letter = true;
      (c >= 'a' ? lower : upper) = true;
    } else if (c == '/') {
      slash = true;
    } else if (c != '+' && c != '=' && c != '_' && c != '-') {
      break;
    }
  }
  size_t n = i - pos;
  // Requiring both a digit and a letter spares long plain words and long numbers.
  if (n < 32 || !digit || !letter) return pos;
  // A run with a slash may be an ordinary path, so it must be at least 40 long and mix upper and
  // lower case before it counts as a token.
  if (slash && (n < 40 || !lower || !upper)) return pos;
  out.put(kCut);
  return i;
}

// A key matches only when its separator follows, so "credentials=" fails on "credential" and is
// caught by the next entry. Entries must be in lower case for starts_ci.
constexpr std::string_view kKeysSkipValue[] = {
    "token",   "secret",  "password",    "passwd",     "passphrase", "pwd",         "apikey",
    "api_key", "api-key", "private_key", "privatekey", "credential", "credentials", "signature"};
constexpr std::string_view kKeysEndLine[] = {"authorization", "cookie"};

// Where the value after `key` at pos starts, or 0 when the key has no separator and value there.
size_t key_value_start(const unsigned char* t, size_t end, size_t pos, std::string_view key) {
  // Accepts plain, quoted and backslash-quoted keys. For the text token": "abc" at position 0, the
  // quote is at 5, the colon at 6 and the value starts at 8. A match lies beyond the key, so 0 is
  // free to mean none.
  if (!starts_ci(t + pos, end - pos, key)) return 0;
  size_t q = pos + key.size();
  if (q < end && t[q] == '\\') ++q;
  if (q < end && (t[q] == '"' || t[q] == '\'')) ++q;
  while (q < end && t[q] == ' ') ++q;
  if (q >= end || (t[q] != ':' && t[q] != '=')) return 0;
  ++q;
  while (q < end && t[q] == ' ') ++q;
  return q < end ? q : 0;
}

// Finds the end of the value at q, which must be below end. A quoted value runs through its
// closing quote, or to the end of the line if it is never closed; a bare one stops before a space
// or punctuation.
size_t skip_value(const unsigned char* t, size_t end, size_t q) {
  unsigned char c = t[q];
  if (c == '"' || c == '\'') {
    // A backslash skips the byte after it, so an escaped quote does not end the value. That step
    // can pass end, hence the check before returning.
    size_t i = q + 1;
    while (i < end && t[i] != c) i += (t[i] == '\\') ? 2 : 1;
    return i < end ? i + 1 : end;
  }
  if (c == '\\' && q + 1 < end && t[q + 1] == '"') {
    size_t i = q + 2;
    while (i < end && t[i] != '"') ++i;
    return i < end ? i + 1 : end;
  }
  size_t i = q;
  while (i < end && !std::strchr(" \"&),;]}", t[i])) ++i;
  return i;
}

// The key rule. `ends_line` is set for a key after which nothing of the line is kept.
size_t key_rule(const unsigned char* t, size_t end, size_t pos, Out& out, bool& ends_line) {
  for (std::string_view key : kKeysSkipValue) {
    size_t q = key_value_start(t, end, pos, key);
    if (!q) continue;
    out.put(t + pos, q - pos);
    out.put(kCut);
    return skip_value(t, end, q);
  }
  for (std::string_view key : kKeysEndLine) {
    size_t q = key_value_start(t, end, pos, key);
    if (!q) continue;
    out.put(t + pos, q - pos);
    out.put(kCut);
    // These headers can hold several values with spaces and commas between them, so no end of the
    // value is looked for and the rest of the line goes.
    ends_line = true;
    return end;
  }
  return pos;
}

// User folders: \Users\NAME and /Users/NAME as on other systems, /home/NAME here.
size_t user_folder_rule(const unsigned char* t, size_t end, size_t pos, Out& out) {
  unsigned char sep = t[pos];
  if (sep != '\\' && sep != '/') return pos;
  size_t word = 0;
  if (starts_ci(t + pos + 1, end - pos - 1, "users"))
    word = 5;
  else if (sep == '/' && starts_ci(t + pos + 1, end - pos - 1, "home"))
    word = 4;
  // The separator after the word must be the same as the one before it, so "/homework" and
  // "/users\x" do not match.
  if (!word || pos + 1 + word >= end || t[pos + 1 + word] != sep) return pos;
  // Takes repeated separators, as in paths whose backslashes were doubled. "/home/NAME/x" becomes
  // "/home/<cut>/x".
  size_t i = pos + 1 + word;
  while (i < end && t[i] == sep) ++i;
  out.put(t + pos, i - pos);
  size_t name = i;
  while (i < end && t[i] != ' ' && t[i] != '"' && t[i] != '/' && t[i] != '\\') ++i;
  if (i > name) out.put(kCut);
  return i;
}

// Steps back over continuation bytes to the last lead byte and drops that character if it is
// incomplete. For 'a' E2 82 the lead asks for 3 bytes and has 2, so 1 is returned.
size_t trim_partial_utf8(const char* buf, size_t n) {
  if (n == 0) return 0;
  size_t lead = n;
  while (lead > 0 && (static_cast<unsigned char>(buf[lead - 1]) & 0xC0) == 0x80) --lead;
  if (lead == 0) return 0;
  unsigned char c = static_cast<unsigned char>(buf[lead - 1]);
  size_t need = c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : c >= 0xC0 ? 2 : 1;
  size_t have = n - (lead - 1);
  if (c < 0xC0) return n;  // no lead byte: nothing to complete
  return have < need ? lead - 1 : n;
}

}  // namespace

size_t redact_log_line(const char* text, size_t length, char* buf, size_t capacity) {
  if (!text || !buf || capacity == 0) return 0;
  const unsigned char* t = reinterpret_cast<const unsigned char*>(text);
  // These lines are dropped whole: 0 tells the caller that there is nothing to write.
  if (starts_ci(t, length, "[core trace]") || starts_ci(t, length, "[core debug]")) return 0;
  size_t end = length < kLogTextMost ? length : kLogTextMost;
  Out out{buf, capacity};
  size_t pos = 0;
  bool word_start = true;
  bool ends_line = false;
  while (pos < end && !out.full) {
    size_t next = pos;
    // These rules match from the start of a run, so trying them inside a word would mask the tail
    // of something already passed over.
    if (word_start) {
      next = url_rule(t, end, pos, out);
      if (next == pos) next = email_rule(t, end, pos, out);
      if (next == pos) next = bearer_rule(t, end, pos, out);
      if (next == pos) next = long_token_rule(t, end, pos, out);
    }
    // Tried at every position, so a key at the end of a longer name is found too: in
    // "access_token=x" it matches at "token".
    if (next == pos) next = key_rule(t, end, pos, out, ends_line);
    if (ends_line) break;
    if (next == pos) next = user_folder_rule(t, end, pos, out);
    if (next != pos) {
      pos = next;
      // After a replacement, a new word starts unless the next byte would continue one.
      word_start = pos >= end || !is_word(t[pos]);
      continue;
    }
    unsigned char c = t[pos];
    // Control characters become spaces, so a line break inside the text cannot split one record
    // into two lines of the file.
    char put = (c < 0x20 || c == 0x7F) ? ' ' : static_cast<char>(c);
    out.put(&put, 1);
    word_start = !is_word(c);
    ++pos;
  }
  size_t n = out.used;
  // Only a cut can leave half a character at the end, so complete lines are not touched.
  if (length > kLogTextMost || out.full) n = trim_partial_utf8(buf, n);
  return n;
}

std::string redacted(std::string_view text) {
  // Sized to the longest text a record can hold, then shrunk to what was written; a dropped line
  // gives an empty string.
  std::string out(kLogTextMost, '\0');
  out.resize(redact_log_line(text.data(), text.size(), out.data(), out.size()));
  return out;
}

}  // namespace ulra::os
