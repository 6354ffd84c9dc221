#pragma once
// Per-node side tables: facts the window host keeps about view nodes outside the node
// record, indexed by the node's slot and guarded by its generation, so an entry written
// for one life of a slot never answers for a later one. Slots of a new view tree start
// their generations again, so every entry also carries the tree epoch of the window it
// was written under; a later tree's nodes never match it.
#include <cstdint>
#include <utility>
#include <vector>

#include "view/node.h"

namespace ulra {

// Raised for every view tree the window host makes (a per-window cell).
extern uint32_t side_table_epoch;

template <class V>
class NodeSideTable {
 public:
  bool has(NodeId id) const { return find(id) != nullptr; }

  // The stored value, or nullptr when the id has no live entry.
  const V* get(NodeId id) const {
    const Entry* e = find(id);
    return e ? &e->value : nullptr;
  }
  V* get(NodeId id) {
    const Entry* e = find(id);
    return e ? const_cast<V*>(&e->value) : nullptr;
  }

  void set(NodeId id, V value) {
    if (id.slot < 0) return;
    size_t i = static_cast<size_t>(id.slot);
    if (i >= slots_.size()) slots_.resize(i + 1);
    Entry& e = slots_[i];
    if (!e.occupied) ++count_;
    e.occupied = true;
    e.generation = id.generation;
    e.epoch = side_table_epoch;
    e.value = std::move(value);
  }

  void remove(NodeId id) {
    Entry* e = const_cast<Entry*>(find(id));
    if (!e) return;
    release(*e);
    --count_;
  }

  // The NodeIds of all occupied slots in ascending slot order, stale epochs included, so
  // sweeps can drop them.
  std::vector<NodeId> entries() const {
    std::vector<NodeId> out;
    out.reserve(static_cast<size_t>(count_));
    for (size_t i = 0; i < slots_.size(); ++i) {
      if (slots_[i].occupied) out.push_back(NodeId{static_cast<int32_t>(i), slots_[i].generation});
    }
    return out;
  }

  void clear() {
    std::vector<Entry>().swap(slots_);
    count_ = 0;
  }
  void swap(NodeSideTable& other) {
    slots_.swap(other.slots_);
    std::swap(count_, other.count_);
  }
  int32_t count() const { return count_; }
  size_t slot_count() const { return slots_.size(); }

 private:
  struct Entry {
    bool occupied{false};
    int32_t generation{0};
    uint32_t epoch{0};
    V value{};
  };
  static void release(Entry& e) {
    e.occupied = false;
    e.value = V{};
  }
  const Entry* find(NodeId id) const {
    if (id.slot < 0 || static_cast<size_t>(id.slot) >= slots_.size()) return nullptr;
    const Entry& e = slots_[static_cast<size_t>(id.slot)];
    if (!e.occupied || e.generation != id.generation || e.epoch != side_table_epoch) return nullptr;
    return &e;
  }

  std::vector<Entry> slots_;
  int32_t count_{0};
};

}  // namespace ulra
