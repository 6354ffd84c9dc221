#pragma once
// The window's running drives: registered under a motion's trace, ticked with the frame
// time every frame, asked whether any still runs, and described for diagnostics.
#include <memory>
#include <string>
#include <vector>

#include "motion/motion.h"
#include "view/number_text.h"
#include "window/drive.h"

namespace ulra {

struct WindowTree;

void motion_trace_told(WindowTree& window, const std::shared_ptr<MotionTrace>& trace, Drive drive,
                       const String& what, const String& told_at);
double start_drive(WindowTree& window, const std::shared_ptr<MotionTrace>& trace, Drive drive,
                   const String& what, const String& told_at);
void note_drive(WindowTree& window, const std::shared_ptr<MotionTrace>& trace, Drive drive,
                String text, bool bump);
void tick_drives(WindowTree& window);
bool drives_running(const WindowTree& window);
std::vector<String> drive_lines(const WindowTree& window);
// Keeps only the drives still running (order kept); answers whether one has not started.
bool prune_drives(WindowTree& window);

}  // namespace ulra
