/*
 * Keeps the desktop's appearance settings in atomics that any thread can read, and reports changes
 * and wake-ups through two hooks. start_desktop_settings stores the hooks, then has the session
 * bus thread subscribe to the portal's change signal and read the current values, while the system
 * bus thread subscribes to the sleep signal. First reads and later signals both end in
 * apply_desktop_setting, which calls the changed hook when an answer really differs. The hooks
 * therefore run on a bus thread.
 */
#include "host/desktop/desktop_settings.h"

#include <systemd/sd-bus.h>
#include <time.h>

#include <atomic>
#include <cstring>
#include <mutex>

#include "host/desktop/bus.h"

namespace ulra::os {

namespace {

std::atomic<bool> g_dark{false}, g_contrast{false}, g_motion{false};
std::atomic<double> g_text_scale{1.0};
std::atomic<double> g_suspended_at{0.0};
// Written once, before any job is posted, and read without a lock afterwards; the queue's lock
// makes the write visible to the bus threads.
DesktopSettingsHooks g_hooks;

constexpr const char* kPortal = "org.freedesktop.portal.Desktop";
constexpr const char* kPortalPath = "/org/freedesktop/portal/desktop";
constexpr const char* kSettings = "org.freedesktop.portal.Settings";

struct Wanted {
  const char* ns;
  const char* key;
};
constexpr Wanted kWanted[] = {{"org.freedesktop.appearance", "color-scheme"},
                              {"org.freedesktop.appearance", "contrast"},
                              {"org.freedesktop.appearance", "reduced-motion"},
                              {"org.gnome.desktop.interface", "text-scaling-factor"}};

double monotonic_ms() {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return double(ts.tv_sec) * 1000.0 + double(ts.tv_nsec) / 1e6;
}

// A setting's value: a number inside one or two variants (older portals wrap it twice).
bool read_number(sd_bus_message* m, double* out) {
  // Three passes allow two variants and the number inside: for a 'u' wrapped twice, passes one and
  // two enter the containers and pass three reads it. A third variant or a type not handled here
  // gives false.
  for (int depth = 0; depth < 3; ++depth) {
    char type = 0;
    const char* contents = nullptr;
    if (sd_bus_message_peek_type(m, &type, &contents) <= 0) return false;
    if (type == 'v') {
      if (sd_bus_message_enter_container(m, 'v', contents) < 0) return false;
      continue;
    }
    if (type == 'u') {
      uint32_t v = 0;
      if (sd_bus_message_read_basic(m, 'u', &v) < 0) return false;
      *out = v;
      return true;
    }
    if (type == 'i') {
      int32_t v = 0;
      if (sd_bus_message_read_basic(m, 'i', &v) < 0) return false;
      *out = v;
      return true;
    }
    if (type == 'd') return sd_bus_message_read_basic(m, 'd', out) >= 0;
    if (type == 'b') {
      int v = 0;
      if (sd_bus_message_read_basic(m, 'b', &v) < 0) return false;
      *out = v ? 1 : 0;
      return true;
    }
    return false;
  }
  return false;
}

void changed() {
  if (g_hooks.changed) g_hooks.changed();
}

// Gets the signal for every portal setting; those that hold no number are dropped here, and
// unknown names fall through in apply_desktop_setting. Returning 0 lets sd-bus offer the message
// to other handlers too.
int on_setting_changed(sd_bus_message* m, void*, sd_bus_error*) {
  const char* ns = nullptr;
  const char* key = nullptr;
  double v = 0;
  if (sd_bus_message_read(m, "ss", &ns, &key) < 0 || !read_number(m, &v)) return 0;
  apply_desktop_setting(ns, key, v);
  return 0;
}

int on_prepare_for_sleep(sd_bus_message* m, void*, sd_bus_error*) {
  int going = 0;
  if (sd_bus_message_read(m, "b", &going) >= 0) apply_prepare_for_sleep(going != 0, monotonic_ms());
  return 0;
}

void read_all(sd_bus* bus) {
  // Subscribed before the first read, so that a change made during the reads is queued and applied
  // after them instead of being lost.
  sd_bus_match_signal(bus, nullptr, kPortal, kPortalPath, kSettings, "SettingChanged",
                      on_setting_changed, nullptr);
  for (const Wanted& w : kWanted) {
    sd_bus_error err = SD_BUS_ERROR_NULL;
    sd_bus_message* reply = nullptr;
    double v = 0;
    if (sd_bus_call_method(bus, kPortal, kPortalPath, kSettings, "Read", &err, &reply, "ss", w.ns,
                           w.key) >= 0 &&
        read_number(reply, &v))
      apply_desktop_setting(w.ns, w.key, v);
    // Only a missing service ends the loop. A portal that merely lacks one key answers with
    // another error, and the remaining keys are still asked for.
    bool gone = sd_bus_error_has_name(&err, SD_BUS_ERROR_SERVICE_UNKNOWN) ||
                sd_bus_error_has_name(&err, SD_BUS_ERROR_NAME_HAS_NO_OWNER);
    sd_bus_error_free(&err);
    sd_bus_message_unref(reply);
    if (gone) break;  // no portal: the defaults stand
  }
}

}  // namespace

// exchange stores the new answer and returns the old one, so the hook runs on a real change only:
// color-scheme going from 2 to 0 leaves dark false and calls nothing.
void apply_desktop_setting(const char* ns, const char* key, double v) {
  bool appearance = std::strcmp(ns, "org.freedesktop.appearance") == 0;
  bool before;
  if (appearance && std::strcmp(key, "color-scheme") == 0) {
    before = g_dark.exchange(v == 1);  // 1 prefers dark, 2 light, 0 no preference
    if (before != (v == 1)) changed();
  } else if (appearance && std::strcmp(key, "contrast") == 0) {
    before = g_contrast.exchange(v == 1);
    if (before != (v == 1)) changed();
  } else if (appearance && std::strcmp(key, "reduced-motion") == 0) {
    before = g_motion.exchange(v == 1);
    if (before != (v == 1)) changed();
  } else if (std::strcmp(ns, "org.gnome.desktop.interface") == 0 &&
             std::strcmp(key, "text-scaling-factor") == 0) {
    // Below 1 the previous factor stays.
    if (v >= 1.0 && v <= 8.0 && g_text_scale.exchange(v) != v) changed();
  }
}

void apply_prepare_for_sleep(bool going, double now_ms) {
  if (going) {
    g_suspended_at = now_ms;
    return;
  }
  // Taking the start also clears it, so one recorded start serves one return. With 5000 recorded
  // and now_ms at 9000 the hook gets 4000; both times must come from the same clock.
  double at = g_suspended_at.exchange(0.0);
  // A return without a recorded start counts as a minute away.
  double away = at > 0 ? now_ms - at : 60000.0;
  if (g_hooks.woke) g_hooks.woke(away < 0 ? 0 : away);
}

// Only the first call has an effect; hooks passed later are ignored. If wait_ms runs out, the
// reads go on and late answers arrive through the changed hook.
void start_desktop_settings(DesktopSettingsHooks hooks, int wait_ms) {
  static std::once_flag once;
  std::call_once(once, [&] {
    g_hooks = std::move(hooks);
    BusThread::session().run_and_wait(read_all, wait_ms);
    BusThread::system().post([](sd_bus* bus) {
      sd_bus_match_signal(bus, nullptr, "org.freedesktop.login1", "/org/freedesktop/login1",
                          "org.freedesktop.login1.Manager", "PrepareForSleep", on_prepare_for_sleep,
                          nullptr);
    });
  });
}

bool desktop_dark() { return g_dark; }
bool desktop_high_contrast() { return g_contrast; }
bool desktop_reduced_motion() { return g_motion; }
double desktop_text_scale() { return g_text_scale; }

}  // namespace ulra::os
