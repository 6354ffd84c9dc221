#pragma once
// Preview frames answered at once from a cache or as "pending"; one decode
// thread works the single request slot and gives resources back when idle.
#include <cstdint>
#include <string>
#include <vector>

namespace rovel::native {

// Answer: {0} pending, {1} failed, otherwise a BMP picture.
std::vector<uint8_t> request_preview_frame(const std::string& path, const std::string& key,
                                           double time_ms, int box_w, int box_h, int crop_x,
                                           int crop_y, int crop_w, int crop_h);
std::vector<uint8_t> preview_frame_large(const std::string& path, const std::string& key,
                                         double time_ms);
std::vector<uint8_t> preview_frame_cropped(const std::string& path, const std::string& key,
                                           double time_ms, int crop_x, int crop_y, int crop_w,
                                           int crop_h);
void reset_frame_service();
// Number of decodes the thread has run (for tests).
uint64_t preview_decode_count();

}  // namespace rovel::native
