#include "rovel/store/log_lines.h"

namespace rovel {

std::vector<std::string> take_log_lines(LogTail& tail, std::string_view bytes) {
  std::vector<std::string> lines;
  std::size_t at = 0;
  for (;;) {
    std::size_t nl = bytes.find('\n', at);
    if (nl == std::string_view::npos) break;
    std::string_view piece = bytes.substr(at, nl - at);
    at = nl + 1;
    if (tail.skipping || tail.partial.size() + piece.size() > kMostLogLineBytes) {
      tail.skipping = false;
      ++tail.skipped;
      tail.partial.clear();
      continue;
    }
    tail.partial.append(piece);
    lines.push_back(std::move(tail.partial));
    tail.partial.clear();
  }
  std::string_view rest = bytes.substr(at);
  if (tail.skipping) return lines;
  if (tail.partial.size() + rest.size() > kMostLogLineBytes) {
    tail.skipping = true;
    std::string().swap(tail.partial);
  } else {
    tail.partial.append(rest);
  }
  return lines;
}

}  // namespace rovel
