#pragma once

#include "view/tree.h"

namespace rovel {

// The settings sheet's last section: version, updates, diagnostics and links.
void about_section(ulra::View body);

}  // namespace rovel
