#include "host/window/config.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <thread>
#include <vector>

namespace ulra::os {

namespace {

// The embedded defaults of this program; the shader cache expands the variable itself. Shaders
// are a cache: they live with the user's caches, not in the recorder's data folder.
constexpr std::string_view kEmbeddedEnv = "ULRA_SHADERS=$XDG_CACHE_HOME/Rovel/shaders\n";

struct Embedded {
  std::mutex lock;
  bool read = false;
  std::vector<std::pair<std::string, std::string>> pairs;
  std::string replacement;
  bool replaced = false;
};

Embedded& embedded() {
  static Embedded e;
  return e;
}

void parse_lines(std::string_view text, std::vector<std::pair<std::string, std::string>>& out) {
  out.clear();
  size_t i = 0;
  while (i < text.size()) {
    size_t end = text.find_first_of("\r\n", i);
    if (end == std::string_view::npos) end = text.size();
    std::string_view line = text.substr(i, end - i);
    size_t eq = line.find('=');
    if (!line.empty() && eq != std::string_view::npos)
      out.emplace_back(std::string(line.substr(0, eq)), std::string(line.substr(eq + 1)));
    i = end + 1;
  }
}

struct CommandLine {
  std::mutex lock;
  bool given = false;
  std::vector<std::string> args;
  bool computed = false;
  std::optional<std::string> link;
};

CommandLine& command_line() {
  static CommandLine c;
  return c;
}

int ieq(char a, char b) {
  auto lower = [](char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : c; };
  return lower(a) == lower(b);
}

}  // namespace

void set_embedded_env(std::string_view lines) {
  Embedded& e = embedded();
  std::lock_guard<std::mutex> held(e.lock);
  e.replacement = std::string(lines);
  e.replaced = true;
  e.read = false;
}

std::optional<std::string> config_value(std::string_view name) {
  std::string key(name);
  if (key.empty() || key.find('=') != std::string::npos) return std::nullopt;
  if (const char* v = std::getenv(key.c_str())) return std::string(v);
  for (const auto& [k, v] : read_embedded_env())
    if (k == key) return v;
  return std::nullopt;
}

std::vector<std::pair<std::string, std::string>> read_embedded_env() {
  Embedded& e = embedded();
  std::lock_guard<std::mutex> held(e.lock);
  if (!e.read) {
    parse_lines(e.replaced ? std::string_view(e.replacement) : kEmbeddedEnv, e.pairs);
    e.read = true;
  }
  return e.pairs;
}

std::string app_id() { return config_value("ULRA_APP_ID").value_or(""); }

std::string app_name(std::string_view fallback) {
  std::optional<std::string> v = config_value("ULRA_APP_NAME");
  if (v && !v->empty()) return *v;
  return std::string(fallback);
}

bool is_own_scheme_link(std::string_view text) {
  size_t colon = text.find(':');
  if (colon == std::string_view::npos || colon == 0) return false;
  std::string schemes = config_value("ULRA_SCHEMES").value_or("");
  std::string_view scheme = text.substr(0, colon);
  size_t i = 0;
  while (i <= schemes.size()) {
    size_t end = schemes.find(',', i);
    if (end == std::string::npos) end = schemes.size();
    std::string_view entry(schemes.data() + i, end - i);
    if (!entry.empty() && entry.size() == scheme.size()) {
      bool same = true;
      for (size_t k = 0; k < entry.size() && same; ++k) same = ieq(entry[k], scheme[k]);
      if (same) return true;
    }
    i = end + 1;
  }
  return false;
}

void set_command_line(int argc, const char* const* argv) {
  CommandLine& c = command_line();
  std::lock_guard<std::mutex> held(c.lock);
  c.args.assign(argv, argv + argc);
  c.given = true;
  c.computed = false;
}

std::optional<std::string> command_line_link() {
  CommandLine& c = command_line();
  std::lock_guard<std::mutex> held(c.lock);
  if (c.computed) return c.link;
  c.computed = true;
  if (!c.given) {
    FILE* f = std::fopen("/proc/self/cmdline", "rb");
    if (!f) return std::nullopt;
    std::string all;
    char buf[4096];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) all.append(buf, n);
    std::fclose(f);
    c.args.clear();
    size_t i = 0;
    while (i < all.size()) {
      size_t end = all.find('\0', i);
      if (end == std::string::npos) end = all.size();
      c.args.push_back(all.substr(i, end - i));
      i = end + 1;
    }
  }
  for (size_t i = 1; i < c.args.size(); ++i)
    if (is_own_scheme_link(c.args[i])) {
      c.link = c.args[i];
      break;
    }
  return c.link;
}

bool is_window_process() {
  const char* v = std::getenv("ULRA_WINDOW");
  return v && *v;
}

std::string window_class_name() {
  std::string id = app_id();
  if (id.empty()) return "ulra";
  if (is_window_process()) return "ulra " + id + " window";
  return "ulra " + id;
}

void watch_parent_process() {
  const char* v = std::getenv("ULRA_WINDOW_OF");
  if (!v || !*v) return;
  char* end = nullptr;
  errno = 0;
  long pid = std::strtol(v, &end, 10);
  if (errno != 0 || end == v || *end != '\0' || pid <= 0 || pid > INT32_MAX) return;
  int fd = static_cast<int>(syscall(SYS_pidfd_open, static_cast<pid_t>(pid), 0));
  if (fd < 0) {
    if (errno == ESRCH) std::_Exit(0);
    if (kill(static_cast<pid_t>(pid), 0) != 0 && errno == ESRCH) std::_Exit(0);
    return;
  }
  std::thread([fd] {
    pollfd p{fd, POLLIN, 0};
    while (poll(&p, 1, -1) < 0 && errno == EINTR) {
    }
    std::_Exit(0);
  }).detach();
}

std::vector<std::string> plain_url_schemes() {
  std::string schemes = config_value("ULRA_SCHEMES").value_or("");
  std::vector<std::string> out;
  size_t i = 0;
  while (i <= schemes.size()) {
    size_t end = schemes.find(',', i);
    if (end == std::string::npos) end = schemes.size();
    std::string entry = schemes.substr(i, end - i);
    bool plain = !entry.empty() && entry.size() < 64;
    for (char c : entry)
      if (!(std::isalnum(static_cast<unsigned char>(c)) || c == '+' || c == '.' || c == '-'))
        plain = false;
    if (plain) out.push_back(std::move(entry));
    i = end + 1;
  }
  return out;
}

void register_url_schemes() {
  if (is_window_process()) return;
  if (config_value("ULRA_OWN").value_or("") != "1") return;
  std::vector<std::string> schemes = plain_url_schemes();
  if (schemes.empty()) return;
  char exe[1024];
  ssize_t n = readlink("/proc/self/exe", exe, sizeof exe - 1);
  if (n <= 0 || n >= 519) return;
  exe[n] = '\0';
  std::string mime;
  for (const std::string& entry : schemes) mime += "x-scheme-handler/" + entry + ";";
  std::string base;
  const char* data = std::getenv("XDG_DATA_HOME");
  const char* home = std::getenv("HOME");
  if (data && data[0] == '/')
    base = data;
  else if (home && home[0] == '/' && std::string_view(home) != "/")
    base = std::string(home) + "/.local/share";
  else
    return;
  std::string folder = base + "/applications";
  mkdir(base.c_str(), 0700);
  mkdir(folder.c_str(), 0700);
  std::string id = app_id();
  std::string file_id;
  for (char c : id.empty() ? std::string("ulra") : id)
    file_id.push_back(std::isalnum(static_cast<unsigned char>(c)) ? c : '-');
  std::string path = folder + "/" + file_id + "-links.desktop";
  // Exec quoting of the desktop entry format: a quoted argument escapes ", `, $ and \.
  std::string quoted = "\"";
  for (char c : std::string(exe)) {
    if (c == '"' || c == '`' || c == '$' || c == '\\') quoted += "\\\\";
    quoted.push_back(c);
  }
  quoted += "\"";
  std::string text = "[Desktop Entry]\nType=Application\nName=URL:" + app_name("") +
                     "\nExec=" + quoted + " %u\nNoDisplay=true\nMimeType=" + mime + "\n";
  std::string temp = path + ".tmp";
  int fd = open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) return;
  bool ok = write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
  ok = fsync(fd) == 0 && ok;
  close(fd);
  if (!ok || rename(temp.c_str(), path.c_str()) != 0) unlink(temp.c_str());
}

double scale_override_from_env() {
  const char* v = std::getenv("ULRA_SCALE");
  if (!v || !*v) return 0.0;
  char* end = nullptr;
  double s = std::strtod(v, &end);
  if (end == v || !(s > 0.0) || s > 64.0) return 0.0;
  return s;
}

}  // namespace ulra::os
