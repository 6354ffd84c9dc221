#pragma once
// One process per application id. The first binds a per-user Unix socket named after the id; a
// second start connects, waits until the first has its window, hands over its start link (tag
// "ULHN", then the link's UTF-16 length in bytes and its UTF-16 text) and ends. Only peers of the
// same user are answered, either way.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

namespace ulra::os {

// The socket's path for an app id: $XDG_RUNTIME_DIR/ulra-<id>.sock, else a 0700 folder of this
// user under /tmp. Empty when no safe place exists.
std::string single_instance_path(const std::string& app_id);

// True: carry on (the first process, or no check applies). False: this process handed over and
// must end with exit code 0 (the line it printed says so).
bool single_instance();

// The first process, once its main window exists: accepts hand-overs on a thread of its own,
// serving every connection at once, each within a short deadline of its own, and gives each
// link (empty when none came) to `deliver` on that thread.
void serve_hand_overs(std::function<void(std::optional<std::u16string> link)> deliver);

// The hand-over tag: the bytes N, H, L, U in memory.
inline constexpr uint32_t kHandOverTag = 0x554C484Eu;
// The longest link a hand-over carries (UTF-16 units).
inline constexpr uint32_t kHandOverMostUnits = 8192;

}  // namespace ulra::os
