#include "native/common/memory_rest.h"

#include <malloc.h>

namespace rovel::native {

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
