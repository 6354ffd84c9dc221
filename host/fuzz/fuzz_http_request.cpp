// The loopback server's request head parser on outside bytes; what it writes must be JSON the
// host's reader takes.
#include <cstddef>
#include <cstdint>
#include <string>

#include "host/json/host_json.h"
#include "host/net/http_server.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string text(reinterpret_cast<const char*>(data), size);
  size_t end = text.find("\r\n\r\n");
  if (end == std::string::npos) return 0;
  ulra::os::HttpHead head;
  if (ulra::os::http_parse_head(text.data(), end + 4, head)) {
    ulra::os::JsonValue v;
    if (!ulra::os::json_parse_text("{\"request\":1," + head.json + "}", v) || v.kind != 'o')
      __builtin_trap();
    if (head.content_length < 0) __builtin_trap();
  }
  return 0;
}
