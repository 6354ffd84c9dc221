#pragma once
// The desktop's file-open dialog: the portal's file chooser over the session bus, else zenity.
// Blocks its caller until the user answers, so it runs on a thread of its own.
#include <cstdint>
#include <string>
#include <vector>

namespace ulra::os {

// The picture types a picture pick offers.
inline constexpr const char* kPicturePatterns[] = {"*.png",  "*.jpg",  "*.jpeg", "*.gif",
                                                   "*.webp", "*.bmp",  "*.heic", "*.heif",
                                                   "*.tif",  "*.tiff", "*.avif"};

// Mode 1 pictures, 2 any file; several files may be chosen. Nothing when cancelled or when
// no dialog could be shown.
std::vector<std::string> choose_files(int32_t mode);

// zenity's answer (paths between separators, the last followed by a line feed) as paths.
std::vector<std::string> zenity_paths(const std::string& out, char separator);

}  // namespace ulra::os
