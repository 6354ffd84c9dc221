// Host completions: request keys, the dispatcher's channels, replies that come early or
// answer false, and the updater's pending download.
#include <gtest/gtest.h>

#include <span>
#include <string>
#include <vector>

#include "runtime/hostcall.h"
#include "runtime/text_records.h"
#include "runtime_fixture.h"

namespace ulra {
namespace {

using Completions = Runtime;

TEST(RequestKeys, IdsAreZeroExtendedUnderTheChannel) {
  struct Case {
    int32_t channel, id;
    int64_t key;
  } cases[] = {
      {1, 5, (int64_t{1} << 32) | 5},
      {1, -1, (int64_t{1} << 32) | 0xffffffffLL},  // not (0, -1) sign-filled into channel 0
      {2, 0, int64_t{2} << 32},
      {3, INT32_MIN, (int64_t{3} << 32) | 0x80000000LL},
  };
  for (const Case& c : cases) EXPECT_EQ(request_key(c.channel, c.id), c.key) << c.id;
  EXPECT_NE(request_key(1, -1), request_key(2, 0));
  EXPECT_NE(request_key(0, -1), request_key(-1, -1));
}

TEST_F(Completions, EachChannelEndsItsRequestAndAsksForAFrameAsItShould) {
  struct Case {
    int32_t channel, id, value;
    bool ends, early, frame;
  } cases[] = {
      {4, 7, 0, true, true, true},      // counted job: ended, marked, counted
      {8, 3, 0, true, false, false},    // a stream frame's note: ended only
      {1, 9, 0, true, false, false},    // a picture that failed: ended, picture untouched
      {17, 2, 0, false, false, false},  // never reaches the dispatcher's requests
      {99, 6, 0, true, false, false},   // a channel nobody names: a plain completion
  };
  start();
  // A finished request wakes the task runtime, which may ask for a frame of its own; only
  // the dispatcher's own requests count here.
  set_on_ready_hook(effect_runtime(), [] {});
  for (const Case& c : cases) {
    completions_delivered = true;
    host_notice(c.channel, c.id, "work");
    int counter =
        c.channel >= 0 && c.channel < kCountedChannels ? channel_counter(c.channel).untracked() : 0;
    host->frame_requests = 0;
    host->complete(c.channel, c.id, c.value);
    EXPECT_EQ(pending_requests.count(request_key(c.channel, c.id)) == 0, c.ends) << c.channel;
    EXPECT_EQ(early_replies.count(request_key(c.channel, c.id)) == 1, c.early) << c.channel;
    EXPECT_EQ(host->frame_requests > 0, c.frame) << c.channel;
    if (c.early) {
      EXPECT_EQ(channel_counter(c.channel).untracked(), counter + 1);
    }
    finish_request(c.channel, c.id, false);
  }
  // Channel 4 with id 0 is a notice: counted, nothing ended, no frame.
  int notices = notice_count().untracked();
  host->frame_requests = 0;
  host->complete(4, 0, 0);
  EXPECT_EQ(notice_count().untracked(), notices + 1);
  EXPECT_EQ(host->frame_requests, 0);
}

TEST_F(Completions, RepliesCanArriveEarlyAndStayWhileTheyAnswerFalse) {
  start();
  host->complete(3, 11, 1);  // a file pick answered before anyone waits
  int calls = 0;
  await_host_reply(3, 11, [&] { return ++calls == 1; });
  EXPECT_EQ(calls, 1);
  EXPECT_EQ(awaiting_replies.count(request_key(3, 11)), 0u);

  int later = 0;
  await_host_reply(10, 4, [&] { return ++later == 2; });
  host->complete(10, 4, 0);
  EXPECT_EQ(awaiting_replies.count(request_key(10, 4)), 1u);
  host->complete(10, 4, 0);
  EXPECT_EQ(later, 2);
  EXPECT_EQ(awaiting_replies.count(request_key(10, 4)), 0u);
}

TEST_F(Completions, AnUpdateDownloadKeepsOneRequestUntilItEnds) {
  host->slots.update_status.value = u"downloading";
  start();
  completions_delivered = true;
  host->complete(7, 2, 0);
  host->complete(7, 2, 0);
  EXPECT_EQ(pending_requests.count(request_key(7, 2)), 1u);
  EXPECT_EQ(effect_runtime().awaiting_count(), 1);
  EXPECT_EQ(update_status_text().untracked(), u"downloading");
  host->complete(7, 2, 1);
  EXPECT_EQ(pending_requests.count(request_key(7, 2)), 0u);
  EXPECT_EQ(effect_runtime().awaiting_count(), 0);
}

TEST_F(Completions, NativePageRequestsAreServedOrEnded) {
  std::vector<int32_t> served;
  host_said_hooks().serve_view_requests = [&](int32_t id) { served.push_back(id); };
  start();
  completions_delivered = true;
  host_notice(2, 8, "page");
  host->frame_requests = 0;
  host->complete(2, 8, 5);  // the page is done: remembered, its request ends
  EXPECT_EQ(views_done.count(8), 1u);
  EXPECT_EQ(pending_requests.count(request_key(2, 8)), 0u);
  EXPECT_GT(host->frame_requests, 0);
  host->complete(2, 8, 0);  // a done page's resource request is served, nothing ends
  EXPECT_EQ(served, (std::vector<int32_t>{8}));
}

// With "ULRA_TEXT_RECORD" at "1" a picture request's record waits for the picture; once it
// is ready the record goes out once, with the picture's four numbers when it is an object.
TEST_F(Completions, AReadyPictureWritesItsTextRecordOnceWithItsNumbers) {
  for (bool on : {false, true}) {
    runtime_reset();
    host->slots.env.fn = [on](const String& name) {
      return on && name == u"ULRA_TEXT_RECORD" ? String(u"1") : String();
    };
    host->slots.image_info.fn = [](int32_t, std::span<double> out) {
      out[0] = 640;
      out[1] = 480;
      out[2] = 1.5;
      out[3] = 0;
      return 1;
    };
    start();
    text_record_add(21, "{\"src\":\"a.png\",\"side\":256}");
    text_record_add(22, "[1]");
    host->lines.clear();
    for (int32_t id : {21, 21, 22, 23}) on_host_said(1, id, 1);
    std::vector<std::string> got;
    for (const std::string& l : host->lines)
      if (l.rfind("TEXTREC ", 0) == 0) got.push_back(l);
    std::vector<std::string> want;
    if (on)
      want = {"TEXTREC {\"src\":\"a.png\",\"side\":256,\"r\":[640,480,1.5,0]}", "TEXTREC [1]"};
    EXPECT_EQ(got, want) << on;
  }
}

}  // namespace
}  // namespace ulra
