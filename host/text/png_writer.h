#pragma once
// Text shots as PNG files through the framework's own writer, written to a temporary name in
// the same folder and renamed over the target.
#include <cstddef>
#include <cstdint>
#include <string>

namespace ulra::os {

bool write_png_rgba(const std::string& path, int32_t width, int32_t height, const uint8_t* rgba,
                    size_t stride);

}  // namespace ulra::os
