// The development checks on builders: while a node's builder runs in a tree with the checks
// on, a watch made bare in it, and in the strict form a signal read with no observer, are
// reported once per place. Neither check stops the builder.
#include <algorithm>
#include <string>

#include "signals/graph.h"
#include "view/node_state.h"
#include "view/trace_sites.h"
#include "view/tree.h"

namespace ulra {

BuildMarks& build_marks() {
  static BuildMarks marks;
  return marks;
}

namespace {

bool holds(const std::vector<std::string>& list, const std::string& s) {
  return std::find(list.begin(), list.end(), s) != list.end();
}

std::string short_place(const std::source_location& site) {
  return std::string(site.file_name()) + ":" + std::to_string(site.line());
}

void check_effect_in_view(const std::source_location& site) {
  const std::optional<View>& v = build_marks().building;
  if (!v || v->tree == nullptr || !v->tree->is_live(v->id())) return;
  StrictCheck& r = v->tree->strict_check_for();
  std::string place = short_place(site);
  if (holds(r.effect_places, place)) return;
  r.effect_places.push_back(place);
  r.effect_messages.push_back(
      "[EFFECT_IN_VIEW] Bare @signals.effect created while constructing a View node at " + place +
      "; bare effects do not rest when the node is parked. Fix: use View::reacts, "
      "Live::By(fn() { ... }), or View::owns.");
}

void check_strict_read(ReactiveNode*) {
  std::optional<View> v = build_marks().strict_building;
  if (!v || v->tree == nullptr || !v->tree->is_live(v->id())) return;
  Tree& t = *v->tree;
  std::vector<TraceSite> sites = trace_sites(t, v->id());
  if (sites.empty()) return;
  const std::string& site = sites.front().made_at;
  const std::string& name = sites.front().name;
  StrictCheck& r = t.strict_check_for();
  std::string key = site + " for " + name;
  if (holds(r.read_places, key)) return;
  std::string suffix = name.empty() ? std::string{} : " (for " + name + ")";
  std::string message =
      "[STRICT_READ_UNTRACKED] Reactive value was read with .get() without tracking while making "
      "node at " +
      site + suffix +
      "; later changes will not update this node. Fix: wrap reactive reads in Live::By(fn() { "
      "... }), View::reacts, or a structure condition (View::show/pick/each), or call "
      ".untracked() if a one-time creation snapshot is intended.";
  r.read_places.push_back(key);
  r.read_messages.push_back(message);
  // A read in a test's own builder is recorded but is not a broken rule of the program.
  if (!is_test_site(site)) report_rule_at(t, v->id(), message);
}

}  // namespace

void View::node_made_check(const std::function<void(View)>& builder) const {
  SetFor<EffectHook> hook(effect_hook, &check_effect_in_view);
  SetFor<std::optional<View>> mark(build_marks().building, *this);
  builder(*this);
}

void View::run_builder_strict(const std::function<void(View)>& builder) const {
  SetFor<EffectHook> hook(effect_hook, &check_effect_in_view);
  SetFor<ReadHook> read(read_hook, &check_strict_read);
  SetFor<std::optional<View>> mark(build_marks().building, *this);
  SetFor<std::optional<View>> strict(build_marks().strict_building, *this);
  builder(*this);
}

}  // namespace ulra
