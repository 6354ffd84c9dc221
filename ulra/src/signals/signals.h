#pragma once
// Everything app code uses of the reactive core.
#include "signals/computed.h"
#include "signals/graph.h"
#include "signals/signal.h"
#include "signals/watch.h"
