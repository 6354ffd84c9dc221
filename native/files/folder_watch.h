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

// Names ending in the suffix (".mp4"), valid UTF-8, plain files only.
FolderChanges folder_changes(const std::string& folder, const std::string& suffix);
void stop_watching_folder(const std::string& folder);
void stop_watching_all_folders();

}  // namespace rovel::native
