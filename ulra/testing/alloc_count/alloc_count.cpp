// Replaces the global allocation functions of the program that links it to count them.
#include "alloc_count.h"

#include <execinfo.h>
#include <unistd.h>

#include <cstdlib>
#include <new>

namespace ulra::testing {

uint64_t heap_allocations = 0;

namespace {
bool g_trace_wanted = std::getenv("ALLOC_TRACE") != nullptr;
bool g_tracing = false;

void trace_allocation() {
  // The backtrace allocates on its first call: not traced again.
  g_tracing = false;
  void* frames[24];
  const int n = backtrace(frames, 24);
  (void)!write(2, "--\n", 3);
  backtrace_symbols_fd(frames, n, 2);
  g_tracing = true;
}
}  // namespace

void trace_allocations(bool on) { g_tracing = on && g_trace_wanted; }

}  // namespace ulra::testing

void* operator new(std::size_t n) {
  ++ulra::testing::heap_allocations;
  if (ulra::testing::g_tracing) ulra::testing::trace_allocation();
  if (void* p = std::malloc(n == 0 ? 1 : n)) return p;
  throw std::bad_alloc();
}
void* operator new[](std::size_t n) { return operator new(n); }
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }
