#pragma once
// The framework's side of picture requests to the host: loads, PDF pages, and the pending
// requests kept until the host reports them done on a completion channel.
#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "hostapi/types.h"

namespace ulra {

constexpr int32_t kImageChannel = 1;

int32_t load_image_from(const String& source, int32_t largest_side);
int32_t load_image_from_bytes(const Bytes& bytes, int32_t largest_side, const std::string& name);
int32_t render_pdf_page_image(int32_t document, int32_t page, int32_t largest_side);
int32_t load_pdf_page_source(const String& key, int32_t largest_side);
// Digits only, within a 32-bit whole number; anything else is none.
std::optional<int32_t> parse_decimal(std::u16string_view text);
int32_t host_image_info(int32_t id, std::array<double, 4>& info);
void host_drop_image(int32_t id);

// Pending picture requests: (channel, id) with its label, until completed or dropped. Named
// apart from the runtime's pending host requests, which keep the wake table of every channel.
void picture_request_notice(int32_t channel, int32_t id, const std::string& label);
bool host_request_pending(int32_t channel, int32_t id);
std::optional<std::string> host_request_label(int32_t channel, int32_t id);
size_t host_request_count();
// The completion dispatcher reports (channel, id) done: the pending request ends and a kept
// reply closure runs (and is dropped when it answers true).
void host_request_done(int32_t channel, int32_t id);
void await_picture_reply(int32_t channel, int32_t id, std::function<bool()> closure);
// Whether the host delivers completions (its answer to the completion handler at start-up).
void set_host_delivers_completions(bool delivers);
void reset_host_requests();

// The text record of picture requests, kept by the app runtime while text recording is on:
// each request adds a JSON entry under its image id; a ready image adds its info.
struct ImageTextRecord {
  std::function<bool()> enabled;
  std::function<void(int32_t id, const std::string& json)> add;
  // The entry held for an open PDF document: its text and number.
  std::function<std::optional<std::pair<std::string, double>>(int32_t document)> document;
  std::function<void(int32_t id, const std::array<double, 4>& info)> image;
};
void set_image_text_record(ImageTextRecord record);

// FNV-1a 64-bit digest as 16 lower-case hexadecimal digits.
std::string fnv1a_hex(const Bytes& bytes);

}  // namespace ulra
