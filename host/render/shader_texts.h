#pragma once
// The renderer's shader texts, held by the program and compiled at start-up.
#include <string>

namespace ulra::os::render {

// Main text: vmain with fmain (the pixel kinds) or fflat (the flat interiors of large boxes).
const std::string& main_vertex_text();
const std::string& main_fragment_text();
const std::string& flat_fragment_text();
// fpicture: the inside of an opaque picture.
const std::string& picture_fragment_text();
// fraster: a picture's places drawn from its kept raster.
const std::string& raster_vertex_text();
const std::string& raster_fragment_text();
// Backdrop text: vpost with fpost (halving and Gaussian), and the corner text's fedge.
const std::string& post_vertex_text();
const std::string& post_fragment_text();
const std::string& edge_fragment_text();

}  // namespace ulra::os::render
