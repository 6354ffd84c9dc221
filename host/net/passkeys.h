#pragma once
// Passkeys: there is no platform authenticator service here, so every operation gives the
// answer for one that is not present.
#include <cstdint>
#include <string>

namespace ulra::os {

bool passkey_init();                              // false: no authenticator service
int32_t passkey_get(const std::string& request);  // 0: no job can be made
std::string passkey_result(int32_t job);          // empty: no such job
void passkey_free(int32_t job);                   // nothing to free

}  // namespace ulra::os
