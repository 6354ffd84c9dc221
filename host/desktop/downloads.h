#pragma once
// Saving into the user's downloads folder, kept downloads written piece by piece, and the small
// shell operations: opening links, showing a file, starting at log-in.
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace ulra::os {

// "ULRA_DOWNLOADS_DIR", else XDG_DOWNLOAD_DIR of user-dirs.dirs, else ~/Downloads; made when
// missing. Nothing when no folder can be named.
std::optional<std::string> downloads_folder();
// The first 200 UTF-16 units, with controls and \ / : * ? " < > | as '_'; "", "." and ".." are
// "file".
std::string sanitize_file_name(const std::string& utf8);
// n = 1: folder/name; otherwise folder/stem (n)ext, where a leading '.' starts no extension.
std::string unique_download_name(const std::string& folder, const std::string& name, int n);
bool save_to_downloads(const std::string& name, std::span<const uint8_t> data);

// Kept downloads: a record per begin, ids from 1, never shrunk.
class KeptDownloads {
 public:
  int32_t begin(const std::string& name);
  bool append(int32_t id, std::span<const uint8_t> bytes);
  // Moves the finished file under a free name; true when it landed.
  bool finish(int32_t id);
  void abort(int32_t id);
  int32_t state(int32_t id);  // 0 writing, 1 finished, -1 failed or aborted or unknown
  std::string path(int32_t id);
  std::string temporary_path(int32_t id);  // for tests

 private:
  struct Record {
    int32_t state = -1;
    int fd = -1;
    std::string name, temporary, final_path;
  };
  Record* find(int32_t id);
  std::mutex lock_;
  std::vector<Record> records_;
};
KeptDownloads& kept_downloads();
// The process's private folder for kept downloads (0700, made once); empty when it cannot be made.
std::string keep_folder();

// Only http://, https:// and mailto: links (any case) are opened, by xdg-open with an argument
// vector. The log hook is told each link and shown file. A file is shown only by a file manager
// on the session bus: false without one, the caller then opens its folder.
using LogHook = std::function<void(const std::string&)>;
bool open_url(const std::string& url, const LogHook& log);
bool reveal_file(const std::string& path, bool act, const LogHook& log);

// The log-in start entry: $XDG_CONFIG_HOME/autostart/<id>.desktop.
std::string autostart_entry_path();
bool autostart_enabled();
bool set_autostart(bool on);

// Makes the program's link entry the default handler of each scheme it names (xdg-mime
// default), when the program owns its links.
void make_default_link_handler();

}  // namespace ulra::os
