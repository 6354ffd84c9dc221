/*
 * Runs one detached thread per message bus, which takes turns between queued jobs, incoming bus
 * messages and sleeping in poll. post queues a job under the state's lock and writes an eventfd to
 * end the sleep; run_and_wait adds a wait with a time limit on top of post. Signal handlers that
 * jobs register run on the same thread, inside sd_bus_process. Once the connection is lost the
 * thread ends and later posts answer false.
 */
#include "host/desktop/bus.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <systemd/sd-bus.h>
#include <unistd.h>

#include <atomic>
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <thread>

namespace ulra::os {

struct BusThread::State {
  std::mutex lock;
  std::condition_variable ready;
  // started means the connection attempt is over, whatever its result; opened means jobs are
  // accepted, and falls back to false when the bus is lost.
  bool started = false, opened = false;
  sd_bus* bus = nullptr;
  int wake = -1;
  std::deque<std::function<void(sd_bus*)>> work;
};

BusThread::BusThread(bool system_bus) : s_(new State) {
  State* s = s_;
  std::thread([s, system_bus] {
    sd_bus* bus = nullptr;
    int r = system_bus ? sd_bus_open_system(&bus) : sd_bus_open_user(&bus);
    int wake = r >= 0 ? eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK) : -1;
    {
      std::lock_guard<std::mutex> g(s->lock);
      s->started = true;
      s->opened = r >= 0 && wake >= 0;
      // A service that takes a call but never answers must not hold a caller for long.
      if (s->opened) sd_bus_set_method_call_timeout(bus, 1000000);
      s->bus = s->opened ? bus : nullptr;
      s->wake = wake;
    }
    s->ready.notify_all();
    if (!s->opened) {
      if (bus) sd_bus_unref(bus);
      return;
    }
    for (;;) {
      for (;;) {
        std::function<void(sd_bus*)> job;
        {
          std::lock_guard<std::mutex> g(s->lock);
          if (s->work.empty()) break;
          job = std::move(s->work.front());
          s->work.pop_front();
        }
        job(bus);
      }
      int n;
      // Handles messages until none is left, since poll would not report those sd-bus has already
      // read into its own queue.
      while ((n = sd_bus_process(bus, nullptr)) > 0) {
      }
      if (n < 0) {
        // The bus went away: what is queued and what comes later is dropped.
        std::lock_guard<std::mutex> g(s->lock);
        s->opened = false;
        s->work.clear();
        return;
      }
      // sd-bus gives an absolute monotonic deadline in microseconds, or UINT64_MAX for none.
      // Rounding up avoids waking too early and spinning: 2500 µs ahead gives 2500 / 1000 + 1 = 3
      // ms.
      uint64_t usec = UINT64_MAX;
      sd_bus_get_timeout(bus, &usec);
      int timeout = -1;
      if (usec != UINT64_MAX) {
        struct timespec ts {};
        clock_gettime(CLOCK_MONOTONIC, &ts);
        uint64_t now = uint64_t(ts.tv_sec) * 1000000 + uint64_t(ts.tv_nsec) / 1000;
        timeout =
            usec <= now ? 0 : static_cast<int>(std::min<uint64_t>((usec - now) / 1000 + 1, 60000));
      }
      pollfd p[2] = {{sd_bus_get_fd(bus), static_cast<short>(sd_bus_get_events(bus)), 0},
                     {wake, POLLIN, 0}};
      poll(p, 2, timeout);
      // Resets the eventfd, or the next poll would return at once. It is non-blocking, so this
      // read also returns when the bus ended the sleep.
      uint64_t v;
      (void)!read(wake, &v, sizeof v);
    }
  }).detach();
  std::unique_lock<std::mutex> g(s->lock);
  s->ready.wait(g, [s] { return s->started; });
}

BusThread& BusThread::session() {
  static BusThread* b = new BusThread(false);  // lives with the process
  return *b;
}

BusThread& BusThread::system() {
  static BusThread* b = new BusThread(true);
  return *b;
}

bool BusThread::post(std::function<void(sd_bus*)> work) {
  std::lock_guard<std::mutex> g(s_->lock);
  if (!s_->opened) return false;
  s_->work.push_back(std::move(work));
  uint64_t one = 1;
  (void)!write(s_->wake, &one, sizeof one);
  return true;
}

// After a timeout the work may still run later, so it must own what it uses and hold no references
// to the caller's stack. Called from the bus thread itself, it would wait out wait_ms, because the
// job cannot start before the caller returns.
bool BusThread::run_and_wait(std::function<void(sd_bus*)> work, int wait_ms) {
  auto done = std::make_shared<std::pair<std::mutex, std::condition_variable>>();
  auto flag = std::make_shared<bool>(false);
  bool posted = post([work = std::move(work), done, flag](sd_bus* bus) {
    work(bus);
    std::lock_guard<std::mutex> g(done->first);
    *flag = true;
    done->second.notify_all();
  });
  if (!posted) return false;
  std::unique_lock<std::mutex> g(done->first);
  return done->second.wait_for(g, std::chrono::milliseconds(wait_ms), [&] { return *flag; });
}

bool show_in_file_manager(const std::string& uri) {
  auto ok = std::make_shared<std::atomic<bool>>(false);
  BusThread::session().run_and_wait(
      [uri, ok](sd_bus* bus) {
        sd_bus_message* m = nullptr;
        sd_bus_message* reply = nullptr;
        sd_bus_error err = SD_BUS_ERROR_NULL;
        if (sd_bus_message_new_method_call(bus, &m, "org.freedesktop.FileManager1",
                                           "/org/freedesktop/FileManager1",
                                           "org.freedesktop.FileManager1", "ShowItems") >= 0 &&
            sd_bus_message_append(m, "ass", 1, uri.c_str(), "") >= 0)
          *ok = sd_bus_call(bus, m, 2000000, &err, &reply) >= 0;
        sd_bus_error_free(&err);
        sd_bus_message_unref(reply);
        sd_bus_message_unref(m);
      },
      2500);
  return *ok;
}

}  // namespace ulra::os
