#pragma once
// The two value kinds every layer shares: UTF-16 text and byte blocks.
#include <cstdint>
#include <string>
#include <vector>

namespace ulra {

using String = std::u16string;
using Bytes = std::vector<uint8_t>;

}  // namespace ulra
