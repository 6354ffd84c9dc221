#pragma once
// The Offset property: moves a node from where layout put it, at placing. Everything placed,
// painted and hit-tested below the node moves with it, so content shifted this way is pressed
// where it is drawn.
#include "view/binding.h"

namespace ulra {

View set_offset(View v, Live<Point> offset, const Loc& loc = Loc::current());

}  // namespace ulra
