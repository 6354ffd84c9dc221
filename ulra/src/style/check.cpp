/*
 * Reports broken style rules. style_check_nonneg words a message and passes it to style_report,
 * which stops the program in strict mode and otherwise prints and keeps it. g_reports holds the
 * messages in order and g_seen tells repeats; style_reports_clear empties both, so a message can
 * be reported again.
 */
#include "style/check.h"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <unordered_set>

namespace ulra {
namespace {

bool g_strict = false;
std::vector<std::string> g_reports;
std::unordered_set<std::string> g_seen;

void write_place(FILE* out, const std::source_location& where) {
  std::fprintf(out, "  at %s:%u:%u\n", where.file_name(), unsigned(where.line()),
               unsigned(where.column()));
}

}  // namespace

void set_style_strict(bool strict) { g_strict = strict; }
const std::vector<std::string>& style_reports() { return g_reports; }
void style_reports_clear() {
  g_reports.clear();
  g_seen.clear();
}

void style_report(const std::string& message, const std::source_location& where) {
  if (g_strict) {
    std::fprintf(stderr, "%s\n", message.c_str());
    write_place(stderr, where);
    std::fprintf(stderr, "%s\n", message.c_str());
    std::fflush(stderr);
    std::abort();
  }
  // Only the text is compared: the same message from another place is dropped, and the first place
  // is the one printed.
  if (!g_seen.insert(message).second) return;
  g_reports.push_back(message);
  std::fprintf(stderr, "%s\n", message.c_str());
  write_place(stderr, where);
}

std::string style_number_text(double x) {
  if (std::isnan(x)) return "nan";
  if (std::isinf(x)) return x < 0 ? "-inf" : "inf";
  char buf[40];
  // The shortest form that reads back to the same double takes at most 24 characters, so it fits
  // in buf.
  auto res = std::to_chars(buf, buf + sizeof buf, x);
  return std::string(buf, res.ptr);
}

double style_check_nonneg(double x, std::string_view kind, const std::source_location& where) {
  if (x >= 0) return x;
  style_report("style: " + std::string(kind) + " Exact(" + style_number_text(x) + ") is below 0",
               where);
  return 0;
}

}  // namespace ulra
