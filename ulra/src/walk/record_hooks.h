#pragma once
// The alternative painter's instance hook and ink, in force while one record paints.
#include <cstdint>
#include <functional>
#include <optional>

#include "paint/instances.h"

namespace ulra {

struct WindowTree;

// What the installed hook and ink replaced, to be put back.
struct HeldRecordHooks {
  bool hook{false}, ink{false};
  std::function<LookAnswer(const LookQuery&)> instance_hook;
  int32_t hook_index{0};
  double band_top{0}, band_bottom{0};
  std::optional<ColourWord> ink_override;
};

// Installs the record's instance hook (counting from 0, banded by the clip in force) and its
// ink, outside the hit-only pass.
HeldRecordHooks install_record_hooks(const WindowTree& window, int32_t index);
void restore_record_hooks(HeldRecordHooks& held);

}  // namespace ulra
