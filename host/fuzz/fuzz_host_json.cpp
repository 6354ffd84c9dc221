// The host's JSON reader on outside text (window specs, hand-over events, update feeds).
#include <cstddef>
#include <cstdint>
#include <string>

#include "host/json/host_json.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string text(reinterpret_cast<const char*>(data), size);
  ulra::os::JsonValue v;
  if (ulra::os::json_parse_text(text, v)) {
    (void)v.string_member("role");
    (void)v.number_member("w");
  }
  char out[64];
  size_t pos = 0;
  ulra::os::json_escape(text.c_str(), out, pos, sizeof out);
  return 0;
}
