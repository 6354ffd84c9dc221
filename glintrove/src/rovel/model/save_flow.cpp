#include "rovel/model/save_flow.h"

#include "native/common/memory_rest.h"
#include "native/export/engine.h"
#include "native/export/fast_save.h"
#include "native/export/pipeline.h"
#include "native/files/files.h"
#include "rovel/common/save_timers.h"
#include "rovel/model/clip_folder.h"
#include "rovel/model/export_options.h"
#include "rovel/model/leftovers.h"
#include "rovel/model/player_state.h"
#include "rovel/model/segments.h"
#include "rovel/model/selection.h"
#include "rovel/model/timeline_state.h"
#include "rovel/store/data_folder.h"
#include "rovel/store/file_trouble.h"
#include "rovel/store/native_calls.h"
#include "rovel/store/text_format.h"
#include "signals/graph.h"

#include <cmath>
#include <cstdio>
#include <vector>

namespace rovel {

ulra::Signal<String>& save_busy_path() {
  static ulra::Signal<String> s{String{}};
  return s;
}
ulra::Signal<String>& save_status_text() {
  static ulra::Signal<String> s{String{}};
  return s;
}
ulra::Signal<double>& save_progress() {
  static ulra::Signal<double> s(0.0);
  return s;
}
ulra::Signal<std::int32_t>& save_copy_wanted() {
  static ulra::Signal<std::int32_t> s(0);
  return s;
}
ulra::Signal<String>& save_notice_text() {
  static ulra::Signal<String> s{String{}};
  return s;
}
ulra::Signal<String>& save_notice_path() {
  static ulra::Signal<String> s{String{}};
  return s;
}
ulra::Signal<bool>& save_sheet_open() {
  static ulra::Signal<bool> s(false);
  return s;
}
bool save_running() { return !save_busy_path().get().empty(); }

namespace {

constexpr std::int32_t kAbort = static_cast<std::int32_t>(0x80004004u);

std::function<std::int32_t(const std::string&)>& clipboard_copy() {
  static std::function<std::int32_t(const std::string&)> f;
  return f;
}

// The recorded length of the running export, taken when it started.
double& export_length_ms() {
  static double ms = 0;
  return ms;
}

// The running save: which one (a poll chain of an earlier save stops), and for a save as is
// what its end needs.
struct RunningSave {
  std::int64_t number{0};
  bool as_is{false};
  String final_path, partial;
  double length{0};
};
RunningSave& running_save() {
  static RunningSave r;
  return r;
}

String decimal(std::int64_t n) { return from_utf8(std::to_string(n)); }

String saved_text(bool copied, double length_ms) {
  return translate_format(copied ? u"已保存并复制 {0} 的片段" : u"已保存 {0} 的片段",
                          {duration_clock(length_ms)});
}

// The file names of segment paths, for a line of words.
String file_names(const std::vector<std::string>& paths) {
  String names;
  for (const std::string& path : paths) {
    if (!names.empty()) names += u", ";
    names += from_utf8(path.substr(path.rfind('/') + 1));
  }
  return names;
}

// A save that failed because every one of its segment files was damaged says so in words instead
// of the reader's code, short enough for the sheet's one line; the log names the files.
String unreadable_save_text() { return translate_text(u"没能保存：录像已损坏"); }

// A saved clip's text, saying why a save as is was re-encoded and naming the segment
// files the save had to leave out.
String saved_notice(bool copied, double length_ms, const std::vector<std::string>& skipped,
                    bool reencoded = false) {
  String more;
  if (reencoded)
    more = translate_format(u"所选片段的编码或画面尺寸不同，已重新编码为 {0}", {format_name(0)});
  if (!skipped.empty()) {
    String names = file_names(skipped);
    if (!more.empty()) more += u" · ";
    more += translate_format(u"跳过了无法读取的片段：{0}", {names});
  }
  if (more.empty()) return saved_text(copied, length_ms);
  return translate_format(copied ? u"已保存并复制 {0} 的片段 · {1}" : u"已保存 {0} 的片段 · {1}",
                          {duration_clock(length_ms), more});
}

// A start refused because a save runs says so, instead of doing nothing.
void show_busy_notice() {
  save_notice_text().set(translate_text(u"正在保存…"));
  save_notice_path().set(String{});
}

String crop_log_text(const String& rows) {
  String out = rows;
  for (auto& c : out) {
    if (c == u'\t') c = u',';
    if (c == u'\n') c = u';';
  }
  return out;
}

}  // namespace

void set_file_clipboard(std::function<std::int32_t(const std::string&)> copy) {
  clipboard_copy() = std::move(copy);
}
std::int32_t copy_file_to_clipboard(const String& path) {
  return clipboard_copy() ? clipboard_copy()(to_utf8(path)) : 0;
}

String export_file_name(const String& ext) {
  String dir = clips_dir();
  native::make_dirs(to_utf8(dir));
  String prefix = interface_english() ? u"Rovel " : u"澜岫 ";
  String base = join_path(dir, prefix + file_stamp_text(buffer_start() + clip_in().untracked()));
  String candidate = base + ext;
  for (std::int64_t n = 2; native::file_size(to_utf8(candidate)) > 0 ||
                           native::file_size(to_utf8(candidate + u".partial" + ext)) > 0;
       ++n)
    candidate = base + u" (" + decimal(n) + u")" + ext;
  return candidate;
}

void mark_export_busy(bool on) {
  String path = data_file(u"export.busy");
  if (path.empty()) return;
  if (on) {
    native::write_file_atomic(to_utf8(path), "1");
    hold_export_busy(to_utf8(path));
  } else {
    delete_file(path);
    release_export_busy();
  }
}

void export_selection(std::int32_t copy) {
  ulra::untracked([&] {
    if (!save_busy_path().get().empty()) {
      show_busy_notice();
      return;
    }
    if (effective_size_mode() == 0) {
      save_as_is(copy);
      return;
    }
    ExportOptions o = export_options();
    SourceInfo s = source_info();
    String path = export_file_name(o.format == 3 ? u".gif" : u".mp4");
    ExportCrop crop;
    if (export_is_cropped()) crop = export_crop(s.width, s.height);
    double scale = o.format == 3 && crop.width > kGifWidthLimit ? kGifWidthLimit / crop.width : 1;
    String segments = export_segments_text(clip_in().get(), clip_out().get());
    auto bitrate = static_cast<std::int32_t>(std::trunc(o.bitrate));
    std::int32_t code = native::start_export(to_utf8(segments), to_utf8(path), o.width, o.height,
                                             o.fps, bitrate, o.format, to_utf8(crop.rows), scale);
    double estimate = estimate_export_size();
    log_line(u"ROVEL export " + decimal(code) + u" " + format_name(o.format) + u" " +
             decimal(o.width) + u"x" + decimal(o.height) + u"@" + decimal(o.fps) + u" rate=" +
             decimal(bitrate) + u" est=" +
             decimal(std::isfinite(estimate) ? static_cast<std::int64_t>(estimate) : 0) +
             u" crops=" + crop_log_text(crop.rows) + u" " + path);
    if (code != 0) {
      // -1: another export runs; -2: the job names nothing that can be read.
      save_status_text().set(translate_format(
          u"没能开始保存（{0}）",
          {translate_text(code == -1 ? u"另一个片段还在保存" : u"选中的时段没有录像")}));
      return;
    }
    export_length_ms() = selection_recorded_ms();
    RunningSave& run = running_save();
    RunningSave next;
    next.number = run.number + 1;
    run = next;
    save_busy_path().set(path);
    mark_export_busy(true);
    save_copy_wanted().set(copy);
    save_status_text().set(String{});
    save_progress().set(0.0);
    poll_export();
  });
}

namespace {

// A save's encoders, decoders and buffers were freed on its threads: what they held goes back
// to the system once the save has ended, not at the next slow turn.
constexpr std::size_t kSaveGiveBack = 1u << 20;

// The next poll of the running save; a poll left by a save that ended meanwhile does nothing.
void poll_later(std::function<void()> poll) {
  save_after(100, [number = running_save().number, poll = std::move(poll)] {
    if (running_save().number == number) poll();
  });
}

}  // namespace

void poll_export() {
  String path = save_busy_path().untracked();
  if (path.empty() || running_save().as_is) return;
  std::int32_t state = native::export_state();
  if (state == 1) {
    save_progress().set(native::export_progress());
    poll_later([] { poll_export(); });
    return;
  }
  if (state == 2) {
    // The engine may have ended under a free " (n)" name.
    std::string ended = native::export_output_path();
    if (!ended.empty()) path = from_utf8(ended);
    bool copied = save_copy_wanted().untracked() == 1 && copy_file_to_clipboard(path) == 1;
    save_notice_text().set(
        saved_notice(copied, export_length_ms(), native::export_skipped_paths()));
    save_notice_path().set(path);
    save_busy_path().set(String{});
    mark_export_busy(false);
    save_sheet_open().set(false);
    clip_mode().set(false);
    native::take_export_state();
    native::give_back_free_memory(kSaveGiveBack);
    return;
  }
  if (state == -1 && native::export_all_damaged()) {
    save_status_text().set(unreadable_save_text());
    save_busy_path().set(String{});
    mark_export_busy(false);
    native::take_export_state();
    return;
  }
  if (state == -1) {
    save_status_text().set(
        translate_format(u"保存失败（{0}）", {result_words(native::export_error())}));
    save_busy_path().set(String{});
    mark_export_busy(false);
    native::take_export_state();
    native::give_back_free_memory(kSaveGiveBack);
    return;
  }
  if (state == -2) {
    save_busy_path().set(String{});
    mark_export_busy(false);
    native::take_export_state();
    native::give_back_free_memory(kSaveGiveBack);
    return;
  }
  poll_later([] { poll_export(); });
}

void take_save_end() {
  if (save_busy_path().untracked().empty()) return;
  const RunningSave& run = running_save();
  if (!run.as_is) {
    if (native::export_state() != 1) poll_export();
  } else if (native::fast_save_state() == 2) {
    RunningSave copy = run;
    finish_as_is_save(copy.final_path, copy.partial, copy.length);
  }
}

void set_save_end_poster(std::function<void(std::function<void()>)> post) {
  if (!post) {
    native::set_save_end_wake(nullptr);
    return;
  }
  native::set_save_end_wake([post = std::move(post)] { post([] { take_save_end(); }); });
}

void save_as_is(std::int32_t copy) {
  ulra::untracked([&] {
    if (!save_busy_path().get().empty()) {
      show_busy_notice();
      return;
    }
    String final_path = export_file_name(u".mp4");
    String partial = final_path + u".partial.mp4";
    set_playing(false);
    String job = export_segments_text(clip_in().get(), clip_out().get());
    // The recorded time of the selection, as the saved clip will play it.
    double length = selection_recorded_ms();
    RunningSave& run = running_save();
    run = RunningSave{run.number + 1, true, final_path, partial, length};
    if (native::start_fast_save(to_utf8(job), to_utf8(partial)) == 0) {
      run.as_is = false;
      show_busy_notice();
      return;
    }
    save_busy_path().set(final_path);
    mark_export_busy(true);
    save_copy_wanted().set(copy);
    save_progress().set(0.0);
    save_status_text().set(String{});
    if (!save_sheet_open().get()) {
      save_notice_text().set(translate_text(u"正在保存…"));
      save_notice_path().set(String{});
    }
    finish_as_is_save(final_path, partial, length);
  });
}

void finish_as_is_save(const String& final_path, const String& partial, double length) {
  if (save_busy_path().untracked() != final_path) return;  // already taken
  if (native::fast_save_state() != 2) {
    save_progress().set(native::fast_save_progress());
    poll_later([final_path, partial, length] { finish_as_is_save(final_path, partial, length); });
    return;
  }
  std::vector<std::string> skipped = native::fast_save_skipped_paths();
  const bool reencoded = native::fast_save_reencoded();
  std::int32_t r = native::take_fast_save_result();
  std::int32_t code = r;
  // A name taken meanwhile (an empty file counts as free when naming) moves the clip on
  // to the next free " (n)" name, as the export does.
  String saved = final_path;
  if (r == 0) {
    std::string used;
    code = native::move_to_free_name(to_utf8(partial), to_utf8(final_path), used);
    if (code == 0) saved = from_utf8(used);
  }
  if (code != 0) delete_file(partial);
  save_busy_path().set(String{});
  mark_export_busy(false);
  if (code == 0) {
    bool copied = save_copy_wanted().untracked() == 1 && copy_file_to_clipboard(saved) == 1;
    save_notice_text().set(saved_notice(copied, length, skipped, reencoded));
    save_notice_path().set(saved);
    save_sheet_open().set(false);
    clip_mode().set(false);
  } else if (r != kAbort) {
    // Said in words: a full disk, no permission, a folder gone, a file in use.
    String text = native::fast_save_all_damaged()
                      ? unreadable_save_text()
                      : translate_format(u"没能保存（{0}）", {result_words(code)});
    if (save_sheet_open().untracked()) {
      save_status_text().set(text);
    } else {
      save_notice_text().set(text);
      save_notice_path().set(String{});
    }
  }
  log_line(u"ROVEL save " + decimal(code) + u" " + saved);
  native::give_back_free_memory(kSaveGiveBack);
}

void open_save_panel() {
  if (!clip_mode().untracked()) enter_clip_mode();
  set_playing(false);
  save_status_text().set(String{});
  save_sheet_open().set(true);
}

void cancel_save() {
  native::request_export_cancel();
  native::cancel_fast_save();
}

void save_flow_window_started() {
  if (!save_busy_path().untracked().empty()) return;
  if (native::export_state() == 1 || native::fast_save_state() == 1) return;
  // Another live process's save keeps its marker.
  String path = data_file(u"export.busy");
  if (!path.empty() && export_busy_held(to_utf8(path))) return;
  mark_export_busy(false);
}

void save_flow_exit() { mark_export_busy(false); }

}  // namespace rovel
