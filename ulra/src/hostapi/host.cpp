#include "hostapi/host.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "hostapi/interface_state.h"

namespace ulra {

namespace {

// Function-local statics: a host may install itself from another file's start-up code.
HostPtr& current_record() {
  static HostPtr record = std::make_shared<Host>();
  return record;
}

AppCallHooks& hooks() {
  static AppCallHooks registered;
  return registered;
}

}  // namespace

HostInterfaceState& host_interface_state() {
  static HostInterfaceState state;
  return state;
}

void set_host(HostPtr next) {
  if (!next) next = std::make_shared<Host>();
  // `next` already holds its reference; the old host goes only when the slot is overwritten.
  current_record() = std::move(next);
  HostInterfaceState& state = host_interface_state();
  state.first.set(0);
  state.second.set(0);
  state.cached.reset();
}

HostPtr current_host() { return current_record(); }

Host& host() { return *current_record(); }

AppCallHooks app_call_hooks() { return hooks(); }

// ---- answers the interface computes from other operations ----

void Host::run(const String& /*title*/, FrameFn /*frame*/, PointerFn /*pointer*/, WheelFn /*wheel*/,
               KeyFn /*key*/, TextFn /*text*/) {
  std::fprintf(stderr, "ulra: no host: an app's main imports ulra/host\n    at %s:%d\n", __FILE__,
               __LINE__);
  std::fflush(stderr);
  std::abort();
}

double Host::unix_to_now_ms(double unix_time) { return unix_time - (unix_ms() - now_ms()); }

void Host::request_frame_here() { request_frame(); }

String Host::run_script_step(const String& step) {
  return step + u": this host takes no such step of a script";
}

bool Host::font_metrics_flag() {
  std::array<double, 6> metrics;
  metrics.fill(-1.0);
  font_metrics(15.0, 400, 0, metrics);
  return metrics[5] == 1.0;
}

void Host::stream_place_lazy(int32_t stream, Object b, const KeyMaker& make_key, double x, double y,
                             double w, double h) {
  Bytes key = make_key ? make_key(stream, b) : Bytes{};
  stream_place(stream, key, x, y, w, h);
}

int32_t Host::autospace_mode() {
  if (env(u"ULRA_AUTOSPACE") == u"off") return 2;
  std::array<double, 8> pair;
  std::array<double, 4> han;
  std::array<double, 4> latin;
  pair.fill(0.0);
  han.fill(0.0);
  latin.fill(0.0);
  if (shape_text(u"国a", 16.0, 400, 0, pair) != 2) return 0;
  if (shape_text(u"国", 16.0, 400, 0, han) != 1) return 0;
  if (shape_text(u"a", 16.0, 400, 0, latin) != 1) return 0;
  // A cluster's advance is its third number.
  double gap = pair[2] + pair[6] - han[2] - latin[2];
  return gap > 1.0 ? 1 : 0;
}

}  // namespace ulra

extern "C" void ul_host_app_calls(ulra::AppCallHook call, ulra::AppCallVoidHook call_void) {
  ulra::hooks() = ulra::AppCallHooks{call, call_void};
}
