#pragma once
// Small services of the key and text entries: the cancel chord of one platform's key
// conventions read as Escape, the keyboard trackpad's caret slide, and named measures.
#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <utility>

namespace ulra {

struct TextField;

// Whether a modal is open in the view tree or a modal layer in the window; installed by
// the layers.
std::function<bool()>& modal_open_hook();
std::pair<int32_t, int32_t> remap_cancel_chord(int32_t key, int32_t modifiers);

// The finger on the keyboard's trackpad moving the caret. Coordinates are in the text
// block's terms; pins hold the caret at an edge until the finger turns back.
struct CaretSlide {
  double x0{0}, y0{0}, cx{0}, cy{0};
  double ax{0}, ay{0};
  double lx{0}, ly{0};
  int32_t pin_x{0}, pin_y{0};
  double ox{0}, oy{0};
  double back_end{-1};  // the slide-back's end time; -1 while the finger is down

  static CaretSlide start(double x, double y, double cx, double cy);
  // L line height, H content height, Wd content width of the text block.
  void follow(double L, double H, double Wd, double x, double y);
};

// The slide of each field, by field; the motion back is the field's own business: the
// caller tells how long it takes.
extern double caret_slide_back_ms;
void caret_slide_event(TextField& field, int32_t kind, double x, double y, double time);
std::optional<CaretSlide>& caret_slide_of(const TextField& field);
void caret_to_point(TextField& field, double x, double y, double time);

// A rectangle some module stored under a name; none when nothing stored one.
std::optional<std::array<double, 4>> named_measure(const std::string& name);
void store_named_measure(const std::string& name, std::optional<std::array<double, 4>> rect);

void key_remap_reset();

}  // namespace ulra
