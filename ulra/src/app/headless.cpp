#include "app/headless.h"

#include <cmath>
#include <limits>

#include "input/keymap.h"
#include "layout/properties.h"
#include "signals/graph.h"
#include "view/binding.h"
#include "view/describe.h"
#include "view/node_state.h"
#include "window_input/focus_ring.h"

namespace ulra {

namespace {

constexpr int32_t kRoleSlider = 8;
constexpr int32_t kLeft = 3, kRight = 4, kUp = 5, kDown = 6, kHome = 8, kEnd = 9, kPageUp = 15,
                  kPageDown = 16;

bool integer_mode(const SliderModel& m) {
  return m.step >= 1 && std::floor(m.step) == m.step && std::floor(m.min) == m.min;
}

std::u16string ascii(const std::string& s) { return std::u16string(s.begin(), s.end()); }

// The shortest decimal text that reads back as the same number.
std::u16string number_text(double v) {
  if (std::isnan(v)) return u"NaN";
  if (std::isinf(v)) return v > 0 ? u"Infinity" : u"-Infinity";
  char buf[32];
  for (int precision = 1; precision <= 17; ++precision) {
    std::snprintf(buf, sizeof buf, "%.*g", precision, v);
    if (std::strtod(buf, nullptr) == v) break;
  }
  return ascii(buf);
}

struct TooltipRegistry {
  Signal<std::optional<TooltipId>> open{std::nullopt};
  int32_t next_id{0};
};
TooltipRegistry& tooltips() {
  static auto* r = new TooltipRegistry();
  return *r;
}

}  // namespace

double slider_snap(double v, double min, double max, double step) {
  auto clamp = [&](double x) { return x < min ? min : x > max ? max : x; };
  v = clamp(v);
  if (!(step > 0)) return v;
  return clamp(round_half_up((v - min) / step) * step + min);
}

void slider_set(const SliderModel& m, double v) {
  const double next = slider_snap(v, m.min, m.max, m.step);
  const double now = slider_snap(m.value ? m.value() : m.min, m.min, m.max, m.step);
  if (next != now || std::isnan(next) || std::isnan(now))
    if (m.on_change) m.on_change(next);
}

double slider_key_step(const SliderModel& m) { return m.step > 0 ? m.step : (m.max - m.min) / 100; }

std::optional<double> slider_key_value(const SliderModel& m, int32_t key, double v) {
  const double k = slider_key_step(m);
  switch (key) {
    case kLeft:
    case kDown:
      return v - k;
    case kRight:
    case kUp:
      return v + k;
    case kHome:
      return m.min;
    case kEnd:
      return m.max;
    case kPageUp:
      return v + 10 * k;
    case kPageDown:
      return v - 10 * k;
    default:
      return std::nullopt;
  }
}

std::optional<double> slider_drag_value(const DragEvent& e, const SliderModel& m, double thumb,
                                        bool vertical) {
  if (e.phase != DragEvent::Down && e.phase != DragEvent::Move) return std::nullopt;
  double t;
  if (!vertical) {
    if (!(e.width > thumb)) return std::nullopt;
    t = (e.x - thumb * 0.5) / (e.width - thumb);
  } else {
    if (!(e.height > thumb)) return std::nullopt;
    t = 1 - (e.y - thumb * 0.5) / (e.height - thumb);
  }
  t = std::clamp(t, 0.0, 1.0);
  return m.min + (m.max - m.min) * t;
}

std::u16string slider_value_text(const SliderModel& m, double v,
                                 const std::function<std::u16string(double)>& format) {
  if (format) return format(v);
  if (!integer_mode(m)) return number_text(v);
  const double r = round_half_up(v);
  int32_t n = 0;
  if (std::isnan(r))
    n = 0;
  else if (r >= 2147483647.0)
    n = std::numeric_limits<int32_t>::max();
  else if (r <= -2147483648.0)
    n = std::numeric_limits<int32_t>::min();
  else
    n = static_cast<int32_t>(r);
  return ascii(std::to_string(n));
}

View slider(View parent, SliderArgs a) {
  auto model =
      std::make_shared<SliderModel>(SliderModel{a.on_change, a.max, a.step, a.value, a.min});
  auto disabled = a.disabled ? a.disabled : std::function<bool()>([] { return false; });
  auto args = std::make_shared<SliderArgs>(std::move(a));
  return parent.child([model, disabled, args](View v) {
    SliderState state{v,          model->value, model->min,
                      model->max, disabled,     std::make_shared<Signal<int32_t>>(0)};
    if (args->content) args->content(v, state);
    set_presses(v, Live<bool>([disabled] { return !disabled(); }));
    set_focusable(v, Live<bool>([disabled] { return !disabled(); }));
    set_says(v, Live<std::shared_ptr<const SaysRecord>>([model, disabled, args] {
               const double now = slider_snap(model->value ? model->value() : model->min,
                                              model->min, model->max, model->step);
               std::vector<SaysAction> actions;
               if (!disabled())
                 actions = {{access_action::increment, {}}, {access_action::decrement, {}}};
               return access_info(kRoleSlider, args->label ? args->label() : u"",
                                  slider_value_text(*model, now, args->format), std::nullopt,
                                  SaysRange{model->min, now, model->max}, std::nullopt, -1, -1, -1,
                                  std::move(actions));
             }));
    if (Node* n = node_from_handle(v)) {
      auto used = state.pointer_used;
      n->cold().step_handler = [model, disabled, used](int32_t direction) {
        if (disabled()) return;
        used->set(0);
        const double now = model->value ? untracked([&] { return model->value(); }) : model->min;
        slider_set(*model, now + direction * slider_key_step(*model));
      };
    }
    auto used = state.pointer_used;
    v.on_drag([model, disabled, args, used](const DragEvent& e) {
      used->set(1);
      if (disabled()) return;
      if (args->on_drag) {
        args->on_drag(e);
        return;
      }
      if (auto value = slider_drag_value(e, *model, args->thumb, args->vertical != 0))
        slider_set(*model, *value);
    });
    v.on_key([model, disabled, used, v](int32_t key) {
      if (disabled() || !untracked([&] { return is_focused(v); }) || offered_key_mods() != 0)
        return false;
      const double now = model->value ? untracked([&] { return model->value(); }) : model->min;
      std::optional<double> next = slider_key_value(*model, key, now);
      if (!next) return false;
      used->set(0);
      slider_set(*model, *next);
      return true;
    });
  });
}

TooltipId tooltip_new_id() { return TooltipId{++tooltips().next_id}; }

bool tooltip_is_open(TooltipId id) {
  std::optional<TooltipId> open = tooltips().open.get();
  return open && *open == id;
}

void tooltip_open(TooltipId id) {
  auto& open = tooltips().open;
  if (std::optional<TooltipId> now = open.untracked(); now && *now == id) return;
  open.set(id);
}

void tooltip_reset() {
  TooltipRegistry& r = tooltips();
  r.open.set(std::nullopt);
  r.next_id = 0;
}

}  // namespace ulra
