// Values a package registers at start-up stay held, in order, after their maker lets go.
#include "style/package_values.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace ulra {
namespace {

TEST(PackageValues, RegisteredValuesAreHeldInOrderAfterTheirMakerLetsGo) {
  const std::size_t before = package_value_count();
  std::weak_ptr<const std::string> first, second;
  {
    auto a = std::make_shared<const std::string>("corner names");
    auto b = std::make_shared<const std::string>("role phrases");
    first = a;
    second = b;
    register_package_value(a);
    register_package_value(b);
  }
  ASSERT_EQ(package_value_count(), before + 2);
  EXPECT_FALSE(first.expired());
  EXPECT_EQ(package_value_at(before), first.lock());
  EXPECT_EQ(package_value_at(before + 1), second.lock());
  EXPECT_EQ(package_value_at(before + 2), nullptr);
}

}  // namespace
}  // namespace ulra
