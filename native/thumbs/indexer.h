#pragma once
// Background thumbnail index: three workers make one JPEG per second of video
// for every queued segment or clip. Paths are UTF-8; times are ms of media time.
#include <cstdint>
#include <string>
#include <vector>

namespace rovel::native {

struct ThumbEntry;

void set_thumbs_folder(const std::string& folder);
void index_segment(const std::string& path, double duration_ms);
void index_clip(const std::string& path, double duration_ms);
void prioritise_index(const std::string& path);
int32_t index_pending_count();
// Files the app asked for before their pictures were made (clips, files it prioritised or
// looked up) that have since been made or failed: a count that only rises.
int32_t index_asked_done();
double thumbnail_time_at(const std::string& path, double time_ms);
std::vector<uint8_t> thumbnail_bytes_at(const std::string& path, double time_ms);
void forget_segment_thumbs(const std::string& path);

// Index entry state as seen from outside (tests, diagnostics): 0 queued, 1 working,
// 2 done, -1 failed, -100 when the index does not hold the path.
int32_t index_state_of(const std::string& path);
// For tests: hold the workers before they choose a job, and the keys of the
// jobs in the order they were taken.
void hold_index_workers(bool hold);
std::vector<std::string> index_taken_order();

// One strip for a media file: 1 made, 0 failed or none, 2 stuck (a frame did
// not arrive within the decode time-out).
int generate_thumbnails(const std::string& path, double duration_ms, bool plain,
                        std::vector<ThumbEntry>& out, int threads = 2);
// The calling thread keeps the decoder of its last strip for the next file of the same kind
// of stream; this lets it go.
void release_thumbnail_decoder();
// Frames the strips made on the calling thread have decoded (for tests and benchmarks).
uint64_t thumbnail_frames_decoded();
// Key packets the strips made on the calling thread read through the demuxer's index rather
// than through the demuxer (tests).
uint64_t thumbnail_packets_from_index();
// For tests: every strip reads its packets through the demuxer (off by default).
void read_strip_packets_through_demuxer(bool on);
// The pace of files nobody asked for: the share of one core they may take and the most
// processor time a quiet spell saves up for them (tests; 0.025 and 0.1 s by default).
void set_background_index_pace(double share, double most_credit);

}  // namespace rovel::native
