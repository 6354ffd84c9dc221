#pragma once
// Cycle looks: repeating changes of how painted things look (a pulse, a blink, a spin) that
// never touch the view tree. Painters mark the instances they write with a look's id; after
// the window's instances are written each frame, the marked ones are transformed in place.
#include <cmath>
#include <cstdint>
#include <functional>
#include <limits>
#include <string>
#include <utility>
#include <vector>

#include "paint/instances.h"

namespace ulra {

// Factors and offsets of one moment of a look; the origin is a fraction of the look's box.
struct LookFrame {
  double alpha{1}, dx{0}, dy{0}, sx{1}, sy{1}, fx{0.5}, fy{0.5}, turn{0};
};

struct CycleLook {
  double period{1000};
  bool stepped{false};  // the phase moves in steps of 100 ms
  bool calm{false};     // holds still when reduced motion is asked for
  std::function<LookFrame(double phase)> frame;
  std::string name;

  // The phase at `now` and the time of the next frame the look needs: -1 every frame,
  // +infinity none.
  std::pair<double, double> phase(double now) const;
};

// Registers a look for the process; ids count up from 1.
int32_t register_cycle_look(CycleLook look);
void clear_cycle_looks();
// A look holds still (phase 0, no frames) while the scripted driver asks for it.
void set_cycle_looks_held(bool held);
void set_cycle_looks_reduced(bool reduced);

// What one window keeps of the looks of its frame.
struct CycleLookWindow {
  struct Shown {
    double period;
    std::string name;
  };
  std::vector<Shown> shown;
  bool continuous{false};
  // Asked for a frame at a time, with the reason.
  std::function<void(double time, const char* reason)> frame_at;
  bool app_running{true};
};

// The look id of the instance at index, 0 when it has none.
int32_t look_id_of(const InstanceArray& window, int32_t index);
void apply_look_frame(InstanceArray& window, int32_t index, const LookFrame& frame, double ox,
                      double oy);
void cycle_look_pass(InstanceArray& window, CycleLookWindow& state, double now);

}  // namespace ulra
