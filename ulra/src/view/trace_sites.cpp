// Site labels, trace queries and the clock-read rule.
#include "view/trace_sites.h"

#include <algorithm>
#include <cstdio>
#include <map>
#include <set>

#include "view/binding.h"
#include "view/node_state.h"

namespace ulra {

// Splits the package off at the last "@", then cuts the rest before its second ":".
// "src/a.cpp:12:3-12:9@ulra" becomes "ulra/src/a.cpp:12". Without an "@" no prefix is added, and
// with fewer than two colons nothing is cut, so a finished label passes through unchanged.
std::string site_label(const std::string& place) {
  std::string rest = place, package;
  size_t at = place.rfind('@');
  if (at != std::string::npos) {
    rest = place.substr(0, at);
    package = place.substr(at + 1);
  }
  size_t first = rest.find(':');
  if (first != std::string::npos) {
    size_t second = rest.find(':', first + 1);
    if (second != std::string::npos) rest = rest.substr(0, second);
  }
  return package.empty() ? rest : package + "/" + rest;
}

std::string site_file(const std::string& label) {
  size_t c = label.rfind(':');
  return c == std::string::npos ? label : label.substr(0, c);
}

// Takes a label or a bare file, since site_file leaves text without a colon as it is.
// "ui/x_test.cpp:9" gives the stem "ui/x_test", which ends in "_test".
bool is_test_site(const std::string& label) {
  std::string file = site_file(label);
  size_t dot = file.rfind('.');
  std::string stem = dot == std::string::npos ? file : file.substr(0, dot);
  auto ends = [&](const std::string& s) {
    return stem.size() >= s.size() && stem.compare(stem.size() - s.size(), s.size(), s) == 0;
  };
  return ends("_test") || ends("_wbtest");
}

namespace {

// Null for a slot out of range, a dead node or one without a trace record. The pointer is borrowed
// from the node, so it must not be kept past a change to that record.
const TraceRecord* trace_of(const Tree& t, int32_t slot) {
  if (slot < 0 || slot >= t.size()) return nullptr;
  const Node& n = t.node(slot);
  if (!n.alive || !n.extra || !n.extra->trace) return nullptr;
  return &*n.extra->trace;
}

// The bars are keyed by "name file", as are the places already counted against them; said holds
// the keys already reported.
struct ClockReadTables {
  std::map<std::string, int32_t> bars;
  std::map<std::string, std::vector<std::string>> places;
  std::set<std::string> said;
  std::function<void(const std::string&)> sink;
  ClockReadTables() {
    bars["drawn_at ulra/src/ui/nav_view"] = 1;
    bars["drawn_at ulra/src/ui/nav_flat_view"] = 1;
    bars["logic_at ulra/src/ui/clock_in_binding_wbtest"] = 1;
  }
};

// One set for the whole process: trees share the bars, the counted places and the reported keys.
ClockReadTables& tables() {
  static ClockReadTables t;
  return t;
}

}  // namespace

// Passing nullopt clears the name. A node without a trace record is left alone.
View set_name(View v, std::optional<std::string> name) {
  Node* n = node_from_handle(v);
  if (n == nullptr || !n->extra || !n->extra->trace) return v;
  n->extra->trace->name = std::move(name);
  return v;
}

std::pair<std::string, std::string> trace_names(const Tree& t, NodeId id) {
  if (!t.is_live(id)) return {};
  const TraceRecord* own = trace_of(t, id.slot);
  if (own == nullptr) return {};
  std::string made = site_label(own->made_at);
  // The nearest name wins, starting with the node's own, so an unnamed node answers with its
  // closest named ancestor's.
  for (int32_t s = id.slot; s >= 0; s = t.node(s).parent) {
    const TraceRecord* r = trace_of(t, s);
    if (r != nullptr && r->name) return {made, site_label(*r->name)};
  }
  return {made, ""};
}

// Innermost first, up to the root. Transparent and untraced nodes are skipped, so the first entry
// may be an ancestor of id.
std::vector<TraceSite> trace_sites(const Tree& t, NodeId id) {
  std::vector<TraceSite> out;
  if (!t.is_live(id)) return out;
  for (int32_t s = id.slot; s >= 0; s = t.node(s).parent) {
    const Node& n = t.node(s);
    const TraceRecord* r = trace_of(t, s);
    if (r == nullptr || n.transparent) continue;
    TraceSite site{NodeId{s, n.generation},
                   site_label(r->made_at),
                   r->name ? site_label(*r->name) : std::string{},
                   {}};
    for (const auto& [slot, entry] : r->property_sites) {
      site.property_sites.emplace_back(property_name(entry.first), site_label(entry.second));
    }
    out.push_back(std::move(site));
  }
  return out;
}

// An entry replaces the bar its name and file had before; it does not add to it.
void allow_clock_reads(const std::vector<std::tuple<std::string, std::string, int32_t>>& entries) {
  for (const auto& [name, file, bar] : entries) tables().bars[name + " " + file] = bar;
}

void set_clock_read_sink(std::function<void(const std::string&)> sink) {
  tables().sink = std::move(sink);
}

std::optional<std::string> clock_read_message(const std::string& name, const std::string& made_at,
                                              const std::vector<std::string>& places) {
  std::string file = site_file(made_at);
  // Test files are exempt for "drawn_at" alone; other names there still need a bar.
  if (name == "cycle" || (name == "drawn_at" && is_test_site(file))) return std::nullopt;
  auto it = tables().bars.find(name + " " + file);
  int32_t bar = it == tables().bars.end() ? 0 : it->second;
  int32_t count = static_cast<int32_t>(places.size());
  // The place being checked counts once, whether or not it is in the list yet. With a bar of 1, a
  // first place gives 1 and passes; a second distinct one gives 2 and yields the message.
  if (std::find(places.begin(), places.end(), made_at) == places.end()) ++count;
  if (bar >= count) return std::nullopt;
  return "the time read as a node's property is worked out by its binding (ulra's "
         "src/view/clock_read): " +
         name + " in a node made at " + made_at + ", " + std::to_string(count) + " places of " +
         file + " reading it so, its bar " + std::to_string(bar) +
         ". Read it where it is drawn (View::moved_by, a look's closure) or a way through its "
         "entry (Way::shown_on, View::drawn_while, View::goes_now)";
}

void check_clock_read(Tree& t, const std::string& name) {
  int32_t slot = t.binding_node_slot;
  if (trace_of(t, slot) == nullptr) return;
  std::vector<TraceSite> sites = trace_sites(t, NodeId{slot, t.node(slot).generation});
  if (sites.empty()) return;
  const TraceSite& first = sites.front();
  ClockReadTables& tab = tables();
  std::string key = name + " " + first.made_at + " for " + first.name;
  // Each key is reported once, but the walk up the tree runs on every read. Nodes made at one
  // place under different names have separate keys, yet count as one place below.
  if (!tab.said.insert(key).second) return;
  std::string line = "CLOCKREAD " + key;
  if (tab.sink) {
    tab.sink(line);
  } else {
    std::fprintf(stdout, "%s\n", line.c_str());
    std::fflush(stdout);
  }
  std::string file_key = name + " " + site_file(first.made_at);
  std::vector<std::string>& places = tab.places[file_key];
  if (std::optional<std::string> message = clock_read_message(name, first.made_at, places)) {
    // Content can go over a bar: the rule is reported once and the program carries on.
    report_rule_at(t, first.id, *message);
  }
  if (std::find(places.begin(), places.end(), first.made_at) == places.end())
    places.push_back(first.made_at);
}

double drawn_at_tick(Tree& t) {
  check_clock_read(t, "drawn_at");
  return t.time_tick();
}

}  // namespace ulra
