#pragma once
// A minute of one recording: B is in front over [10 s, 20 s) and [40 s, 50 s), A otherwise; the
// application filter is installed, in Chinese, with gaps shown and motion reduced.

#include "rovel/common/prefs.h"
#include "rovel/model/app_filter.h"
#include "rovel/model/logs.h"
#include "timeline/manual_clock.h"

namespace rovel::testing {

inline void start_a_minute_of_two_apps() {
  language().set(u"zh");
  fold_gaps().set(false);
  app_reduced_motion().set(true);
  install_app_filter();
  app_samples() = {{1e12, u"A"},
                   {1e12 + 10000, u"B"},
                   {1e12 + 20000, u"A"},
                   {1e12 + 40000, u"B"},
                   {1e12 + 50000, u"A"}};
  set_buffer({{0, 60000}});
}

}  // namespace rovel::testing
