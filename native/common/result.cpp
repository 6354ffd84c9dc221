/*
 * Turns a positive errno into a negative result by placing an error number under 0x80070000:
 * ENOENT becomes 0x80070002. Several errno values share a number, and an unlisted one, 0 included,
 * becomes 31, so the result is never success.
 */
#include "native/common/result.h"

#include <cerrno>

namespace rovel::native {

int32_t result_from_errno(int err) {
  uint32_t code;
  switch (err) {
    case EEXIST:
    case ENOTEMPTY:
      code = 183;
      break;
    case ENOENT:
      code = 2;
      break;
    case ENOTDIR:
      code = 3;
      break;
    case EMFILE:
    case ENFILE:
      code = 4;
      break;
    case EACCES:
    case EPERM:
    case EISDIR:
      code = 5;
      break;
    case ENOMEM:
      code = 8;
      break;
    case EROFS:
      code = 19;
      break;
    case ENOSPC:
    case EDQUOT:
      code = 112;
      break;
    case ENAMETOOLONG:
      code = 206;
      break;
    case EXDEV:
      code = 17;
      break;
    default:
      code = 31;
      break;
  }
  return static_cast<int32_t>(0x80070000u | code);
}

}  // namespace rovel::native
