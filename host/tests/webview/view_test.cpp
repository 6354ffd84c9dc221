// Native views against an engine double: ranges, app-served requests, the bridge's messages, the
// failure rule, state reports, the player page's messages, grabs and placement; the poll thread
// the engine's sources wait on.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <thread>

#include "host/webview/poll_turns.h"
#include "host/webview/view_text.h"
#include "host/webview/views.h"

using namespace ulra::webview;

namespace {

struct Answer {
  int status = 0;
  std::string reason;
  HeaderList headers;
  std::string body;
  bool answered = false, ended = false;
  std::string header(const std::string& name) const {
    for (auto& [n, v] : headers)
      if (n == name) return v;
    return "<none>";
  }
};

// Records into an `Answer` owned by the test. The destructor writes there too, so the `Answer`
// must outlive the responder; destruction is what marks the request as ended.
class TestResponder : public Responder {
 public:
  explicit TestResponder(Answer& a) : a_(a) {}
  ~TestResponder() override { a_.ended = true; }
  void answer(int status, const std::string& reason, const HeaderList& headers,
              std::string body) override {
    a_ = Answer{status, reason, headers, std::move(body), true, false};
  }

 private:
  Answer& a_;
};

// Records what the views ask of the engine and calls nothing back by itself. Load ends, messages
// and pictures happen only when a test calls the matching `on_` method of `Views`.
struct FakeEngine : Engine {
  std::vector<std::string> scripts, loads;
  std::map<int32_t, std::string> uris;
  int snapshots = 0;
  bool refuse_start = false;
  std::string version() override { return "test 1"; }
  // Starts as "?" so a test can tell an engine that was never started from one started with an
  // empty folder name.
  std::string data_dir = "?";
  bool start(const std::string& dir, const std::vector<std::string>&) override {
    data_dir = dir;
    return !refuse_start;
  }
  bool make_view(const ViewSetup&) override { return true; }
  void close_view(int32_t) override {}
  bool load(int32_t id, const std::string& uri) override {
    loads.push_back(uri);
    // `uri` answers with the last address loaded. A test can overwrite the entry to make a page
    // appear to be somewhere else.
    uris[id] = uri;
    return true;
  }
  void run_script(int32_t, const std::string& s) override { scripts.push_back(s); }
  void size(int32_t, int, int, bool) override {}
  bool snapshot(int32_t, Snap) override {
    ++snapshots;
    return true;
  }
  void go(int32_t, int) override {}
  bool can_go(int32_t, int) override { return false; }
  std::vector<double> zooms;
  void set_zoom(int32_t, double z) override { zooms.push_back(z); }
  std::string uri(int32_t id) override { return uris[id]; }
  std::string title(int32_t) override { return "T"; }
  void pump() override {}
  void arm() override {}
  void disarm() override {}
};

// Connects `Views` to the engine double and collects what comes out: log lines, frame requests and
// wheel turns. Tests act as both neighbours, as the app through calls such as `open_view` and
// `view_command`, and as the engine through the `on_` calls.
class ViewsTest : public ::testing::Test {
 protected:
  ViewsTest() {
    ViewWindows w;
    w.current = [] { return 0; };
    // A scale other than 1 makes a mix-up of logical units and pixels visible: 20 units are 30
    // pixels.
    w.scale = [](int) { return 1.5; };
    w.log = [this](const std::string& l) { log.push_back(l); };
    w.request_frame = [this] { ++frames; };
    w.wheel = [this](double x, double y, double dx, double dy, int32_t flags) {
      wheels.push_back({x, y, dx, dy, double(flags)});
    };
    // Runs when a view first needs the engine, not when the fixture is built, so a test can still
    // set `no_runtime` or `refuse_start` at its start.
    w.load_engine = [this](EngineHooks*, std::string&) -> std::unique_ptr<Engine> {
      if (no_runtime) return nullptr;
      auto e = std::make_unique<FakeEngine>();
      e->refuse_start = refuse_start;
      // `Views` owns the engine and this is only a borrowed pointer. It stays null until a view
      // that needs the engine has been opened.
      engine = e.get();
      return e;
    };
    views = std::make_unique<Views>(std::move(w));
  }
  std::unique_ptr<Responder> responder(Answer& a) { return std::make_unique<TestResponder>(a); }
  // Takes the waiting completions out, so a second call returns only what has come since.
  std::vector<std::tuple<int, int, int>> drain() {
    std::vector<std::tuple<int, int, int>> got;
    views->drain_completions([&](int c, int i, int v) { got.emplace_back(c, i, v); });
    return got;
  }
  // Compares whole lines, so the view's number and the error code in the text have to match as
  // well.
  bool logged(const std::string& line) const {
    return std::find(log.begin(), log.end(), line) != log.end();
  }
  // Plays the engine's part by reporting a successful load with status 200, which leaves the view
  // open and loaded.
  int32_t open_loaded(int32_t kind, const std::string& spec) {
    int32_t id = views->open_view(kind, spec);
    views->on_load_end(id, LoadEnd{true, false, 200, 0});
    return id;
  }

  bool no_runtime = false, refuse_start = false;
  FakeEngine* engine = nullptr;
  std::vector<std::string> log;
  int frames = 0;
  std::vector<std::array<double, 5>> wheels;
  // Declared last and so destroyed first, while the log and counters that its callbacks write to
  // still exist.
  std::unique_ptr<Views> views;
};

}  // namespace

TEST(ViewText, RangesFollowTheHttpRules) {
  // A total of -1 means the size is not known yet. An open range is limited to 2097152 bytes, and
  // a range past the end is cut: 900-1999 of 1000 bytes gives 100 bytes from 900. A suffix needs
  // the total, so -500 of 10000 starts at 9500, while with no total it cannot be satisfied.
  struct Case {
    const char* header;
    double total;
    ByteRange::Kind kind;
    double start, length;
  } cases[] = {
      {"", -1, ByteRange::whole, 0, 2097152},
      {"bytes=100-", -1, ByteRange::from, 100, 2097152},
      {"bytes=100-199", -1, ByteRange::from, 100, 100},
      {"bytes=900-1999", 1000, ByteRange::from, 900, 100},
      {"bytes=1000-", 1000, ByteRange::unsatisfiable, 0, 0},
      // A suffix is the last bytes, never a negative start.
      {"bytes=-500", 10000, ByteRange::from, 9500, 500},
      {"bytes=-5000", 1000, ByteRange::from, 0, 1000},
      {"bytes=-500", -1, ByteRange::unsatisfiable, 0, 0},
      {"bytes=-0", 1000, ByteRange::unsatisfiable, 0, 0},
      {"bytes=0-1,5-6", 1000, ByteRange::unsatisfiable, 0, 0},
      // Invalid forms are ignored, as if no range was asked.
      {"bytes=100-99", 1000, ByteRange::whole, 0, 1000},
      {"bytes=abc", 1000, ByteRange::whole, 0, 1000},
      {"items=0-5", 1000, ByteRange::whole, 0, 1000},
      {"Bytes=5-9", 1000, ByteRange::from, 5, 5},
      {"bytes=99999999999999999999-", -1, ByteRange::whole, 0, 2097152},
  };
  for (const Case& c : cases) {
    ByteRange r = parse_range(c.header, c.total);
    EXPECT_EQ(r.kind, c.kind) << c.header;
    EXPECT_EQ(r.start, c.start) << c.header;
    EXPECT_EQ(r.length, c.length) << c.header;
  }
}

TEST(ViewText, PathsJsonStringsAndHeaderLists) {
  const std::string p = "ulra-site://preview.ulra.invalid";
  // The bare host counts as its root page, and a query directly after the host gets the missing
  // slash.
  EXPECT_EQ(path_under_host(p, p), "/");
  EXPECT_EQ(path_under_host(p + "?x", p), "/?x");
  // Scheme and host match in any case. The query is kept and the fragment dropped.
  EXPECT_EQ(path_under_host("ULRA-SITE://Preview.ulra.invalid/a?q=1#frag", p), "/a?q=1");
  // The text starts with the right prefix, but the host goes on after it. A plain prefix
  // comparison would take this for the app's own page.
  EXPECT_EQ(path_under_host(p + ".evil.com/a", p), "");
  EXPECT_EQ(path_under_host("https://preview.ulra.invalid/", p), "");
  std::string s;
  append_json_string(s, "a\tb\"c\\");
  EXPECT_EQ(s, "\"a\\u0009b\\\"c\\\\\"");
  // The text breaks off inside the third pair. The two complete pairs before it are kept, with
  // their escapes decoded.
  auto h = parse_header_list(R"([["A","1"], ["B","x\ty\u0041\"q"],["C")");
  ASSERT_EQ(h.size(), 2u);
  EXPECT_EQ(h[1].second, "x\tyA\"q");
  std::string out;
  EXPECT_TRUE(base64_decode("aGVsbG8=", out));
  EXPECT_EQ(out, "hello");
  EXPECT_FALSE(base64_decode("a*b", out));
}

TEST_F(ViewsTest, WithoutTheEngineNoWebViewOpensAndTheCheckRunsOnce) {
  no_runtime = true;
  EXPECT_EQ(views->open_view(kPage, "<p>"), 0);
  EXPECT_EQ(views->open_view(kSite, ""), 0);
  EXPECT_EQ(views->count(), 0u);
  // Two views were tried, yet the missing runtime is logged once.
  EXPECT_EQ(std::count_if(log.begin(), log.end(),
                          [](auto& l) { return l.find("view: no WebView2 runtime") == 0; }),
            1);
  double out[10];
  // An id that was never opened answers -1, and -1 is also written to the first output.
  EXPECT_EQ(views->player_info(1, out), -1);
  EXPECT_EQ(out[0], -1);
}

TEST_F(ViewsTest, AFailedEnvironmentFailsEveryWebViewOnce) {
  refuse_start = true;
  int32_t a = views->open_view(kPage, "x");
  int32_t b = views->open_view(kSite, "/");
  // Opening still gives a valid id although the environment fails. The failure arrives afterwards,
  // through the log and a completion.
  ASSERT_GT(a, 0);
  EXPECT_TRUE(
      logged("view " + std::to_string(b) + ": failed: no WebView2 environment (0x80004005)"));
  auto got = drain();
  // The completion holds kind 2, the view's id and -1. The same kind carries 1 when a player
  // becomes ready.
  EXPECT_NE(std::find(got.begin(), got.end(), std::make_tuple(2, a, -1)), got.end());
  double out[10];
  EXPECT_EQ(views->player_info(a, out), -1);
}

// What pages store goes to a folder of the user's own under the cache folder, private to them;
// where that folder cannot be had safely (not a folder, or one another path leads to), nothing is
// kept on disk.
TEST(ViewData, PagesKeepTheirDataInAPrivateFolderOrNowhere) {
  std::string base = "/tmp/ulra-view-data-" + std::to_string(getpid());
  std::string dir = base + "/ulra-webview";
  // `before` prepares what lies at the folder's place ahead of the start. The open folder also
  // gets a `chmod`, because the process's umask takes bits away from the mode given to `mkdir`.
  struct Case {
    const char* what;
    std::function<void()> before;
    bool kept;
  } cases[] = {
      {"made fresh", [] {}, true},
      {"made open to others",
       [&] {
         ::mkdir(dir.c_str(), 0777);
         ::chmod(dir.c_str(), 0777);
       },
       true},
      {"a file in its place", [&] { std::ofstream(dir) << "x"; }, false},
      {"a link to elsewhere",
       [&] {
         ::mkdir((base + "-other").c_str(), 0700);
         ::symlink((base + "-other").c_str(), dir.c_str());
       },
       false},
  };
  const char* old = std::getenv("XDG_CACHE_HOME");
  // Copied now because the loop changes the variable, after which the pointer from `getenv` may no
  // longer be valid. Later `old` only tells whether the variable was set at all.
  std::string kept_old = old ? old : "";
  for (const Case& c : cases) {
    // Each case starts from an empty cache folder and builds its own `Views`, so nothing left by
    // the previous case can decide the result.
    std::filesystem::remove_all(base);
    std::filesystem::remove_all(base + "-other");
    ::mkdir(base.c_str(), 0700);
    ::setenv("XDG_CACHE_HOME", base.c_str(), 1);
    c.before();
    FakeEngine* engine = nullptr;
    ViewWindows w;
    w.load_engine = [&](EngineHooks*, std::string&) -> std::unique_ptr<Engine> {
      auto e = std::make_unique<FakeEngine>();
      engine = e.get();
      return e;
    };
    Views views(std::move(w));
    ASSERT_GT(views.open_view(kPage, "<p>"), 0) << c.what;
    ASSERT_NE(engine, nullptr);
    struct stat st {};
    if (c.kept) {
      EXPECT_EQ(engine->data_dir, dir) << c.what;
      // `lstat` does not follow links, so a link to a folder would not pass for the folder itself.
      ASSERT_EQ(::lstat(dir.c_str(), &st), 0) << c.what;
      EXPECT_TRUE(S_ISDIR(st.st_mode)) << c.what;
      // Holds for the folder that began as 0777 too: it is kept, but closed to others.
      EXPECT_EQ(st.st_mode & 0777, 0700u) << c.what;
    } else {
      // The empty name replaces the "?" the double began with, so the engine was started, only
      // without a folder. The view opens all the same.
      EXPECT_EQ(engine->data_dir, "") << c.what;
    }
  }
  // An unset variable and an empty one are different things, so the first is removed again and not
  // set to "".
  if (old)
    ::setenv("XDG_CACHE_HOME", kept_old.c_str(), 1);
  else
    ::unsetenv("XDG_CACHE_HOME");
  std::filesystem::remove_all(base);
  std::filesystem::remove_all(base + "-other");
}

TEST_F(ViewsTest, MediaRangesAreAnsweredWithTheBytesTheAppGave) {
  int32_t id = open_loaded(kPlayer, "video/mp4");
  std::string file(10 * 1024 * 1024, '\0');
  // `i * 7` alone would repeat every 256 bytes. The added `i >> 12` shifts the pattern every 4096
  // bytes, so byte 0 is 0 and byte 4096 is 1, and a block read from the wrong place shows.
  for (size_t i = 0; i < file.size(); ++i) file[i] = static_cast<char>(i * 7 + (i >> 12));
  const std::string media = views->prefix_of(kPlayer) + "/media";
  auto ask = [&](const std::string& range, Answer& a) {
    SchemeRequest r{media, "GET", {}, {}, false};
    if (!range.empty()) r.headers.emplace_back("Range", range);
    views->on_request(id, r, responder(a));
  };
  // Plays the app. Each event gives a request number, with the start and length wanted in `at`;
  // the answer carries those bytes and the file's full size. It runs until no request is waiting.
  auto serve = [&] {
    double at[2];
    for (int32_t n; (n = views->view_take_event(id, at)) > 0;) {
      // The length asked for may reach past the file, so the end is held at its size.
      double end = std::min<double>(file.size(), at[0] + at[1]);
      views->view_answer_request(id, n, file.substr(size_t(at[0]), size_t(end - at[0])),
                                 double(file.size()), false);
    }
  };
  Answer first, mid, tail, past;
  ask("bytes=0-", first);
  serve();
  EXPECT_EQ(first.status, 206);
  // The open range "bytes=0-" gets one block of 2097152 bytes, and Content-Range tells the page
  // how much there is in all.
  EXPECT_EQ(first.body, file.substr(0, 2097152));
  EXPECT_EQ(first.header("Content-Range"), "bytes 0-2097151/10485760");
  EXPECT_EQ(first.header("Content-Type"), "video/mp4");
  ask("bytes=5000000-5000999", mid);
  // Asked only after the first answer has told the view the file's size. With the size unknown, a
  // suffix range would be refused with 416.
  ask("bytes=-500", tail);
  serve();
  EXPECT_EQ(mid.body, file.substr(5000000, 1000));
  EXPECT_EQ(mid.header("Content-Length"), "1000");
  EXPECT_EQ(tail.status, 206);
  EXPECT_EQ(tail.body, file.substr(file.size() - 500));
  EXPECT_EQ(tail.header("Content-Range"), "bytes 10485260-10485759/10485760");
  // Past the end: answered at once without asking the app.
  ask("bytes=10485760-", past);
  // The last byte is number 10485759, so a start at 10485760 is just past the end.
  EXPECT_EQ(past.status, 416);
  EXPECT_EQ(past.header("Content-Range"), "bytes */10485760");
  double at[2];
  // No event is waiting, which shows the app was not asked about the refused range.
  EXPECT_EQ(views->view_take_event(id, at), 0);
  // Other paths of the player are not media.
  Answer other;
  views->on_request(id, SchemeRequest{media + "?x", "GET", {}, {}, false}, responder(other));
  EXPECT_EQ(other.status, 404);
}

TEST_F(ViewsTest, AnEmptyOrFailedMediaAnswer) {
  int32_t id = open_loaded(kPlayer, "");
  Answer a, b;
  views->on_request(id, SchemeRequest{views->prefix_of(kPlayer) + "/media", "GET", {}, {}, false},
                    responder(a));
  double at[2];
  int32_t n = views->view_take_event(id, at);
  // An empty answer with size -1 is not a failure of the view. The page gets a 416 whose
  // Content-Range leaves the size open.
  views->view_answer_request(id, n, "", -1, false);
  EXPECT_EQ(a.status, 416);
  EXPECT_EQ(a.header("Content-Range"), "bytes */*");
  views->on_request(id, SchemeRequest{views->prefix_of(kPlayer) + "/media", "GET", {}, {}, false},
                    responder(b));
  n = views->view_take_event(id, at);
  // Size -2 reports that the file could not be read: the page gets a 500 and the view itself
  // fails.
  views->view_answer_request(id, n, "", -2, false);
  EXPECT_EQ(b.status, 500);
  EXPECT_TRUE(logged("view 1: failed: its file could not be read (0x80004005)"));
}

TEST_F(ViewsTest, SiteRequestsBecomeMessagesAndAnswers) {
  int32_t id = views->open_view(kSite, "/start");
  EXPECT_EQ(engine->loads.back(), "ulra-site://preview.ulra.invalid/start");
  Answer a, b, c;
  views->on_request(id,
                    SchemeRequest{views->prefix_of(kSite) + "/a?b=1#x",
                                  "POST",
                                  {{"accept", "Text/HTML,*"}, {"X", "t\"ab\t"}},
                                  "body!",
                                  false},
                    responder(a));
  EXPECT_EQ(
      views->view_take_message(id),
      R"({"req":1,"method":"POST","path":"/a?b=1","headers":[["accept","Text/HTML,*"],["X","t\"ab\u0009"]],"page":true})");
  EXPECT_EQ(views->view_request_body(id, 1), "body!");
  views->view_append_response(id, 1, "lost");  // before the head
  // The head says 302 but the page receives 200, with the app's header and body kept.
  views->view_finish_request(id, 1, 302, R"([["Content-Type","text/plain"]])");
  views->view_append_response(id, 1, "he");
  views->view_append_response(id, 1, "llo");
  // The answer's body is the two pieces joined in order, "he" and "llo". The piece sent before the
  // head is not in it.
  views->view_end_request(id, 1, "");
  EXPECT_EQ(a.status, 200);
  EXPECT_EQ(a.body, "hello");
  EXPECT_EQ(a.header("Content-Type"), "text/plain");
  views->on_request(id, SchemeRequest{views->prefix_of(kSite), "", {}, {}, true}, responder(b));
  // Ended without a head, so the page gets a 502. Request numbers count on within the view, which
  // makes this one 2.
  views->view_end_request(id, 2, "");
  EXPECT_EQ(b.status, 502);
  EXPECT_EQ(b.body, "no answer");
  // A request still open when the view closes ends without a response.
  views->on_request(id, SchemeRequest{views->prefix_of(kSite) + "/c", "GET", {}, {}, false},
                    responder(c));
  // Closing destroys the responder, so the engine learns that the request is over although no
  // answer was given.
  views->close_view(id);
  EXPECT_TRUE(c.ended);
  EXPECT_FALSE(c.answered);
}

TEST_F(ViewsTest, NavigationStaysOnTheAppsOwnPages) {
  int32_t site = views->open_view(kSite, "");
  int32_t page = views->open_view(kPage, "<p>");
  // A refused address may still be of use to the app: from a site view a web link comes back as a
  // "leave" message, while script and data addresses are dropped without one. An empty `message`
  // means that nothing was queued.
  struct Case {
    int32_t view;
    std::string uri;
    bool allowed;
    std::string message;
  } cases[] = {
      {site, views->prefix_of(kSite) + "/x", true, ""},
      {site, "about:blank", true, ""},
      {site, "https://example.com/", false, R"({"leave":"https://example.com/"})"},
      {site, "javascript:alert(1)", false, ""},
      {site, "DATA:text/html,x", false, ""},
      {site, views->prefix_of(kPage) + "/", false, R"({"leave":"ulra-page://page.ulra.invalid/"})"},
      {page, "file:///etc/passwd", false, ""},
      {page, views->prefix_of(kSite) + "/", false, ""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(views->on_navigation(c.view, c.uri, false), c.allowed) << c.uri;
    EXPECT_EQ(views->view_take_message(c.view), c.message) << c.uri;
  }
  EXPECT_TRUE(logged("view 2: navigation to file:///etc/passwd cancelled"));
  EXPECT_FALSE(views->on_navigation(site, "https://a.example/", true));
  EXPECT_EQ(views->view_take_message(site), R"({"leave":"https://a.example/"})");
}

TEST_F(ViewsTest, OnlyTheAppsOwnPagesReachTheBridge) {
  int32_t id = views->open_view(kPage, "<p>");
  views->on_message(id, "hi");
  EXPECT_EQ(views->view_take_message(id), R"({"said":"hi"})");
  // The page has moved without the view being told. The message must be judged by the engine's
  // current address, not by what the view was opened with.
  engine->uris[id] = "https://elsewhere.example/";
  views->on_message(id, "from elsewhere");
  EXPECT_EQ(views->view_take_message(id), "");
}

TEST_F(ViewsTest, ScriptsWaitForTheLoadAndALoadedPageNeverFails) {
  int32_t id = views->open_view(kPage, "<p>");
  views->view_command(id, 1, "a()");
  // A script given before the load ends is held back and runs once the load has succeeded.
  EXPECT_TRUE(engine->scripts.empty());
  views->on_load_end(id, LoadEnd{true, false, 200, 0});
  ASSERT_EQ(engine->scripts.size(), 1u);
  EXPECT_EQ(engine->scripts[0], "a()");
  // This failure comes after a good load, so the view still counts as loaded below.
  views->on_load_end(id, LoadEnd{false, false, 0, 7});
  double out[10];
  EXPECT_EQ(views->player_info(id, out), 1);
  EXPECT_EQ(out[5], 3);  // the page's bytes
  // A cancelled load fails nothing; another failure of an unloaded page does, once.
  int32_t other = views->open_view(kSite, "");
  views->on_load_end(other, LoadEnd{false, true, 0, 302});
  // 0 means the view is still neither loaded nor failed, so the real failure that follows can
  // still take effect.
  EXPECT_EQ(views->player_info(other, out), 0);
  views->on_load_end(other, LoadEnd{false, false, 0, 7});
  views->on_load_end(other, LoadEnd{false, false, 0, 8});
  EXPECT_EQ(std::count_if(log.begin(), log.end(),
                          [](auto& l) {
                            return l.find("failed: the page could not be loaded") !=
                                   std::string::npos;
                          }),
            1);
}

TEST_F(ViewsTest, APageWhoseProcessEndsFailsEvenWhenLoaded) {
  int32_t id = views->open_view(kPage, "<p>");
  views->on_load_end(id, LoadEnd{true, false, 200, 0});
  double out[10];
  ASSERT_EQ(views->player_info(id, out), 1);
  // A failed load leaves a loaded page alone, but the end of its process does not. The second
  // report of the same end must add no further log line.
  views->on_process_ended(id, "crashed");
  views->on_process_ended(id, "crashed");
  EXPECT_EQ(views->player_info(id, out), -1);
  EXPECT_EQ(std::count(log.begin(), log.end(),
                       "view " + std::to_string(id) +
                           ": failed: its page's process ended (crashed) (0x80004005)"),
            1);
}

TEST_F(ViewsTest, PlayerMessagesReadyFailAndReportChangesOnce) {
  int32_t id = open_loaded(kPlayer, "video/mp4");
  // Discards the completions from opening, so the exact comparison below sees only what the two
  // messages cause.
  drain();
  views->on_message(
      id,
      R"({"t":"s","d":5000,"p":0,"r":1,"playing":0,"w":640,"h":360,"drawn":1,"ready":1,"err":0})");
  views->on_message(
      id,
      R"({"t":"s","d":5000,"p":40,"r":1,"playing":1,"w":640,"h":360,"drawn":0,"ready":1,"err":0})");
  auto got = drain();
  // Both messages say ready, yet the ready completion comes once.
  EXPECT_EQ(got, (std::vector<std::tuple<int, int, int>>{{2, id, 1}, {13, id, 0}}));
  double out[10];
  EXPECT_EQ(views->player_info(id, out), 1);
  EXPECT_EQ(out[1], 40);
  EXPECT_EQ(out[6], 1);  // drawn never goes back
  EXPECT_TRUE(logged("view 1: player ready (5000 ms, 640x360)"));
  views->on_message(id, R"({"t":"s","err":3})");
  views->on_message(id, R"({"t":"s","err":0})");
  // The error 3 shows as -4, and the later message with error 0 does not bring the player back.
  EXPECT_EQ(views->player_info(id, out), -4);
  // A grab answer, its bytes taken once.
  views->player_command(id, 21, 1000);
  EXPECT_EQ(engine->scripts.back(), "ulraPlayer.grab(1000.000)");
  // Property 2 follows the grab: "1" while the answer is awaited, "0" once the picture has been
  // taken and "-1" after a grab that gave nothing.
  EXPECT_EQ(views->view_text_property(id, 2), "1");
  views->on_message(id, R"({"t":"g","png":"aGVsbG8="})");
  // Reading the picture hands it over, so the next read is empty.
  EXPECT_EQ(views->view_picture(id), "hello");
  EXPECT_EQ(views->view_picture(id), "");
  EXPECT_EQ(views->view_text_property(id, 2), "0");
  EXPECT_EQ(views->view_text_property(id, 1), std::nullopt);
  views->on_message(id, R"({"t":"g","png":""})");
  EXPECT_EQ(views->view_text_property(id, 2), "-1");
  EXPECT_TRUE(logged("view 1: frame not grabbed"));
}

TEST_F(ViewsTest, PlacementInPixelsAndStacking) {
  int32_t a = open_loaded(kPage, "<p>");
  int32_t b = open_loaded(kSite, "");
  // The clip is x, y, width and height, then four corner radii, all in logical units.
  std::array<double, 8> clip{0, 0, 1000, 1000, 0, 0, 0, 0};
  views->place_view(a, 10.2, 20, 100, 50, clip, true);
  // At scale 1.5 the left edge 10.2 becomes 15.3 and is rounded to the whole pixel 15. The width
  // of 100 becomes 150.
  EXPECT_TRUE(
      logged("VIEWAT 1 15.0000 30.0000 150.0000 75.0000 0.0000 0.0000 1500.0000 1500.0000 "
             "0.0000 0.0000 0.0000 0.0000 0.0000"));
  size_t lines = log.size();
  views->place_view(a, 10.2, 20, 100, 50, clip, true);  // unchanged: nothing redone
  EXPECT_EQ(log.size(), lines);
  // A clip left of the view gives no negative width; hidden writes no line.
  views->place_view(b, 50, 50, 100, 100, {0, 0, 20, 20, 8, 0, 0, 0}, false);
  // The clip ends at 20 and the view begins at 50, so the plain difference would be -30. It is
  // held at 0.
  PixelPlace p = pixel_place(*views->find(b), 1.5);
  EXPECT_EQ(p.cw, 0);
  EXPECT_EQ(log.size(), lines);
  views->place_view(b, 0, 0, 100, 100, {0, 0, 100, 100, 8, 0, 0, 0}, true);
  // Corner radii are scaled as well: 8 units become 12 pixels.
  EXPECT_EQ(pixel_place(*views->find(b), 1.5).radii[0], 12);
  views->view_command(b, 4, "0 0 10 10 5");
  // The views are named in the order b, a, and the stack line lists them in that order, with the
  // last one given at the end.
  for (int32_t id : {b, a}) views->view_command(id, 5, "");
  EXPECT_EQ(log.back(), "VIEWSTACK 2 1");
}

TEST_F(ViewsTest, OffscreenPicturesLieOverWhiteAndAreCutAtTheEdges) {
  int32_t id = open_loaded(kSite, "");
  // The view is two wide and starts at -1, so it covers only the first of the buffer's two pixels.
  // The second must stay untouched.
  views->place_view(id, -1, 0, 2, 1, {-10, -10, 10, 10, 0, 0, 0, 0}, true);
  std::vector<uint8_t> px(4 * 2 * 1, 0);
  views->compose_offscreen(px.data(), 2, 1, 1, 0);
  EXPECT_EQ(px, (std::vector<uint8_t>{255, 255, 255, 255, 0, 0, 0, 0}));  // no picture: white
  // A half-transparent blue pixel, premultiplied, over white.
  views->on_snapshot(id, Snap::picture, 1, 1, std::string("\x80\x00\x00\x80", 4));
  views->compose_offscreen(px.data(), 2, 1, 1, 0);
  // With premultiplied alpha 128, white adds 127 to each channel: the first becomes 128 + 127 =
  // 255 and the second 0 + 127 = 127.
  EXPECT_EQ(px[0], 255);
  EXPECT_EQ(px[1], 127);
  EXPECT_EQ(px[3], 255);
}

// In "vertical" mode the framework keeps the vertical wheel, in its own units at the window's
// point; a horizontal wheel, and every wheel in the other modes, stays with the page.
TEST_F(ViewsTest, TheVerticalModeLeavesTheVerticalWheelToTheApp) {
  int32_t id = open_loaded(kPage, "<p>");
  views->place_view(id, 10, 20, 100, 100, {0, 0, 1000, 1000, 0, 0, 0, 0}, true);
  EXPECT_FALSE(views->on_wheel(id, 30, 15, 0, 1, 0));  // "all"
  views->view_command(id, 2, "vertical 6");
  EXPECT_TRUE(views->on_wheel(id, 30, 15, 0, -1, 1));  // shift
  EXPECT_FALSE(views->on_wheel(id, 30, 15, 1, 0, 0));
  EXPECT_FALSE(views->on_wheel(id + 7, 30, 15, 0, 1, 0));
  views->view_command(id, 2, "through 6");
  EXPECT_FALSE(views->on_wheel(id, 30, 15, 0, 1, 0));
  // Of the five wheel turns above only the vertical one in "vertical" mode reached the app.
  ASSERT_EQ(wheels.size(), 1u);
  // The point arrives in the view's pixels and leaves in the window's units: 10 + 30 / 1.5 = 30
  // and 20 + 15 / 1.5 = 30. One step of -1 becomes -100.
  EXPECT_EQ(wheels[0], (std::array<double, 5>{30, 30, 0, -100, 20}));
}

// The window's scale reaches the page as zoom, once per change, with the page's own zoom.
TEST_F(ViewsTest, TheWindowsScaleJoinsThePagesZoom) {
  int32_t id = open_loaded(kPage, "<p>");
  views->place_view(id, 0, 0, 100, 100, {0, 0, 1000, 1000, 0, 0, 0, 0}, true);
  views->place_view(id, 0, 0, 120, 100, {0, 0, 1000, 1000, 0, 0, 0, 0}, true);
  views->player_command(id, 8, 2);
  views->place_views(0);
  // Four calls give two zooms: 1.5 from the window's scale, then 1.5 times the page's own 2. The
  // new width and the last `place_views` must not send one again.
  EXPECT_EQ(engine->zooms, (std::vector<double>{1.5, 3.0}));
}

// The engine's sources are polled on a thread of their own while the window thread sleeps.
class PollTurnsTest : public ::testing::Test {
 protected:
  // Non-blocking, so that `take` stops when the pipe is empty and does not wait for more.
  void SetUp() override { ASSERT_EQ(pipe2(fds, O_NONBLOCK | O_CLOEXEC), 0); }
  void TearDown() override {
    close(fds[0]);
    close(fds[1]);
  }
  void put() { ASSERT_EQ(write(fds[1], "x", 1), 1); }
  void take() {
    char c[16];
    while (read(fds[0], c, sizeof c) > 0) {
    }
  }
  std::vector<pollfd> watch() const { return {{fds[0], POLLIN, 0}}; }
  bool woken_within(int ms) {
    std::unique_lock<std::mutex> held(m);
    // The predicate also counts a wake that came before the wait began, so none is missed. The
    // counter is cleared afterwards, so each call reports only wakes since the one before.
    bool got = cv.wait_for(held, std::chrono::milliseconds(ms), [&] { return woken > 0; });
    woken = 0;
    return got;
  }
  void wake() {
    std::lock_guard<std::mutex> held(m);
    ++woken;
    cv.notify_all();
  }
  int fds[2] = {-1, -1};
  std::mutex m;
  std::condition_variable cv;
  int woken = 0;
};

TEST_F(PollTurnsTest, AReadySourceWakesTheLoopAndAStoppedTurnDoesNot) {
  PollTurns turns([this] { wake(); });
  EXPECT_TRUE(turns.end().empty());  // no turn begun
  turns.begin(watch(), -1);
  // The time limit of -1 is none at all, so with an empty pipe the turn just goes on waiting.
  EXPECT_FALSE(woken_within(50));
  put();
  EXPECT_TRUE(woken_within(5000));
  // `end` gives back the watched list with what was seen filled in, which tells the loop which
  // source was ready.
  std::vector<pollfd> seen = turns.end();
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_TRUE(seen[0].revents & POLLIN);
  // The pipe must be emptied first. Data left in it would make the next turn end at once.
  take();
  // Stopped while waiting: nothing seen, no wake.
  turns.begin(watch(), -1);
  seen = turns.end();
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].revents, 0);
  EXPECT_FALSE(woken_within(50));
  // The time out ends a turn as a ready source does.
  turns.begin(watch(), 10);
  EXPECT_TRUE(woken_within(5000));
  turns.end();
}

// The window thread may stop a turn just as it ended by itself (a source became ready as the
// loop woke for something else). That stop must not end the next turn at once: the loop sleeps
// on it and a source ready then would never wake it.
TEST_F(PollTurnsTest, AStopThatCameAsATurnEndedLeavesTheNextTurnPolling) {
  PollTurns turns([this] { wake(); });
  for (int round = 0; round < 2000; ++round) {
    turns.begin(watch(), -1);
    // Into its poll, or nearly: the source becomes ready and the stop follows at once.
    std::this_thread::sleep_for(std::chrono::microseconds(round % 50));
    put();
    turns.end();
    take();
    {
      // The first turn may or may not have called `wake` before it was stopped. Clearing the
      // counter leaves only the second turn to satisfy the wait below.
      std::lock_guard<std::mutex> held(m);
      woken = 0;
    }
    turns.begin(watch(), -1);
    put();
    // This turn has no time limit, so only the source can end it. If the earlier stop had ended it
    // already, no wake would come and the wait would run out.
    ASSERT_TRUE(woken_within(5000)) << "round " << round;
    turns.end();
    take();
  }
}
