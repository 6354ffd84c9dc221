/*
 * Takes a painted frame to the host: works out what changed, reports it as damage, culls, draws,
 * and lastly releases groups no longer needed. A frame flagged as changed in listed instances
 * alone tries a shorter path first and falls back to the full comparison and cull when that gives
 * no result.
 */
#include "paint/present.h"
#include "paint/stream_pictures.h"

#include <chrono>

#include "hostapi/facades.h"
#include "hostapi/host_text.h"

namespace ulra {

namespace {

// Steady time, so only differences between two readings mean anything.
double clock_ms() {
  using namespace std::chrono;
  return duration<double, std::milli>(steady_clock::now().time_since_epoch()).count();
}

}  // namespace

void probe_frame(FrameOut& out) {
  static bool probed = false;
  static bool on = false;
  if (!probed) {
    probed = true;
    on = host_env(u"ULRA_PROBE_DAMAGE") == u"1";
  }
  // Set on every call, so each FrameOut passed in gets the setting that was read once.
  out.set_report(on);
}

PresentReport present_frame(FrameOut& out, const PresentInput& in) {
  PresentReport rep;
  std::vector<EdgeRect>& forced = forced_damage();
  double start = clock_ms();
  bool listed = false;
  if (in.rides_only && *in.rides_only) {
    *in.rides_only = false;
    if (auto d = out.compare_listed(in.instances, in.count, in.params, in.ride_indices, forced)) {
      rep.damage = std::move(*d);
      listed = true;
    }
  }
  if (!listed)
    rep.damage = out.compare(in.instances, in.count, in.params, in.groups_present, forced);
  // Emptied after the comparison has read them, so forced rectangles count for one frame.
  forced.clear();
  out.colour_only.clear();
  settle_stream_pictures();
  rep.damage_ms = clock_ms() - start;
  if (out.report_on && out.outcome == 5)
    host_log_line(
        host_text::from_utf8("DAMAGE whole, the part more than half: " + out.change_report()));
  bool whole = false;
  double sum = 0;
  for (const DamageRect& r : rep.damage) {
    host_add_damage(r.x, r.y, r.w, r.h);
    // A negative side stands for the whole window.
    if (r.w < 0 || r.h < 0) whole = true;
    sum += r.w * r.h;
  }
  if (rep.damage.empty()) host_add_damage(0, 0, 0, 0);
  double area = in.params.width * in.params.height;
  // A single 120 x 100 rectangle in an 800 x 600 window gives 0.025.
  rep.damage_share = whole ? 1 : area > 0 ? sum / area : 0;
  std::optional<DrawnArray> drawn;
  if (listed)
    drawn = out.final_instances_listed(in.instances, in.count, in.params.width, in.params.height,
                                       in.ride_indices);
  if (!drawn)
    drawn = out.final_instances(in.instances, in.count, in.params.width, in.params.height);
  rep.drawn = *drawn;
  host_draw_frame(std::span<const double>(drawn->instances, static_cast<size_t>(drawn->count) * 60),
                  drawn->count, in.params.red, in.params.green, in.params.blue);
  // Dropped after the draw, which may still refer to these groups.
  if (in.groups_let_go) {
    for (int32_t id : *in.groups_let_go) {
      out.drop_group(id);
      host_drop_instance_group(id);
    }
    in.groups_let_go->clear();
  }
  return rep;
}

}  // namespace ulra
