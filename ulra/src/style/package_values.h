#pragma once
// The framework's package registry: values a package's initialiser registers at start-up are
// held here, in the order registered, for as long as the process runs.
#include <cstddef>
#include <memory>

namespace ulra {

void register_package_value(std::shared_ptr<const void> value);
std::size_t package_value_count();
// The value registered at that place, none past the end.
std::shared_ptr<const void> package_value_at(std::size_t index);

}  // namespace ulra
