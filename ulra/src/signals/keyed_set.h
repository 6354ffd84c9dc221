#pragma once
// Sets whose membership is read one key at a time: each key somebody asks about gets its
// own Bool signal, and replacing the members writes only the signals of keys that came
// or went.
#include <cstdint>
#include <source_location>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "signals/computed.h"
#include "signals/signal.h"

namespace ulra {

template <class K>
class KeyedSetOf {
 public:
  // Tracked read of the key's membership.
  bool has(const K& key);
  // Replaces the members; watches of the signals that changed run once, afterwards.
  void set_keys(const std::vector<K>& next);
  // Drops signals of non-members that nobody reads.
  void compact();

  const std::vector<K>& keys() const { return keys_; }
  size_t signal_count() const { return member_signals_.size(); }
  int32_t baseline() const { return baseline_; }
  bool contains(const K& key) const { return index_.count(key) != 0; }

 private:
  std::vector<K> keys_;  // insertion order
  std::unordered_set<K> index_;
  std::unordered_map<K, Signal<bool>> member_signals_;
  int32_t baseline_{0};
};

using KeyedSet = KeyedSetOf<int32_t>;
using KeyedStringSet = KeyedSetOf<std::u16string>;

// The array holds exactly the set's members, each once.
bool keyed_same_keys(const KeyedStringSet& set, const std::vector<std::u16string>& keys);

// A computed made for the scrolling code: a Bool computed with an optional shortcut tried
// when nothing observes.
Computed<bool> computed_keyed(std::function<bool()> getter,
                              std::function<std::optional<bool>()> shortcut = nullptr,
                              const std::source_location& label = std::source_location::current());

extern template class KeyedSetOf<int32_t>;
extern template class KeyedSetOf<std::u16string>;

}  // namespace ulra
