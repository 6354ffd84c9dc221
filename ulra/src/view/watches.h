#pragma once
// Start-up closures of the view core and value watches bound to nodes: the fallback view of
// a part that failed to build, the corner tables, the tooltip registry state and small
// numeric helpers.
#include <array>
#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <optional>

#include "view/binding.h"
#include "view/tree.h"

namespace ulra {

// The binding behind View::on_change_of: the getter is watched, and each run hands its
// value to step, with scheduling and runs as for a reactive property binding. Answers a
// dispose closure that works once.
template <class T>
std::function<void()> make_value_watch(Tree& tree, std::function<T()> getter,
                                       std::function<void(const T&)> step, int32_t slot) {
  std::function<void()> stop = binding_effect<T>(tree, std::move(getter), std::move(step), slot);
  ++tree.live_watches;
  auto once = std::make_shared<bool>(false);
  Tree* t = &tree;
  return [t, once, stop] {
    if (*once) return;
    *once = true;
    --t->live_watches;
    // Stopping may release what holds this closure: nothing captured is read after it.
    std::function<void()> s = stop;
    s();
  };
}

// Calls handler whenever the getter's value changes (not again for an equal value), as a
// rebuild of the node: setters the handler calls on the node own their constants, and the
// watch ends when the last of them is taken over by another binding.
template <class T>
View on_change_of(View view, std::function<T()> getter, std::function<void(const T&)> handler) {
  Node* n = node_from_handle(view);
  if (n == nullptr) return view;
  mark_built(view);
  auto record = std::make_shared<Rebuild>();
  record->slot = view.slot;
  record->generation = view.generation;
  record->first_run = true;
  record->on_empty = [](int32_t) {};
  auto last = std::make_shared<std::optional<T>>();
  Tree* t = view.tree;
  std::function<void(const T&)> step = [t, record, last, handler](const T& v) {
    if (last->has_value() && default_equal(**last, v)) return;
    *last = v;
    if (!t->is_live(NodeId{record->slot, record->generation})) return;
    with_rebuild(record.get(), [&] { handler(v); });
    record->first_run = false;
  };
  std::function<void()> dispose;
  view.owns(
      [&] { dispose = make_value_watch<T>(*t, std::move(getter), std::move(step), view.slot); });
  if (record->count > 0) {
    record->on_empty = [dispose](int32_t) {
      std::function<void()> d = dispose;
      d();
    };
  } else if (dispose) {
    dispose();
  }
  return view;
}

// The view shown in place of a part that failed to build; the failure itself is not shown.
void fallback_view(View parent, std::exception_ptr failure);
// The same view with its words given: an app that translates its texts puts a closure
// showing them in the cell below.
void fallback_view_with(View parent, Live<String> words);
// The cell the window host's error boundary calls; holds fallback_view after start-up.
std::function<void(View, std::exception_ptr)>& fallback_builder();

double corner_sin(int32_t i);
double corner_cos(int32_t i);
// sin and cos of i * pi / 16 for i = 0 ... 8, read by the rounded-corner reach code.
const std::array<double, 9>& corner_sin_table();
const std::array<double, 9>& corner_cos_table();

// (getter() - start) / (end - start), held to [0, 1]; 0 for an empty range.
double range_progress(const std::function<double()>& getter, double start, double end);

// A tree that goes takes its record of the development checks with it: a later tree made
// at the same address must not find it.
void drop_strict_check(const Tree* tree);

}  // namespace ulra
