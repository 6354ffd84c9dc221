#pragma once
// UTF-8 at the host's edge, UTF-16 inside. Malformed input becomes U+FFFD; nothing is dropped.
#include <string>
#include <string_view>

#include "hostapi/types.h"

namespace ulra::host_text {

String from_utf8(std::string_view text);
std::string to_utf8(std::u16string_view text);

}  // namespace ulra::host_text
