#pragma once
// Behaviour-only widgets: a slider that owns a number between two ends (drags, arrow and page
// keys, accessibility steps, snapping, its description as a slider) whose look a content
// builder draws, and the registry that keeps one tooltip open at a time.
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "signals/signal.h"
#include "view/tree.h"

namespace ulra {

struct SliderModel {
  std::function<void(double)> on_change;
  double max{1};
  double step{0};
  std::function<double()> value;
  double min{0};
};

struct SliderState {
  View view;
  std::function<double()> value;
  double min{0}, max{1};
  std::function<bool()> disabled;
  // 1 after a drag reached the slider, 0 after a key or a step changed it.
  std::shared_ptr<Signal<int32_t>> pointer_used;
};

struct SliderArgs {
  std::function<std::u16string()> label;
  std::function<double()> value;
  double min{0}, max{1}, step{0};
  std::function<void(double)> on_change;
  std::function<void(View, const SliderState&)> content;
  double thumb{0};
  std::function<bool()> disabled;
  std::function<std::u16string(double)> format;
  std::function<void(const DragEvent&)> on_drag;
  int32_t vertical{0};
};

double slider_snap(double v, double min, double max, double step);
void slider_set(const SliderModel& model, double v);
double slider_key_step(const SliderModel& model);
// The value a key gives, or none when the key is not the slider's.
std::optional<double> slider_key_value(const SliderModel& model, int32_t key, double current);
// The value a built-in drag event gives, or none (a phase other than down or move, or a box
// not larger than the thumb along the slider).
std::optional<double> slider_drag_value(const DragEvent& event, const SliderModel& model,
                                        double thumb, bool vertical);
std::u16string slider_value_text(const SliderModel& model, double value,
                                 const std::function<std::u16string(double)>& format);

// A new child of `parent` that is the slider.
View slider(View parent, SliderArgs args);

struct TooltipId {
  int32_t value{0};
  bool operator==(const TooltipId&) const = default;
};
TooltipId tooltip_new_id();
bool tooltip_is_open(TooltipId id);
void tooltip_open(TooltipId id);
void tooltip_reset();

}  // namespace ulra
