// A log arriving in arbitrary pieces: the lines taken plus the partial rest always give
// back exactly the bytes read, and each line goes through the line parsers.
#include "rovel/store/log_lines.h"

#include "native/files/files.h"

#include "json/json.h"

#include <cstdint>
#include <cstdlib>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 1) return 0;
  std::size_t step = 1 + data[0] % 17;
  std::string_view all(reinterpret_cast<const char*>(data) + 1, size - 1);
  rovel::LogTail tail;
  std::string joined;
  for (std::size_t at = 0; at < all.size(); at += step) {
    for (const std::string& line : rovel::take_log_lines(tail, all.substr(at, step))) {
      joined += line;
      joined += '\n';
      if (auto v = ulra::parse_json(line); v && v->is_object()) {
        (void)v->find_number("at");
        if (auto* app = v->find_string("app")) (void)rovel::native::wide_from_utf8z(app->text);
      }
    }
  }
  joined += tail.partial;
  if (joined != all) std::abort();
  return 0;
}
