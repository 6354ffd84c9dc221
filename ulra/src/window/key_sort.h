#pragma once
// Stable insertion sorts by a key closure, for the short lists that order layers: an element
// goes after every element already placed whose key is less than or equal to its own, so
// elements of equal keys keep the order they came in.
#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

namespace ulra {

template <typename T, typename Key>
void sort_objects_by_key(std::vector<T>& list, const Key& key) {
  for (size_t i = 1; i < list.size(); ++i) {
    T item = std::move(list[i]);
    const auto k = key(item);
    size_t j = i;
    for (; j > 0 && k < key(list[j - 1]); --j) list[j] = std::move(list[j - 1]);
    list[j] = std::move(item);
  }
}

template <typename Key>
void sort_ints_by_key(std::vector<int32_t>& list, const Key& key) {
  sort_objects_by_key(list, key);
}

}  // namespace ulra
