#pragma once
// The records of a tree's frame pipeline: binding runs, the look record, timers' on-for
// records, bring-into-view requests and the frame log.
#include <array>
#include <cmath>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include "signals/signal.h"
#include "signals/watch.h"
#include "view/node.h"

namespace ulra {

// One reactive binding of a node: queued while on the pending-run list, deferred while on
// the deferred list, alive until disposed.
struct BindingRun {
  int32_t slot{-1};
  bool queued{false};
  bool deferred{false};
  bool alive{true};
  double stamp{-1.0};
  bool from_clock_or_layout{false};
  bool log_writes{false};
  int32_t phase{0};  // the bindings phase that last ran it
  // It writes what only paint reads; such a run waits while its row lies out of view.
  bool paint_only{false};
  bool held{false};
  // How many entries of run lists name it; a pooled record is not taken again while listed.
  int32_t listed{0};
  std::vector<int32_t> key_path;
  Watch watch;
  std::function<void()> run;
  // Takes back a record its node let go, for the next binding of its kind; none: freed.
  void (*recycle)(std::shared_ptr<BindingRun>&&){nullptr};
};
using BindingRunRef = std::shared_ptr<BindingRun>;

// An entry of a tree's pending or deferred list. One given a shared pointer keeps the record
// alive; a pooled record is held by its pool while listed, so its entry keeps only its address
// and the record's own count: a recolour lists each of its runs twice a frame, and the atomic
// counts of shared pointers were most of what the lists cost.
class ListedRun {
 public:
  ListedRun() = default;
  ListedRun(BindingRunRef r) : run_(r.get()), keep_(std::move(r)) {  // NOLINT: lists take refs
    if (run_ != nullptr) ++run_->listed;
  }
  // A record its pool holds while it is listed.
  static ListedRun pooled(BindingRun* r) {
    ListedRun e;
    e.run_ = r;
    ++r->listed;
    return e;
  }
  ListedRun(const ListedRun& o) : run_(o.run_), keep_(o.keep_) {
    if (run_ != nullptr) ++run_->listed;
  }
  ListedRun(ListedRun&& o) noexcept : run_(o.run_), keep_(std::move(o.keep_)) { o.run_ = nullptr; }
  ListedRun& operator=(ListedRun o) noexcept {
    std::swap(run_, o.run_);
    keep_.swap(o.keep_);
    return *this;
  }
  ~ListedRun() {
    if (run_ != nullptr) --run_->listed;
  }
  BindingRun* get() const { return run_; }
  BindingRun* operator->() const { return run_; }
  BindingRun& operator*() const { return *run_; }
  // The record, now going, is named no more: the entry names one that is never run.
  void forget();

 private:
  BindingRun* run_{nullptr};
  BindingRunRef keep_;
};

// The record of the node whose rebuild closure is running; read by every binder.
struct Rebuild {
  int32_t slot{-1};
  int32_t generation{-1};
  bool first_run{true};
  uint64_t set_slots[2]{0, 0};
  uint64_t dropped_slots[2]{0, 0};
  int32_t count{0};
  std::function<void(int32_t)> on_empty;
};

struct OnForRecord {
  double period{0};
  Signal<bool> on{false};
  double due{-1};
  std::shared_ptr<int32_t> live;
};

struct RevealRequest {
  NodeId target;
  std::function<std::optional<std::pair<double, double>>()> range;
  std::function<bool()> wanted;
  double last[3]{NAN, NAN, NAN};
};

// The closures a scroll view node gives the bring-into-view pass.
struct RevealHooks {
  std::function<std::pair<double, double>(double, double)> scroll_to_range;
  std::function<std::array<double, 3>()> metrics;
};

struct FrameLogRecord {
  int32_t again_reason{-1}, cause{-1}, spare{-1}, first_binding{-1};
  double time{0};
  bool nested{false};
};

struct TimeCount {
  double time{0};
  int32_t count{0};
};

struct PropertyChange {
  int32_t slot{-1};
  double time{0};
};

struct ClockMark {
  NodeId id;
  double time{0};
  Signal<bool> signal{false};
};

struct ClockReader {
  int32_t generation{-1};
  double time{0};
};

struct ClockReaderCache {
  uint32_t order_version{0};
  int32_t change_count{-1};
  double time{NAN};
  int32_t registrations{-1};
  bool result{false};
};

// Keeps only the newest entries of a log nothing drains.
template <class T>
void cap_log(std::vector<T>& log) {
  if (log.size() > 4095) log.erase(log.begin(), log.end() - 2048);
}

}  // namespace ulra
