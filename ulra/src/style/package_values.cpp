#include "style/package_values.h"

#include <utility>
#include <vector>

namespace ulra {
namespace {

// Never destroyed: values registered outlive every window and every static that reads them.
std::vector<std::shared_ptr<const void>>& registry() {
  static auto* list = new std::vector<std::shared_ptr<const void>>();
  return *list;
}

}  // namespace

void register_package_value(std::shared_ptr<const void> value) {
  registry().push_back(std::move(value));
}

std::size_t package_value_count() { return registry().size(); }

std::shared_ptr<const void> package_value_at(std::size_t index) {
  return index < registry().size() ? registry()[index] : nullptr;
}

}  // namespace ulra
