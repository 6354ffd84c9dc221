// The loopback server on 127.0.0.1: requests as JSON, answers, and what it refuses.
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "host/net/http_server.h"
#include "host/tests/net/http_client.h"

namespace ulra::os {
namespace {

using namespace ulra::os::testing;

struct Seen {
  std::mutex lock;
  std::condition_variable cv;
  std::vector<std::string> json;
  std::vector<size_t> body_sizes;
  std::string last_body;
  int stops = 0;
  int32_t server = 0;
};

// Answers every request but /hold, with pairs the server must filter.
void record(uint64_t user, const char* json, size_t n, const uint8_t* body, size_t body_n) {
  Seen& s = *reinterpret_cast<Seen*>(user);
  std::string text = json ? std::string(json, n) : "";
  {
    std::lock_guard<std::mutex> held(s.lock);
    if (!json) {
      ++s.stops;
    } else {
      s.json.push_back(text);
      s.body_sizes.push_back(body_n);
      s.last_body.assign(reinterpret_cast<const char*>(body), body_n);
    }
    // Under the lock: the waiter may end the test, and destroy `s`, as soon as it sees the stop.
    s.cv.notify_all();
  }
  if (!json || text.find("/hold") != std::string::npos) return;
  int id = std::stoi(text.substr(11));
  HttpPair pairs[] = {{"Content-Length", "999"},
                      {"connection", "keep-alive"},
                      {"X-Note", "one\r\nSet-Cookie: two"},
                      {nullptr, "none"},
                      {"Cache-Control", "no-store"}};
  const uint8_t body_out[] = {'o', 'k'};
  if (text.find("/big") != std::string::npos) {
    std::string big(300000, 'z');
    http_send_response(s.server, id, 200, nullptr, 0, reinterpret_cast<const uint8_t*>(big.data()),
                       big.size());
    return;
  }
  http_send_response(s.server, id, 200, pairs, 5, body_out, 2);
}

// A client whose small receive buffer keeps most of a large answer in the server's queue.
int connect_small(int port) {
  int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  int small = 4096;
  setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &small, sizeof small);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  a.sin_port = htons(uint16_t(port));
  if (connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
    close(fd);
    return -1;
  }
  return fd;
}

class HttpServer : public ::testing::Test {
 protected:
  void SetUp() override {
    char error[64] = "";
    seen.server = http_server_start("127.0.0.1", 0, record, reinterpret_cast<uint64_t>(&seen),
                                    &port, error, sizeof error);
    ASSERT_GT(seen.server, 0) << error;
    ASSERT_GT(port, 0);
  }
  void TearDown() override {
    http_server_stop(seen.server);
    std::unique_lock<std::mutex> held(seen.lock);
    seen.cv.wait_for(held, std::chrono::seconds(5), [&] { return seen.stops > 0; });
  }
  size_t requests() {
    std::lock_guard<std::mutex> held(seen.lock);
    return seen.json.size();
  }
  Seen seen;
  int port = 0;
};

TEST_F(HttpServer, HandsOverTheRequestAsJsonAndAnswers) {
  std::string answer = http_exchange(port,
                                     "GET /cb?code=1 HTTP/1.1\r\n"
                                     "  Host \t:  127.0.0.1:5000 \r\n"
                                     "no colon here\r\n"
                                     ": no name\r\n"
                                     "X-Name: Ren\xe9\r\n"
                                     "Quote: a\"b\\c\x01\r\n"
                                     "\r\n");
  ASSERT_EQ(requests(), 1u);
  EXPECT_EQ(
      seen.json[0],
      "{\"request\":1,\"method\":\"GET\",\"path\":\"/cb?code=1\",\"headers\":[[\"Host\","
      "\"127.0.0.1:5000\"],[\"X-Name\",\"Ren\xc3\xa9\"],[\"Quote\",\"a\\\"b\\\\c\\u0001\"]]}");
  EXPECT_EQ(seen.body_sizes[0], 0u);
  EXPECT_EQ(answer,
            "HTTP/1.1 200 OK\r\nX-Note: oneSet-Cookie: two\r\nCache-Control: no-store\r\n"
            "Connection: close\r\nContent-Length: 2\r\n\r\nok");
  // The next request of the same server counts on.
  int fd = connect_local(port);
  send_text(fd, "POST /x HTTP/1.0\r\nContent-Length: 11\r\n\r\nhello");
  shutdown(fd, SHUT_WR);  // the body ends short of its length: dropped
  EXPECT_EQ(read_all(fd), "");
  close(fd);
  ASSERT_EQ(requests(), 1u);
  fd = connect_local(port);
  send_text(fd, "POST /x HTTP/1.0\r\nContent-Length: 11\r\n\r\nhello");
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  send_text(fd, " worldIGNORED");
  std::string second = read_all(fd);
  close(fd);
  ASSERT_EQ(requests(), 2u);
  EXPECT_EQ(seen.json[1].substr(0, 13), "{\"request\":2,");
  EXPECT_EQ(seen.last_body, "hello world");
  EXPECT_EQ(second.substr(0, 15), "HTTP/1.1 200 OK");
}

TEST_F(HttpServer, DropsMalformedRequestsUnanswered) {
  const char* bad[] = {
      "GET /cb\r\n\r\n",                               // no version
      "GET /cb HTTP/2\r\n\r\n",                        // not HTTP/1.x
      "GARBAGE\r\n\r\n",                               // no spaces
      "GET / HTTP/1.1\r\nContent-Length: -1\r\n\r\n",  // a negative length
      "GET / HTTP/1.1\r\nContent-Length: 1x\r\n\r\n",  // not a number
      "GET / HTTP/1.1\r\nContent-Length: 99999999999999999999\r\n\r\n",
  };
  for (const char* r : bad) EXPECT_EQ(http_exchange(port, r), "") << r;
  // A head that never ends within 64 KiB.
  EXPECT_EQ(http_exchange(port, "GET / HTTP/1.1\r\nX: " + std::string(70000, 'a')), "");
  EXPECT_EQ(requests(), 0u);
}

TEST_F(HttpServer, RefusesABodyTooLargeToKeep) {
  // Over the kept size: answered 413 at once, never handed on cut short.
  int fd = connect_local(port);
  send_text(fd, "POST /up HTTP/1.1\r\nContent-Length: 2000000\r\n\r\n" + std::string(1000, 'b'));
  std::string answer = read_all(fd);
  close(fd);
  EXPECT_EQ(answer.substr(0, 30), "HTTP/1.1 413 Payload Too Large");
  EXPECT_EQ(requests(), 0u);
  // Exactly the kept size is taken whole.
  std::string body(kHttpBodyMost, 'c');
  answer = http_exchange(port, "POST /up HTTP/1.1\r\nContent-Length: 1000000\r\n\r\n" + body);
  ASSERT_EQ(requests(), 1u);
  EXPECT_EQ(seen.body_sizes[0], kHttpBodyMost);
}

TEST_F(HttpServer, CapsConnectionsAtOnce) {
  std::vector<int> idle;
  for (int i = 0; i < kHttpConnectionsMost; ++i) idle.push_back(connect_local(port));
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  // One more is closed at once, unanswered.
  int extra = connect_local(port);
  auto t0 = std::chrono::steady_clock::now();
  EXPECT_EQ(read_all(extra, 3000), "");
  EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::seconds(2));
  close(extra);
  for (int fd : idle) close(fd);
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  EXPECT_EQ(http_exchange(port, "GET / HTTP/1.1\r\n\r\n").substr(0, 15), "HTTP/1.1 200 OK");
}

// Bytes a client sends past its body, or past a refused head, are read and dropped before the
// close: left unread, the close resets the connection and the client loses the answer's end.
// The client's small receive buffer keeps most of the answer in the server's queue at its close.
TEST_F(HttpServer, BytesAfterTheRequestDoNotCutTheAnswer) {
  const std::string stray = "stray bytes after the body.\n";
  const std::string big_answer_head =
      "HTTP/1.1 200 OK\r\nConnection: close\r\nContent-Length: 300000\r\n\r\n";
  for (int turn = 0; turn < 3; ++turn) {
    int fd = connect_small(port);
    ASSERT_GE(fd, 0);
    send_text(fd, "POST /big HTTP/1.1\r\nContent-Length: 300000\r\n\r\n" +
                      std::string(300000, 'b') + stray);
    std::string answer = read_all(fd);
    close(fd);
    EXPECT_EQ(answer.size(), big_answer_head.size() + 300000) << "turn " << turn;
    EXPECT_EQ(answer.substr(0, big_answer_head.size()), big_answer_head);
  }
  // A refused head with its body still coming: the 413 arrives whole.
  int fd = connect_local(port);
  send_text(fd, "POST /up HTTP/1.1\r\nContent-Length: 2000000\r\n\r\n");
  std::thread more([fd] { send_text(fd, std::string(200000, 'b')); });
  std::string answer = read_all(fd);
  more.join();
  close(fd);
  EXPECT_EQ(answer,
            "HTTP/1.1 413 Payload Too Large\r\nConnection: close\r\nContent-Length: 0\r\n\r\n");
}

// The request head has one deadline from the accept: a client that sends a byte now and then
// loses its connection when the deadline passes, and its slot with it.
TEST_F(HttpServer, TheHeadHasOneDeadlineFromTheAccept) {
  int fd = connect_local(port);
  const std::string request = "GET /slow HTTP/1.1\r\n\r\n";
  bool closed = false;
  std::string got;
  // A byte every 2 s: each read is well within a per-read time-out, the whole head is not.
  for (size_t i = 0; i < request.size() && !closed; ++i) {
    send_text(fd, request.substr(i, 1));
    pollfd p{fd, POLLIN, 0};
    if (poll(&p, 1, 2000) > 0) {
      char c[256];
      ssize_t n = recv(fd, c, sizeof c, 0);
      if (n > 0) got.append(c, size_t(n));
      closed = true;
    }
  }
  close(fd);
  EXPECT_TRUE(closed);
  EXPECT_EQ(got, "");
  EXPECT_EQ(requests(), 0u);
}

// The body falls under the request's one deadline too: clients that send a whole head and then
// their body a byte now and then hold every slot only until it passes, and the server answers
// again.
TEST_F(HttpServer, ABodyThatTricklesInLosesItsSlotAtTheDeadline) {
  std::vector<int> slow;
  for (int i = 0; i < kHttpConnectionsMost; ++i) {
    int fd = connect_local(port);
    ASSERT_GE(fd, 0);
    send_text(fd, "POST /slow HTTP/1.1\r\nContent-Length: 100\r\n\r\nb");
    slow.push_back(fd);
  }
  std::atomic<bool> stop{false};
  std::thread trickle([&] {
    while (!stop) {
      for (int fd : slow) send_text(fd, "b");
      for (int i = 0; i < 20 && !stop; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
  });
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  EXPECT_EQ(http_exchange(port, "GET / HTTP/1.1\r\n\r\n"), "") << "a slot was free";
  auto t0 = std::chrono::steady_clock::now();
  bool answered = false;
  while (!answered && std::chrono::steady_clock::now() - t0 < std::chrono::seconds(20)) {
    answered = http_exchange(port, "GET / HTTP/1.1\r\n\r\n").rfind("HTTP/1.1 200 OK", 0) == 0;
    if (!answered) std::this_thread::sleep_for(std::chrono::milliseconds(250));
  }
  stop = true;
  trickle.join();
  for (int fd : slow) close(fd);
  EXPECT_TRUE(answered) << "the trickling bodies held every slot past the deadline";
  EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::seconds(17));
  EXPECT_EQ(requests(), 1u);
}

// Many answers at once are each drained before the close: however many clients still send a
// few bytes after their request (as a browser may), none of them loses the end of its answer to
// a reset. Each client's small receive buffer keeps most of its answer in the server's queue.
TEST_F(HttpServer, ManyAnswersAtOnceAreAllDrainedBeforeTheClose) {
  const std::string head = "HTTP/1.1 200 OK\r\nConnection: close\r\nContent-Length: 300000\r\n\r\n";
  const int clients = 3 * kHttpConnectionsMost;
  std::vector<std::string> answers(clients);
  std::vector<std::thread> readers;
  for (int i = 0; i < clients; ++i) {
    int fd = connect_small(port);
    ASSERT_GE(fd, 0);
    send_text(fd, "POST /big HTTP/1.1\r\nContent-Length: 10\r\n\r\n0123456789");
    // The stray bytes come once the request is read, while the answer is on its way.
    readers.emplace_back([&answers, fd, i] {
      std::this_thread::sleep_for(std::chrono::milliseconds(150));
      send_text(fd, "stray bytes after the request\n");
      answers[i] = read_all(fd);
      close(fd);
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(3));
  }
  for (auto& r : readers) r.join();
  int whole = 0;
  for (int i = 0; i < clients; ++i) {
    bool ok = answers[i].size() == head.size() + 300000 && answers[i].rfind(head, 0) == 0;
    whole += ok;
    if (!ok) ADD_FAILURE() << "answer " << i << ": " << answers[i].size() << " bytes";
  }
  EXPECT_EQ(whole, clients);
}

TEST_F(HttpServer, StopClosesUnansweredRequestsAndCallsOnce) {
  int fd = connect_local(port);
  send_text(fd, "GET /hold HTTP/1.1\r\n\r\n");
  {
    std::unique_lock<std::mutex> held(seen.lock);
    ASSERT_TRUE(
        seen.cv.wait_for(held, std::chrono::seconds(5), [&] { return !seen.json.empty(); }));
  }
  http_server_stop(seen.server);
  EXPECT_EQ(read_all(fd), "");
  close(fd);
  {
    std::unique_lock<std::mutex> held(seen.lock);
    seen.cv.wait_for(held, std::chrono::seconds(5), [&] { return seen.stops > 0; });
    EXPECT_EQ(seen.stops, 1);
  }
  // Stopping again, and answering a request of a stopped server, do nothing.
  http_send_response(seen.server, 1, 200, nullptr, 0, nullptr, 0);
  EXPECT_EQ(connect_local(port), -1);
}

TEST(HttpServerStart, RefusesWhatIsNotLoopbackOrTaken) {
  char error[64];
  int port = 0;
  EXPECT_EQ(http_server_start("localhost", 0, record, 0, &port, error, sizeof error), 0);
  EXPECT_STREQ(error, "not a loopback address");
  EXPECT_EQ(http_server_start("0.0.0.0", 0, record, 0, &port, error, sizeof error), 0);
  EXPECT_STREQ(error, "not a loopback address");
  EXPECT_EQ(http_server_start("127.0.0.1", 70000, record, 0, &port, error, sizeof error), 0);
  EXPECT_STREQ(error, "no such port");
  Seen seen;
  seen.server = http_server_start("127.0.0.1", 0, record, reinterpret_cast<uint64_t>(&seen), &port,
                                  error, sizeof error);
  ASSERT_GT(seen.server, 0);
  int again = 0;
  EXPECT_EQ(http_server_start("127.0.0.1", port, record, 0, &again, error, sizeof error), 0);
  EXPECT_STREQ(error, "Address already in use");
  http_server_stop(seen.server);
  std::unique_lock<std::mutex> held(seen.lock);
  seen.cv.wait_for(held, std::chrono::seconds(5), [&] { return seen.stops > 0; });
}

}  // namespace
}  // namespace ulra::os
