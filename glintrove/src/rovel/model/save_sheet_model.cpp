/*
 * Turns the stored export choices and the current clip selection into what the save sheet
 * displays, and writes the picks of its controls back to those choices. Controls speak in row
 * positions while the stores hold values, so the labels, the shown position and the pick of one
 * row must agree on the same order. A pick is ignored while save_busy_path is not empty. The
 * cropped preview comes from a replaceable frame source, goes into the image cache, and is asked
 * for again through a signal when the source is not ready yet.
 */
#include "rovel/model/save_sheet_model.h"

#include <algorithm>
#include <cmath>
#include <deque>

#include "native/preview/frame_service.h"
#include "rovel/common/image_keys.h"
#include "rovel/common/save_timers.h"
#include "rovel/model/export_options.h"
#include "rovel/model/region.h"
#include "rovel/model/save_flow.h"
#include "rovel/model/segments.h"
#include "rovel/model/selection.h"
#include "rovel/model/timeline_state.h"
#include "rovel/model/viewer_prefs.h"
#include "rovel/model/windows_data.h"
#include "rovel/store/data_folder.h"
#include "rovel/store/native_calls.h"
#include "rovel/store/text_format.h"
#include "signals/graph.h"

namespace rovel {
namespace {

String sheet_decimal(std::int64_t n) { return from_utf8(std::to_string(n)); }

// A value that is not in the list reads as position 0: a stored limit of 1080 with the choices {0,
// 720} shows the original. The stored value itself stays as it was.
template <class T>
std::int32_t position_of(const std::vector<T>& values, T v) {
  auto it = std::find(values.begin(), values.end(), v);
  return it == values.end() ? 0 : static_cast<std::int32_t>(it - values.begin());
}

CropFrameSource& crop_source() {
  static CropFrameSource s = [](const String& path, const String& key, double t, int x, int y,
                                int w, int h) {
    return native::preview_frame_cropped(to_utf8(path), to_utf8(key), t, x, y, w, h);
  };
  return s;
}

// 1 while a retry timer is outstanding, so that repeated evaluations of the preview do not each
// start one.
int& retry_pending() {
  static int pending = 0;
  return pending;
}

// At most 6 cropped previews, the oldest forgotten first.
void touch_crop_key(const String& key) { image_cache_touch(save_preview_keys(), key); }

// Reads a crop field as a whole number, halves up; anything not a number reads 0.
double crop_field(const String& f) {
  std::string s = to_utf8(f);
  char* end = nullptr;
  double v = std::strtod(s.c_str(), &end);
  // strtod leaves end at the start when it read no number. The floor below takes 2.5 to 3 and -2.5
  // to -2.
  if (end == s.c_str() || !std::isfinite(v)) return 0;
  return std::floor(v + 0.5);
}

// Keeps empty fields and returns at least one element, also for an empty string, so
// crop_preview_key can take element 0 without a check.
std::vector<String> split(const String& s, char16_t sep) {
  std::vector<String> out(1);
  for (char16_t c : s) {
    if (c == sep)
      out.emplace_back();
    else
      out.back() += c;
  }
  return out;
}

}  // namespace

double options_alpha() { return save_running() ? 0.45 : 1.0; }

// A cropped export has no "as is" entry, which moves the other entries one position down;
// size_mode_shown and size_mode_pick apply the same shift.
std::vector<String> size_mode_labels() {
  if (export_is_cropped()) return {translate_text(u"按大小"), translate_text(u"自定义")};
  return {translate_text(u"原样"), translate_text(u"按大小"), translate_text(u"自定义")};
}

std::int32_t size_mode_shown() {
  std::int32_t m = size_mode().get();
  if (!export_is_cropped()) return m;
  // With a crop, the stored modes 1 and 2 show at positions 0 and 1. A stored 0 has no entry there
  // and shows at position 1, custom.
  return m == 0 ? 1 : m - 1;
}

void size_mode_pick(std::int32_t position) {
  if (!save_busy_path().untracked().empty()) return;
  bool cropped = ulra::untracked([] { return export_is_cropped(); });
  size_mode().set(cropped ? position + 1 : position);
}

// Positions are not format values: without AV1 the GIF is value 3 at position 2. Go through this
// list in both directions.
std::vector<std::int32_t> offered_formats() {
  if (av1_offered()) return {0, 1, 2, 3};
  return {0, 1, 3};
}

std::int32_t format_position() { return position_of(offered_formats(), export_format()); }

void format_pick(std::int32_t position) {
  if (!save_busy_path().untracked().empty()) return;
  std::vector<std::int32_t> f = offered_formats();
  if (position < 0 || position >= static_cast<std::int32_t>(f.size())) return;
  export_format_pref().set(f[position]);
  schedule_viewer_save();
}

// Only sizes below the recording's height: a larger or equal one would save the original.
std::vector<std::int32_t> resolution_choices() {
  // A recording 1080 high offers {0, 720}; one 720 high or lower offers just the original.
  double h = source_info().height;
  std::vector<std::int32_t> out{0};
  for (std::int32_t v : kResolutionValues)
    if (v > 0 && v < h) out.push_back(v);
  return out;
}

std::vector<String> resolution_labels() {
  std::vector<String> out;
  for (std::int32_t v : resolution_choices())
    out.push_back(v == 0 ? translate_text(u"原始") : sheet_decimal(v) + u"p");
  return out;
}

std::int32_t resolution_position() {
  return position_of(resolution_choices(), resolution_limit().get());
}

void resolution_pick(std::int32_t position) {
  if (!save_busy_path().untracked().empty() || position < 0) return;
  // The choices depend on signals, and a click handler must not subscribe to them.
  std::vector<std::int32_t> c = ulra::untracked([] { return resolution_choices(); });
  if (position < static_cast<std::int32_t>(c.size())) resolution_limit().set(c[position]);
}

// Only rates below the recording's: a higher or equal one would save every frame it has.
std::vector<std::int32_t> video_fps_choices() {
  std::int32_t fps = source_info().fps;
  std::vector<std::int32_t> out{0};
  // 90 is offered from 120 fps up, not from 91: 120 gives {0, 90, 60, 30}, 100 gives {0, 60, 30}
  // and 30 gives {0}.
  if (fps >= 120) out.push_back(90);
  for (std::int32_t f : {60, 30})
    if (f < fps) out.push_back(f);
  return out;
}

std::vector<String> frame_rate_labels() {
  // A GIF has no "original" rate. The order 15, 10 is repeated as plain numbers in
  // frame_rate_position and frame_rate_pick, so change the three together.
  if (export_format() == 3) return {u"15", u"10"};
  std::vector<String> out;
  for (std::int32_t f : video_fps_choices())
    out.push_back(f == 0 ? translate_text(u"原始") : sheet_decimal(f));
  return out;
}

std::int32_t frame_rate_position() {
  // Any stored GIF rate other than 10 shows as 15.
  if (export_format() == 3) return gif_fps().get() == 10 ? 1 : 0;
  return position_of(video_fps_choices(), fps_limit().get());
}

void frame_rate_pick(std::int32_t position) {
  if (!save_busy_path().untracked().empty() || position < 0) return;
  ulra::untracked([&] {
    if (export_format() == 3) {
      if (position > 1) return;
      gif_fps().set(position == 0 ? 15 : 10);
      schedule_viewer_save();
      return;
    }
    std::vector<std::int32_t> c = video_fps_choices();
    if (position < static_cast<std::int32_t>(c.size())) fps_limit().set(c[position]);
  });
}

void quality_pick(std::int32_t position) {
  if (!save_busy_path().untracked().empty() || position < 0 || position > 2) return;
  export_quality().set(position);
}

// A fractional position snaps to the nearest target, halves up: 2.5 picks index 3 if the list
// reaches that far. NaN and infinity are turned away first because casting them to an integer is
// undefined.
void size_target_pick(double x) {
  if (!save_busy_path().untracked().empty() || !std::isfinite(x)) return;
  std::int32_t n = static_cast<std::int32_t>(size_targets_mb.size());
  size_target_index().set(std::clamp(static_cast<std::int32_t>(std::floor(x + 0.5)), 0, n - 1));
}

// From 1024 MB up the label is in whole GB, halves up: 1536 reads "2 GB". Below that a fraction of
// a MB is dropped.
String size_target_label(double mb) {
  if (mb >= 1024)
    return sheet_decimal(static_cast<std::int64_t>(std::floor(mb / 1024 + 0.5))) + u" GB";
  return sheet_decimal(static_cast<std::int64_t>(mb)) + u" MB";
}

String format_hint() {
  switch (export_format()) {
    case 1:
      return translate_text(u"比 H.264 小，但部分电脑、聊天软件和网页可能播不了");
    case 2:
      return translate_text(u"比 H.265 还小，但部分电脑、聊天软件和网页可能播不了");
    case 3:
      return translate_text(u"没有声音的动图，最宽 960；适合几秒钟的短片段");
    default:
      return translate_text(u"哪里都能播");
  }
}

bool as_is_reencodes() { return selection_codec_names().size() > 1; }

String as_is_hint() {
  // Says what the save will do: pieces of two codecs are encoded again (as H.264).
  if (as_is_reencodes())
    return translate_format(u"所选片段的编码不同，不能原样拼接：会重新编码为 {0}，需要一些时间。",
                            {format_name(0)});
  // The selection has at most one codec from here on, so the H.265 advice is about the file
  // exactly as it will be saved.
  String text = translate_text(u"和录像一模一样，瞬间完成。");
  std::vector<String> names = selection_codec_names();
  if (std::find(names.begin(), names.end(), u"H.265") != names.end())
    text += translate_text(u"H.265 在部分聊天软件和手机上可能播不了，要发出去可以选「按大小」。");
  return text;
}

// Warns in custom mode for a GIF of more than 20 s of recording or an estimate above 26214400
// bytes (25 MB). A negative estimate means there is no figure yet, and then even a long clip gives
// no warning.
bool gif_warning_shown(std::int32_t mode) {
  if (mode != 2 || export_format() != 3) return false;
  double e = estimate_export_size();
  return e >= 0 && (selection_recorded_ms() > 20000 || e > 26214400);
}

String gif_warning_text() {
  double e = estimate_export_size();
  // Size goes before length: a clip that is both too long and too large gets the size text.
  if (e > 26214400)
    return translate_format(u"存成 GIF 约 {0}，太大了；存成视频会小得多，也更清楚", {size_text(e)});
  return translate_format(u"这段有 {0}；GIF 没有声音、不能拖动，长片段存成视频更好",
                          {duration_clock(selection_recorded_ms())});
}

namespace {
// A stored index outside the list uses the nearest end. The list must not be empty.
double target_mb() {
  std::int32_t n = static_cast<std::int32_t>(size_targets_mb.size());
  return size_targets_mb[std::clamp(size_target_index().get(), 0, n - 1)];
}
}  // namespace

// Compares bytes with MB of 1048576, so a 10 MB target is passed above 10485760 bytes. The
// negative "no estimate" values never pass it.
bool size_overflow_shown(std::int32_t mode) {
  return mode == 1 && estimate_export_size() > target_mb() * 1048576;
}

String size_overflow_text() {
  return translate_format(
      u"这段太长，压不到 {0} MB 以内，会是约 {1}；可以剪短一些，或选大一档",
      {sheet_decimal(static_cast<std::int64_t>(target_mb())), size_text(estimate_export_size())});
}

String estimate_text(double bytes) {
  if (bytes == -1) return translate_text(u"估算中…");
  // NaN compares false with both -1 and 0, so it needs the isfinite test to end as a dash.
  if (bytes < 0 || !std::isfinite(bytes)) return u"—";
  return translate_format(u"约 {0}", {size_text(bytes)});
}

String summary_info_line() {
  // Any mode but 0 describes the file to be made, from the export options; mode 0 describes the
  // recording itself and names its codecs, as in "H.264 + H.265".
  if (effective_size_mode() != 0) {
    ExportOptions o = export_options();
    return sheet_decimal(o.width) + u"×" + sheet_decimal(o.height) + u" · " + sheet_decimal(o.fps) +
           u" fps · " + format_name(o.format) + u" · " +
           translate_text(o.format == 3 ? u"没有声音" : u"重新编码");
  }
  SourceInfo s = source_info();
  std::vector<String> names = selection_codec_names();
  String codecs;
  for (const String& n : names) {
    if (!codecs.empty()) codecs += u" + ";
    codecs += n;
  }
  String closing = translate_text(as_is_reencodes() ? u"重新编码" : u"不重新编码");
  return sheet_decimal(static_cast<std::int64_t>(s.width)) + u"×" +
         sheet_decimal(static_cast<std::int64_t>(s.height)) + u" · " + sheet_decimal(s.fps) +
         u" fps · " + codecs + u" · " + closing;
}

void set_crop_frame_source(CropFrameSource source) { crop_source() = std::move(source); }

ulra::Signal<std::int32_t>& crop_preview_retry() {
  static ulra::Signal<std::int32_t> s(0);
  return s;
}

// Takes the crop rectangle from the first row of export_crop, whose tab-separated fields 1 to 4
// are x, y, width and height, then finds the segment under the selection start and asks the source
// for that frame.
std::optional<String> crop_preview_key() {
  (void)crop_preview_retry().get();
  FrameSize src = source_frame_size();
  ExportCrop crop = export_crop(src.w, src.h);
  std::vector<String> fields = split(split(crop.rows, u'\n')[0], u'\t');
  if (fields.size() != 5) return std::nullopt;
  int x = static_cast<int>(crop_field(fields[1])), y = static_cast<int>(crop_field(fields[2]));
  int w = static_cast<int>(crop_field(fields[3])), h = static_cast<int>(crop_field(fields[4]));
  if (w < 1 || h < 1) return std::nullopt;
  // The segment list is plain data and not a signal, so this is what makes a reader follow its
  // changes.
  watch_buffer_version();
  // clip_in counts from the start of the buffer and segments carry absolute times. With a buffer
  // start of 1000000, a clip_in of 5000 and a segment starting at 1004000, the offset into the
  // file is 1000.
  double t = buffer_start() + clip_in().get();
  std::optional<std::int32_t> at = segment_at(t);
  if (!at) return std::nullopt;
  const Segment& seg = segment_list()[static_cast<std::size_t>(*at)];
  double offset = t - seg.startMs;
  // Path, offset and rectangle are all in the key, so a moved selection or crop cannot pick up an
  // earlier image.
  String tail = seg.path + u"|" + from_utf8(job_number_text(offset)) + u"|" + sheet_decimal(x) +
                u"," + sheet_decimal(y) + u"," + sheet_decimal(w) + u"," + sheet_decimal(h);
  String key = u"mem:crop-" + tail;
  if (image_has(key)) return key;
  std::vector<std::uint8_t> answer = crop_source()(seg.path, tail, offset, x, y, w, h);
  // More than one byte is an image. A single 0 byte means "not ready, ask again"; any other answer
  // is taken as final and starts no retry.
  if (answer.size() > 1) {
    image_put_bytes(key, std::move(answer));
    touch_crop_key(key);
    return key;
  }
  if (answer.size() == 1 && answer[0] == 0 && retry_pending() == 0) {
    retry_pending() = 1;
    save_after(50, [] {
      // Cleared before the signal is set: an evaluation started by that set must be able to arm
      // the next retry.
      retry_pending() = 0;
      crop_preview_retry().set(crop_preview_retry().untracked() + 1);
    });
  }
  return std::nullopt;
}

String summary_preview_key() {
  if (export_is_cropped()) return crop_preview_key().value_or(String{});
  watch_buffer_version();
  return thumbnail_image_at(clip_in().get());  // a time into the buffer
}

void forget_crop_previews() { image_cache_clear(save_preview_keys()); }

// Sums the chosen window's runs inside the selection: state 0 is off screen, 1 is covered, 2 is
// fully visible. Totals under a second are not mentioned, and time off screen goes before covered
// time.
WindowVisibilityNote window_visibility_note() {
  if (export_window_id().get() == 0) return {};
  double off = 0, shown = 0, covered = 0, longest = 0;
  for (const VisibilityRun& r : chosen_window_runs(clip_in().get(), clip_out().get())) {
    double d = r.end - r.start;
    if (r.state == 0) {
      off += d;
    } else {
      shown += d;
      if (r.state == 1) covered += d;
      // The longest single visible run and not their sum, since that is the length the second note
      // offers to keep.
      if (r.state == 2) longest = std::max(longest, d);
    }
  }
  if (off >= 1000)
    return {translate_format(u"有 {0} 不在屏幕上", {duration_clock(off)}),
            translate_format(u"只留有画面的 {0}", {duration_clock(shown)}), false};
  if (covered >= 1000)
    return {translate_format(u"有 {0} 被遮住", {duration_clock(covered)}),
            translate_format(u"只留完整可见的 {0}", {duration_clock(longest)}), true};
  return {};
}

String av1_notice_body() {
  return translate_text(
      u"这个系统上没有可用的 AV1 "
      u"解码器，没法在这里播放和预览这个片段。可以在文件管理器中找到它，用别的播放器打开。");
}

}  // namespace rovel
