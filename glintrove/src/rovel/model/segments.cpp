/*
 * Keeps the list of recorded segments in step with the buffer folders, and answers questions about
 * time, sound levels and thumbnails from it. refresh_segments collects folder changes, pairs each
 * file name with its JSON side file and merges the result into a list sorted by start time, an
 * order the lookups rely on. Playback and selection times count from the first segment's start, so
 * they are shifted whenever the front of the list changes. The state sits in function-local
 * statics without a lock. Readers learn of a change through the buffer version, which is bumped
 * after the list is complete.
 */
#include "rovel/model/segments.h"

#include "native/files/files.h"
#include "native/files/folder_watch.h"
#include "native/thumbs/indexer.h"
#include "rovel/model/logs.h"
#include "rovel/model/player_state.h"
#include "rovel/model/timeline_state.h"
#include "rovel/store/data_folder.h"

#include <algorithm>
#include <cmath>
#include <unordered_set>

namespace rovel {

// Sorted by startMs whenever refresh_segments is not at work on it. It is not a signal: a tracked
// reader has to watch the buffer version too.
std::vector<Segment>& segment_list() {
  static std::vector<Segment> list;
  return list;
}

// -1 when no segment is current. Being an index, it goes stale with any insertion or removal, so
// refresh_segments finds it again by path.
std::int32_t& current_segment_index() {
  static std::int32_t index = -1;
  return index;
}

std::unordered_map<String, std::string>& segment_codec_cache() {
  static std::unordered_map<String, std::string> cache;
  return cache;
}

namespace {

// The caches own the bytes by segment path; the two vectors point into them, one entry per segment
// in list order. version is the buffer version the vectors were built for, -1 for none.
struct SidecarState {
  SidecarCache levels_cache, input_cache;
  std::vector<const SidecarData*> levels, input;
  std::int32_t version{-1};
};

SidecarState& sidecars() {
  static SidecarState s;
  return s;
}

bool thumbs_folder_given = false;

}  // namespace

// Any hook may be empty, so test it before calling it, as the callers here do.
ThumbIndexHooks& thumb_index_hooks() {
  static ThumbIndexHooks hooks{
      native::set_thumbs_folder, native::index_segment,     native::forget_segment_thumbs,
      native::prioritise_index,  native::thumbnail_time_at, native::thumbnail_bytes_at,
  };
  return hooks;
}
void set_thumb_index_hooks(ThumbIndexHooks hooks) { thumb_index_hooks() = std::move(hooks); }

void queue_segment_thumbnails(const String& path, double duration_ms) {
  if (thumb_index_hooks().index_segment)
    thumb_index_hooks().index_segment(to_utf8(path), duration_ms);
}

static void forget_thumbs(const String& path) {
  if (thumb_index_hooks().forget_segment_thumbs)
    thumb_index_hooks().forget_segment_thumbs(to_utf8(path));
}

void thumbs_folder_init() {
  if (thumbs_folder_given) return;
  String root = data_root();
  // With no data root yet the flag stays unset, and the next refresh tries again.
  if (root.empty()) return;
  thumbs_folder_given = true;
  if (thumb_index_hooks().set_thumbs_folder)
    thumb_index_hooks().set_thumbs_folder(to_utf8(join_path(root, u"Thumbs")));
}

// Reads a start time from fixed places in the name: date at 0 to 7, time at 9 to 14, milliseconds
// at 16 to 18. The characters at 8 and 15 and whatever follows 18 are not looked at. The result is
// milliseconds since 1970-01-01 for the time as written, with no time zone applied.
std::optional<double> parse_segment_start(const String& name) {
  // Gives nothing if the name is too short or holds a non-digit there, so a sign or a space is
  // refused as well.
  auto group = [&](std::size_t at, std::size_t n) -> std::optional<std::int64_t> {
    if (name.size() < at + n) return std::nullopt;
    std::int64_t v = 0;
    for (std::size_t k = at; k < at + n; ++k) {
      char16_t c = name[k];
      if (c < u'0' || c > u'9') return std::nullopt;
      v = v * 10 + (c - u'0');
    }
    return v;
  };
  auto y = group(0, 4), mo = group(4, 2), d = group(6, 2), h = group(9, 2), mi = group(11, 2),
       s = group(13, 2), ms = group(16, 3);
  if (!y || !mo || !d || !h || !mi || !s || !ms) return std::nullopt;
  // A name that is no moment of the calendar (month 13, 31 April, hour 24) is not a segment.
  static constexpr std::int64_t month_days[12] = {31, 29, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  bool leap = *y % 4 == 0 && (*y % 100 != 0 || *y % 400 == 0);
  if (*mo < 1 || *mo > 12 || *d < 1 || *d > month_days[*mo - 1] || (*mo == 2 && *d == 29 && !leap))
    return std::nullopt;
  if (*h > 23 || *mi > 59 || *s > 59) return std::nullopt;
  // The count runs on years that begin in March, which puts the leap day last; January and
  // February therefore belong to the year before.
  std::int64_t yy = *mo <= 2 ? *y - 1 : *y;
  std::int64_t era = (yy >= 0 ? yy : yy - 399) / 400;
  std::int64_t yoe = yy - era * 400;
  std::int64_t doy = (153 * (*mo > 2 ? *mo - 3 : *mo + 9) + 2) / 5 + *d - 1;
  std::int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  // 719468 is the number of days from 0000-03-01 to 1970-01-01. Traced for 1970-01-01: yy 1969,
  // era 4, yoe 369, doy 306, doe 135080, and 584388 + 135080 - 719468 = 0.
  std::int64_t days = era * 146097 + doe - 719468;
  return double(days) * 86400000.0 + double((*h * 3600 + *mi * 60 + *s) * 1000 + *ms);
}

// An empty result does not drop the segment for good: refresh_segments keeps the name pending and
// reads the side file again next time.
std::optional<SegmentMeta> read_segment_meta(const String& json_path) {
  String text = read_text_file(json_path);
  auto v = parse_json_text(text);
  // The log masks a long path whole: the segment's own name is said as a word of its own.
  auto left_out = [&json_path](const char* why) {
    // Without a slash rfind gives npos, and npos + 1 wraps to 0, so the whole path serves as the
    // name.
    String name = json_path.substr(json_path.rfind(u'/') + 1);
    if (name.size() > 5 && name.ends_with(u".json")) name.replace(name.size() - 5, 5, u".mp4");
    note_unreadable(json_path,
                    std::string(why) + "; its segment " + to_utf8(name) + " is left out");
  };
  // A side file not written yet is no damage; one that does not parse is.
  if (!v || !v->is_object()) {
    if (!text.empty()) left_out("not a JSON object");
    return std::nullopt;
  }
  auto* dur = v->find_number("durationMs");
  if (!dur) {
    left_out("no number \"durationMs\"");
    return std::nullopt;
  }
  // A length no segment has (negative, or more than a day) would stretch the whole timeline.
  if (!(dur->number >= 0 && dur->number <= kMostSegmentMs)) {
    // The test above is written as a negated range so that NaN, which fails both comparisons, is
    // refused too.
    left_out("\"durationMs\" is no segment's length");
    return std::nullopt;
  }
  SegmentMeta m;
  m.durationMs = dur->number;
  // The frame rate is optional: a missing or unlikely one leaves the default of SegmentMeta and
  // the segment is still taken.
  if (auto* fps = v->find_number("fps"); fps && fps->number > 0 && fps->number <= 1000)
    m.fps = clamp_to_i32(fps->number);
  return m;
}

int compare_by_time(const Segment& a, const Segment& b) {
  if (a.startMs < b.startMs) return -1;
  if (a.startMs > b.startMs) return 1;
  return 0;
}

// Absolute time that buffer-relative times count from. 0 stands for an empty list, which
// refresh_segments relies on.
double buffer_start() { return segment_list().empty() ? 0 : segment_list().front().startMs; }

// Runs from the first start to the last segment's end, gaps included. It is at least 1 ms, also
// for an empty list, so it can be divided by.
double recorded_span() {
  const auto& list = segment_list();
  if (list.empty()) return 1;
  return std::max(1.0, list.back().startMs + list.back().durationMs - list.front().startMs);
}

// t is absolute, and a segment's end is exclusive. With segments 0 to 1000 and 1500 to 2500, 999
// gives index 0, 1000 falls in the gap and gives nothing, and 1500 gives index 1.
std::optional<std::int32_t> segment_at(double t) {
  const auto& list = segment_list();
  // The last segment that starts at or before t.
  auto it = std::upper_bound(list.begin(), list.end(), t,
                             [](double v, const Segment& s) { return v < s.startMs; });
  if (it == list.begin()) return std::nullopt;
  --it;
  if (t < it->startMs + it->durationMs) return std::int32_t(it - list.begin());
  return std::nullopt;
}

// Moves the buffer-relative times a player holds. position_after_seek carries a time only while
// awaited_frame_mark is not negative, so it is left alone otherwise.
void shift_stored_times(NativePlayer& player, double d) {
  if (player.pending_seek) player.pending_seek->time += d;
  if (player.awaited_frame_mark >= 0) player.position_after_seek += d;
  for (auto& e : player.sound_entries) e.time += d;
}

void reset_stored_times(NativePlayer& player) {
  if (player.pending_seek) player.pending_seek->time = 0;
  if (player.awaited_frame_mark >= 0) player.position_after_seek = 0;
  for (auto& e : player.sound_entries) e.time = 0;
}

// d is the old buffer start minus the new one. If the first 60 s drop off the front, d is -60000
// and a position of 90000 becomes 30000, the same recorded moment. Nothing is clamped here: a time
// inside the dropped part turns negative. The batch lets readers see all the times move together.
static void shift_kept_times(double d) {
  ulra::batch([d] {
    PlayAnchor a = play_anchor().untracked();
    a.position += d;
    play_anchor().set(a);
    if (NativePlayer* p = main_player()) shift_stored_times(*p, d);
    view_offset().set(view_offset().untracked() + d);
    clip_selection_start().set(clip_selection_start().untracked() + d);
    clip_selection_end().set(clip_selection_end().untracked() + d);
  });
}

// Covers the same times as shift_kept_times; a newly kept time has to be added to both.
static void reset_kept_times() {
  ulra::batch([] {
    PlayAnchor a = play_anchor().untracked();
    a.position = 0;
    play_anchor().set(a);
    if (NativePlayer* p = main_player()) reset_stored_times(*p);
    view_offset().set(0.0);
    clip_selection_start().set(0.0);
    clip_selection_end().set(0.0);
  });
}

namespace {

// What the refresh knows between calls, so that a refresh costs the changes, not the size
// of the buffer: the names seen per folder, the listed paths, names waiting for their
// side file, and names that can never be taken (bad name, or before the cutoff).
struct RefreshState {
  std::unordered_map<String, std::unordered_set<std::string>> folder_names;
  std::unordered_set<String> listed;
  std::unordered_map<String, std::pair<String, String>> pending;  // path -> folder, name
  // A path leaves this set only when its file goes away or the whole state is forgotten.
  std::unordered_set<String> never;
  // Segments before the cutoff still on disk: what a delete-all waits to see gone.
  std::unordered_set<String> cut;
};

RefreshState& refresh_state() {
  static RefreshState s;
  return s;
}

struct Candidate {
  String folder, name, path;
};

}  // namespace

// The watches go together with the names. A watch left running could report just the changes since
// its last answer, and against empty name sets the files already on disk would be missed.
void forget_refresh_state() {
  refresh_state() = RefreshState{};
  native::stop_watching_all_folders();
}

ulra::Signal<FolderTrouble>& folder_trouble() {
  static auto* s = new ulra::Signal<FolderTrouble>(FolderTrouble{});
  return *s;
}

String empty_state_title() {
  if (folder_trouble().get().kind == FolderTroubleKind::none) return translate_text(u"还没有录像");
  return translate_text(u"读不出录像所在的文件夹");
}

String folder_trouble_line(const FolderTrouble& t) {
  const char16_t* why = nullptr;
  switch (t.kind) {
    case FolderTroubleKind::none:
      return {};
    case FolderTroubleKind::missing:
      why = u"找不到这个文件夹";
      break;
    case FolderTroubleKind::not_folder:
      why = u"这不是文件夹";
      break;
    case FolderTroubleKind::no_access:
      why = u"没有读取这个文件夹的权限";
      break;
    case FolderTroubleKind::refused:
      why = u"这个位置不能用来存录像";
      break;
    case FolderTroubleKind::unreadable_list:
      why = u"这个文件读不出来";
      break;
    case FolderTroubleKind::loop:
      why = u"这个文件夹是绕回自己的链接";
      break;
  }
  return translate_format(u"{0}：{1}", {translate_text(why), t.path});
}

String empty_state_line() {
  const FolderTrouble& t = folder_trouble().get();
  if (t.kind == FolderTroubleKind::none)
    return translate_text(u"后台录制开始后，最近的录像会出现在这里");
  return folder_trouble_line(t);
}

// Works in a fixed order: collect names that came or went, read the side files, remove, append and
// sort, shift the kept times, find the current segment again, and only then bump the buffer
// version.
void refresh_segments() {
  thumbs_folder_init();
  auto& list = segment_list();
  auto& st = refresh_state();
  // The old front and the current path are noted before the list changes, because the time shift
  // and the index search compare against them.
  double old_first = buffer_start();
  String current_path;
  std::int32_t ci = current_segment_index();
  if (ci >= 0 && std::size_t(ci) < list.size()) current_path = list[std::size_t(ci)].path;

  BufferDirs dirs = buffer_dirs();
  folder_trouble().set(folder_trouble_found());
  std::vector<Candidate> candidates;
  std::unordered_set<String> gone;
  // Clears the path from the waiting and refused sets at once. A listed path is only noted in
  // gone, since its list entry and caches are removed together further down.
  auto name_gone = [&](const String& folder, const std::string& name) {
    String path = join_path(folder, from_utf8(name));
    st.pending.erase(path);
    st.never.erase(path);
    st.cut.erase(path);
    if (st.listed.count(path)) gone.insert(path);
  };
  auto name_came = [&](const String& folder, const std::string& name) {
    String n = from_utf8(name);
    // Four characters or fewer leave no name before the extension, and the cut of size - 4 below
    // needs at least four.
    if (n.size() <= 4) return;
    String path = join_path(folder, n);
    // A path already listed, refused or waiting is not taken as new, which keeps a segment from
    // being added twice.
    if (st.listed.count(path) || st.never.count(path) || st.pending.count(path)) return;
    candidates.push_back(Candidate{folder, n, path});
  };
  // Folders that are no longer buffer folders take their segments with them.
  for (auto it = st.folder_names.begin(); it != st.folder_names.end();) {
    if (std::find(dirs.begin(), dirs.end(), it->first) != dirs.end()) {
      ++it;
      continue;
    }
    for (const auto& name : it->second) name_gone(it->first, name);
    native::stop_watching_folder(to_utf8(it->first));
    it = st.folder_names.erase(it);
  }
  for (const String& folder : dirs) {
    native::FolderChanges ch = native::segment_folder_changes(to_utf8(folder));
    auto& names = st.folder_names[folder];
    // A full answer names everything in the folder and is compared with the known names both ways;
    // otherwise the answer holds just what was added and removed.
    if (ch.full) {
      std::unordered_set<std::string> now(ch.names.begin(), ch.names.end());
      for (const auto& name : names)
        if (!now.count(name)) name_gone(folder, name);
      for (const auto& name : ch.names)
        if (!names.count(name)) name_came(folder, name);
      // Replaced last, since both loops above compare against the old names.
      names = std::move(now);
    } else {
      for (const auto& name : ch.removed) {
        names.erase(name);
        name_gone(folder, name);
      }
      for (const auto& name : ch.names) {
        names.insert(name);
        name_came(folder, name);
      }
    }
  }
  // Names still waiting for their side file are tried again.
  for (const auto& [path, where] : st.pending)
    if (!gone.count(path)) candidates.push_back(Candidate{where.first, where.second, path});

  std::vector<Segment> added;
  for (const Candidate& c : candidates) {
    auto start = parse_segment_start(c.name);
    if (!start) {
      st.never.insert(c.path);
      continue;
    }
    auto meta =
        read_segment_meta(join_path(c.folder, c.name.substr(0, c.name.size() - 4) + u".json"));
    if (!meta) {
      st.pending.emplace(c.path, std::make_pair(c.folder, c.name));
      continue;
    }
    // candidates holds its own copies of the paths, so the pending map can change during this
    // loop.
    st.pending.erase(c.path);
    if (*start < time_cutoff()) {
      st.never.insert(c.path);  // the cutoff only moves later
      st.cut.insert(c.path);
      continue;
    }
    added.push_back(
        Segment{c.path, *start, meta->durationMs, native::file_size(to_utf8(c.path)), meta->fps});
    st.listed.insert(c.path);
    queue_segment_thumbnails(c.path, meta->durationMs);
  }

  bool changed = !added.empty() || !gone.empty();
  if (changed) {
    if (!gone.empty()) {
      for (const auto& s : list) {
        if (!gone.count(s.path)) continue;
        forget_thumbs(s.path);
        forget_segment_caches(s.path);
        forget_thumb_keys(s.path);
        segment_codec_cache().erase(s.path);
        // Without this the path would count as known, and a file that came back under the same
        // name would be ignored.
        st.listed.erase(s.path);
      }
      list.erase(std::remove_if(list.begin(), list.end(),
                                [&](const Segment& s) { return gone.count(s.path) != 0; }),
                 list.end());
    }
    // The old part is already sorted, so the check below starts at its last element and covers
    // just the join and the new entries.
    std::size_t old_count = list.size();
    for (auto& s : added) list.push_back(std::move(s));
    auto by_time = [](const Segment& a, const Segment& b) { return compare_by_time(a, b) < 0; };
    // New segments usually come after all others; sort only when they do not.
    if (!std::is_sorted(list.begin() + std::ptrdiff_t(old_count ? old_count - 1 : 0), list.end(),
                        by_time))
      std::stable_sort(list.begin(), list.end(), by_time);
    // 0 means the list was empty before, as on the first fill, and then there is no earlier front
    // to shift from.
    if (old_first > 0) {
      if (list.empty()) {
        // Nothing is left to measure from: every kept time starts again at 0.
        reset_kept_times();
      } else if (double d = old_first - buffer_start(); d != 0) {
        shift_kept_times(d);
      }
    }
    // The old index is tried first because appending leaves it right; otherwise the path is
    // searched for. If the current segment itself is gone, the index becomes -1 and playback goes
    // to the start of what is left.
    if (!current_path.empty()) {
      std::int32_t found = -1;
      if (ci >= 0 && std::size_t(ci) < list.size() && list[std::size_t(ci)].path == current_path)
        found = ci;
      for (std::size_t k = 0; found < 0 && k < list.size(); ++k)
        if (list[k].path == current_path) found = std::int32_t(k);
      current_segment_index() = found;
      if (found < 0 && !list.empty()) seek_to(0);
    }
    if (env_get("ROVEL_TRACE") == u"1") {
      log_line(u"ROVEL_REFRESH segments=" + from_utf8(std::to_string(list.size())) + u" from=" +
               from_utf8(ulra::json_number_text(view_offset().untracked())) + u" current=" +
               from_utf8(std::to_string(current_segment_index())));
    }
  }
  // Counts the files from before the cutoff that are still on disk; the signal is set only when
  // the count differs.
  if (segments_before_cutoff().untracked() != std::int32_t(st.cut.size()))
    segments_before_cutoff().set(std::int32_t(st.cut.size()));
  // Both logs are read into variables first. Joined directly with ||, the second would not be read
  // whenever the first had news.
  bool markers = tail_markers_log();
  bool apps = tail_apps_log();
  if (markers || apps || changed) bump_buffer_version();
}

ulra::Signal<std::int32_t>& segments_before_cutoff() {
  static auto* s = new ulra::Signal<std::int32_t>(0);
  return *s;
}

// Empties the view of the buffer without deleting a video file here. The cutoff is what keeps the
// files out: with the refresh state forgotten, the next refresh meets them as new and refuses
// those that started before it, including one still being written.
void purge_buffer() {
  time_cutoff() = native::wall_clock_ms();
  set_playing(false);
  // The paths are needed to drop the thumbnails and side-file bytes, so this runs before the list
  // is cleared.
  for (const auto& s : segment_list()) {
    forget_thumbs(s.path);
    forget_segment_caches(s.path);
  }
  segment_list().clear();
  forget_refresh_state();
  reset_log_tails();
  clear_windows_log();
  current_segment_index() = -1;
  bump_buffer_version();
}

// Highest of the 16 bytes from 16 * k on. The last block may be shorter, and a block past the end
// gives 0.
std::uint8_t block_peak(const std::vector<std::uint8_t>& bytes, std::size_t k) {
  std::uint8_t m = 0;
  for (std::size_t i = 16 * k; i < std::min(bytes.size(), 16 * k + 16); ++i)
    m = std::max(m, bytes[i]);
  return m;
}

// Highest byte from from to to, both included and cut to the data. -1 means there is no data in
// the range, which is different from a silent 0.
std::int32_t peak_in_range(const std::vector<std::uint8_t>& bytes,
                           const std::vector<std::uint8_t>& peaks, std::int64_t from,
                           std::int64_t to) {
  std::int64_t n = std::int64_t(bytes.size());
  if (n == 0) return -1;
  to = std::min(to, n - 1);
  from = std::max<std::int64_t>(from, 0);
  if (to < from) return -1;
  std::int32_t best = 0;
  // Only whole blocks may use their stored peak. For 10 to 60, first_block is 1 and end_block 3:
  // bytes 10 to 15 are read singly, blocks 1 and 2 stand for 16 to 47, and bytes 48 to 60 are read
  // singly again.
  std::int64_t first_block = (from + 15) / 16, end_block = (to + 1) / 16;
  if (to - from >= 32 && first_block < end_block && std::int64_t(peaks.size()) >= end_block) {
    for (std::int64_t i = from; i < first_block * 16; ++i)
      best = std::max<std::int32_t>(best, bytes[std::size_t(i)]);
    for (std::int64_t b = first_block; b < end_block; ++b)
      best = std::max<std::int32_t>(best, peaks[std::size_t(b)]);
    for (std::int64_t i = end_block * 16; i <= to; ++i)
      best = std::max<std::int32_t>(best, bytes[std::size_t(i)]);
    return best;
  }
  // Short ranges, and peaks that do not reach far enough, take the plain scan, which gives the
  // same answer.
  for (std::int64_t i = from; i <= to; ++i)
    best = std::max<std::int32_t>(best, bytes[std::size_t(i)]);
  return best;
}

// The reference points into the cache and holds until that entry is erased. An empty result is
// cached as well, so the file is not read again until the entry is forgotten.
const SidecarData& sidecar_bytes(SidecarCache& cache, const String& path, const String& extension) {
  if (auto it = cache.find(path); it != cache.end()) return it->second;
  SidecarData data;
  if (path.size() > 4) {
    // At one byte per 100 ms, as activity_bins reads them, 1048576 bytes last about 29 hours.
    std::string raw =
        native::read_file_range(to_utf8(path.substr(0, path.size() - 4) + extension), 0, 1048576);
    data.bytes.assign(raw.begin(), raw.end());
    // Rounds up so that a partial last block gets a peak: 33 bytes make 3 blocks.
    std::size_t blocks = (data.bytes.size() + 15) / 16;
    data.peaks.resize(blocks);
    for (std::size_t k = 0; k < blocks; ++k) data.peaks[k] = block_peak(data.bytes, k);
  }
  return cache.emplace(path, std::move(data)).first->second;
}

void refresh_sidecar_caches() {
  auto& s = sidecars();
  std::int32_t v = buffer_version().untracked();
  const auto& list = segment_list();
  // The sizes are compared along with the version because the list can already have changed before
  // the version is bumped.
  if (v == s.version && s.levels.size() == list.size() && s.input.size() == list.size()) return;
  s.version = v;
  s.levels.clear();
  s.input.clear();
  for (const auto& seg : list) {
    s.levels.push_back(&sidecar_bytes(s.levels_cache, seg.path, u".levels"));
    s.input.push_back(&sidecar_bytes(s.input_cache, seg.path, u".input"));
  }
}

void drop_sidecar_caches() {
  auto& s = sidecars();
  s.levels_cache.clear();
  s.input_cache.clear();
  s.levels.clear();
  s.input.clear();
  s.version = -1;
}

void forget_segment_caches(const String& path) {
  auto& s = sidecars();
  // The lists point into the maps, so they go with any removal.
  s.levels.clear();
  s.input.clear();
  s.levels_cache.erase(path);
  s.input_cache.erase(path);
  s.version = -1;
}

// Gives the highest level in each of count bins of width ms, the first starting at first * width
// after the buffer start. first may be fractional.
ActivityBins activity_bins(double first, std::int32_t count, double width, bool input) {
  refresh_sidecar_caches();
  ActivityBins out;
  out.peaks.assign(std::size_t(std::max(count, 0)), 0);
  const auto& list = segment_list();
  if (count <= 0 || list.empty()) return out;
  const auto& side = input ? sidecars().input : sidecars().levels;
  double s = buffer_start();
  double from = first * width + s;
  // Finds the first segment that ends after the left edge. From there m only moves forward, as the
  // bins run left to right.
  auto it = std::upper_bound(list.begin(), list.end(), from, [](double v, const Segment& seg) {
    return v < seg.startMs + seg.durationMs;
  });
  std::size_t m = std::size_t(it - list.begin());
  for (std::int32_t i = 0; i < count; ++i) {
    double e = (double(i) + first) * width + s, g = e + width;
    while (m < list.size() && list[m].startMs + list[m].durationMs <= e) ++m;
    std::int32_t best = 0;
    // Starts at m without moving it, because one segment may reach into several bins.
    for (std::size_t k = m; k < list.size() && list[k].startMs < g; ++k) {
      const SidecarData* d = side[k];
      if (d->bytes.empty()) continue;
      // One byte covers 100 ms. A bin from 250 to 450 ms into the segment reads bytes 2 to 4. If
      // the bin begins before the segment, lo is negative and peak_in_range cuts it to 0.
      auto lo = std::int64_t(std::floor((e - list[k].startMs) / 100));
      auto hi = std::int64_t(std::floor((g - list[k].startMs) / 100));
      best = std::max(best, peak_in_range(d->bytes, d->peaks, lo, hi));
    }
    // Both silence (0) and no data (-1) leave the bin at 0 and do not set any.
    if (best > 0) {
      out.peaks[std::size_t(i)] = best;
      out.any = true;
    }
  }
  return out;
}

// Returns the image key for the thumbnail at t, counted from the buffer start, loading it into the
// image cache if needed. It is empty in a gap between segments or while there is no thumbnail.
String thumbnail_image_at(double t) {
  auto i = segment_at(buffer_start() + t);
  if (!i) return {};
  const Segment& seg = segment_list()[std::size_t(*i)];
  double r = buffer_start() + t - seg.startMs;
  auto& hooks = thumb_index_hooks();
  std::string path = to_utf8(seg.path);
  double th = hooks.thumbnail_time_at ? hooks.thumbnail_time_at(path, r) : -1;
  if (th >= 0) {
    // The key uses the thumbnail's own time and not t, so neighbouring times that share a
    // thumbnail share one cached image.
    String key = u"ix:" + seg.path + u":" + from_utf8(ulra::json_number_text(th));
    if (image_has(key)) return key;
    std::vector<std::uint8_t> bytes =
        hooks.thumbnail_bytes_at ? hooks.thumbnail_bytes_at(path, r) : std::vector<std::uint8_t>();
    if (bytes.empty()) return {};
    image_put_bytes(key, std::move(bytes));
    // Recorded per segment so that forget_thumb_keys can find the image when the segment goes.
    record_thumb_key(seg.path, key);
    return key;
  }
  // -1 means not indexed yet, and asking moves the segment forward. -2 means the thumbnails
  // failed, so it is not asked for again.
  if (th == -1 && hooks.prioritise_index) hooks.prioritise_index(path);
  return {};
}

// Tells a failed thumbnail from one still to come. A gap between segments or an empty hook does
// not count as a failure.
bool thumbnails_failed_at(double t) {
  auto i = segment_at(buffer_start() + t);
  if (!i) return false;
  const Segment& seg = segment_list()[std::size_t(*i)];
  auto& hooks = thumb_index_hooks();
  double r = buffer_start() + t - seg.startMs;
  return hooks.thumbnail_time_at && hooks.thumbnail_time_at(to_utf8(seg.path), r) == -2;
}

}  // namespace rovel
