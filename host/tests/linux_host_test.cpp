// The Linux host's fixed answers and the operations it already serves.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <ctime>

#include "host/shell/linux_host.h"
#include "hostapi/facades.h"

namespace ulra::os {
namespace {

TEST(LinuxHost, InstallsItselfWithTheDesktopAnswers) {
  auto h = LinuxHost::install();
  host_forget_kept_answers();
  EXPECT_EQ(current_host(), h);
  EXPECT_EQ(host_platform_kind(), 3);
  EXPECT_EQ(host().shortcut_platform(), -1);
  EXPECT_EQ(host_shortcut_platform(), 3);
  EXPECT_EQ(host().hover_tips_at(), 1);
  EXPECT_EQ(host().word_range(u"ab cd", 1), (WordRange{-1, -1}));
  set_host(nullptr);
}

TEST(LinuxHost, KeptAnswersOutliveSetHost) {
  auto h = std::make_shared<LinuxHost>();
  set_host(h);
  int first = h->platform();
  set_host(std::make_shared<Host>());
  EXPECT_EQ(h->platform(), first);
  set_host(nullptr);
}

// The frame kinds rest on this answer: a host that refused the handler would leave every
// frame "it left more to come", and no frame would be idle or paint-only.
TEST(LinuxHost, TakesTheCompletionHandler) {
  LinuxHost h;
  EXPECT_TRUE(h.set_completion_handler([](int32_t, int32_t, int32_t) {}));
  EXPECT_TRUE(h.set_completion_handler(nullptr));
}

TEST(KeptAnswer, ComputesOnce) {
  KeptAnswer<int> cell;
  int asked = 0;
  auto compute = [&] { return ++asked * 10; };
  EXPECT_EQ(cell.get(compute), 10);
  EXPECT_EQ(cell.get(compute), 10);
  EXPECT_EQ(asked, 1);
}

TEST(LinuxHost, ClocksAndProcessTimes) {
  LinuxHost h;
  double a = h.now_ms();
  double b = h.now_ms();
  EXPECT_GE(b, a);
  EXPECT_GT(h.unix_ms(), 1.6e12);
  EXPECT_NEAR(h.unix_to_now_ms(h.unix_ms()), h.now_ms(), 50.0);
  EXPECT_GE(h.cpu_ms(), 0.0);
  EXPECT_GE(h.thread_cpu_ms(), 0.0);
}

TEST(LinuxHost, LocalOffsetIsTheOneInForceAtTheInstant) {
  const char* old = std::getenv("TZ");
  std::string saved = old ? old : "";
  setenv("TZ", "Europe/Berlin", 1);
  tzset();
  LinuxHost h;
  EXPECT_EQ(h.local_offset_minutes(1704067200000.0), 60);   // January: standard time
  EXPECT_EQ(h.local_offset_minutes(1719792000000.0), 120);  // July: summer time
  EXPECT_EQ(h.local_offset_minutes(std::nan("")), 0);
  struct Zone {
    const char* tz;
    double at;
    int32_t minutes;
  } zones[] = {
      {"America/New_York", 1720008000000.0, -240},  // July: daylight saving in force
      {"America/New_York", 1705320000000.0, -300},  // January
      {"Asia/Shanghai", 1720008000000.0, 480},
  };
  for (const Zone& z : zones) {
    setenv("TZ", z.tz, 1);
    tzset();
    EXPECT_EQ(h.local_offset_minutes(z.at), z.minutes) << z.tz;
  }
  if (old)
    setenv("TZ", saved.c_str(), 1);
  else
    unsetenv("TZ");
  tzset();
}

TEST(LinuxHost, EnvironmentAndBenchMode) {
  LinuxHost h;
  setenv("ULRA_TEST_VALUE", "国", 1);
  EXPECT_EQ(h.env(u"ULRA_TEST_VALUE"), u"国");
  EXPECT_EQ(h.env(u"ULRA_TEST_UNSET_NAME"), u"");
  EXPECT_EQ(h.env(u"A=B"), u"");
  setenv("ULRA_BENCH", "3", 1);
  EXPECT_EQ(h.bench_mode(), 3);
  unsetenv("ULRA_BENCH");
  EXPECT_EQ(h.bench_mode(), 0);
}

TEST(LinuxHost, HostEventsFromTheQueue) {
  LinuxHost h;
  h.events().push("system", "{\"network\":true}");
  ASSERT_EQ(h.take_events(), 1);
  auto e = h.next_event();
  ASSERT_TRUE(e);
  EXPECT_EQ(e->tag, u"system");
  EXPECT_EQ(h.next_event(), std::nullopt);
}

TEST(LinuxHost, InstallAppIsAnsweredUnsupported) {
  LinuxHost h;
  h.install_app(u"a\"b", u"{}");
  ASSERT_EQ(h.take_events(), 1);
  auto e = h.next_event();
  ASSERT_TRUE(e);
  EXPECT_EQ(e->tag, u"system");
  EXPECT_EQ(e->text, u"{\"install\":{\"name\":\"a\\\"b\",\"error\":\"unsupported\"}}");
}

// Each differs from the interface's default, so a host that lost one would answer as no host.
TEST(LinuxHost, FixedAnswersOfARealHost) {
  LinuxHost h;
  Host none;
  struct Case {
    const char* name;
    int32_t (*ask)(Host&);
    int32_t want;
  } cases[] = {
      {"other_host_op_17", [](Host& x) -> int32_t { return x.other_host_op_17(); }, 1},
      {"other_host_op_170", [](Host& x) -> int32_t { return x.other_host_op_170(); }, 1},
      {"other_host_op_195", [](Host& x) { return x.other_host_op_195(); }, -1},
      {"other_host_op_199", [](Host& x) { return x.other_host_op_199(0); }, -1},
      {"other_host_op_206", [](Host& x) { return x.other_host_op_206(0); }, -1},
      {"other_host_op_269", [](Host& x) { return x.other_host_op_269(0); }, -1},
      {"hover_tips_at", [](Host& x) { return x.hover_tips_at(); }, 1},
      {"lists_flag", [](Host& x) -> int32_t { return x.lists_flag(1); }, 1},
      {"keeps_instance_groups", [](Host& x) -> int32_t { return x.keeps_instance_groups(); }, 1},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.ask(h), c.want) << c.name;
    EXPECT_NE(c.ask(none), c.want) << c.name;
  }
  // The framework judges the pointer by the platform kind, and the settings portal has no
  // transparency setting (effects stay on): both the interface's own answers.
  EXPECT_EQ(h.hover_pointer(), -1);
  EXPECT_FALSE(h.transparency_off());
  EXPECT_EQ(h.notifications(2), -1);
  EXPECT_EQ(h.notifications(1), 0);
}

String echo_hook(Object arg) { return arg ? u"yes" : u"no"; }

TEST(LinuxHost, AppCallsForwardToTheRegisteredHooks) {
  LinuxHost h;
  EXPECT_EQ(h.app_call(nullptr), u"");
  ul_host_app_calls(&echo_hook, nullptr);
  int x = 0;
  EXPECT_EQ(h.app_call(&x), u"yes");
  h.app_call_void(nullptr, nullptr);  // none registered: nothing happens
  ul_host_app_calls(nullptr, nullptr);
}

TEST(LinuxHost, LogLinesAreMaskedBeforeTheyAreShown) {
  LinuxHost h;
  testing::internal::CaptureStdout();
  h.log_line(u"sign-in: token=abc123 for /home/alice/x");
  h.log_line(u"[core trace] password=hunter2");
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "sign-in: token=<cut> for /home/<cut>/x\n");
}

TEST(LinuxHost, SystemAnswersHaveTheInterfacesMeanings) {
  LinuxHost h;
  // No settings service answers here: light apps theme, animations on.
  EXPECT_FALSE(h.apps_dark_theme());
  EXPECT_FALSE(h.animations_off());
  EXPECT_GT(h.private_bytes(), 0.0);
  EXPECT_EQ(h.perf_log_state(), -1);  // no app id: logging never started
  EXPECT_EQ(h.perf_log_status(), u"");
  EXPECT_FALSE(h.open_logs_folder(false));
  EXPECT_FALSE(h.test_command(8, u"100"));
  EXPECT_FALSE(h.test_command(8, u"0x50"));
  EXPECT_FALSE(h.test_command(5, u""));
}

TEST(LinuxHostDeathTest, ExitEndsWithTheCode) {
  LinuxHost h;
  EXPECT_EXIT(h.exit(3), ::testing::ExitedWithCode(3), "");
}

}  // namespace
}  // namespace ulra::os
