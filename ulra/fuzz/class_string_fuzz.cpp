// Any text as a class string: it reads into a style set or gives an error with a place inside
// the text, and never ends the process.
#include "style/css.h"

#include <cstdint>
#include <cstdlib>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // UTF-16 units, two bytes each, as the framework's strings hold them.
  std::u16string text(size / 2, u'\0');
  for (std::size_t i = 0; i < text.size(); ++i)
    text[i] = char16_t(data[2 * i] | (data[2 * i + 1] << 8));
  ulra::StyleSet out;
  ulra::CssError err;
  if (!ulra::parse_class_string(text, out, err)) (void)ulra::css_error_utf8(err);
  // The same bytes as Latin-1 text, the common case of a literal.
  std::u16string plain(data, data + size);
  ulra::StyleSet out2;
  ulra::CssError err2;
  if (!ulra::parse_class_string(plain, out2, err2)) (void)ulra::css_error_utf8(err2);
  return 0;
}
