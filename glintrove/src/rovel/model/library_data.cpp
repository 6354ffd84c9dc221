/*
 * Keeps the list of saved clips, the facts and pictures shown for them, and the player for the one
 * that is open. load_library reads the clip folder into library_clips(), a plain vector;
 * refresh_library then raises library_version so that whatever tracks that signal reads the list
 * again. Tiles poll tile_thumbnail_key until a picture is ready, while clip_frame_key serves
 * previews of the open clip. open_clip builds a NativePlayer whose callbacks read the library
 * signals, and release_library_player undoes it. Per-clip facts sit in a single Caches object,
 * mostly keyed by full path.
 */
#include "rovel/model/library_data.h"

#include "hostapi/plain_facades.h"
#include "native/files/files.h"
#include "native/frames/clip_info.h"
#include "native/frames/frame_decode.h"
#include "native/gifread/gif_reader.h"
#include "native/mp4/box_reader.h"
#include "native/preview/frame_service.h"
#include "native/thumbs/indexer.h"
#include "rovel/common/image_keys.h"
#include "rovel/common/main_timers.h"
#include "rovel/model/clip_folder.h"
#include "rovel/model/player_state.h"
#include "rovel/model/save_flow.h"
#include "rovel/model/viewer_prefs.h"
#include "rovel/store/data_folder.h"
#include "rovel/store/native_calls.h"
#include "rovel/store/text_format.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <map>
#include <set>
#include <unordered_map>

namespace rovel {

namespace {

// The static is one per type T, not one per caller: two signals of the same type made through cell
// would be the same signal. That is why library_page, an int32 like library_version, and
// library_aspect, a double like library_rate, declare statics of their own. The initial value
// counts only on the first call for a type.
template <class T>
ulra::Signal<T>& cell(T initial) {
  static ulra::Signal<T> s{initial};
  return s;
}

// Whole numbers print without decimals and others with six: 2 gives "2", 2.5 gives "2.500000". The
// text goes into image keys, so changing the format changes the keys.
String num_text(double v) {
  std::string s = std::to_string(static_cast<long long>(std::llround(v)));
  if (std::fabs(v - std::round(v)) > 1e-9) s = std::to_string(v);
  return String(s.begin(), s.end());
}

bool ends_with(const String& s, const String& tail) {
  return s.size() >= tail.size() && s.compare(s.size() - tail.size(), tail.size(), tail) == 0;
}
bool starts_with(const String& s, const String& head) {
  return s.size() >= head.size() && s.compare(0, head.size(), head) == 0;
}

// Maps here are keyed by the clip's full path, except picture_aspects, which is keyed by image
// key.
struct Caches {
  std::unordered_map<String, double> durations, offsets, gif_lengths;
  std::unordered_map<String, std::string> codecs;
  // The tile picture's tries at later times while the earlier ones came out black, and the
  // first black one, shown when every try is black.
  std::unordered_map<String, std::pair<String, std::int32_t>> thumb_tries;  // stamp, tries
  std::unordered_map<String, std::vector<std::uint8_t>> dark_thumbs;
  std::unordered_map<String, std::vector<native::Mp4Track>> tracks;
  // Width over height of each picture handed to the image store; the bytes live only there.
  std::map<String, double> picture_aspects;
  // Partial files this process is known to have written; they may be deleted without the wait that
  // others get.
  std::set<String> own_partials;
  std::unordered_map<String, double> partial_sizes;  // size seen at the last load
  // The only owner of the open clip's player; null while no clip is open.
  std::unique_ptr<NativePlayer> player;
  // The open clip's file time, taken in open_clip and made part of the preview keys.
  double clip_stamp{0};
  // Set while a 50 ms repoll is scheduled, so many waiting tiles share one.
  bool repoll_waiting{false};
};
// Wires the forget hook and the prune callbacks to the static object. The lambdas use c directly
// because caches() is still being initialised while this runs.
Caches& make_caches() {
  static Caches c;
  // A forgotten key's bytes go from the library's copy too; the prune trims the per-clip facts.
  image_forgotten_hook() = [](const String& key) { c.picture_aspects.erase(key); };
  // Turns a map member into a pair of callbacks, one listing its paths and one erasing a path. A
  // new per-clip map has to be added to the list below to be pruned; tracks is left out and has
  // its own limit in clip_track_list.
  auto facts = [](auto member) {
    return ClipCache{[member] {
                       std::vector<String> paths;
                       for (const auto& e : c.*member) paths.push_back(e.first);
                       return paths;
                     },
                     [member](const String& path) { (c.*member).erase(path); }};
  };
  library_clip_caches() = {facts(&Caches::durations),   facts(&Caches::offsets),
                           facts(&Caches::gif_lengths), facts(&Caches::codecs),
                           facts(&Caches::thumb_tries), facts(&Caches::dark_thumbs)};
  return c;
}
// The way in for other code: its static reference makes the wiring run once.
Caches& caches() {
  static Caches& c = make_caches();
  return c;
}

// Presents a GIF as a one-track video so that the player and frame stepping can treat it like an
// MP4. The info text is width, height and then one duration per frame: "320 240 100 50" gives
// frames at 0 and 100 ms and a length of 150 ms.
std::vector<native::Mp4Track> gif_tracks(const String& path) {
  std::string info = native::gif_info(to_utf8(path));
  std::vector<std::string> parts;
  std::size_t at = 0;
  while (at <= info.size() && !info.empty()) {
    std::size_t sp = info.find(' ', at);
    parts.push_back(info.substr(at, sp == std::string::npos ? std::string::npos : sp - at));
    if (sp == std::string::npos) break;
    at = sp + 1;
  }
  if (parts.size() < 3) return {};
  auto number = [](const std::string& s) {
    char* end = nullptr;
    // A part that isn't wholly a number counts as 0.
    long v = std::strtol(s.c_str(), &end, 10);
    return end && *end == 0 && !s.empty() ? double(v) : 0.0;
  };
  native::Mp4Track t;
  t.handler = "vide";
  t.codec = "gif";
  // 1000 ticks a second makes the time stamps below plain milliseconds.
  t.timescale = 1000;
  t.width = std::int32_t(number(parts[0]));
  t.height = std::int32_t(number(parts[1]));
  t.config = {'g', 'i', 'f'};
  double time = 0;
  for (std::size_t i = 2; i < parts.size(); ++i) {
    native::Mp4Sample s{};
    s.pts = s.dts = std::int64_t(time);
    s.sync = true;
    t.samples.push_back(s);
    time += number(parts[i]);
  }
  // The last frame's duration isn't visible in the time stamps, so the total is kept apart for
  // clip_length.
  caches().gif_lengths[path] = time;
  return {t};
}

// Width over height from a BMP picture's head; 0 when there is none.
double bmp_aspect(const std::vector<std::uint8_t>& bmp) {
  if (bmp.size() < 26 || bmp[0] != 'B' || bmp[1] != 'M') return 0;
  auto i32 = [&bmp](std::size_t at) {
    return std::int32_t(std::uint32_t(bmp[at]) | std::uint32_t(bmp[at + 1]) << 8 |
                        std::uint32_t(bmp[at + 2]) << 16 | std::uint32_t(bmp[at + 3]) << 24);
  };
  // The height of a BMP is negative when its rows run top down, hence the absolute value.
  double w = i32(18), h = std::abs(double(i32(22)));
  return w > 0 && h > 0 ? w / h : 0;
}

// Counts the first try too: tries run from 0 to 3.
constexpr std::int32_t kThumbTries = 4;

// Whether a BMP picture (24 or 32 bits a pixel) is black all over, as the frames of a window
// clip are while its window was off screen. Every fourth pixel of every fourth row is looked at.
bool bmp_dark(const std::vector<std::uint8_t>& bmp) {
  // Anything that isn't a well-formed 24 or 32 bit BMP answers false, so it is shown as it came
  // and not tried again.
  if (bmp.size() < 54 || bmp[0] != 'B' || bmp[1] != 'M') return false;
  auto u32 = [&bmp](std::size_t at) {
    return std::uint32_t(bmp[at]) | std::uint32_t(bmp[at + 1]) << 8 |
           std::uint32_t(bmp[at + 2]) << 16 | std::uint32_t(bmp[at + 3]) << 24;
  };
  std::size_t data = u32(10), w = u32(18), h = std::size_t(std::abs(std::int32_t(u32(22))));
  std::size_t bytes = (std::size_t(bmp[28]) | std::size_t(bmp[29]) << 8) / 8;
  if ((bytes != 3 && bytes != 4) || w == 0 || h == 0 || w > 1 << 15 || h > 1 << 15) return false;
  // BMP rows are padded to a multiple of four bytes: 5 pixels of 3 bytes take 15, so the stride is
  // 16.
  std::size_t stride = (w * bytes + 3) / 4 * 4;
  // Checked before the loop, as the pixel reads below do no bounds check of their own.
  if (data + stride * h > bmp.size()) return false;
  for (std::size_t y = 0; y < h; y += 4)
    for (std::size_t x = 0; x < w; x += 4) {
      const std::uint8_t* px = &bmp[data + y * stride + x * bytes];
      // Up to 24 in each channel still passes as black; the first brighter sample ends the scan.
      if (px[0] > 24 || px[1] > 24 || px[2] > 24) return false;
    }
  return true;
}

// The image store keeps the one copy; a second here held every thumbnail twice.
void store_picture(const String& key, std::vector<std::uint8_t> bytes) {
  // The aspect has to be measured before the bytes are moved away. Bytes that aren't a BMP record
  // 0 here.
  caches().picture_aspects[key] = bmp_aspect(bytes);
  image_put_bytes(key, std::move(bytes));
}
// At most 400 preview frames, the oldest forgotten first.
void frame_cache_touch(const String& key) { image_cache_touch(clip_frame_keys(), key); }

// The hook, when set, replaces the clock.
double wall_ms() {
  if (library_hooks().now_ms) return library_hooks().now_ms();
  return native::wall_clock_ms();
}

// Whether a leftover partial may go: ours, or old and no longer growing.
bool partial_may_go(const String& full) {
  Caches& c = caches();
  if (c.own_partials.count(full)) return true;
  double size = native::file_size(to_utf8(full));
  // The subtraction puts the file time on the same 1970 base as wall_ms.
  double mtime = native::file_mtime(to_utf8(full)) - 11644473600000.0;
  auto seen = c.partial_sizes.find(full);
  // A partial not seen before has no earlier size and so can't be steady: one from elsewhere
  // survives at least the first load that looks at it, and any load where its size changed.
  bool steady = seen != c.partial_sizes.end() && seen->second == size;
  c.partial_sizes[full] = size;
  return steady && wall_ms() - mtime >= kStalePartialMs;
}

// Records the names the running save may use for its partial, with and without the clip's
// extension: "A.mp4" gives "A.mp4.partial.mp4", "A.mp4.partial.gif", "A.partial.mp4" and
// "A.partial.gif". They stay noted after the save ends, so a later load can clear them at once.
void note_busy_partials() {
  String busy = save_busy_path().untracked();
  if (busy.empty()) return;
  String stem = busy;
  for (const String& ext : {String(u".mp4"), String(u".gif")})
    if (ends_with(stem, ext)) stem = stem.substr(0, stem.size() - ext.size());
  for (const String& base : {busy, stem}) {
    note_own_partial(base + u".partial.mp4");
    note_own_partial(base + u".partial.gif");
  }
}

}  // namespace

// Replacements for the clock, the preview source and the timer; the native calls are used wherever
// a hook is unset.
LibraryHooks& library_hooks() {
  static LibraryHooks h;
  return h;
}

// Raised whenever tiles or the clip list should be read again; the number itself has no meaning.
ulra::Signal<std::int32_t>& library_version() { return cell<std::int32_t>(0); }
ulra::Signal<std::int32_t>& library_page() {
  static ulra::Signal<std::int32_t> s{0};
  return s;
}
ulra::Signal<bool>& library_open() {
  static ulra::Signal<bool> s{false};
  return s;
}
ulra::Signal<String>& library_clip_path() {
  static ulra::Signal<String> s{String{}};
  return s;
}
ulra::Signal<bool>& library_playing() {
  static ulra::Signal<bool> s{false};
  return s;
}
ulra::Signal<bool>& library_ended() {
  static ulra::Signal<bool> s{false};
  return s;
}
ulra::Signal<bool>& library_scrubbing() {
  static ulra::Signal<bool> s{false};
  return s;
}
ulra::Signal<double>& library_rate() { return cell<double>(1.0); }
ulra::Signal<double>& library_aspect() {
  static ulra::Signal<double> s{16.0 / 9.0};
  return s;
}
ulra::Signal<PlayAnchor>& library_anchor() { return cell<PlayAnchor>(PlayAnchor{}); }
ulra::Signal<PlayState>& library_play_badge() { return cell<PlayState>(PlayState{}); }
ulra::Signal<String>& av1_notice_path() {
  static ulra::Signal<String> s{String{}};
  return s;
}
std::vector<String>& library_clips() {
  static std::vector<String> clips;
  return clips;
}
NativePlayer* library_player() { return caches().player.get(); }
// Keeps the last opened clip's value after that clip is closed.
double library_clip_stamp() { return caches().clip_stamp; }

void note_own_partial(const String& path) { caches().own_partials.insert(path); }

// Longer names come first, so "A (10).mp4" precedes "A (9).mp4", where comparing text alone would
// reverse them. Equal names answer false, as std::sort requires.
bool library_order_before(const String& a, const String& b) {
  if (a.size() != b.size()) return a.size() > b.size();
  return a > b;
}

namespace {
// When each listed clip was saved (its file's last write, ms since 1970), from the last load.
std::map<String, double>& saved_times() {
  static std::map<String, double> m;
  return m;
}
}  // namespace

// Takes the bare file name, not the path; 0 means the name wasn't in the last load.
double clip_saved_ms(const String& name) {
  auto it = saved_times().find(name);
  return it == saved_times().end() ? 0 : it->second;
}

String library_tile_title(const String& name) {
  String title = clip_title(name);
  // Two saves of one stretch (in two languages' folders, or a copy) share a title: the time
  // each was saved tells them apart.
  bool shared = false;
  for (const String& other : library_clips())
    if (other != name && clip_title(other) == title) {
      shared = true;
      break;
    }
  double at = clip_saved_ms(name);
  if (!shared || !(at > 0)) return title;
  double local = at + native::local_offset_at(at) * 60000.0;
  std::int64_t s = static_cast<std::int64_t>(std::floor(local / 1000));
  // The double modulo keeps the result in 0 to 86399 even for a negative s, which a negative
  // offset can produce close to 1970: -1 becomes 86399, shown as 23:59:59.
  std::int64_t day_s = ((s % 86400) + 86400) % 86400;
  String clock =
      two_digits(day_s / 3600) + u":" + two_digits(day_s / 60 % 60) + u":" + two_digits(day_s % 60);
  return title + u" \u00b7 " + translate_format(u"{0} 保存", {clock});
}

// Rebuilds the list from the folder but doesn't raise library_version; refresh_library does that.
// Other folders are gathered before the listing is taken, so their clips show up in the same load.
void load_library() {
  std::vector<String>& clips = library_clips();
  clips.clear();
  // Clips an earlier language saved in its own folder join the clip folder.
  gather_other_clips();
  String dir = clips_dir();
  note_busy_partials();
  // While a save runs no partial is deleted, whoever wrote it.
  bool saving = !save_busy_path().untracked().empty();
  std::string listing = dir.empty() ? std::string() : native::list_clip_files(to_utf8(dir));
  std::size_t at = 0;
  while (at < listing.size()) {
    std::size_t nl = listing.find('\n', at);
    if (nl == std::string::npos) nl = listing.size();
    String part = from_utf8(std::string_view(listing).substr(at, nl - at));
    at = nl + 1;
    // Partials are kept out of the list even when they can't be deleted yet.
    if (ends_with(part, u".partial.mp4") || ends_with(part, u".partial.gif")) {
      String full = join_path(dir, part);
      if (!saving && partial_may_go(full)) {
        delete_file(full);
        caches().own_partials.erase(full);
        caches().partial_sizes.erase(full);
      }
      continue;
    }
    if (part.empty()) continue;
    clips.push_back(part);
  }
  // Newest save first, across the pages; clips saved in the same millisecond keep the names'
  // order.
  std::map<String, double>& times = saved_times();
  times.clear();
  for (const String& c : clips)
    times[c] = native::file_mtime(to_utf8(join_path(dir, c))) - 11644473600000.0;
  // The times are filled in beforehand, so the comparator makes no file calls and sees one fixed
  // value per clip throughout the sort.
  std::sort(clips.begin(), clips.end(), [&](const String& a, const String& b) {
    double ta = times[a], tb = times[b];
    if (ta != tb) return ta > tb;
    return library_order_before(a, b);
  });
  prune_clip_caches(dir, clips);
  // Zero-based last page, kept at 0 for an empty list. If a page held 10 clips, 21 clips would
  // give 20 / 10 = 2.
  std::int32_t last =
      std::max<std::int32_t>(0, (std::int32_t(clips.size()) - 1) / kLibraryPageSize);
  // Only a page past the end is moved, as after deletions; otherwise the viewer stays where it
  // was.
  if (library_page().untracked() > last) library_page().set(last);
}

void refresh_library() {
  load_library();
  // Raised after the load, so those who react to it find the new list.
  library_version().set(library_version().untracked() + 1);
}

// Builds a readable title from a file name. A GIF goes through once more without its extension and
// gets a suffix; a name that doesn't fit the pattern is returned without its extension but
// otherwise as it is.
String clip_title(const String& name) {
  String t = name;
  std::size_t mp4 = t.find(u".mp4");
  if (mp4 != String::npos) t.erase(mp4, 4);
  if (ends_with(t, u".gif")) {
    String u = t;
    u.erase(u.find(u".gif"), 4);
    return clip_title(u) + u" · GIF";
  }
  // Both prefixes are brought to the three-character one, so the fixed positions below hold for
  // either.
  if (starts_with(t, u"Rovel ")) t = u"澜岫 " + t.substr(6);
  if (!starts_with(t, u"澜岫 ")) return t;
  std::int64_t v[5];
  // Positions of month, day, hour, minute and second. The four characters after the prefix are
  // skipped and the separators aren't checked: "Rovel 2024-03-05 14-07-09 (2).mp4" yields 3, 5,
  // 14, 7, 9 and leaves " (2)" at position 22.
  const std::size_t pos[5] = {8, 11, 14, 17, 20};
  for (int i = 0; i < 5; ++i) {
    std::optional<std::int64_t> d = parse_digits(t, pos[i], 2);
    if (!d) return t;
    v[i] = *d;
  }
  // Clips saved from the same moment differ only in their number: it stays in the title.
  String number;
  // More than 25 characters means at least one digit between the brackets.
  if (t.size() > 25 && t.compare(22, 2, u" (") == 0 && t.back() == u')' &&
      std::all_of(t.begin() + 24, t.end() - 1,
                  [](char16_t ch) { return ch >= u'0' && ch <= u'9'; }))
    number = t.substr(22);
  return month_day_text(std::int32_t(v[0]), std::int32_t(v[1])) + u" " + two_digits(v[2]) + u":" +
         two_digits(v[3]) + u":" + two_digits(v[4]) + number;
}

bool is_gif_clip(const String& path) { return ends_with(path, u".gif"); }

namespace {
// The video sample entry's four-character code, probed once per path; empty for a GIF.
std::string clip_codec_code(const String& path) {
  if (is_gif_clip(path)) return {};
  Caches& c = caches();
  auto it = c.codecs.find(path);
  if (it != c.codecs.end()) return it->second;
  std::string code = native::probe_video_codec(to_utf8(path));
  // An empty answer isn't kept, so a file that couldn't be probed is asked again next time.
  if (!code.empty()) c.codecs[path] = code;
  return code;
}
}  // namespace

bool is_av1_clip(const String& path) { return clip_codec_code(path) == "av01"; }

String clip_codec_name(const String& path) {
  return from_utf8(native::codec_display_name(clip_codec_code(path)));
}

// True only when both hold: the clip is AV1 and the host can't decode it.
bool needs_av1_decoder(const String& path) {
  return is_av1_clip(path) && !ulra::host_decodes_av1();
}

// The key is the path alone, so a file rewritten in place keeps its old tracks until
// forget_media_tracks is called or the map is emptied.
std::vector<native::Mp4Track> clip_track_list(const std::string& p) {
  String path = from_utf8(p);
  Caches& c = caches();
  auto it = c.tracks.find(path);
  if (it != c.tracks.end()) return it->second;
  std::vector<native::Mp4Track> list = is_gif_clip(path) ? gif_tracks(path) : native::mp4_tracks(p);
  // At 64 files the whole map is dropped rather than the oldest entry; a dropped file is simply
  // parsed again. Empty results aren't stored, so an unreadable file is retried.
  if (c.tracks.size() >= 64) c.tracks.clear();
  if (!list.empty()) c.tracks[path] = list;
  return list;
}

void forget_media_tracks() { caches().tracks.clear(); }

std::optional<MediaTrack> media_tracks_of(const String& path, const std::string& kind) {
  return media_track_of(clip_track_list(to_utf8(path)), kind);
}

// A GIF must have yielded a track; any other clip is refused only for want of an AV1 decoder.
bool is_playable_clip(const String& path) {
  if (is_gif_clip(path)) return media_tracks_of(path, "vide").has_value();
  return !needs_av1_decoder(path);
}

// How far the first picture lies before time 0: a first time stamp of -40 ms gives 40, and one at
// or after 0 gives 0. The native thumbnail and index calls are given clip time plus this offset.
double clip_start_offset(const String& path) {
  if (is_gif_clip(path)) return 0;
  Caches& c = caches();
  auto it = c.offsets.find(path);
  if (it != c.offsets.end()) return it->second;
  double off = 0;
  if (std::optional<MediaTrack> v = media_tracks_of(path, "vide")) {
    double t0 = v->pts_ms(0);
    off = std::max(0.0, -t0);
  }
  c.offsets[path] = off;
  return off;
}

double clip_length(const String& path) {
  // Asked for before gif_lengths is read, because parsing a GIF is what fills that map.
  std::optional<MediaTrack> v = media_tracks_of(path, "vide");
  if (is_gif_clip(path)) {
    if (!v) return 1;
    auto it = caches().gif_lengths.find(path);
    return std::max(1.0, it == caches().gif_lengths.end() ? 1.0 : it->second);
  }
  if (!v) return 1;
  std::int32_t n = v->count();
  double last = v->pts_ms(n - 1);
  // The last frame has no successor to show its duration, so it is given the average step: frames
  // at 0, 40 and 80 ms make 120 ms. The result is at least 1, also for a clip without a video
  // track.
  double step = n >= 2 ? (last - v->pts_ms(0)) / double(n - 1) : 0;
  return last + step >= 1 ? last + step : 1;
}

double clip_duration_cached(const String& path) {
  Caches& c = caches();
  auto it = c.durations.find(path);
  if (it != c.durations.end()) return it->second;
  double d = native::clip_media_info(to_utf8(path));
  c.durations[path] = d;
  return d;
}

// Returns the image key once the picture is stored, "!" when it can't be made, and an empty text
// while it is still being prepared. In that last case a repoll is scheduled, so the caller just
// asks again when library_version changes.
String tile_thumbnail_key(const String& path) {
  std::string p = to_utf8(path);
  // Size and file time are in the stamp, so a file written again gets a new key instead of its old
  // picture.
  String stamp =
      path + u"|" + num_text(native::file_size(p)) + u"|" + num_text(native::file_mtime(p));
  String key = u"mem:saved-clip-" + stamp;
  Caches& c = caches();
  if (image_has(key)) return key;
  double off = clip_start_offset(path);
  double length = clip_duration_cached(path);
  // A black picture (a window clip whose window was off screen at its start) is tried again a
  // quarter, a half and three quarters into the clip; the first that is not black is shown.
  std::pair<String, std::int32_t>& tried = c.thumb_tries[path];
  if (tried.first != stamp) {
    tried = {stamp, 0};  // a file written again starts over
    c.dark_thumbs.erase(path);
  }
  for (;;) {
    std::int32_t& tries = tried.second;
    // With no offset and a length of 8000 ms the tries ask for 0, 2000, 4000 and 6000.
    double t = tries == 0 ? (off > 0 ? off + 39 : 0) : off + length * tries / kThumbTries;
    // Each later try asks under its own name, so the answer to an earlier time isn't taken for it.
    String asked = tries == 0 ? stamp : stamp + u"@" + num_text(tries);
    std::vector<std::uint8_t> answer = library_hooks().preview_frame
                                           ? library_hooks().preview_frame(p, to_utf8(asked), t)
                                           : native::preview_frame_large(p, to_utf8(asked), t);
    // Two bytes or more are a picture, a single byte of 1 is a failure, and anything else means
    // not ready yet. The last try isn't tested for darkness and is taken as it is.
    if (answer.size() >= 2 && tries + 1 < kThumbTries && length > 0 && bmp_dark(answer)) {
      if (tries == 0) c.dark_thumbs[path] = std::move(answer);
      ++tries;
      continue;
    }
    // The dark picture kept from the first try stands in when a later one fails.
    auto dark = c.dark_thumbs.find(path);
    bool failed = answer.size() == 1 && answer[0] == 1;
    if (answer.size() >= 2 || (failed && dark != c.dark_thumbs.end())) {
      std::vector<std::uint8_t> picture =
          answer.size() >= 2 ? std::move(answer) : std::move(dark->second);
      c.dark_thumbs.erase(path);
      // Kept as JPEG: a tile's picture of the window's size is a megabyte as a bitmap and a
      // few dozen kilobytes as JPEG, and the newest clips' tiles all keep theirs.
      double aspect = bmp_aspect(picture);
      std::vector<std::uint8_t> jpeg = native::jpeg_of_bmp(picture);
      // If the conversion gives nothing, the bitmap itself is stored.
      if (!jpeg.empty()) picture = std::move(jpeg);
      store_picture(key, std::move(picture));
      // store_picture can't measure a JPEG and has just recorded 0, so the aspect taken from the
      // bitmap is written over it.
      if (aspect > 0) c.picture_aspects[key] = aspect;
      remember_clip_thumb(path, key);
      return key;
    }
    if (failed) return u"!";
    break;
  }
  if (!c.repoll_waiting) {
    c.repoll_waiting = true;
    auto again = [] {
      // Cleared before the version is raised, so tiles that are still waiting can schedule the
      // next round.
      caches().repoll_waiting = false;
      library_version().set(library_version().untracked() + 1);
    };
    if (library_hooks().later)
      library_hooks().later(again, 50);
    else
      main_view_at(main_view_now() + 50, again);
  }
  return String{};
}

// Gives the key of a preview picture at clip time t, or an empty text when there is none yet.
// Meant for the open clip, since the stamp in the key is that clip's.
String clip_frame_key(const String& path, double t) {
  String stamp = num_text(library_clip_stamp());
  if (is_gif_clip(path)) {
    std::optional<MediaTrack> v = media_tracks_of(path, "vide");
    if (!v) return String{};
    // Previews of a GIF go by whole seconds: t = 2700 looks up the frame at 2000.5 ms. The half
    // millisecond keeps a frame starting right on the second from being missed by rounding.
    std::int32_t i = std::max(0, v->sample_at(std::floor(t / 1000) * 1000 + 0.5));
    String key = u"gx:" + path + u"|" + stamp + u":" + num_text(i);
    if (image_has(key)) return key;
    std::vector<std::uint8_t> bytes = native::gif_frame_pixels(to_utf8(path), i, 320);
    if (bytes.empty()) return String{};
    store_picture(key, std::move(bytes));
    frame_cache_touch(key);
    return key;
  }
  double at = clip_start_offset(path) + t;
  double tt = native::thumbnail_time_at(to_utf8(path), at);
  if (tt < 0) return String{};
  // Keyed by the time of the thumbnail found, not the time asked for, so nearby positions share
  // one picture.
  String key = u"cx:" + path + u"|" + stamp + u":" + num_text(tt);
  if (image_has(key)) return key;
  std::vector<std::uint8_t> bytes = native::thumbnail_bytes_at(to_utf8(path), at);
  if (bytes.empty()) return String{};
  store_picture(key, std::move(bytes));
  frame_cache_touch(key);
  return key;
}

double library_picture_aspect(const String& key) {
  const std::map<String, double>& aspects = caches().picture_aspects;
  auto it = aspects.find(key);
  // An aspect whose picture has left the image store counts as unknown, which is 0.
  return it == aspects.end() || !image_has(key) ? 0 : it->second;
}

// Replaces the open clip. The two checks come first, so a clip that can't be played leaves the
// current one running; for AV1 without a decoder only the notice is raised.
void open_clip(const String& path) {
  if (needs_av1_decoder(path)) {
    av1_notice_path().set(path);
    return;
  }
  if (!is_playable_clip(path)) return;
  bool gif = is_gif_clip(path);
  // The old player is taken down before the shared anchor, aspect and flags are set for the new
  // one.
  release_library_player();
  set_main_playing(false);
  double length = clip_length(path);
  auto player = std::make_unique<NativePlayer>();
  std::string file = to_utf8(path);
  // The player works on segments; a clip is given to it as a single one that starts at 0 and spans
  // the whole length.
  player->segment_count = [] { return 1; };
  player->segment_path = [file](std::int32_t) { return file; };
  player->segment_start = [](std::int32_t) { return 0.0; };
  player->segment_duration = [length](std::int32_t) { return length; };
  player->span = [length] { return length; };
  player->anchor = &library_anchor();
  // These callbacks read the signals at the time of the call, so later changes reach the player
  // without rebuilding it.
  player->speed = [] { return library_rate().untracked(); };
  player->playing = [] { return library_playing().untracked(); };
  player->held = [] { return library_scrubbing().untracked(); };
  // A GIF starts over at its end, while any other clip stops there.
  if (gif)
    player->on_ended = [] { seek_library_player(0); };
  else
    player->on_ended = [] { stop_library_player(); };
  player->aspect = &library_aspect();
  player->read_tracks = [](const std::string& p) { return clip_track_list(p); };
  if (gif) {
    player->gif_picture = [](const std::string& p, std::int32_t i) {
      std::vector<std::uint8_t> b = native::gif_frame_pixels(p, i, 0);
      return Bytes(b.begin(), b.end());
    };
    player->has_audio = [] { return false; };
  }
  player->stream().set_volume(effective_volume());
  caches().player = std::move(player);
  // The index end is in file time, hence the offset added to the length.
  if (!gif) native::index_clip(file, clip_start_offset(path) + length);
  caches().clip_stamp = native::file_mtime(file);
  library_anchor().set(PlayAnchor{0, main_view_now(), library_rate().untracked(), 0});
  library_ended().set(false);
  library_playing().set(true);
  // Set after the player, stamp and anchor, so whoever reads them on a path change finds those of
  // the new clip.
  library_clip_path().set(path);
  caches().player->seek(0, false);
}

// Can be called with nothing open. The player is halted before it is destroyed, and the path is
// read before it is cleared because the native caches are released by path.
void release_library_player() {
  Caches& c = caches();
  if (c.player) {
    c.player->halt();
    c.player.reset();
  }
  library_playing().set(false);
  library_scrubbing().set(false);
  String path = library_clip_path().untracked();
  if (!path.empty()) {
    native::forget_segment_thumbs(to_utf8(path));
    native::close_gif_frames(to_utf8(path));
    // Its preview frames go with it: nothing shows them once it is closed.
    image_cache_clear(clip_frame_keys());
  }
  library_clip_path().set(String{});
}

void toggle_library_play() {
  NativePlayer* p = library_player();
  if (!p) return;
  bool was = library_playing().untracked();
  bool now = !was;
  set_play_state(was, now, library_play_badge());
  // Set before the player is told, as its playing callback reads this signal.
  library_playing().set(now);
  if (now) {
    double length = clip_length(library_clip_path().untracked());
    // Within 100 ms of the end, or after it was reached, play starts again from 0.
    if (library_ended().untracked() || p->position() >= length - 100) {
      library_ended().set(false);
      p->seek(0, false);
    } else {
      p->set_playing(true);
    }
  } else {
    p->set_playing(false);
  }
}

// The end of a clip: the player stays open on it, and the ended flag makes the next play start
// from the beginning.
void stop_library_player() {
  set_play_state(library_playing().untracked(), false, library_play_badge());
  library_playing().set(false);
  library_ended().set(true);
  if (NativePlayer* p = library_player()) p->set_playing(false);
}

void pause_library_player() {
  if (library_playing().untracked()) toggle_library_play();
}

void seek_library_player(double t) {
  NativePlayer* p = library_player();
  if (!p) return;
  // Any seek leaves the ended state, so play continues from the new position.
  library_ended().set(false);
  double length = clip_length(library_clip_path().untracked());
  p->seek(std::clamp(t, 0.0, length), false);
}

void step_library_frames(std::int32_t n) {
  NativePlayer* p = library_player();
  if (!p) return;
  std::optional<MediaTrack> v = media_tracks_of(library_clip_path().untracked(), "vide");
  if (!v) return;
  // Stepping pauses first, so playback doesn't run on from the chosen frame.
  if (library_playing().untracked()) toggle_library_play();
  // Half a millisecond is added so that a position rounded just below a frame's start still counts
  // as that frame: 33.0 against a start at 33.3 looks up 33.5.
  std::int32_t f = v->sample_at(p->position() + 0.5);
  std::int32_t i = std::clamp(f + n, 0, v->count() - 1);
  p->seek(v->pts_ms(i), false);
}

void set_library_rate(double r) {
  // The signal outlives the player, so the next clip opens at the same rate.
  library_rate().set(r);
  if (NativePlayer* p = library_player()) p->set_rate(r);
}

// Finds the next playable clip in list order, skipping those that aren't; nothing when the open
// clip isn't listed or the end is reached. d is both direction and stride and must not be 0, as
// the loop advances by it.
std::optional<String> adjacent_clip(std::int32_t d) {
  String dir = clips_dir();
  String open = library_clip_path().untracked();
  const std::vector<String>& clips = library_clips();
  std::int32_t c = -1;
  for (std::int32_t i = 0; i < std::int32_t(clips.size()); ++i)
    if (join_path(dir, clips[i]) == open) c = i;
  if (c < 0) return std::nullopt;
  for (std::int32_t i = c + d; i >= 0 && i < std::int32_t(clips.size()); i += d) {
    String p = join_path(dir, clips[i]);
    if (is_playable_clip(p)) return p;
  }
  return std::nullopt;
}

void open_adjacent_clip(std::int32_t d) {
  if (std::optional<String> p = adjacent_clip(d)) open_clip(*p);
}

// The list is a plain vector that nobody can track, so the version is read with get() to make
// callers depend on it. An empty library still has one page.
std::int32_t library_page_count() {
  (void)library_version().get();
  std::int32_t n = std::int32_t(library_clips().size());
  return std::max(1, (n + kLibraryPageSize - 1) / kLibraryPageSize);
}

bool library_has_next_page() { return library_page().get() + 1 < library_page_count(); }

// Position of the first match, or def when the text isn't in the list.
std::int32_t index_of_text(const std::vector<String>& list, const String& text, std::int32_t def) {
  for (std::size_t i = 0; i < list.size(); ++i)
    if (list[i] == text) return std::int32_t(i);
  return def;
}

}  // namespace rovel
