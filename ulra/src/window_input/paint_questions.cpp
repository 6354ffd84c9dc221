/*
 * Answers from three per-node tables; being in one is enough.
 */
#include "window_input/paint_questions.h"

#include "window_host/paint_pass.h"

namespace ulra {

bool keeps_words(NodeId node) {
  return field_painters.has(node) || stream_views.has(node) || picture_steps.has(node);
}

}  // namespace ulra
