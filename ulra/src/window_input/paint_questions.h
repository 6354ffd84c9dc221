#pragma once
// Questions painting asks about a view node.
#include "view/node.h"

namespace ulra {

// The node's words are kept with its live content: it is a text field, a stream view or a
// picture the painter draws afresh every frame.
bool keeps_words(NodeId node);

}  // namespace ulra
