#pragma once
// A temporary data folder with the store's state reset around each test.

#include "native/files/files.h"
#include "rovel/model/app_package.h"
#include "rovel/model/logs.h"
#include "rovel/model/player_state.h"
#include "rovel/model/segments.h"
#include "rovel/model/timeline_state.h"
#include "rovel/store/data_folder.h"
#include "rovel/store/settings.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/mount.h>
#include <unistd.h>
#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

namespace rovel::testing {

inline std::string u8(const String& s) { return to_utf8(s); }

struct StoreTest : ::testing::Test {
  std::string root;

  void SetUp() override {
    char tmpl[] = "/tmp/rovel-store-XXXXXX";
    root = ::mkdtemp(tmpl);
    ::setenv("ROVEL_ROOT", root.c_str(), 1);
    ::unsetenv("ROVEL_DIR");
    ::unsetenv("ROVEL_TRACE");
    // The login entry a consent or a settings write makes lands here, never in the home folder.
    ::setenv("XDG_CONFIG_HOME", (root + "/config").c_str(), 1);
    app_package_init();
    segment_list().clear();
    forget_refresh_state();
    reset_log_tails();
    forget_unreadable_notes();
    drop_sidecar_caches();
    set_thumb_index_hooks({});
    set_player_hooks({});
    set_main_player(nullptr);
    play_anchor().set(PlayAnchor{});
    view_offset().set(0.0);
    clip_selection_start().set(0.0);
    clip_selection_end().set(0.0);
  }
  void TearDown() override {
    std::system(("rm -rf '" + root + "'").c_str());
    ::unsetenv("ROVEL_ROOT");
    ::unsetenv("XDG_CONFIG_HOME");
  }

  std::string file(const std::string& name) const { return root + "/" + name; }
  void write(const std::string& name, const std::string& bytes) const {
    auto slash = name.find_last_of('/');
    if (slash != std::string::npos) native::make_dirs(root + "/" + name.substr(0, slash));
    ASSERT_TRUE(native::write_file_atomic(file(name), bytes));
  }
  std::string read(const std::string& name) const {
    return native::read_file_range(file(name), 0, 1 << 28);
  }
  // A segment of the default buffer folder with its side file.
  void add_segment(const std::string& stem, double duration_ms) const {
    write("Buffer/" + stem + ".mp4", "video");
    write("Buffer/" + stem + ".json",
          "{\"durationMs\":" + ulra::json_number_text(duration_ms) + ",\"fps\":30}");
  }
  void remove_segment(const std::string& stem) const {
    native::remove_file(file("Buffer/" + stem + ".mp4"));
    native::remove_file(file("Buffer/" + stem + ".json"));
  }
};

// A small file system holding the given files and then filled to the last byte, mounted on a
// folder of its own or on `at` (made when missing); `dir` is empty when none can be mounted
// here (a test then skips).
struct FullDisk {
  FullDisk(const FullDisk&) = delete;
  FullDisk& operator=(const FullDisk&) = delete;
  std::string dir;
  bool own_folder = false;
  explicit FullDisk(const std::vector<std::pair<std::string, std::string>>& files,
                    std::string at = {}) {
    if (at.empty()) {
      char tmpl[] = "/tmp/rovel-full-XXXXXX";
      at = ::mkdtemp(tmpl);
      own_folder = true;
    } else {
      native::make_dirs(at);
    }
    if (::mount("tmpfs", at.c_str(), "tmpfs", 0, "size=256k") != 0) {
      if (own_folder) ::rmdir(at.c_str());
      return;
    }
    dir = at;
    for (const auto& [name, bytes] : files) native::write_file_atomic(dir + "/" + name, bytes);
    fill();
  }
  // Takes up what room there is again (after a file was removed).
  void fill() {
    int fd = ::open((dir + "/filler").c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600);
    std::string block(4096, 'x');
    while (fd >= 0 && ::write(fd, block.data(), block.size()) > 0) {
    }
    while (fd >= 0 && ::write(fd, block.data(), 1) > 0) {
    }
    if (fd >= 0) ::close(fd);
  }
  ~FullDisk() {
    if (dir.empty()) return;
    ::umount2(dir.c_str(), MNT_DETACH);
    if (own_folder) ::rmdir(dir.c_str());
  }
};

}  // namespace rovel::testing
