#pragma once
// The layout node each view node owns is the flex engine's record.
#include "layout/layout_node.h"
