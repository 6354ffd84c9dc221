#pragma once
// The buffer's segments: listing and refresh, the retention shift of kept buffer times,
// side files (sound levels and input activity), thumbnails by time and the purge.

#include "rovel/common/app_shell.h"
#include "rovel/store/data_folder.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <unordered_map>
#include <vector>

namespace rovel {

struct NativePlayer;

struct SegmentMeta {
  double durationMs{0};
  std::int32_t fps{0};
};

struct Segment {
  String path;
  double startMs{0};
  double durationMs{0};
  double sizeBytes{-1};
  std::int32_t fps{0};
};

struct SidecarData {
  std::vector<std::uint8_t> bytes;
  std::vector<std::uint8_t> peaks;  // the largest byte of each block of 16
};

struct ActivityBins {
  std::vector<std::int32_t> peaks;
  bool any{false};
};

std::vector<Segment>& segment_list();
std::int32_t& current_segment_index();

void refresh_segments();
// What the last refresh could not read (the data folder or a buffer folder), for the empty
// state; none when everything could be read.
ulra::Signal<FolderTrouble>& folder_trouble();
// The empty state's two lines: "nothing recorded yet", or which folder could not be read and why.
String empty_state_title();
String empty_state_line();
// Why and which folder, "{why}：{path}", translated; empty when there is no trouble.
String folder_trouble_line(const FolderTrouble& t);
// Forgets what earlier refreshes learnt of the folders; the next refresh lists them whole.
void forget_refresh_state();
void thumbs_folder_init();
// The longest segment the side file may give; a longer or negative length leaves it out.
inline constexpr double kMostSegmentMs = 86400000;
std::optional<double> parse_segment_start(const String& name);
std::optional<SegmentMeta> read_segment_meta(const String& json_path);
int compare_by_time(const Segment& a, const Segment& b);
double buffer_start();
double recorded_span();
std::optional<std::int32_t> segment_at(double t);
void purge_buffer();
// How many segments the last refresh found on disk from before the purge's cutoff: files a
// delete-all asked for that the recorder has not deleted yet.
ulra::Signal<std::int32_t>& segments_before_cutoff();
void shift_stored_times(NativePlayer& player, double d);
// Buffer times go back to 0 when the buffer has become empty.
void reset_stored_times(NativePlayer& player);

ActivityBins activity_bins(double first, std::int32_t count, double width, bool input);
std::int32_t peak_in_range(const std::vector<std::uint8_t>& bytes,
                           const std::vector<std::uint8_t>& peaks, std::int64_t from,
                           std::int64_t to);
std::uint8_t block_peak(const std::vector<std::uint8_t>& bytes, std::size_t k);
using SidecarCache = std::unordered_map<String, SidecarData>;
const SidecarData& sidecar_bytes(SidecarCache& cache, const String& path, const String& extension);
void refresh_sidecar_caches();
void drop_sidecar_caches();
void forget_segment_caches(const String& path);

String thumbnail_image_at(double t);
bool thumbnails_failed_at(double t);

// The thumbnail index the store feeds. Wired to the native indexer by default when it is
// linked; tests and other front ends may replace it.
struct ThumbIndexHooks {
  std::function<void(const std::string& folder)> set_thumbs_folder;
  std::function<void(const std::string& path, double duration_ms)> index_segment;
  std::function<void(const std::string& path)> forget_segment_thumbs;
  std::function<void(const std::string& path)> prioritise_index;
  std::function<double(const std::string& path, double time_ms)> thumbnail_time_at;
  std::function<std::vector<std::uint8_t>(const std::string& path, double time_ms)>
      thumbnail_bytes_at;
};
void set_thumb_index_hooks(ThumbIndexHooks hooks);
ThumbIndexHooks& thumb_index_hooks();
// Queues a newly listed segment for thumbnails.
void queue_segment_thumbnails(const String& path, double duration_ms);

// The save flow's per-segment codec cache; a segment that leaves the buffer leaves it.
std::unordered_map<String, std::string>& segment_codec_cache();

}  // namespace rovel
