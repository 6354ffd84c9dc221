// The fallback view, the corner tables, the tooltip registry state and the tree's record of
// the development checks.
#include "view/watches.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace ulra {

namespace {
constexpr double kSpacingS4 = 16;
}  // namespace

// The exception is dropped here: whatever failed, the same fixed sentence is shown.
void fallback_view(View parent, std::exception_ptr failure) {
  (void)failure;
  fallback_view_with(parent, String(u"This part could not be shown"));
}

void fallback_view_with(View parent, Live<String> words) {
  parent.child([&](View box) {
    LayoutStyle& st = box.tree->node(box.slot).layout.style;
    set_width(st, percent(100));
    set_height(st, percent(100));
    st.align_items = 2;
    st.justify = 2;
    set_padding_left(st, points(kSpacingS4));
    set_padding_top(st, points(kSpacingS4));
    set_padding_right(st, points(kSpacingS4));
    set_padding_bottom(st, points(kSpacingS4));
    // `words` is moved out of the enclosing call's parameter, so this closure can run only once
    // and only before that call returns.
    box.child([&](View text) { set_words(text, std::move(words)); });
  });
}

// Hands out the cell itself, so assigning to the result changes the builder for the whole program.
std::function<void(View, std::exception_ptr)>& fallback_builder() {
  static std::function<void(View, std::exception_ptr)> cell = fallback_view;
  return cell;
}

// Steps of a sixteenth of a half turn: indices 0 to 8 span a quarter turn with both ends, and 4 is
// 45 degrees, about 0.707.
double corner_sin(int32_t i) { return std::sin(i * std::numbers::pi / 16); }
double corner_cos(int32_t i) { return std::cos(i * std::numbers::pi / 16); }

const std::array<double, 9>& corner_sin_table() {
  static const std::array<double, 9> t = [] {
    std::array<double, 9> a{};
    for (int32_t i = 0; i < 9; ++i) a[static_cast<size_t>(i)] = corner_sin(i);
    return a;
  }();
  return t;
}

const std::array<double, 9>& corner_cos_table() {
  static const std::array<double, 9> t = [] {
    std::array<double, 9> a{};
    for (int32_t i = 0; i < 9; ++i) a[static_cast<size_t>(i)] = corner_cos(i);
    return a;
  }();
  return t;
}

// An empty or reversed range gives 0 without calling the getter. From 100 to 300, a value of 150
// gives 0.25 and 400 is held at 1; a NaN passes through.
double range_progress(const std::function<double()>& getter, double start, double end) {
  double d = end - start;
  if (d <= 0) return 0;
  double p = (getter() - start) / d;
  return p < 0 ? 0 : (p > 1 ? 1 : p);
}

namespace {
// Held by pointer, so a reference given out by `strict_check_for` stays valid while the list grows
// or other trees' records go.
std::vector<std::unique_ptr<StrictCheck>>& strict_checks() {
  static std::vector<std::unique_ptr<StrictCheck>> list;
  return list;
}
}  // namespace

StrictCheck& Tree::strict_check_for() {
  auto& list = strict_checks();
  for (auto& r : list) {
    if (r->tree == this) return *r;
  }
  list.push_back(std::make_unique<StrictCheck>());
  StrictCheck& r = *list.back();
  r.tree = this;
  Tree* self = this;
  // Ties the record's life to the root view. The closure only compares the tree's address and
  // never reads through it.
  r.cancel = root_view().on_gone_cancelable([self] {
    auto& l = strict_checks();
    std::erase_if(l, [self](const std::unique_ptr<StrictCheck>& e) { return e->tree == self; });
  });
  return r;
}

// Records are found by address, so one left behind would be handed to a later tree made at the
// same address. Without a record this does nothing.
void drop_strict_check(const Tree* tree) {
  std::erase_if(strict_checks(),
                [tree](const std::unique_ptr<StrictCheck>& e) { return e->tree == tree; });
}

}  // namespace ulra
