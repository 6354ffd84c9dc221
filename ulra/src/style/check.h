#pragma once
// Value checks of style tokens. A value that breaks a token's rule is usually
// computed (a width less an inset, a cast), so it is reported once per distinct
// message and clamped; only the strict mode stops the program on it.
#include <source_location>
#include <string>
#include <string_view>
#include <vector>

namespace ulra {

// The value x when x >= 0; otherwise reports "style: <kind> Exact(x) is below 0"
// and gives 0 (NaN included).
double style_check_nonneg(double x, std::string_view kind,
                          const std::source_location& where = std::source_location::current());

// Reports a broken style rule once per distinct message (with its source place);
// stops the program instead in the strict mode.
void style_report(const std::string& message,
                  const std::source_location& where = std::source_location::current());

// Strict mode: broken style rules stop the program (tests and test hosts).
void set_style_strict(bool strict);

// The distinct messages reported so far, oldest first.
const std::vector<std::string>& style_reports();
void style_reports_clear();

// The system's default text form of a Double in messages ("2", "0.5", "-8", "nan").
std::string style_number_text(double x);

}  // namespace ulra
