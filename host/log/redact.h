#pragma once
// Masks what a log line must not carry: secrets after their keys, bearer and long opaque tokens,
// e-mail addresses, the user-name part of user folders (C:\Users\NAME, /Users/NAME, /home/NAME),
// the userinfo and path of URLs. One left-to-right pass over bytes; only ASCII is interpreted.
#include <cstddef>
#include <string>
#include <string_view>

namespace ulra::os {

inline constexpr size_t kLogTextMost = 4096;

// Writes the masked line into `out` (at most `capacity` bytes); 0 means the line is dropped.
size_t redact_log_line(const char* text, size_t length, char* out, size_t capacity);

// The masked line as a string (capacity 4096), for callers without a buffer of their own.
std::string redacted(std::string_view text);

}  // namespace ulra::os
