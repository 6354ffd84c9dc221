// Any bytes as what a second start hands over through the single-instance socket: the first
// process takes a link of an even byte count within the cap, or nothing, and never waits on a
// peer that ended. The served side is this file's own, reached through its source.
#include "host/window/single_instance.cpp"

#include <sys/socket.h>

#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  int fds[2];
  if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds) != 0) return 0;
  // The whole hand-over is written first, then the peer's end is shut: the served side reads
  // what came and an end of file after it.
  if (size > 0 && ::write(fds[1], data, size) != ssize_t(size)) {
    ::close(fds[0]);
    ::close(fds[1]);
    return 0;
  }
  ::shutdown(fds[1], SHUT_WR);
  int delivered = 0;
  ulra::os::serve_one(fds[0], [&](std::optional<std::u16string> link) {
    ++delivered;
    if (link && (link->empty() || link->size() > ulra::os::kHandOverMostUnits)) std::abort();
  });
  if (delivered > 1) std::abort();
  ::close(fds[0]);
  ::close(fds[1]);
  return 0;
}
