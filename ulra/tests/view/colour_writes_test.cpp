// A ground or ink getter writes its colour straight into the node: each write leaves the node,
// its look and the tree's marks and change log as the general writer leaves them, and a run
// record taken again by another property forgets that it wrote a colour.
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "signals/signal.h"
#include "view/binding.h"
#include "view/tree.h"

namespace ulra {
namespace {

// A tile with a ground, an ink and a radius that follow signals, and a badge that reads the
// tile's ground signal too.
struct Tiles {
  Tree t;
  Signal<uint32_t> ground{0x202428ffu};
  Signal<uint32_t> ink{0xffffffffu};
  Signal<double> radius{6};
  Signal<int32_t> tick{0};
  View tile, badge;

  explicit Tiles(bool direct) {
    Signal<uint32_t> g = ground, k = ink;
    Signal<double> r = radius;
    Signal<int32_t> n = tick;
    tile = t.root_view().child([&](View v) {
      set_width(v, std::optional<double>(60));
      set_height(v, std::optional<double>(30));
      // The tick is read and dropped: a new tick gives the same colour again.
      set_ground(v, Live<uint32_t>([g, n] {
                   (void)n.get();
                   return g.get();
                 }));
      set_ink(v, Live<uint32_t>([k] { return k.get(); }));
      set_radius(v, Live<double>([r] { return r.get(); }));
      set_words(v, String(u"tile"));
    });
    badge = t.root_view().child([&](View v) {
      set_width(v, std::optional<double>(10));
      set_height(v, std::optional<double>(10));
      set_ground(v, Live<uint32_t>([g] { return g.get() ^ 0xffffff00u; }));
    });
    if (!direct)
      for (View v : {tile, badge}) {
        take_colour_writes(t.node(v.slot), property_change_class(int32_t(PropertyKind::Ground)), 0);
        take_colour_writes(t.node(v.slot), property_change_class(int32_t(PropertyKind::Ink)), 0);
      }
    t.set_size(200, 100, 0.0);
    t.frame(0);
  }

  // What the writes left: the node's paint, its look and marks, the tree's counts and log.
  std::string state() {
    std::string s;
    for (View v : {tile, badge}) {
      const Node& n = t.node(v.slot);
      s += std::to_string(n.paint.ground.value_or(1)) + " " +
           std::to_string(n.paint.ink.value_or(1)) + " look " + std::to_string(n.look.ground) +
           " " + std::to_string(n.look.ink.value_or(1)) + " " + std::to_string(n.look.radius) +
           " " + std::to_string(n.look.draws) + " draws " + std::to_string(n.draws) + " change " +
           std::to_string(n.repaint_change) + " queued " + std::to_string(n.repaint_queued) +
           " ground alone " + std::to_string(n.look_ground_only) + " | ";
    }
    s += "repaints " + std::to_string(t.repaint_count) + " log " +
         std::to_string(t.property_change_log.size()) + " skipped " +
         std::to_string(t.stats.equal_writes_skipped);
    for (const PropertyChange& c : t.property_change_log) s += " " + std::to_string(c.slot);
    return s;
  }
};

TEST(ColourWrites, EachWriteLeavesTheNodeAndTheMarksAsTheGeneralWriter) {
  struct Case {
    const char* what;
    std::function<void(Tiles&)> change;
  };
  const Case cases[] = {
      {"a new ground", [](Tiles& x) { x.ground.set(0x3060f0ffu); }},
      {"the same ground again", [](Tiles& x) { x.tick.set(x.tick.untracked() + 1); }},
      {"a new ink", [](Tiles& x) { x.ink.set(0x102030ffu); }},
      {"a ground and an ink",
       [](Tiles& x) {
         x.ground.set(0x405060ffu);
         x.ink.set(0x708090ffu);
       }},
      {"a ground and a radius",
       [](Tiles& x) {
         x.ground.set(0x504030ffu);
         x.radius.set(3);
       }},
      {"a ground turning clear", [](Tiles& x) { x.ground.set(0); }},
      {"a cleared ground shown again", [](Tiles& x) { x.ground.set(0x202428ffu); }},
  };
  Tiles direct(true), general(false);
  ASSERT_EQ(direct.state(), general.state());
  double now = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    now += 16;
    for (Tiles* x : {&direct, &general}) {
      // As a paint pass takes them: what each node's marks say starts again here.
      for (View v : {x->tile, x->badge}) x->t.take_repaint_change(v.slot);
      c.change(*x);
      // The marks as the bindings left them, before the frame repaints.
      x->t.drain_deferred();
    }
    EXPECT_EQ(direct.state(), general.state());
    for (Tiles* x : {&direct, &general}) x->t.frame(now);
    EXPECT_EQ(direct.state(), general.state());
    EXPECT_EQ(direct.t.node(direct.tile.slot).paint.ground, direct.ground.untracked());
    EXPECT_EQ(direct.t.node(direct.tile.slot).paint.ink, direct.ink.untracked());
  }
}

TEST(ColourWrites, ARunRecordTakenAgainByAnotherPropertyWritesThatProperty) {
  Tree t;
  Signal<uint32_t> ground{0x202428ffu}, tint{0x11223344u};
  View first = t.root_view().child([ground](View v) {
    set_width(v, std::optional<double>(20));
    set_height(v, std::optional<double>(20));
    set_ground(v, Live<uint32_t>([ground] { return ground.get(); }));
  });
  t.set_size(200, 100, 0.0);
  t.frame(0);
  const int32_t gslot = property_change_class(int32_t(PropertyKind::Ground));
  const BindingRun* used = nullptr;
  for (const BindingEntry& e : t.node(first.slot).bindings)
    if (e.slot == gslot) used = e.run;
  ASSERT_NE(used, nullptr);
  first.remove();
  t.frame(16);
  View second = t.root_view().child([tint](View v) {
    set_width(v, std::optional<double>(20));
    set_height(v, std::optional<double>(20));
    set_ground(v, 0x808080ffu);
    set_tint(v, Live<uint32_t>([tint] { return tint.get(); }));
  });
  t.frame(32);
  const int32_t tslot = property_change_class(int32_t(PropertyKind::Tint));
  const BindingRun* taken = nullptr;
  for (const BindingEntry& e : t.node(second.slot).bindings)
    if (e.slot == tslot) taken = e.run;
  EXPECT_EQ(taken, used) << "the tint's binding made a new record";
  tint.set(0x55667788u);
  t.frame(48);
  const Node& n = t.node(second.slot);
  EXPECT_EQ(n.paint.tint, 0x55667788u);
  EXPECT_EQ(n.paint.ground, 0x808080ffu);
}

}  // namespace
}  // namespace ulra

namespace ulra {
namespace {

// Every getter bound to a changed source runs once per change, however the change reaches it
// (at once, through a drain, in a batch, written twice), and the runs come in the order the
// tiles were bound.
TEST(ColourWrites, EachGetterRunsOnceForAChangeInTheOrderItWasBound) {
  struct Case {
    const char* what;
    std::function<void(Tree&, Signal<int32_t>&, std::vector<View>&)> change;
    std::vector<int32_t> runs;  // the tiles whose getters ran, in order
  };
  const std::vector<int32_t> all{0, 1, 2, 3, 4, 5};
  const Case cases[] = {
      {"one write", [](Tree&, Signal<int32_t>& s, std::vector<View>&) { s.set(s.untracked() + 1); },
       all},
      {"one write drained first",
       [](Tree& t, Signal<int32_t>& s, std::vector<View>&) {
         s.set(s.untracked() + 1);
         t.drain_deferred();
       },
       all},
      {"two writes",
       [](Tree&, Signal<int32_t>& s, std::vector<View>&) {
         s.set(s.untracked() + 1);
         s.set(s.untracked() + 1);
       },
       all},
      {"two writes in a batch",
       [](Tree&, Signal<int32_t>& s, std::vector<View>&) {
         batch([&] {
           s.set(s.untracked() + 1);
           s.set(s.untracked() + 1);
         });
       },
       all},
      {"a write drained, then another",
       [](Tree& t, Signal<int32_t>& s, std::vector<View>&) {
         s.set(s.untracked() + 1);
         t.drain_deferred();
         s.set(s.untracked() + 1);
       },
       {0, 1, 2, 3, 4, 5, 0, 1, 2, 3, 4, 5}},
      {"a write, then a tile removed",
       [](Tree&, Signal<int32_t>& s, std::vector<View>& tiles) {
         s.set(s.untracked() + 1);
         tiles[2].remove();
       },
       {0, 1, 3, 4, 5}},
      {"a write back to the value drawn",
       [](Tree&, Signal<int32_t>& s, std::vector<View>&) { s.set(s.untracked()); },
       {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Tree t;
    Signal<int32_t> tint{0};
    auto ran = std::make_shared<std::vector<int32_t>>();
    std::vector<View> tiles;
    for (int32_t i = 0; i < 6; ++i)
      tiles.push_back(t.root_view().child([&, i](View v) {
        set_width(v, std::optional<double>(10));
        set_height(v, std::optional<double>(10));
        Signal<int32_t> s = tint;
        set_ground(v, Live<uint32_t>([s, ran, i] {
                     ran->push_back(i);
                     return s.get() % 2 ? 0x3060f0ffu : 0x202428ffu;
                   }));
      }));
    t.set_size(200, 100, 0.0);
    t.frame(0);
    ran->clear();
    c.change(t, tint, tiles);
    t.frame(16);
    EXPECT_EQ(*ran, c.runs);
    // Nothing is left owed: a further frame runs none of them.
    ran->clear();
    t.frame(32);
    EXPECT_TRUE(ran->empty());
    EXPECT_TRUE(t.pending_bindings.empty());
    for (size_t i = 0; i < tiles.size(); ++i) {
      if (c.runs.size() == 5 && i == 2) continue;
      EXPECT_EQ(t.node(tiles[i].slot).paint.ground,
                tint.untracked() % 2 ? 0x3060f0ffu : 0x202428ffu);
    }
  }
}

}  // namespace
}  // namespace ulra

namespace ulra {
namespace {

// What a write's walk reads of the structure state is its own: a write under a key path marks
// every run it reaches with the keys, and the plain write after it (or before it) marks none.
TEST(ColourWrites, EachWriteMarksItsRunsWithItsOwnKeyPath) {
  struct Case {
    const char* what;
    std::vector<std::vector<int32_t>> writes;  // the key path of each write, in turn
    std::vector<int32_t> marked;               // what each run holds before the frame
  };
  const Case cases[] = {
      {"a keyed write", {{7}}, {7}},
      {"a keyed write, then a plain one", {{7}, {}}, {7}},
      {"a plain write, then a keyed one", {{}, {7}}, {7}},
      {"two keyed writes", {{7}, {8, 9}}, {7, 8, 9}},
      {"a plain write", {{}}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Tree t;
    Signal<int32_t> tint{0};
    std::vector<View> tiles;
    for (int32_t i = 0; i < 3; ++i)
      tiles.push_back(t.root_view().child([&](View v) {
        set_width(v, std::optional<double>(10));
        set_height(v, std::optional<double>(10));
        Signal<int32_t> s = tint;
        set_ground(v, Live<uint32_t>([s] { return s.get() % 2 ? 0x3060f0ffu : 0x202428ffu; }));
      }));
    t.set_size(200, 100, 0.0);
    t.frame(0);
    for (const std::vector<int32_t>& keys : c.writes) {
      auto write = [&] { tint.set(tint.untracked() + 1); };
      if (keys.empty()) {
        write();
      } else {
        with_key_path(keys, write);
      }
    }
    const int32_t gslot = property_change_class(int32_t(PropertyKind::Ground));
    for (View v : tiles) {
      const BindingRun* run = nullptr;
      for (const BindingEntry& e : t.node(v.slot).bindings)
        if (e.slot == gslot) run = e.run;
      ASSERT_NE(run, nullptr);
      EXPECT_EQ(run->key_path, c.marked);
    }
  }
}

}  // namespace
}  // namespace ulra

namespace ulra {
namespace {

// A node built anew takes the record its predecessor let go, watch and all: the getter then
// follows only the new node's source, rests while the new node's owner is paused, and stops
// with the new node.
TEST(ColourWrites, ARecordTakenAgainFollowsOnlyTheNewSourceUnderTheNewNode) {
  Tree t;
  Signal<uint32_t> a{0x10u}, b{0x20u};
  int runs_a = 0, runs_b = 0;
  auto tile = [&t](std::function<uint32_t()> g) {
    return t.root_view().child([g](View v) {
      set_width(v, std::optional<double>(20));
      set_height(v, std::optional<double>(20));
      set_ground(v, Live<uint32_t>::by(g));
    });
  };
  auto run_of = [&t](View v) -> const BindingRun* {
    const int32_t gslot = property_change_class(int32_t(PropertyKind::Ground));
    for (const BindingEntry& e : t.node(v.slot).bindings)
      if (e.slot == gslot) return e.run;
    return nullptr;
  };
  View first = tile([&] {
    ++runs_a;
    return a.get();
  });
  t.set_size(200, 100, 0.0);
  t.frame(0);
  const BindingRun* used = run_of(first);
  first.remove();
  t.frame(16);
  View second = tile([&] {
    ++runs_b;
    return b.get();
  });
  t.frame(32);
  ASSERT_EQ(run_of(second), used) << "the ground's binding made a new record";
  const Node& n = t.node(second.slot);
  EXPECT_EQ(n.paint.ground, 0x20u);

  a.set(0x11u);
  t.frame(48);
  EXPECT_EQ(runs_a, 1) << "the first node's source still reaches its record";
  EXPECT_EQ(runs_b, 1);
  EXPECT_EQ(n.paint.ground, 0x20u);

  b.set(0x21u);
  t.frame(64);
  EXPECT_EQ(runs_b, 2);
  EXPECT_EQ(n.paint.ground, 0x21u);

  std::function<void()> resume = pause_watches(t.owner_of(second.slot).node(), false);
  b.set(0x22u);
  t.frame(80);
  EXPECT_EQ(runs_b, 2) << "a pause of the new node's owner did not reach the binding";
  EXPECT_EQ(n.paint.ground, 0x21u);
  resume();
  t.frame(96);
  EXPECT_EQ(runs_b, 3);
  EXPECT_EQ(n.paint.ground, 0x22u);

  second.remove();
  t.frame(112);
  b.set(0x23u);
  t.frame(128);
  EXPECT_EQ(runs_b, 3) << "a removed node's getter ran";
  EXPECT_EQ(b.node()->subs, nullptr);
}

}  // namespace
}  // namespace ulra

namespace ulra {
namespace {

// A record its node let go while its runs were still listed is not taken by a binding made
// before the lists dropped it: the old entries would run the new binding out of its order.
// Once they are gone it is taken again.
TEST(ColourWrites, ARecordStillListedIsNotTakenAgainUntilTheListsDropIt) {
  Tree t;
  Signal<int32_t> tint{0};
  auto ran = std::make_shared<std::vector<int32_t>>();
  auto add = [&](int32_t i) {
    Signal<int32_t> s = tint;
    return t.root_view().child([ran, i, s](View v) {
      set_width(v, std::optional<double>(10));
      set_height(v, std::optional<double>(10));
      set_ground(v, Live<uint32_t>([s, ran, i] {
                   ran->push_back(i);
                   return s.get() % 2 ? 0x3060f0ffu : 0x202428ffu;
                 }));
    });
  };
  const int32_t gslot = property_change_class(int32_t(PropertyKind::Ground));
  auto run_of = [&](View v) {
    for (const BindingEntry& e : t.node(v.slot).bindings)
      if (e.slot == gslot) return static_cast<const BindingRun*>(e.run);
    return static_cast<const BindingRun*>(nullptr);
  };
  std::vector<View> tiles;
  for (int32_t i = 0; i < 4; ++i) tiles.push_back(add(i));
  t.set_size(200, 100, 0.0);
  t.frame(0);
  const BindingRun* let_go = run_of(tiles[1]);
  ASSERT_NE(let_go, nullptr);
  ran->clear();
  tint.set(1);
  tiles[1].remove();
  View added = add(4);
  EXPECT_NE(run_of(added), let_go);
  tint.set(2);
  t.frame(16);
  EXPECT_EQ(*ran, (std::vector<int32_t>{4, 0, 2, 3, 4}));
  for (View v : {tiles[0], tiles[2], tiles[3], added})
    EXPECT_EQ(t.node(v.slot).paint.ground, 0x202428ffu);
  EXPECT_TRUE(t.pending_bindings.empty());
  EXPECT_TRUE(t.deferred.empty());
  View later = add(5);
  EXPECT_EQ(run_of(later), let_go);
  ran->clear();
  tint.set(3);
  t.frame(32);
  EXPECT_EQ(*ran, (std::vector<int32_t>{0, 2, 3, 4, 5}));
  EXPECT_EQ(t.node(later.slot).paint.ground, 0x3060f0ffu);
}

}  // namespace
}  // namespace ulra
