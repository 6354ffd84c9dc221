#pragma once
// Small node questions and records of the builders: the accessibility description with its
// defaults, and whether a node can be reached at all.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "layout/properties.h"
#include "view/tree.h"

namespace ulra {

// The description most callers give: a role and a label, the rest left out. Absent texts
// are empty, absent actions an empty list; the numbers pass through (-1: none).
std::shared_ptr<const SaysRecord> access_info(
    int32_t role, std::optional<std::u16string> label = std::nullopt,
    std::optional<std::u16string> value = std::nullopt,
    std::optional<std::u16string> hint = std::nullopt, std::optional<SaysRange> item = std::nullopt,
    std::optional<int32_t> number = std::nullopt, int32_t first = -1, int32_t second = -1,
    int32_t third = -1, std::optional<std::vector<SaysAction>> actions = std::nullopt);

// Gone, detached from the root, or inside a node kept out of hit testing and placing.
bool out_of_reach(View view);

}  // namespace ulra
