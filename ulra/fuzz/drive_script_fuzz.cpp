// Any text as a driver script, raw or in Base64: every line splits into its step word and
// arguments, and the argument readers (numbers, points, modifier and key names, wheel
// modifiers, repeated paste text) answer within their caps.
#include "drive/script_text.h"

#include <cstdint>
#include <cstdlib>
#include <string>

namespace {

void read_lines(const std::string& script) {
  for (const std::string& raw : ulra::split_script(script)) {
    ulra::ScriptLine line = ulra::parse_line(raw);
    if (line.comment) continue;
    (void)ulra::drive_whole(ulra::drive_number(line.args));
    (void)ulra::whole_text(ulra::drive_number(line.args));
    (void)ulra::drive_point_literal(line.args);
    (void)ulra::has_word_prefix(line.args);
    (void)ulra::wheel_mods(line.args);
    for (bool cmd_meta : {false, true}) {
      (void)ulra::parse_mods(line.args, cmd_meta);
      (void)ulra::drive_key_code(line.args, cmd_meta);
    }
    std::vector<std::string> words = ulra::split_spaces(line.args);
    for (const std::string& w : words) (void)ulra::drive_mod_bits(w, false);
    if (!words.empty()) {
      std::u16string text(line.args.begin(), line.args.end());
      auto n = static_cast<int64_t>(ulra::drive_whole(ulra::drive_number(words[0])));
      if (auto made = ulra::repeat_to(text, n); made && made->size() > ulra::kPasteMost)
        std::abort();
    }
    (void)ulra::drive_line_matches(line.word, line.args, line.shown);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string text(reinterpret_cast<const char*>(data), size);
  read_lines(text);
  read_lines(ulra::decode_b64(text));
  return 0;
}
