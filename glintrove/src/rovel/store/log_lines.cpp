#include "rovel/store/log_lines.h"

namespace rovel {

std::vector<std::string> take_log_lines(LogTail& tail, std::string_view bytes) {
  std::vector<std::string> lines;
  std::string text = std::move(tail.partial);
  text.append(bytes);
  std::size_t at = 0;
  for (;;) {
    std::size_t nl = text.find('\n', at);
    if (nl == std::string::npos) break;
    lines.emplace_back(text, at, nl - at);
    at = nl + 1;
  }
  tail.partial = text.substr(at);
  return lines;
}

}  // namespace rovel
