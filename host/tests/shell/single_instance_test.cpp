// The first process's side of the single-instance hand-over, without a window: every client has
// a deadline of its own, so silent connections, many or few, never keep a real second start
// waiting, and a flood of them still lets a new one be heard.
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <time.h>
#include <unistd.h>

#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "host/window/single_instance.h"

namespace {

double mono_ms() {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return double(ts.tv_sec) * 1000.0 + double(ts.tv_nsec) / 1e6;
}

int connect_to(const std::string& path) {
  int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_un a{};
  a.sun_family = AF_UNIX;
  std::strncpy(a.sun_path, path.c_str(), sizeof a.sun_path - 1);
  if (fd < 0 || connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
    if (fd >= 0) close(fd);
    return -1;
  }
  return fd;
}

// One byte within `ms`, or -1 when none came (0 at the end of the stream).
int read_byte(int fd, double ms) {
  pollfd p{fd, POLLIN, 0};
  if (poll(&p, 1, int(ms)) <= 0) return -1;
  char c = 0;
  ssize_t n = read(fd, &c, 1);
  return n == 1 ? static_cast<unsigned char>(c) : n == 0 ? 0 : -1;
}

// A second start's exchange: the ready byte, the header and the link, the answer.
bool hand_over(const std::string& path, const std::u16string& link, double ms) {
  int fd = connect_to(path);
  if (fd < 0) return false;
  bool ok = read_byte(fd, ms) == 'W';
  uint32_t header[2] = {ulra::os::kHandOverTag, uint32_t(link.size() * 2)};
  // A refused one may be closed while its link is still being sent. With no link nothing more
  // is sent, as a real start does: the first process may have answered and closed already, and
  // even an empty send then fails.
  ok = ok && send(fd, header, sizeof header, MSG_NOSIGNAL) == ssize_t(sizeof header) &&
       (link.empty() ||
        send(fd, link.data(), link.size() * 2, MSG_NOSIGNAL) == ssize_t(link.size() * 2)) &&
       read_byte(fd, ms) == 1;
  close(fd);
  return ok;
}

struct Delivered {
  std::mutex m;
  std::condition_variable cv;
  std::vector<std::u16string> links;
  bool wait_for(size_t n, double ms) {
    std::unique_lock<std::mutex> hold(m);
    return cv.wait_for(hold, std::chrono::milliseconds(int64_t(ms)),
                       [&] { return links.size() >= n; });
  }
};

TEST(SingleInstance, SilentConnectionsNeverHoldUpARealSecondStart) {
  char tmpl[] = "/tmp/single-instance-XXXXXX";
  std::string dir = mkdtemp(tmpl);
  std::string id = "hand-over-" + std::to_string(getpid());
  setenv("XDG_RUNTIME_DIR", dir.c_str(), 1);
  setenv("ULRA_APP_ID", id.c_str(), 1);
  unsetenv("ULRA_WINDOW");
  ASSERT_TRUE(ulra::os::single_instance());
  std::string path = ulra::os::single_instance_path(id);
  static Delivered delivered;
  ulra::os::serve_hand_overs([](std::optional<std::u16string> link) {
    std::lock_guard<std::mutex> hold(delivered.m);
    delivered.links.push_back(link.value_or(u"(none)"));
    delivered.cv.notify_all();
  });

  // Four connections that never say a word, one that stops half way through its header.
  std::vector<int> silent;
  for (int i = 0; i < 4; ++i) silent.push_back(connect_to(path));
  int half = connect_to(path);
  ASSERT_EQ(send(half, "NHL", 3, MSG_NOSIGNAL), 3);
  // A real start behind them is answered at once, not after their time.
  double t0 = mono_ms();
  EXPECT_TRUE(hand_over(path, u"glint://a", 2000));
  EXPECT_TRUE(delivered.wait_for(1, 2000));
  EXPECT_LT(mono_ms() - t0, 2000);
  // The silent ones are told they are ready, and let go once their own deadline passes.
  for (int fd : silent) {
    EXPECT_EQ(read_byte(fd, 2000), 'W');
    EXPECT_EQ(read_byte(fd, 6000), 0);
    close(fd);
  }
  EXPECT_EQ(read_byte(half, 2000), 'W');
  EXPECT_EQ(read_byte(half, 6000), 0);
  close(half);

  // A flood beyond what is kept at once: the oldest go first, and a new start is heard.
  std::vector<int> flood;
  for (int i = 0; i < 100; ++i) flood.push_back(connect_to(path));
  t0 = mono_ms();
  EXPECT_TRUE(hand_over(path, u"glint://b", 2000));
  EXPECT_TRUE(delivered.wait_for(2, 2000));
  EXPECT_LT(mono_ms() - t0, 2000);
  for (int fd : flood) close(fd);
  // A malformed hand-over delivers nothing; an empty one brings the window back without a link.
  EXPECT_FALSE(hand_over(path, std::u16string(ulra::os::kHandOverMostUnits + 1, u'x'), 2000));
  EXPECT_TRUE(hand_over(path, u"", 2000));
  ASSERT_TRUE(delivered.wait_for(3, 2000));
  std::lock_guard<std::mutex> hold(delivered.m);
  EXPECT_EQ(delivered.links, (std::vector<std::u16string>{u"glint://a", u"glint://b", u"(none)"}));
}

}  // namespace
