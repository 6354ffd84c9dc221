#pragma once
// The rows of a window-tree list with the builder default: rows not measured yet count with
// an estimated height of 42.
#include <cstdint>
#include <optional>

namespace ulra {

struct ListState;

inline constexpr double kListRowEstimate = 42.0;

// `list` holds `rows` rows, each counted with the estimate until laid; a negative count holds
// none.
void scroll_list_rows(ListState& list, int32_t rows,
                      std::optional<double> estimated_height = std::nullopt);

}  // namespace ulra
