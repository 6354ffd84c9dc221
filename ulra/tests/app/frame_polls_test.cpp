// The frame start's polls: which channels are asked, when awaited replies run, and the
// notification answers turned into changes.
#include <gtest/gtest.h>

#include <map>
#include <set>
#include <vector>

#include "runtime/frame_polls.h"
#include "runtime/hostcall.h"
#include "runtime_fixture.h"

namespace ulra {
namespace {

using FramePolls = Runtime;

TEST_F(FramePolls, EachPendingChannelIsAskedOnceAndTheUpdatersNever) {
  start();
  std::set<int32_t> with_news{4, 7};
  std::map<int32_t, int> asked;
  // The stub counts the questions put to each channel, so the test sees who was asked as well as
  // what changed.
  host->slots.poll_channel.fn = [&](int32_t c) {
    ++asked[c];
    return with_news.count(c) != 0;
  };
  completions_delivered = true;
  // Channel 4 has two requests pending, which shows that the question is put once per channel and
  // not once per request.
  for (auto [channel, id] : {std::pair{4, 1}, {4, 2}, {5, 3}, {7, 4}, {12, 5}})
    pending_requests[request_key(channel, id)] = 0;
  const int before4 = channel_counter(4).untracked(), before5 = channel_counter(5).untracked();
  const int before7 = channel_counter(7).untracked();
  // Drops questions counted before this point, so the map holds only those of the direct call
  // below.
  asked.clear();
  poll_pending_channels();
  EXPECT_EQ(asked, (std::map<int32_t, int>{{4, 1}, {5, 1}}));  // 7 skipped, 12 not counted
  EXPECT_EQ(channel_counter(4).untracked(), before4 + 1);
  EXPECT_EQ(channel_counter(5).untracked(), before5);
  // The stub would report news for 7, so an unchanged counter confirms that it was not asked.
  EXPECT_EQ(channel_counter(7).untracked(), before7);
  pending_requests.clear();
}

TEST_F(FramePolls, RepliesRunEveryFrameWithoutTheHandlerAndOnNewsWithIt) {
  struct Case {
    bool handler;
    std::vector<bool> news;  // the channel's answer, frame by frame
    std::vector<int> calls;  // the reply's calls after each frame
  } cases[] = {
      {false, {false, false, false, false}, {1, 2, 3, 3}},  // done at its third call
      {true, {false, true, false, true, true}, {0, 1, 1, 2, 3}},
  };
  for (const Case& c : cases) {
    host->delivers_completions = c.handler;
    start();
    ASSERT_EQ(completions_delivered, c.handler);
    size_t frame = 0;
    // Reads `frame` by reference, so the answer follows the loop below.
    host->slots.poll_channel.fn = [&](int32_t ch) { return ch == 10 && c.news[frame]; };
    int calls = 0;
    // Returning true ends the wait. That happens at the third call, after which the key is gone
    // from `awaiting_replies`.
    await_host_reply(10, 6, [&] { return ++calls == 3; });
    for (frame = 0; frame < c.news.size(); ++frame) {
      request_frame();
      next_frame();
      EXPECT_EQ(calls, c.calls[frame]) << c.handler << " frame " << frame;
    }
    EXPECT_EQ(awaiting_replies.count(request_key(10, 6)), 0u) << c.handler;
    // After the loop `frame` equals the size of `news`, so a later poll of channel 10 through this
    // lambda would index past the end. It also refers to locals of this pass.
    host->slots.poll_channel.reset();
    runtime_reset();
    reset_ui_state();
  }
}

TEST_F(FramePolls, TheSameToastTwiceIsTwoChangesAndNoAnswerIsNone) {
  start();
  std::vector<String> toasts{u"open", u"open"};
  host->slots.take_toast_activation.fn = [&](int32_t) {
    if (toasts.empty()) return String{};
    String s = toasts.front();
    toasts.erase(toasts.begin());
    return s;
  };
  host->slots.notifications.fn = [](int32_t) { return -1; };
  NotifyState& n = notify_state();
  // Copies, since each poll may replace the value the signal holds.
  const ToastSaid before = n.toast.untracked();
  poll_notifications();
  const ToastSaid first = n.toast.untracked();
  poll_notifications();
  const ToastSaid second = n.toast.untracked();
  poll_notifications();
  EXPECT_EQ(first.argument, u"open");
  EXPECT_NE(first, before);
  // The arguments are equal, so the values must differ in something besides the text for a repeat
  // to count as a change.
  EXPECT_NE(second, first);
  EXPECT_EQ(second.argument, u"open");
  EXPECT_EQ(n.toast.untracked(), second);  // nothing taken: no write
  EXPECT_EQ(n.permission.untracked().state, -1);

  host->slots.notifications.fn = [](int32_t) { return 1; };
  poll_notifications();
  const PermissionSaid granted = n.permission.untracked();
  poll_notifications();
  EXPECT_EQ(granted.state, 1);
  // The same holds for permission: answering 1 twice leaves two unequal values.
  EXPECT_NE(n.permission.untracked(), granted);
}

}  // namespace
}  // namespace ulra
