// Heap allocations so far in a benchmark program that links bench_alloc_count, which
// replaces the global allocation functions to count them (ulra/testing/alloc_count).
#pragma once
#include <cstdint>

#include "ulra/testing/alloc_count/alloc_count.h"

inline uint64_t& allocations = ulra::testing::heap_allocations;
