// Updates, browser sign-in, passkeys and the password-manager bridge behind the host interface
// (host/update, host/net); their workers reach the window's thread through the shell.
#include <unistd.h>

#include <climits>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>

#include "host/net/passkeys.h"
#include "host/net/secret_cli.h"
#include "host/net/sign_in.h"
#include "host/shell/linux_host.h"
#include "host/update/updater.h"
#include "host/window/config.h"
#include "host/window/shell.h"
#include "hostapi/host_text.h"

namespace ulra::os {

namespace {

// Carries the host interface's update, sign-in, passkey and secret-command calls to the free
// functions and the one Updater that do the work, converting text to and from UTF-8 on the way.
// The update calls test app_version first and touch updater() only after that, so a program with
// updates off never builds one. Starting a sign-in or secret job runs wire_services first, so the
// wakes are in place before the job can finish. Those wakes post to the shell instead of calling
// the framework directly.
std::string text_of(const Bytes& b) { return std::string(b.begin(), b.end()); }

std::string updates_folder() {
  std::string id = app_id();
  // The id becomes one folder name in the path, so an id that is empty, a dot name or holds a
  // slash gives no folder, and check_update then does nothing.
  if (id.empty() || id == "." || id == ".." || id.find('/') != std::string::npos) return {};
  const char* data = std::getenv("XDG_DATA_HOME");
  std::string base;
  // A relative XDG_DATA_HOME is passed over, not joined to the working directory. With
  // HOME=/home/u and id "demo" the result is /home/u/.local/share/demo/updates.
  if (data && data[0] == '/') {
    base = data;
  } else {
    const char* home = std::getenv("HOME");
    if (!home || home[0] != '/') return {};
    base = std::string(home) + "/.local/share";
  }
  return base + "/" + id + "/updates";
}

std::string program_folder() {
  char exe[PATH_MAX];
  ssize_t n = readlink("/proc/self/exe", exe, sizeof exe - 1);
  if (n <= 0) return {};
  // readlink writes no terminating zero, so the length it returned sets the end of the string.
  std::string path(exe, size_t(n));
  return path.substr(0, path.find_last_of('/'));
}

// Built on first use and never deleted, so it still exists while the process exits.
Updater& updater() {
  static Updater* made = [] {
    UpdaterSettings s;
    s.folder = updates_folder();
    s.program_folder = program_folder();
    s.user_agent = app_name("ulra");
    s.public_key_hex = config_value("ULRA_UPDATE_KEY").value_or(kUpdateKey);
    s.run_at_exit = true;
    // The frame's completion: channel 7, taken once per change on the window's thread.
    s.changed = [] {
      shell().post_on_window_thread([] {
        if (updater().take_changed()) shell().notify_completion(7, 1, updater().completion_value());
      });
    };
    // Quitting is posted as a private event, which leaves the ending of the program to the shell.
    s.quit = [] { shell().post_private({kWmApp + 5}); };
    return new Updater(std::move(s));
  }();
  return *made;
}

void wire_services() {
  static std::once_flag once;
  std::call_once(once, [] {
    set_sign_in_wake([] { shell().post_ui_wake(); });
    SecretCliSettings s;
    s.done = [](int32_t job) { shell().post_completion(15, job); };
    set_secret_cli_settings(std::move(s));
  });
}

}  // namespace

int32_t LinuxHost::app_version() {
  // The third number of the program's version, a.b.c; 0 turns the updater off.
  static const int32_t version = [] {
    if (app_id().empty()) return 0;
    const char* v = ROVEL_VERSION;
    const char* second = std::strchr(v, '.');
    const char* third = second ? std::strchr(second + 1, '.') : nullptr;
    // "2.5.17" leaves ".5.17" and then ".17", which gives 17; "2.5" has no second dot and gives 0.
    return third ? std::atoi(third + 1) : 0;
  }();
  return version;
}

void LinuxHost::check_update(const Bytes& url, const Bytes& sha256, double size,
                             const String& file_name, bool /*ignored*/, const String& delta) {
  if (app_version() < 1 || updates_folder().empty()) return;
  updater().check(text_of(url), text_of(sha256), size, host_text::to_utf8(file_name),
                  host_text::to_utf8(delta));
}

void LinuxHost::install_update(int32_t /*flags*/) {
  if (app_version() < 1) return;
  updater().install();
}

String LinuxHost::update_status() {
  if (app_version() < 1) return {};
  return host_text::from_utf8(updater().status_json());
}

int32_t LinuxHost::sign_in_listen(const String& path, const String& redirect_to) {
  wire_services();
  // The qualified name is needed here and below: inside the class the plain name finds the member,
  // not the free function.
  return ulra::os::sign_in_listen(host_text::to_utf8(path), host_text::to_utf8(redirect_to));
}
int32_t LinuxHost::sign_in_state(int32_t job) { return ulra::os::sign_in_state(job); }
bool LinuxHost::sign_in_open_browser(int32_t job, const String& url) {
  return ulra::os::sign_in_open_browser(job, host_text::to_utf8(url));
}
String LinuxHost::sign_in_request(int32_t job) {
  return host_text::from_utf8(ulra::os::sign_in_request(job));
}
void LinuxHost::sign_in_free(int32_t job) { ulra::os::sign_in_free(job); }

int32_t LinuxHost::secret_cli_run(const String& args) {
  wire_services();
  std::string text = host_text::to_utf8(args);
  int32_t job = ulra::os::secret_cli_run(text);
  // Clears this UTF-8 copy once the call has taken it; explicit_bzero is used because a plain
  // memset before destruction may be optimized away.
  explicit_bzero(text.data(), text.size());
  return job;
}
String LinuxHost::secret_cli_output(int32_t job) {
  std::string text = ulra::os::secret_cli_output(job);
  String out = host_text::from_utf8(text);
  explicit_bzero(text.data(), text.size());
  return out;
}
void LinuxHost::secret_cli_free(int32_t job) { ulra::os::secret_cli_free(job); }

bool LinuxHost::passkey_init() { return ulra::os::passkey_init(); }
int32_t LinuxHost::passkey_get(const String& request) {
  return ulra::os::passkey_get(host_text::to_utf8(request));
}
String LinuxHost::passkey_result(int32_t job) {
  return host_text::from_utf8(ulra::os::passkey_result(job));
}
void LinuxHost::passkey_free(int32_t job) { ulra::os::passkey_free(job); }

}  // namespace ulra::os
