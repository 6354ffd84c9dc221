#pragma once
// Lengths of saved clips (MP4 movie header, GIF frame delays) and the first
// picture of an image file fitted into a box.
#include <cstdint>
#include <string>
#include <vector>

namespace rovel::native {

double clip_media_info(const std::string& path);
double mp4_media_info(const std::string& path);
double gif_media_info(const std::string& path);
std::vector<uint8_t> decode_image_fit(const std::string& path, int max_w, int max_h);

}  // namespace rovel::native
