#pragma once

#include <string>
#include <string_view>

namespace ulra {

// A line of script or report text without the spaces, tabs and carriage returns at its ends.
std::string trim_line(std::string_view text);

}  // namespace ulra
