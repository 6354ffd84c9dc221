// Heap allocations so far in a benchmark program that links bench_alloc_count, which
// replaces the global allocation functions to count them.
#pragma once
#include <cstdint>

extern uint64_t allocations;
