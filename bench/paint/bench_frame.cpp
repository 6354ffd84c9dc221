// One painted frame and its damage against Dear ImGui building a draw list of the same counts:
// 2,000 rounded boxes under clips four deep (5 panels, 4 cards each, 5 groups each, 4 cells
// each, 5 boxes a cell), 24,000 glyphs (60 a cell) and 200 icons. Our side paints the instance
// array and compares it with the last frame (one box changes colour per frame); ImGui runs
// NewFrame, the draw-list calls, EndFrame and Render, headless with its font atlas built once.
// Then the damage of an unchanged 20,000-instance frame against a memcmp of the same bytes, and
// the frame with its 200 icons as recorded vector pictures (shape bands and their pieces)
// against the same frame with picture icons.
// The kept frame: each cell is a part kept from frame to frame (paint/kept_runs.h), stamped with
// the box it paints hot; the two cells whose hot box changed are recorded anew and only their
// instances are compared for damage, as a retained paint does when one colour changes.
#include <benchmark/benchmark.h>

#include <imgui.h>
#include "bench/common/ratio_reporter.h"

#include <cstdio>
#include <cstring>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "paint/blit.h"
#include "paint/clip_stack.h"
#include "paint/frame_out.h"
#include "paint/instances.h"
#include "paint/kept_runs.h"
#include "paint/shape.h"

namespace ulra {
namespace {

constexpr double kW = 1600, kH = 1000;
// The 60 glyphs are laid out as 3 lines of 20 on both sides; paint_ours has the 20 written out,
// while the ImGui side divides kGlyphs by 3, so a new count needs both looked at.
constexpr int kPanels = 5, kCards = 4, kGroups = 5, kCells = 4, kBoxes = 5, kGlyphs = 60;
constexpr int kCellCount = kPanels * kCards * kGroups * kCells;  // 400

struct Cell {
  double x, y, w, h;
};

// The order is panel, card, group, cell, and both painters walk the list with one running index
// through the same four loops. A changed loop order here would put their clips around the wrong
// cells.
std::vector<Cell> cells() {
  std::vector<Cell> out;
  double pw = kW / kPanels;
  for (int p = 0; p < kPanels; ++p)
    for (int c = 0; c < kCards; ++c)
      for (int g = 0; g < kGroups; ++g)
        for (int k = 0; k < kCells; ++k) {
          // A panel is 320 wide, so cells start (320 - 16) / 4 = 76 apart and are 72 wide: panel
          // 1, cell 2 starts at 320 + 8 + 152 = 480. Downwards a card is 250 high, which gives
          // steps of 46.8 and cells 42.8 high.
          double x = p * pw + 8 + k * ((pw - 16) / kCells);
          double y = c * (kH / kCards) + 8 + g * ((kH / kCards - 16) / kGroups);
          out.push_back({x, y, (pw - 16) / kCells - 4, (kH / kCards - 16) / kGroups - 4});
        }
  return out;
}

// A 16 × 16 star recorded once, as a view node's picture is.
PaintRecording star_recording() {
  InstanceArray tmp;
  // The clip reaches far past the 16 × 16 picture on every side, so it cuts nothing off the star.
  push_clip(-1e9, -1e9, 1e9, 1e9);
  push_shape_at(tmp, 0, 0,
                path_parse(u"M8 1l2 4.6 5 .4-3.8 3.3 1.1 4.9L8 11.6l-4.3 2.6 1.1-4.9L1 6l5-.4z", 1),
                true, 0, false, 0xFFFFFFFFu, 1);
  pop_clip();
  PaintRecording rec;
  // Only the first count instances are copied, since count, not the length of numbers, says how
  // much of the array is in use.
  rec.instances.assign(tmp.numbers.begin(),
                       tmp.numbers.begin() + static_cast<ptrdiff_t>(tmp.count) * kInstanceSize);
  rec.pieces = tmp.pieces;
  rec.classes.assign(static_cast<size_t>(tmp.count), 1);
  rec.width = rec.height = 16;
  return rec;
}

// Paints the whole frame into win, with box number hot, counted through all cells, in the other
// colour. vector_icon chooses between recorded shapes and picture icons; runs, when given, lets
// unchanged cells keep the instances of the last frame. Each clip pushed is popped at the end of
// its own loop level, so the stack is empty again on return.
void paint_ours(InstanceArray& win, const std::vector<Cell>& cs, int hot,
                const PaintRecording* vector_icon = nullptr, KeptRuns* runs = nullptr) {
  if (runs != nullptr)
    runs->begin_frame(win);
  else
    win.count = 0;
  cut_blocks(win, 0);
  Corners4 r{10, 10, 10, 10}, none{};
  push_clip(0, 0, kW, kH);
  double pw = kW / kPanels;
  int cell = 0, icons = 0;
  for (int p = 0; p < kPanels; ++p) {
    push_clip_rounded(p * pw + 2, 2, p * pw + pw - 2, kH - 2, r, none, false, false);
    for (int c = 0; c < kCards; ++c) {
      double cy = c * (kH / kCards);
      push_clip_rounded(p * pw + 4, cy + 4, p * pw + pw - 4, cy + kH / kCards - 4, r, none, false,
                        false);
      for (int g = 0; g < kGroups; ++g) {
        const Cell& first = cs[static_cast<size_t>(cell)];
        push_clip_rounded(p * pw + 6, first.y - 2, p * pw + pw - 6, first.y + first.h + 2, r, none,
                          false, false);
        for (int k = 0; k < kCells; ++k, ++cell) {
          const Cell& e = cs[static_cast<size_t>(cell)];
          // Every second cell has an icon, and 400 cells give exactly 200, so the limit is reached
          // only at the last of them.
          const bool has_icon = (cell & 1) == 0 && icons < 200;
          // own is 0 for a cell without the hot box and 1 to 5 for the box within it; the + 1
          // keeps a hot box 0 apart from no hot box. With hot at 1,919, cell 383 gets 1,919 % 5 +
          // 1 = 5 and every other cell 0. Whatever else a cell's paint came to depend on would
          // have to enter this stamp, or a stale cell would be kept.
          if (runs != nullptr) {
            // The cell's paint reads only which of its boxes is hot.
            const int own = hot / kBoxes == cell ? hot % kBoxes + 1 : 0;
            if (runs->keep_part(win, static_cast<uint64_t>(cell), static_cast<uint64_t>(own))) {
              // A kept cell still counts its icon, because the running number picks the texture of
              // later icons. The continue comes before the cell's clip is pushed, so there is
              // nothing to pop.
              if (has_icon) ++icons;
              continue;
            }
          }
          push_clip_box(e.x, e.y, e.w, e.h, 6, 6, 6, 6);
          for (int b = 0; b < kBoxes; ++b) {
            // The step b * 0x100 belongs to the ordinary colour alone and makes the five fills
            // differ: box 4 gets 0x202024FF. Each box is inset by 2 more on every side, so box 4
            // is 72 - 16 = 56 wide.
            ColourWord fill = cell * kBoxes + b == hot ? 0x3060F0FFu : 0x202020FFu + b * 0x100;
            push_box(win, e.x + b * 2, e.y + b * 2, e.w - b * 4, e.h - b * 4, 6, fill,
                     b == 0 ? 1 : 0, 0x808080FFu, 1);
          }
          double gx = e.x + 2;
          for (int t = 0; t < kGlyphs; ++t) {
            double line = t / 20;
            push_inst(win, gx + (t % 20) * 3.5, e.y + 4 + line * 7, 3, 6, 0, 1, 0, 0, 0xE0E0E0FFu,
                      1, (t * 7) % 512, (t * 13) % 512, 3, 6);
          }
          if (has_icon) {
            ++icons;
            // Both kinds of icon stand at the same place, 16 wide and 2 in from the cell's right
            // edge, so the two frames differ only in how the icon is made.
            if (vector_icon != nullptr) {
              view_blit(win, icons, *vector_icon, e.x + e.w - 18, e.y + 2, 1, e.x + e.w - 18,
                        e.y + 2, {}, 1);
            } else {
              push_inst(win, e.x + e.w - 18, e.y + 2, 16, 16, 0, 4, 0, 0, 0xFFFFFFFFu, 1, 0, 0, 1,
                        1);
              // last() is the icon just pushed. The numbers run through 1 to 8, as on the ImGui
              // side, and neighbouring icons never share one.
              win.last()[slot::texture] = 1 + icons % 8;
            }
          }
          pop_clip();
          // Closes the part that keep_part opened by returning false; kept cells never get here.
          if (runs != nullptr) runs->end_part(win);
        }
        pop_clip();
      }
      pop_clip();
    }
    pop_clip();
  }
  pop_clip();
  emit_piece_instances(win);
}

// win and out live through all frames of a run: out compares each frame with the one before, so a
// fresh one per iteration would measure a first frame every time.
void paint_and_damage(benchmark::State& state, const PaintRecording* vector_icon) {
  std::vector<Cell> cs = cells();
  InstanceArray win;
  FrameOut out;
  FrameParams params{kW, kH, 1, 0, 0, 0};
  int hot = 0;
  // These untimed frames give the first timed one a predecessor to compare with and let the
  // buffers grow to their size.
  for (int warm = 0; warm < 3; ++warm) {
    paint_ours(win, cs, hot, vector_icon);
    out.damage_frame(win.numbers.data(), win.count, params, false, {});
  }
  size_t rects = 0;
  for (auto _ : state) {
    // 7919 shares no factor with the 2,000 boxes, so hot visits every box before it repeats: 0,
    // 1919, 1838, 1757 and so on. Two frames in a row therefore always differ in two boxes, and
    // these lie in different cells.
    hot = (hot + 7919) % (kCellCount * kBoxes);
    paint_ours(win, cs, hot, vector_icon);
    DamageRects d = out.damage_frame(win.numbers.data(), win.count, params, false, {});
    rects += d.size();
    benchmark::DoNotOptimize(d.data());
  }
  state.counters["instances"] = static_cast<int32_t>(win.count);
  state.counters["rects_per_frame"] =
      static_cast<double>(rects) / static_cast<double>(state.iterations());
}

void BM_PaintAndDamageFrame(benchmark::State& state) { paint_and_damage(state, nullptr); }
BENCHMARK(BM_PaintAndDamageFrame)->Unit(benchmark::kMicrosecond);

void BM_PaintAndDamageKeptFrame(benchmark::State& state) {
  std::vector<Cell> cs = cells();
  InstanceArray win;
  FrameOut out;
  KeptRuns runs;
  FrameParams params{kW, kH, 1, 0, 0, 0};
  int hot = 0;
  // Closes the kept frame and finds its damage. If end_frame lists instances, only those are
  // compared; if it gives no list, or damage_rides gives no answer for it, the whole frame is
  // compared. The warm frames go through it too, since every begin_frame needs its end_frame.
  auto damage = [&] {
    std::optional<std::span<const int32_t>> listed = runs.end_frame(win);
    if (listed) {
      if (std::optional<DamageRects> d =
              out.damage_rides(win.numbers.data(), win.count, params, *listed, {}))
        return *d;
    }
    return out.damage_frame(win.numbers.data(), win.count, params, false, {});
  };
  for (int warm = 0; warm < 3; ++warm) {
    paint_ours(win, cs, hot, nullptr, &runs);
    damage();
  }
  size_t rects = 0, recorded = 0;
  for (auto _ : state) {
    hot = (hot + 7919) % (kCellCount * kBoxes);
    paint_ours(win, cs, hot, nullptr, &runs);
    DamageRects d = damage();
    rects += d.size();
    recorded += static_cast<size_t>(runs.parts_recorded());
    benchmark::DoNotOptimize(d.data());
  }
  const double n = static_cast<double>(state.iterations());
  state.counters["instances"] = static_cast<int32_t>(win.count);
  state.counters["rects_per_frame"] = static_cast<double>(rects) / n;
  // About 2 is expected here: the cell that lost the hot box and the one that gained it. A higher
  // number means that cells are being painted again without need.
  state.counters["cells_recorded"] = static_cast<double>(recorded) / n;
}
BENCHMARK(BM_PaintAndDamageKeptFrame)->Unit(benchmark::kMicrosecond);

void BM_PaintAndDamageFrameVectorIcons(benchmark::State& state) {
  // The library may call this function several times; the static makes the recording once, before
  // the timed loop.
  static const PaintRecording star = star_recording();
  paint_and_damage(state, &star);
}
BENCHMARK(BM_PaintAndDamageFrameVectorIcons)->Unit(benchmark::kMicrosecond);

void BM_ImGuiDrawList(benchmark::State& state) {
  std::vector<Cell> cs = cells();
  ImGui::CreateContext();
  ImGuiIO& io = ImGui::GetIO();
  io.DisplaySize = ImVec2(static_cast<float>(kW), static_cast<float>(kH));
  // Without a file name ImGui neither reads nor writes window settings, so earlier runs cannot
  // affect this one.
  io.IniFilename = nullptr;
  unsigned char* pixels = nullptr;
  int tw = 0, th = 0;
  // The call is made for its effect: it builds the font atlas, which has to exist before NewFrame
  // as no renderer backend does it here. The pixels are not used.
  io.Fonts->GetTexDataAsRGBA32(&pixels, &tw, &th);
  // Twenty letters, drawn three times per cell, make the 60 glyphs. None is a space, because ImGui
  // adds no vertices for one and the counts would no longer match.
  std::string text(kGlyphs / 3, 'x');
  for (size_t i = 0; i < text.size(); ++i) text[i] = static_cast<char>('a' + i % 26);
  int hot = 0;
  auto one_frame = [&] {
    // ImGui wants a time step above zero for each frame; a fixed one keeps the frames alike.
    io.DeltaTime = 1.0f / 60.0f;
    ImGui::NewFrame();
    float pw = static_cast<float>(kW / kPanels);
    int cell = 0, icons = 0;
    for (int p = 0; p < kPanels; ++p) {
      // One window per panel: a draw list holds at most 65,536 vertices.
      ImGui::SetNextWindowPos(ImVec2(p * pw, 0));
      ImGui::SetNextWindowSize(ImVec2(pw, static_cast<float>(kH)));
      // The names must differ, since a Begin with a name already used in the frame adds to that
      // same window and its draw list.
      ImGui::Begin(("panel" + std::to_string(p)).c_str(), nullptr,
                   ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoBackground);
      ImDrawList* dl = ImGui::GetWindowDrawList();
      // The true intersects the new rectangle with the current one, so the clips nest as they do
      // in paint_ours.
      dl->PushClipRect(ImVec2(p * pw + 2, 2), ImVec2(p * pw + pw - 2, kH - 2), true);
      for (int c = 0; c < kCards; ++c) {
        float cy = static_cast<float>(c * (kH / kCards));
        dl->PushClipRect(ImVec2(p * pw + 4, cy + 4),
                         ImVec2(p * pw + pw - 4, cy + static_cast<float>(kH / kCards) - 4), true);
        for (int g = 0; g < kGroups; ++g) {
          const Cell& first = cs[static_cast<size_t>(cell)];
          dl->PushClipRect(ImVec2(p * pw + 6, static_cast<float>(first.y - 2)),
                           ImVec2(p * pw + pw - 6, static_cast<float>(first.y + first.h + 2)),
                           true);
          for (int k = 0; k < kCells; ++k, ++cell) {
            const Cell& e = cs[static_cast<size_t>(cell)];
            ImVec2 a(static_cast<float>(e.x), static_cast<float>(e.y));
            dl->PushClipRect(
                a, ImVec2(a.x + static_cast<float>(e.w), a.y + static_cast<float>(e.h)), true);
            for (int b = 0; b < kBoxes; ++b) {
              ImU32 fill = cell * kBoxes + b == hot ? IM_COL32(0x30, 0x60, 0xF0, 0xFF)
                                                    : IM_COL32(0x20, 0x20 + b, 0x20, 0xFF);
              ImVec2 p0(a.x + b * 2, a.y + b * 2);
              ImVec2 p1(a.x + static_cast<float>(e.w) - b * 2,
                        a.y + static_cast<float>(e.h) - b * 2);
              dl->AddRectFilled(p0, p1, fill, 6.0f);
              if (b == 0) dl->AddRect(p0, p1, IM_COL32(0x80, 0x80, 0x80, 0xFF), 6.0f);
            }
            for (int line = 0; line < 3; ++line)
              dl->AddText(ImVec2(a.x + 2, a.y + 4 + line * 7), IM_COL32(0xE0, 0xE0, 0xE0, 0xFF),
                          text.data(), text.data() + text.size());
            if ((cell & 1) == 0 && icons < 200) {
              ++icons;
              // The ids point to no texture, which is fine as nothing renders the list; a change
              // of id starts a new draw command, so the icons cost ImGui what real ones would.
              dl->AddImage(reinterpret_cast<ImTextureID>(static_cast<intptr_t>(1 + icons % 8)),
                           ImVec2(a.x + static_cast<float>(e.w) - 18, a.y + 2),
                           ImVec2(a.x + static_cast<float>(e.w) - 2, a.y + 18));
            }
            dl->PopClipRect();
          }
          dl->PopClipRect();
        }
        dl->PopClipRect();
      }
      dl->PopClipRect();
      ImGui::End();
    }
    ImGui::EndFrame();
    ImGui::Render();
    benchmark::DoNotOptimize(ImGui::GetDrawData());
  };
  for (int warm = 0; warm < 3; ++warm) one_frame();
  for (auto _ : state) {
    hot = (hot + 7919) % (kCellCount * kBoxes);
    one_frame();
  }
  // The draw data belongs to the context and has to be read before DestroyContext.
  ImDrawData* dd = ImGui::GetDrawData();
  state.counters["vertices"] = dd ? dd->TotalVtxCount : 0;
  ImGui::DestroyContext();
}
BENCHMARK(BM_ImGuiDrawList)->Unit(benchmark::kMicrosecond);

// 20,000 distinct instances, unchanged from the last frame.
std::vector<double> steady_frame() {
  // At 60 doubles an instance the frame holds 1,200,000 doubles, or 9.6 MB.
  std::vector<double> n(20000 * 60, 0.0);
  for (int i = 0; i < 20000; ++i) {
    double* p = n.data() + static_cast<size_t>(i) * 60;
    // The instances form 100 columns and 200 rows that span the 1600 × 1000 frame without
    // overlapping: number 250 is in column 50, row 2, at 800, 10.
    p[0] = (i % 100) * 16, p[1] = (i / 100) * 5, p[2] = 12, p[3] = 4, p[5] = i % 3 == 0 ? 1 : 0;
    p[8] = 0.2, p[11] = 1, p[12] = i % 512, p[13] = i / 512;
    p[16] = -1e9, p[17] = -1e9, p[18] = 1e9, p[19] = 1e9;
  }
  return n;
}

void BM_DamageUnchanged20k(benchmark::State& state) {
  // b is a copy in its own memory, so equality has to be found by comparing values and not from
  // equal pointers.
  std::vector<double> a = steady_frame(), b = a;
  FrameOut out;
  FrameParams params{kW, kH, 1, 0, 0, 0};
  // This first frame is the one that the loop's frames are compared with.
  out.damage_frame(a.data(), 20000, params, false, {});
  for (auto _ : state) {
    DamageRects d = out.damage_frame(b.data(), 20000, params, false, {});
    benchmark::DoNotOptimize(d.data());
  }
}
BENCHMARK(BM_DamageUnchanged20k)->Unit(benchmark::kMicrosecond);

void BM_MemcmpFloor20k(benchmark::State& state) {
  std::vector<double> a = steady_frame(), b = a;
  for (auto _ : state) {
    // The arrays are equal, so memcmp cannot stop early and reads both to the end.
    int r = std::memcmp(a.data(), b.data(), a.size() * sizeof(double));
    benchmark::DoNotOptimize(r);
    // Makes the compiler assume that memory has changed, so that the comparison is done again in
    // each iteration.
    benchmark::ClobberMemory();
  }
}
BENCHMARK(BM_MemcmpFloor20k)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace ulra

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  bench::RatioReporter rep;
  benchmark::RunSpecifiedBenchmarks(&rep);
  // Prints the first time over the second, so 500 us against 1000 us gives 0.50 and less than 1
  // means that the first is faster. A pair with a missing result, as when a filter left a
  // benchmark out, is passed over silently.
  auto ratio = [&](const char* ours, const char* peer, const char* what) {
    auto o = rep.us.find(ours), p = rep.us.find(peer);
    if (o == rep.us.end() || p == rep.us.end()) return;
    std::printf("%s: %.1f us / %.1f us = %.2f\n", what, o->second, p->second,
                o->second / p->second);
  };
  ratio("BM_PaintAndDamageKeptFrame", "BM_ImGuiDrawList",
        "paint and damage of the kept frame (the two changed cells recorded) against an ImGui "
        "draw list of the same counts");
  ratio("BM_PaintAndDamageFrame", "BM_ImGuiDrawList",
        "paint and damage of the frame recorded whole against an ImGui draw list of the same "
        "counts");
  ratio("BM_DamageUnchanged20k", "BM_MemcmpFloor20k",
        "damage of an unchanged 20,000-instance frame against memcmp of its bytes");
  ratio("BM_PaintAndDamageFrameVectorIcons", "BM_PaintAndDamageFrame",
        "the frame with 200 vector-picture icons against the same frame with picture icons");
  ratio("BM_PaintAndDamageFrameVectorIcons", "BM_ImGuiDrawList",
        "the frame with 200 vector-picture icons against an ImGui draw list of the same counts");
  benchmark::Shutdown();
  return 0;
}
