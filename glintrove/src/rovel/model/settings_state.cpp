/*
 * Holds the signals behind the settings sheet and turns state into the sheet's text, while each
 * change made there goes through one save path. change_settings edits the shared settings record
 * in place, saves it, and puts the old record back if the save fails. If the settings file can't
 * be read, the change is held until write_held_change or drop_held_change settles it. Deleting
 * recordings and moving the buffer folder are requests to the recorder, so their rows compare what
 * was asked for with what the recorder status and segment list show. Disk figures come from the
 * listed segments, or from a bitrate estimate when too little is recorded.
 */
#include "rovel/model/settings_state.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <optional>

#include "native/files/files.h"
#include "rovel/common/prefs.h"
#include "rovel/model/app_state.h"
#include "rovel/model/player_state.h"
#include "rovel/model/recorder_status.h"
#include "rovel/model/segments.h"
#include "rovel/model/timeline_state.h"
#include "rovel/model/viewer_prefs.h"
#include "rovel/store/autostart.h"
#include "rovel/store/data_folder.h"
#include "rovel/store/file_trouble.h"
#include "rovel/store/settings.h"
#include "rovel/store/status.h"
#include "rovel/store/text_format.h"

namespace rovel {

ulra::Signal<bool>& settings_sheet_open() {
  static ulra::Signal<bool> s{false};
  return s;
}
// An index into settings_section_labels, 0 to 5. The setters in this file clamp it, and
// section_title clamps again when it reads it.
ulra::Signal<std::int32_t>& settings_section() {
  static ulra::Signal<std::int32_t> s{0};
  return s;
}
// 0 is idle, 1 shows the warning before deleting, and 2 means the request was written and the
// files are being watched until they are gone.
ulra::Signal<std::int32_t>& delete_all_state() {
  static ulra::Signal<std::int32_t> s{0};
  return s;
}
// The reason a picked folder was refused. It takes precedence over the other folder troubles and
// is cleared once a folder change has been saved.
ulra::Signal<String>& folder_message() {
  static ulra::Signal<String> s{String{}};
  return s;
}
// Becomes 1 when a new folder setting has been saved, which is earlier than the recorder's move.
// While the two still differ, folder_switching makes the row say so instead.
ulra::Signal<std::int32_t>& folder_switched() {
  static ulra::Signal<std::int32_t> s{0};
  return s;
}
// Set when the delete-all request could not be left for the recorder.
static ulra::Signal<bool>& purge_failed() {
  static ulra::Signal<bool> s{false};
  return s;
}

// Resetting the delete state also ends a running recheck_purge, which stops at its next look when
// the state is no longer 2.
void close_settings() {
  delete_all_state().set(0);
  purge_failed().set(false);
  settings_sheet_open().set(false);
}

void choose_settings_section(std::int32_t index) {
  delete_all_state().set(0);
  settings_section().set(std::clamp(index, 0, 5));
}

// A negative section leaves the last one showing. Settings are loaded before the sheet opens, so
// it opens on what the load gave.
void open_settings(std::int32_t section) {
  load_settings();
  delete_all_state().set(0);
  if (section >= 0) settings_section().set(std::clamp(section, 0, 5));
  settings_sheet_open().set(true);
}

void toggle_settings() {
  if (settings_sheet_open().untracked()) {
    close_settings();
  } else {
    open_settings();
  }
}

// -- Writing a change --

namespace {

// wanted is a full copy of the record with the change applied, not just the changed field. then is
// the follow-up that still has to run if the write goes ahead.
struct HeldChange {
  RecorderSettings wanted;
  std::function<void()> then;
};
// There is room for one change; holding another replaces it.
std::optional<HeldChange>& held_change() {
  static std::optional<HeldChange> h;
  return h;
}

// The shared record as it was, back in place, and every control showing it again.
void put_back(const RecorderSettings& before) {
  // The record goes back before the version is bumped, so that whatever the bump wakes reads the
  // old values. The version is read untracked to keep the caller from depending on the signal it
  // is setting.
  recorder_settings() = before;
  settings_version().set(settings_version().untracked() + 1);
}

}  // namespace

// 0 means nothing to say, 1 means a held change waits for the user's answer, and 2 means the file
// was rewritten and the original is kept beside it.
ulra::Signal<std::int32_t>& settings_file_state() {
  static ulra::Signal<std::int32_t> s{0};
  return s;
}

// Allocated once and not deleted, so no destructor runs for it at exit.
ulra::Signal<String>& settings_write_trouble() {
  static auto* s = new ulra::Signal<String>(String{});
  return *s;
}

void tell_settings_not_saved(std::int32_t err) {
  String words = err == kSettingsNotReadable
                     ? translate_format(u"没能保存设置（没有读取 {0} 的权限）", {settings_path()})
                     : translate_format(u"没能保存设置（{0}）", {errno_words(err)});
  // The toast goes in a moment; the sheet keeps the words until they are dismissed.
  settings_write_trouble().set(words);
  show_toast(words, u"info");
}

// Returns true only when the change is on disk. False covers both a failed save and a held change,
// so a caller can't take it to mean the change is lost. then runs after a successful write, here
// or later from write_held_change.
bool change_settings(const std::function<void()>& action, std::function<void()> then) {
  RecorderSettings before = recorder_settings();
  if (action) action();
  std::int32_t result = save_settings(false);
  if (result == kSettingsUnreadable) {
    // The defaults shown would replace what the user chose there: ask first.
    held_change() = HeldChange{recorder_settings(), std::move(then)};
    // This has to follow the copy into held_change, because it overwrites the record the copy is
    // taken from. Until the user answers, the controls show the old values.
    put_back(before);
    settings_file_state().set(1);
    return false;
  }
  if (result != 0) {
    put_back(before);
    tell_settings_not_saved(result);
    return false;
  }
  if (then) then();
  return true;
}

// For callers with no follow-up. The result can be dropped because change_settings itself reports
// a failure or raises the question.
void with_settings_save(const std::function<void()>& action) { (void)change_settings(action); }

void write_held_change() {
  std::optional<HeldChange> held = std::move(held_change());
  // Moving from an optional leaves it engaged, so it has to be reset or a second call would find
  // an emptied change.
  held_change().reset();
  if (!held) {
    settings_file_state().set(0);
    return;
  }
  RecorderSettings before = recorder_settings();
  recorder_settings() = held->wanted;
  // Passing true allows the unreadable file to be replaced; change_settings passes false and gets
  // kSettingsUnreadable instead.
  std::int32_t result = save_settings(true);
  if (result != 0) {
    put_back(before);
    settings_file_state().set(0);
    tell_settings_not_saved(result);
    return;
  }
  // The offer to restore the original appears only if there is a kept file to restore.
  settings_file_state().set(kept_settings_file().empty() ? 0 : 2);
  if (held->then) held->then();
}

// Nothing needs undoing in the record, since change_settings already put the old values back when
// it held the change.
void drop_held_change() {
  held_change().reset();
  settings_file_state().set(0);
}

void bring_back_kept_settings() {
  std::string kept = kept_settings_file();
  if (kept.empty()) {
    settings_file_state().set(0);
    return;
  }
  std::string bytes = native::read_file_range(kept, 0, 268435456);
  // An empty read counts as a failure, so the current settings file is not replaced with nothing.
  // On failure the file state is left alone and the kept copy can be tried again.
  if (bytes.empty() || !native::write_file_atomic(to_utf8(settings_path()), bytes)) {
    tell_settings_not_saved(bytes.empty() ? ENOENT : native::last_file_error());
    return;
  }
  settings_file_state().set(0);
  load_settings();
}

String settings_file_text() {
  (void)current_settings();
  switch (settings_file_state().get()) {
    case 1:
      return translate_text(
          u"这次改动要用默认值重写整个设置文件，你在原文件里的其他设置会丢失。原文件会先另存为旁边"
          u"的 "
          u"settings.json.bad，之后可以恢复。");
    case 2:
      return translate_format(u"设置文件已重写，原文件保存在 {0}",
                              {from_utf8(kept_settings_file())});
    default:
      return unreadable_settings_text();
  }
}

// -- Viewer preferences --

bool change_viewer_pref(const std::function<void()>& set, const std::function<void()>& back) {
  if (set) set();
  std::int32_t err = save_viewer_prefs_now();
  if (err == 0) return true;
  // No snapshot is taken here, so back must undo exactly what set did. The undone values are then
  // saved again, and the error reported is the one from the first save.
  if (back) back();
  (void)save_viewer_prefs_now();
  tell_settings_not_saved(err);
  return false;
}

// The order defines the section numbers. Adding or moving an entry also means changing
// section_icon and each clamp to 0..5.
const std::vector<const char16_t*>& settings_section_labels() {
  static const std::vector<const char16_t*> labels = {u"录制", u"画质",   u"存储",
                                                      u"外观", u"快捷键", u"关于"};
  return labels;
}

String section_icon(std::int32_t index) {
  switch (index) {
    case 0:
      return u"monitor";
    case 1:
      return u"image-upload";
    case 2:
      return u"disk";
    case 3:
      return is_dark() ? u"moon" : u"sun";
    case 4:
      return u"keyboard";
    default:
      return u"info";
  }
}

String section_title() {
  std::int32_t i = std::clamp(settings_section().get(), 0, 5);
  return translate_text(settings_section_labels()[std::size_t(i)]);
}

namespace {

// Gives the position of the first match. The fallback is what a control shows for a stored value
// that isn't among its choices.
template <class T, std::size_t N>
std::int32_t index_in(const T (&table)[N], const T& value, std::int32_t fallback) {
  for (std::size_t i = 0; i < N; ++i)
    if (table[i] == value) return std::int32_t(i);
  return fallback;
}

// The position in each table is the index its control uses, so the index and value functions are
// inverses only while they share these tables.
const char16_t* const kQualities[4] = {u"low", u"medium", u"high", u"ultra"};
const char16_t* const kAppearances[3] = {u"system", u"dark", u"light"};
const char16_t* const kLanguages[3] = {u"system", u"zh", u"en"};

std::int32_t text_index(const char16_t* const* table, std::size_t n, const String& value,
                        std::int32_t fallback) {
  for (std::size_t i = 0; i < n; ++i)
    if (value == table[i]) return std::int32_t(i);
  return fallback;
}

String num_text(std::int64_t n) { return from_utf8(std::to_string(n)); }

// The shortest decimal that reads back as the value, for one-decimal figures.
String short_decimal(double x) {
  // Whole numbers below 9e15 fit an int64 exactly and print without a point or exponent.
  if (std::floor(x) == x && std::fabs(x) < 9e15) return num_text(std::int64_t(x));
  char buf[32];
  // Adds digits until the text reads back as the same double; 17 are enough for any finite one.
  // For 12.3, one digit gives 1e+01, two give 12, and three give 12.3, which matches.
  for (int digits = 1; digits <= 17; ++digits) {
    std::snprintf(buf, sizeof buf, "%.*g", digits, x);
    if (std::strtod(buf, nullptr) == x) break;
  }
  return from_utf8(buf);
}

}  // namespace

std::int32_t length_index(std::int32_t seconds) { return index_in(kLengthSeconds, seconds, 1); }
std::int32_t retention_index(std::int32_t minutes) {
  return index_in(kRetentionMinutes, minutes, 2);
}
// Anything other than h264, including an unknown codec, shows as the first choice.
std::int32_t codec_index(const String& codec) { return codec == u"h264" ? 1 : 0; }
std::int32_t max_height_index(std::int32_t height) { return index_in(kMaxHeights, height, 0); }
// The rate is normalised before the lookup, and one that still isn't in the table shows as choice
// 1.
std::int32_t fps_index(std::int32_t fps) { return index_in(kFpsChoices, normalise_fps(fps), 1); }
std::int32_t quality_index(const String& quality) { return text_index(kQualities, 4, quality, 2); }
const char16_t* quality_value(std::int32_t index) { return kQualities[std::clamp(index, 0, 3)]; }
std::int32_t appearance_index(const String& value) { return text_index(kAppearances, 3, value, 0); }
std::int32_t language_index(const String& value) { return text_index(kLanguages, 3, value, 0); }
const char16_t* appearance_value(std::int32_t index) {
  return kAppearances[std::clamp(index, 0, 2)];
}
const char16_t* language_value(std::int32_t index) { return kLanguages[std::clamp(index, 0, 2)]; }

// -- Quality line --

String bitrate_line() {
  (void)current_settings();
  RecorderStatus s = recorder_status_now();
  double b = estimate_bitrate(s.screenWidth, s.screenHeight);
  double w = s.screenWidth > 0 ? s.screenWidth : 1920;
  double h = s.screenHeight > 0 ? s.screenHeight : 1080;
  std::int32_t max_h = current_settings().maxHeight;
  if (max_h > 0 && h > max_h) {
    // The width must be scaled while h still holds the screen's height. A 3840×2160 screen with a
    // limit of 1080 gives 3840 × 1080 / 2160 = 1920 wide.
    w = w * max_h / h;
    h = max_h;
  }
  // Rounds to a tenth of a megabit: 12345678 bits a second is 123.46 tenths, which rounds to 123
  // and shows as 12.3.
  double tenths = b / 100000;
  double mbps = (tenths < 0 ? -std::floor(-tenths + 0.5) : std::floor(tenths + 0.5)) / 10;
  return translate_format(
             u"{0}×{1} · 约 {2} Mbps · 每小时最多 {3}",
             {num_text(std::int64_t(even_size(w))), num_text(std::int64_t(even_size(h))),
              short_decimal(mbps), size_text(b * 3600 / 8)}) +
         translate_text(u"，画面不动时少得多");
}

// -- Retention and disk use --

double countable(double x) { return std::isfinite(x) && x > 0 ? x : 0; }

// Measures the recent rate from the end of the segment list, going back until two hours are
// covered. With under ten minutes recorded the sample is too small, so the estimate for the
// current settings is used, plus 192000 bits a second. For example, 1.5 GB over 20 minutes gives
// 4.5 GB an hour.
double bytes_per_hour() {
  watch_buffer_version();
  const std::vector<Segment>& list = segment_list();
  double duration = 0, size = 0;
  for (auto it = list.rbegin(); it != list.rend() && duration < 7200000; ++it) {
    duration += countable(it->durationMs);
    // A segment's size defaults to -1; countable turns that into 0 so it can't lower the sum.
    size += countable(it->sizeBytes);
  }
  if (duration >= 600000) return size / duration * 3600000;
  RecorderStatus s = recorder_status_now();
  (void)current_settings();
  return (estimate_bitrate(s.screenWidth, s.screenHeight) + 192000) * 3600 / 8;
}

// The window is in minutes and the rate is per hour: 120 minutes at 4.5 GB an hour needs 9 GB.
double retention_need() { return current_settings().windowMinutes * bytes_per_hour() / 60; }

String retention_hint() {
  return translate_format(u"更早的录像自动删除；约需 {0}", {size_text(retention_need())});
}

double buffer_bytes() {
  watch_buffer_version();
  double total = 0;
  for (const Segment& s : segment_list()) total += countable(s.sizeBytes);
  return total;
}

namespace {
// at is the wall clock time of the last measurement, with 0 meaning none yet. measures counts the
// measurements since the last forget.
struct ThumbsMeasure {
  double at{0};
  double size{0};
  std::int32_t measures{0};
};
ThumbsMeasure& thumbs_measure() {
  static ThumbsMeasure m;
  return m;
}
}  // namespace

void forget_thumbs_measure() { thumbs_measure() = ThumbsMeasure{}; }
std::int32_t thumbs_measures() { return thumbs_measure().measures; }

double thumbs_bytes() {
  (void)status_tick().get();
  ThumbsMeasure& m = thumbs_measure();
  double now = native::wall_clock_ms();
  // Measuring goes through the folder's files, so a result is reused for 30 seconds. A missing or
  // unreadable folder is stored as 0 and reused in the same way.
  if (m.at > 0 && now - m.at < 30000) return m.size;
  String folder = data_file(u"Thumbs");
  double size = folder.empty() ? -1 : native::folder_files_size(to_utf8(folder));
  m.at = now;
  m.size = std::max(0.0, size);
  ++m.measures;
  return m.size;
}

// The limit is 300 GB a day, or 12.5 GB an hour. disk_use_line repeats the number for its warning,
// so the two must change together.
bool heavy_writes() { return bytes_per_hour() * 24 > 300000000000.0; }

String disk_use_line() {
  double rate = bytes_per_hour();
  String line = translate_format(u"录像 {0} · 缩略图 {1} · 每小时约写入 {2}，全天约 {3}",
                                 {size_text(buffer_bytes()), size_text(thumbs_bytes()),
                                  size_text(rate), size_text(rate * 24)});
  if (rate * 24 > 300000000000.0)
    line += translate_text(u"。长期这样录会明显消耗固态硬盘的写入寿命，可以降低帧率或画质");
  return line;
}

String used_total_text() { return size_text(buffer_bytes() + thumbs_bytes()); }

// -- Delete all --

namespace {

// Whether a recorder runs, or was just started, to act on the request.
bool recorder_will_act() { return !recorder_status_code().empty() || recorder_starting(); }

// The re-check: while files from before the delete are still on disk the row keeps saying so,
// and looks again. It goes idle only at a look after one that already found them gone: the
// main poll's rescan may find them gone just before a look, and going idle then would take
// "deleted" off before it was ever drawn.
void recheck_purge(const ulra::View& root, bool gone_at_last_look) {
  // A view that has gone ends the chain, since each look is scheduled by the one before it.
  if (!ulra::node_alive(root)) return;
  view_after(root, 3000, [root, gone_at_last_look] {
    // The old measurement is dropped before the tick is bumped, so that a thumbs_bytes call woken
    // by the tick measures afresh.
    forget_thumbs_measure();
    bump_status_tick();
    if (delete_all_state().untracked() != 2) return;
    const bool gone = segments_before_cutoff().untracked() == 0;
    if (!gone || !gone_at_last_look) {
      // If files are still there at the request but gone by 3 seconds, that look passes true and
      // the one at 6 seconds goes idle. If they were already gone at the request, the first look
      // goes idle.
      recheck_purge(root, gone);
      return;
    }
    delete_all_state().set(0);
  });
}

}  // namespace

String delete_all_hint() {
  switch (delete_all_state().get()) {
    case 1:
      return translate_text(u"会删除缓冲里的全部录像，已保存的片段不受影响，无法恢复。");
    case 2:
      // Said as done only once no file from before the request is left on disk; what is
      // recorded after it is not waited for.
      if (segments_before_cutoff().get() > 0) {
        if (!recorder_will_act())
          return translate_text(u"录像还在：录制程序没在运行，开始录制时才会删除");
        return translate_text(u"正在删除…");
      }
      return translate_text(u"已删除全部录像");
    default:
      // Shown in the idle state because a failed request sets purge_failed and returns the state
      // to 0 together.
      if (purge_failed().get()) return translate_text(u"没能删除：数据文件夹写不进去，录像都还在");
      return translate_text(u"已保存的片段不受影响");
  }
}

void purge_recordings(const ulra::View& root) {
  String path = data_file(u"purge.request");
  // The recorder deletes the files only when it finds the request: without it nothing is
  // deleted, so the buffer stays as it is and the row says so.
  if (path.empty() || !native::write_file_atomic(to_utf8(path), "1")) {
    purge_failed().set(true);
    delete_all_state().set(0);
    return;
  }
  purge_failed().set(false);
  delete_all_state().set(2);
  purge_buffer();
  // What is still on disk is looked for at once, not at the next poll.
  refresh_segments();
  // No recorder to find the request: started as a press on the status starts it.
  if (ulra::untracked([] { return recorder_status_code().empty(); })) ensure_recorder_running();
  // The purge dropped the thumbnails with the segments: the size shown is measured again.
  forget_thumbs_measure();
  bump_status_tick();
  // Uses the count from the refresh just made as the first look, so a buffer already empty on disk
  // needs only one more.
  recheck_purge(root, segments_before_cutoff().untracked() == 0);
}

// -- Buffer folder --

String shown_buffer_folder() {
  // What the recorder reports comes first, since that is where files really go. The setting comes
  // next, then the default folder under the data root.
  RecorderStatus s = recorder_status_now();
  if (!s.bufferDir.empty()) return s.bufferDir;
  const RecorderSettings& set = current_settings();
  if (!set.bufferDir.empty()) return set.bufferDir;
  return join_path(data_root(), u"Buffer");
}

String folder_hint() {
  double free = native::free_disk_space(to_utf8(shown_buffer_folder()));
  String out;
  // A negative figure means the free space isn't known, and that part of the line is left out.
  if (free >= 0) out = translate_format(u"所在磁盘剩余 {0}", {size_text(free)}) + u" · ";
  return out + translate_text(u"切换时会有几秒不录");
}

// Drops trailing slashes but keeps a lone one, so "/a/b//" becomes "/a/b" and "/" stays.
String normalised_folder(const String& path) {
  String p = path;
  while (p.size() > 1 && p.back() == u'/') p.pop_back();
  return p;
}

bool path_in_folder(const String& path, const String& folder) {
  String f = normalised_folder(folder);
  String p = normalised_folder(path);
  if (f.empty() || p.size() < f.size() || p.compare(0, f.size(), f) != 0) return false;
  // The match must end at a folder boundary: "/rec/Buffer2/x" starts with "/rec/Buffer", but the
  // next character is "2", so it is outside. A root folder already ends in its slash, so what
  // follows it needs no check.
  return p.size() == f.size() || f.back() == u'/' || p[f.size()] == u'/';
}

bool folder_switching() {
  RecorderStatus s = recorder_status_now();
  // With buffer trouble the recorder is writing to the default folder for now, and with no
  // reported folder there is nothing to compare. Neither counts as a switch in progress.
  if (!s.bufferTrouble.empty() || s.bufferDir.empty()) return false;
  String target = current_settings().bufferDir;
  if (target.empty()) target = join_path(data_root(), u"Buffer");
  return normalised_folder(s.bufferDir) != normalised_folder(target);
}

OldFolderStats old_folder_stats() {
  watch_buffer_version();
  String current = shown_buffer_folder();
  OldFolderStats out;
  for (const Segment& s : segment_list()) {
    if (path_in_folder(s.path, current)) {
      out.current_duration += countable(s.durationMs);
    } else {
      out.old_bytes += countable(s.sizeBytes);
      // The latest end among the old recordings decides when the last of them leaves the window.
      out.old_end = std::max(out.old_end, s.startMs + countable(s.durationMs));
    }
  }
  return out;
}

String folder_switch_status() {
  String head;
  if (folder_switching())
    head = translate_text(u"正在切换…");
  else if (folder_switched().get() == 1)
    head = translate_text(u"已切换，新的录像存到这里");
  String tail;
  OldFolderStats st = old_folder_stats();
  if (st.old_bytes > 0) {
    double left = current_settings().windowMinutes * 60000.0;
    // With gaps folded, the window is used up by time recorded in the new folder: 120 minutes less
    // 45 recorded leaves 75. Otherwise it runs by the clock: if the old recordings ended 30
    // minutes ago, 120 minus 30 leaves 90.
    if (fold_gaps().get())
      left -= st.current_duration;
    else
      left += st.old_end - native::wall_clock_ms();
    left = std::max(0.0, left);
    if (left < 60000)
      tail = translate_format(u"旧位置还有 {0}，即将自动清空", {size_text(st.old_bytes)});
    else
      tail = translate_format(u"旧位置还有 {0}，约 {1} 后自动清空",
                              {size_text(st.old_bytes), span_words(left)});
  }
  if (!head.empty() && !tail.empty()) return head + u"；" + tail;
  return head.empty() ? tail : head;
}

// Repeats the conditions under which folder_switch_status has something to say; a new case there
// needs adding here, or its text stays hidden.
bool folder_status_shown() {
  return folder_switching() || folder_switched().get() == 1 || old_folder_stats().old_bytes > 0;
}

String folder_trouble_text() {
  String m = folder_message().get();
  if (!m.empty()) return m;
  if (!recorder_status_now().bufferTrouble.empty())
    return translate_text(u"选的文件夹现在写不进去（磁盘被拔出或没有权限），录像暂时存到默认位置");
  // A folder "buffers.json" names that is not read: said here, as the recordings shown beside
  // it may come from the default folder instead.
  return folder_trouble_line(folder_trouble().get());
}

// Must test the same three sources as folder_trouble_text.
bool folder_trouble_shown() {
  return !folder_message().get().empty() || !recorder_status_now().bufferTrouble.empty() ||
         folder_trouble().get().kind != FolderTroubleKind::none;
}

void reset_buffer_folder() {
  (void)change_settings([] { recorder_settings().bufferDir.clear(); },
                        [] {
                          folder_message().set(String{});
                          folder_switched().set(1);
                        });
}

// Returned by reference so the picker can be replaced. An empty function or an empty path is
// treated as a cancelled choice.
std::function<std::string()>& folder_picker() {
  static std::function<std::string()> pick = [] { return native::pick_folder(); };
  return pick;
}

void change_buffer_folder() {
  std::string chosen = folder_picker() ? folder_picker()() : std::string();
  if (chosen.empty()) return;
  // The extra fifth is headroom: a need of 9 GB asks for 10.8 GB, so a disk with 10 GB free is
  // refused. The read is untracked because this runs as an action and should not subscribe its
  // caller.
  double need = ulra::untracked([] { return retention_need(); }) * 1.2;
  double free = native::free_disk_space(chosen);
  if (!native::folder_writable(chosen)) {
    folder_message().set(translate_text(u"这个文件夹写不进去，没有更改"));
    return;
  }
  // Unknown free space, reported as negative, does not block the choice. Both refusals return
  // before the settings are touched.
  if (need > 0 && free >= 0 && need > free) {
    folder_message().set(
        translate_format(u"这块磁盘只剩 {0}，不够放下保留时长所需的 1.2 倍（{1}），没有更改",
                         {size_text(free), size_text(need)}));
    return;
  }
  (void)change_settings([&] { recorder_settings().bufferDir = from_utf8(chosen); },
                        [] {
                          // Runs once the setting is written, so a change that fails or is held
                          // does not announce a switch.
                          folder_message().set(String{});
                          folder_switched().set(1);
                        });
}

String unreadable_settings_text() {
  (void)current_settings();
  if (!settings_file_unreadable()) return {};
  // An errno means the file could not be read. 0 means it was read but isn't valid settings, and
  // that is the case where a change asks whether to rewrite it.
  int err = settings_unreadable_errno();
  if (err == EACCES || err == EPERM)
    return translate_format(
        u"没有读取 {0} 的权限，这里显示的是默认值。给这个文件读取权限之前，改动都不会保存",
        {settings_path()});
  if (err != 0)
    return translate_format(u"{0} 读不出来（{1}），这里显示的是默认值。在那之前，改动都不会保存",
                            {settings_path(), errno_words(err)});
  return translate_format(
      u"{0} "
      u"不是能读的设置文件，这里显示的是默认值。改动任一设置时会先问你是否重写它，原文件另存为旁边"
      u"的 settings.json.bad",
      {settings_path()});
}

ulra::Signal<bool>& autostart_trouble() {
  static ulra::Signal<bool> s{false};
  return s;
}

void apply_autostart() {
  // A viewer told never to start the recorder leaves the login entry alone too.
  if (env_get("ROVEL_NO_RECORDER") == u"1") return;
  // Reads the shared record, so set_autostart runs this as the follow-up to a successful save,
  // keeping the login entry in step with the saved setting.
  autostart_trouble().set(!write_autostart_entry(recorder_settings().autostart));
}

void set_autostart(bool on) {
  (void)change_settings([on] { recorder_settings().autostart = on; }, [] { apply_autostart(); });
}

String autostart_hint() {
  if (autostart_trouble().get()) return translate_text(u"没能写入登录启动项，登录后不会自动开始");
  return translate_text(u"登录后自动开始后台录制");
}

}  // namespace rovel
