#pragma once
// Ranged reads of segment files through a small cache of open files, and a
// read-ahead thread that warms the system's file cache for the next segment.
#include <cstdint>
#include <string>
#include <vector>

namespace rovel::native {

std::vector<uint8_t> read_segment_range(const std::string& path, double offset, int32_t count);
void prefetch_segment(const std::string& path);
void close_segment_files();
// The app's entry when it lets go of what it holds (put away, window closed): every cached
// handle is closed and every read-ahead request forgotten.
inline void free_segment_files() { close_segment_files(); }

// For tests: whether a path currently holds a cached handle, and the paths
// pending read-ahead (newest last).
bool segment_cache_holds(const std::string& path);
std::vector<std::string> segment_prefetch_pending();

}  // namespace rovel::native
