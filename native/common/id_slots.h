#pragma once
// Objects addressed by small integer ids: slot + 1, so 0 is never a valid id.
// A freed slot is handed out again first.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

namespace rovel::native {

template <typename T>
class IdSlots {
 public:
  int32_t add(std::unique_ptr<T> item) {
    for (size_t i = 0; i < slots_.size(); ++i)
      if (!slots_[i]) {
        slots_[i] = std::move(item);
        return static_cast<int32_t>(i + 1);
      }
    slots_.push_back(std::move(item));
    return static_cast<int32_t>(slots_.size());
  }

  T* find(int32_t id) const {
    if (id < 1 || static_cast<size_t>(id) > slots_.size()) return nullptr;
    return slots_[static_cast<size_t>(id) - 1].get();
  }

  void free(int32_t id) {
    if (find(id)) slots_[static_cast<size_t>(id) - 1].reset();
  }

  void clear() {
    for (auto& s : slots_) s.reset();
  }

 private:
  std::vector<std::unique_ptr<T>> slots_;
};

}  // namespace rovel::native
