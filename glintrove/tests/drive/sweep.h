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

// A file that holds words once the run is over: the work of a press that ends the program.
struct AfterRun {
  std::string path, text;
};

struct Unseen {
  std::string name, why;
};

struct Page {
  std::string title;
  std::string reach;  // steps that bring the page up
  std::vector<Press> presses;
  std::vector<Unseen> unseen;
  // Press names and the words the program's own output holds after that press and before the
  // next: the work a press leaves only in the log (a command to a recorder that is not there).
  std::map<std::string, std::string> logged;
  // Presses that do nothing today: each is run alone and must still fail; when one passes, it
  // was mended and belongs with the presses.
  std::vector<Press> dead;
  std::string dead_why;
  std::string after;  // steps after the presses (the page's own ending)
  // Shell lines run in the run's folder before the program starts, and the environment the
  // page's program needs ("NAME=value"; the note window and the tray panel are modes of it).
  std::string setup;
  std::vector<std::string> env;
  // The last press ends the program ("ends" instead of "exit"), and what it leaves behind.
  bool ends{false};
  std::vector<AfterRun> after_run;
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
  std::string s = with_newline(page.reach) + "controls\n";
  for (const Press& p : page.presses)
    s += "log PRESS " + p.name + "\n" + tap_line(p) + with_newline(p.effect);
  s += with_newline(page.after);
  return s + (page.ends ? "ends\n" : "exit\n");
}

// One dead press alone, its effect waited for briefly (the page is reached as patiently as
// ever).
inline std::string dead_script(const Page& page, const Press& p) {
  return with_newline(page.reach) + "timeout 4000\n" + tap_line(p) + with_newline(p.effect) +
         (page.ends ? "ends\n" : "exit\n");
}

// The names every listing of the run gave (a page lists again where a press brings up
// controls of its own), in order, each once.
inline std::vector<std::string> listed_controls(const std::string& out) {
  std::vector<std::string> names;
  std::set<std::string> seen;
  std::istringstream lines(out);
  const std::string lead = "DRIVE CONTROL ";
  for (std::string line; std::getline(lines, line);) {
    if (line.rfind(lead, 0) != 0) continue;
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

// The presses whose output words are missing between their mark and the next press's.
inline std::vector<std::string> missing_output(const Page& page, const std::string& out) {
  std::vector<std::string> missing;
  size_t from = 0;
  for (size_t i = 0; i < page.presses.size(); ++i) {
    const Press& p = page.presses[i];
    auto words = page.logged.find(p.name);
    size_t at = out.find("DRIVE LOG PRESS " + p.name + "\n", from);
    if (at == std::string::npos) {
      if (words != page.logged.end()) missing.push_back(p.name);
      continue;
    }
    from = at + 1;
    size_t next = out.find("DRIVE LOG PRESS ", from);
    std::string part = out.substr(at, next == std::string::npos ? std::string::npos : next - at);
    if (words != page.logged.end() && part.find(words->second) == std::string::npos)
      missing.push_back(p.name);
  }
  return missing;
}

}  // namespace drive_test
