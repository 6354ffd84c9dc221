// Any bytes as what a second start hands over through the single-instance socket, in two
// pieces split where the first byte says: the first process's reader takes a link of an even
// byte count within the cap, or nothing, or refuses it, whatever the pieces, and never asks for
// more once it has an answer. The reader is this file's own, reached through its source.
#include "host/window/single_instance.cpp"

#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using Step = ulra::os::HandOverRead::Step;
  size_t split = size > 0 ? data[0] % (size + 1) : 0;
  ulra::os::HandOverRead whole, pieces;
  Step one = whole.take(data, size);
  pieces.take(data, split);
  Step two = pieces.take(data + split, size - split);
  if (one != two || whole.link() != pieces.link()) std::abort();
  std::optional<std::u16string> link = whole.link();
  if (link && (link->empty() || link->size() > ulra::os::kHandOverMostUnits)) std::abort();
  if (link && one != Step::done) std::abort();
  // An answered reader takes nothing further.
  if (one == Step::done || one == Step::refused) {
    ulra::os::HandOverRead again = whole;
    if (again.take(data, size) != one || again.link() != link) std::abort();
  }
  return 0;
}
