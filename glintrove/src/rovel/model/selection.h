#pragma once
// The clip selection cut into its recorded pieces, the output time of a recording time,
// and the segment lines of the export job.

#include "rovel/common/app_shell.h"
#include "rovel/model/timeline_state.h"

#include <string>

namespace rovel {

// The folded pieces inside [in, out], or the single piece [in, out].
Pieces recorded_pieces(double in, double out);
// Recorded milliseconds of the clip selection.
double selection_recorded_ms();
// Where t (ms after the buffer start) plays in the saved clip.
double recorded_ms_before(double t);
// One line per piece of file: path, output position plus the first in-point, in, out.
String export_segments_text(double in, double out);
// Shortest decimal form, whole numbers without a point, as the job text reads them.
std::string job_number_text(double x);

}  // namespace rovel
