#pragma once
// Which frame of an animated picture to draw now: the frame due at the frame clock, or the
// nearest earlier one whose decode is ready, with a frame asked for at the next boundary.
#include <string>
#include <vector>

#include "hostapi/types.h"
#include "paint/images.h"

namespace ulra {

// The phase within a repeating period at the frame time; asks for a frame at the next of the
// boundaries (times within the period) after it. Each label counts once per frame among the
// periodic tickers.
double periodic_phase(double period, const std::vector<double>& boundaries,
                      const std::string& label);
// The periodic tickers registered in the current frame: (period, label).
const std::vector<std::pair<double, std::string>>& periodic_tickers();

// The texture side a picture is decoded at for a w x h box.
double decode_side(const String& key, double w, double h, const ImageFit& fit);
bool frame_ready(const String& key, double side);
// The key to draw for a picture key: the key itself unless it is an animation.
String animated_frame_key(const String& key, double w, double h, const ImageFit& fit);

}  // namespace ulra
