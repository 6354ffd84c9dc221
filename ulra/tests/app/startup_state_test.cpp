// Start-up values: cached host answers.
#include <gtest/gtest.h>

#include "hostapi/host.h"
#include "window/startup_state.h"

namespace ulra {
namespace {

// Its answers can be changed between reads, and asked counts how often the animations question
// gets past the cache.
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

TEST(StartupState, HostAnswersAndTheirCache) {
  auto h = std::make_shared<AnsweringHost>();
  set_host(h);
  for (double reported : {0.0, -2.0}) {
    // Zero and negative scales are refused and read as 1.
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
  // At 1001 the answer from 0 has expired, so the host is asked again.
  EXPECT_FALSE(animations_off_cached(1001));
  EXPECT_EQ(h->asked, 2);
  // Replaces the answering host for later tests.
  set_host(std::make_shared<Host>());
}

}  // namespace
}  // namespace ulra
