#pragma once
// The Stretch property: how far an elastic scroll box is stretched past one of its ends, as
// (amount signed by the side, amount). Set at placing; paint reads it.
#include <utility>

#include "view/binding.h"

namespace ulra {

View set_stretch(View v, Live<std::pair<double, double>> stretch, const Loc& loc = Loc::current());

}  // namespace ulra
