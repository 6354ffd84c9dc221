// Start-up values: cached host answers.
#include "window/startup_state.h"

#include "hostapi/plain_facades.h"

namespace ulra {

double read_text_scale() {
  double s = host_text_scale();
  // A NaN scale fails this test too and becomes 1.0.
  return s > 0 ? s : 1.0;
}

namespace {
double g_animations_read_at = -1;
bool g_animations_off = false;
}  // namespace

bool animations_off_cached(double now_ms) {
  // A negative read time means not read yet. After a read at 5000, a call at 6000 still gets the
  // kept answer and one at 6001 asks the host.
  if (g_animations_read_at < 0 || now_ms - g_animations_read_at > 1000) {
    g_animations_off = host_animations_off();
    g_animations_read_at = now_ms;
  }
  return g_animations_off;
}

void animations_cache_reset() {
  g_animations_read_at = -1;
  g_animations_off = false;
}

}  // namespace ulra
