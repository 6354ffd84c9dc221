#pragma once
// The standard text of a number in messages and log lines.
#include <string>

#include "hostapi/types.h"

namespace ulra {

// Integral values without a fraction; any other in the fewest digits that read back the
// same value.
std::string number_text_utf8(double v);
String number_text(double v);

}  // namespace ulra
