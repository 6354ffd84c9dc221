// Heap allocations counted in a program that links ulra_alloc_count, an object library whose
// operator new replaces the global one (as objects, so the linker cannot leave it out).
#pragma once
#include <cstdint>

namespace ulra::testing {

// Calls of operator new and new[] so far in this program. A plain counter, as the checks are
// made on one thread and a lock on every allocation would slow the benchmarks that read it.
extern uint64_t heap_allocations;

// With "ALLOC_TRACE=1" in the environment, every allocation made while on prints where it was
// made on stderr.
void trace_allocations(bool on);

// The allocations made while body runs.
template <class F>
uint64_t allocations_of(F&& body) {
  const uint64_t before = heap_allocations;
  trace_allocations(true);
  body();
  trace_allocations(false);
  return heap_allocations - before;
}

}  // namespace ulra::testing
