// The draw log switch and host message delivery.
#include <gtest/gtest.h>

#include "hostapi/host.h"
#include "signals/signal.h"
#include "signals/watch.h"
#include "window/draw_log.h"

namespace ulra {
namespace {

struct LoggingHost : Host {
  String variable;
  std::vector<String> lines;
  // Answers for the one variable under test; any other name reads as empty.
  String env(const String& name) override { return name == u"ULRA_DRAW_LOG" ? variable : u""; }
  void log_line(const String& line) override { lines.push_back(line); }
};

TEST(DrawLog, OnlyTheExactValueOneTurnsItOn) {
  auto h = std::make_shared<LoggingHost>();
  set_host(h);
  for (const char16_t* v : {u"", u"0", u"true"}) {
    h->variable = v;
    // The reset follows each change of the variable so that the new value is the one consulted.
    draw_log_reset();
    EXPECT_FALSE(draw_log_wanted());
    draw_log_line(u"MSG x");
  }
  EXPECT_TRUE(h->lines.empty());
  h->variable = u"1";
  draw_log_reset();
  EXPECT_TRUE(draw_log_wanted());
  draw_log_line(u"MSG a");
  draw_log_line(u"INPUT b");
  EXPECT_EQ(h->lines.size(), 2u);
  // A capture list takes lines also with the variable off.
  h->variable = u"";
  draw_log_reset();
  std::vector<String> captured;
  draw_log_capture(&captured);
  EXPECT_TRUE(draw_log_wanted());
  draw_log_line(u"ENV {}");
  draw_log_capture(nullptr);
  EXPECT_EQ(captured.size(), 1u);
  // Still the two earlier lines: with the variable off, the captured line did not reach the host.
  EXPECT_EQ(h->lines.size(), 2u);
  // The host is global, so a plain one replaces the logging one before the next test.
  set_host(std::make_shared<Host>());
  draw_log_reset();
}

TEST(Messages, DeliveryTakesTheQueueWholeAndSubscribesNothing) {
  std::vector<HostEvent> queue{{u"a", u"{}", {}}, {u"b", u"{}", {}}};
  Signal<int> s(0);
  std::vector<String> seen;
  int notified = 0;
  Watch w = watch([&] { ++notified; });
  w.run([&] {
    deliver_messages(
        queue,
        [&](const HostEvent& e) {
          seen.push_back(e.tag);
          (void)s.get();  // no observer: nothing subscribes
          // Grows the queue from inside a handler. Walking the live vector here could deliver
          // "late" in the same round or read moved memory.
          if (e.tag == u"a") queue.push_back({u"late", u"{}", {}});
        },
        nullptr);
  });
  EXPECT_EQ(seen, (std::vector<String>{u"a", u"b"}));
  EXPECT_EQ(queue.size(), 1u);  // waits for the next delivery
  s.set(1);
  // Delivery ran inside w.run, so a tracked read of s would have raised this to 1.
  EXPECT_EQ(notified, 0);
  w.dispose();
}

}  // namespace
}  // namespace ulra
