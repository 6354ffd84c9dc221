#pragma once
// The store's temporary data folder with the About and consent state reset, and a recording
// `xdg-open` first on PATH that writes each argument it is given as a line.
#include "store/store_fixture.h"

#include <chrono>
#include <fstream>
#include <sstream>
#include <thread>

#include "rovel/common/app_shell.h"
#include "rovel/model/consent.h"
#include "rovel/model/diagnostics.h"
#include "rovel/model/player_state.h"
#include "rovel/model/recorder_status.h"
#include "rovel/model/update_state.h"
#include "rovel/store/status.h"

namespace rovel::testing {

struct AboutTest : StoreTest {
  std::string old_path;
  void SetUp() override {
    StoreTest::SetUp();
    recorder_settings() = RecorderSettings{};
    set_interface_english(false);
    consent_open().set(0);
    consent_review().set(0);
    consent_retention().set(0);
    consent_autostart().set(0);
    pending_consent().reset();
    about_sections_shown().set(0);
    about_message().set(String{});
    text_clipboard() = {};
    graphics_name_source() = {};
    bump_status_tick();
    const char* path = std::getenv("PATH");
    old_path = path ? path : "";
    write("bin/xdg-open", "#!/bin/sh\nprintf '%s\\n' \"$@\" >> '" + file("opened.txt") + "'\n");
    ::chmod(file("bin/xdg-open").c_str(), 0755);
    ::setenv("PATH", (file("bin") + ":" + old_path).c_str(), 1);
  }
  void TearDown() override {
    ::setenv("PATH", old_path.c_str(), 1);
    StoreTest::TearDown();
  }
  // The lines the fake opener wrote, once `count` have come (it runs on its own).
  std::string opened(int count) {
    for (int i = 0; i < 200; ++i) {
      std::string s = read("opened.txt");
      if (std::count(s.begin(), s.end(), '\n') >= count) return s;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return read("opened.txt");
  }
  bool exists(const std::string& name) { return ::access(file(name).c_str(), F_OK) == 0; }
};

}  // namespace rovel::testing
