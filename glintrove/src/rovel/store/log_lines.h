#pragma once
// Where a followed log stands, and the cutting of what was read into whole lines.

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace rovel {

// No log line of the recorder comes near this; a longer one is damage and is skipped, so a
// runaway line never has to be held whole.
inline constexpr std::size_t kMostLogLineBytes = 1 << 20;

// The unfinished last line is kept as bytes, so a character split across two reads is
// decoded only once it is whole.
struct LogTail {
  double offset{0};
  std::string head;        // the file's first bytes (at most 48) at the last read
  std::string partial;     // bytes after the last line feed
  bool skipping{false};    // the unfinished line outgrew kMostLogLineBytes: drop to its end
  std::size_t skipped{0};  // lines dropped for their length since the tail began
};

// The complete lines of the bytes read now, after the carried-over partial line; the
// remainder becomes the new partial line. Lines longer than kMostLogLineBytes are left out.
std::vector<std::string> take_log_lines(LogTail& tail, std::string_view bytes);
// The same, each line handed over as it is found, without a copy when it lies whole in
// `bytes` (a long backlog is read without a string per line).
void each_log_line(LogTail& tail, std::string_view bytes,
                   const std::function<void(std::string_view)>& on_line);

}  // namespace rovel
