/*
 * Prints a failed check's message with its place to stdout, then the message alone to stderr, and
 * aborts.
 */
#include "signals/fatal.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace ulra {

std::string source_place_text(const std::source_location& where) {
  const char* file = where.file_name();
  std::string_view path(file != nullptr ? file : "");
#ifdef ULRA_SOURCE_ROOT
  std::string_view root(ULRA_SOURCE_ROOT);
  if (path.substr(0, root.size()) == root) path.remove_prefix(root.size());
#endif
  // A compiler cache may hand the compiler paths relative to the build folder.
  while (path.substr(0, 3) == "../") path.remove_prefix(3);
  std::string_view module = path.substr(0, path.find('/'));
  if (module.size() == path.size()) module = "ulra";
  std::string line = std::to_string(where.line());
  std::string col = std::to_string(where.column());
  std::string out(path);
  out += ':';
  out += line;
  out += ':';
  out += col;
  out += '-';
  out += line;
  out += ':';
  out += col;
  out += '@';
  out += module;
  return out;
}

void fatal_error(std::string_view message, const std::source_location& where) {
  std::string place = source_place_text(where);
  // A string_view need not end in a null byte, so its length bounds the print.
  std::fprintf(stdout, "%.*s\n  at %s\n", static_cast<int>(message.size()), message.data(),
               place.c_str());
  // abort need not flush stdio buffers, so buffered text could be lost without this.
  std::fflush(stdout);
  std::fprintf(stderr, "%.*s\n", static_cast<int>(message.size()), message.data());
  std::fflush(stderr);
  std::abort();
}

}  // namespace ulra
