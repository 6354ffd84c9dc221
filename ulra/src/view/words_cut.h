#pragma once
// Whether words inside a view do not fit the box they were laid out in. The answer reads
// layout, so it belongs to a change's moment (a handler, what reacts to a change), never to
// a binding that works out what is made.
#include <cstdint>
#include <optional>
#include <string>

#include "view/tree.h"

namespace ulra {

// The broken rule when a traced node's binding is running now, else none.
std::optional<std::string> words_cut_guard(const Tree& tree);
// Asks for a frame so the layout it reads is brought up to date; a gone view answers false.
bool words_cut_now(View view);
// Depth first, stopping at the first node whose words are cut; nodes out of the flow and
// marked nodes do not count.
bool text_cut_in(const Tree& tree, int32_t slot);
bool node_words_cut(const Tree& tree, int32_t slot);

}  // namespace ulra
