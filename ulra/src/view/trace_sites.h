#pragma once
// Where nodes were made and their properties set, as short site labels, and the rule on
// bindings that read the clock: each source file has a bar of places allowed to do so.
#include <cstdint>
#include <optional>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "view/tree.h"

namespace ulra {

// "path:line:col-line:col@package" -> "package/path:line".
std::string site_label(const std::string& place);
// The label up to its last ":".
std::string site_file(const std::string& label);
bool is_test_site(const std::string& label);

struct TraceSite {
  NodeId id;
  std::string made_at;
  std::string name;
  std::vector<std::pair<std::string, std::string>> property_sites;  // (property, site label)
};

View set_name(View v, std::optional<std::string> name);
std::pair<std::string, std::string> trace_names(const Tree& t, NodeId id);
std::vector<TraceSite> trace_sites(const Tree& t, NodeId id);

void allow_clock_reads(const std::vector<std::tuple<std::string, std::string, int32_t>>& entries);
std::optional<std::string> clock_read_message(const std::string& name, const std::string& made_at,
                                              const std::vector<std::string>& places);
// Called by every clock read a binding may make. Going over a file's bar is a broken rule:
// reported once through the rule report (which raises only in the strict mode).
void check_clock_read(Tree& t, const std::string& name);
// The tree's clock read as a node is drawn: the clock-read rule looks at it first, since a
// binding that reads it runs again on every tick.
double drawn_at_tick(Tree& t);
// Where the "CLOCKREAD " lines go; standard output unless a test takes them.
void set_clock_read_sink(std::function<void(const std::string&)> sink);

}  // namespace ulra
