#pragma once
// The memory budget of decoded pictures, run once per frame after the present, and the small
// anchor reading of picture placement.
#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

namespace ulra {

struct WindowTree;

inline constexpr double kDecodedPictureBudget = 201326592;  // 192 MiB

// The image store's per-frame clean-up, the animated pictures' trim, then, while the decoded
// total is over the budget, the least recently used pictures not used in this frame go first.
void picture_budget(WindowTree& window);
// The budget's choice over (decoded bytes, last frame used) pairs: the indexes to drop, in
// order, for a total of `total` at frame `frame`.
std::vector<size_t> pictures_over_budget(const std::vector<std::pair<double, int32_t>>& pictures,
                                         double total, int32_t frame,
                                         double budget = kDecodedPictureBudget);

// An anchor as two fractions in [0, 1]: one number n is (0.5, n), two are (p, q), any other
// form is the centre.
std::pair<double, double> anchor_fractions(const std::vector<double>& anchor);

}  // namespace ulra
