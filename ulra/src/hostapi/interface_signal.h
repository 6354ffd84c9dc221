#pragma once
// The signal kind of the interface's two reset cells, kept in one place so that it follows the
// reactive core.
#include <cstdint>

namespace ulra {

// Stand-in until the reactive core's signals are available: a plain 32-bit cell.
class InterfaceSignal {
 public:
  int32_t get() const { return value_; }
  void set(int32_t value, const char* /*write_label*/) { value_ = value; }

 private:
  int32_t value_ = 0;
};

}  // namespace ulra
