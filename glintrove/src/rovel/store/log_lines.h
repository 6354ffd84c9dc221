#pragma once
// Where a followed log stands, and the cutting of what was read into whole lines.

#include <string>
#include <string_view>
#include <vector>

namespace rovel {

// The unfinished last line is kept as bytes, so a character split across two reads is
// decoded only once it is whole.
struct LogTail {
  double offset{0};
  std::string head;     // the file's first bytes (at most 48) at the last read
  std::string partial;  // bytes after the last line feed
};

// The complete lines of the bytes read now, after the carried-over partial line; the
// remainder becomes the new partial line.
std::vector<std::string> take_log_lines(LogTail& tail, std::string_view bytes);

}  // namespace rovel
