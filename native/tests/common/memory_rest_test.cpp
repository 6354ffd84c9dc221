// Memory freed on a worker thread stays mapped in that thread's arena until it is given back;
// below the bound nothing is done.
#include "native/common/memory_rest.h"

#include <gtest/gtest.h>

#include <malloc.h>

#include <atomic>
#include <cstdio>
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
  // Given back, the pages are no longer held: the next poll has nothing to do, however many
  // freed bytes the allocator still lists, until as much again is freed.
  EXPECT_FALSE(give_back_free_memory(16u << 20));
  EXPECT_FALSE(give_back_free_memory(1u << 20));
  size_t after = held_free_bytes();
  // Every other block freed: holes between kept ones, which no top trim takes, more than the
  // bound beyond what was held after the give-back even where the holes reuse its chunks.
  std::vector<char*> kept;
  std::thread([&kept] {
    std::vector<char*> all;
    for (int i = 0; i < 160 * 16; ++i) all.push_back(static_cast<char*>(std::calloc(1, 64 * 1024)));
    for (size_t i = 0; i < all.size(); ++i) {
      if (i % 2) {
        std::free(all[i]);
      } else {
        kept.push_back(all[i]);
      }
    }
  }).join();
  EXPECT_TRUE(give_back_free_memory(16u << 20))
      << "held " << held_free_bytes() << " bytes free, " << after << " after the give-back";
  for (char* b : kept) std::free(b);
  std::free(last);
}

// Arenas counted from the allocator's own report.
int arena_count() {
  char* text = nullptr;
  size_t size = 0;
  FILE* f = open_memstream(&text, &size);
  if (!f) return -1;
  malloc_info(0, f);
  std::fclose(f);
  std::string report(text, size);
  std::free(text);
  int n = 0;
  for (size_t at = report.find("<heap nr="); at != std::string::npos;
       at = report.find("<heap nr=", at + 1))
    ++n;
  return n;
}

// Many threads allocating at once, as a save starts them, share the process's two arenas
// instead of each keeping one.
TEST(MemoryRest, BusyThreadsShareTwoArenas) {
  if (kOwnAllocator) GTEST_SKIP() << "the sanitizer's allocator keeps no arenas";
  if (std::getenv("MALLOC_ARENA_MAX")) GTEST_SKIP() << "MALLOC_ARENA_MAX decides";
  EXPECT_TRUE(arenas_bounded());
  std::atomic<int> ready{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < 12; ++t)
    threads.emplace_back([&ready] {
      ready.fetch_add(1);
      while (ready.load() < 12) {
      }
      for (int i = 0; i < 2000; ++i) std::free(std::malloc(256 + i % 512));
    });
  for (std::thread& t : threads) t.join();
  EXPECT_LE(arena_count(), 2);
}

}  // namespace
}  // namespace rovel::native
