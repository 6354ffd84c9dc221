/*
 * Notices when the window's thread has stopped turning and logs where it stands. That thread
 * registers itself with window_beat_begin; HangWatchdog::tick, which has to run on another thread
 * to get a stack, compares the age of the last turn with the limit and reports the start and end
 * of a hang once each. For a stack it signals the hung thread, whose handler writes its own frames
 * into one shared buffer while dump_thread_stack waits. The printers turn frames into offsets
 * within their modules and name the program's build.
 */
#include "host/log/hang_watchdog.h"

#include <dlfcn.h>
#include <elf.h>
#include <execinfo.h>
#include <link.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <thread>

namespace ulra::os {

namespace {

double watchdog_mono_ms() {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<double>(ts.tv_sec) * 1000.0 + static_cast<double>(ts.tv_nsec) / 1e6;
}

// The sampled thread writes its own stack here from a signal handler.
constexpr int kSampleMost = 40;
// One buffer serves all samples, so calls of dump_thread_stack must not overlap. It is plain
// memory: the reader touches it only after g_sample_state has become 2, which the handler stores
// last.
void* g_sample[kSampleMost];
std::atomic<int> g_sample_count{0};
std::atomic<int> g_sample_state{0};  // 1 asked, 2 written

// SIGRTMIN is a run-time value in glibc, so this cannot be a constant.
int sample_signal() { return SIGRTMIN + 4; }

void on_sample_signal(int) {
  // The signal may land between a failed call and the code that looks at errno, so errno is put
  // back at the end.
  int saved = errno;
  // A signal handled after the wait was given up finds 0 here and leaves the buffer alone.
  if (g_sample_state.load() == 1) {
    g_sample_count = backtrace(g_sample, kSampleMost);
    g_sample_state = 2;
  }
  errno = saved;
}

std::once_flag g_installed;

// Has to run before the signal is first sent: the default action of a real-time signal ends the
// process.
void install_sampler() {
  std::call_once(g_installed, [] {
    // backtrace loads its unwinder on first use; that must not happen inside the handler.
    void* warm[2];
    backtrace(warm, 2);
    struct sigaction sa {};
    sa.sa_handler = on_sample_signal;
    sa.sa_flags = SA_RESTART;
    sigemptyset(&sa.sa_mask);
    sigaction(sample_signal(), &sa, nullptr);
  });
}

const char* base_name(const char* path) {
  const char* slash = std::strrchr(path, '/');
  return slash ? slash + 1 : path;
}

void* own_image_base() {
  Dl_info info{};
  if (dladdr(reinterpret_cast<void*>(&own_image_base), &info) && info.dli_fbase)
    return info.dli_fbase;
  return nullptr;
}

std::string exe_identity() {
  char path[4096];
  // readlink adds no NUL, hence the byte kept free and the terminator set by hand.
  ssize_t n = readlink("/proc/self/exe", path, sizeof path - 1);
  if (n <= 0) return "?";
  path[n] = '\0';
  std::string name = base_name(path);
  if (name.size() > 127) name.resize(127);
  return name;
}

struct ImageFacts {
  std::string build_id;
  unsigned long size = 0;
  bool found = false;
};

int image_facts_of(dl_phdr_info* info, size_t, void* data) {
  auto* facts = static_cast<ImageFacts*>(data);
  // The first object is the program itself.
  uintptr_t low = UINTPTR_MAX, high = 0;
  for (int i = 0; i < info->dlpi_phnum; ++i) {
    const ElfW(Phdr)& ph = info->dlpi_phdr[i];
    if (ph.p_type == PT_LOAD) {
      // The size spans from the lowest segment start to the highest end, gaps included: 0x0 to
      // 0x1000 and 0x3000 to 0x3800 give 0x3800.
      low = std::min<uintptr_t>(low, ph.p_vaddr);
      high = std::max<uintptr_t>(high, ph.p_vaddr + ph.p_memsz);
    } else if (ph.p_type == PT_NOTE && facts->build_id.empty()) {
      const char* p = reinterpret_cast<const char*>(info->dlpi_addr + ph.p_vaddr);
      const char* end = p + ph.p_memsz;
      while (p + sizeof(ElfW(Nhdr)) <= end) {
        const auto* nh = reinterpret_cast<const ElfW(Nhdr)*>(p);
        const char* name = p + sizeof(ElfW(Nhdr));
        // Name and descriptor are each padded to four bytes: a 4-byte name and a 20-byte id make a
        // note of 12 + 4 + 20 = 36 bytes.
        const unsigned char* desc =
            reinterpret_cast<const unsigned char*>(name + ((nh->n_namesz + 3) & ~3u));
        if (nh->n_type == NT_GNU_BUILD_ID && nh->n_namesz == 4 &&
            std::memcmp(name, "GNU", 4) == 0) {
          for (unsigned k = 0; k < nh->n_descsz && k < 40; ++k) {
            char hex[3];
            std::snprintf(hex, sizeof hex, "%02x", desc[k]);
            facts->build_id += hex;
          }
          break;
        }
        p = reinterpret_cast<const char*>(desc) + ((nh->n_descsz + 3) & ~3u);
      }
    }
  }
  if (high > low) facts->size = static_cast<unsigned long>(high - low);
  facts->found = true;
  // A non-zero result ends dl_iterate_phdr, so no later library overwrites these facts.
  return 1;
}

}  // namespace

WindowBeat& window_beat() {
  static WindowBeat beat;
  return beat;
}

// Must be called on the window's own thread, since it records the caller as the thread to sample.
void window_beat_begin(WindowBeat& beat, double now_ms) {
  install_sampler();
  beat.thread = pthread_self();
  beat.tid = static_cast<pid_t>(gettid());
  beat.turn_ms = now_ms;
  beat.waiting = false;
  // Set last, so a tick that sees it finds the thread, its id and the first turn already filled
  // in.
  beat.known = true;
}

int dump_thread_stack(pthread_t thread, void** frames, int most) {
  // 32 frames and the two skipped below fit in the 40 sampled.
  if (most > 32) most = 32;
  if (most <= 0 || pthread_equal(thread, pthread_self())) return 0;
  install_sampler();
  g_sample_count = 0;
  g_sample_state = 1;
  if (pthread_kill(thread, sample_signal()) != 0) {
    g_sample_state = 0;
    return 0;
  }
  // A thread that blocks the signal never answers, so the wait ends after 200 ms.
  double until = watchdog_mono_ms() + 200.0;
  while (g_sample_state.load() != 2 && watchdog_mono_ms() < until)
    std::this_thread::sleep_for(std::chrono::microseconds(200));
  // Going back to 0 withdraws the request on a timeout as well as after an answer.
  if (g_sample_state.exchange(0) != 2) return 0;
  // The handler and the signal return frame come first.
  int count = g_sample_count.load();
  // With 12 frames sampled, up to 10 are handed on; with one or two, nothing is skipped.
  int skip = count > 2 ? 2 : 0;
  int n = 0;
  for (int i = skip; i < count && n < most; ++i) {
    if (!g_sample[i]) break;
    frames[n++] = g_sample[i];
  }
  return n;
}

std::string print_stack_frames(int sample, void* const* frames, int count) {
  constexpr size_t kMost = 2048;
  char line[kMost];
  int used = std::snprintf(line, kMost, "win: hang stack #%d:", sample);
  void* own = own_image_base();
  for (int i = 0; i < count && kMost - static_cast<size_t>(used) >= 96; ++i) {
    char where[160];
    Dl_info info{};
    uintptr_t addr = reinterpret_cast<uintptr_t>(frames[i]);
    bool known = dladdr(frames[i], &info) && info.dli_fbase;
    if (!known) {
      std::snprintf(where, sizeof where, "?0x%llx", static_cast<unsigned long long>(addr));
    } else if (info.dli_fbase == own) {
      // Offsets stay the same from run to run while load addresses move: 0x7f0000012345 in a
      // program loaded at 0x7f0000000000 prints as +0x12345.
      std::snprintf(where, sizeof where, "+0x%llx",
                    static_cast<unsigned long long>(addr - reinterpret_cast<uintptr_t>(own)));
    } else {
      std::string module = info.dli_fname ? base_name(info.dli_fname) : "?";
      if (module.size() > 95) module.resize(95);
      std::snprintf(
          where, sizeof where, "%s+0x%llx", module.c_str(),
          static_cast<unsigned long long>(addr - reinterpret_cast<uintptr_t>(info.dli_fbase)));
    }
    char piece[256];
    std::string name;
    if (known && info.dli_sname && info.dli_sname[0]) {
      // Parentheses are dropped from the name because the line uses them to enclose it.
      for (const char* s = info.dli_sname; *s && name.size() < 64; ++s)
        if (*s >= '!' && *s <= '~' && *s != '(' && *s != ')') name.push_back(*s);
    }
    int n = name.empty() ? std::snprintf(piece, sizeof piece, " %s", where)
                         : std::snprintf(piece, sizeof piece, " %s(%s)", where, name.c_str());
    // A frame that does not fit is left out whole and ends the line.
    if (n < 0 || static_cast<size_t>(used + n) >= kMost) break;
    std::memcpy(line + used, piece, static_cast<size_t>(n));
    used += n;
  }
  return std::string(line, static_cast<size_t>(used));
}

std::string print_module_identity(pid_t tid) {
  ImageFacts facts;
  dl_iterate_phdr(image_facts_of, &facts);
  char line[2048];
  std::string exe = exe_identity();
  if (!facts.build_id.empty())
    std::snprintf(line, sizeof line, "win: hang stacks: exe=%s build=%s size=0x%lx tid=%lu",
                  exe.c_str(), facts.build_id.c_str(), facts.size, static_cast<unsigned long>(tid));
  else
    std::snprintf(line, sizeof line, "win: hang stacks: exe=%s size=0x%lx tid=%lu", exe.c_str(),
                  facts.size, static_cast<unsigned long>(tid));
  return line;
}

// Counts the time of all threads, so the load that tick derives can pass 100%. -1 marks a failed
// reading, which tick leaves out of its sum.
double process_cpu_ms() {
  timespec ts{};
  if (clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts) != 0) return -1.0;
  return static_cast<double>(ts.tv_sec) * 1000.0 + static_cast<double>(ts.tv_nsec) / 1e6;
}

double process_private_bytes() {
  // Resident pages that are not shared with other processes.
  FILE* f = std::fopen("/proc/self/statm", "r");
  if (!f) return 0.0;
  unsigned long size = 0, resident = 0, shared = 0;
  int got = std::fscanf(f, "%lu %lu %lu", &size, &resident, &shared);
  std::fclose(f);
  // The values are unsigned, so a shared count above the resident one would wrap to a huge
  // difference.
  if (got != 3 || shared > resident) return 0.0;
  return static_cast<double>(resident - shared) * static_cast<double>(sysconf(_SC_PAGESIZE));
}

// An empty now_ms means the monotonic clock. A clock given here must share its time base with the
// beat's turn_ms, as tick subtracts one from the other. perf_on may be empty too.
HangWatchdog::HangWatchdog(Sink sink, WindowBeat& beat, std::function<bool()> perf_on,
                           std::function<double()> now_ms, double hang_ms)
    : sink_(std::move(sink)),
      beat_(beat),
      perf_on_(std::move(perf_on)),
      now_(now_ms ? std::move(now_ms) : std::function<double()>(watchdog_mono_ms)),
      hang_ms_(hang_ms) {}

void HangWatchdog::tick() {
  double now = now_();
  double cpu = process_cpu_ms();
  double load = 0.0;
  // 1500 ms of processor time over 1000 ms between ticks gives 150%. Without two good readings or
  // any time passed, the load stays 0.
  if (last_cpu_ >= 0 && cpu >= 0 && now > last_tick_)
    load = (cpu - last_cpu_) * 100.0 / (now - last_tick_);
  last_cpu_ = cpu;
  last_tick_ = now;
  double mem = process_private_bytes() / 1048576.0;
  char line[160];
  // A thread that is waiting for events may have an old last turn without being hung, so waiting
  // rules a hang out.
  bool hung = beat_.known.load() && !beat_.waiting.load() && now - beat_.turn_ms.load() >= hang_ms_;
  if (hung) {
    if (hang_count_ == 0) {
      hang_start_ = now;
      hang_count_ = 1;
      std::snprintf(line, sizeof line, "win: the window is not answering: cpu=%.0f%% mem=%.0fMB",
                    load, mem);
      sink_(0, line);
    } else {
      ++hang_count_;
    }
  } else if (hang_count_ > 0) {
    // The time counts from the tick that noticed the hang, so the stall before it is not included.
    std::snprintf(line, sizeof line, "win: the window answers again, %.0f s on",
                  (now - hang_start_) / 1000.0);
    sink_(0, line);
    hang_start_ = 0;
    hang_count_ = 0;
  }
  if (hung && (hang_count_ == 1 || hang_count_ == 2) && beat_.tid.load() != 0) {
    // The first hung tick takes samples 1 to 3 and the second takes sample 4; later ticks take
    // none, so a long hang logs at most four stacks.
    int first = hang_count_ == 1 ? 1 : 4;
    int last = hang_count_ == 1 ? 3 : 4;
    if (hang_count_ == 1) sink_(0, print_module_identity(beat_.tid.load()));
    for (int sample = first; sample <= last; ++sample) {
      // Spacing the samples shows whether the thread sits in one place or still moves.
      if (sample > first) std::this_thread::sleep_for(std::chrono::milliseconds(50));
      void* frames[32];
      int n = dump_thread_stack(beat_.thread, frames, 32);
      if (n > 0) sink_(0, print_stack_frames(sample, frames, n));
    }
  }
  if (perf_on_ && perf_on_()) {
    std::snprintf(line, sizeof line, "win: cpu=%.0f%% mem=%.0fMB hung=%d", load, mem, hung ? 1 : 0);
    sink_(1, line);
  }
}

}  // namespace ulra::os
