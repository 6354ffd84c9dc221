// The app's glass choice over the host's answer, read so that a paint that read it is told
// when it changes.
#include <gtest/gtest.h>

#include "paint/glass.h"
#include "paint/instances.h"
#include "signals/signals.h"

namespace ulra {
namespace {

TEST(GlassPreference, TheAppsChoiceOverridesTheHostUnlessItFollowsIt) {
  struct Case {
    int32_t choice;
    bool host_off, off;
  } cases[] = {
      {-1, false, false}, {-1, true, true}, {-7, true, true}, {1, false, true},
      {0, true, false},   {2, true, false}, {1, true, true},
  };
  for (const Case& c : cases) {
    glass_preference().set(c.choice);
    InstanceArray window;
    glass_frame_reset(window, c.host_off);
    EXPECT_EQ(window.glass.glass_off, c.off) << c.choice << " " << c.host_off;
    EXPECT_EQ(glass_off_now(c.host_off), c.off) << c.choice << " " << c.host_off;
  }
  glass_preference().set(-1);
}

TEST(GlassPreference, APaintThatStartedItsGlassIsToldWhenTheChoiceChanges) {
  glass_preference().set(-1);
  int told = 0;
  Watch paint([&] { ++told; });
  InstanceArray window;
  paint.run([&] { glass_frame_reset(window, false); });
  EXPECT_FALSE(window.glass.glass_off);
  glass_preference().set(1);
  EXPECT_EQ(told, 1);
  paint.run([&] { glass_frame_reset(window, false); });
  EXPECT_TRUE(window.glass.glass_off);
  glass_preference().set(1);  // the same choice again tells nothing
  EXPECT_EQ(told, 1);
  paint.dispose();
  glass_preference().set(-1);
}

}  // namespace
}  // namespace ulra
