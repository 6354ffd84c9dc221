#pragma once
// A view node's picture by its image-store key: painted live each pass (a decode can become
// ready in any frame), inside the node's box, covered or contained.
#include <string>

#include "hostapi/types.h"
#include "view/node.h"

namespace ulra {

struct WindowTree;

// Whether the key's picture is decoded at `width` and can be drawn now; asks for the decode
// when it is not.
bool node_image_ready(const String& key, double width);
// Paints (painted) or only asks for (not painted) the picture of the node `id` of the current
// view tree at (x, y) and scale.
void paint_node_image(WindowTree& window, NodeId id, double x, double y, double scale,
                      double opacity, bool painted);
// Installs the readiness answer the view tree's image hooks ask for.
void install_node_images();

}  // namespace ulra
