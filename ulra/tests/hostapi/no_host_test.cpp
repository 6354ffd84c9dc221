// A fresh no_host answers every slot with its fixed default and leaves out-arrays alone.
#include <gtest/gtest.h>

#include <array>
#include <cstdlib>
#include <typeinfo>

#include "hostapi/host.h"

namespace ulra {
namespace {

// Sample arguments for one call: out-arrays filled with a mark that a default must not touch.
struct SlotCase {
  std::array<double, 64> doubles{};
  std::array<uint8_t, 64> bytes{};
  std::array<double, 64> in{};
  std::array<int32_t, 8> ints{};
  int keys_made = 0;

  SlotCase() {
    doubles.fill(42.0);
    bytes.fill(0xAB);
    in.fill(1.0);
    ints.fill(3);
  }
  std::span<double> doubles_out() { return doubles; }
  std::span<uint8_t> bytes_out() { return bytes; }
  std::span<const double> doubles_in() { return in; }
  std::span<const int32_t> ints_in() { return ints; }
  KeyMaker key_maker() {
    return [this](int32_t, Object) {
      ++keys_made;
      return Bytes{9};
    };
  }
  bool untouched() const {
    for (double d : doubles)
      if (d != 42.0) return false;
    for (uint8_t b : bytes)
      if (b != 0xAB) return false;
    return true;
  }
};

struct NoHostCase {
  int slot;
  const char* name;
  bool (*check)(Host&, SlotCase&);
};

const NoHostCase cases[] = {
#include "no_host_cases.inc"
};

class NoHostSlot : public ::testing::TestWithParam<NoHostCase> {};

TEST_P(NoHostSlot, AnswersItsDefault) {
  Host no_host;
  SlotCase c;
  EXPECT_TRUE(GetParam().check(no_host, c)) << "slot " << GetParam().slot << " " << GetParam().name;
}

INSTANTIATE_TEST_SUITE_P(EverySlot, NoHostSlot, ::testing::ValuesIn(cases),
                         [](const ::testing::TestParamInfo<NoHostCase>& info) {
                           return std::to_string(info.param.slot) + "_" + info.param.name;
                         });

TEST(NoHost, TableCoversEverySlotButRun) {
  ASSERT_EQ(std::size(cases), 282u);
  int expected = 0;
  for (const NoHostCase& c : cases) {
    if (expected == 32) ++expected;  // run: a death test below
    EXPECT_EQ(c.slot, expected++);
  }
}

TEST(NoHostDeathTest, RunEndsTheProgramWithItsMessage) {
  Host no_host;
  EXPECT_DEATH(no_host.run(u"app", nullptr, nullptr, nullptr, nullptr, nullptr),
               "ulra: no host: an app's main imports ulra/host");
}

TEST(NoHostDeathTest, InstalledWhenTheInterfaceStarts) {
  // A re-executed child sees the process as it starts, before any test installs a host.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        Host& installed = host();
        bool fresh = typeid(installed) == typeid(Host) && installed.now_ms() == 0.0 &&
                     installed.env(u"PATH").empty();
        std::exit(fresh ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "");
}

}  // namespace
}  // namespace ulra
