// A thread that polls descriptors for another thread's loop, a turn at a time: `begin` hands it
// a set, `end` takes the set back with what was seen, stopping the poll if it still runs. A poll
// that ends by itself (a descriptor ready, the time out) calls `ready` on the polling thread, so
// that the loop asleep elsewhere is woken to take the turn back.
#pragma once

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <cerrno>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

namespace ulra::webview {

class PollTurns {
 public:
  explicit PollTurns(std::function<void()> ready) : ready_(std::move(ready)) {
    stop_fd_ = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    thread_ = std::thread([this] { loop(); });
  }
  ~PollTurns() {
    {
      std::lock_guard<std::mutex> held(lock_);
      quit_ = true;
    }
    cv_.notify_all();
    poke();
    thread_.join();
    if (stop_fd_ >= 0) ::close(stop_fd_);
  }
  PollTurns(const PollTurns&) = delete;
  PollTurns& operator=(const PollTurns&) = delete;

  void begin(std::vector<pollfd> fds, int timeout_ms) {
    {
      std::lock_guard<std::mutex> held(lock_);
      job_ = std::move(fds);
      timeout_ = timeout_ms;
      polling_ = true;
      done_ = false;
      stop_ = false;
    }
    cv_.notify_all();
  }

  // The set given to `begin`, its revents filled; empty when no turn was begun.
  std::vector<pollfd> end() {
    std::unique_lock<std::mutex> held(lock_);
    if (!polling_) return {};
    if (!done_) {
      stop_ = true;
      poke();
    }
    cv_.wait(held, [&] { return done_; });
    polling_ = false;
    return std::move(job_);
  }

 private:
  void poke() {
    uint64_t one = 1;
    ssize_t ignored = ::write(stop_fd_, &one, sizeof one);
    (void)ignored;
  }
  void drain() {
    uint64_t count;
    ssize_t ignored = ::read(stop_fd_, &count, sizeof count);
    (void)ignored;
  }

  void loop() {
    for (;;) {
      std::vector<pollfd> fds;
      int timeout = -1;
      {
        std::unique_lock<std::mutex> held(lock_);
        cv_.wait(held, [&] { return quit_ || (polling_ && !done_); });
        if (quit_) return;
        // The count of a stop asked for as a turn ended by itself is left over: it would end
        // this turn at once, unasked and with no wake, while the loop sleeps on it. What stops
        // this turn is `stop_`; its poke from here on ends the poll.
        drain();
        if (stop_) {
          done_ = true;
          cv_.notify_all();
          continue;
        }
        fds = job_;
        timeout = timeout_;
      }
      fds.push_back({stop_fd_, POLLIN, 0});
      int got = ::poll(fds.data(), fds.size(), timeout);
      while (got < 0 && errno == EINTR) got = ::poll(fds.data(), fds.size(), timeout);
      bool stopped;
      {
        std::lock_guard<std::mutex> held(lock_);
        for (size_t i = 0; i < job_.size(); ++i) job_[i].revents = fds[i].revents;
        done_ = true;
        stopped = stop_;
      }
      cv_.notify_all();
      if (!stopped && got >= 0) ready_();
    }
  }

  std::function<void()> ready_;
  std::thread thread_;
  std::mutex lock_;
  std::condition_variable cv_;
  std::vector<pollfd> job_;
  int timeout_ = -1;
  bool polling_ = false, done_ = false, stop_ = false, quit_ = false;
  int stop_fd_ = -1;
};

}  // namespace ulra::webview
