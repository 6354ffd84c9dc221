#pragma once
// The viewer run on a data folder with a drive script, its window read back from the X server
// while the script waits: the script says where it stands with "log NAME" and waits with
// "done NAME" until the test has looked.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "../save/viewer_run.h"
#include "pixel_readback.h"

namespace viewer_screen {

using pixel_readback::Picture;
using pixel_readback::Rect;

struct Run {
  std::string dir;  // the run's own folder: output, done reports, shots
  viewer_run::Viewer viewer;
  pixel_readback::Screen screen;
  unsigned long window = 0;

  // Starts the viewer on `data` with the script; `env` wins over the defaults. The recording
  // dot rests: its pulses keep a fresh window changing while the test waits for it to stand
  // still.
  bool start(const std::string& data, const std::string& script,
             const std::vector<std::string>& env = {}) {
    (void)std::system(("mkdir -p '" + dir + "/done'").c_str());
    std::vector<std::string> e = env;
    for (std::string v :
         {"ROVEL_ROOT=" + data, std::string("ROVEL_NO_RECORDER=1"),
          std::string("ROVEL_STILL_DOT=1"), std::string("SDL_AUDIODRIVER=dummy"),
          "ULRA_DRIVE=" + script, "ULRA_SHOT_DIR=" + dir, "ULRA_DONE_DIR=" + dir + "/done",
          "ULRA_APP_ID=rovel-pixels-" + std::to_string(::getpid())}) {
      const std::string name = v.substr(0, v.find('=') + 1);
      bool given = false;
      for (const std::string& x : env) given = given || x.rfind(name, 0) == 0;
      if (!given) e.push_back(v);
    }
    viewer = viewer_run::start(VIEWER_PATH, dir + "/viewer.out", e);
    return viewer.pid > 0;
  }
  std::string out() const { return viewer.out(); }
  // Waits until the script logged "log NAME", up to the test's deadline; false when it ended or
  // failed first.
  bool reached(const std::string& name) { return reached(name, standin::patience_left_s()); }
  bool reached(const std::string& name, double seconds) {
    const std::string line = "DRIVE LOG " + name + "\n";
    bool ended = false;
    bool ok = viewer_run::wait_for(
        [&] {
          const std::string o = out();
          ended = o.find("DRIVE FAIL") != std::string::npos ||
                  o.find("DRIVE PASS") != std::string::npos;
          return o.find(line) != std::string::npos || ended;
        },
        seconds);
    return ok && out().find(line) != std::string::npos;
  }
  // Lets a script waiting at "done NAME" go on.
  void go(const std::string& name) {
    std::ofstream(dir + "/done/." + name) << "ok\n";
    ::rename((dir + "/done/." + name).c_str(), (dir + "/done/" + name).c_str());
  }
  bool find_window() {
    if (!window) window = screen.find_window("Glintrove", viewer.pid);
    return window != 0;
  }
  // The window as the screen shows it once it stands still.
  // A read that fails (the window not yet listed, or resized while it was read) is tried again.
  bool read_still(Picture& p) {
    return viewer_run::wait_for(
        [&] { return find_window() && screen.read_settled(window, p, 150, 15000); });
  }
  int finish(std::string& text) { return viewer_run::finish(viewer, text); }
};

}  // namespace viewer_screen
