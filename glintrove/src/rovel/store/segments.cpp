/*
 * Keeps a time-sorted list of the recorded segments in step with the buffer folders, and answers
 * from it what was recorded at a given time. refresh_segments drives the rest: it takes in new
 * files, drops cached data of those gone, and shifts the kept playback and view times, which count
 * from the start of the first segment. A new buffer version makes refresh_sidecar_caches line its
 * data up with the list again, which activity_bins relies on. Thumbnails are reached through
 * replaceable hooks. The state lives in statics that are used here without a lock.
 */
#include "rovel/store/segments.h"

#include "native/files/files.h"
#include "native/thumbs/indexer.h"
#include "rovel/player/player_state.h"
#include "rovel/store/data_folder.h"
#include "rovel/store/logs.h"
#include "rovel/timeline/timeline_state.h"

#include <algorithm>
#include <cmath>
#include <unordered_set>

namespace rovel {

std::vector<Segment>& segment_list() {
    static std::vector<Segment> list;
    return list;
}

// Index into segment_list(), or -1 for none. It goes stale whenever the list is replaced, so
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

// levels[k] and input[k] belong to segment_list()[k] and point into the two caches. The version is
// the buffer version they were lined up for; -1 forces a rebuild.
struct SidecarState {
    SidecarCache levels_cache, input_cache;
    std::vector<const SidecarData*> levels, input;
    std::int32_t version { -1 };
};

SidecarState& sidecars() {
    static SidecarState s;
    return s;
}

bool thumbs_folder_given = false;

}  // namespace

// Starts out with the native indexer. A replacement may leave hooks empty, so each is tested
// before it is called.
ThumbIndexHooks& thumb_index_hooks() {
    static ThumbIndexHooks hooks {
        native::set_thumbs_folder,
        native::index_segment,
        native::forget_segment_thumbs,
        native::prioritise_index,
        native::thumbnail_time_at,
        native::thumbnail_bytes_at,
    };
    return hooks;
}
void set_thumb_index_hooks(ThumbIndexHooks hooks) { thumb_index_hooks() = std::move(hooks); }

void queue_segment_thumbnails(const String& path, double duration_ms) {
    if (thumb_index_hooks().index_segment) thumb_index_hooks().index_segment(to_utf8(path), duration_ms);
}

static void forget_thumbs(const String& path) {
    if (thumb_index_hooks().forget_segment_thumbs) thumb_index_hooks().forget_segment_thumbs(to_utf8(path));
}

void thumbs_folder_init() {
    if (thumbs_folder_given) return;
    String root = data_root();
    if (root.empty()) return;
    // Set only once a data folder is known, so until then every refresh tries again.
    thumbs_folder_given = true;
    if (thumb_index_hooks().set_thumbs_folder) thumb_index_hooks().set_thumbs_folder(to_utf8(join_path(root, u"Thumbs")));
}

// Reads digits at fixed places and ignores the characters at 8 and 15: "20240301_120000_250" gives
// 1709294400250, the milliseconds since 1970 with the fields taken as written, without a time
// zone. A name that is too short or has another character in a digit's place gives nothing.
std::optional<double> parse_segment_start(const String& name) {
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
    auto y = group(0, 4), mo = group(4, 2), d = group(6, 2), h = group(9, 2), mi = group(11, 2), s = group(13, 2),
         ms = group(16, 3);
    if (!y || !mo || !d || !h || !mi || !s || !ms) return std::nullopt;
    // Years are counted from March, so January and February belong to the year before and a leap
    // day comes last. For 2024-03-01 this gives era 5, year 24 of the era and day 0 of the year,
    // hence day 19783.
    std::int64_t yy = *mo <= 2 ? *y - 1 : *y;
    std::int64_t era = (yy >= 0 ? yy : yy - 399) / 400;
    std::int64_t yoe = yy - era * 400;
    std::int64_t doy = (153 * (*mo > 2 ? *mo - 3 : *mo + 9) + 2) / 5 + *d - 1;
    std::int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    std::int64_t days = era * 146097 + doe - 719468;
    return double(days) * 86400000.0 + double((*h * 3600 + *mi * 60 + *s) * 1000 + *ms);
}

// A duration is required, since a segment cannot be placed in time without one; a missing fps just
// leaves the default.
std::optional<SegmentMeta> read_segment_meta(const String& json_path) {
    auto v = parse_json_text(read_text_file(json_path));
    if (!v || !v->is_object()) return std::nullopt;
    auto* dur = v->find_number("durationMs");
    if (!dur) return std::nullopt;
    SegmentMeta m;
    m.durationMs = dur->number;
    if (auto* fps = v->find_number("fps")) m.fps = clamp_to_i32(fps->number);
    return m;
}

int compare_by_time(const Segment& a, const Segment& b) {
    if (a.startMs < b.startMs) return -1;
    if (a.startMs > b.startMs) return 1;
    return 0;
}

double buffer_start() { return segment_list().empty() ? 0 : segment_list().front().startMs; }

// Runs from the first start to the end of the last segment, gaps included, and is never below 1,
// even for an empty list.
double recorded_span() {
    const auto& list = segment_list();
    if (list.empty()) return 1;
    return std::max(1.0, list.back().startMs + list.back().durationMs - list.front().startMs);
}

std::optional<std::int32_t> segment_at(double t) {
    const auto& list = segment_list();
    // The last segment that starts at or before t.
    auto it = std::upper_bound(list.begin(), list.end(), t, [](double v, const Segment& s) { return v < s.startMs; });
    if (it == list.begin()) return std::nullopt;
    --it;
    // The end is exclusive, and a time in a gap between two segments belongs to neither.
    if (t < it->startMs + it->durationMs) return std::int32_t(it - list.begin());
    return std::nullopt;
}

// Moves the player's times, which count from the buffer start, by d. The position after a seek is
// touched only while a frame is still awaited.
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

// Keeps each stored time on the same recorded moment when the first segment changes. If the buffer
// start moves from 1000000 to 1010000, d is -10000 and a view offset of 25000 becomes 15000.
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

void refresh_segments() {
    thumbs_folder_init();
    auto& list = segment_list();
    // Taken before the list is replaced, as the shift further down needs the old origin; 0 means
    // there were no segments.
    double old_first = buffer_start();
    String current_path;
    std::int32_t ci = current_segment_index();
    // The path is remembered because the index may mean another segment in the new list.
    if (ci >= 0 && std::size_t(ci) < list.size()) current_path = list[std::size_t(ci)].path;

    std::unordered_map<String, std::size_t> known;
    known.reserve(list.size() * 2);
    for (std::size_t k = 0; k < list.size(); ++k) known.emplace(list[k].path, k);

    std::vector<Segment> next;
    next.reserve(list.size() + 8);
    std::vector<bool> kept(list.size(), false);
    std::unordered_set<String> added;
    for (const String& folder : buffer_dirs()) {
        std::string names = native::list_segment_files(to_utf8(folder));
        std::size_t at = 0;
        while (at < names.size()) {
            std::size_t end = names.find('\n', at);
            if (end == std::string::npos) end = names.size();
            String name = from_utf8(std::string_view(names).substr(at, end - at));
            at = end + 1;
            if (name.size() <= 4) continue;
            String path = join_path(folder, name);
            if (added.count(path)) continue;
            // A known segment is carried over as it stands, without reading its metadata or
            // queueing its thumbnails again; the kept flag stops a path listed twice from entering
            // twice.
            if (auto it = known.find(path); it != known.end()) {
                if (!kept[it->second]) {
                    kept[it->second] = true;
                    next.push_back(list[it->second]);
                }
                continue;
            }
            auto start = parse_segment_start(name);
            if (!start) continue;
            String stem = name.substr(0, name.size() - 4);
            auto meta = read_segment_meta(join_path(folder, stem + u".json"));
            // A file without usable metadata is not remembered, so the next refresh tries it
            // again. The cutoff keeps segments that started before a purge from coming back.
            if (!meta || *start < time_cutoff()) continue;
            Segment s { path, *start, meta->durationMs, native::file_size(to_utf8(path)), meta->fps };
            added.insert(path);
            next.push_back(s);
            queue_segment_thumbnails(s.path, s.durationMs);
        }
    }
    // Lookups by time use binary search and need this order; segments with equal starts stay in
    // the order they were found.
    std::stable_sort(next.begin(), next.end(), [](const Segment& a, const Segment& b) { return compare_by_time(a, b) < 0; });

    bool changed = next.size() != list.size();
    for (std::size_t k = 0; !changed && k < next.size(); ++k) changed = next[k].path != list[k].path;

    if (changed) {
        std::unordered_set<String> now;
        now.reserve(next.size() * 2);
        for (const auto& s : next) now.insert(s.path);
        // Runs while the old list is still in place, since it is the only record of which segments
        // have gone.
        for (const auto& s : list) {
            if (now.count(s.path)) continue;
            forget_thumbs(s.path);
            forget_segment_caches(s.path);
            forget_thumb_keys(s.path);
            segment_codec_cache().erase(s.path);
        }
        list = std::move(next);
        if (old_first > 0) {
            if (list.empty()) {
                // Nothing is left to measure from: every kept time starts again at 0.
                reset_kept_times();
            } else if (double d = old_first - buffer_start(); d != 0) {
                // buffer_start() already reads the new list here, so d is the old origin minus the
                // new one.
                shift_kept_times(d);
            }
        }
        if (!current_path.empty()) {
            std::int32_t found = -1;
            for (std::size_t k = 0; k < list.size(); ++k)
                if (list[k].path == current_path) { found = std::int32_t(k); break; }
            current_segment_index() = found;
            // The segment being played is gone, so playback goes to the start of what is left.
            if (found < 0 && !list.empty()) seek_to(0);
        }
        if (env_get("ROVEL_TRACE") == u"1") {
            log_line(u"ROVEL_REFRESH segments=" + from_utf8(std::to_string(list.size())) + u" from=" +
                     from_utf8(ulra::json_number_text(view_offset().untracked())) + u" current=" +
                     from_utf8(std::to_string(current_segment_index())));
        }
    }
    // Both logs are read before the results are combined; calling them inside the || would skip
    // the second whenever the first had news.
    bool markers = tail_markers_log();
    bool apps = tail_apps_log();
    if (markers || apps || changed) bump_buffer_version();
}

// Empties the lists and caches but removes no segment files. Moving the cutoff to now is what
// makes a later refresh pass over files that started earlier.
void purge_buffer() {
    time_cutoff() = native::wall_clock_ms();
    set_playing(false);
    for (const auto& s : segment_list()) {
        forget_thumbs(s.path);
        forget_segment_caches(s.path);
    }
    segment_list().clear();
    reset_log_tails();
    clear_windows_log();
    current_segment_index() = -1;
    bump_buffer_version();
}

// The largest byte of the k-th group of 16; the last group may be shorter, and one past the end
// gives 0.
std::uint8_t block_peak(const std::vector<std::uint8_t>& bytes, std::size_t k) {
    std::uint8_t m = 0;
    for (std::size_t i = 16 * k; i < std::min(bytes.size(), 16 * k + 16); ++i) m = std::max(m, bytes[i]);
    return m;
}

// Both ends are inclusive and are clamped to the data; -1 means that nothing of the range lies
// inside it. The peaks must come from block_peak over the same bytes.
std::int32_t peak_in_range(const std::vector<std::uint8_t>& bytes, const std::vector<std::uint8_t>& peaks,
                           std::int64_t from, std::int64_t to) {
    std::int64_t n = std::int64_t(bytes.size());
    if (n == 0) return -1;
    to = std::min(to, n - 1);
    from = std::max<std::int64_t>(from, 0);
    if (to < from) return -1;
    std::int32_t best = 0;
    // Only blocks wholly inside the range are taken from the peaks, the edges byte by byte. For 5
    // to 60, first_block is 1 and end_block 3: bytes 5 to 15, blocks 1 and 2, then bytes 48 to 60.
    std::int64_t first_block = (from + 15) / 16, end_block = (to + 1) / 16;
    if (to - from >= 32 && first_block < end_block && std::int64_t(peaks.size()) >= end_block) {
        for (std::int64_t i = from; i < first_block * 16; ++i) best = std::max<std::int32_t>(best, bytes[std::size_t(i)]);
        for (std::int64_t b = first_block; b < end_block; ++b) best = std::max<std::int32_t>(best, peaks[std::size_t(b)]);
        for (std::int64_t i = end_block * 16; i <= to; ++i) best = std::max<std::int32_t>(best, bytes[std::size_t(i)]);
        return best;
    }
    for (std::int64_t i = from; i <= to; ++i) best = std::max<std::int32_t>(best, bytes[std::size_t(i)]);
    return best;
}

// Swaps the last four characters of the path for the extension and reads at most 1048576 bytes.
// The result is cached even when empty, so the file is not read again until its entry is dropped.
// Callers keep pointers to the entries, so inserting others must not move them.
const SidecarData& sidecar_bytes(SidecarCache& cache, const String& path, const String& extension) {
    if (auto it = cache.find(path); it != cache.end()) return it->second;
    SidecarData data;
    if (path.size() > 4) {
        std::string raw = native::read_file_range(to_utf8(path.substr(0, path.size() - 4) + extension), 0, 1048576);
        data.bytes.assign(raw.begin(), raw.end());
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
    // The sizes are checked as well as the version, because side[k] is later indexed with
    // positions from segment_list().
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
    // Makes the next refresh_sidecar_caches rebuild the lists; the data of other segments stays
    // cached and is not read again.
    s.version = -1;
}

// Gives the highest sidecar byte in each of count bins, width milliseconds wide, where bin 0
// begins at the buffer start. Bins without data stay 0, and any tells whether some bin is above 0.
// The width must be positive, as the walk over the segments only goes forward.
ActivityBins activity_bins(double first, std::int32_t count, double width, bool input) {
    refresh_sidecar_caches();
    ActivityBins out;
    out.peaks.assign(std::size_t(std::max(count, 0)), 0);
    const auto& list = segment_list();
    if (count <= 0 || list.empty()) return out;
    const auto& side = input ? sidecars().input : sidecars().levels;
    double s = buffer_start();
    double from = first * width + s;
    // Finds the first segment that ends after the first bin begins, which needs the ends to be in
    // rising order like the starts.
    auto it = std::upper_bound(list.begin(), list.end(), from,
                               [](double v, const Segment& seg) { return v < seg.startMs + seg.durationMs; });
    std::size_t m = std::size_t(it - list.begin());
    for (std::int32_t i = 0; i < count; ++i) {
        double e = (double(i) + first) * width + s, g = e + width;
        while (m < list.size() && list[m].startMs + list[m].durationMs <= e) ++m;
        std::int32_t best = 0;
        for (std::size_t k = m; k < list.size() && list[k].startMs < g; ++k) {
            const SidecarData* d = side[k];
            if (d->bytes.empty()) continue;
            // A sidecar byte stands for 100 ms: a bin from 2500 to 3500 ms into the segment reads
            // bytes 25 to 35. A bin that begins before the segment gives a negative lo, which
            // peak_in_range raises to 0.
            auto lo = std::int64_t(std::floor((e - list[k].startMs) / 100));
            auto hi = std::int64_t(std::floor((g - list[k].startMs) / 100));
            best = std::max(best, peak_in_range(d->bytes, d->peaks, lo, hi));
        }
        if (best > 0) {
            out.peaks[std::size_t(i)] = best;
            out.any = true;
        }
    }
    return out;
}

// Returns the key of an image already in the store or put there now, or an empty string when there
// is none yet. t counts from the buffer start and r from the segment's own start.
String thumbnail_image_at(double t) {
    auto i = segment_at(buffer_start() + t);
    if (!i) return {};
    const Segment& seg = segment_list()[std::size_t(*i)];
    double r = buffer_start() + t - seg.startMs;
    auto& hooks = thumb_index_hooks();
    std::string path = to_utf8(seg.path);
    double th = hooks.thumbnail_time_at ? hooks.thumbnail_time_at(path, r) : -1;
    if (th >= 0) {
        // The key holds the thumbnail's own time rather than the one asked for, so nearby
        // positions that share a thumbnail share one stored image.
        String key = u"ix:" + seg.path + u":" + from_utf8(ulra::json_number_text(th));
        if (image_has(key)) return key;
        std::vector<std::uint8_t> bytes = hooks.thumbnail_bytes_at ? hooks.thumbnail_bytes_at(path, r) : std::vector<std::uint8_t>();
        if (bytes.empty()) return {};
        image_put_bytes(key, std::move(bytes));
        // Recorded under the segment's path, the one forget_thumb_keys is given once the segment
        // is gone.
        record_thumb_key(seg.path, key);
        return key;
    }
    // -1 means not indexed yet, so this segment is asked for ahead of others; -2 is a failure and
    // asking again is left out.
    if (th == -1 && hooks.prioritise_index) hooks.prioritise_index(path);
    return {};
}

// Tells a failed thumbnail from one still to come, as thumbnail_image_at returns an empty string
// for both.
bool thumbnails_failed_at(double t) {
    auto i = segment_at(buffer_start() + t);
    if (!i) return false;
    const Segment& seg = segment_list()[std::size_t(*i)];
    auto& hooks = thumb_index_hooks();
    double r = buffer_start() + t - seg.startMs;
    return hooks.thumbnail_time_at && hooks.thumbnail_time_at(to_utf8(seg.path), r) == -2;
}

}  // namespace rovel
