#pragma once
// Programming-error checks: the message and the place of the failed check are
// written out and the process ends. They guard the program's own code, never input.
#include <source_location>
#include <string>
#include <string_view>

namespace ulra {

// A source place as text: path, colon, start line and column, hyphen, end line and
// column, at sign and module. The path is relative to the source tree and the module
// is its first folder ("ulra", "zq", "glintrove", ...).
std::string source_place_text(const std::source_location& where);

[[noreturn]] void fatal_error(std::string_view message,
                              const std::source_location& where = std::source_location::current());

}  // namespace ulra
