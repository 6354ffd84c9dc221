/*
 * Gathers host settings into JSON in two shapes and passes each on only when its text differs from
 * the last one sent. The capability text goes to the draw log and the environment record to the
 * installed listener. Each keeps its own remembered text, so sending one doesn't hold back the
 * other. Values are read at the moment of the call, so a change shows at the next call.
 */
#include "runtime/env_report.h"

#include "hostapi/facades.h"
#include "hostapi/host_text.h"
#include "runtime/frame_polls.h"
#include "runtime/host_questions.h"
#include "runtime/host_said.h"
#include "window/draw_log.h"

namespace ulra {

double device_measure_value = 0;

namespace {

std::string g_last_capability;
std::string g_last_environment;

JsonValue flag(bool on) { return JsonValue::of_number(on ? 1 : 0); }

// 0 without a video layer, 1 for a plain one, 2 otherwise; the kind is asked only once a layer is
// known to exist.
int32_t layer_code() {
  if (!host_has_video_layer()) return 0;
  return video_layer_is_plain() ? 1 : 2;
}

}  // namespace

std::string capability_text() {
  HostCells& c = host_cells();
  JsonValue o = JsonValue::object();
  o.set("motion", flag(c.reduce_motion->get()));
  o.set("glass", flag(glass_off()));
  o.set("dark", flag(host_said_value()));
  o.set("inset", flag(c.title_bar->get()));
  o.set("audio", flag(host_has_audio()));
  o.set("h264", flag(host_has_h264()));
  o.set("feed", flag(c.feed->get()));
  o.set("layer", JsonValue::of_number(layer_code()));
  o.set("ime", JsonValue::of_number(device_measure_value));
  o.set("copy", flag(host_can_copy()));
  // From here on a key is written only when it differs from the default: a text scale of 1 leaves
  // font out, 1.25 writes it.
  if (host_has_h265()) o.set("h265", flag(true));
  if (contrast_more()) o.set("contrast", flag(true));
  if (host_has_av1()) o.set("av1", flag(true));
  double font = c.text_scale->get();
  if (font != 1) o.set("font", JsonValue::of_number(font));
  return write_json(o);
}

void capability_report() {
  if (!draw_log_wanted()) return;
  std::string line = "ENV " + capability_text();
  if (line == g_last_capability) return;
  g_last_capability = line;
  draw_log_line(host_text::from_utf8(line));
}

std::function<void(const JsonValue&)>& environment_listener() {
  static std::function<void(const JsonValue&)> l;
  return l;
}

void env_record(double width, double height, double scale) {
  // Without a listener nothing is remembered either, so the first one installed gets a record at
  // the next call.
  if (!environment_listener()) return;
  HostCells& c = host_cells();
  JsonValue o = JsonValue::object();
  o.set("w", JsonValue::of_number(width));
  o.set("h", JsonValue::of_number(height));
  o.set("scale", JsonValue::of_number(scale));
  int32_t platform = platform_kind();
  o.set("platform", JsonValue::of_number(platform));
  // Kinds 1 and 2 are touch-first devices: the pointing form is a tablet.
  o.set("pointing", flag(platform == 1 || platform == 2));
  o.set("utc", JsonValue::of_number(host_clock_values()));
  o.set("motion", flag(c.reduce_motion->get()));
  o.set("glass", flag(glass_off()));
  o.set("dark", flag(host_said_value()));
  o.set("inset", flag(c.title_bar->get()));
  o.set("ime", JsonValue::of_number(device_measure_value));
  o.set("copy", flag(host_can_copy()));
  o.set("font", JsonValue::of_number(c.text_scale->get()));
  std::string text = write_json(o);
  if (text == g_last_environment) return;
  // Stored before the listener runs, so a listener that leads back here with the same values is
  // not called again.
  g_last_environment = text;
  JsonValue wrapped = JsonValue::object();
  wrapped.set("settings", std::move(o));
  environment_listener()(wrapped);
}

int32_t host_clock_values() { return host_local_offset_minutes(host_unix_ms()); }

void host_log(const String& text) { host_log_line(text); }

int32_t platform_kind() { return host_platform_kind(); }

bool glass_off() {
  // Any one of three sources is enough: the host's transparency setting, the environment value
  // "solid", or the host's own answer.
  if (host_transparency_off()) return true;
  // Asked every frame: the name is made once.
  static const String& name = *new String(u"ULRA_GLASS");
  if (host_env(name) == u"solid") return true;
  return host_glass_off();
}

bool contrast_more() {
  if (host_high_contrast()) return true;
  static const String& name = *new String(u"ULRA_CONTRAST");
  return host_env(name) == u"more";
}

// With both texts empty, the next report of each kind goes out even if no setting changed.
void env_report_reset() {
  g_last_capability.clear();
  g_last_environment.clear();
  device_measure_value = 0;
}

}  // namespace ulra
