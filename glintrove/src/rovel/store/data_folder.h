#pragma once
// The data folder shared with the recorder, its buffer folders, the request files, and
// the lenient text and JSON reading every part of the store uses.

#include "json/json.h"
#include "rovel/common/app_shell.h"

#include <optional>
#include <string>
#include <vector>

namespace rovel {

using BufferDirs = std::vector<String>;

String env_or(std::string_view name, const String& fallback);
// "ROVEL_ROOT", else $XDG_DATA_HOME/Rovel, else <home>/.local/share/Rovel. Empty when no
// home can be found: the store then reads nothing and writes nothing.
String data_root();
// Makes a missing data folder before a write the user asked for: the default one with the
// folders above it, a "ROVEL_ROOT" one only inside a folder that is there. False with
// native::last_file_error() set when it could not be made.
bool make_data_root();
// A file of the data folder; empty when there is no data folder.
String data_file(const String& name);
String default_buffer_dir();
BufferDirs buffer_dirs();

// A folder the store could not read recordings from: the data folder, a folder "buffers.json"
// names, or that file itself when it does not parse.
enum class FolderTroubleKind : std::int32_t {
  none,
  missing,
  not_folder,
  no_access,
  refused,
  unreadable_list,
  loop
};
struct FolderTrouble {
  FolderTroubleKind kind{FolderTroubleKind::none};
  String path;
  bool operator==(const FolderTrouble&) const = default;
};
// What the last buffer_dirs() found first (the data folder before the buffer folders). A data
// folder that is missing is a fresh start, unless "ROVEL_ROOT" names it in a folder that is
// missing too (a drive not there); a link that leads back to itself never is. A current folder
// of "buffers.json" that is missing, refused or a loop is reported, and the default buffer
// folder is listed beside it, as the recorder falls back to it.
const FolderTrouble& folder_trouble_found();
void request_flush();
// Segments and log entries before it are not taken in; only a purge sets it.
double& time_cutoff();

String read_text_file(const String& path);
std::optional<ulra::JsonValue> parse_json_text(const String& text);
// The text as UTF-8 with one NUL byte, as native calls take it.
std::string cstring_bytes(const String& text);

std::string to_utf8(const String& text);
String from_utf8(std::string_view bytes);

// Logs "ROVEL unreadable <path>: <reason>" the first time a file is found damaged; later
// finds of the same file say nothing (a refresh every few seconds would bury the log).
void note_unreadable(const String& path, std::string_view reason);
// Forgets which files were noted (tests).
void forget_unreadable_notes();

// Integer fields take a number truncated toward zero and clamped to 32 bits.
std::int32_t clamp_to_i32(double n);

}  // namespace rovel
