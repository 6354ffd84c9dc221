#include "native/common/memory_rest.h"

#include <malloc.h>
#include <sys/prctl.h>

#include <chrono>
#include <cstdlib>
#include <mutex>

namespace rovel::native {

namespace {

// Every thread that frees what it made (decoders, saves, glyph workers, the many short ones a
// save starts) otherwise gets an arena of its own whose freed pages stay with it: two arenas
// serve this process's few busy threads, and free pages gather where a trim finds them.
// MALLOC_ARENA_MAX, when set, still decides.
const bool g_arenas_bounded = [] {
  if (std::getenv("MALLOC_ARENA_MAX")) return false;
  return mallopt(M_ARENA_MAX, 2) == 1;
}();

// An encoder asks for huge pages for its frame buffers (and a system may give them always):
// the advice stays on the heap's ranges after they are freed, and a 2 MB page there keeps the
// whole range resident for the few live bytes that land in it, so each save left more of the
// heap resident. The process's heap keeps small pages, which a give-back can return one by one.
const bool g_small_pages = [] { return prctl(PR_SET_THP_DISABLE, 1, 0, 0, 0) == 0; }();

// Blocks of 64 kB and more (pictures, textures, decode and save buffers, an encoder's tables)
// are mapped of their own once the heap's free room is used, and go back whole when freed.
// Left to the allocator, the bound for that rises to the largest block freed so far, and such
// blocks then come from the heap, which they spread out: the heap's reach grew by tens of
// megabytes in a few saves. With the bound at a megabyte, the blocks below it that a save's
// threads hold for its length still grew the heap, and a session's highest resident set stood
// 8-18 MB higher. MALLOC_MMAP_THRESHOLD_, when set, decides.
const bool g_large_blocks_mapped = [] {
  if (std::getenv("MALLOC_MMAP_THRESHOLD_")) return false;
  return mallopt(M_MMAP_THRESHOLD, 64 << 10) == 1;
}();

}  // namespace

bool arenas_bounded() { return g_arenas_bounded; }

bool large_blocks_mapped() { return g_large_blocks_mapped; }

bool small_pages_only() { return g_small_pages; }

std::size_t held_free_bytes() {
  struct mallinfo2 m = mallinfo2();
  return m.fordblks;
}

namespace {
// What the allocator held free after the last give-back, and when that was: its free lists
// keep the chunks whose pages went back, so the free bytes it reports stay high after a trim,
// and a trim each time they were over the bound would walk them again at every poll for
// nothing. Pages used again and freed again since are given back at the next slow turn.
std::mutex g_trim_lock;
std::size_t g_held_after_trim = 0;
std::chrono::steady_clock::time_point g_last_trim{};
constexpr std::chrono::seconds kSlowTurn{3};
}  // namespace

bool give_back_free_memory(std::size_t over) {
  std::lock_guard<std::mutex> hold(g_trim_lock);
  std::size_t held = held_free_bytes();
  if (held < g_held_after_trim) g_held_after_trim = held;  // used again since
  auto now = std::chrono::steady_clock::now();
  bool grown = held > g_held_after_trim + over;
  bool slow_turn = held > over && now - g_last_trim >= kSlowTurn;
  if (!grown && !slow_turn) return false;
  malloc_trim(0);
  g_held_after_trim = held_free_bytes();
  g_last_trim = now;
  return true;
}

}  // namespace rovel::native
