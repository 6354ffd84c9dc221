#pragma once
// Whether the window's last frame puts a point on a view node: a press there reaches it.
#include "view/node.h"

namespace ulra {

// First the regions the last frame recorded inside the node (an old view it hosts), then the
// drawn item a press at the point takes, answered for the node that item belongs to.
bool window_point_hits(NodeId node, double x, double y);

}  // namespace ulra
