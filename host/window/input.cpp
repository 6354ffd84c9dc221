// Pointer, wheel, touch, keyboard and input-method input: SDL events become the framework's
// callbacks in logical units of the window they belong to, with the framework's modifier bits.
#include <SDL2/SDL.h>

#include <cmath>
#include <cstring>

#include "host/window/shell.h"
#include "hostapi/host_text.h"

namespace ulra::os {

namespace {

double now_ms() {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<double>(ts.tv_sec) * 1000.0 + static_cast<double>(ts.tv_nsec) / 1e6;
}

// The character a key makes without modifiers; 0 for keys that make none.
int32_t char_of(SDL_Keycode sym) {
  if (sym & SDLK_SCANCODE_MASK) return 0;
  if (sym < 32 || sym == 127) return 0;
  if (sym >= 'A' && sym <= 'Z') return sym + 32;
  return sym & 0x7FFF;
}

// Named keys; Page Up and Page Down only when `pages`.
int32_t named_code(SDL_Keycode sym, bool pages) {
  switch (sym) {
    case SDLK_BACKSPACE:
      return 1;
    case SDLK_TAB:
      return 18;
    case SDLK_RETURN:
    case SDLK_KP_ENTER:
      return 7;
    case SDLK_ESCAPE:
      return 17;
    case SDLK_END:
      return 9;
    case SDLK_HOME:
      return 8;
    case SDLK_LEFT:
      return 3;
    case SDLK_UP:
      return 5;
    case SDLK_RIGHT:
      return 4;
    case SDLK_DOWN:
      return 6;
    case SDLK_DELETE:
      return 2;
    case SDLK_PAGEUP:
      return pages ? 15 : 0;
    case SDLK_PAGEDOWN:
      return pages ? 16 : 0;
    default:
      return 0;
  }
}

int32_t mods_of(uint16_t m) {
  return ((m & KMOD_SHIFT) ? 1 : 0) | ((m & KMOD_CTRL) ? 2 : 0) | ((m & KMOD_ALT) ? 4 : 0) |
         ((m & KMOD_GUI) ? 8 : 0);
}

// UTF-16 units of the first `points` code points of a UTF-16 text.
int32_t units_of_points(const std::u16string& s, int32_t points) {
  int32_t units = 0;
  for (int32_t p = 0; p < points && units < static_cast<int32_t>(s.size()); ++p) {
    bool pair =
        s[units] >= 0xD800 && s[units] <= 0xDBFF && units + 1 < static_cast<int32_t>(s.size());
    units += pair ? 2 : 1;
  }
  return units;
}

}  // namespace

// ---- callbacks ----

void Shell::call_pointer(int32_t kind, double x, double y, int32_t id) {
  if (pointer_) pointer_(kind, x, y, id);
}

void Shell::call_key(int32_t code, int32_t mods) {
  if (key_) key_(code, mods);
}

void Shell::call_text(int32_t kind, const String& text, int32_t cursor) {
  if (text_) text_(kind, text, cursor, 0);
}

void Shell::deliver_pointer(int kind, double x, double y, int id) {
  pointer_source_ = 0;
  call_pointer(kind, x, y, id);
  pointer_source_ = -1;
}

// ---- mouse ----

void Shell::mouse_event(const SDL_Event& e) {
  HostWindow& w = current();
  if (maximize_button_mouse(e)) return;
  double k = pixels_per_point(current_) / (w.scale > 0 ? w.scale : 1.0);
  switch (e.type) {
    case SDL_MOUSEMOTION: {
      if (e.motion.which == SDL_TOUCH_MOUSEID) return;
      pumped_moves.fetch_add(1, std::memory_order_relaxed);
      if (cursor_hidden_) {
        cursor_hidden_ = false;
        SDL_ShowCursor(SDL_ENABLE);
      }
      if (lock_slot_ == current_) {
        lock_dx_ += e.motion.xrel;
        lock_dy_ += e.motion.yrel;
        deliver_pointer(1, lock_x_, lock_y_, 0);
        return;
      }
      deliver_pointer(1, e.motion.x * k, e.motion.y * k, 0);
      return;
    }
    case SDL_MOUSEBUTTONDOWN:
    case SDL_MOUSEBUTTONUP: {
      if (e.button.which == SDL_TOUCH_MOUSEID) return;
      bool down = e.type == SDL_MOUSEBUTTONDOWN;
      double x = e.button.x * k, y = e.button.y * k;
      switch (e.button.button) {
        case SDL_BUTTON_LEFT:
          deliver_pointer(down ? 0 : 2, x, y, 0);
          break;
        case SDL_BUTTON_RIGHT:
          if (down) {
            w.right_down = true;
            deliver_pointer(0, x, y, 2);
          } else {
            if (w.right_down) deliver_pointer(2, x, y, 2);
            w.right_down = false;
          }
          break;
        case SDL_BUTTON_MIDDLE:
          deliver_pointer(down ? 0 : 2, x, y, 3);
          break;
        case SDL_BUTTON_X1:
          if (!down) back_request();
          break;
        case SDL_BUTTON_X2:
          if (!down) call_key(40, 0);
          break;
        default:
          break;
      }
      return;
    }
    case SDL_MOUSEWHEEL:
      wheel_event(e);
      return;
    default:
      return;
  }
}

void Shell::wheel_event(const SDL_Event& e) {
  if (e.wheel.which == SDL_TOUCH_MOUSEID) return;
  HostWindow& w = current();
  double k = pixels_per_point(current_) / (w.scale > 0 ? w.scale : 1.0);
  // No system setting for lines per notch here: three, as the usual default.
  const double lines = 3.0;
  double sign = e.wheel.direction == SDL_MOUSEWHEEL_FLIPPED ? -1.0 : 1.0;
  double ny = e.wheel.preciseY * sign, nx = e.wheel.preciseX * sign;
  uint16_t m = SDL_GetModState();
  int32_t flags =
      4 + ((m & KMOD_SHIFT) ? 16 : 0) + ((m & KMOD_CTRL) ? 32 : 0) + ((m & KMOD_ALT) ? 64 : 0);
  double x = e.wheel.mouseX * k, y = e.wheel.mouseY * k;
  if (!wheel_) return;
  // A notch away from the user scrolls up: dy negative. One line is 100/3 logical units.
  if (ny != 0) wheel_(x, y, 0.0, -ny * lines * 33.333333333333336, flags);
  if (nx != 0) wheel_(x, y, nx * lines * 33.333333333333336, 0.0, flags);
}

// ---- touch ----

void Shell::touch_event(const SDL_Event& e) {
  HostWindow& w = current();
  if (!w.window) return;
  int ww = 0, wh = 0;
  SDL_GetWindowSize(w.window, &ww, &wh);
  double k = pixels_per_point(current_) / (w.scale > 0 ? w.scale : 1.0);
  double x = e.tfinger.x * ww * k, y = e.tfinger.y * wh * k;
  int wx = 0, wy = 0;
  SDL_GetWindowPosition(w.window, &wx, &wy);
  int sx = wx + static_cast<int>(e.tfinger.x * ww), sy = wy + static_cast<int>(e.tfinger.y * wh);
  int found = -1;
  for (int i = 0; i < kTouchMost; ++i)
    if (w.touch_ids[i] != 0 && w.touch_fingers[i] == e.tfinger.fingerId) found = i;
  int kind;
  int id;
  if (e.type == SDL_FINGERDOWN) {
    if (found >= 0) return;
    for (int i = 0; i < kTouchMost && found < 0; ++i)
      if (w.touch_ids[i] == 0) found = i;
    if (found < 0) return;
    static int next_id = 0;
    next_id = next_id % 0x7FFF + 1;
    w.touch_ids[found] = next_id;
    w.touch_fingers[found] = e.tfinger.fingerId;
    id = next_id;
    if (w.primary_touch == 0) w.primary_touch = id;
    kind = 10;
  } else {
    if (found < 0) return;
    id = w.touch_ids[found];
    if (e.type == SDL_FINGERMOTION) {
      if (w.touch_dragging && id == w.primary_touch) {
        SDL_SetWindowPosition(w.window, w.rect_at_drag_x + sx - w.drag_start_x,
                              w.rect_at_drag_y + sy - w.drag_start_y);
        w.last_touch_x = sx;
        w.last_touch_y = sy;
        return;
      }
      kind = 11;
    } else {
      w.touch_ids[found] = 0;
      bool ended_drag = w.touch_dragging && id == w.primary_touch;
      if (ended_drag) w.touch_dragging = false;
      if (id == w.primary_touch) w.primary_touch = 0;
      kind = ended_drag ? 13 : 12;
    }
  }
  if (id == w.primary_touch || kind == 10) {
    w.last_touch_x = sx;
    w.last_touch_y = sy;
  }
  event_time_ = now_ms() - static_cast<double>(SDL_GetTicks() - e.tfinger.timestamp);
  pointer_source_ = 1;
  call_pointer(kind, x, y, id);
  pointer_source_ = -1;
  event_time_ = -1.0;
}

// ---- pointer lock, cursor, game pads ----

void Shell::set_pointer_lock(bool on) {
  if (on && lock_slot_ < 0) {
    HostWindow& w = current();
    if (!w.window || SDL_GetKeyboardFocus() != w.window) return;
    int mx = 0, my = 0;
    SDL_GetMouseState(&mx, &my);
    if (SDL_SetRelativeMouseMode(SDL_TRUE) != 0) return;
    double k = pixels_per_point(current_) / (w.scale > 0 ? w.scale : 1.0);
    lock_slot_ = current_;
    lock_x_ = mx * k;
    lock_y_ = my * k;
    lock_dx_ = lock_dy_ = 0;
  } else if (!on && lock_slot_ >= 0) {
    lock_slot_ = -1;
    SDL_SetRelativeMouseMode(SDL_FALSE);
    lock_dx_ = lock_dy_ = 0;
  }
}

void Shell::take_pointer_delta(std::span<double> out) {
  if (out.size() >= 2) {
    out[0] = lock_dx_;
    out[1] = lock_dy_;
  }
  lock_dx_ = lock_dy_ = 0;
}

void Shell::hide_cursor() {
  cursor_hidden_ = true;
  SDL_ShowCursor(SDL_DISABLE);
}

void Shell::set_cursor(int32_t shape) {
  HostWindow& w = current();
  w.cursor = shape;
  static const SDL_SystemCursor kinds[11] = {
      SDL_SYSTEM_CURSOR_ARROW,    SDL_SYSTEM_CURSOR_HAND,      SDL_SYSTEM_CURSOR_IBEAM,
      SDL_SYSTEM_CURSOR_SIZEWE,   SDL_SYSTEM_CURSOR_SIZENS,    SDL_SYSTEM_CURSOR_SIZEALL,
      SDL_SYSTEM_CURSOR_SIZEALL,  SDL_SYSTEM_CURSOR_CROSSHAIR, SDL_SYSTEM_CURSOR_NO,
      SDL_SYSTEM_CURSOR_SIZENWSE, SDL_SYSTEM_CURSOR_SIZENESW};
  int i = (shape >= 1 && shape <= 10) ? shape : 0;
  if (!cursors_[i]) cursors_[i] = SDL_CreateSystemCursor(kinds[i]);
  if (cursors_[i] && SDL_GetMouseFocus() == w.window) SDL_SetCursor(cursors_[i]);
}

int32_t Shell::gamepads(std::span<double> out) {
  if (!pads_tried_) {
    pads_tried_ = true;
    SDL_InitSubSystem(SDL_INIT_GAMECONTROLLER);
  }
  if (!SDL_WasInit(SDL_INIT_GAMECONTROLLER)) return 0;
  int written = 0;
  int devices = SDL_NumJoysticks();
  for (int index = 0, pad = 0; index < devices && pad < 4; ++index) {
    if (!SDL_IsGameController(index)) continue;
    if (!pads_[pad]) pads_[pad] = SDL_GameControllerOpen(index);
    SDL_GameController* c = pads_[pad];
    if (!c || !SDL_GameControllerGetAttached(c) ||
        out.size() < static_cast<size_t>(written + 1) * 9) {
      ++pad;
      continue;
    }
    auto b = [&](SDL_GameControllerButton button) {
      return SDL_GameControllerGetButton(c, button) ? 1 : 0;
    };
    auto axis = [&](SDL_GameControllerAxis a) {
      int v = SDL_GameControllerGetAxis(c, a);
      return v < 0 ? v / 32768.0 : v / 32767.0;
    };
    double lt = SDL_GameControllerGetAxis(c, SDL_CONTROLLER_AXIS_TRIGGERLEFT) * 255.0 / 32767.0;
    double rt = SDL_GameControllerGetAxis(c, SDL_CONTROLLER_AXIS_TRIGGERRIGHT) * 255.0 / 32767.0;
    int bits = b(SDL_CONTROLLER_BUTTON_A) | b(SDL_CONTROLLER_BUTTON_B) << 1 |
               b(SDL_CONTROLLER_BUTTON_X) << 2 | b(SDL_CONTROLLER_BUTTON_Y) << 3 |
               b(SDL_CONTROLLER_BUTTON_LEFTSHOULDER) << 4 |
               b(SDL_CONTROLLER_BUTTON_RIGHTSHOULDER) << 5 | (lt > 30 ? 1 << 6 : 0) |
               (rt > 30 ? 1 << 7 : 0) | b(SDL_CONTROLLER_BUTTON_BACK) << 8 |
               b(SDL_CONTROLLER_BUTTON_START) << 9 | b(SDL_CONTROLLER_BUTTON_LEFTSTICK) << 10 |
               b(SDL_CONTROLLER_BUTTON_RIGHTSTICK) << 11 | b(SDL_CONTROLLER_BUTTON_DPAD_UP) << 12 |
               b(SDL_CONTROLLER_BUTTON_DPAD_DOWN) << 13 | b(SDL_CONTROLLER_BUTTON_DPAD_LEFT) << 14 |
               b(SDL_CONTROLLER_BUTTON_DPAD_RIGHT) << 15;
    double* r = out.data() + written * 9;
    r[0] = pad;
    r[1] = 1;
    r[2] = bits;
    r[3] = axis(SDL_CONTROLLER_AXIS_LEFTX);
    r[4] = -axis(SDL_CONTROLLER_AXIS_LEFTY);
    r[5] = axis(SDL_CONTROLLER_AXIS_RIGHTX);
    r[6] = -axis(SDL_CONTROLLER_AXIS_RIGHTY);
    r[7] = std::round(lt) / 255.0;
    r[8] = std::round(rt) / 255.0;
    ++written;
    ++pad;
  }
  return written;
}

// ---- keyboard ----

int32_t Shell::modifier_keys() const { return mods_of(static_cast<uint16_t>(SDL_GetModState())); }

bool Shell::back_request() {
  if (!back_ || !back_enabled_) return false;
  back_(2, 0.0, 1.0, 0);
  return true;
}

int32_t Shell::virtual_key_to_code(int32_t sym, int32_t m) const {
  int32_t named = named_code(sym, true);
  if (named) return named;
  bool chord = (m & (2 | 4 | 8)) != 0 && !((m & 6) == 6 && !(m & 8));
  int32_t c = char_of(sym);
  return (chord && c >= 32) ? 1000 + c : 0;
}

void Shell::paste_plain(int32_t mods) {
  if (paste) {
    paste(mods);
    return;
  }
  if (!current().text_input || !SDL_HasClipboardText()) return;
  char* text = SDL_GetClipboardText();
  if (text && *text) call_text(8, host_text::from_utf8(text), 0);
  SDL_free(text);
}

void Shell::key_down(int32_t sym, int32_t m) {
  HostWindow& w = current();
  if (chord_capture_ && w.text_input && w.composition_length == 0) {
    int32_t code = virtual_key_to_code(sym, m);
    if (code) {
      call_key(code, m);
      return;
    }
  }
  if (sym == SDLK_INSERT && m == 1) {
    paste_plain(2);
    return;
  }
  int32_t code = 0;
  if (m & 2) {
    int32_t c = char_of(sym);
    if (c == 'a')
      code = 12;
    else if (c == 'c')
      code = 13;
    else if (c == 'x')
      code = 14;
    else if (c == 'v') {
      paste_plain(m);
      return;
    } else if (c >= 32)
      code = 1000 + c;
  }
  if (!code) code = named_code(sym, !w.text_input);
  if (!code && !w.text_input) {
    int32_t c = char_of(sym);
    if (c >= 32) code = 1000 + c;
  }
  if (code) call_key(code, m);
}

void Shell::key_event(const SDL_Event& e) {
  SDL_Keycode sym = e.key.keysym.sym;
  int32_t m = mods_of(e.key.keysym.mod);
  bool modifier = sym == SDLK_LSHIFT || sym == SDLK_RSHIFT || sym == SDLK_LCTRL ||
                  sym == SDLK_RCTRL || sym == SDLK_LALT || sym == SDLK_RALT;
  if (modifier) call_key(0, m);
  if (e.type == SDL_KEYUP || modifier) return;
  if (key_watch_ && key_watch_(current_, virtual_key_to_code(sym, m))) return;
  // Alt without Ctrl is the system-key path; Ctrl+Alt (AltGr) types as a plain key.
  if ((m & 4) && !(m & 2)) {
    HostWindow& w = current();
    int32_t code = virtual_key_to_code(sym, m);
    if (chord_capture_ && w.text_input && code) {
      call_key(code, m);
      return;
    }
    bool arrow = sym == SDLK_LEFT || sym == SDLK_RIGHT || sym == SDLK_UP || sym == SDLK_DOWN;
    if (alt_arrows_through_ && arrow) {
      if (!(sym == SDLK_LEFT && back_request())) key_down(sym, m);
      return;
    }
    if (sym == SDLK_LEFT) {
      back_request();
      return;
    }
    if (sym == SDLK_RIGHT) {
      call_key(40, 0);
      return;
    }
    return;
  }
  key_down(sym, m);
}

void Shell::text_event(const SDL_Event& e) {
  HostWindow& w = current();
  if (e.type == SDL_TEXTINPUT) {
    if (!w.text_input) return;
    String text = host_text::from_utf8(e.text.text);
    if (text.empty() || (text.size() == 1 && (text[0] < 32 || text[0] == 127))) return;
    w.composition_length = 0;
    call_text(0, text, 0);
    return;
  }
  const char* raw = e.type == SDL_TEXTEDITING ? e.edit.text : e.editExt.text;
  int32_t start = e.type == SDL_TEXTEDITING ? e.edit.start : e.editExt.start;
  String text = host_text::from_utf8(raw ? raw : "");
  if (e.type == SDL_TEXTEDITING_EXT) SDL_free(e.editExt.text);
  if (!w.text_input) return;
  if (text.empty()) {
    if (w.composition_length > 0) {
      w.composition_length = 0;
      call_text(1, String(), 0);
    }
  } else {
    int32_t length = static_cast<int32_t>(text.size());
    int32_t cursor = units_of_points(text, start);
    if (start < 0 || cursor > length) cursor = length;
    w.composition_length = length;
    call_text(1, text, cursor);
  }
  ime_caret();
}

void Shell::focus_changed(bool gained) {
  HostWindow& w = current();
  if (gained) {
    call_key(0, modifier_keys());
    if (chord_capture_) SDL_SetWindowKeyboardGrab(w.window, SDL_TRUE);
    if (w.text_input) {
      w.ime_enabled = false;
      ime_enable();
      ime_caret();
    }
  } else {
    if (lock_slot_ == current_) set_pointer_lock(false);
    call_key(0, 0);
    SDL_SetWindowKeyboardGrab(w.window, SDL_FALSE);
  }
}

void Shell::capture_chords(bool on) {
  chord_capture_ = on;
  // A keyboard grab lets chords with the Super key reach the window instead of the desktop.
  SDL_Window* focus = SDL_GetKeyboardFocus();
  for (HostWindow& w : slots_) {
    if (!w.window) continue;
    SDL_SetWindowKeyboardGrab(w.window, on && w.window == focus ? SDL_TRUE : SDL_FALSE);
  }
  ime_enable();
}

void Shell::set_text_caret(bool shown, double x, double y, double w, double h) {
  HostWindow& s = current();
  s.text_input = shown;
  s.caret_x = x;
  s.caret_y = y;
  s.caret_w = w;
  s.caret_h = h;
  ime_enable();
  if (!shown) s.composition_length = 0;
  ime_caret();
}

void Shell::set_ime_mode(int32_t mode) {
  current().ime_mode = mode;
  ime_enable();
}

void Shell::ime_enable() {
  HostWindow& w = current();
  if (!w.window) return;
  bool wanted = w.text_input && (chord_capture_ || (w.ime_mode != 3 && w.ime_mode != 4));
  if (wanted == w.ime_enabled) return;
  // Text input is one switch for the focused window.
  bool focused = SDL_GetKeyboardFocus() == w.window || SDL_GetKeyboardFocus() == nullptr;
  if (wanted) {
    if (focused) SDL_StartTextInput();
    w.ime_enabled = true;
  } else {
    if (focused) SDL_StopTextInput();
    if (w.text_input && w.composition_length > 0) call_text(1, String(), 0);
    w.composition_length = 0;
    w.ime_enabled = false;
  }
}

void Shell::ime_caret() {
  HostWindow& w = current();
  if (!w.text_input || !w.window) return;
  double k = w.scale / pixels_per_point(current_);
  int x = round_px(w.caret_x * k), y = round_px(w.caret_y * k);
  int bottom = round_px((w.caret_y + w.caret_h) * k);
  SDL_Rect r{x, y, 1, std::max(1, bottom - y)};
  SDL_SetTextInputRect(&r);
}

}  // namespace ulra::os
