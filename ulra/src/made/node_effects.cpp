// Paint effects of window-tree node records.
#include "made/node_effects.h"

#include <memory>
#include <unordered_map>

#include "made/made.h"

namespace ulra {

namespace {

std::unordered_map<const UiNode*, FxClosure>& effects() {
  static std::unordered_map<const UiNode*, FxClosure> m;
  return m;
}

const UiNode* record_at(const WindowTree& tree, int32_t index) {
  if (index < 0 || static_cast<size_t>(index) >= tree.nodes.size()) return nullptr;
  return tree.nodes[static_cast<size_t>(index)].get();
}

void attach(WindowTree& tree, int32_t index, FxClosure fx) {
  const UiNode* n = record_at(tree, index);
  if (n == nullptr || !fx) return;
  FxClosure& slot = effects()[n];
  if (!slot) {
    slot = std::move(fx);
    return;
  }
  FxClosure old = std::move(slot);
  slot = [old = std::move(old), fx = std::move(fx)] {
    NodeFx outer = old();
    return NodeFx::compose(outer, fx());
  };
}

}  // namespace

void add_fx(WindowTree& tree, int32_t index, FxClosure fx) {
  if (!fx) return;
  // Inside a fill the effect is also noted on the made record, so a put-back record brings
  // it to where its records stand then.
  if (MadeRecord* r = made_state().current) {
    WindowTree* t = &tree;
    r->offset_reruns.push_back([t, index, fx](int32_t d) { attach(*t, index + d, fx); });
  }
  attach(tree, index, std::move(fx));
}

bool has_fx(const WindowTree& tree, int32_t index) {
  const UiNode* n = record_at(tree, index);
  return n != nullptr && effects().count(n) != 0;
}

NodeFx record_fx(const WindowTree& tree, int32_t index) {
  const UiNode* n = record_at(tree, index);
  if (n == nullptr) return identity_fx();
  auto it = effects().find(n);
  return it == effects().end() ? identity_fx() : it->second();
}

void clear_fx() { effects().clear(); }

}  // namespace ulra
