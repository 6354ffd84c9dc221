// The title bar's window buttons under a window manager, pressed from outside as a user's
// clicks come: a window maximised, minimised and brought back is restored by the first press
// on its restore button, and the button then offers to maximise again.
#include "drive_fixture.h"

#include <cstdio>
#include <memory>
#include <thread>

namespace {

using namespace drive_test;

// What an X tool prints.
std::string x_tool(const std::string& cmd) {
  std::unique_ptr<FILE, int (*)(FILE*)> p(::popen(cmd.c_str(), "r"), ::pclose);
  std::string out;
  char buf[256];
  while (p && std::fgets(buf, sizeof buf, p.get())) out += buf;
  return out;
}

struct WindowManagerDrive : DriveViewer {
  pid_t manager = -1;
  void SetUp() override {
    DriveViewer::SetUp();
    if (IsSkipped()) return;
    if (std::system("command -v openbox > /dev/null && command -v xdotool > /dev/null && "
                    "command -v xprop > /dev/null") != 0)
      GTEST_SKIP() << "needs openbox, xdotool and xprop";
    manager = ::fork();
    if (manager == 0) {
      ::execlp("openbox", "openbox", "--sm-disable", static_cast<char*>(nullptr));
      ::_exit(127);
    }
    ASSERT_TRUE(standin::wait_for([] {
      return x_tool("xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null").find("window id") !=
             std::string::npos;
    })) << "openbox did not start";
  }
  void TearDown() override {
    if (manager > 0) {
      ::kill(manager, SIGTERM);
      ::waitpid(manager, nullptr, 0);
    }
    DriveViewer::TearDown();
  }
  // Tells the script's "done NAME" what came of a step.
  void report(const std::string& name, const std::string& text) {
    std::ofstream(dir + "/done/." + name) << text << "\n";
    ::rename((dir + "/done/." + name).c_str(), (dir + "/done/" + name).c_str());
  }
};

std::string window_state(const std::string& window) {
  return x_tool("xprop -id " + window + " _NET_WM_STATE WM_STATE 2>/dev/null");
}
bool maximised(const std::string& window) {
  std::string s = window_state(window);
  return s.find("_NET_WM_STATE_MAXIMIZED_VERT") != std::string::npos &&
         s.find("_NET_WM_STATE_MAXIMIZED_HORZ") != std::string::npos;
}
int window_width(const std::string& window) {
  std::string g = x_tool("xdotool getwindowgeometry --shell " + window + " 2>/dev/null");
  size_t at = g.find("WIDTH=");
  return at == std::string::npos ? 0 : std::atoi(g.c_str() + at + 6);
}
// A click on the title bar at `from_right` points left of the window's right edge.
void click_title_bar(const std::string& window, int from_right) {
  std::system(("xdotool mousemove --window " + window + " " +
               std::to_string(window_width(window) - from_right) + " 20 click 1")
                  .c_str());
}

TEST_F(WindowManagerDrive, AWindowMaximisedMinimisedAndBroughtBackIsRestoredByTheFirstPress) {
  struct Case {
    const char *language, *paused, *maximise;
  } cases[] = {{"en", "Paused", "Maximize"}, {"zh_CN", "已暂停", "最大化"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.language);
    std::system(("rm -rf '" + dir + "/done'; mkdir -p '" + dir + "/done'").c_str());
    extra_env = {std::string("LANGUAGE=") + c.language};
    std::atomic<bool> stop{false};
    std::string failed;
    // The window buttons are the last three 46-point boxes: minimise, maximise, close.
    std::thread user([&] {
      std::string window;
      auto fail = [&](const std::string& why, const std::string& step) {
        failed = why + " (" + window_state(window) + ")";
        report(step, failed);
      };
      standin::wait_for([&] {
        if (stop) return true;
        if (read(dir + "/viewer.out").find("DRIVE ok until") == std::string::npos) return false;
        window = x_tool("xdotool search --onlyvisible --name Glintrove 2>/dev/null | head -1");
        while (!window.empty() && window.back() == '\n') window.pop_back();
        return !window.empty();
      });
      if (stop) return;
      click_title_bar(window, 69);
      if (!standin::wait_for([&] { return stop || maximised(window); }))
        return fail("the maximise button did not maximise", "restored");
      click_title_bar(window, 115);
      if (!standin::wait_for(
              [&] { return stop || window_state(window).find("Iconic") != std::string::npos; }))
        return fail("the minimise button did not minimise", "restored");
      std::system(("xdotool windowactivate " + window + " 2>/dev/null").c_str());
      if (!standin::wait_for([&] {
            return stop || window_state(window).find("window state: Normal") != std::string::npos;
          }))
        return fail("the window did not come back", "restored");
      if (!maximised(window)) return fail("the window came back not maximised", "restored");
      report("restored", "ok");
      // The script has seen the window back; one press on the restore button.
      standin::wait_for([&] {
        return stop ||
               read(dir + "/viewer.out").find("DRIVE ok done restored") != std::string::npos;
      });
      click_title_bar(window, 69);
      if (!standin::wait_for([&] { return stop || !maximised(window); }))
        return fail("the first press on the restore button left the window maximised", "normal");
      report("normal", "ok");
      // The script's press on the button, named to maximise again, maximises.
      if (!standin::wait_for([&] { return stop || maximised(window); }))
        return fail("the button named to maximise did not", "again");
      report("again", "ok");
    });
    std::string out;
    int code = run(std::string("until ") + c.paused +
                       "\ndone restored\ndone normal\ntap =" + c.maximise + "\ndone again\nexit",
                   out);
    stop = true;
    user.join();
    EXPECT_EQ(failed, "");
    EXPECT_EQ(code, 0) << out;
    EXPECT_NE(out.find("DRIVE PASS"), std::string::npos) << out;
  }
}

}  // namespace
