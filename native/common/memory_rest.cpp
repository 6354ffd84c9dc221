#include "native/common/memory_rest.h"

#include <malloc.h>

#include <cstdlib>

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

}  // namespace

bool arenas_bounded() { return g_arenas_bounded; }

std::size_t held_free_bytes() {
  struct mallinfo2 m = mallinfo2();
  return m.fordblks;
}

bool give_back_free_memory(std::size_t over) {
  if (held_free_bytes() <= over) return false;
  malloc_trim(0);
  return true;
}

}  // namespace rovel::native
