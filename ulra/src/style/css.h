#pragma once
// The class-string language: items, flags, state blocks and the word readers of
// each token vocabulary. Class strings are literals of the program; `css` stops the
// program on an error, `parse_class_string` hands the error back.
#include <cstdint>
#include <source_location>
#include <string_view>

#include "hostapi/types.h"
#include "style/style_record.h"

namespace ulra {

// The reading position of one parse; readers only move it forward.
struct CssCursor {
  std::u16string_view text;
  int32_t pos = 0;
};

// The finished error text: "css: <message> at <pos> in \"<class string>\"".
struct CssError {
  String text;
};

char16_t css_peek(const CssCursor& c);
void css_skip_space(CssCursor& c);
CssError css_error(const CssCursor& c, std::string_view message);
CssError css_error(const CssCursor& c, std::string_view message, std::u16string_view word);

// Each reader gives true and its value, or false and the error.
bool css_name(CssCursor& c, std::u16string_view& name, CssError& err);
bool css_expect(CssCursor& c, char16_t ch, CssError& err);
bool css_number(CssCursor& c, double& out, CssError& err);
bool css_int(CssCursor& c, int64_t& out, CssError& err);
bool css_paren_number(CssCursor& c, double& out, CssError& err);
bool css_paren_int(CssCursor& c, int64_t& out, CssError& err);
// 10^n exactly for n in 0..22; any other n gives the error.
bool pow10_exact(int n, double& out, CssError& err);

bool parse_len(CssCursor& c, Len& out, CssError& err);
bool parse_space(CssCursor& c, Space& out, CssError& err);
bool parse_color(CssCursor& c, Color& out, CssError& err);
bool parse_radius(CssCursor& c, Radius& out, CssError& err);
bool parse_shadow(CssCursor& c, Shadow& out, CssError& err);
bool parse_stroke(CssCursor& c, Stroke& out, CssError& err);
bool parse_opacity(CssCursor& c, Opacity& out, CssError& err);
bool parse_align(CssCursor& c, Align& out, CssError& err);
bool parse_justify(CssCursor& c, Justify& out, CssError& err);
bool parse_bool(CssCursor& c, bool& out, CssError& err);

// One block of items: the top level (states given, ends at the end of the text) or
// a state block (states null, ends after its closing brace).
bool parse_style_block(CssCursor& c,
                       std::array<std::optional<StyleRecord>, style_state_count>* states,
                       StyleRecord& out, CssError& err);

// The set of a class string, or the error.
bool parse_class_string(std::u16string_view text, StyleSet& out, CssError& err);

// The set of a literal class string; an error is a defect of the program: its text
// and the place of the call are written out and the process ends.
StyleSet css(std::u16string_view text,
             const std::source_location& where = std::source_location::current());

// UTF-8 form of an error text, for the console.
std::string css_error_utf8(const CssError& err);

}  // namespace ulra
