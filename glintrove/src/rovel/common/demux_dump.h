#pragma once
#include <string>
#include <vector>

namespace rovel::native {
struct Mp4Track;
}

namespace rovel {

// The developer dump of how the app's own MP4 reader sees a file.
bool demux_dump();
std::string demux_dump_text(const std::vector<native::Mp4Track>& tracks);

}  // namespace rovel
