/*
 * Accepts loopback connections, reads one request from each and sends back one answer. An accept
 * thread per server starts a thread per connection, which reads the request and queues it. The one
 * task thread gives it an id, parks its socket in the pending list and calls the callback;
 * responses and stops are queued to that same thread and run in queue order. An answered socket
 * passes to a drain thread, which closes it. One lock guards the server list, pending sockets and
 * task queue, and it is not held during callbacks or sends.
 */
#include "host/net/http_server.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace ulra::os {

namespace {

using Clock = std::chrono::steady_clock;

// The whole request, head and body, must arrive within this time of the accept, however it
// trickles in: a slow client holds its connection slot no longer than this.
constexpr auto kRequestTime = std::chrono::milliseconds(15000);
// What a client still sends after its request, or after a refused head, is read and dropped
// before the close, up to this much and this long: unread bytes make the close a reset, and
// the client loses the end of the answer it is reading.
constexpr size_t kDrainMost = 1 << 20;
constexpr auto kDrainTime = std::chrono::milliseconds(2000);
// Sockets drained at once by the one drain thread; past this (a flood) a socket is closed at
// once.
constexpr size_t kDrainsMost = 512;

int ms_until(Clock::time_point end) {
  auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - Clock::now()).count();
  return left <= 0 ? 0 : int(std::min<long long>(left, 1 << 30));
}

struct Pending {
  int32_t id;
  int socket;
};

// Shared by the process list, the accept and connection threads and queued tasks, so it lives on
// after a stop until the last of them lets go. Request ids start at 1, leaving 0 to mean that none
// was given.
struct Server {
  int32_t id = 0;
  int listener = -1;
  HttpRequestFn callback = nullptr;
  uint64_t user = 0;
  std::atomic<bool> stopping{false};
  std::atomic<int> connections{0};
  int32_t next_request = 1;
  std::vector<Pending> pending;
};

// One task thread serves all servers, so a callback or send that blocks delays the tasks queued
// behind it, whichever server they belong to.
struct Process {
  std::mutex lock;  // the server list, pending lists, request counters, the task queue
  std::condition_variable wake;
  std::deque<std::function<void()>> tasks;
  std::vector<std::shared_ptr<Server>> servers;
  int32_t next_server = 1;
};

Process& process() {
  // Lives as long as the process: the task thread never ends.
  static Process* p = [] {
    auto* made = new Process;
    std::thread([made] {
      for (;;) {
        std::function<void()> task;
        {
          std::unique_lock<std::mutex> held(made->lock);
          made->wake.wait(held, [made] { return !made->tasks.empty(); });
          task = std::move(made->tasks.front());
          made->tasks.pop_front();
        }
        // The lock is released by now: tasks take it themselves, and a callback may call
        // http_send_response, which takes it to queue. Holding it here would deadlock.
        task();
      }
    }).detach();
    return made;
  }();
  return *p;
}

void queue_task(std::function<void()> task) {
  Process& p = process();
  {
    std::lock_guard<std::mutex> held(p.lock);
    p.tasks.push_back(std::move(task));
  }
  p.wake.notify_one();
}

// The caller must hold the process lock. The returned pointer keeps the server alive after the
// lock is released.
std::shared_ptr<Server> find_server(int32_t id) {
  for (auto& s : process().servers)
    if (s->id == id) return s;
  return nullptr;
}

void set_error(char* error, size_t capacity, const char* text) {
  if (error && capacity > 0) std::snprintf(error, capacity, "%s", text);
}

const char* reason_of(int status) {
  switch (status) {
    case 200:
      return "OK";
    case 302:
      return "Found";
    case 303:
      return "See Other";
    case 400:
      return "Bad Request";
    case 404:
      return "Not Found";
    case 413:
      return "Payload Too Large";
    case 502:
      return "Bad Gateway";
    default:
      return "Status";
  }
}

// A JSON string of request bytes: bytes from 0x80 up are Latin-1 characters.
void append_string(std::string& json, const char* s, size_t n) {
  json.push_back('"');
  for (size_t i = 0; i < n; ++i) {
    unsigned char c = static_cast<unsigned char>(s[i]);
    if (c == '"' || c == '\\') {
      json.push_back('\\');
      json.push_back(char(c));
    } else if (c < 0x20) {
      char buf[8];
      std::snprintf(buf, sizeof buf, "\\u%04x", c);
      json += buf;
    } else if (c >= 0x80) {
      // Two-byte UTF-8 for 0x80 to 0xff: 0xe9 becomes 0xc3 (0xc0 | 3) and 0xa9 (0x80 | 0x29). A
      // character the client sent as two UTF-8 bytes therefore arrives as two characters.
      json.push_back(char(0xc0 | (c >> 6)));
      json.push_back(char(0x80 | (c & 0x3f)));
    } else {
      json.push_back(char(c));
    }
  }
  json.push_back('"');
}

bool iequals(const char* s, size_t n, const char* lower) {
  if (std::strlen(lower) != n) return false;
  for (size_t i = 0; i < n; ++i) {
    char c = s[i];
    if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
    if (c != lower[i]) return false;
  }
  return true;
}

void trim(const char*& s, size_t& n) {
  while (n > 0 && (*s == ' ' || *s == '\t')) ++s, --n;
  while (n > 0 && (s[n - 1] == ' ' || s[n - 1] == '\t')) --n;
}

void send_all(int socket, const std::string& text) {
  size_t at = 0;
  while (at < text.size()) {
    size_t piece = std::min<size_t>(text.size() - at, 1 << 20);
    // Without MSG_NOSIGNAL, writing to a client that has gone would raise SIGPIPE, which by
    // default ends the whole process. An error or timeout abandons the rest of the answer without
    // telling the caller.
    ssize_t n = send(socket, text.data() + at, piece, MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    at += size_t(n);
  }
  shutdown(socket, SHUT_WR);
}

// After the answer is sent: one thread reads and drops what each client still sends, until it
// closes or its bounds are reached, then closes it. Many drains wait at once in one poll, so a
// burst of answers never closes a socket with bytes unread.
struct Drain {
  int socket;
  Clock::time_point end;
  size_t dropped;
};

struct Drainer {
  std::mutex lock;
  std::vector<Drain> added;
  std::atomic<size_t> held{0};  // sockets added and not closed yet
  int wake = -1;                // a pipe's write end; its read end is polled
  int woken = -1;
};

Drainer& drainer() {
  // Lives as long as the process, as the task thread does.
  static Drainer* d = [] {
    auto* made = new Drainer;
    int fds[2];
    if (pipe2(fds, O_CLOEXEC | O_NONBLOCK) != 0) return made;
    made->woken = fds[0];
    made->wake = fds[1];
    std::thread([made] {
      std::vector<Drain> draining;
      std::vector<pollfd> polled;
      char piece[8192];
      for (;;) {
        {
          std::lock_guard<std::mutex> held(made->lock);
          for (const Drain& d : made->added) draining.push_back(d);
          made->added.clear();
        }
        Clock::time_point now = Clock::now();
        int wait = 1 << 30;
        // Slot 0 is the pipe, so draining[i] is at polled[i + 1]. With nothing to drain the wait
        // is -1, and the thread sleeps until the pipe has a byte.
        polled.assign(1, pollfd{made->woken, POLLIN, 0});
        for (const Drain& d : draining) {
          polled.push_back(pollfd{d.socket, POLLIN, 0});
          wait = std::min(wait, ms_until(d.end));
        }
        if (poll(polled.data(), polled.size(), draining.empty() ? -1 : wait) < 0 && errno != EINTR)
          continue;
        // Each byte is written after its socket was added, so emptying the pipe loses nothing: the
        // next round takes the added list first.
        if (polled[0].revents & POLLIN)
          while (read(made->woken, piece, sizeof piece) > 0) {
          }
        now = Clock::now();
        std::vector<Drain> kept;
        for (size_t i = 0; i < draining.size(); ++i) {
          Drain d = draining[i];
          bool done = now >= d.end;
          if (!done && (polled[i + 1].revents & (POLLIN | POLLHUP | POLLERR))) {
            // One read per socket and round, so a client that keeps sending cannot hold up the
            // others. At 8192 bytes a read, the limit of 1 << 20 is reached after 128 full reads.
            ssize_t n = recv(d.socket, piece, sizeof piece, MSG_DONTWAIT);
            if (n > 0) {
              d.dropped += size_t(n);
              done = d.dropped >= kDrainMost;
            } else if (n == 0 || (errno != EINTR && errno != EAGAIN)) {
              done = true;
            }
          }
          if (done) {
            close(d.socket);
            made->held.fetch_sub(1);
          } else {
            kept.push_back(d);
          }
        }
        draining.swap(kept);
      }
    }).detach();
    return made;
  }();
  return *d;
}

// Takes over the socket in every case; the caller must not use it afterwards. A place is reserved
// before the limit is tested: with 511 held the next socket gets in, with 512 it gives its place
// back and is closed at once.
void drain_and_close_later(int socket) {
  Drainer& d = drainer();
  bool taken = false;
  if (d.wake >= 0 && d.held.fetch_add(1) < kDrainsMost) {
    std::lock_guard<std::mutex> held(d.lock);
    d.added.push_back(Drain{socket, Clock::now() + kDrainTime, 0});
    taken = true;
  } else if (d.wake >= 0) {
    d.held.fetch_sub(1);
  }
  if (!taken) {
    close(socket);
    return;
  }
  // The pipe does not block. If it is full, a wake-up is already waiting in it, so the result of
  // the write can be ignored.
  char one = 1;
  (void)!write(d.wake, &one, 1);
}

// Waits until the socket has bytes or the deadline passes; false on the deadline or an error.
bool wait_readable(int socket, Clock::time_point deadline) {
  for (;;) {
    int left = ms_until(deadline);
    if (left == 0) return false;
    pollfd p{socket, POLLIN, 0};
    int ready = poll(&p, 1, left);
    if (ready < 0 && errno == EINTR) continue;
    return ready > 0;
  }
}

// Reads one request from the socket, head and body by one deadline.
bool read_request(int socket, Clock::time_point deadline, HttpHead& head, std::string& body,
                  bool& too_large) {
  std::string buf;
  size_t end = std::string::npos;
  char piece[8192];
  // The size is tested before each read, so the buffer can pass kHttpHeadMost by up to 8191 bytes.
  // The search covers the whole buffer each time, which finds a blank line split over two reads.
  while (buf.size() < kHttpHeadMost) {
    if (!wait_readable(socket, deadline)) return false;
    ssize_t n = recv(socket, piece, sizeof piece, 0);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    buf.append(piece, size_t(n));
    end = buf.find("\r\n\r\n");
    if (end != std::string::npos) break;
  }
  if (end == std::string::npos) return false;
  if (!http_parse_head(buf.data(), end + 4, head)) return false;
  // A body larger than is kept is refused whole rather than handed on cut short.
  if (head.content_length > int64_t(kHttpBodyMost)) {
    too_large = true;
    return false;
  }
  // Bytes that came with the head start the body: with a length of 10 and 4 bytes after the blank
  // line, 4 are copied here and the loop reads the other 6. Bytes past the stated length are left
  // out.
  size_t want = size_t(head.content_length);
  body.assign(buf, end + 4, std::min(want, buf.size() - end - 4));
  while (body.size() < want) {
    // The body falls under the same deadline as the head.
    if (!wait_readable(socket, deadline)) return false;
    ssize_t n = recv(socket, piece, std::min(sizeof piece, want - body.size()), 0);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    body.append(piece, size_t(n));
  }
  return true;
}

// Runs on the task thread. The socket is pending before the callback runs, so an answer given from
// inside the callback finds it. Once the server is stopping, the socket is closed without a
// callback.
void hand_over(const std::shared_ptr<Server>& server, int socket, std::string json,
               std::string body) {
  Process& p = process();
  int32_t id = 0;
  {
    std::lock_guard<std::mutex> held(p.lock);
    if (!server->stopping) {
      id = server->next_request++;
      server->pending.push_back({id, socket});
    }
  }
  if (id == 0) {
    close(socket);
    return;
  }
  // The text from http_parse_head has no braces, so the object becomes
  // {"request":1,"method":"GET",...}. It and the body last only for the call; a callback must copy
  // what it keeps.
  std::string full = "{\"request\":" + std::to_string(id) + "," + json + "}";
  server->callback(server->user, full.c_str(), full.size(),
                   reinterpret_cast<const uint8_t*>(body.data()), body.size());
}

void connection_thread(std::shared_ptr<Server> server, int socket, Clock::time_point accepted) {
  timeval tv{15, 0};
  setsockopt(socket, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
  // Stays with the socket for the answer, which the task thread sends: when a client stops
  // reading, a blocked send gives up after 15 seconds and the other tasks can go on.
  setsockopt(socket, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof tv);
  HttpHead head;
  std::string body;
  bool too_large = false;
  if (read_request(socket, accepted + kRequestTime, head, body, too_large)) {
    queue_task([server, socket, json = std::move(head.json), body = std::move(body)]() mutable {
      hand_over(server, socket, std::move(json), std::move(body));
    });
  } else if (too_large) {
    // Sent from here, since a refused request has no id and never reaches the callback. A timeout,
    // a broken connection or a malformed head gets no answer, only the close below.
    send_all(socket, http_response_text(413, nullptr, 0, nullptr, 0));
    drain_and_close_later(socket);
  } else {
    close(socket);
  }
  server->connections.fetch_sub(1);
}

void accept_thread(std::shared_ptr<Server> server) {
  for (;;) {
    int c = accept4(server->listener, nullptr, nullptr, SOCK_CLOEXEC);
    Clock::time_point accepted = Clock::now();
    if (c < 0) {
      // A stop sets the flag before it shuts the listener down, so the accept that fails because
      // of it ends the loop. After other errors, such as too many open files, the pause keeps the
      // loop from spinning.
      if (server->stopping) break;
      usleep(10000);
      continue;
    }
    if (server->stopping) {
      close(c);
      continue;
    }
    // A cap on connections at once: past it, new ones are closed unanswered.
    if (server->connections.fetch_add(1) >= kHttpConnectionsMost) {
      server->connections.fetch_sub(1);
      close(c);
      continue;
    }
    try {
      std::thread(connection_thread, server, c, accepted).detach();
    } catch (...) {
      server->connections.fetch_sub(1);
      close(c);
    }
  }
  // Closed only after the last accept, so the descriptor number cannot pass to another open file
  // while this thread still accepts on it.
  close(server->listener);
}

}  // namespace

// Writes out.json as it goes, so after false it may hold partial text and must not be used.
// Headers become pairs in the order received, as in [["Host","a"]]; lines without a colon, or with
// nothing before it, are skipped.
bool http_parse_head(const char* head, size_t length, HttpHead& out) {
  std::string_view text(head, length);
  size_t line_end = text.find("\r\n");
  if (line_end == std::string_view::npos) return false;
  std::string_view line = text.substr(0, line_end);
  size_t sp1 = line.find(' ');
  if (sp1 == std::string_view::npos) return false;
  size_t sp2 = line.find(' ', sp1 + 1);
  if (sp2 == std::string_view::npos) return false;
  std::string_view version = line.substr(sp2 + 1);
  if (version.size() < 8 || version.substr(0, 7) != "HTTP/1.") return false;
  out.json = "\"method\":";
  append_string(out.json, line.data(), sp1);
  out.json += ",\"path\":";
  append_string(out.json, line.data() + sp1 + 1, sp2 - sp1 - 1);
  out.json += ",\"headers\":[";
  out.content_length = 0;
  bool first = true;
  size_t at = line_end + 2;
  while (at < text.size()) {
    size_t e = text.find("\r\n", at);
    if (e == std::string_view::npos) e = text.size();
    std::string_view h = text.substr(at, e - at);
    at = e + 2;
    if (h.empty()) break;
    size_t colon = h.find(':');
    if (colon == std::string_view::npos || colon == 0) continue;
    const char* name = h.data();
    size_t name_n = colon;
    const char* value = h.data() + colon + 1;
    size_t value_n = h.size() - colon - 1;
    trim(name, name_n);
    trim(value, value_n);
    if (!first) out.json.push_back(',');
    first = false;
    out.json.push_back('[');
    append_string(out.json, name, name_n);
    out.json.push_back(',');
    append_string(out.json, value, value_n);
    out.json.push_back(']');
    if (iequals(name, name_n, "content-length")) {
      // Digits only: a sign, a blank or an overflow is not a length.
      if (value_n == 0 || value_n > 18) return false;
      int64_t v = 0;
      for (size_t i = 0; i < value_n; ++i) {
        if (value[i] < '0' || value[i] > '9') return false;
        v = v * 10 + (value[i] - '0');
      }
      out.content_length = v;
    }
  }
  out.json.push_back(']');
  return true;
}

std::string http_response_text(int status, const HttpPair* pairs, size_t pair_count,
                               const uint8_t* body, size_t body_length) {
  std::string out = "HTTP/1.1 " + std::to_string(status) + " " + reason_of(status) + "\r\n";
  for (size_t i = 0; i < pair_count; ++i) {
    const char* name = pairs[i].name;
    const char* value = pairs[i].value;
    if (!name || !value) continue;
    size_t n = std::strlen(name);
    if (iequals(name, n, "connection") || iequals(name, n, "transfer-encoding") ||
        iequals(name, n, "content-length") || iequals(name, n, "keep-alive"))
      continue;
    // Line breaks are dropped from names and values: "a\r\nb" goes out as "ab", so one pair cannot
    // become two header lines.
    for (size_t k = 0; k < n; ++k)
      if (name[k] != '\r' && name[k] != '\n') out.push_back(name[k]);
    out += ": ";
    for (const char* v = value; *v; ++v)
      if (*v != '\r' && *v != '\n') out.push_back(*v);
    out += "\r\n";
  }
  out += "Connection: close\r\nContent-Length: " + std::to_string(body_length) + "\r\n\r\n";
  if (body_length) out.append(reinterpret_cast<const char*>(body), body_length);
  return out;
}

// Only the two exact texts are accepted, so a name such as localhost is refused. Port 0 lets the
// system choose a free port, which getsockname reads back for port_out.
int32_t http_server_start(const char* address, int port, HttpRequestFn callback, uint64_t user,
                          int* port_out, char* error, size_t error_capacity) {
  process();
  bool v6;
  if (address && std::strcmp(address, "127.0.0.1") == 0) {
    v6 = false;
  } else if (address && std::strcmp(address, "::1") == 0) {
    v6 = true;
  } else {
    set_error(error, error_capacity, "not a loopback address");
    return 0;
  }
  if (port < 0 || port > 65535) {
    set_error(error, error_capacity, "no such port");
    return 0;
  }
  int fd = socket(v6 ? AF_INET6 : AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  auto fail = [&](int code) {
    char text[64];
    if (code == EADDRINUSE || code == EACCES)
      std::snprintf(text, sizeof text, "Address already in use");
    else
      std::snprintf(text, sizeof text, "socket error %d", code);
    set_error(error, error_capacity, text);
    if (fd >= 0) close(fd);
    return 0;
  };
  if (fd < 0) return fail(errno);
  // No SO_REUSEADDR: the port is this server's alone.
  int rc;
  if (v6) {
    int one = 1;
    setsockopt(fd, IPPROTO_IPV6, IPV6_V6ONLY, &one, sizeof one);
    sockaddr_in6 a{};
    a.sin6_family = AF_INET6;
    a.sin6_addr = in6addr_loopback;
    a.sin6_port = htons(uint16_t(port));
    rc = bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
  } else {
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = htons(uint16_t(port));
    rc = bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
  }
  if (rc != 0 || listen(fd, 16) != 0) return fail(errno);
  sockaddr_storage bound{};
  socklen_t len = sizeof bound;
  getsockname(fd, reinterpret_cast<sockaddr*>(&bound), &len);
  int got = v6 ? ntohs(reinterpret_cast<sockaddr_in6*>(&bound)->sin6_port)
               : ntohs(reinterpret_cast<sockaddr_in*>(&bound)->sin_port);
  if (port_out) *port_out = got;
  auto server = std::make_shared<Server>();
  server->listener = fd;
  server->callback = callback;
  server->user = user;
  Process& p = process();
  {
    std::lock_guard<std::mutex> held(p.lock);
    server->id = p.next_server++;
    p.servers.push_back(server);
  }
  try {
    std::thread(accept_thread, server).detach();
  } catch (...) {
    std::lock_guard<std::mutex> held(p.lock);
    std::erase(p.servers, server);
    close(fd);
    set_error(error, error_capacity, "no thread");
    return 0;
  }
  return server->id;
}

// The text is built before queueing, so the pairs and body need to last only for this call. The
// lookup and the send happen later on the task thread, which lets the callback itself call this.
void http_send_response(int32_t server_id, int32_t request, int status, const HttpPair* pairs,
                        size_t pair_count, const uint8_t* body, size_t body_length) {
  std::string text = http_response_text(status, pairs, pair_count, body, body_length);
  queue_task([server_id, request, text = std::move(text)] {
    Process& p = process();
    int socket = -1;
    {
      std::lock_guard<std::mutex> held(p.lock);
      auto server = find_server(server_id);
      if (!server) return;
      for (size_t i = 0; i < server->pending.size(); ++i) {
        // Taking the entry out of the list lets each request be answered once; a second answer, or
        // one for an unknown id, finds no socket and is dropped.
        if (server->pending[i].id == request) {
          socket = server->pending[i].socket;
          server->pending.erase(server->pending.begin() + long(i));
          break;
        }
      }
    }
    if (socket < 0) return;
    send_all(socket, text);
    drain_and_close_later(socket);
  });
}

// Takes effect in queue order, after the tasks queued before it. Once the server is off the list,
// later answers are dropped and a second stop returns early, so the last callback comes once.
// Requests still pending are closed unanswered.
void http_server_stop(int32_t server_id) {
  queue_task([server_id] {
    Process& p = process();
    std::shared_ptr<Server> server;
    std::vector<Pending> pending;
    {
      std::lock_guard<std::mutex> held(p.lock);
      server = find_server(server_id);
      if (!server) return;
      std::erase(p.servers, server);
      server->stopping.exchange(true);
      pending.swap(server->pending);
    }
    // Wakes the accept thread, which closes the listening socket as it ends.
    shutdown(server->listener, SHUT_RDWR);
    for (const Pending& q : pending) close(q.socket);
    server->callback(server->user, nullptr, 0, nullptr, 0);
  });
}

}  // namespace ulra::os
