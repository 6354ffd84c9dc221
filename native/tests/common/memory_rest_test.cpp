// Memory freed on a worker thread stays mapped in that thread's arena until it is given back;
// below the bound nothing is done.
#include "native/common/memory_rest.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

namespace rovel::native {
namespace {

long rss_kb() {
  std::ifstream in("/proc/self/status");
  std::string line;
  while (std::getline(in, line))
    if (line.rfind("VmRSS:", 0) == 0) return std::atol(line.c_str() + 6);
  return 0;
}

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr bool kOwnAllocator = true;
#else
constexpr bool kOwnAllocator = false;
#endif

TEST(MemoryRest, FreedBlocksOfAWorkerGoBackOnlyPastTheBound) {
  if (kOwnAllocator) GTEST_SKIP() << "the sanitizer's allocator keeps no arenas";
  // 48 MB in blocks below the mapping threshold, touched, then freed but for the last, which
  // keeps the arena's top from shrinking by itself.
  std::vector<char*> blocks;
  void* last = nullptr;
  std::thread([&] {
    for (int i = 0; i < 48 * 16; ++i) {
      char* b = static_cast<char*>(std::malloc(64 * 1024));
      for (int k = 0; k < 64 * 1024; k += 4096) b[k] = 1;
      blocks.push_back(b);
    }
    last = std::malloc(64);
    for (char* b : blocks) std::free(b);
  }).join();
  ASSERT_GT(held_free_bytes(), 24u << 20);
  EXPECT_FALSE(give_back_free_memory(1u << 30));
  long before = rss_kb();
  EXPECT_TRUE(give_back_free_memory(16u << 20));
  EXPECT_LT(rss_kb(), before - 16 * 1024) << "resident before " << before << " kB";
  std::free(last);
}

}  // namespace
}  // namespace rovel::native
