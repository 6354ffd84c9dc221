// Any bytes: the reader never crashes, and what it accepts writes out as text that reads
// back to the same value.
#include "json/json.h"

#include <cstdint>
#include <cstdlib>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  ulra::JsonReadOptions lenient;
  lenient.allow_comments = true;
  lenient.allow_trailing_commas = true;
  (void)ulra::parse_json(text, lenient);
  auto v = ulra::parse_json(text);
  if (!v) return 0;
  std::string once = ulra::write_json(*v);
  auto again = ulra::parse_json(once);
  if (!again || ulra::write_json(*again) != once) std::abort();
  return 0;
}
