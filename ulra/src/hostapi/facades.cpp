/*
 * Wraps host operations whose raw answers need some treatment: keeping an answer, mapping codes to
 * simpler values, or falling back to the platform kind. Calls go through host_call, which holds a
 * reference to the installed host while the call runs. The kept answers and the clear colour
 * reader are process-wide and have no lock, so they rely on the rule that hosts are called on the
 * window's thread.
 */
#include "hostapi/facades.h"

#include <utility>
#include <vector>

namespace ulra {

namespace {

struct KeptAnswers {
  int font_metrics_flag = -1;  // -1 unknown, else 0 or 1
  int keeps_instance_groups = -1;
  // Number asked and answer, searched in order; a number is added only after the search misses, so
  // it appears once.
  std::vector<std::pair<int32_t, bool>> lists_flags;
};

KeptAnswers& kept() {
  static KeptAnswers answers;
  return answers;
}

ClearColourReader& clear_colour_reader() {
  static ClearColourReader reader = nullptr;
  return reader;
}

}  // namespace

bool host_font_metrics_flag() {
  int& cell = kept().font_metrics_flag;
  // Only a negative cell leads to a host call, so a false answer is kept as well as a true one.
  if (cell < 0) cell = host_call([](Host& h) { return h.font_metrics_flag(); }) ? 1 : 0;
  return cell == 1;
}

bool host_keeps_instance_groups() {
  int& cell = kept().keeps_instance_groups;
  if (cell < 0) cell = host_call([](Host& h) { return h.keeps_instance_groups(); }) ? 1 : 0;
  return cell == 1;
}

bool host_lists_flag(int32_t n) {
  auto& flags = kept().lists_flags;
  for (const auto& [asked, answer] : flags)
    if (asked == n) return answer;
  bool answer = host_call([n](Host& h) { return h.lists_flag(n); });
  flags.emplace_back(n, answer);
  return answer;
}

void set_clear_colour_reader(ClearColourReader reader) { clear_colour_reader() = reader; }

bool host_draw_offscreen(std::span<const double> instances, int32_t count, double scale, int32_t w,
                         int32_t h, std::span<uint8_t> into) {
  ClearColourReader reader = clear_colour_reader();
  ClearColour c = reader ? reader() : ClearColour{};
  return host_call([&](Host& host) {
    return host.draw_offscreen(instances, count, c.r, c.g, c.b, scale, w, h, into);
  });
}

std::optional<int32_t> host_paste_begin() {
  int32_t id = host_call([](Host& h) { return h.paste_begin(); });
  if (id == 0) return std::nullopt;
  return id;
}

int32_t host_notifications() {
  int32_t answer = host_call([](Host& h) { return h.notifications(2); });
  // An answer of 7, say, becomes -1.
  return (answer == 0 || answer == 1) ? answer : -1;
}

String host_take_toast_activation() {
  return host_call([](Host& h) { return h.take_toast_activation(0); });
}

bool host_perf_log_state() {
  return host_call([](Host& h) { return h.perf_log_state(); }) == 1;
}

void host_stream_decoder_roles(int32_t stream, double time, double rate, bool first, bool second) {
  // Both roles give 3, the second alone gives 2.
  int32_t flags = (first ? 1 : 0) | (second ? 2 : 0);
  host_call([&](Host& h) { h.stream_decoder_roles(stream, time, rate, flags); });
}

bool host_video_layer_read() {
  return host_call([](Host& h) { return h.video_layer_kind(); }) != 0;
}

bool host_video_layer_is_layer() {
  return host_call([](Host& h) { return h.video_layer_kind(); }) == 1;
}

int32_t host_platform_kind() {
  return host_call([](Host& h) { return h.platform(); });
}

int32_t platform_kind_default() { return host_platform_kind(); }

int32_t touch_platform_kind(int32_t platform_kind) {
  return platform_kind == 1 || platform_kind == 2 ? platform_kind : 0;
}

namespace {
bool tablet_kind(int32_t kind) { return touch_platform_kind(kind) != 0; }
}  // namespace

bool is_desktop_form() {
  // Any answer other than 1 or 2 leaves the choice to the platform kind. The base Host answers 0
  // to both questions, which counts as desktop.
  int32_t pointing = host_call([](Host& h) { return h.pointing(); });
  if (pointing == 2) return true;
  if (pointing == 1) return false;
  return !tablet_kind(platform_kind_default());
}

bool hover_tips_show_shortcuts() {
  int32_t answer = host_call([](Host& h) { return h.hover_tips_at(); });
  if (answer == 0) return false;
  if (answer == 1) return true;
  return !tablet_kind(platform_kind_default());
}

int32_t host_shortcut_platform() {
  int32_t answer = host_call([](Host& h) { return h.shortcut_platform(); });
  // 0 is a real answer here; only a negative one, such as the base Host's -1, falls back.
  return answer >= 0 ? answer : host_platform_kind();
}

bool host_hevc_gpu() {
  return host_call([](Host& h) { return h.decodes_h265(); });
}

int32_t host_modifiers() {
  return host_call([](Host& h) { return h.modifier_keys(); });
}

void log_line(const String& line) {
  host_call([&](Host& h) { h.log_line(line); });
}

// set_host does not do this, so without this call a new host would inherit the old one's kept
// answers. The clear colour reader stays installed.
void host_forget_kept_answers() { kept() = KeptAnswers{}; }

}  // namespace ulra
