#pragma once
// The paint owner log: beside the instance array, which node painted each instance, which
// pre-made picture it came from, a payload and a tag. The scripted driver switches it on
// to describe the screen; the retention code copies it when rows and rides are put out.
#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "window/window_tree.h"

namespace ulra {

// A payload: empty, a label, or a pair of numbers set by a text painter.
struct OwnerPayload {
  std::string label;
  std::optional<std::pair<double, double>> numbers;
  bool operator==(const OwnerPayload&) const = default;
};

struct PaintOwners {
  bool on{false};
  bool on_other{false};
  int32_t current_owner{-1};
  std::vector<int32_t> owners;
  std::vector<OwnerPayload> payloads;
  std::vector<std::shared_ptr<const void>> sources;
  std::shared_ptr<const void> current_source;
  std::vector<int32_t> tags;
  std::unordered_map<int64_t, String> texts;  // node (slot << 32 | generation) to its words
  std::set<int32_t> marked;
  std::set<int32_t> tag3;

  bool recording() const { return on || on_other; }
};
extern PaintOwners paint_owners;

// One place's entry, as kept rides and rows store it and put it back.
struct OwnerEntry {
  int32_t owner{-1};
  OwnerPayload payload;
  std::shared_ptr<const void> source;
  int32_t tag{0};
};
// What is kept beside each instance of the window's array.
using InstanceSide = OwnerEntry;
OwnerEntry owner_entry_at(int32_t place);
void put_owner_entry(int32_t place, const OwnerEntry& entry);

int32_t owner_of(int32_t place);
OwnerPayload payload_of(int32_t place);
std::shared_ptr<const void> source_of(int32_t place);
int32_t tag_of(int32_t place);
void note_owner(int32_t place);
void reset_owner_log();
// Follows a reordering that moved the marked ranges [start, end) to the end of the array.
void reorder_owner_log(const std::vector<std::pair<int32_t, int32_t>>& marks, int32_t count);
std::array<double, 3> inst_rgb(const std::vector<double>& instances, size_t position);

}  // namespace ulra
