#pragma once
// A press on every control of a page: the page is brought up, the driver lists every control
// on screen that a press reaches ("controls"), and each is pressed once and followed by the
// steps that hold only when the press did its work (a state on screen, a layer, a file, the
// clipboard) and that put the page back for the next press. A listed control that the page's
// table neither presses nor names with the reason its effect cannot be seen fails the sweep.
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace drive_test {

// A name as the listing gives it; "re:" before a pattern names every control whose name it
// matches whole (words that change with the data, as a tick's time).
struct Press {
  std::string name;    // as the listing names it
  std::string tap;     // the driver's target ("tap TARGET"); empty: "=" + name
  std::string effect;  // steps that see the effect and put the page back
};

struct Unseen {
  std::string name, why;
};

struct Page {
  std::string title;
  std::string reach;  // steps that bring the page up
  std::vector<Press> presses;
  std::vector<Unseen> unseen;
  // Presses that do nothing today: each is run alone and must still fail; when one passes, it
  // was mended and belongs with the presses.
  std::vector<Press> dead;
  std::string dead_why;
  std::string after;  // steps after the presses (the page's own ending)
};

// "xy X Y" taps a point, "tap1 TARGET" the topmost of its matches; anything else is a target.
inline std::string tap_line(const Press& p) {
  if (p.tap.rfind("xy ", 0) == 0) return "tapxy " + p.tap.substr(3) + "\n";
  if (p.tap.rfind("tap1 ", 0) == 0) return p.tap + "\n";
  return "tap " + (p.tap.empty() ? "=" + p.name : p.tap) + "\n";
}

inline std::string with_newline(const std::string& s) {
  return s.empty() || s.back() == '\n' ? s : s + "\n";
}

// The sweep's script of a page: reach, list, press each in turn.
inline std::string sweep_script(const Page& page) {
  std::string s = "timeout 60000\n" + with_newline(page.reach) + "controls\n";
  for (const Press& p : page.presses)
    s += "log PRESS " + p.name + "\n" + tap_line(p) + with_newline(p.effect);
  s += with_newline(page.after);
  return s + "exit\n";
}

// One dead press alone, its effect waited for briefly.
inline std::string dead_script(const Page& page, const Press& p) {
  return "timeout 60000\n" + with_newline(page.reach) + "timeout 4000\n" + tap_line(p) +
         with_newline(p.effect) + "exit\n";
}

// The names the first listing gave, in order, each once.
inline std::vector<std::string> listed_controls(const std::string& out) {
  std::vector<std::string> names;
  std::set<std::string> seen;
  std::istringstream lines(out);
  const std::string lead = "DRIVE CONTROL ";
  bool listing = false;
  for (std::string line; std::getline(lines, line);) {
    if (line.rfind(lead, 0) != 0) {
      if (listing) break;
      continue;
    }
    listing = true;
    std::string name = line.substr(lead.size());
    size_t at = name.rfind(" at ");
    if (at != std::string::npos) name = name.substr(0, at);
    if (seen.insert(name).second) names.push_back(name);
  }
  return names;
}

inline bool names(const std::string& entry, const std::string& name) {
  if (entry.rfind("re:", 0) == 0) return std::regex_match(name, std::regex(entry.substr(3)));
  return entry == name;
}

// The listed controls the page's table leaves out.
inline std::vector<std::string> unswept(const Page& page, const std::vector<std::string>& listed) {
  std::vector<std::string> known;
  for (const Press& p : page.presses) known.push_back(p.name);
  for (const Press& p : page.dead) known.push_back(p.name);
  for (const Unseen& u : page.unseen) known.push_back(u.name);
  std::vector<std::string> out;
  for (const std::string& n : listed) {
    bool found = false;
    for (const std::string& k : known) found = found || names(k, n);
    if (!found) out.push_back(n);
  }
  return out;
}

}  // namespace drive_test
