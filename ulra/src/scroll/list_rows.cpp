// The builder default of a list's rows.
#include "scroll/list_rows.h"

#include <algorithm>

#include "scroll/list.h"

namespace ulra {

void scroll_list_rows(ListState& list, int32_t rows, std::optional<double> estimated_height) {
  list.reset_rows(std::max(rows, 0), estimated_height.value_or(kListRowEstimate));
}

}  // namespace ulra
