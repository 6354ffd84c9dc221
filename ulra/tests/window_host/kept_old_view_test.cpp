// An old view's paint kept through a build: a window whose title changes builds again, while
// the old view beside it (a list of rows laid only where they show) is shown from what it
// painted last while its records stand as they were. Each step changes one thing the kept
// paint was made from in the frame of such a build; that frame, and the build after it that
// keeps the new paint, must show what a whole paint of the same records shows.
#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "../app/runtime_fixture.h"
#include "app/window_parts.h"
#include "frame_watch/frame_watch.h"
#include "paint/instances.h"
#include "rides/rides.h"
#include "scroll/list.h"
#include "signals/signals.h"
#include "ulra/testing/placed_records.h"
#include "view/binding.h"
#include "view/builders.h"
#include "window/side_tables.h"
#include "window/window_tree.h"
#include "window_host/old_views.h"
#include "window_host/paint_pass.h"
#include "window_layout/layout_pass.h"

namespace ulra {
namespace {

constexpr double kW = 800, kH = 600, kListW = 200, kListH = 240, kRowH = 24;
constexpr int32_t kListRows = 1000;
constexpr uint32_t kDark = 0x202428FFu, kLight = 0xE0E4E8FFu;

String words(const std::string& s) { return String(s.begin(), s.end()); }

// A title, and beside it an old view holding a list of rows: the title's words, the width
// before the list and the list's ground are the window's signals; the rows' words are read as
// each row is made.
struct Scene : Runtime {
  Signal<int32_t> version{0};
  Signal<double> gap{20};
  Signal<uint32_t> ground{kDark};
  ListState list;
  std::map<int32_t, std::string> row_words;  // rows whose words are not "row <n>"

  void build() {
    Runtime::SetUp();
    host->slots.glyph_atlas_size.value = 2048;  // words paint their glyphs
    install_window_parts();
    ulra::testing::lay_out_records_where_placed();
    list.reset_rows(kListRows, kRowH);
    list.make_row = [this](WindowTree& w, int32_t row) {
      const int32_t i = w.push_node(1);
      UiNode& n = w.node(i);
      n.height_rule = BoxSize::fixed(kRowH);
      n.row_index = row;
      auto named = row_words.find(row);
      n.text = words(named != row_words.end() ? named->second : "row " + std::to_string(row));
      return i;
    };
    Signal<int32_t> v = version;
    Signal<double> g = gap;
    Signal<uint32_t> look = ground;
    ListState* rows = &list;
    run_app(u"t", {}, [v, g, look, rows](View root) {
      root.child([v](View title) {
        set_words(title, Live<String>([v] { return words("title " + std::to_string(v.get())); }));
      });
      root.child([g, look, rows](View line) {
        set_row(line, true);
        line.child([g](View spacer) {
          set_width(spacer, Live<std::optional<double>>(
                                [g]() -> std::optional<double> { return g.get(); }));
          set_height(spacer, std::optional<double>(10));
        });
        line.child([look, rows](View holder) {
          set_width(holder, std::optional<double>(kListW));
          set_height(holder, std::optional<double>(kListH));
          OldViewOptions o;
          o.label = "rows";
          o.place = "kept";
          o.builder = [look, rows] {
            WindowTree& w = window_tree();
            w.lay_out_list_rows = [rows](WindowTree& win, int32_t index, double x, double y,
                                         double width, double height) {
              list_layout_rows(win, *rows, index, x, y, width, height);
            };
            const int32_t at = w.push_node(2);
            UiNode& n = w.node(at);
            n.key_id = 77;
            n.width = kListW;
            n.height = kListH;
            n.drawn.ground = look.get();
          };
          View list_view = old_view(holder, o);
          set_width(list_view, std::optional<double>(kListW));
          set_height(list_view, std::optional<double>(kListH));
        });
      });
    });
    for (int i = 0; i < 4; ++i) frame();
  }
  void frame() {
    host->advance(16);
    host->run_frame(kW, kH, 1);
  }
  // The title changes with whatever else a case changes, so the frame builds.
  void build_frame() {
    version.set(version.untracked() + 1);
    frame();
  }
  std::vector<double> painted() const {
    const InstanceArray& a = window_tree().instances;
    return {a.numbers.begin(), a.numbers.begin() + a.count * kInstanceSize};
  }
};

// The same instances in the same order, instance by instance.
void expect_painted_alike(const std::vector<double>& kept, const std::vector<double>& whole) {
  ASSERT_EQ(kept.size(), whole.size());
  for (size_t i = 0; i < whole.size(); i += kInstanceSize)
    ASSERT_TRUE(std::equal(whole.begin() + std::ptrdiff_t(i),
                           whole.begin() + std::ptrdiff_t(i + kInstanceSize),
                           kept.begin() + std::ptrdiff_t(i)))
        << "instance " << i / kInstanceSize << " differs from the whole paint";
}

// Rides go out as their instances rather than as one group reference, so what a frame kept
// compares with what a whole paint makes.
struct KeptOldView : Scene {
  void SetUp() override {
    ride_groups_override() = false;
    build();
  }
  void TearDown() override {
    ride_groups_override().reset();
    Scene::TearDown();
  }
  // The frame's records painted whole: the old view's kept paint let go, then the paint pass
  // alone over the same layout.
  std::vector<double> whole_paint() {
    for (const auto& ov : old_views) old_view_watches.remove(ov->node);
    paint_only_frame(window_tree(), host->clock_ms);
    EXPECT_EQ(paint_pass_stats().rides_reused, 0);
    return painted();
  }
};

TEST_F(KeptOldView, ABuildKeepsTheListsPaintUntilWhatItWasMadeFromChanges) {
  struct Step {
    const char* name;
    std::function<void(KeptOldView&)> change;
    bool kept;  // the frame of the change shows the paint of the build before
  };
  const Step steps[] = {
      {"nothing the list paints from", [](KeptOldView&) {}, true},
      // The list's kept rows let go, so each is made again from the words it now has.
      {"a row's words changed",
       [](KeptOldView& t) {
         t.row_words[1] = "row one, renamed";
         t.list.laid_width = 0;
       },
       false},
      // Set where the list stands rather than scrolled by a wheel, so no bar fades in.
      {"the list scrolled by a row",
       [](KeptOldView& t) {
         t.list.anchor_row = t.list.first_visible + 1;
         t.list.anchor_offset = 0;
       },
       false},
      {"the list's place moved", [](KeptOldView& t) { t.gap.set(t.gap.untracked() + 10); }, false},
      {"the list's look changed",
       [](KeptOldView& t) { t.ground.set(t.ground.untracked() == kDark ? kLight : kDark); }, false},
  };
  build_frame();
  for (const Step& step : steps) {
    SCOPED_TRACE(step.name);
    step.change(*this);
    build_frame();
    EXPECT_EQ(paint_pass_stats().rides_reused, step.kept ? 1 : 0);
    if (step.kept) {
      EXPECT_GE(paint_pass_stats().kept_instances, kListH / kRowH);
    }
    std::vector<double> kept = painted();
    expect_painted_alike(kept, whole_paint());
    // The build after it keeps the paint made after the change.
    build_frame();
    EXPECT_EQ(paint_pass_stats().rides_reused, 1);
    kept = painted();
    expect_painted_alike(kept, whole_paint());
  }
}

}  // namespace
}  // namespace ulra
