// The reactivity workloads of js/shapes.mjs on the framework's signals: same graphs, same
// writes, same checks of values and of how often each watch ran. Prints
// "shape,ulra,ms,ok,allocs_per_write" lines; ms is the best of the rounds of writes, in the
// process's processor time (a loaded machine stretches wall time).
// Heap allocations are counted by replacing operator new in this program.
#include <array>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <functional>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "alloc_count.h"

#include "signals/signals.h"

namespace {

using namespace ulra;

// Each shape is timed this many times. The fastest round gives the time, while allocations are
// averaged over all the rounds.
constexpr int kRounds = 15;

// A watch that runs its body again as soon as it is notified. The body is called directly,
// as the JavaScript peers call an effect's function, not through a second std::function.
struct EffectBase {
  // Effects are owned and deleted through this base, so the destructor has to be virtual for the
  // captured body to be released.
  virtual ~EffectBase() = default;
};

template <class F>
struct Effect : EffectBase {
  // The notify callback captures this, so an Effect must stay at one address. It is made on the
  // heap by effect() and moved only as a pointer.
  Watch w;
  F body;
  explicit Effect(F b) : body(std::move(b)) {
    w = watch([this] { w.run(body); });
    // The first run happens during construction, after w has its callback. So every body has
    // already run once before any write, and reset() must clear that run from the counts before a
    // round is checked.
    w.run(body);
  }
};

template <class F>
std::unique_ptr<EffectBase> effect(F body) {
  return std::make_unique<Effect<F>>(std::move(body));
}

// One workload, driven by main in a fixed order: untimed warm-up steps, then for each round
// reset(), iters calls of step(), and check(iters).
struct Shape {
  int iters = 0;
  std::function<void()> step;
  // Clears the run counts but not the write counter or the last seen value, so the graph carries
  // on from one round to the next.
  std::function<void()> reset;
  std::function<bool(int)> check;
  // A shared_ptr<void> remembers the deleter of the type it was made with, so vectors, arrays and
  // effects can share one list. Some closures hold only raw pointers into these objects and depend
  // on this list outliving their calls.
  std::vector<std::shared_ptr<void>> keep;  // graph objects the closures refer to
};

// Moves the value to the heap, ties its life to the shape and returns a typed pointer. Callers
// that ignore the result, as with effects, still rely on it being kept alive.
template <class T>
std::shared_ptr<T> hold(Shape& s, T value) {
  auto p = std::make_shared<T>(std::move(value));
  s.keep.push_back(p);
  return p;
}

// In most shapes seen is the last value the effect read; in broad and mux it is a running sum that
// the checks leave out. below is used by avoidable alone.
struct Counters {
  int runs = 0;
  int below = 0;
  long seen = 0;
  // The number of writes so far, and in the single-head shapes also the value last written. It is
  // never reset, so each write there differs from the one before.
  int k = 0;
};

Shape deep_chain() {
  Shape s;
  auto c = hold(s, Counters{});
  Signal<int> head(0);
  std::vector<Computed<int>> chain;
  // The first of 50 links; the loop adds the other 49. Each adds 1, so the end is head + 50: after
  // the third write it is 53.
  Computed<int> last([head] { return head.get() + 1; });
  chain.push_back(last);
  for (int i = 1; i < 50; ++i) {
    Computed<int> prev = last;
    last = Computed<int>([prev] { return prev.get() + 1; });
    chain.push_back(last);
  }
  hold(s, chain);
  hold(s, effect([c, last] {
         c->seen = last.get();
         ++c->runs;
       }));
  s.iters = 20000;
  s.step = [c, head] { head.set(++c->k); };
  s.reset = [c] { c->runs = 0; };
  // Equality on runs catches both a missed update and an effect that ran twice for one write.
  s.check = [c](int iters) { return c->seen == c->k + 50 && c->runs == iters; };
  return s;
}

// One head feeds 50 separate chains of two computed values, each ending in its own effect. Every
// write must run all 50, so a round of 5000 writes expects 250000 runs.
Shape broad() {
  Shape s;
  auto c = hold(s, Counters{});
  Signal<int> head(0);
  std::vector<std::unique_ptr<EffectBase>> effects;
  for (int i = 0; i < 50; ++i) {
    Computed<int> c1([head, i] { return head.get() + i; });
    Computed<int> c2([c1] { return c1.get() + 1; });
    effects.push_back(effect([c, c2] {
      c->seen += c2.get();
      ++c->runs;
    }));
  }
  hold(s, std::move(effects));
  s.iters = 5000;
  s.step = [c, head] { head.set(++c->k); };
  s.reset = [c] { c->runs = 0; };
  s.check = [c](int iters) { return c->runs == 50 * iters; };
  return s;
}

Shape diamond() {
  Shape s;
  auto c = hold(s, Counters{});
  Signal<int> head(0);
  auto branches = hold(s, std::vector<Computed<int>>{});
  for (int i = 0; i < 100; ++i)
    branches->push_back(Computed<int>([head] { return head.get() + 1; }));
  // The raw pointer is good for as long as s.keep holds the vector. Returning or moving the Shape
  // moves only the shared pointers, not the vector they point to.
  Computed<int> sum([b = branches.get()] {
    int t = 0;
    for (const auto& x : *b) t += x.get();
    return t;
  });
  hold(s, effect([c, sum] {
         c->seen = sum.get();
         ++c->runs;
       }));
  s.iters = 5000;
  s.step = [c, head] { head.set(++c->k); };
  s.reset = [c] { c->runs = 0; };
  // All 100 branches are head + 1, so after the second write the sum is 300. The effect must run
  // once per write, though 100 of its sum's inputs changed.
  s.check = [c](int iters) { return c->seen == 100L * (c->k + 1) && c->runs == iters; };
  return s;
}

Shape triangle() {
  Shape s;
  auto c = hold(s, Counters{});
  Signal<int> head(0);
  // The head and the first nine links, as readers.
  auto list = hold(s, std::vector<std::function<int()>>{});
  list->push_back([head] { return head.get(); });
  Computed<int> cur([head] { return head.get() + 1; });
  for (int i = 1; i < 10; ++i) {
    list->push_back([cur] { return cur.get(); });
    Computed<int> prev = cur;
    cur = Computed<int>([prev] { return prev.get() + 1; });
  }
  // Adds up readers at ten different depths, from head itself to head + 9, so one write reaches
  // this sum by short and long paths at once.
  Computed<int> sum([l = list.get()] {
    int t = 0;
    for (const auto& x : *l) t += x();
    return t;
  });
  hold(s, effect([c, sum] {
         c->seen = sum.get();
         ++c->runs;
       }));
  s.iters = 10000;
  s.step = [c, head] { head.set(++c->k); };
  s.reset = [c] { c->runs = 0; };
  // The offsets 0 to 9 add up to 45, so after the third write the sum is 10 * 3 + 45 = 75.
  s.check = [c](int iters) { return c->seen == 10L * c->k + 45 && c->runs == iters; };
  return s;
}

Shape mux() {
  Shape s;
  auto c = hold(s, Counters{});
  auto heads = hold(s, std::vector<Signal<int>>{});
  for (int i = 0; i < 100; ++i) heads->push_back(Signal<int>(0));
  Computed<std::array<int, 100>> all([h = heads.get()] {
    std::array<int, 100> v{};
    for (int i = 0; i < 100; ++i) v[i] = (*h)[i].get();
    return v;
  });
  std::vector<std::unique_ptr<EffectBase>> effects;
  for (int i = 0; i < 100; ++i) {
    // Any write rebuilds the whole array, but 99 of its elements come out equal. Each part picks
    // one element, so only the part whose value changed should pass the change on to its effect.
    Computed<int> part([all, i] { return all.get()[i]; });
    Computed<int> plus([part] { return part.get() + 1; });
    effects.push_back(effect([c, plus] {
      c->seen += plus.get();
      ++c->runs;
    }));
  }
  hold(s, std::move(effects));
  s.iters = 1000;
  s.step = [c, h = heads.get()] {
    // The index is taken before the counter goes up: the first write sets head 0 to 1, and the
    // 101st sets head 0 to 101. A round of 1000 writes touches each head ten times.
    int i = c->k % 100;
    (*h)[i].set(++c->k);
  };
  s.reset = [c] { c->runs = 0; };
  s.check = [c](int iters) { return c->runs == iters; };
  return s;
}

Shape repeated_observers() {
  Shape s;
  auto c = hold(s, Counters{});
  Signal<int> head(0);
  // Reads the same signal 30 times in one run, which must still lead to one effect run per write.
  Computed<int> sum([head] {
    int t = 0;
    for (int i = 0; i < 30; ++i) t += head.get();
    return t;
  });
  hold(s, effect([c, sum] {
         c->seen = sum.get();
         ++c->runs;
       }));
  s.iters = 20000;
  s.step = [c, head] { head.set(++c->k); };
  s.reset = [c] { c->runs = 0; };
  s.check = [c](int iters) { return c->seen == 30L * c->k && c->runs == iters; };
  return s;
}

Shape unstable() {
  Shape s;
  auto c = hold(s, Counters{});
  Signal<int> head(0);
  Computed<int> dbl([head] { return head.get() * 2; });
  Computed<int> inv([head] { return -head.get(); });
  // The parity of head alternates with each write, so this value reads dbl on one run and inv on
  // the next, and its set of sources changes every time.
  Computed<int> current([head, dbl, inv] {
    int t = 0;
    for (int i = 0; i < 20; ++i) t += (head.get() % 2) ? dbl.get() : inv.get();
    return t;
  });
  hold(s, effect([c, current] {
         c->seen = current.get();
         ++c->runs;
       }));
  s.iters = 20000;
  s.step = [c, head] { head.set(++c->k); };
  s.reset = [c] { c->runs = 0; };
  s.check = [c](int iters) {
    // Twenty terms of 2k when k is odd, or of -k when it is even: k = 3 gives 120 and k = 4 gives
    // -80.
    long want = (c->k % 2) ? 40L * c->k : -20L * c->k;
    return c->seen == want && c->runs == iters;
  };
  return s;
}

Shape avoidable() {
  Shape s;
  auto c = hold(s, Counters{});
  Signal<int> head(0);
  Computed<int> c1([head] { return head.get(); });
  // Reads c1 so that it depends on it, yet always returns 0. The change should stop here, with
  // nothing further down running again.
  Computed<int> c2([c1] {
    c1.get();
    return 0;
  });
  Computed<int> c3([c, c2] {
    ++c->below;
    return c2.get() + 1;
  });
  Computed<int> c4([c3] { return c3.get() + 2; });
  Computed<int> c5([c4] { return c4.get() + 3; });
  hold(s, effect([c, c5] {
         c->seen = c5.get();
         ++c->runs;
       }));
  s.iters = 20000;
  s.step = [c, head] { head.set(++c->k); };
  s.reset = [c] {
    c->runs = 0;
    c->below = 0;
  };
  // The effect saw 0 + 1 + 2 + 3 = 6 when it was made. After reset neither it nor c3 may run at
  // all, however many writes were done.
  s.check = [c](int) { return c->seen == 6 && c->runs == 0 && c->below == 0; };
  return s;
}

Shape cellx(int layers) {
  Shape s;
  auto c = hold(s, Counters{});
  const std::array<std::array<double, 4>, 2> inputs{{{1, 2, 3, 4}, {4, 3, 2, 1}}};
  std::array<std::array<double, 4>, 2> outs{};
  // Works out the expected last layer for both inputs with plain arithmetic, using the same rules
  // as the cells below. One layer turns 1, 2, 3, 4 into 2, -2, 6, 3. The rules repeat after 12
  // layers, so values stay small whole numbers and can be compared exactly.
  for (int n = 0; n < 2; ++n) {
    auto [a, b, cc, d] = inputs[n];
    for (int i = 0; i < layers; ++i) {
      double na = b, nb = a - cc, nc = b + d, nd = cc;
      a = na, b = nb, cc = nc, d = nd;
    }
    outs[n] = {a, b, cc, d};
  }
  auto start = hold(s, std::array<Signal<double>, 4>{Signal<double>(1), Signal<double>(2),
                                                     Signal<double>(3), Signal<double>(4)});
  std::array<std::function<double()>, 4> layer;
  for (int j = 0; j < 4; ++j) layer[j] = [sig = (*start)[j]] { return sig.get(); };
  auto cells = hold(s, std::vector<Computed<double>>{});
  for (int i = 0; i < layers; ++i) {
    Computed<double> a, b, cc, d;
    if (i == 0) {
      a = Computed<double>([s0 = (*start)[1]] { return s0.get(); });
      b = Computed<double>([x = (*start)[0], y = (*start)[2]] { return x.get() - y.get(); });
      cc = Computed<double>([x = (*start)[1], y = (*start)[3]] { return x.get() + y.get(); });
      d = Computed<double>([x = (*start)[2]] { return x.get(); });
    } else {
      // Cells are appended four to a layer in the order a, b, cc, d, so the last four entries are
      // the layer before this one.
      Computed<double> pa = (*cells)[cells->size() - 4], pb = (*cells)[cells->size() - 3],
                       pc = (*cells)[cells->size() - 2], pd = (*cells)[cells->size() - 1];
      a = Computed<double>([pb] { return pb.get(); });
      b = Computed<double>([pa, pc] { return pa.get() - pc.get(); });
      cc = Computed<double>([pb, pd] { return pb.get() + pd.get(); });
      d = Computed<double>([pc] { return pc.get(); });
    }
    cells->push_back(a);
    cells->push_back(b);
    cells->push_back(cc);
    cells->push_back(d);
  }
  auto seen = hold(s, std::array<double, 4>{});
  auto runs = hold(s, std::array<int, 4>{});
  std::vector<std::unique_ptr<EffectBase>> effects;
  for (int j = 0; j < 4; ++j) {
    Computed<double> cell = (*cells)[cells->size() - 4 + j];
    effects.push_back(effect([seen, runs, cell, j] {
      (*seen)[j] = cell.get();
      ++(*runs)[j];
    }));
  }
  hold(s, std::move(effects));
  // Counts the outputs that differ between the two inputs, since only their effects should run.
  // For 1000 layers the ends are -3, -6, -2, 2 and -2, -4, 2, 3, so all four count and a round of
  // 50 steps expects 200 runs.
  int changing = 0;
  for (int j = 0; j < 4; ++j) changing += outs[0][j] != outs[1][j];
  s.iters = layers >= 5000 ? 10 : layers >= 2500 ? 20 : 50;
  s.step = [c, start, inputs] {
    // The signals start at inputs[0] and the first step picks inputs[1], so each step really
    // switches the values. check() uses the same parity to pick the expected outputs.
    const auto& v = inputs[++c->k % 2];
    // The four writes go in as one batch because check() allows each changing output a single run
    // per step.
    batch([&] {
      for (int j = 0; j < 4; ++j) (*start)[j].set(v[j]);
    });
  };
  s.reset = [runs] { runs->fill(0); };
  s.check = [c, seen, runs, outs, changing](int iters) {
    const auto& want = outs[c->k % 2];
    int total = 0;
    for (int j = 0; j < 4; ++j) {
      if ((*seen)[j] != want[j]) return false;
      total += (*runs)[j];
    }
    return total == changing * iters;
  };
  return s;
}

// Counts the processor time of all threads in the process, in milliseconds.
double process_cpu_ms() {
  timespec t;
  ::clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
  return double(t.tv_sec) * 1e3 + double(t.tv_nsec) / 1e6;
}

}  // namespace

int main(int argc, char** argv) {
  // Empty runs every shape, "--list" prints the names, and anything else must match a name
  // exactly. A name that matches none prints no lines.
  const std::string only = argc > 1 ? argv[1] : "";
  struct Entry {
    const char* name;
    std::function<Shape()> make;
  };
  const std::vector<Entry> shapes = {
      {"deep_chain", deep_chain},
      {"broad", broad},
      {"diamond", diamond},
      {"triangle", triangle},
      {"mux", mux},
      {"repeated_observers", repeated_observers},
      {"unstable", unstable},
      {"avoidable", avoidable},
      {"cellx_1000", [] { return cellx(1000); }},
      {"cellx_2500", [] { return cellx(2500); }},
      {"cellx_5000", [] { return cellx(5000); }},
  };
  if (only == "--list") {
    for (const Entry& e : shapes) std::printf("%s\n", e.name);
    return 0;
  }
  for (const Entry& e : shapes) {
    if (!only.empty() && only != e.name) continue;
    Shape s = e.make();
    // A tenth of a round, at least one step: cellx_5000 has 10 steps and so warms up with 1. These
    // steps are neither timed nor counted.
    int warm = std::max(1, s.iters / 10);
    for (int i = 0; i < warm; ++i) s.step();
    double best = 1e300;
    bool ok = true;
    uint64_t allocs = 0;
    for (int r = 0; r < kRounds; ++r) {
      s.reset();
      uint64_t a0 = allocations;
      double t0 = process_cpu_ms();
      for (int i = 0; i < s.iters; ++i) s.step();
      double t1 = process_cpu_ms();
      allocs += allocations - a0;
      best = std::min(best, t1 - t0);
      // One failed round keeps ok false for the shape. The check runs after the clock and the
      // allocation count are read, so it adds to neither.
      ok = ok && s.check(s.iters);
    }
    double per_write = static_cast<double>(allocs) / (static_cast<double>(s.iters) * kRounds);
    std::printf("%s,ulra,%.4f,%d,%.4f\n", e.name, best, ok ? 1 : 0, per_write);
  }
  return 0;
}
