// Memory freed on a worker thread stays mapped in that thread's arena until it is given back;
// below the bound nothing is done.
#include "native/common/memory_rest.h"

#include <gtest/gtest.h>

#include <malloc.h>
#include <sys/mman.h>

#include <atomic>
#include <cctype>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <thread>
#include <utility>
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
    for (int i = 0; i < 48 * 32; ++i) {
      char* b = static_cast<char*>(std::malloc(32 * 1024));
      for (int k = 0; k < 32 * 1024; k += 4096) b[k] = 1;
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
    for (int i = 0; i < 160 * 32; ++i) all.push_back(static_cast<char*>(std::calloc(1, 32 * 1024)));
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

// A large block freed does not draw the next large blocks into the heap: each is still mapped
// of its own, and goes back whole when freed.
TEST(MemoryRest, LargeBlocksStayMappedAfterALargerOneWasFreed) {
  if (kOwnAllocator) GTEST_SKIP() << "the sanitizer's allocator maps as it likes";
  if (std::getenv("MALLOC_MMAP_THRESHOLD_")) GTEST_SKIP() << "MALLOC_MMAP_THRESHOLD_ decides";
  EXPECT_TRUE(large_blocks_mapped());
  char* large = static_cast<char*>(std::malloc(size_t{24} << 20));
  ASSERT_NE(large, nullptr);
  *static_cast<volatile char*>(large) = 1;
  std::free(large);
  for (size_t size : {size_t{1} << 20, size_t{3} << 20, size_t{9} << 20}) {
    size_t mapped = mallinfo2().hblkhd;
    char* block = static_cast<char*>(std::malloc(size));
    ASSERT_NE(block, nullptr);
    static_cast<volatile char*>(block)[size - 1] = 1;
    EXPECT_GE(mallinfo2().hblkhd, mapped + size) << size << " bytes came from the heap";
    std::free(block);
    EXPECT_LE(mallinfo2().hblkhd, mapped) << size << " bytes kept after the free";
  }
}

// Blocks of 64 kB and more made together (an encoder's tables as a save starts, a frame's worth
// of the software renderer's blocks) do not extend the heap past the room it has free: the rest
// are mapped of their own, and all go back when freed.
TEST(MemoryRest, BlocksOf64kBPastTheHeapsFreeRoomAreMapped) {
  if (kOwnAllocator) GTEST_SKIP() << "the sanitizer's allocator maps as it likes";
  if (std::getenv("MALLOC_MMAP_THRESHOLD_")) GTEST_SKIP() << "MALLOC_MMAP_THRESHOLD_ decides";
  for (size_t size : {size_t{65552}, size_t{200} << 10, size_t{700} << 10}) {
    constexpr int kBlocks = 64;
    size_t mapped = mallinfo2().hblkhd;
    std::vector<char*> blocks;
    for (int i = 0; i < kBlocks; ++i) {
      blocks.push_back(static_cast<char*>(std::malloc(size)));
      ASSERT_NE(blocks.back(), nullptr);
      static_cast<volatile char*>(blocks.back())[size - 1] = 1;
    }
    // A few may take the room the heap already has.
    EXPECT_GE(mallinfo2().hblkhd, mapped + (kBlocks - 8) * size) << size << "-byte blocks";
    for (char* b : blocks) std::free(b);
    EXPECT_LE(mallinfo2().hblkhd, mapped) << size << "-byte blocks kept after the free";
  }
}

// The resident kB of the mapping that starts at `at`, and of it in huge pages.
std::pair<long, long> resident_of(const void* at) {
  std::ifstream in("/proc/self/smaps");
  std::string line;
  char start[32];
  std::snprintf(start, sizeof start, "%lx-", reinterpret_cast<unsigned long>(at));
  bool inside = false;
  long rss = -1, huge = -1;
  while (std::getline(in, line)) {
    if (!line.empty() && std::isxdigit(static_cast<unsigned char>(line[0])) &&
        line.find('-') < line.find(' '))
      inside = line.rfind(start, 0) == 0;
    if (!inside) continue;
    if (line.rfind("Rss:", 0) == 0) rss = std::atol(line.c_str() + 4);
    if (line.rfind("AnonHugePages:", 0) == 0) huge = std::atol(line.c_str() + 14);
  }
  return {rss, huge};
}

// A library that advises huge pages for its buffers (an encoder does, for its frames) leaves
// the advice on the heap's ranges after it frees them: a huge page there would keep 2 MB
// resident for a few live bytes. Touching one byte of each 2 MB of an advised range makes only
// those pages resident.
TEST(MemoryRest, RangesAdvisedForHugePagesKeepSmallPages) {
  std::ifstream mode("/sys/kernel/mm/transparent_hugepage/enabled");
  std::string modes;
  std::getline(mode, modes);
  if (modes.empty() || modes.find("[never]") != std::string::npos)
    GTEST_SKIP() << "the system gives no huge pages";
  EXPECT_TRUE(small_pages_only());
  constexpr size_t kHuge = size_t{2} << 20, kSize = 8 * kHuge;
  char* raw = static_cast<char*>(
      mmap(nullptr, kSize + kHuge, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0));
  ASSERT_NE(raw, MAP_FAILED);
  char* at = reinterpret_cast<char*>((reinterpret_cast<uintptr_t>(raw) + kHuge - 1) & ~(kHuge - 1));
  // The advice makes the range a mapping of its own, its line in smaps its alone.
  ASSERT_EQ(madvise(at, kSize, MADV_HUGEPAGE), 0);
  for (size_t k = 0; k < kSize; k += kHuge) at[k] = 1;
  auto [rss, huge] = resident_of(at);
  EXPECT_EQ(huge, 0);
  EXPECT_GE(rss, 0);
  EXPECT_LE(rss, 8 * 4 * 4) << "kB resident for 8 bytes touched";
  munmap(raw, kSize + kHuge);
}

}  // namespace
}  // namespace rovel::native
