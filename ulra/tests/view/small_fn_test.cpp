// The callables the builders take: a small owning closure that keeps what it captured alive
// exactly as long as some copy of it lives, and a borrowed builder that is empty when given
// an empty function.
#include <gtest/gtest.h>

#include <array>
#include <functional>
#include <memory>

#include "view/fn_ref.h"
#include "view/small_fn.h"

namespace ulra {
namespace {

TEST(SmallFn, OwnsWhatItCapturedAcrossCopiesMovesAndTheHandOver) {
  // A closure that fits and one that must be boxed take the same paths.
  auto small = [](std::shared_ptr<int> p) { return [p] { return *p; }; };
  auto big = [](std::shared_ptr<int> p) {
    std::array<double, 16> pad{};
    pad[3] = 1;
    return [p, pad] { return *p + static_cast<int>(pad[3]) - 1; };
  };
  struct Case {
    const char* name;
    std::function<SmallFn<int()>(std::shared_ptr<int>)> make;
  };
  for (const Case& c : {Case{"inside", small}, Case{"boxed", big}}) {
    SCOPED_TRACE(c.name);
    auto value = std::make_shared<int>(7);
    std::weak_ptr<int> seen = value;
    SmallFn<int()> f = c.make(std::move(value));
    ASSERT_TRUE(f);
    EXPECT_EQ(f(), 7);
    SmallFn<int()> copy = f;
    EXPECT_EQ(seen.use_count(), 2) << "a copy holds its own capture";
    SmallFn<int()> moved = std::move(f);
    EXPECT_FALSE(f);  // NOLINT: moved from on purpose
    EXPECT_EQ(moved(), 7);
    EXPECT_EQ(seen.use_count(), 2) << "a move takes the capture, it does not add one";
    copy = moved;
    EXPECT_EQ(copy(), 7);
    EXPECT_EQ(seen.use_count(), 2);
    std::function<int()> handed = std::move(moved).to_function();
    EXPECT_FALSE(moved);  // NOLINT
    EXPECT_EQ(handed(), 7);
    EXPECT_EQ(seen.use_count(), 2);
    copy = nullptr;
    handed = nullptr;
    EXPECT_TRUE(seen.expired()) << "the last holder let go of what was captured";
  }
}

TEST(SmallFn, AnEmptyFunctionGivesAnEmptyCallable) {
  SmallFn<int()> from_empty = std::function<int()>();
  EXPECT_FALSE(from_empty);
  EXPECT_THROW(from_empty(), std::bad_function_call);
  EXPECT_FALSE(std::move(from_empty).to_function());
  SmallFn<int()> wrapped = std::function<int()>([] { return 3; });
  EXPECT_EQ(wrapped(), 3);
}

int g_calls = 0;
void add_hundreds(int v) { g_calls += 100 * v; }

TEST(FnRef, CallsWhatItWasGivenAndIsEmptyForAnEmptyFunction) {
  int calls = 0;
  g_calls = 0;
  auto run = [](FnRef<void(int)> f, int v) {
    if (f) f(v);
  };
  run([&](int v) { calls += v; }, 2);
  std::function<void(int)> held = [&](int v) { calls += 10 * v; };
  run(held, 1);
  run(std::function<void(int)>(), 5);
  run(nullptr, 5);
  EXPECT_EQ(calls, 12);
  // A function named directly, and a pointer to one.
  run(add_hundreds, 1);
  void (*pointer)(int) = add_hundreds;
  run(pointer, 2);
  void (*none)(int) = nullptr;
  run(none, 4);
  EXPECT_EQ(g_calls, 300);
}

}  // namespace
}  // namespace ulra
