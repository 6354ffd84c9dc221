// The network route watch: a netlink socket says when routes or addresses change; the check on
// the window's thread works out the route to the outside and reports a change of it.
#include <arpa/inet.h>
#include <ifaddrs.h>
#include <linux/netlink.h>
#include <linux/rtnetlink.h>
#include <net/if.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <thread>

#include "host/window/shell.h"

namespace ulra::os {

namespace {

// The route to a public address: only computed (a UDP connect sends nothing).
std::string route_key_now() {
  int fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return {};
  sockaddr_in to{};
  to.sin_family = AF_INET;
  to.sin_port = htons(53);
  inet_pton(AF_INET, "1.1.1.1", &to.sin_addr);
  sockaddr_in from{};
  socklen_t len = sizeof from;
  // Connecting makes the kernel choose a source address for the route, and getsockname reads it
  // back. With no route connect fails, and the empty key says so.
  bool ok = connect(fd, reinterpret_cast<sockaddr*>(&to), sizeof to) == 0 &&
            getsockname(fd, reinterpret_cast<sockaddr*>(&from), &len) == 0;
  close(fd);
  if (!ok) return {};
  unsigned index = 0;
  ifaddrs* list = nullptr;
  if (getifaddrs(&list) == 0) {
    for (ifaddrs* a = list; a; a = a->ifa_next) {
      if (!a->ifa_addr || a->ifa_addr->sa_family != AF_INET) continue;
      // The interface is the one holding the source address; index stays 0 when none matches.
      if (reinterpret_cast<sockaddr_in*>(a->ifa_addr)->sin_addr.s_addr == from.sin_addr.s_addr) {
        index = if_nametoindex(a->ifa_name);
        break;
      }
    }
    freeifaddrs(list);
  }
  // s_addr is in network byte order, so b[0] is the first octet on any machine. The longest key is
  // 26 characters and fits.
  const unsigned char* b = reinterpret_cast<const unsigned char*>(&from.sin_addr.s_addr);
  char key[64];
  std::snprintf(key, sizeof key, "%u/%u.%u.%u.%u", index, b[0], b[1], b[2], b[3]);
  return key;
}

}  // namespace

void Shell::route_check() {
  std::string key = route_key_now();
  // An empty key while offline keeps the stored one: A, none, A reports nothing, while A, none, B
  // reports B once. A start without a network stores the empty key, so the first route found
  // counts as a change.
  bool changed = route_stored_ && !key.empty() && key != route_key_;
  if (!key.empty() || !route_stored_) {
    route_key_ = key;
    route_stored_ = true;
  }
  if (changed) {
    std::printf("win: network now %s\n", key.c_str());
    std::fflush(stdout);
    post_system_event("{\"network\":true}");
  }
}

void Shell::start_route_watch() {
  // Stores the starting route before any message can come, so later checks have something to
  // compare with.
  route_check();
  int fd = socket(AF_NETLINK, SOCK_RAW | SOCK_CLOEXEC, NETLINK_ROUTE);
  if (fd < 0) return;
  sockaddr_nl addr{};
  addr.nl_family = AF_NETLINK;
  addr.nl_groups = RTMGRP_IPV4_ROUTE | RTMGRP_IPV6_ROUTE | RTMGRP_IPV4_IFADDR | RTMGRP_LINK;
  if (bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
    close(fd);
    return;
  }
  std::thread([this, fd] {
    char buf[8192];
    for (;;) {
      ssize_t n = recv(fd, buf, sizeof buf, 0);
      if (n < 0 && errno == EINTR) continue;
      if (n < 0 && errno == ENOBUFS) continue;
      if (n <= 0) break;
      // What the netlink message says is not read. It only prompts route_check on the window's
      // thread, which compares keys without a lock.
      post_private({kWmApp + 2});
    }
    close(fd);
  }).detach();
}

}  // namespace ulra::os
