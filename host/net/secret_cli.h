#pragma once
// The password manager's command-line tool ("op"), run with the app's arguments by argument
// vector from fixed places owned by root, its outputs read through pipes; the result is
// "code U+001F output U+001F errors U+001F". Buffers that held the tool's output are wiped.
#include <sys/types.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace ulra::os {

struct SecretCliSettings {
  std::vector<std::string> places = {"/usr/bin/op", "/usr/local/bin/op"};
  uid_t owner = 0;                        // who must own the tool and every folder above it
  std::function<void(int32_t job)> done;  // completion, from the runner's thread
};
void set_secret_cli_settings(SecretCliSettings settings);

// A regular executable file that it and every folder above it are owned by root or `owner`
// and writable by no one else; links are followed and the place they lead to is checked.
bool secret_cli_path_trusted(const std::string& path, uid_t owner);

// args: each argument followed by U+001F (UTF-8); text after the last one is not passed.
int32_t secret_cli_run(const std::string& args);
std::string secret_cli_output(int32_t job);
void secret_cli_free(int32_t job);

}  // namespace ulra::os
