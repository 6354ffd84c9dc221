#pragma once
// Memory the allocator holds freed but still mapped (the decode, thumbnail and save threads each
// keep an arena of their own) goes back to the system when it has grown past a bound.
#include <cstddef>

namespace rovel::native {

// Bytes freed but still held by the allocator, over every arena.
std::size_t held_free_bytes();
// Gives held memory back when more than `over` bytes were freed since the last give-back, or,
// while more than `over` bytes are held, once a slow turn has passed; answers whether it did.
bool give_back_free_memory(std::size_t over);
// Whether the process's arenas were bounded at its start (not when MALLOC_ARENA_MAX is set).
bool arenas_bounded();
// Whether blocks of 64 kB and more are mapped of their own (not when
// MALLOC_MMAP_THRESHOLD_ is set).
bool large_blocks_mapped();
// Whether the process keeps small pages only (no transparent huge pages) since its start.
bool small_pages_only();

}  // namespace rovel::native
