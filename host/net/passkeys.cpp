#include "host/net/passkeys.h"

namespace ulra::os {

bool passkey_init() { return false; }
int32_t passkey_get(const std::string& /*request*/) { return 0; }
std::string passkey_result(int32_t /*job*/) { return {}; }
void passkey_free(int32_t /*job*/) {}

}  // namespace ulra::os
