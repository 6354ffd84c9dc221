#pragma once
// The table behind `translate_text`: every Chinese interface text of the app and its English.

#include <cstddef>

namespace rovel {

struct EnglishText {
  const char16_t* chinese;
  const char16_t* english;
};
inline constexpr std::size_t kEnglishTextCount = 456;
extern const EnglishText kEnglishTexts[kEnglishTextCount];

}  // namespace rovel
