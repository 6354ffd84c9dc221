#pragma once
// The app's native file, shell and system functions. Paths and texts are UTF-8; byte
// arrays are std::string. Nothing throws: failures are -1, 0, false or empty results.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace rovel::native {

// Files.
// Writes a temporary file beside the target, flushes it to disk, renames it over the
// target and flushes the folder. The target is never touched unless the new content is
// complete: any failure leaves the old file as it was and gives false.
bool write_file_atomic(const std::string& path, std::string_view bytes);
// The temporary name write_file_atomic uses next would be "<path>.<pid>.<n>.tmp".
std::string atomic_temp_name(const std::string& path, unsigned long sequence);
bool append_file(const std::string& path, std::string_view bytes);
// The errno value of this thread's last failed write_file_atomic or append_file (0 after one
// that succeeded): what the user is told when a write does not land.
int last_file_error();
void note_file_error(int err);
std::string read_file_range(const std::string& path, double offset, std::int32_t n);
double file_size(const std::string& path);
// Milliseconds since 1601-01-01; only used to notice changes.
double file_mtime(const std::string& path);
void remove_file(const std::string& path);
bool try_delete_file(const std::string& path);
// Never replaces an existing target and never copies across file systems.
bool move_file(const std::string& from, const std::string& to);
// Moves one file or folder to the desktop's trash; 0 on success, else an errno value.
int recycle_files(const std::string& path);

// Folders and listings.
// Names of the plain files matching any pattern, each followed by a line feed. Names that
// are not valid UTF-8 are skipped; a name matching two patterns is listed twice.
std::string list_files_matching(const std::string& folder, const std::vector<std::string>& patterns,
                                bool fold_case = false);
std::string list_segment_files(const std::string& folder);
// Clips are listed whatever case their extension is written in ("X.GIF" too).
std::string list_clip_files(const std::string& folder);
// Fails with last_file_error() set.
bool make_dirs(const std::string& path);
bool folder_writable(const std::string& folder);
double folder_files_size(const std::string& folder);
double free_disk_space(const std::string& folder);
// Blocks while the folder dialog is open (the desktop portal's, else zenity's); empty when
// cancelled or unavailable. "ULRA_PICK_FOLDER", when set, is the answer without a dialog.
std::string pick_folder();
// A local "file://" address as a path, its escapes decoded; empty for any other address.
std::string path_of_file_uri(const std::string& uri);

// Shell and system.
// Starts the desktop's opener with an argument vector; true when it could be started.
bool shell_open(const std::string& path_or_link);
// The same, its end kept: 0 when the opener could not be started, else a ticket for
// `shell_open_result`.
std::int32_t shell_open_start(const std::string& path_or_link);
// 0 while the opener runs, 1 once it ended with exit code 0, -1 once it failed (a non-zero
// exit, such as "no method available", or killed) and for an unknown ticket. A final answer is
// given once: the ticket is forgotten then.
std::int32_t shell_open_result(std::int32_t ticket);
std::string exe_folder();
bool is_packaged();
int installed_copy_kind();
// The primary display adapter: its PCI ids and kernel driver, with the driver's version when
// the module tells it; "?" when there is none. The second form reads another sysfs root.
std::string gpu_description();
std::string gpu_description_in(const std::string& sys_root);
std::string windows_version_text();
double wall_clock_ms();
// Milliseconds since boot, counting suspend and never stepped by clock corrections.
double boot_clock_ms();
// Local time minus UTC in whole minutes, now and at a given instant.
int local_offset_now();
int local_offset_at(double ms);
void set_background_colour(std::uint32_t rgb);
std::uint32_t background_colour();
// The user's home folder: $HOME, else the password database; never "/" (empty then).
std::string home_folder();

// Text conversions. Invalid UTF-8 reads as U+FFFD; lone surrogates write as U+FFFD.
std::string utf8_from_wide(std::u16string_view text);
std::u16string wide_from_utf8z(std::string_view bytes);
bool is_valid_utf8(std::string_view bytes);

// "file:" link of an absolute path, every byte but unreserved ones and "/" escaped.
std::string file_uri(const std::string& path);

}  // namespace rovel::native
