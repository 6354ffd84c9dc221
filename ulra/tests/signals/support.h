#pragma once
// A watch that runs its body again whenever it is notified, and counts its runs.
#include <functional>

#include "signals/signals.h"

namespace ulra::testing {

struct Rerun {
  Watch w;
  std::function<void()> body;
  int runs = 0;
  int notified = 0;

  explicit Rerun(std::function<void()> b) : body(std::move(b)) {
    w = watch([this] {
      ++notified;
      run();
    });
    run();
  }
  void run() {
    ++runs;
    w.run(body);
  }
};

}  // namespace ulra::testing
