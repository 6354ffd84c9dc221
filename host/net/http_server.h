#pragma once
// A small HTTP/1.1 server on the loopback address only. Each connection carries one request,
// handed to a callback as JSON on the one task thread; the callback answers through
// http_send_response, and the connection closes after the answer.
#include <cstddef>
#include <cstdint>
#include <string>

namespace ulra::os {

// Called on the task thread; a last call with no JSON (nullptr, 0) when the server stops.
using HttpRequestFn = void (*)(uint64_t user, const char* json, size_t json_length,
                               const uint8_t* body, size_t body_length);

struct HttpPair {
  const char* name;
  const char* value;
};

inline constexpr size_t kHttpHeadMost = 65536;
inline constexpr size_t kHttpBodyMost = 1000000;
inline constexpr int kHttpConnectionsMost = 16;

// The server id, or 0 with the reason in `error` (cut to its capacity).
int32_t http_server_start(const char* address, int port, HttpRequestFn callback, uint64_t user,
                          int* port_out, char* error, size_t error_capacity);
void http_send_response(int32_t server, int32_t request, int status, const HttpPair* pairs,
                        size_t pair_count, const uint8_t* body, size_t body_length);
void http_server_stop(int32_t server);

// The request head (request line, headers and the blank line) as the request JSON from the key
// "method" on, without its closing brace; false when it is not a request.
struct HttpHead {
  std::string json;
  int64_t content_length = 0;
};
bool http_parse_head(const char* head, size_t length, HttpHead& out);

// The whole answer as it goes out.
std::string http_response_text(int status, const HttpPair* pairs, size_t pair_count,
                               const uint8_t* body, size_t body_length);

}  // namespace ulra::os
