#include "text/punctuation_context.h"

namespace ulra {

bool is_ambiguous_punctuation(const std::u16string& text, size_t index) {
  return index < text.size() && is_ambiguous_punctuation_unit(text[index]);
}

static int side_of_unit(char16_t c) {
  if (c < 0x80) {
    bool latin = (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
    return latin ? kSideLatin : kSideNeutral;
  }
  if ((c >= 0x1100 && c <= 0x11FF) || (c >= 0x2E80 && c <= 0x9FFF) ||
      (c >= 0xA960 && c <= 0xA97F) || (c >= 0xAC00 && c <= 0xD7AF) ||
      (c >= 0xF900 && c <= 0xFAFF) || (c >= 0xFE10 && c <= 0xFE1F) ||
      (c >= 0xFE30 && c <= 0xFE4F) || (c >= 0xFF00 && c <= 0xFFEF) || (c >= 0xD840 && c <= 0xD8BF))
    return kSideCjk;
  if ((c >= 0x00A0 && c <= 0x00BF) || c == 0x00D7 || c == 0x00F7 || (c >= 0x2000 && c <= 0x2BFF) ||
      (c >= 0xFE50 && c <= 0xFE6F) || (c >= 0xD83C && c <= 0xD83E))
    return kSideNeutral;
  return kSideLatin;
}

int script_side_at(const std::u16string& text, size_t index) {
  if (index >= text.size()) return kSideNeutral;
  char16_t c = text[index];
  if (c >= 0xDC00 && c <= 0xDFFF)
    return index == 0 ? kSideNeutral : script_side_at(text, index - 1);
  return side_of_unit(c);
}

std::vector<ContextRun> punctuation_context_runs(const std::u16string& text) {
  const int32_t n = int32_t(text.size());
  bool any_wide = false;
  for (char16_t c : text)
    if (c > 0x7F) {
      any_wide = true;
      break;
    }
  if (!any_wide) return {{0, n, 0}};
  std::vector<int> side(static_cast<size_t>(n)), mark(static_cast<size_t>(n));
  bool has_cjk = false;
  for (int32_t i = 0; i < n; ++i) side[size_t(i)] = script_side_at(text, size_t(i));
  for (int32_t i = 0; i < n;) {
    int s = side[size_t(i)];
    if (s == kSideCjk) {
      mark[size_t(i)] = 0;
      has_cjk = true;
      ++i;
    } else if (s == kSideLatin) {
      mark[size_t(i)] = 1;
      ++i;
    } else {
      int32_t e = i;
      while (e < n && side[size_t(e)] == kSideNeutral) ++e;
      bool next_to_cjk =
          (i > 0 && side[size_t(i) - 1] == kSideCjk) || (e < n && side[size_t(e)] == kSideCjk);
      for (int32_t k = i; k < e; ++k) mark[size_t(k)] = next_to_cjk ? 0 : 1;
      i = e;
    }
  }
  std::vector<int> singles, doubles;
  for (int32_t i = 0; i < n; ++i) {
    char16_t c = text[size_t(i)];
    if (c == 0x2018) {
      singles.push_back(mark[size_t(i)]);
    } else if (c == 0x201C) {
      doubles.push_back(mark[size_t(i)]);
    } else if (c == 0x2019 && !singles.empty()) {
      mark[size_t(i)] = singles.back();
      singles.pop_back();
    } else if (c == 0x201D && !doubles.empty()) {
      mark[size_t(i)] = doubles.back();
      doubles.pop_back();
    }
  }
  bool latin_neutral = false;
  for (int32_t i = 0; i < n && !latin_neutral; ++i)
    latin_neutral =
        side[size_t(i)] == kSideNeutral && text[size_t(i)] > 0x7F && mark[size_t(i)] == 1;
  if (!latin_neutral) return {{0, n, 0}};
  if (!has_cjk) return {{0, n, 1}};
  std::vector<ContextRun> runs;
  int32_t start = 0;
  for (int32_t i = 1; i <= n; ++i) {
    if (i == n || mark[size_t(i)] != mark[size_t(start)]) {
      runs.push_back({start, i, mark[size_t(start)]});
      start = i;
    }
  }
  return runs;
}

}  // namespace ulra
