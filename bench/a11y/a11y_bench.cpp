// A 5,000-record accessibility tree: what the sync of one change costs against a whole rebuild,
// on the host's side (the pushed text merged into the element table, every element held by a
// client) and on the framework's side (records built and compared, the text written).
// Prints ratios: bench_a11y [rounds]
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "access/access_export.h"
#include "host/a11y/access_tree.h"
#include "hostapi/host_text.h"
#include "layout/properties.h"
#include "signals/signal.h"
#include "view/binding.h"
#include "view/tree.h"

using namespace ulra;

namespace {

// Ids are handed out depth first, so each group takes a run of 100: a group at 1 with buttons 2 to
// 100, the next at 101.
constexpr int kGroups = 50, kPerGroup = 99;  // 50 groups of 99 buttons, with the root: 5,000

double now_ms() {
  return std::chrono::duration<double, std::milli>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

// The median time of one call over rounds.
double median_ms(int rounds, const std::function<void()>& body) {
  // With an even count this takes the upper of the two middle times. An empty list has no middle
  // to read, so rounds must be at least 1; main raises it to 3 or more.
  std::vector<double> t;
  for (int i = 0; i < rounds; ++i) {
    double a = now_ms();
    body();
    t.push_back(now_ms() - a);
  }
  std::sort(t.begin(), t.end());
  return t[t.size() / 2];
}

// Writes one line of the pushed text: fields end in \x1f and the line in a newline. The literals
// are cut after \x1f wherever a digit or a letter a to f follows, because a hex escape takes in
// every hex digit after it: "\x1f10" would be read as one escape.
std::string record(int id, const std::string& role, const std::string& name,
                   const std::string& kids) {
  return "N\x1f" + std::to_string(id) + "\x1f" + role + "\x1f\x1f" + "10\x1f" + "20\x1f" +
         "36\x1f" + "32\x1f" + name + "\x1f\x1f\x1f\x1f\x1f\x1f" + "af\x1f" +
         std::to_string(id + 1000000) + "\x1f" + kids + "\n";
}

void host_sync(int rounds) {
  std::string full =
      "T\x1f"
      "1\x1f"
      "0\n";
  std::string root_kids;
  std::vector<std::string> groups;
  int id = 1;
  for (int g = 0; g < kGroups; ++g) {
    int gid = id++;
    if (g) root_kids += ",";
    root_kids += std::to_string(gid);
    std::string kids, buttons;
    for (int b = 0; b < kPerGroup; ++b) {
      int bid = id++;
      if (b) kids += ",";
      kids += std::to_string(bid);
      buttons += record(bid, "Button", "Button " + std::to_string(bid), "");
    }
    // The group's own record goes in ahead of its buttons, and the root's ahead of all groups, so
    // in the text a parent always comes before its children.
    groups.push_back(record(gid, "Group", "Group", kids) + buttons);
  }
  full += record(0, "Group", "", root_kids);
  for (const std::string& g : groups) full += g;

  os::a11y::AccessTree tree;
  // Work given to the first hook is dropped unrun and raised events are thrown away, so neither
  // adds to the times.
  tree.set_hooks(
      {[](std::function<void()>) {}, [] { return true; }, [](os::a11y::RaisedEvents) {}});
  tree.push(full);
  // id now stands one past the last number used, so this loop reaches the root at 0 and every
  // group and button.
  for (int i = 0; i < id; ++i) tree.hand_out(i);
  std::printf("host table: %zu elements\n", tree.size());
  double whole = median_ms(rounds, [&] {
    tree.push(full);
    for (int i = 0; i < id; ++i) tree.hand_out(i);
  });
  double hand_only = median_ms(rounds, [&] {
    for (int i = 0; i < id; ++i) tree.hand_out(i);
  });
  whole -= hand_only;  // a whole rebuild is the push; handing out again is the client's
  int flip = 0;
  // Record 42 lies in the first group. The name alternates Pause, Play, Pause, so each push
  // differs from the one before; a constant name would time an unchanged record after the first
  // round.
  double one = median_ms(rounds, [&] {
    std::string name = (flip++ & 1) ? "Play" : "Pause";
    tree.push(
        "T\x1f"
        "0\x1f"
        "0\n" +
        record(42, "Button", name, ""));
  });
  std::printf("host sync, one change / whole rebuild: %.6f (target <= 0.05)\n", one / whole);
}

void framework_export(int rounds) {
  Tree t;
  t.set_size(1200, 800, 0.0);
  Signal<int> label(0);
  std::vector<View> buttons;
  for (int g = 0; g < kGroups; ++g) {
    t.root_view().child([&](View gv) {
      set_says(gv,
               SaysRecord::make(1, u"Group", u"", u"", std::nullopt, std::nullopt, -1, -1, -1, {}));
      for (int b = 0; b < kPerGroup; ++b) {
        View v = gv.child([&](View bv) {
          // A single button is bound to the signal and the rest hold fixed records, so a write to
          // label alters one name. The binding runs again in later frames, when g and b are gone;
          // label is the only local it may use.
          if (g == 0 && b == 0) {
            set_says(bv, Live<std::shared_ptr<const SaysRecord>>([&] {
                       return SaysRecord::make(2, label.get() & 1 ? u"Pause" : u"Play", u"", u"",
                                               std::nullopt, std::nullopt, -1, -1, -1, {});
                     }));
          } else {
            set_says(bv, SaysRecord::make(2, u"Button", u"", u"", std::nullopt, std::nullopt, -1,
                                          -1, -1, {}));
          }
          set_width(bv, std::optional<double>(36.0));
          set_height(bv, std::optional<double>(32.0));
          bv.on_press([] {});
        });
        buttons.push_back(v);
      }
    });
  }
  t.frame(0);
  AccessExportState state;
  AccessFrame f;
  f.listening = true;
  f.tree = &t;
  f.width = 1200;
  f.height = 800;
  // Each send overwrites this, so the length printed at the end belongs to the one-change texts,
  // not to the full export.
  size_t sent = 0;
  auto send = [&](const String& s) { sent = s.size(); };
  export_accessibility_frame(state, f, send);
  std::printf("framework export: %zu records\n", state.records.size());
  double whole = median_ms(rounds, [&] {
    // Set within the timed body so that every round asks for the full text again.
    state.resend = true;
    export_accessibility_frame(state, f, send);
  });
  double one = median_ms(rounds, [&] {
    // Adding one flips the parity, and with it the name. The tree's frame is timed here too,
    // though not in the full export, so the ratio charges it to the change.
    label.set(label.untracked() + 1);
    t.frame(0);
    export_accessibility_frame(state, f, send);
  });
  std::printf("framework export, one change / full export: %.4f (last text %zu chars)\n",
              one / whole, sent);
}

}  // namespace

int main(int argc, char** argv) {
  // atoi gives 0 for text that is no number, which becomes 3 rounds. The default of 41 is odd and
  // has a true middle.
  int rounds = argc > 1 ? std::max(3, std::atoi(argv[1])) : 41;
  host_sync(rounds);
  framework_export(rounds);
  return 0;
}
