#pragma once
// Insertion-ordered hash map for the rows of keyed lists: open addressing over an index
// table, entries kept in the order they were first entered (a key removed and entered
// again goes last). Clearing keeps the storage, so a steady list allocates nothing.
#include <bit>
#include <cstdint>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace ulra {

// Hash and equality of keys. Doubles compare by bit pattern with -0 folded into +0, so a
// NaN key finds itself again; other types use their own == and std::hash.
template <class K>
struct KeyTraits {
  static size_t hash(const K& k) { return std::hash<K>{}(k); }
  static bool equal(const K& a, const K& b) { return a == b; }
};

template <>
struct KeyTraits<double> {
  static uint64_t bits(double d) {
    if (d == 0) d = 0.0;  // -0 and +0 are one key
    return std::bit_cast<uint64_t>(d);
  }
  static size_t hash(double d) {
    uint64_t x = bits(d);
    x ^= x >> 33;
    x *= 0xff51afd7ed558ccdULL;
    x ^= x >> 33;
    return static_cast<size_t>(x);
  }
  static bool equal(double a, double b) { return bits(a) == bits(b); }
};

template <class T>
struct KeyTraits<std::shared_ptr<T>> {
  static size_t hash(const std::shared_ptr<T>& k) {
    if (!k) return 0;
    if constexpr (requires(const T& t) { std::hash<T>{}(t); }) {
      return std::hash<T>{}(*k);
    } else {
      return std::hash<const T*>{}(k.get());
    }
  }
  static bool equal(const std::shared_ptr<T>& a, const std::shared_ptr<T>& b) {
    if (a == b) return true;
    if (!a || !b) return false;
    if constexpr (requires(const T& t) { t == t; }) {
      return *a == *b;
    } else {
      return false;
    }
  }
};

template <class K, class V>
class KeyedMap {
 public:
  struct Entry {
    K key;
    V value;
    bool live;
  };

  V* find(const K& k) {
    int32_t i = lookup(k);
    return i < 0 ? nullptr : &entries_[static_cast<size_t>(i)].value;
  }
  bool contains(const K& k) const { return const_cast<KeyedMap*>(this)->lookup(k) >= 0; }

  // Enters a key that is not in the map.
  V& insert(const K& k, V v) {
    if ((entries_.size() + 1) * 2 > index_.size()) grow();
    entries_.push_back(Entry{k, std::move(v), true});
    place(k, static_cast<int32_t>(entries_.size() - 1));
    ++live_;
    return entries_.back().value;
  }

  bool erase(const K& k) {
    if (index_.empty()) return false;
    size_t mask = index_.size() - 1;
    for (size_t h = KeyTraits<K>::hash(k) & mask;; h = (h + 1) & mask) {
      int32_t i = index_[h];
      if (i == kEmpty) return false;
      if (i >= 0 && KeyTraits<K>::equal(entries_[static_cast<size_t>(i)].key, k)) {
        entries_[static_cast<size_t>(i)].live = false;
        index_[h] = kTomb;
        --live_;
        ++dead_;
        if (dead_ > 16 && dead_ > live_) compact();
        return true;
      }
    }
  }

  void clear() {
    entries_.clear();
    std::fill(index_.begin(), index_.end(), kEmpty);
    live_ = dead_ = 0;
  }

  size_t size() const { return live_; }
  bool empty() const { return live_ == 0; }

  // Visits live entries in insertion order; fn(key, value).
  template <class F>
  void each(F&& fn) {
    for (size_t i = 0; i < entries_.size(); ++i) {
      if (entries_[i].live) fn(entries_[i].key, entries_[i].value);
    }
  }

 private:
  static constexpr int32_t kEmpty = -1;
  static constexpr int32_t kTomb = -2;

  int32_t lookup(const K& k) {
    if (index_.empty()) return -1;
    size_t mask = index_.size() - 1;
    for (size_t h = KeyTraits<K>::hash(k) & mask;; h = (h + 1) & mask) {
      int32_t i = index_[h];
      if (i == kEmpty) return -1;
      if (i >= 0 && KeyTraits<K>::equal(entries_[static_cast<size_t>(i)].key, k)) return i;
    }
  }
  void place(const K& k, int32_t i) {
    size_t mask = index_.size() - 1;
    size_t h = KeyTraits<K>::hash(k) & mask;
    while (index_[h] >= 0) h = (h + 1) & mask;
    index_[h] = i;
  }
  void rebuild_index(size_t cap) {
    index_.assign(cap, kEmpty);
    for (size_t i = 0; i < entries_.size(); ++i) place(entries_[i].key, static_cast<int32_t>(i));
  }
  void grow() {
    compact_entries();
    size_t cap = index_.empty() ? 16 : index_.size();
    while ((entries_.size() + 1) * 2 > cap) cap *= 2;
    rebuild_index(cap);
  }
  void compact_entries() {
    if (dead_ == 0) return;
    size_t w = 0;
    for (size_t r = 0; r < entries_.size(); ++r) {
      if (!entries_[r].live) continue;
      if (w != r) entries_[w] = std::move(entries_[r]);
      ++w;
    }
    while (entries_.size() > w) entries_.pop_back();
    dead_ = 0;
  }
  void compact() {
    compact_entries();
    rebuild_index(index_.size());
  }

  std::vector<Entry> entries_;
  std::vector<int32_t> index_;
  size_t live_{0};
  size_t dead_{0};
};

}  // namespace ulra
