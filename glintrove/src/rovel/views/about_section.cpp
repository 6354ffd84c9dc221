#include "rovel/views/about_section.h"

namespace rovel {

void about_section(ulra::View) {}

}  // namespace rovel
