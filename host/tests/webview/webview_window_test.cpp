// Web views with the real engine under an X server: the probe program opens views in its window
// and serves them; the test drives it on standard input and reads its lines.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <png.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <regex>
#include <string>
#include <thread>
#include <vector>

// Last: the X headers define short macros.
#include <X11/Xlib.h>
#include <X11/extensions/shape.h>

extern char** environ;
#include "tools/recorder/tests/polling.h"

namespace fs = std::filesystem;

namespace {

class Probe {
 public:
  explicit Probe(std::vector<std::string> env = {}) {
    for (char** e = environ; *e; ++e) env.emplace_back(*e);
    std::vector<char*> envp;
    for (std::string& s : env) envp.push_back(s.data());
    envp.push_back(nullptr);
    std::string path = fs::path(PROBE_DIR) / "ulra_webview_probe";
    char* argv[] = {path.data(), nullptr};
    int in[2], out[2];
    EXPECT_EQ(pipe2(in, O_CLOEXEC), 0);
    EXPECT_EQ(pipe2(out, O_CLOEXEC), 0);
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_adddup2(&fa, in[0], 0);
    posix_spawn_file_actions_adddup2(&fa, out[1], 1);
    posix_spawnattr_t attr;
    posix_spawnattr_init(&attr);
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETPGROUP);
    posix_spawnattr_setpgroup(&attr, 0);
    EXPECT_EQ(posix_spawn(&pid_, path.c_str(), &fa, &attr, argv, envp.data()), 0);
    posix_spawnattr_destroy(&attr);
    posix_spawn_file_actions_destroy(&fa);
    close(in[0]);
    close(out[1]);
    in_ = in[1];
    reader_ = std::thread([this, fd = out[0]] {
      std::string buf;
      char c[4096];
      for (ssize_t n; (n = read(fd, c, sizeof c)) > 0;) {
        buf.append(c, size_t(n));
        for (size_t nl; (nl = buf.find('\n')) != std::string::npos;) {
          std::lock_guard<std::mutex> held(m_);
          lines_.push_back(buf.substr(0, nl));
          buf.erase(0, nl + 1);
          cv_.notify_all();
        }
      }
      close(fd);
    });
  }
  ~Probe() {
    close(in_);
    kill(-pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
    reader_.join();
  }
  void say(const std::string& line) {
    std::string l = line + "\n";
    EXPECT_EQ(write(in_, l.data(), l.size()), ssize_t(l.size()));
  }
  // The first line from `from` on that matches; empty after the time-out.
  std::string wait_line(const std::string& pattern, double seconds = standin::patience_left_s(),
                        size_t from = 0, size_t* at = nullptr) {
    std::regex re(pattern);
    std::unique_lock<std::mutex> held(m_);
    std::string found;
    cv_.wait_for(held, std::chrono::duration<double>(seconds), [&] {
      for (size_t i = from; i < lines_.size(); ++i)
        if (std::regex_search(lines_[i], re)) {
          found = lines_[i];
          if (at) *at = i;
          return true;
        }
      return false;
    });
    return found;
  }
  size_t count() {
    std::lock_guard<std::mutex> held(m_);
    return lines_.size();
  }
  std::string all() {
    std::lock_guard<std::mutex> held(m_);
    std::string s;
    for (auto& l : lines_) s += l + "\n";
    return s;
  }
  pid_t pid() const { return pid_; }

 private:
  pid_t pid_ = 0;
  int in_ = -1;
  std::thread reader_;
  std::mutex m_;
  std::condition_variable cv_;
  std::vector<std::string> lines_;
};

std::string run(const std::string& command) {
  std::string out;
  FILE* p = popen(command.c_str(), "r");
  char buf[4096];
  for (size_t n; p && (n = fread(buf, 1, sizeof buf, p)) > 0;) out.append(buf, n);
  if (p) pclose(p);
  return out;
}

// The probe's processes (the engine's own among them) and where each thread waits: what a
// view that never answered was held up by.
std::string processes_of(pid_t group) {
  return run("ps -L -o pid,tid,stat,wchan:28,comm -p \"$(pgrep -d, -g " + std::to_string(group) +
             ")\" 2>&1");
}

int geometry(const std::string& xwininfo, const char* key) {
  std::smatch m;
  std::regex re(std::string(key) + ": +(-?[0-9]+)");
  return std::regex_search(xwininfo, m, re) ? std::stoi(m[1]) : -1;
}

double process_cpu_ms(pid_t pid) {
  std::ifstream f("/proc/" + std::to_string(pid) + "/stat");
  std::string s((std::istreambuf_iterator<char>(f)), {});
  std::istringstream in(s.substr(s.rfind(')') + 2));
  std::string field;
  double utime = 0, stime = 0;
  for (int i = 3; i <= 15 && in >> field; ++i) {
    if (i == 14) utime = std::stod(field);
    if (i == 15) stime = std::stod(field);
  }
  return (utime + stime) * 1000.0 / double(sysconf(_SC_CLK_TCK));
}

class WebViews : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!std::getenv("DISPLAY")) GTEST_FAIL() << "no X server: run under xvfb-run";
  }
};

}  // namespace

TEST_F(WebViews, APageTalksToTheAppAndItsPictureHasThePagesColours) {
  Probe p;
  p.say("page");
  ASSERT_NE(p.wait_line("^opened 1$"), "") << p.all();
  EXPECT_NE(p.wait_line("^view: WebView2 runtime WebKitGTK"), "");
  // The page says hello, the app answers with a script, the page's answer comes back.
  EXPECT_NE(p.wait_line(R"(^msg 1 \{"said":"hello"\}$)"), "") << p.all();
  EXPECT_NE(p.wait_line(R"(^msg 1 \{"said":"got pong"\}$)"), "") << p.all();
  EXPECT_NE(p.wait_line("^view 1: page loaded$"), "");
  p.say("command 1 21 0");
  std::string line = p.wait_line("^picture 1 ");
  ASSERT_NE(line, "") << p.all();
  std::smatch m;
  ASSERT_TRUE(std::regex_search(line, m, std::regex("^picture 1 1 (\\S+) ([0-9]+)$"))) << line;
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  ASSERT_TRUE(png_image_begin_read_from_file(&image, m[1].str().c_str()));
  image.format = PNG_FORMAT_RGBA;
  std::vector<uint8_t> px(PNG_IMAGE_SIZE(image));
  ASSERT_TRUE(png_image_finish_read(&image, nullptr, px.data(), 0, nullptr));
  fs::remove(m[1].str());
  EXPECT_EQ(image.width, 760u);  // the view's box in pixels
  size_t mid = (size_t(image.height / 2) * image.width + image.width / 2) * 4;
  EXPECT_EQ(px[mid], 0x33);
  EXPECT_EQ(px[mid + 1], 0x66);
  EXPECT_EQ(px[mid + 2], 0xcc);
}

// A shot of the window shows the page's picture in the view's cut-out, the drawing elsewhere.
TEST_F(WebViews, AWindowsShotShowsThePageWhereTheViewLies) {
  Probe p;
  p.say("page");
  ASSERT_NE(p.wait_line("^view 1: page loaded$"), "") << p.all();
  std::string path = "/tmp/webview-shot-" + std::to_string(getpid()) + ".png";
  p.say("shot " + path);
  ASSERT_NE(p.wait_line("^shot ok "), "") << p.all();
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  ASSERT_TRUE(png_image_begin_read_from_file(&image, path.c_str()));
  image.format = PNG_FORMAT_RGBA;
  std::vector<uint8_t> px(PNG_IMAGE_SIZE(image));
  ASSERT_TRUE(png_image_finish_read(&image, nullptr, px.data(), 0, nullptr));
  fs::remove(path);
  ASSERT_EQ(image.width, 800u);
  size_t mid = (size_t(image.height / 2) * image.width + image.width / 2) * 4;
  EXPECT_EQ(std::vector<int>(px.begin() + mid, px.begin() + mid + 4),
            (std::vector<int>{0x33, 0x66, 0xcc, 255}));
  size_t edge = (size_t(5) * image.width + 5) * 4;
  EXPECT_EQ(px[edge], 51);  // the window's ground
}

TEST_F(WebViews, TheViewFollowsItsBoxWhenTheWindowResizesAndAnIdleViewCostsNoFrames) {
  Probe p;
  p.say("page");
  ASSERT_NE(p.wait_line(R"(^msg 1 \{"said":"got pong"\}$)"), "") << p.all();
  p.say("xid 1");
  std::string xid = p.wait_line("^xid 1 ");
  std::smatch m;
  ASSERT_TRUE(std::regex_search(xid, m, std::regex("^xid 1 ([0-9]+) ([0-9]+)$"))) << xid;
  std::string inner = m[2];
  std::string info = run("xwininfo -id " + inner);
  EXPECT_EQ(geometry(info, "Width"), 760) << info;
  EXPECT_EQ(geometry(info, "Height"), 560) << info;
  size_t from = p.count();
  p.say("resize 1000 700");
  ASSERT_NE(
      p.wait_line("^VIEWAT 1 20.0000 20.0000 960.0000 660.0000 ", standin::patience_left_s(), from),
      "")
      << p.all();
  standin::wait_for([&] {
    info = run("xwininfo -id " + inner);
    return geometry(info, "Width") == 960;
  });
  EXPECT_EQ(geometry(info, "Width"), 960) << info;
  EXPECT_EQ(geometry(info, "Height"), 660) << info;
  // At rest: the page is drawn, nothing changes, so the app gets no frames and little time.
  std::this_thread::sleep_for(std::chrono::milliseconds(1500));
  // The count is taken before the question: an answer that comes first is not missed.
  size_t asked = p.count();
  p.say("frames");
  std::string before = p.wait_line("^frames ", standin::patience_left_s(), asked);
  double cpu0 = process_cpu_ms(p.pid());
  std::this_thread::sleep_for(std::chrono::seconds(3));
  double cpu1 = process_cpu_ms(p.pid());
  size_t at = p.count();
  p.say("frames");
  std::string after = p.wait_line("^frames ", standin::patience_left_s(), at);
  int f0 = std::stoi(before.substr(7)), f1 = std::stoi(after.substr(7));
  EXPECT_LE(f1 - f0, 1) << "frames at rest";
  EXPECT_LT(cpu1 - cpu0, 150) << "ms of CPU in 3 s at rest";
  std::printf("idle web view: %d frames and %.0f ms of the app's CPU in 3 s\n", f1 - f0,
              cpu1 - cpu0);
}

// Whether a point of the holder (its own pixels) lies in its bounding or its input shape.
bool in_shape(Display* d, unsigned long xid, int kind, int x, int y) {
  int count = 0, ordering = 0;
  XRectangle* r = XShapeGetRectangles(d, xid, kind, &count, &ordering);
  bool in = false;
  for (int i = 0; i < count && !in; ++i)
    in = r[i].x <= x && x < r[i].x + r[i].width && r[i].y <= y && y < r[i].y + r[i].height;
  if (r) XFree(r);
  return in;
}

// A hand's way there: a move near the place, a step onto it, a click. (The app's window learns
// where the pointer is from moves over it; coming back from a page's window brings none.)
void click_at(const std::string& window, int x, int y) {
  auto move = [&](int mx, int my) {
    run("xdotool mousemove --window " + window + " " + std::to_string(mx) + " " +
        std::to_string(my));
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
  };
  move(x - 5, y - 5);
  move(x, y);
  run("xdotool click 1");
}

// The view's holder is cut to the page's box with round corners, less the holes where the app
// draws over it. A press in a hole reaches the app, a press on the page reaches the page alone,
// and a view that lets the pointer through takes no press at all.
TEST_F(WebViews, CutOutsShapeTheViewAndDecideWherePressesGo) {
  Probe p;
  p.say("page");
  // The engine's first page is slow to come up on a busy machine.
  ASSERT_NE(p.wait_line(R"(^msg 1 \{"said":"got pong"\}$)", standin::patience_left_s()), "")
      << p.all();
  p.say("holes 1 100 100 200 160");
  p.say("xid 1");
  std::string xid = p.wait_line("^xid 1 ");
  std::smatch m;
  ASSERT_TRUE(std::regex_search(xid, m, std::regex("^xid 1 ([0-9]+) ([0-9]+)$"))) << xid;
  std::string outer = m[1];
  Display* d = XOpenDisplay(nullptr);
  ASSERT_NE(d, nullptr);
  unsigned long win = std::stoul(outer);
  standin::wait_for([&] { return !in_shape(d, win, ShapeBounding, 150, 130); });
  // The holder lies at the clip's corner, the window's own; the page from (20, 20), radius 6.
  struct Case {
    int x, y;
    bool in;
    const char* what;
  } cases[] = {
      {10, 10, false, "outside the page"},
      {20, 20, false, "the round corner's tip"},
      {30, 20, true, "the top edge past the corner"},
      {23, 23, true, "inside the corner's arc"},
      {150, 130, false, "inside the hole"},
      {99, 130, true, "just left of the hole"},
      {150, 160, true, "just under the hole"},
      {779, 579, false, "the far corner's tip"},
      {400, 300, true, "the page's middle"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(in_shape(d, win, ShapeBounding, c.x, c.y), c.in) << c.what;
    EXPECT_EQ(in_shape(d, win, ShapeInput, c.x, c.y), c.in) << c.what;
  }
  size_t from = p.count();
  click_at(outer, 150, 130);
  EXPECT_NE(p.wait_line("^pointer 150 130 ", standin::patience_left_s(), from), "") << p.all();
  from = p.count();
  click_at(outer, 400, 300);
  EXPECT_NE(p.wait_line(R"(^msg 1 \{"said":"down 380 280"\}$)", standin::patience_left_s(), from),
            "")
      << p.all();
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  EXPECT_EQ(p.wait_line("^pointer ", 0, from), "") << p.all();
  // In one jump from the page into the hole: the app is told where the pointer went, not
  // left with where it went into the page, and its press lands there. The click waits for
  // that word: a press the app takes before the page has said it was left would still land
  // where the pointer went in.
  from = p.count();
  run("xdotool mousemove --window " + outer + " 150 130");
  EXPECT_NE(p.wait_line("^move 150 130$", standin::patience_left_s(), from), "") << p.all();
  run("xdotool click 1");
  EXPECT_NE(p.wait_line("^pointer 150 130 ", standin::patience_left_s(), from), "") << p.all();
  p.say("mode 1 through");
  standin::wait_for([&] { return !in_shape(d, win, ShapeInput, 400, 300); });
  EXPECT_FALSE(in_shape(d, win, ShapeInput, 400, 300));
  EXPECT_TRUE(in_shape(d, win, ShapeBounding, 400, 300));  // still shown
  from = p.count();
  click_at(outer, 400, 300);
  EXPECT_NE(p.wait_line("^pointer 400 300 ", standin::patience_left_s(), from), "") << p.all();
  EXPECT_EQ(p.wait_line(R"(^msg 1 \{"said":"down )", 1, from), "") << p.all();
  XCloseDisplay(d);
}

TEST_F(WebViews, ASitePageLeavingForTheWebStaysAndTellsTheApp) {
  Probe p;
  p.say("site");
  ASSERT_NE(p.wait_line("^opened 1$"), "");
  EXPECT_NE(p.wait_line(R"(^msg 1 \{"req":1,"method":"GET","path":"/","headers":.*"page":true\}$)"),
            "")
      << p.all();
  EXPECT_NE(p.wait_line(R"(^msg 1 \{"said":"site up"\}$)"), "") << p.all();
  EXPECT_NE(p.wait_line(R"(^msg 1 \{"leave":"https://example.com/away"\}$)"), "") << p.all();
  EXPECT_EQ(p.all().find("failed"), std::string::npos) << p.all();
}

TEST_F(WebViews, ThePlayerPagePlaysAClipTheAppServesInRanges) {
  std::string clip = "/tmp/webview-clip-" + std::to_string(getpid()) + ".mp4";
  std::string made =
      run("ffmpeg -v error -y -f lavfi -i testsrc2=size=1280x720:rate=30 -t 5 "
          "-c:v libx264 -pix_fmt yuv420p -b:v 16M -maxrate 16M -bufsize 8M "
          "-movflags +faststart " +
          clip + " 2>&1");
  ASSERT_TRUE(fs::exists(clip)) << made;
  EXPECT_GT(fs::file_size(clip), 5u * 1024 * 1024);
  Probe p;
  p.say("player " + clip + " video/mp4");
  ASSERT_NE(p.wait_line("^opened 1$"), "");
  EXPECT_NE(p.wait_line("^media 1 0 "), "") << p.all() << processes_of(p.pid());
  ASSERT_NE(
      p.wait_line("^view 1: player ready \\(5000 ms, 1280x720\\)$", standin::patience_left_s()), "")
      << p.all();
  p.say("command 1 1 0");
  std::string playing = p.wait_line("^info 1 1 d=5000 p=(1[0-9]{3}|[2-4][0-9]{3}) playing=1",
                                    standin::patience_left_s());
  EXPECT_NE(playing, "") << p.all();
  // The shown frame and a frame at a time come back as pictures.
  size_t from = p.count();
  p.say("command 1 22 480");
  EXPECT_NE(p.wait_line("^picture 1 1 \\S+ [0-9]{3,}$", standin::patience_left_s(), from), "")
      << p.all();
  from = p.count();
  p.say("command 1 21 2500");
  EXPECT_NE(p.wait_line("^picture 1 1 \\S+ [0-9]{3,}$", standin::patience_left_s(), from), "")
      << p.all();
  EXPECT_NE(p.wait_line("^view 1: frame grabbed$", standin::patience_left_s(), from), "")
      << p.all();
  EXPECT_EQ(p.all().find("failed"), std::string::npos) << p.all();
  fs::remove(clip);
}

TEST(WebViewsAbsent, WithoutTheEngineNoViewOpensAndTheAppRunsOn) {
  if (!std::getenv("DISPLAY")) GTEST_FAIL() << "no X server: run under xvfb-run";
  Probe p({"ULRA_WEBVIEW2_DIR=/nonexistent"});
  p.say("page");
  EXPECT_NE(p.wait_line("^opened 0$"), "") << p.all();
  EXPECT_NE(p.wait_line("^view: no WebView2 runtime \\(0x80004005\\): web views cannot be shown"),
            "");
  p.say("frames");
  EXPECT_NE(p.wait_line("^frames [1-9]"), "") << p.all();
}
