#pragma once
// A scroll box of the view tree: a clipping node whose one content child moves by the offset
// of a scroll state. The box measures its content from the room layout offers and publishes
// how far it can go; the content is placed at minus the offset, so what is drawn and what is
// pressed agree; wheel, drag and key input move the state; an overlay bar shows where the box
// stands.
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <utility>

#include "scroll/scroll_state.h"
#include "scroll/view_bars.h"
#include "view/tree.h"

namespace ulra {

using ContentBuilder = std::function<void(View)>;
using BarInsets = std::function<std::pair<double, double>()>;

// Turns `view` into a scroll box of `state` and builds its content with `content`. A look
// gives the box an overlay bar, made the first time `bars_wanted` and the look's own show
// predicate hold; `bar_insets` (default: (start inset, 0)) is what a vertical track keeps
// free at its ends, `bar_floor` the least inset of a horizontal track's ends. `start_inset`
// is the room kept free at the start when a part is brought into view. `fill` makes the box
// take its parent's free space. A view whose node is gone is answered unchanged.
View scrolls(View view, const std::shared_ptr<ScrollState>& state, ContentBuilder content,
             std::optional<double> slop, std::optional<BarLook> bar_look,
             std::optional<double> bar_floor, std::function<double()> start_inset,
             BarInsets bar_insets, std::function<bool()> bars_wanted,
             std::optional<int32_t> claim_extra, bool fill);

// `scrolls` with its defaults: no content, no start inset, bar insets from the start inset
// ((0, 0) unless one is given), bars always wanted, and `fill` of -1 taken as false.
View scroll_area(View view, const std::shared_ptr<ScrollState>& state,
                 std::optional<ContentBuilder> content = std::nullopt,
                 std::optional<BarLook> bar_look = std::nullopt,
                 std::optional<double> bar_floor = std::nullopt,
                 std::optional<std::function<double()>> start_inset = std::nullopt,
                 std::optional<BarInsets> bar_insets = std::nullopt,
                 std::optional<std::function<bool()>> bars_wanted = std::nullopt,
                 std::optional<double> slop = std::nullopt,
                 std::optional<int32_t> claim_extra = std::nullopt, int32_t fill = -1);

// The overlay bar of a box: a layer over the box, a thumb holder in it that takes presses and
// drags, the visible thumb in the holder. Built once per box; the holder is laid for offset 0
// and moved at placing while the box scrolls, so scrolling never lays the bar out again.
void add_scroll_bar(View box, const std::shared_ptr<ScrollState>& state, const BarLook& look,
                    const std::shared_ptr<ViewBarFade>& fade, double floor, BarInsets insets);

}  // namespace ulra
