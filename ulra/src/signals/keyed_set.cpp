/*
 * Keeps a member list, a hash index of the same keys and a map of Bool signals made on first
 * question. A lookup reads its key's signal, seeded from the index; replacing the members updates
 * list and index, then writes only the existing signals of changed keys, inside one batch. Signals
 * of non-members without subscribers are dropped along the way, since the index can seed them
 * again.
 */
#include "signals/keyed_set.h"

#include <type_traits>

namespace ulra {

template <class K>
bool KeyedSetOf<K>::has(const K& key) {
  auto it = member_signals_.find(key);
  if (it == member_signals_.end()) {
    size_t n = member_signals_.size();
    // Compacting before the insert keeps the new, still unread signal from being swept. If a sweep
    // leaves 100 signals, the next one here waits for 200.
    if (n >= 64 && n >= 2 * static_cast<size_t>(baseline_)) compact();
    it = member_signals_.emplace(key, Signal<bool>(index_.count(key) != 0)).first;
  }
  return it->second.get();
}

template <class K>
void KeyedSetOf<K>::set_keys(const std::vector<K>& next) {
  // With equal sizes, distinct keys that are all members prove the same set. Order is ignored: {2,
  // 1} after {1, 2} returns here and keys_ keeps its order.
  if (next.size() == keys_.size() && next.size() <= 8) {
    bool same = true;
    if constexpr (std::is_same_v<K, std::u16string>) {
      same = keyed_same_keys(*this, next);
    } else {
      for (size_t i = 0; i < next.size() && same; ++i) {
        if (index_.count(next[i]) == 0) same = false;
        for (size_t j = 0; j < i && same; ++j) same = !(next[j] == next[i]);
      }
    }
    if (same) return;
  }
  std::unordered_set<K> fresh(next.begin(), next.end());
  std::vector<K> removed;
  for (const K& k : keys_) {
    if (fresh.count(k) == 0) removed.push_back(k);
  }
  std::vector<K> added;
  std::unordered_set<K> seen;
  for (const K& k : next) {
    if (index_.count(k) == 0 && seen.insert(k).second) added.push_back(k);
  }
  if (removed.empty() && added.empty()) return;
  batch_begin();
  for (const K& k : removed) {
    index_.erase(k);
    std::erase(keys_, k);
    auto it = member_signals_.find(k);
    if (it == member_signals_.end()) continue;
    // Subscribers must hear of the removal; without any, has() can make a new signal from index_.
    if (it->second.node()->subs != nullptr) {
      it->second.set(false);
    } else {
      member_signals_.erase(it);
    }
  }
  for (const K& k : added) {
    keys_.push_back(k);
    index_.insert(k);
    auto it = member_signals_.find(k);
    if (it != member_signals_.end()) it->second.set(true);
  }
  batch_end();
  // With 20 members this sweeps above 84 signals.
  if (member_signals_.size() > 64 && member_signals_.size() > 4 * keys_.size() + 4) compact();
}

template <class K>
void KeyedSetOf<K>::compact() {
  std::erase_if(member_signals_, [this](const auto& entry) {
    return entry.second.node()->subs == nullptr && index_.count(entry.first) == 0;
  });
  baseline_ = static_cast<int32_t>(member_signals_.size());
}

template class KeyedSetOf<int32_t>;
template class KeyedSetOf<std::u16string>;

bool keyed_same_keys(const KeyedStringSet& set, const std::vector<std::u16string>& keys) {
  for (size_t i = 0; i < keys.size(); ++i) {
    if (!set.contains(keys[i])) return false;
    for (size_t j = 0; j < i; ++j) {
      if (keys[j] == keys[i]) return false;
    }
  }
  return true;
}

Computed<bool> computed_keyed(std::function<bool()> getter,
                              std::function<std::optional<bool>()> shortcut,
                              const std::source_location& label) {
  Computed<bool> c(std::move(getter), nullptr, label);
  if (shortcut) c.set_unobserved(std::move(shortcut));
  return c;
}

}  // namespace ulra
