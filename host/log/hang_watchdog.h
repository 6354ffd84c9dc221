#pragma once
// The 5-second tick of the log writer: load and memory, and whether the window's thread has
// stopped coming back to its loop. A thread that stays away for 5 s while not waiting for input is
// hung: the tick logs it, the program's identity and samples of that thread's stack, and later how
// long the hang lasted.
#include <pthread.h>
#include <sys/types.h>

#include <atomic>
#include <functional>
#include <string>

namespace ulra::os {

// What the window's thread tells the watchdog; written by that thread only.
struct WindowBeat {
  std::atomic<bool> known{false};
  std::atomic<bool> waiting{false};  // blocked waiting for input: not hung
  std::atomic<double> turn_ms{0.0};  // monotonic ms when it last came back to its loop
  std::atomic<pid_t> tid{0};
  pthread_t thread{};
};

// The process's beat, for the run loop.
WindowBeat& window_beat();
// Marks the calling thread as the window's thread.
void window_beat_begin(WindowBeat& beat, double now_ms);

// Up to `most` return addresses of another thread of this process (at most 32 asked for); 0 when
// it cannot be sampled (the caller's own thread, no such thread, no answer within 200 ms).
int dump_thread_stack(pthread_t thread, void** frames, int most);

// "win: hang stack #N: <loc>[(name)] ..." in at most 2048 bytes.
std::string print_stack_frames(int sample, void* const* frames, int count);

// "win: hang stacks: exe=... build=... size=0x... tid=..." for the program's own image.
std::string print_module_identity(pid_t tid);

class HangWatchdog {
 public:
  using Sink = std::function<void(int kind, const std::string& line)>;
  HangWatchdog(Sink sink, WindowBeat& beat, std::function<bool()> perf_on,
               std::function<double()> now_ms = nullptr, double hang_ms = 5000.0);
  void tick();

 private:
  Sink sink_;
  WindowBeat& beat_;
  std::function<bool()> perf_on_;
  std::function<double()> now_;
  double hang_ms_;
  double last_cpu_ = -1.0;
  double last_tick_ = 0.0;
  double hang_start_ = 0.0;
  int hang_count_ = 0;
};

double process_cpu_ms();
double process_private_bytes();

}  // namespace ulra::os
