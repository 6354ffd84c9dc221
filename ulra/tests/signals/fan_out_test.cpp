// One signal read by many watches: a write notifies each of them once, in one pass, and takes
// no allocation once the queue has reached its working room. Its own program: it counts every
// allocation of the process.
#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <new>
#include <vector>

#include "signals/signals.h"

namespace {

std::size_t g_allocations = 0;

}  // namespace

void* operator new(std::size_t n) {
  ++g_allocations;
  if (void* p = std::malloc(n == 0 ? 1 : n)) return p;
  throw std::bad_alloc();
}
// Not inlined: g++ would take the free() of memory from this operator new for a mismatch.
[[gnu::noinline]] void operator delete(void* p) noexcept { std::free(p); }
[[gnu::noinline]] void operator delete(void* p, std::size_t) noexcept { std::free(p); }

namespace ulra {
namespace {

TEST(FanOut, OneWriteNotifiesEveryReaderOnceWithoutAllocating) {
  for (int readers : {1, 100, 10000}) {
    SCOPED_TRACE(readers);
    Signal<int> selected{-1};
    std::vector<int> notified(static_cast<size_t>(readers), 0);
    std::vector<Watch> watches;
    watches.reserve(static_cast<size_t>(readers));
    for (int i = 0; i < readers; ++i) {
      int* count = &notified[static_cast<size_t>(i)];
      watches.push_back(watch([count] { ++*count; }));
    }
    // Each reader reads the signal again when told, as a row's colour does.
    auto read_all = [&] {
      for (Watch& w : watches) w.run([&] { (void)selected.get(); });
    };
    read_all();
    selected.set(0);  // the first write grows the queue to its room
    read_all();
    const std::size_t before = g_allocations;
    selected.set(1);
    const std::size_t taken = g_allocations - before;
    for (int i = 0; i < readers; ++i) EXPECT_EQ(notified[static_cast<size_t>(i)], 2) << i;
    EXPECT_EQ(taken, 0u);
    // A reader that has not read again since is told no second time.
    selected.set(2);
    for (int i = 0; i < readers; ++i) ASSERT_EQ(notified[static_cast<size_t>(i)], 2) << i;
  }
}

}  // namespace
}  // namespace ulra
