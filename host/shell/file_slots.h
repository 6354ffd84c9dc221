#pragma once
// The host's paste snapshots and pick jobs. Files are held by path: their contents are read
// only when the framework asks for them, from regular files only (a FIFO or device would block
// the window's thread, a folder has no contents) and never past a cap, so a copied recording of
// several gigabytes does not land in memory.
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "hostapi/types.h"

namespace ulra::os {

inline constexpr uint64_t kFileReadCap = uint64_t(64) << 20;

// The contents of a regular file of at most cap bytes; empty for anything else.
Bytes read_regular_file(const std::string& path, uint64_t cap = kFileReadCap);
// The regular files among the paths (others are skipped), each with its size.
struct HeldFile {
  std::string path;
  std::string name;  // the part after the last slash
  uint64_t size = 0;
};
std::vector<HeldFile> regular_files(const std::vector<std::string>& paths);

class PasteSlots {
 public:
  static constexpr int kSlots = 8;
  // Takes a snapshot; 0 when every slot is held. CR before LF is dropped from the text. A
  // pending snapshot answers nothing until finish() completes it.
  int32_t begin(const std::string& utf8_text, const std::vector<std::string>& paths,
                bool pending = false);
  // Completes a pending snapshot: paths found since (used only when it holds no file yet), and
  // the picture (0 none, 1 PNG held, 2 larger than 1 GiB, 3 unreadable). False when it is gone.
  bool finish(int32_t id, const std::vector<std::string>& paths, int32_t picture_state, Bytes png);
  // The same, with the text read only now (it replaces the text given at the start).
  bool finish(int32_t id, const std::string& utf8_text, const std::vector<std::string>& paths,
              int32_t picture_state, Bytes png);
  int32_t ready(int32_t id);  // 1 complete, 0 not yet, -1 no such snapshot
  int32_t picture_state(int32_t id);
  Bytes png(int32_t id);
  String text(int32_t id);
  int32_t file_count(int32_t id);
  String file_name(int32_t id, int32_t i);
  Bytes file_bytes(int32_t id, int32_t i);
  void free(int32_t id);
  int32_t held();

 private:
  struct Slot {
    int32_t id = 0;
    bool ready = true;
    String text;
    std::vector<HeldFile> files;
    int32_t picture_state = 0;
    Bytes png;
  };
  Slot* find(int32_t id);
  Slot* find_ready(int32_t id);
  std::mutex lock_;
  Slot slots_[kSlots];
  int32_t next_id_ = 0;
};

class PickJobs {
 public:
  // A finished pick of the given paths (none: nothing was picked).
  int32_t start(const std::vector<std::string>& paths);
  // A pick whose paths come later (a dialog is open): it counts 0 until `finish`.
  int32_t open();
  void finish(int32_t job, const std::vector<std::string>& paths);
  int32_t count(int32_t job);  // 1 picked, -1 none or unknown, 0 while the dialog is open
  int32_t state(int32_t job);  // the number of files
  String name(int32_t job, int32_t i);
  // "0", tab, the size, tab, the path: the framework takes the file by path.
  String path(int32_t job, int32_t i);
  Bytes bytes(int32_t job, int32_t i);
  void free(int32_t job);

 private:
  struct Job {
    int32_t id = 0;
    bool done = true;
    std::vector<HeldFile> files;
  };
  Job* find(int32_t id);
  std::mutex lock_;
  std::vector<Job> jobs_;
  int32_t next_id_ = 0;
};

// The "ulra.drop" messages: x and y in the window's logical units with one decimal, wid the
// window's id. A drop lists each dropped path with whether it is a folder and its size; the
// files themselves are read through the pick.
std::string drop_message(double x, double y, int32_t pick, int wid,
                         const std::vector<std::string>& paths);
std::string words_drop_message(double x, double y, int wid, const std::string& text);
std::string left_drop_message(int wid);

// The paths of a clipboard text that lists files: every line a local "file://" address or an
// absolute path; none when any line is something else.
std::vector<std::string> clipboard_file_list(const std::string& text);
// A BMP file (the 14-byte file header before the packed bitmap) of PNG bytes; empty when the
// bytes are no PNG. Made in linux_host_files.cpp.
std::vector<uint8_t> bmp_file_of_png(const std::vector<uint8_t>& png);

// The path of a local "file://" address, percent escapes decoded; none for anything else.
std::optional<std::string> local_file_path(std::string_view address);

// "ULRA_PICK_FILES": paths separated by line feeds or semicolons.
std::vector<std::string> split_pick_list(const std::string& list);

}  // namespace ulra::os
