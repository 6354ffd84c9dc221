#pragma once
// Role numbers of a Says record as the names the accessibility export writes.
#include <cstdint>
#include <string>

namespace ulra {

// Appends the role's name; numbers past the table name the last role, "Cell".
void role_name(int32_t role, std::u16string& out);
std::u16string role_to_string(int32_t role);

}  // namespace ulra
