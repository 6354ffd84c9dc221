#pragma once
// The "ULSH" cache of program binaries: one file per key in the shader folder.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace ulra::os::render {

using Defines = std::vector<std::pair<std::string, std::string>>;

// The cache key of one compilation: the text's bytes, the entry and target names and each
// define's name and value, each of those with its terminating zero.
uint64_t shader_cache_key(std::string_view text, std::string_view entry, std::string_view target,
                          const Defines& defines);
// The check value of a payload: the same hash without the finaliser.
uint64_t shader_check_value(const uint8_t* data, size_t size);

// The folder, decided once per process; empty: no cache.
const std::string& shader_folder();
// For tests: decides the folder again from the configuration.
void reset_shader_folder();

std::string cache_file_name(const std::string& folder, uint64_t key);
// A good cache file's payload; a bad one is deleted.
std::optional<std::vector<uint8_t>> read_cache_file(const std::string& path);
// Writes through a temporary name in the same folder; failures are silent.
bool write_cache_file(const std::string& path, const std::vector<uint8_t>& payload);

}  // namespace ulra::os::render
