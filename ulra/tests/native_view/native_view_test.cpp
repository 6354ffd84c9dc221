// Native view records against a host that records what it is told.
#include <gtest/gtest.h>

#include <deque>

#include "hostapi/constants.h"
#include "hostapi/host.h"
#include "hostapi/host_text.h"
#include "layout/properties.h"
#include "native_view/native_views.h"
#include "runtime/app.h"
#include "runtime/hostcall.h"
#include "view/binding.h"
#include "view/tree.h"
#include "window/draw_log.h"

using namespace ulra;

namespace {

struct Placed {
  int32_t view;
  double x, y, w, h;
  ViewClip clip;
  bool shown;
};

struct RecordingHost : Host {
  int32_t next = 1;
  std::vector<std::string> commands;  // "view kind text"
  std::vector<Placed> placed;
  std::deque<std::string> messages;
  std::string page_state;
  std::deque<std::array<double, 3>> events;  // id, start, length
  std::vector<std::string> answers;
  int32_t open_view(int32_t, const Bytes&) override { return next++; }
  void close_view(int32_t v) override { commands.push_back(std::to_string(v) + " close"); }
  double at1 = 42;
  int32_t player_state = 2;
  int32_t player_info(int32_t, std::span<double> out) override {
    out[1] = at1;
    return player_state;
  }
  std::string body = "b";
  void view_command(int32_t v, int32_t k, const Bytes& a) override {
    commands.push_back(std::to_string(v) + " " + std::to_string(k) + " " +
                       std::string(a.begin(), a.end()));
  }
  void player_command(int32_t v, int32_t k, double value) override {
    commands.push_back(std::to_string(v) + " p" + std::to_string(k) + " " + std::to_string(value));
  }
  void place_view(int32_t v, double x, double y, double w, double h, const ViewClip& c,
                  bool s) override {
    placed.push_back({v, x, y, w, h, c, s});
  }
  String view_take_message(int32_t) override {
    if (messages.empty()) return {};
    std::string m = messages.front();
    messages.pop_front();
    return host_text::from_utf8(m);
  }
  Bytes view_request_body(int32_t, int32_t r) override {
    commands.push_back("body " + std::to_string(r));
    return Bytes(body.begin(), body.end());
  }
  void view_answer_head(int32_t, int32_t r, int32_t status, const String& h) override {
    answers.push_back("head " + std::to_string(r) + " " + std::to_string(status) + " " +
                      host_text::to_utf8(h));
  }
  void view_append_response(int32_t, int32_t r, const Bytes& b) override {
    answers.push_back("body " + std::to_string(r) + " " + std::string(b.begin(), b.end()));
  }
  void view_end_answer(int32_t, int32_t r, const Bytes& b) override {
    answers.push_back("end " + std::to_string(r) + " " + std::string(b.begin(), b.end()));
  }
  std::optional<String> text;
  std::optional<String> view_text_property(int32_t, int32_t kind) override {
    return kind == 1 ? text : std::nullopt;
  }
  String view_page_state(int32_t) override { return host_text::from_utf8(page_state); }
  int32_t view_take_event(int32_t, std::span<double> out) override {
    if (events.empty()) return 0;
    auto e = events.front();
    events.pop_front();
    out[0] = e[1];
    out[1] = e[2];
    return static_cast<int32_t>(e[0]);
  }
  void view_answer_request(int32_t, int32_t r, const Bytes& b, double total, bool more) override {
    answers.push_back("range " + std::to_string(r) + " " + std::to_string(b.size()) + " " +
                      std::to_string(int64_t(total)) + (more ? " more" : ""));
  }
};

class NativeViews : public ::testing::Test {
 protected:
  void SetUp() override {
    h = std::make_shared<RecordingHost>();
    set_host(h);
  }
  void TearDown() override {
    while (!native_views().empty()) native_views().front()->close();
    draw_log_capture(nullptr);
    hostcall_reset();
    set_host(std::make_shared<Host>());
  }
  // One paint instance of kind 9 for a view at x, y, w, h, clipped to the clip edges.
  static void mark(std::vector<double>& inst, int32_t view, double x, double y, double w, double h,
                   Edges clip = {-1e9, -1e9, 1e9, 1e9}) {
    std::vector<double> p(60, 0.0);
    p[0] = x, p[1] = y, p[2] = w, p[3] = h, p[5] = 9;
    for (int i = 0; i < 4; ++i) p[16 + i] = clip[i];
    p[20] = view_place_base + view;
    inst.insert(inst.end(), p.begin(), p.end());
  }
  std::shared_ptr<RecordingHost> h;
};

}  // namespace

TEST_F(NativeViews, OpeningSitesReadingThePlayerAndClosing) {
  auto site = NativeView::open(3, "/start");
  EXPECT_EQ(site->page_path, "/start");
  EXPECT_TRUE(site->loading);
  EXPECT_EQ(h->commands.back(), R"(1 3 {"head_wait_ms":60000,"backlog":33554432})");
  EXPECT_EQ(site->state.untracked(), 2);
  EXPECT_EQ(site->info[1].untracked(), 42);
  EXPECT_EQ(native_view_kind_name(1, "audio/mp4"), "audio");
  EXPECT_EQ(native_view_kind_name(4, "7"), "kind 4");
  site->close();
  site->close();
  EXPECT_EQ(h->commands.back(), "1 close");
  EXPECT_TRUE(native_views().empty());
}

TEST_F(NativeViews, RangesAreAnsweredOnceAndCancelledOnClose) {
  std::vector<RangeReply> replies;
  int cancels = 0;
  auto v = NativeView::open(1, "video/mp4", [&](double, int32_t length, RangeReply reply) {
    if (length == 10)
      reply(Bytes(10, 'x'), 100, false);  // answered at once
    else
      replies.push_back(reply);
    return std::function<void()>([&] { ++cancels; });
  });
  h->events = {{1, 0, 10}, {2, 10, 20}, {3, 30, 20}, {-3, 0, 0}};
  v->answer_ranges();
  EXPECT_EQ(cancels, 1);  // request 3 cancelled by the host
  ASSERT_EQ(replies.size(), 2u);
  replies[0](Bytes(5, 'y'), 100, true);
  replies[0](Bytes(15, 'y'), 100, false);
  replies[0](Bytes(1, 'z'), 100, false);  // after the last piece: nothing
  replies[1](Bytes(1, 'z'), 100, false);  // a cancelled request: nothing
  EXPECT_EQ(h->answers,
            (std::vector<std::string>{"range 1 10 100", "range 2 5 100 more", "range 2 15 100"}));
  v->close();
  EXPECT_EQ(cancels, 1);
}

TEST_F(NativeViews, SiteMessagesRequestsLateSlowAndPageState) {
  std::vector<std::string> said, left;
  std::vector<SiteRequest> reqs;
  auto v = NativeView::open(3, "", {}, [&](const SiteRequest& r, std::shared_ptr<SiteResponse> a) {
    reqs.push_back(r);
    if (r.path == "/now") {
      a->head(200, {{"Content-Type", "text/plain"}});
      a->head(500, {});
      a->write(Bytes{'h', 'i'});
      a->end({});
      a->write(Bytes{'x'});
    }
  });
  v->on_said = [&](const std::string& s) { said.push_back(s); };
  v->on_leave = [&](const std::string& s) { left.push_back(s); };
  v->late_body = "late";
  v->slow_tail = {'!'};
  h->messages = {R"({"said":"hi"})",
                 R"({"leave":"https://x.example/"})",
                 R"({"req":1,"method":"HEAD","path":"/a","headers":[["A","1"],[2,3]],"page":true})",
                 R"({"req":2,"method":"POST","path":"/now","headers":[]})",
                 R"({"req":3,"method":"GET","path":"/wait","headers":[]})",
                 R"({"late":1})",
                 R"({"slow":3})",
                 R"({"gone":9})",
                 "not json"};
  h->page_state = R"({"path":"/a","back":true,"forward":false,"loading":false,"title":"T"})";
  EXPECT_TRUE(on_site_view_event(*v));
  EXPECT_EQ(said, std::vector<std::string>{"hi"});
  EXPECT_EQ(left, std::vector<std::string>{"https://x.example/"});
  ASSERT_EQ(reqs.size(), 3u);
  EXPECT_EQ(reqs[0].headers.size(), 1u);
  EXPECT_TRUE(reqs[0].page);
  EXPECT_EQ(std::count(h->commands.begin(), h->commands.end(), "body 2"), 1);
  EXPECT_EQ(std::count(h->commands.begin(), h->commands.end(), "body 1"), 0);
  EXPECT_EQ(h->answers, (std::vector<std::string>{
                            R"(head 2 200 [["Content-Type","text/plain"]])", "body 2 hi", "end 2 ",
                            R"(head 1 502 [["Content-Type","text/plain; charset=utf-8"]])",
                            "body 1 late", "end 1 ", "end 3 !"}));
  EXPECT_TRUE(v->pending_answers.empty());
  EXPECT_EQ(v->page_version.untracked(), 1);
  EXPECT_FALSE(on_site_view_event(*v));  // the same state marks nothing
  h->page_state = R"({"path":"/a","back":true,"forward":false,"loading":false,"title":"U"})";
  EXPECT_TRUE(on_site_view_event(*v));
  EXPECT_EQ(v->page_version.untracked(), 2);
}

TEST_F(NativeViews, SecretsStayOutOfTheDrawLog) {
  EXPECT_TRUE(is_sensitive_name("X-Auth-Token"));
  EXPECT_TRUE(is_sensitive_name("Set-Cookie"));
  EXPECT_FALSE(is_sensitive_name("Accept"));
  EXPECT_EQ(redact_query("/a?x=1&session_id=abc&flag&apikey=z"),
            "/a?x=1&session_id=-&flag&apikey=-");
  EXPECT_EQ(
      redact_site_event(R"({"req":1,"path":"/p?token=t","headers":[["Cookie","c=1"],["A","b"]]})"),
      R"({"req":1,"path":"/p?token=-","headers":[["Cookie","-"],["A","b"]]})");
  EXPECT_EQ(redact_site_event("nope"), "\"-\"");
}

TEST_F(NativeViews, SubtractingRectangles) {
  auto parts = subtract_rects({0, 0, 10, 10}, {{2, 2, 4, 4}});
  EXPECT_EQ(parts,
            (std::vector<Edges>{{0, 0, 10, 2}, {0, 4, 10, 10}, {0, 2, 2, 4}, {4, 2, 10, 4}}));
  EXPECT_TRUE(subtract_rects({0, 0, 10, 10}, {{-5, -5, 20, 20}}).empty());
  EXPECT_TRUE(subtract_rects({5, 5, 5, 9}, {}).empty());
}

TEST_F(NativeViews, EachFrameTellsOnlyWhatChanged) {
  auto a = NativeView::open(2, "<p>");
  auto b = NativeView::open(3, "");
  for (auto* v : {a.get(), b.get()}) {
    v->placement = {10, 10, 100, 50, 0, 0, 500, 500, 8, 8, 8, 8};
    v->laid_rect = {10, 10, 100, 50};
  }
  h->commands.clear();
  std::vector<double> inst;
  mark(inst, 1, 10, 10, 100, 50);
  mark(inst, 2, 10, 10, 100, 50);
  std::vector<Edges> menu = {{50, 30, 300, 40}};
  auto covered = [&](const NativeView& v) { return v.id == 1 ? menu : std::vector<Edges>{}; };
  tell_native_views(inst, 2, 1.0, 0, covered);
  ASSERT_EQ(h->placed.size(), 2u);
  EXPECT_TRUE(h->placed[0].shown);
  // Order told once, the menu's rectangle cut to the view's clip.
  EXPECT_EQ(h->commands, (std::vector<std::string>{"1 5 ", "2 5 ", "1 4 50 30 300 40"}));
  h->commands.clear();
  h->placed.clear();
  tell_native_views(inst, 2, 1.0, 0, covered);
  EXPECT_TRUE(h->placed.empty());
  EXPECT_TRUE(h->commands.empty());
  // Half size by an animation: placement, clip and radii halved; the order swaps.
  inst.clear();
  mark(inst, 2, 10, 10, 100, 50);
  mark(inst, 1, 5, 5, 50, 25, {0, 0, 200, 200});
  menu.clear();
  tell_native_views(inst, 2, 1.0, 0, covered);
  EXPECT_EQ(h->commands, (std::vector<std::string>{"2 5 ", "1 5 ", "1 4 "}));
  ASSERT_EQ(h->placed.size(), 1u);
  EXPECT_EQ(h->placed[0].view, 1);
  EXPECT_EQ(h->placed[0].w, 50);
  EXPECT_EQ(h->placed[0].clip[2], 200);  // min(250, the instance's clip)
  EXPECT_EQ(h->placed[0].clip[4], 4);
  // Not painted: told hidden once; a new zoom reaches the page.
  h->placed.clear();
  h->commands.clear();
  inst.resize(60);
  tell_native_views(inst, 1, 2.0, 0, covered);
  ASSERT_EQ(h->placed.size(), 2u);
  EXPECT_FALSE(h->placed[0].shown);
  EXPECT_EQ(h->placed[1].x, 20);
  EXPECT_NE(std::find(h->commands.begin(), h->commands.end(), "1 p8 2.000000"), h->commands.end());
}

// What covers a view: the parts of its clip where its node is cut away, then every raised region
// painted after it, an owned one cut to its layer's visible parts and nothing while unplaced.
TEST_F(NativeViews, CoveredPartsOfAView) {
  NativeView v;
  v.placement = {0, 0, 100, 100, 0, 0, 100, 100, 0, 0, 0, 0};
  v.node = NodeId{3, 1};
  v.above_from = 1;
  std::vector<RaisedRegion> regions = {
      {{0, 0, 500, 500}, false, true, {}},           // painted before the view
      {{10, 10, 20, 20}, false, true, {}},           // a plain region
      {{30, 0, 90, 40}, true, true, NodeId{7, 1}},   // a menu, half cut away
      {{0, 60, 40, 90}, true, false, NodeId{8, 1}},  // a layer not placed yet
      {{50, 50, 60, 60}, true, true, NodeId{9, 1}},  // a layer of unknown visibility
  };
  VisibleRegion visible = [](NodeId id) -> std::optional<std::vector<Edges>> {
    if (id.slot == 3) return std::vector<Edges>{{0, 0, 100, 80}};  // scrolled: bottom cut off
    if (id.slot == 7) return std::vector<Edges>{{30, 0, 60, 100}};
    if (id.slot == 8) return std::vector<Edges>{{0, 0, 100, 100}};
    return std::nullopt;
  };
  EXPECT_EQ(
      clip_native_views(v, regions, visible),
      (std::vector<Edges>{
          {0, 80, 100, 100}, {10, 10, 20, 20}, {30, 0, 60, 40}, {0, 0, 0, 0}, {50, 50, 60, 60}}));
  // A node that is gone is visible nowhere: the whole clip is covered.
  v.above_from = 5;
  EXPECT_EQ(clip_native_views(v, regions, [](NodeId) { return std::vector<Edges>{}; }),
            (std::vector<Edges>{{0, 0, 100, 100}}));
}

// In a view tree: a menu opened over the page after the view's node adds its box, cut to the view's
// clip, to the cut-out text; closing the menu sends the shorter text once.
TEST_F(NativeViews, AMenuOverAViewIsCutOutUntilItCloses) {
  Tree t;
  t.set_size(400, 300, 0.0);
  // The page is 50 high and its view's node runs past it to 100; the menu, the next layer,
  // starts under the page at 50 and so lies over the view's lower half.
  View page = t.root_view().child([](View p) {
    set_width(p, std::optional<double>(400.0));
    set_height(p, std::optional<double>(50.0));
  });
  View host = page.child([](View h) {
    set_width(h, std::optional<double>(200.0));
    set_height(h, std::optional<double>(100.0));
  });
  View menu = t.root_view().child([&](View m) {
    set_width(m, std::optional<double>(150.0));
    set_height(m, std::optional<double>(80.0));
  });
  t.node(menu.slot).hides = true;
  t.frame(0);
  auto v = NativeView::open(2, "<p>");
  v->node = NodeId{host.slot, t.node(host.slot).generation};
  v->placement = {0, 0, 200, 100, 0, 0, 200, 100, 0, 0, 0, 0};
  v->laid_rect = {0, 0, 200, 100};
  std::vector<double> inst;
  mark(inst, v->id, 0, 0, 200, 100);
  auto tell = [&] {
    std::vector<RaisedRegion> regions = raised_regions(t, 0);
    tell_native_views(inst, 1, 1.0, 0, [&](const NativeView& view) {
      return clip_native_views(view, regions,
                               [&](NodeId id) { return node_visible_region(t, id); });
    });
  };
  tell();
  h->commands.clear();
  t.node(menu.slot).hides = false;
  t.frame(0);
  tell();
  EXPECT_EQ(h->commands, (std::vector<std::string>{"1 4 0 50 150 100"}));
  EXPECT_EQ(v->above_from, 1);
  h->commands.clear();
  tell();
  EXPECT_TRUE(h->commands.empty());
  t.node(menu.slot).hides = true;
  t.frame(0);
  tell();
  tell();
  EXPECT_EQ(h->commands, (std::vector<std::string>{"1 4 "}));
}

TEST_F(NativeViews, TheTextListIsAskedForOnceAndReadWhenItComes) {
  auto v = NativeView::open(2, "<p>");
  h->commands.clear();
  EXPECT_EQ(v->read_text_list(), std::nullopt);
  native_views_frame_start(0);
  EXPECT_EQ(v->text_list_ready.untracked(), 0);
  h->text = u"1,x, 2.5";
  native_views_frame_start(0);
  EXPECT_EQ(v->text_list_ready.untracked(), 1);
  ASSERT_TRUE(v->text_list);
  EXPECT_EQ(*v->text_list, (std::vector<std::optional<double>>{1.0, std::nullopt, 2.5}));
  EXPECT_EQ(h->commands, std::vector<std::string>{"1 p20 0.000000"});
}

// The host owes a report on channel 2 from the opening until the view is done or closed; an
// answer of the app to a view that is done asks for one again.
TEST_F(NativeViews, ChannelTwoNotesLastFromOpeningToClosing) {
  completions_delivered = true;
  auto v = NativeView::open(2, "https://example.invalid/");
  auto dead = [&] {
    auto d = std::make_shared<RecordingHost>();
    d->next = 0;
    set_host(d);
    auto r = NativeView::open(1, "video/mp4");
    set_host(h);
    return r;
  }();
  EXPECT_EQ(dead->state.untracked(), -1);
  EXPECT_EQ(pending_requests.count(request_key(2, 0)), 0u);
  EXPECT_EQ(pending_requests.count(request_key(2, v->id)), 1u);
  on_host_said(2, v->id, 1);  // the page loaded
  EXPECT_EQ(pending_requests.count(request_key(2, v->id)), 0u);
  EXPECT_EQ(views_done.count(v->id), 1u);
  SiteResponse answer;
  answer.view = v->id;
  answer.request = 4;
  answer.end({});  // done: the host owes nothing, so the note is not made again
  EXPECT_EQ(pending_requests.count(request_key(2, v->id)), 0u);
  views_done.clear();
  SiteResponse again = answer;
  again.finished = false;
  again.end({});
  EXPECT_EQ(pending_requests.count(request_key(2, v->id)), 1u);
  int32_t done_before = views_done_count().untracked();
  views_done.insert(v->id);
  v->close();
  EXPECT_EQ(pending_requests.count(request_key(2, v->id)), 0u);
  EXPECT_EQ(views_done.count(v->id), 0u);
  EXPECT_EQ(views_done_count().untracked(), done_before + 1);
}

// The draw log shows what views said, once per change, with secrets taken out.
TEST_F(NativeViews, DrawLogRecordsAreWrittenOncePerChangeWithSecretsOut) {
  std::vector<String> lines;
  draw_log_capture(&lines);
  auto v = NativeView::open(3, "/", {}, [](const SiteRequest&, std::shared_ptr<SiteResponse>) {});
  v->refresh_player(0);  // the same report as at the opening
  h->body = R"({"user":"a","password":"p"})";
  h->messages = {R"({"req":5,"method":"POST","path":"/in?user=1&api_token=2&x","headers":)"
                 R"([["X-Auth-Token","t"],["Accept","*/*"]]})"};
  h->page_state = R"({"path":"/in","title":"T"})";
  on_site_view_event(*v);
  on_site_view_event(*v);  // the same page state again
  h->text = host_text::from_utf8("1,2");
  v->read_text_list();
  std::vector<std::string> got;
  for (const String& l : lines) got.push_back(host_text::to_utf8(l));
  auto hex = [](const std::string& t) {
    std::string out;
    for (unsigned char c : t) {
      out += "0123456789abcdef"[c >> 4];
      out += "0123456789abcdef"[c & 15];
    }
    return out;
  };
  EXPECT_EQ(got, (std::vector<std::string>{
                     R"(VIEWSAID {"info":{"view":1,"state":2,"at":[0,42,0,0,0,0,0,0,0,0]}})",
                     R"(VIEWSAID {"site":{"view":1,"event":{"req":5,"method":"POST","path":)"
                     R"("/in?user=1&api_token=-&x","headers":[["X-Auth-Token","-"],)"
                     R"(["Accept","*/*"]]}}})",
                     R"(VIEWSAID {"sitebody":{"view":1,"req":5},"b":")" +
                         hex(R"({"user":"a","password":"-"})") + R"("})",
                     R"(VIEWSAID {"sitestate":{"view":1,"state":{"path":"/in","title":"T"}}})",
                     R"(VIEWSAID {"view":{"view":1,"what":1,"text":"1,2"}})"}));
  // Bodies: JSON objects, forms, a bare sensitive name; a form with a space stays.
  const std::pair<const char*, const char*> bodies[] = {
      {R"({"a":[{"token":1}],"b":2})", R"({"a":[{"token":"-"}],"b":2})"},
      {R"({"a":1})", R"({"a":1})"},
      {"user=1&secret=2", "user=1&secret=-"},
      {"user=1&name=2 x", "user=1&name=2 x"},
      {"Cookie", "-"},
      {"plain", "plain"}};
  for (auto [in, out] : bodies) EXPECT_EQ(redact_body(in), out) << in;
}

// Opening a view puts its steps into the frame: a frame's start reads the players whose host
// events came, its paint tells the host, and a channel-2 report serves the site's requests.
TEST_F(NativeViews, TheFrameStepRunsTheViewsSteps) {
  int served = 0;
  auto v = NativeView::open(3, "/", {},
                            [&](const SiteRequest&, std::shared_ptr<SiteResponse>) { ++served; });
  ASSERT_TRUE(frame_step_hooks().frame_start);
  ASSERT_TRUE(frame_step_hooks().tell_views);
  h->at1 = 7;
  frame_step_hooks().frame_start(1000);
  EXPECT_EQ(v->info[1].untracked(), 42);  // no host event: not read again
  on_view_event(v->id, 1);
  frame_step_hooks().frame_start(1000);
  EXPECT_EQ(v->info[1].untracked(), 7);
  EXPECT_EQ(v->playing_since, 1000);
  EXPECT_TRUE(views_with_events.empty());
  h->messages = {R"({"req":1,"method":"GET","path":"/a","headers":[]})"};
  ASSERT_TRUE(host_said_hooks().serve_view_requests);
  host_said_hooks().serve_view_requests(v->id);
  EXPECT_EQ(served, 1);
}
