#pragma once
// A placed walk's visitor that knows the node's later siblings paint nothing may send the
// walk on to a later position: it sets this before answering true (skip the subtree); the
// walk takes it at once and resets it to -1. Window thread only.
#include <cstdint>

namespace ulra {

extern int32_t placed_walk_resume;

}  // namespace ulra
