// Segmentation against ICU's break iterators on the same 1 MB of mixed
// Chinese, Latin and emoji text, and the cost of a shaping-cache hit.
//   build-*/bench/text/text_bench
#include <benchmark/benchmark.h>

#include <unicode/brkiter.h>
#include <unicode/unistr.h>

#include <memory>
#include <random>
#include <string>

#include "text/grapheme.h"
#include "text/line_break.h"
#include "text/text_engine.h"
#include "ulra/testing/test_host.h"

namespace {

// About 1 MB as UTF-8: sentences of Chinese with Latin words, digits,
// punctuation, emoji (with ZWJ sequences, flags and skin tones).
const std::u16string& mixed_text() {
  // Built on the first call and kept for the life of the process, so every segmentation benchmark
  // reads the same text. Each of them fetches it before its timed loop, which keeps the building
  // out of the figures.
  static const std::u16string text = [] {
    const char16_t* pieces[] = {u"录屏",
                                u"时间线",
                                u"播放器",
                                u"导出视频",
                                u"，",
                                u"。",
                                u"「设置」",
                                u"（默认）",
                                u"Glintrove ",
                                u"recording ",
                                u"export ",
                                u"MP4 ",
                                u"1080p ",
                                u"60 fps ",
                                u"12.5% ",
                                u"\U0001F600",
                                u"\U0001F44D\U0001F3FD",
                                u"\U0001F468\u200D\U0001F469\u200D\U0001F467",
                                u"\U0001F1E8\U0001F1F3",
                                u"e\u0301",
                                u" ",
                                u"\n",
                                u"：",
                                u"、",
                                u"的",
                                u"在",
                                u"hello-world ",
                                u"(test) ",
                                u"\"quote\" ",
                                u"中文字符测试"};
    // The seed is fixed and the generator's sequence is set by the C++ standard, so each run
    // segments identical text and figures can be compared between runs.
    std::mt19937 rng(7);
    std::u16string out;
    size_t utf8 = 0;
    // Whole pieces are appended, so a surrogate pair or ZWJ sequence is never cut, and the total
    // passes 1 MiB by less than one piece.
    while (utf8 < (1u << 20)) {
      const char16_t* p = pieces[rng() % (sizeof pieces / sizeof *pieces)];
      std::u16string piece(p);
      // Counts UTF-8 bytes from UTF-16 units. Each half of a surrogate pair adds 2, giving the 4
      // bytes of the full character: U+1F600 is two units and 2 + 2 = 4, while "e" with U+0301 is
      // 1 + 2 = 3.
      for (char16_t c : piece)
        utf8 += c < 0x80 ? 1 : c < 0x800 ? 2 : (c >= 0xD800 && c <= 0xDFFF) ? 2 : 3;
      out += piece;
    }
    return out;
  }();
  return text;
}

void icu_count(benchmark::State& state, bool line) {
  const std::u16string& text = mixed_text();
  UErrorCode status = U_ZERO_ERROR;
  std::unique_ptr<icu::BreakIterator> it(
      line ? icu::BreakIterator::createLineInstance(icu::Locale::getRoot(), status)
           : icu::BreakIterator::createCharacterInstance(icu::Locale::getRoot(), status));
  // This constructor borrows the characters instead of copying them, and false says that they need
  // not end in a null. The static text outlives it.
  icu::UnicodeString s(false, text.data(), int32_t(text.size()));
  for (auto _ : state) {
    it->setText(s);
    int64_t count = 0;
    // first() returns 0 and is counted too, so n segments give n + 1 boundaries.
    for (int32_t p = it->first(); p != icu::BreakIterator::DONE; p = it->next()) ++count;
    benchmark::DoNotOptimize(count);
  }
  // Throughput is in UTF-16 bytes, two per unit, not the UTF-8 size that mixed_text() aims for.
  // The four segmentation benchmarks must share this formula for their rates to compare.
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(text.size() * 2));
}

void BM_IcuGraphemes(benchmark::State& state) { icu_count(state, false); }
void BM_IcuLineBreaks(benchmark::State& state) { icu_count(state, true); }

void BM_Graphemes(benchmark::State& state) {
  const std::u16string& text = mixed_text();
  for (auto _ : state) {
    // The result is created and destroyed within each iteration, so its storage is part of the
    // measured time, whereas icu_count() only keeps a counter.
    auto b = ulra::grapheme_boundaries(text);
    benchmark::DoNotOptimize(b.data());
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(text.size() * 2));
}

void BM_LineBreaks(benchmark::State& state) {
  const std::u16string& text = mixed_text();
  for (auto _ : state) {
    auto b = ulra::line_break_opportunities(text);
    benchmark::DoNotOptimize(b.data());
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(text.size() * 2));
}

void BM_ShapeCacheHit(benchmark::State& state) {
  auto host = ulra::testing::install_test_host();
  ulra::reset_text_engine();
  const std::u16string label = u"导出录屏 Export 1080p";  // 20 characters
  // Shapes the label once before timing. The loop must repeat exactly these arguments to measure
  // hits.
  ulra::shape_text(label, 14, 400, 0, 0);
  for (auto _ : state) benchmark::DoNotOptimize(ulra::shape_text(label, 14, 400, 0, 0).get());
}

BENCHMARK(BM_IcuGraphemes)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Graphemes)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_IcuLineBreaks)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LineBreaks)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ShapeCacheHit);

}  // namespace

BENCHMARK_MAIN();
