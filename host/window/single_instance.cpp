#include "host/window/single_instance.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <thread>
#include <vector>

#include "host/window/config.h"
#include "hostapi/host_text.h"

namespace ulra::os {

namespace {

int g_listen_fd = -1;

// Made on first use: single_instance runs from a start-up constructor, before this file's
// globals are constructed.
std::string& socket_path() {
  static std::string path;
  return path;
}

double mono_ms() {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<double>(ts.tv_sec) * 1000.0 + static_cast<double>(ts.tv_nsec) / 1e6;
}

bool same_user_peer(int fd) {
  ucred cred{};
  socklen_t len = sizeof cred;
  if (getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &len) != 0 || len != sizeof cred) return false;
  return cred.uid == getuid();
}

// A folder only this user can write into.
bool private_folder(const std::string& path) {
  struct stat st {};
  if (lstat(path.c_str(), &st) != 0) {
    if (mkdir(path.c_str(), 0700) != 0 || lstat(path.c_str(), &st) != 0) return false;
  }
  return S_ISDIR(st.st_mode) && st.st_uid == getuid() && (st.st_mode & 022) == 0;
}

bool read_all(int fd, void* data, size_t n, double until) {
  char* p = static_cast<char*>(data);
  while (n > 0) {
    int left = static_cast<int>(until - mono_ms());
    if (left <= 0) return false;
    pollfd pf{fd, POLLIN, 0};
    int r = poll(&pf, 1, left);
    if (r < 0 && errno == EINTR) continue;
    if (r <= 0) return false;
    ssize_t got = read(fd, p, n);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) return false;
    p += got;
    n -= static_cast<size_t>(got);
  }
  return true;
}

bool write_all(int fd, const void* data, size_t n) {
  const char* p = static_cast<const char*>(data);
  while (n > 0) {
    ssize_t put = send(fd, p, n, MSG_NOSIGNAL);
    if (put < 0 && errno == EINTR) continue;
    if (put <= 0) return false;
    p += put;
    n -= static_cast<size_t>(put);
  }
  return true;
}

sockaddr_un address_of(const std::string& path) {
  sockaddr_un a{};
  a.sun_family = AF_UNIX;
  std::memcpy(a.sun_path, path.c_str(), path.size() + 1);
  return a;
}

// The second start's side: the window is ready when the first process writes its one byte.
void hand_over(int fd) {
  char ready = 0;
  if (!read_all(fd, &ready, 1, mono_ms() + 30000.0) || ready != 'W') {
    std::printf("win: the app runs already, with no window to hand to\n");
    return;
  }
  std::optional<std::string> link = command_line_link();
  std::u16string units = link ? host_text::from_utf8(*link) : std::u16string();
  if (units.size() > kHandOverMostUnits) units.clear();
  uint32_t header[2] = {kHandOverTag, static_cast<uint32_t>(units.size() * 2)};
  if (write_all(fd, header, sizeof header) && !units.empty())
    write_all(fd, units.data(), units.size() * 2);
  // The first process's answer is not examined; waiting for it keeps the order of starts.
  char answer = 0;
  read_all(fd, &answer, 1, mono_ms() + 10000.0);
  std::printf("win: the app runs already: handed to it%s\n", units.empty() ? "" : " with a link");
}

// What a hand-over's reader has taken so far: the tag and the link's length in bytes, then the
// link's UTF-16 units. Bytes come as they come; anything malformed refuses the whole.
struct HandOverRead {
  enum class Step { header, link, done, refused };
  Step step = Step::header;
  uint32_t header[2] = {0, 0};
  size_t header_got = 0;
  std::u16string units;
  size_t link_got = 0;

  Step take(const uint8_t* data, size_t n) {
    while (n > 0 && (step == Step::header || step == Step::link)) {
      if (step == Step::header) {
        size_t k = std::min(n, sizeof header - header_got);
        std::memcpy(reinterpret_cast<uint8_t*>(header) + header_got, data, k);
        header_got += k, data += k, n -= k;
        if (header_got == sizeof header) header_done();
      } else {
        size_t k = std::min(n, units.size() * 2 - link_got);
        std::memcpy(reinterpret_cast<uint8_t*>(units.data()) + link_got, data, k);
        link_got += k, data += k, n -= k;
        if (link_got == units.size() * 2) step = Step::done;
      }
    }
    if (step == Step::header && header_got == sizeof header) header_done();
    return step;
  }
  // A length of 0 or 1 byte holds no unit: the start hands over nothing but itself.
  std::optional<std::u16string> link() const {
    if (step != Step::done || units.empty()) return std::nullopt;
    return units;
  }

 private:
  void header_done() {
    uint32_t bytes = header[1];
    if (header[0] != kHandOverTag) {
      step = Step::refused;
    } else if (bytes <= 1) {
      step = Step::done;
    } else if (bytes > kHandOverMostUnits * 2 || bytes % 2 != 0) {
      step = Step::refused;
    } else {
      units.assign(bytes / 2, u'\0');
      step = Step::link;
    }
  }
};

// Each hand-over in progress: its socket, its reader and its own deadline.
struct Client {
  int fd = -1;
  double until = 0;
  HandOverRead read;
};

// A client that has said nothing by its deadline is let go; the others go on meanwhile, so no
// number of silent connections holds up a real start for longer than one deadline.
constexpr double kClientMs = 3000;
// Past this many at once the oldest goes first: a new connection is always heard.
constexpr size_t kMostClients = 64;

// Takes every connection waiting (the listening socket does not block).
void take_clients(int listen_fd, std::vector<Client>& clients) {
  for (;;) {
    int fd = accept4(listen_fd, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
    if (fd < 0) {
      if (errno == EINTR || errno == ECONNABORTED) continue;
      return;
    }
    char ready = 'W';
    if (!same_user_peer(fd) || !write_all(fd, &ready, 1)) {
      close(fd);
      continue;
    }
    if (clients.size() >= kMostClients) {
      close(clients.front().fd);
      clients.erase(clients.begin());
    }
    clients.push_back(Client{fd, mono_ms() + kClientMs, {}});
  }
}

// Reads what a client sent; true when it is finished with (delivered, refused or gone).
bool serve_client(Client& c, const std::function<void(std::optional<std::u16string>)>& deliver) {
  uint8_t buf[4096];
  for (;;) {
    ssize_t got = read(c.fd, buf, sizeof buf);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return false;
    if (got <= 0) return true;
    HandOverRead::Step step = c.read.take(buf, static_cast<size_t>(got));
    if (step == HandOverRead::Step::refused) return true;
    if (step == HandOverRead::Step::done) {
      char answer = 1;
      write_all(c.fd, &answer, 1);
      deliver(c.read.link());
      return true;
    }
  }
}

void serve_loop(int listen_fd, const std::function<void(std::optional<std::u16string>)>& deliver) {
  fcntl(listen_fd, F_SETFL, fcntl(listen_fd, F_GETFL) | O_NONBLOCK);
  std::vector<Client> clients;
  std::vector<pollfd> fds;
  for (;;) {
    double now = mono_ms();
    for (size_t i = 0; i < clients.size();) {
      if (clients[i].until <= now) {
        close(clients[i].fd);
        clients.erase(clients.begin() + static_cast<long>(i));
      } else {
        ++i;
      }
    }
    fds.assign(1, pollfd{listen_fd, POLLIN, 0});
    int wait = -1;
    for (const Client& c : clients) {
      fds.push_back(pollfd{c.fd, POLLIN, 0});
      int left = static_cast<int>(c.until - now) + 1;
      wait = wait < 0 ? left : std::min(wait, left);
    }
    int r = poll(fds.data(), fds.size(), wait);
    if (r < 0 && errno != EINTR) return;
    if (r <= 0) continue;
    // Clients first, by their places in this round; then a new one.
    std::vector<int> finished;
    for (size_t i = 1; i < fds.size(); ++i)
      if (fds[i].revents && serve_client(clients[i - 1], deliver)) finished.push_back(fds[i].fd);
    for (int fd : finished) {
      close(fd);
      std::erase_if(clients, [fd](const Client& c) { return c.fd == fd; });
    }
    if (fds[0].revents & POLLIN) take_clients(listen_fd, clients);
    if (fds[0].revents & (POLLERR | POLLNVAL)) return;
  }
}

}  // namespace

std::string single_instance_path(const std::string& id) {
  if (id.empty()) return {};
  std::string name = "ulra-";
  for (char c : id) {
    bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                 c == '.' || c == '_' || c == '-';
    name.push_back(plain ? c : '_');
  }
  name += ".sock";
  std::string folder;
  const char* runtime = std::getenv("XDG_RUNTIME_DIR");
  if (runtime && runtime[0] == '/' && private_folder(runtime)) {
    folder = runtime;
  } else {
    folder = "/tmp/ulra-" + std::to_string(getuid());
    if (!private_folder(folder)) return {};
  }
  std::string path = folder + "/" + name;
  if (path.size() >= sizeof(sockaddr_un::sun_path)) return {};
  return path;
}

bool single_instance() {
  std::string id = app_id();
  if (id.empty() || is_window_process()) return true;
  std::string path = single_instance_path(id);
  if (path.empty()) return true;
  sockaddr_un addr = address_of(path);
  for (int attempt = 0; attempt < 2; ++attempt) {
    int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return true;
    if (bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0) {
      if (listen(fd, 16) != 0) {
        close(fd);
        return true;
      }
      g_listen_fd = fd;
      socket_path() = path;
      // Registered after the path was made, so it runs while the path still exists.
      std::atexit([] {
        if (!socket_path().empty()) unlink(socket_path().c_str());
      });
      return true;
    }
    close(fd);
    if (errno != EADDRINUSE) return true;
    int peer = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (peer < 0) return true;
    if (connect(peer, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0) {
      // Only a process of this user is handed anything.
      if (same_user_peer(peer)) {
        hand_over(peer);
        close(peer);
        std::fflush(stdout);
        return false;
      }
      close(peer);
      return true;
    }
    int err = errno;
    close(peer);
    // A socket left by a process that ended: take its place.
    if (err != ECONNREFUSED) return true;
    struct stat st {};
    if (lstat(path.c_str(), &st) != 0 || !S_ISSOCK(st.st_mode) || st.st_uid != getuid())
      return true;
    unlink(path.c_str());
  }
  return true;
}

void serve_hand_overs(std::function<void(std::optional<std::u16string>)> deliver) {
  if (g_listen_fd < 0) return;
  int fd = g_listen_fd;
  std::thread([fd, deliver = std::move(deliver)] { serve_loop(fd, deliver); }).detach();
}

}  // namespace ulra::os
