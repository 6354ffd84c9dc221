#pragma once
// An answer worked out on first use and kept for the whole process.
#include <optional>
#include <utility>

namespace ulra::os {

template <class T>
class KeptAnswer {
 public:
  template <class Compute>
  T get(Compute&& compute) {
    if (!value_) value_ = std::forward<Compute>(compute)();
    return *value_;
  }
  bool known() const { return value_.has_value(); }

 private:
  std::optional<T> value_;
};

}  // namespace ulra::os
