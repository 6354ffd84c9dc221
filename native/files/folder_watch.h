#pragma once
// Following a buffer folder's segment files without listing it whole each time: the
// first call lists it, later calls read the file system's change events. A folder with
// tens of thousands of files costs milliseconds to list but microseconds to follow.

#include <string>
#include <vector>

namespace rovel::native {

struct FolderChanges {
  bool full{false};                  // names is the whole listing (first call, or events were lost)
  std::vector<std::string> names;    // matching plain files listed, or appeared since the last call
  std::vector<std::string> removed;  // matching names that went away since the last call
};

// The folder's segment files: names ending in ".mp4", valid UTF-8, plain files only; a whole
// listing is the segment listing's own.
FolderChanges segment_folder_changes(const std::string& folder);
void stop_watching_folder(const std::string& folder);
void stop_watching_all_folders();

}  // namespace rovel::native
