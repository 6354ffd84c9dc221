/*
 * Cuts the bytes of successive reads into whole lines and carries the unfinished end in the tail:
 * reading "ab\ncd" and then "ef\n" gives "ab", then "cdef".
 */
#include "rovel/store/log_lines.h"

namespace rovel {

void each_log_line(LogTail& tail, std::string_view bytes,
                   const std::function<void(std::string_view)>& on_line) {
  std::size_t at = 0;
  for (;;) {
    std::size_t nl = bytes.find('\n', at);
    if (nl == std::string_view::npos) break;
    std::string_view piece = bytes.substr(at, nl - at);
    at = nl + 1;
    if (tail.skipping || tail.partial.size() + piece.size() > kMostLogLineBytes) {
      // The line feed just found ends the over-long line, so it is counted once and the next line
      // is taken normally.
      tail.skipping = false;
      ++tail.skipped;
      tail.partial.clear();
      continue;
    }
    if (tail.partial.empty()) {
      on_line(piece);  // whole inside what was read: no copy
      continue;
    }
    tail.partial.append(piece);
    std::string line = std::move(tail.partial);
    tail.partial.clear();
    // The view points into a local string, so on_line must copy whatever it wants to keep.
    on_line(line);
  }
  std::string_view rest = bytes.substr(at);
  if (tail.skipping) return;
  if (tail.partial.size() + rest.size() > kMostLogLineBytes) {
    tail.skipping = true;
    std::string().swap(tail.partial);
  } else {
    tail.partial.append(rest);
  }
}

std::vector<std::string> take_log_lines(LogTail& tail, std::string_view bytes) {
  std::vector<std::string> lines;
  each_log_line(tail, bytes, [&](std::string_view line) { lines.emplace_back(line); });
  return lines;
}

}  // namespace rovel
