#pragma once
// Which width-ambiguous punctuation marks of a text stand among Latin letters.
#include <cstdint>
#include <string>
#include <vector>

namespace ulra {

enum ScriptSide : int { kSideCjk = 0, kSideLatin = 1, kSideNeutral = 2 };

struct ContextRun {
  int32_t start;
  int32_t end;
  int latin;  // 1 Latin context, 0 otherwise
  bool operator==(const ContextRun& o) const {
    return start == o.start && end == o.end && latin == o.latin;
  }
};

bool is_ambiguous_punctuation(const std::u16string& text, size_t index);
inline bool is_ambiguous_punctuation_unit(char16_t c) {
  return c == 0x00B7 || c == 0x2018 || c == 0x2019 || c == 0x201C || c == 0x201D || c == 0x2022 ||
         c == 0x2026 || c == 0x2027;
}
int script_side_at(const std::u16string& text, size_t index);
std::vector<ContextRun> punctuation_context_runs(const std::u16string& text);

}  // namespace ulra
