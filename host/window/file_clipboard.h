#pragma once
// The clipboard owner for copied files: its own X display connection and an unmapped window
// that answer requests for the file list ("text/uri-list", "x-special/gnome-copied-files" and
// the plain text of the paths) on a thread of their own, until another program takes the
// clipboard.
#include <string>
#include <vector>

namespace ulra::os {

// The uri-list of the paths: one "file://" address a line, each line ending in CR LF.
std::string uri_list_of(const std::vector<std::string>& paths);
// The file manager's form: "copy", then one address a line.
std::string gnome_copied_files_of(const std::vector<std::string>& paths);
// Takes the clipboard for the paths; false without an X display or when it is refused.
bool copy_files_to_clipboard(const std::vector<std::string>& paths);
// Whether the last copy is still served here (another program's copy ends it).
bool file_clipboard_holds();
// Asks the desktop's clipboard manager to keep a copy of what is served here (the SAVE_TARGETS
// request), so the copy outlives this process. True once the manager said it has it; false at
// once without a manager, or when it does not answer within the wait.
bool hand_file_clipboard_over(int wait_ms);

}  // namespace ulra::os
