// Start-up values: signal equalities and cached host answers.
#include <gtest/gtest.h>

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

}  // namespace
}  // namespace ulra
