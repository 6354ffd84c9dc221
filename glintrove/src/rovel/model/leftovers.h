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
// "<clip>.gif.partial.gif"). What a process no longer alive left is taken at once: a temporary
// whose pid names no process, the busy marker and the partial clips when no live save holds the
// marker. Others count only once untouched for a minute, so nothing still being written is
// taken. A partial clip that is whole gets its clip's own final name when that is free; any
// other is removed. Files of other programs keep their names. Run at every start that may write
// them.
LeftoverReport clean_leftovers();

// A running save holds "export.busy" (at path) open under a lock for as long as it runs, so that
// a start of any mode tells a live save's marker from a killed one's. Claiming again moves the
// hold onto the new file; releasing drops it.
void hold_export_busy(const std::string& path);
void release_export_busy();
// Whether a live process holds the marker at path (false when there is none).
bool export_busy_held(const std::string& path);

// The final name of one of our partial clips ("A.mp4" of "A.mp4.partial.mp4", also when the
// twin was doubled by an older save), or empty for any other name.
std::string partial_final(const std::string& name);

// The checks behind it, for one file: whole MP4 (top-level boxes tile the file, with "moov"
// and "mdat") or whole GIF (header and trailer).
bool whole_mp4_file(const std::string& path);
bool whole_gif_file(const std::string& path);

}  // namespace rovel
