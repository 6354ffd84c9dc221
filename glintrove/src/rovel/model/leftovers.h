#pragma once
// What a killed viewer leaves behind, cleared when the main window starts.

#include <string>

namespace rovel {

struct LeftoverReport {
  int removed = 0;
  int renamed = 0;
};

// In the data folder: temporaries of this program's atomic writes ("<name>.<pid>.<n>.tmp") and
// "export.busy"; in the clip folder: this program's partial clips ("<clip>.mp4.partial.mp4",
// "<clip>.gif.partial.gif"). Only files untouched for a minute count, so nothing still being
// written is taken. A partial clip that is whole gets its final name when that is free; any
// other is removed. Files of other programs keep their names.
LeftoverReport clean_leftovers();

// The checks behind it, for one file: whole MP4 (top-level boxes tile the file, with "moov"
// and "mdat") or whole GIF (header and trailer).
bool whole_mp4_file(const std::string& path);
bool whole_gif_file(const std::string& path);

}  // namespace rovel
