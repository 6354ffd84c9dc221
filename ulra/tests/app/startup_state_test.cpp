// Start-up values: signal equalities and cached host answers.
#include <gtest/gtest.h>

#include <map>
#include <vector>

#include "hostapi/host.h"
#include "signals/signal.h"
#include "signals/watch.h"
#include "window/startup_state.h"

namespace ulra {
namespace {

struct AnsweringHost : Host {
  double scale{1};
  bool animations{false};
  int asked{0};
  double text_scale() override { return scale; }
  bool animations_off() override {
    ++asked;
    return animations;
  }
};

TEST(StartupState, DoubleOptionSignalsNotifyOnlyOnAChange) {
  Signal<std::optional<double>> s(std::nullopt, eq_opt_double);
  int notified = 0;
  Watch w = watch([&] { ++notified; });
  w.run([&] { (void)s.get(); });
  s.set(std::nullopt);
  EXPECT_EQ(notified, 0);
  s.set(2.0);
  EXPECT_EQ(notified, 1);
  w.dispose();
  EXPECT_FALSE(eq_opt_double(std::nullopt, 0.0));
  EXPECT_TRUE(eq_four_numbers({1, 2, 3, 4}, {1, 2, 3, 4}));
}

TEST(StartupState, HostAnswersAndTheirCache) {
  auto h = std::make_shared<AnsweringHost>();
  set_host(h);
  for (double reported : {0.0, -2.0}) {
    h->scale = reported;
    EXPECT_EQ(read_text_scale(), 1.0) << reported;
  }
  h->scale = 1.5;
  EXPECT_EQ(read_text_scale(), 1.5);
  animations_cache_reset();
  h->animations = true;
  EXPECT_TRUE(animations_off_cached(0));
  h->animations = false;
  EXPECT_TRUE(animations_off_cached(900));  // still the cached answer
  EXPECT_EQ(h->asked, 1);
  EXPECT_FALSE(animations_off_cached(1001));
  EXPECT_EQ(h->asked, 2);
  set_host(std::make_shared<Host>());
}

// The start-up resets: a change-counted list counts only a reset that dropped something; a
// flagged map is emptied with its flag lowered; signals go back to the values given.
TEST(StartupState, ResetsOfListsMapsAndSignals) {
  std::vector<int32_t> list{1, 2};
  Signal<int32_t> count{0};
  int notified = 0;
  Watch w = watch([&] { ++notified; });
  w.run([&] { (void)count.get(); });
  reset_list_and_count(list, count);
  EXPECT_TRUE(list.empty());
  EXPECT_EQ(count.untracked(), 1);
  reset_list_and_count(list, count);  // already empty: its readers are not woken
  EXPECT_EQ(count.untracked(), 1);
  EXPECT_EQ(notified, 1);
  w.dispose();
  std::map<int32_t, int32_t> map{{1, 2}};
  int32_t flag = 1;
  reset_map_and_flag(map, flag);
  EXPECT_TRUE(map.empty());
  EXPECT_EQ(flag, 0);
  Signal<int32_t> a{5};
  Signal<double> b{2.5};
  Signal<bool> c{true};
  reset_signals(a, 0);
  EXPECT_EQ(a.untracked(), 0);
  a.set(7);
  reset_signals(a, 0, b, 1.0, c, false);
  EXPECT_EQ(a.untracked(), 0);
  EXPECT_EQ(b.untracked(), 1.0);
  EXPECT_FALSE(c.untracked());
}

}  // namespace
}  // namespace ulra
