#pragma once
// Result codes the app shows: 0 success, negative failures. File errors are
// carried in one code space (failure bit, facility 7, the error number below);
// FFmpeg's own negative errors pass through unchanged.
#include <cstdint>

namespace rovel::native {

constexpr int32_t kAbort = static_cast<int32_t>(0x80004004u);
constexpr int32_t kFail = static_cast<int32_t>(0x80004005u);

// errno mapped at this one place: exists 183, not found 2, access 5, no space 112.
int32_t result_from_errno(int err);

}  // namespace rovel::native
