// Typing into a long field: 1,000 characters typed one by one into a 10,000-character wrapping
// field, each keystroke followed by the field's relayout and its repaint, measured through the
// host's real text engine. The floor is HarfBuzz shaping the same text once per keystroke, in
// the same process.
//   build/bench/field/bench_field --benchmark_repetitions=5 --benchmark_min_time=0.5
// Ratios are printed at the end from each side's fastest repetition, per keystroke, in processor
// time: on a loaded machine wall time moves with the other load.
#include <benchmark/benchmark.h>
#include <hb.h>

#include <cstdio>
#include <map>
#include <memory>
#include <string>

#include "field/field_window.h"
#include "host/text/text_only_host.h"
#include "hostapi/host.h"
#include "paint/clip_stack.h"
#include "paint/instances.h"
#include "text/glyph_atlas.h"
#include "text/text_engine.h"
#include "text/text_layout.h"

namespace {

using ulra::String;

constexpr int kBase = 10000, kTyped = 1000;

// Built once, on the first call. Stepping by 7 through 12 words reaches all twelve before
// repeating (indices 0, 7, 2, 9, ...), and every 17th word ends in a full stop. The loop
// overshoots, so the resize cuts the text to exactly kBase characters, possibly inside a word.
const String& base_text() {
  static const String text = [] {
    const char16_t* words[] = {u"recording", u"buffer", u"the",    u"clip",   u"of",     u"a",
                               u"moment",    u"saved",  u"screen", u"frames", u"marker", u"and"};
    String s;
    for (size_t i = 0; s.size() < size_t(kBase); ++i) {
      s += words[(i * 7) % 12];
      s += (i % 17 == 16) ? u". " : u" ";
    }
    s.resize(size_t(kBase));
    return s;
  }();
  return text;
}

// Wraps at 12: i = 5 and i = 11 give spaces, i = 12 gives 'h' again, so the typed run keeps
// offering places to break a line.
char16_t typed_char(int i) { return u"hello world "[i % 12]; }

// The static's initialiser calls set_host on the first call alone; later calls change nothing, and
// the static pointer keeps the host alive.
void install() {
  static std::shared_ptr<ulra::os::TextOnlyHost> made = [] {
    auto h = std::make_shared<ulra::os::TextOnlyHost>();
    ulra::set_host(h);
    return h;
  }();
  (void)made;
}

// The window holds a pointer to the instances member beside it, so this object must stay where it
// was built; typing() hands out a reference for that reason.
struct Typing {
  ulra::FieldWindow window;
  ulra::InstanceArray instances;
  ulra::TextFieldPtr field;
  ulra::FieldBox box;
  Typing() {
    install();
    window.instances = &instances;
    field = window.make_field(1);
    window.focused_id = 1;
    box = ulra::FieldBox{1, 0, 0, 640, 400, 8, 6, 8, 6, 14, 400, 0, true, 0, u"", {}};
    reset();
  }
  // Brings back the same starting point for each iteration: base text, caret and anchor together
  // at 5000 (nothing selected), no undo history. The layout at the end means the first timed
  // relayout follows one of the unedited text.
  void reset() {
    field->text = base_text();
    field->caret = field->anchor = kBase / 2;
    field->undo_stack.clear();
    field->undo_bytes = 0;
    field->last_change.reset();
    ulra::lay_out_field(*field, box);
  }
  void keystroke(int i, double t) {
    field->edit(ulra::edit_kind::insert, String(1, typed_char(i)), 0, 0, t);
  }
  void relayout() { ulra::lay_out_field(*field, box); }
  void repaint(double t) {
    // A frame reuses the window's array: its capacity stays.
    instances.count = 0;
    instances.pieces.clear();
    // Paired with the pop below, so a thousand repaints leave the clip stack as deep as they found
    // it.
    ulra::push_clip_none();
    ulra::FieldPaintFlags flags;
    flags.time_ms = t;
    ulra::paint_field(window, *field, box, flags);
    ulra::pop_clip();
  }
};

// Shared by both field benchmarks, which call reset() before timing, so neither depends on what
// the other typed.
Typing& typing() {
  static Typing t;
  return t;
}

void field_typing(benchmark::State& state) {
  Typing& t = typing();
  for (auto _ : state) {
    // The reset lays out the whole field, which is not part of a keystroke, so the clock is
    // stopped around it.
    state.PauseTiming();
    t.reset();
    state.ResumeTiming();
    for (int i = 0; i < kTyped; ++i) {
      ulra::atlas_frame_start();
      t.keystroke(i, i * 120.0);
      t.relayout();
      t.repaint(i * 120.0);
    }
    benchmark::DoNotOptimize(t.instances.count);
  }
  state.SetItemsProcessed(state.iterations() * kTyped);
}
BENCHMARK(field_typing)->Unit(benchmark::kMillisecond);

// The relayout alone (edit and layout, no paint).
void field_typing_layout_only(benchmark::State& state) {
  // Keeps the same frame start and keystroke times as field_typing, so the gap between the two
  // results is the repaint.
  Typing& t = typing();
  for (auto _ : state) {
    state.PauseTiming();
    t.reset();
    state.ResumeTiming();
    for (int i = 0; i < kTyped; ++i) {
      ulra::atlas_frame_start();
      t.keystroke(i, i * 120.0);
      t.relayout();
    }
    benchmark::DoNotOptimize(t.field->layout.get());
  }
  state.SetItemsProcessed(state.iterations() * kTyped);
}
BENCHMARK(field_typing_layout_only)->Unit(benchmark::kMillisecond);

// The floor: HarfBuzz shaping the field's text, grown by one character per keystroke.
struct RawHarfBuzz {
  // Members initialise in declaration order, and face needs blob as font needs face: keep this
  // order.
  hb_blob_t* blob = hb_blob_create_from_file("/usr/share/fonts/truetype/noto/NotoSans-Regular.ttf");
  hb_face_t* face = hb_face_create(blob, 0);
  hb_font_t* font = hb_font_create(face);
  hb_buffer_t* buffer = hb_buffer_create();
  RawHarfBuzz() { hb_font_set_scale(font, 14 * 64, 14 * 64); }
  unsigned shape(const String& s) {
    hb_buffer_clear_contents(buffer);
    hb_buffer_add_utf16(buffer, reinterpret_cast<const uint16_t*>(s.data()), int(s.size()), 0,
                        int(s.size()));
    // Clearing the buffer also drops its direction, script and language, which hb_shape needs, so
    // they are guessed again for every text.
    hb_buffer_guess_segment_properties(buffer);
    hb_shape(font, buffer, nullptr, 0);
    return hb_buffer_get_length(buffer);
  }
};

void raw_harfbuzz_typing(benchmark::State& state) {
  static RawHarfBuzz r;
  for (auto _ : state) {
    state.PauseTiming();
    String text = base_text();
    state.ResumeTiming();
    for (int i = 0; i < kTyped; ++i) {
      // Insertion points run from 5000 to 5999, following a caret that starts mid-field; the
      // shaped text grows from 10,001 to 11,000 characters.
      text.insert(text.begin() + kBase / 2 + i, typed_char(i));
      benchmark::DoNotOptimize(r.shape(text));
    }
  }
  state.SetItemsProcessed(state.iterations() * kTyped);
}
BENCHMARK(raw_harfbuzz_typing)->Unit(benchmark::kMillisecond);

class RatioReporter : public benchmark::ConsoleReporter {
 public:
  std::map<std::string, double> per_key_us;
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& r : runs) {
      // Skips aggregates such as the mean, and runs without iterations, which would divide by zero
      // below.
      if (r.run_type != Run::RT_Iteration || r.iterations == 0) continue;
      // Accumulated time is in seconds over all iterations: 2 s over 4 iterations is 500 us per
      // keystroke.
      double us = r.cpu_accumulated_time * 1e6 / double(r.iterations) / kTyped;
      std::string name = r.run_name.function_name;
      auto it = per_key_us.find(name);
      // Repetitions share one function name, so the smallest value seen stays.
      if (it == per_key_us.end() || us < it->second) per_key_us[name] = us;
    }
    ConsoleReporter::ReportRuns(runs);
  }
};

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  auto& t = reporter.per_key_us;
  // Gives 0 for a benchmark that was filtered out; the count check keeps the lookup from inserting
  // an entry.
  auto at = [&](const char* n) { return t.count(n) ? t[n] : 0.0; };
  double floor = at("raw_harfbuzz_typing");
  std::printf("\n%d characters typed into a %d-character field, per keystroke:\n", kTyped, kBase);
  std::printf("  HarfBuzz shaping the text           %8.1f us\n", floor);
  // Without a floor there is nothing to divide by, so both ratio lines are left out.
  if (floor > 0) {
    std::printf("  edit + relayout                     %8.1f us  ratio %.2fx\n",
                at("field_typing_layout_only"), at("field_typing_layout_only") / floor);
    std::printf("  edit + relayout + repaint           %8.1f us  ratio %.2fx\n", at("field_typing"),
                at("field_typing") / floor);
  }
  benchmark::Shutdown();
  return 0;
}
