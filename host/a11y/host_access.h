#pragma once
// The host operations of the accessibility tree: whether a screen reader listens, and the
// framework's pushes of the main window's tree. Window thread.
#include "hostapi/host.h"

namespace ulra::os::a11y {

class AccessTree;

// Starts the bus thread on the first question; false until a registry was joined with
// assistive technology switched on, and always false while another window is current.
bool host_accessibility_listening();
void host_set_accessibility_tree(const String& tree);
// The process's element table (tests read it).
AccessTree& host_access_tree();

}  // namespace ulra::os::a11y
