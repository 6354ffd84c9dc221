/*
 * Moves the viewer's preferences between their signals and viewer.json, and carries some of them
 * on to the system and the player. A load applies every key, while the once-a-second watch applies
 * only the three outside keys, so another process's save does not change this one's volume or
 * export choices. The watch compares file stamps to decide when to read again. The theme fade is
 * separate: it is set up per window root and follows is_dark().
 */
#include "rovel/model/viewer_prefs.h"

#include "hostapi/plain_facades.h"
#include "json/json.h"
#include "native/files/files.h"
#include "native/window/window_glue.h"
#include "rovel/common/desktop.h"
#include "rovel/model/app_state.h"
#include "rovel/model/native_player.h"
#include "rovel/model/player_state.h"
#include "rovel/model/theme_colors.h"
#include "rovel/store/data_folder.h"
#include "rovel/store/settings.h"
#include "signals/graph.h"
#include "view/builders.h"
#include "zq/startup.h"

#include <algorithm>
#include <cmath>

namespace rovel {

String viewer_prefs_path() { return join_path(data_root(), u"viewer.json"); }

// Reads the signals with get(), so a caller inside a watcher would depend on all of them; both
// savers wrap the call in untracked for that reason.
std::string viewer_prefs_text() {
  // The index picks from four names, so it is held to 0 to 3; a stray 7 is written as "gif".
  std::int32_t format = std::clamp(export_format_index().get(), 0, 3);
  std::string out = "{\"volume\":";
  ulra::write_json_number(out, volume().get());
  out += ",\"muted\":";
  out += muted().get() ? "true" : "false";
  out += ",\"appearance\":";
  ulra::write_json_string(out, to_utf8(appearance().get()));
  out += ",\"language\":";
  ulra::write_json_string(out, to_utf8(language().get()));
  out += ",\"export_format\":";
  ulra::write_json_string(out, kExportFormatNames[static_cast<std::size_t>(format)]);
  out += ",\"gif_fps\":" + std::to_string(gif_fps().get());
  out += ",\"hide_from_capture\":";
  out += hide_from_capture().get() ? "true" : "false";
  out += ",\"fold_gaps\":";
  out += fold_gaps().get() ? "true" : "false";
  out += "}";
  return out;
}

namespace {

// Only the one literal turns a default-on switch off, and only true turns mute on.
bool is_false(const ulra::JsonValue& o, std::string_view key) {
  const auto* v = o.find_bool(key);
  return v && !v->boolean;
}

void apply_outside_keys(const ulra::JsonValue& o) {
  // Set even when the key is missing, so an outside rewrite that drops it turns hiding back on;
  // the two texts below keep their values instead.
  hide_from_capture().set(!is_false(o, "hide_from_capture"));
  if (const auto* v = o.find_string("appearance")) appearance().set(from_utf8(v->text));
  if (const auto* v = o.find_string("language")) language().set(from_utf8(v->text));
}

std::optional<ulra::JsonValue> read_prefs_object() {
  String path = viewer_prefs_path();
  std::string text = to_utf8(read_text_file(path));
  auto v = ulra::parse_json(text);
  if (!v || !v->is_object()) {
    // Empty text is not worth a note; either way nullopt leaves the signals untouched.
    if (!text.empty()) note_unreadable(path, "not a JSON object; the viewer keeps its defaults");
    return std::nullopt;
  }
  return v;
}

}  // namespace

void apply_viewer_prefs(const ulra::JsonValue& o) {
  if (const auto* v = o.find_number("volume")) {
    // NaN would pass through clamp unchanged, so the present level is kept for it; 1.7 becomes 1.
    volume().set(std::isnan(v->number) ? volume().untracked() : std::clamp(v->number, 0.0, 1.0));
  }
  const auto* m = o.find_bool("muted");
  muted().set(m && m->boolean);
  fold_gaps().set(!is_false(o, "fold_gaps"));
  apply_outside_keys(o);
  if (const auto* v = o.find_string("export_format")) {
    // An unknown name falls back to index 0, "h264", while a missing key leaves the choice alone.
    auto at = std::find(kExportFormatNames.begin(), kExportFormatNames.end(), v->text);
    export_format_index().set(at == kExportFormatNames.end()
                                  ? 0
                                  : static_cast<std::int32_t>(at - kExportFormatNames.begin()));
  }
  // Only 10 and 15 come out: 10.9 truncates to 10, and 12, 30 or NaN give 15.
  if (const auto* v = o.find_number("gif_fps"))
    gif_fps().set(std::trunc(v->number) == 10 ? 10 : 15);
}

void apply_outside_viewer_prefs(const ulra::JsonValue& o) { apply_outside_keys(o); }

void load_viewer_prefs() {
  if (auto o = read_prefs_object()) apply_viewer_prefs(*o);
}

bool viewer_prefs_json() {
  std::string path = to_utf8(viewer_prefs_path());
  if (path.empty()) return false;
  return native::write_file_atomic(path, viewer_prefs_text());
}

std::int32_t save_viewer_prefs_now() {
  if (!make_data_root()) return native::last_file_error();
  return ulra::untracked([] { return viewer_prefs_json(); }) ? 0 : native::last_file_error();
}

void schedule_viewer_save() {
  // The write is made at once and its result dropped; save_viewer_prefs_now() is the way to learn
  // of a failure.
  ulra::untracked([] { (void)viewer_prefs_json(); });
}

double& viewer_prefs_stamp() {
  static double stamp = -2;
  return stamp;
}

double& settings_stamp() {
  static double stamp = -2;
  return stamp;
}

namespace {

// A NaN on either side counts as a change.
bool stamp_moved(double seen, double now) { return !(seen == now); }

}  // namespace

void watch_viewer_prefs_step() {
  // Light or dark comes from one source: the host's answer.
  system_light_theme().set(apps_use_light_theme());
  system_chinese().set(native::ui_language_is_chinese());
  app_reduced_motion().set(animations_off());
  double s = native::file_mtime(to_utf8(viewer_prefs_path()));
  if (stamp_moved(viewer_prefs_stamp(), s)) {
    // The stamp is taken and stored before the file is read, so a write landing during the read
    // shows as a change at the next step. The viewer's own saves move it too, and their three keys
    // are read back.
    viewer_prefs_stamp() = s;
    if (auto o = read_prefs_object()) apply_outside_viewer_prefs(*o);
  }
  s = native::file_mtime(to_utf8(settings_path()));
  if (stamp_moved(settings_stamp(), s)) {
    settings_stamp() = s;
    load_settings();
  }
  // Comes after the file check, so an outside change of the switch takes effect in this same step.
  native::set_capture_exclusion(hide_from_capture().untracked() ? 1 : 0);
}

void watch_viewer_prefs(const ulra::View& root) {
  watch_viewer_prefs_step();
  view_after(root, 1000, [root] { watch_viewer_prefs(root); });
}

double effective_volume() {
  double v = volume().untracked();
  // The negated test also turns a NaN or negative level into silence.
  if (muted().untracked() || !(v > 0)) return 0;
  return v;
}

void apply_volume() {
  double v = effective_volume();
  native_trace("volume " + ulra::json_number_text(v));
  if (NativePlayer* player = main_player()) player->stream().set_volume(v);
}

std::optional<ulra::NodeWay>& appearance_motion() {
  static std::optional<ulra::NodeWay> motion;
  return motion;
}

void theme_fade_setup(const ulra::View& root) {
  bool dark = ulra::untracked([] { return is_dark(); });
  // Starts at the end value for the present theme, so a new window does not open with a fade.
  ulra::NodeWay motion = ulra::animated(dark ? 1.0 : 0.0);
  appearance_motion() = motion;
  // The reader outlives the window: only the root's own watch keeps this token, so once the
  // tree is gone the reader answers nothing instead of reading the freed tree.
  auto tree_token = std::make_shared<char>(0);
  std::weak_ptr<char> tree_held = tree_token;
  set_appearance_fade_reader([motion, tree_held, root]() -> std::optional<double> {
    if (tree_held.expired() || !ulra::node_alive(root)) return std::nullopt;
    return motion.value(root);
  });
  // The effect never reads tree_token, but its capture is the one strong reference left after this
  // function returns; without it the reader would answer nothing from then on.
  ulra::watch<bool>(
      root, [] { return is_dark(); },
      [motion, root, tree_token](const bool& d) mutable {
        // Reduced motion takes the same path in 1 ms, so the value still arrives at 0 or 1.
        motion.animate_to(root, d ? 1.0 : 0.0, reduced_motion() ? 1 : 160);
        zq::set_theme_mode(d ? 1 : 0);
        ulra::host().set_dark_title_bar(d);
      });
}

}  // namespace rovel
