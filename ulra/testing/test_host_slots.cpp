// Generated with tools/hostapi/gen_host_slots.py; do not edit by hand.
// Each override logs its call, then answers the closure, else the value, else the
// test host's own behaviour (builtin_*), else the no-host default.
#include "ulra/testing/test_host.h"

namespace ulra::testing {

void TestHost::set_scale_override(double scale) {
  note_call(0, "set_scale_override", keeps_log ? arg_text(scale) : std::string());
  auto& over = slots.set_scale_override;
  if (over.fn) { over.fn(scale); return; }
  builtin_set_scale_override(scale);
}

void TestHost::builtin_set_scale_override(double scale) {
  Host::set_scale_override(scale);
}

void TestHost::set_key_filter(KeyFilter filter) {
  note_call(1, "set_key_filter", keeps_log ? arg_text(filter) : std::string());
  auto& over = slots.set_key_filter;
  if (over.fn) { over.fn(filter); return; }
  builtin_set_key_filter(filter);
}

void TestHost::wheel_used(bool used) {
  note_call(2, "wheel_used", keeps_log ? arg_text(used) : std::string());
  auto& over = slots.wheel_used;
  if (over.fn) { over.fn(used); return; }
  builtin_wheel_used(used);
}

void TestHost::builtin_wheel_used(bool used) {
  Host::wheel_used(used);
}

void TestHost::set_window_frame(double min_w, double min_h, double w, double h, bool draws_title_bar) {
  note_call(3, "set_window_frame", keeps_log ? arg_text(min_w) + std::string(", ") + arg_text(min_h) + std::string(", ") + arg_text(w) + std::string(", ") + arg_text(h) + std::string(", ") + arg_text(draws_title_bar) : std::string());
  auto& over = slots.set_window_frame;
  if (over.fn) { over.fn(min_w, min_h, w, h, draws_title_bar); return; }
  builtin_set_window_frame(min_w, min_h, w, h, draws_title_bar);
}

void TestHost::builtin_set_window_frame(double min_w, double min_h, double w, double h, bool draws_title_bar) {
  Host::set_window_frame(min_w, min_h, w, h, draws_title_bar);
}

bool TestHost::draws_title_bar() {
  note_call(4, "draws_title_bar", std::string());
  auto& over = slots.draws_title_bar;
  if (over.fn) { return over.fn(); }
  if (over.value) return *over.value;
  return builtin_draws_title_bar();
}

bool TestHost::builtin_draws_title_bar() {
  return Host::draws_title_bar();
}

void TestHost::other_host_op_5(double a, double b) {
  note_call(5, "other_host_op_5", keeps_log ? arg_text(a) + std::string(", ") + arg_text(b) : std::string());
  auto& over = slots.other_host_op_5;
  if (over.fn) { over.fn(a, b); return; }
  builtin_other_host_op_5(a, b);
}

void TestHost::builtin_other_host_op_5(double a, double b) {
  Host::other_host_op_5(a, b);
}

void TestHost::hold_reveal() {
  note_call(6, "hold_reveal", std::string());
  auto& over = slots.hold_reveal;
  if (over.fn) { over.fn(); return; }
  builtin_hold_reveal();
}

void TestHost::builtin_hold_reveal() {
  Host::hold_reveal();
}

void TestHost::reveal_window() {
  note_call(7, "reveal_window", std::string());
  auto& over = slots.reveal_window;
  if (over.fn) { over.fn(); return; }
  builtin_reveal_window();
}

void TestHost::builtin_reveal_window() {
  Host::reveal_window();
}

bool TestHost::is_fullscreen() {
  note_call(8, "is_fullscreen", std::string());
  auto& over = slots.is_fullscreen;
  if (over.fn) { return over.fn(); }
  if (over.value) return *over.value;
  return builtin_is_fullscreen();
}

bool TestHost::builtin_is_fullscreen() {
  return Host::is_fullscreen();
}

void TestHost::set_fullscreen(bool on) {
  note_call(9, "set_fullscreen", keeps_log ? arg_text(on) : std::string());
  auto& over = slots.set_fullscreen;
  if (over.fn) { over.fn(on); return; }
  builtin_set_fullscreen(on);
}

void TestHost::builtin_set_fullscreen(bool on) {
  Host::set_fullscreen(on);
}

double TestHost::window_corner_radius() {
  note_call(10, "window_corner_radius", std::string());
  auto& over = slots.window_corner_radius;
  if (over.fn) { return over.fn(); }
  if (over.value) return *over.value;
  return builtin_window_corner_radius();
}

double TestHost::builtin_window_corner_radius() {
  return Host::window_corner_radius();
}

double TestHost::window_corner_radius_of(int32_t window) {
  note_call(11, "window_corner_radius_of", keeps_log ? arg_text(window) : std::string());
  auto& over = slots.window_corner_radius_of;
  if (over.fn) { return over.fn(window); }
  if (over.value) return *over.value;
  return builtin_window_corner_radius_of(window);
}

double TestHost::builtin_window_corner_radius_of(int32_t window) {
  return Host::window_corner_radius_of(window);
}

void TestHost::begin_window_drag() {
  note_call(12, "begin_window_drag", std::string());
  auto& over = slots.begin_window_drag;
  if (over.fn) { over.fn(); return; }
  builtin_begin_window_drag();
}

void TestHost::builtin_begin_window_drag() {
  Host::begin_window_drag();
}

void TestHost::window_command(int32_t command) {
  note_call(13, "window_command", keeps_log ? arg_text(command) : std::string());
  auto& over = slots.window_command;
  if (over.fn) { over.fn(command); return; }
  builtin_window_command(command);
}

void TestHost::builtin_window_command(int32_t command) {
  Host::window_command(command);
}

bool TestHost::is_maximized() {
  note_call(14, "is_maximized", std::string());
  auto& over = slots.is_maximized;
  if (over.fn) { return over.fn(); }
  if (over.value) return *over.value;
  return builtin_is_maximized();
}

bool TestHost::builtin_is_maximized() {
  return Host::is_maximized();
}

void TestHost::set_maximize_button_rect(double x, double y, double w, double h) {
  note_call(15, "set_maximize_button_rect", keeps_log ? arg_text(x) + std::string(", ") + arg_text(y) + std::string(", ") + arg_text(w) + std::string(", ") + arg_text(h) : std::string());
  auto& over = slots.set_maximize_button_rect;
  if (over.fn) { over.fn(x, y, w, h); return; }
  builtin_set_maximize_button_rect(x, y, w, h);
}

void TestHost::builtin_set_maximize_button_rect(double x, double y, double w, double h) {
  Host::set_maximize_button_rect(x, y, w, h);
}

bool TestHost::maximize_button_hovered() {
  note_call(16, "maximize_button_hovered", std::string());
  auto& over = slots.maximize_button_hovered;
  if (over.fn) { return over.fn(); }
  if (over.value) return *over.value;
  return builtin_maximize_button_hovered();
}

bool TestHost::builtin_maximize_button_hovered() {
  return Host::maximize_button_hovered();
}

bool TestHost::other_host_op_17() {
  note_call(17, "other_host_op_17", std::string());
  auto& over = slots.other_host_op_17;
  if (over.fn) { return over.fn(); }
  if (over.value) return *over.value;
  return builtin_other_host_op_17();
}

bool TestHost::builtin_other_host_op_17() {
  return Host::other_host_op_17();
}

bool TestHost::open_own_window(const Bytes& name) {
  note_call(18, "open_own_window", keeps_log ? arg_text(name) : std::string());
  auto& over = slots.open_own_window;
  if (over.fn) { return over.fn(name); }
  if (over.value) return *over.value;
  return builtin_open_own_window(name);
}

bool TestHost::builtin_open_own_window(const Bytes& name) {
  return Host::open_own_window(name);
}

bool TestHost::bring_app_forward(const Bytes& name) {
  note_call(19, "bring_app_forward", keeps_log ? arg_text(name) : std::string());
  auto& over = slots.bring_app_forward;
  if (over.fn) { return over.fn(name); }
  if (over.value) return *over.value;
  return builtin_bring_app_forward(name);
}

bool TestHost::builtin_bring_app_forward(const Bytes& name) {
  return Host::bring_app_forward(name);
}

bool TestHost::can_open_windows() {
  note_call(20, "can_open_windows", std::string());
  auto& over = slots.can_open_windows;
  if (over.fn) { return over.fn(); }
  if (over.value) return *over.value;
  return builtin_can_open_windows();
}

bool TestHost::builtin_can_open_windows() {
  return Host::can_open_windows();
}

int32_t TestHost::open_window(const String& spec) {
  note_call(21, "open_window", keeps_log ? arg_text(spec) : std::string());
  auto& over = slots.open_window;
  if (over.fn) { return over.fn(spec); }
  if (over.value) return *over.value;
  return builtin_open_window(spec);
}

int32_t TestHost::builtin_open_window(const String& spec) {
  return Host::open_window(spec);
}

bool TestHost::focus_window(int32_t window) {
  note_call(22, "focus_window", keeps_log ? arg_text(window) : std::string());
  auto& over = slots.focus_window;
  if (over.fn) { return over.fn(window); }
  if (over.value) return *over.value;
  return builtin_focus_window(window);
}

bool TestHost::builtin_focus_window(int32_t window) {
  return Host::focus_window(window);
}

void TestHost::close_window(int32_t window) {
  note_call(23, "close_window", keeps_log ? arg_text(window) : std::string());
  auto& over = slots.close_window;
  if (over.fn) { over.fn(window); return; }
  builtin_close_window(window);
}

void TestHost::builtin_close_window(int32_t window) {
  Host::close_window(window);
}

int32_t TestHost::current_window() {
  note_call(24, "current_window", std::string());
  auto& over = slots.current_window;
  if (over.fn) { return over.fn(); }
  if (over.value) return *over.value;
  return builtin_current_window();
}

void TestHost::set_cursor(int32_t shape) {
  note_call(25, "set_cursor", keeps_log ? arg_text(shape) : std::string());
  auto& over = slots.set_cursor;
  if (over.fn) { over.fn(shape); return; }
  builtin_set_cursor(shape);
}

void TestHost::builtin_set_cursor(int32_t shape) {
  Host::set_cursor(shape);
}

void TestHost::set_taskbar_badge(int32_t kind) {
  note_call(26, "set_taskbar_badge", keeps_log ? arg_text(kind) : std::string());
  auto& over = slots.set_taskbar_badge;
  if (over.fn) { over.fn(kind); return; }
  builtin_set_taskbar_badge(kind);
}

void TestHost::builtin_set_taskbar_badge(int32_t kind) {
  Host::set_taskbar_badge(kind);
}

void TestHost::set_tray_menu(const String& menu) {
  note_call(27, "set_tray_menu", keeps_log ? arg_text(menu) : std::string());
  auto& over = slots.set_tray_menu;
  if (over.fn) { over.fn(menu); return; }
  builtin_set_tray_menu(menu);
}

void TestHost::builtin_set_tray_menu(const String& menu) {
  Host::set_tray_menu(menu);
}

String TestHost::app_call(Object arg) {
  note_call(28, "app_call", keeps_log ? arg_text(arg) : std::string());
  auto& over = slots.app_call;
  if (over.fn) { return over.fn(arg); }
  if (over.value) return *over.value;
  return builtin_app_call(arg);
}

String TestHost::builtin_app_call(Object arg) {
  return Host::app_call(arg);
}

void TestHost::app_call_void(Object a, Object b) {
  note_call(29, "app_call_void", keeps_log ? arg_text(a) + std::string(", ") + arg_text(b) : std::string());
  auto& over = slots.app_call_void;
  if (over.fn) { over.fn(a, b); return; }
  builtin_app_call_void(a, b);
}

void TestHost::builtin_app_call_void(Object a, Object b) {
  Host::app_call_void(a, b);
}

void TestHost::set_view_host_name(const Bytes& name) {
  note_call(30, "set_view_host_name", keeps_log ? arg_text(name) : std::string());
  auto& over = slots.set_view_host_name;
  if (over.fn) { over.fn(name); return; }
  builtin_set_view_host_name(name);
}

void TestHost::builtin_set_view_host_name(const Bytes& name) {
  Host::set_view_host_name(name);
}

int32_t TestHost::modifier_keys() {
  note_call(31, "modifier_keys", std::string());
  auto& over = slots.modifier_keys;
  if (over.fn) { return over.fn(); }
  if (over.value) return *over.value;
  return builtin_modifier_keys();
}

void TestHost::run(const String& title, FrameFn frame, PointerFn pointer, WheelFn wheel, KeyFn key, TextFn text) {
  note_call(32, "run", keeps_log ? arg_text(title) + std::string(", ") + arg_text(frame) + std::string(", ") + arg_text(pointer) + std::string(", ") + arg_text(wheel) + std::string(", ") + arg_text(key) + std::string(", ") + arg_text(text) : std::string());
  auto& over = slots.run;
  if (over.fn) { over.fn(title, frame, pointer, wheel, key, text); return; }
  builtin_run(title, frame, pointer, wheel, key, text);
}

double TestHost::now_ms() {
  note_call(33, "now_ms", std::string());
  auto& over = slots.now_ms;
  if (over.fn) { return over.fn(); }
  if (over.value) return *over.value;
  return builtin_now_ms();
}

double TestHost::unix_ms() {
  note_call(34, "unix_ms", std::string());
  auto& over = slots.unix_ms;
  if (over.fn) { return over.fn(); }
  if (over.value) return *over.value;
  return builtin_unix_ms();
}

double TestHost::unix_to_now_ms(double unix_time) {
  note_call(35, "unix_to_now_ms", keeps_log ? arg_text(unix_time) : std::string());
  auto& over = slots.unix_to_now_ms;
  if (over.fn) { return over.fn(unix_time); }
  if (over.value) return *over.value;
  return builtin_unix_to_now_ms(unix_time);
}

double TestHost::builtin_unix_to_now_ms(double unix_time) {
  return Host::unix_to_now_ms(unix_time);
}

int32_t TestHost::local_offset_minutes(double unix_time) {
  note_call(36, "local_offset_minutes", keeps_log ? arg_text(unix_time) : std::string());
  auto& over = slots.local_offset_minutes;
  if (over.fn) { return over.fn(unix_time); }
  if (over.value) return *over.value;
  return builtin_local_offset_minutes(unix_time);
}

int32_t TestHost::builtin_local_offset_minutes(double unix_time) {
  return Host::local_offset_minutes(unix_time);
}

double TestHost::event_time_ms() {
  note_call(37, "event_time_ms", std::string());
  auto& over = slots.event_time_ms;
  if (over.fn) { return over.fn(); }
  if (over.value) return *over.value;
  return builtin_event_time_ms();
}

double TestHost::builtin_event_time_ms() {
  return Host::event_time_ms();
}

int32_t TestHost::event_pointer_source() {
  note_call(38, "event_pointer_source", std::string());
  auto& over = slots.event_pointer_source;
  if (over.fn) { return over.fn(); }
  if (over.value) return *over.value;
  return builtin_event_pointer_source();
}

int32_t TestHost::builtin_event_pointer_source() {
  return Host::event_pointer_source();
}

double TestHost::frame_lateness_ms() {
  note_call(39, "frame_lateness_ms", std::string());
  auto& over = slots.frame_lateness_ms;
  if (over.fn) { return over.fn(); }
  if (over.value) return *over.value;
  return builtin_frame_lateness_ms();
}

double TestHost::builtin_frame_lateness_ms() {
  return Host::frame_lateness_ms();
}

int32_t TestHost::platform() {
  note_call(40, "platform", std::string());
  auto& over = slots.platform;
  if (over.fn) { return over.fn(); }
  if (over.value) return *over.value;
  return builtin_platform();
}

int32_t TestHost::builtin_platform() {
  return Host::platform();
}

void TestHost::request_frame() {
  note_call(41, "request_frame", std::string());
  auto& over = slots.request_frame;
  if (over.fn) { over.fn(); return; }
  builtin_request_frame();
}

void TestHost::request_frame_here() {
  note_call(42, "request_frame_here", std::string());
  auto& over = slots.request_frame_here;
  if (over.fn) { over.fn(); return; }
  builtin_request_frame_here();
}

void TestHost::request_frame_after(double rate) {
  note_call(43, "request_frame_after", keeps_log ? arg_text(rate) : std::string());
  auto& over = slots.request_frame_after;
  if (over.fn) { over.fn(rate); return; }
  builtin_request_frame_after(rate);
}

void TestHost::wake_after(double ms) {
  note_call(44, "wake_after", keeps_log ? arg_text(ms) : std::string());
  auto& over = slots.wake_after;
  if (over.fn) { over.fn(ms); return; }
  builtin_wake_after(ms);
}

void TestHost::font_metrics(double size, int32_t weight, int32_t font, std::span<double> out) {
  note_call(45, "font_metrics", keeps_log ? arg_text(size) + std::string(", ") + arg_text(weight) + std::string(", ") + arg_text(font) + std::string(", ") + arg_text(out) : std::string());
  auto& over = slots.font_metrics;
  if (over.fn) { over.fn(size, weight, font, out); return; }
  builtin_font_metrics(size, weight, font, out);
}

int32_t TestHost::shape_text(const String& text, double size, int32_t weight, int32_t font, std::span<double> out) {
  note_call(46, "shape_text", keeps_log ? arg_text(text) + std::string(", ") + arg_text(size) + std::string(", ") + arg_text(weight) + std::string(", ") + arg_text(font) + std::string(", ") + arg_text(out) : std::string());
  auto& over = slots.shape_text;
  if (over.fn) { return over.fn(text, size, weight, font, out); }
  if (over.value) return *over.value;
  return builtin_shape_text(text, size, weight, font, out);
}

int32_t TestHost::glyph_run_id(const String& text, double size, int32_t weight, int32_t font) {
  note_call(47, "glyph_run_id", keeps_log ? arg_text(text) + std::string(", ") + arg_text(size) + std::string(", ") + arg_text(weight) + std::string(", ") + arg_text(font) : std::string());
  auto& over = slots.glyph_run_id;
  if (over.fn) { return over.fn(text, size, weight, font); }
  if (over.value) return *over.value;
  return builtin_glyph_run_id(text, size, weight, font);
}

void TestHost::fetch_glyph(int32_t key, std::span<double> out) {
  note_call(48, "fetch_glyph", keeps_log ? arg_text(key) + std::string(", ") + arg_text(out) : std::string());
  auto& over = slots.fetch_glyph;
  if (over.fn) { over.fn(key, out); return; }
  builtin_fetch_glyph(key, out);
}

void TestHost::upload_glyph(int32_t key, int32_t x, int32_t y) {
  note_call(49, "upload_glyph", keeps_log ? arg_text(key) + std::string(", ") + arg_text(x) + std::string(", ") + arg_text(y) : std::string());
  auto& over = slots.upload_glyph;
  if (over.fn) { over.fn(key, x, y); return; }
  builtin_upload_glyph(key, x, y);
}

void TestHost::builtin_upload_glyph(int32_t key, int32_t x, int32_t y) {
  Host::upload_glyph(key, x, y);
}

int32_t TestHost::glyph_atlas_size(bool colour) {
  note_call(50, "glyph_atlas_size", keeps_log ? arg_text(colour) : std::string());
  auto& over = slots.glyph_atlas_size;
  if (over.fn) { return over.fn(colour); }
  if (over.value) return *over.value;
  return builtin_glyph_atlas_size(colour);
}

int32_t TestHost::builtin_glyph_atlas_size(bool colour) {
  return Host::glyph_atlas_size(colour);
}

void TestHost::request_glyphs(std::span<const int32_t> keys, int32_t count) {
  note_call(51, "request_glyphs", keeps_log ? arg_text(keys) + std::string(", ") + arg_text(count) : std::string());
  auto& over = slots.request_glyphs;
  if (over.fn) { over.fn(keys, count); return; }
  builtin_request_glyphs(keys, count);
}

bool TestHost::copy_glyph_pixels(int32_t key, std::span<uint8_t> into) {
  note_call(52, "copy_glyph_pixels", keeps_log ? arg_text(key) + std::string(", ") + arg_text(into) : std::string());
  auto& over = slots.copy_glyph_pixels;
  if (over.fn) { return over.fn(key, into); }
  if (over.value) return *over.value;
  return builtin_copy_glyph_pixels(key, into);
}

bool TestHost::builtin_copy_glyph_pixels(int32_t key, std::span<uint8_t> into) {
  return Host::copy_glyph_pixels(key, into);
}

bool TestHost::upload_atlas_rect(int32_t x, int32_t y, int32_t w, int32_t h, const Bytes& pixels) {
  note_call(53, "upload_atlas_rect", keeps_log ? arg_text(x) + std::string(", ") + arg_text(y) + std::string(", ") + arg_text(w) + std::string(", ") + arg_text(h) + std::string(", ") + arg_text(pixels) : std::string());
  auto& over = slots.upload_atlas_rect;
  if (over.fn) { return over.fn(x, y, w, h, pixels); }
  if (over.value) return *over.value;
  return builtin_upload_atlas_rect(x, y, w, h, pixels);
}

bool TestHost::builtin_upload_atlas_rect(int32_t x, int32_t y, int32_t w, int32_t h, const Bytes& pixels) {
  return Host::upload_atlas_rect(x, y, w, h, pixels);
}

bool TestHost::add_font_file(int32_t slot, const Bytes& path, int32_t flags) {
  note_call(54, "add_font_file", keeps_log ? arg_text(slot) + std::string(", ") + arg_text(path) + std::string(", ") + arg_text(flags) : std::string());
  auto& over = slots.add_font_file;
  if (over.fn) { return over.fn(slot, path, flags); }
  if (over.value) return *over.value;
  return builtin_add_font_file(slot, path, flags);
}

bool TestHost::builtin_add_font_file(int32_t slot, const Bytes& path, int32_t flags) {
  return Host::add_font_file(slot, path, flags);
}

bool TestHost::add_font_bytes(int32_t slot, const Bytes& data, int32_t flags) {
  note_call(55, "add_font_bytes", keeps_log ? arg_text(slot) + std::string(", ") + arg_text(data) + std::string(", ") + arg_text(flags) : std::string());
  auto& over = slots.add_font_bytes;
  if (over.fn) { return over.fn(slot, data, flags); }
  if (over.value) return *over.value;
  return builtin_add_font_bytes(slot, data, flags);
}

bool TestHost::builtin_add_font_bytes(int32_t slot, const Bytes& data, int32_t flags) {
  return Host::add_font_bytes(slot, data, flags);
}

void TestHost::drop_font(int32_t slot) {
  note_call(56, "drop_font", keeps_log ? arg_text(slot) : std::string());
  auto& over = slots.drop_font;
  if (over.fn) { over.fn(slot); return; }
  builtin_drop_font(slot);
}

void TestHost::builtin_drop_font(int32_t slot) {
  Host::drop_font(slot);
}

bool TestHost::set_font_family(int32_t slot, const String& family) {
  note_call(57, "set_font_family", keeps_log ? arg_text(slot) + std::string(", ") + arg_text(family) : std::string());
  auto& over = slots.set_font_family;
  if (over.fn) { return over.fn(slot, family); }
  if (over.value) return *over.value;
  return builtin_set_font_family(slot, family);
}

bool TestHost::builtin_set_font_family(int32_t slot, const String& family) {
  return Host::set_font_family(slot, family);
}

String TestHost::font_families() {
  note_call(58, "font_families", std::string());
  auto& over = slots.font_families;
  if (over.fn) { return over.fn(); }
  if (over.value) return *over.value;
  return builtin_font_families();
}

String TestHost::builtin_font_families() {
  return Host::font_families();
}

int32_t TestHost::atlas_generation() {
  note_call(59, "atlas_generation", std::string());
  auto& over = slots.atlas_generation;
  if (over.fn) { return over.fn(); }
  if (over.value) return *over.value;
  return builtin_atlas_generation();
}

int32_t TestHost::builtin_atlas_generation() {
  return Host::atlas_generation();
}

void TestHost::draw_frame(std::span<const double> instances, int32_t count, double r, double g, double b) {
  note_call(60, "draw_frame", keeps_log ? arg_text(instances) + std::string(", ") + arg_text(count) + std::string(", ") + arg_text(r) + std::string(", ") + arg_text(g) + std::string(", ") + arg_text(b) : std::string());
  auto& over = slots.draw_frame;
  if (over.fn) { over.fn(instances, count, r, g, b); return; }
  builtin_draw_frame(instances, count, r, g, b);
}

void TestHost::builtin_draw_frame(std::span<const double> instances, int32_t count, double r, double g, double b) {
  Host::draw_frame(instances, count, r, g, b);
}

bool TestHost::keeps_instance_groups() {
  note_call(61, "keeps_instance_groups", std::string());
  auto& over = slots.keeps_instance_groups;
  if (over.fn) { return over.fn(); }
  if (over.value) return *over.value;
  return builtin_keeps_instance_groups();
}

bool TestHost::builtin_keeps_instance_groups() {
  return Host::keeps_instance_groups();
}

void TestHost::set_instance_group(int32_t id, std::span<const double> instances, std::span<const double> keys, int32_t count) {
  note_call(62, "set_instance_group", keeps_log ? arg_text(id) + std::string(", ") + arg_text(instances) + std::string(", ") + arg_text(keys) + std::string(", ") + arg_text(count) : std::string());
  auto& over = slots.set_instance_group;
  if (over.fn) { over.fn(id, instances, keys, count); return; }
  builtin_set_instance_group(id, instances, keys, count);
}

void TestHost::builtin_set_instance_group(int32_t id, std::span<const double> instances, std::span<const double> keys, int32_t count) {
  Host::set_instance_group(id, instances, keys, count);
}

void TestHost::drop_instance_group(int32_t id) {
  note_call(63, "drop_instance_group", keeps_log ? arg_text(id) : std::string());
  auto& over = slots.drop_instance_group;
  if (over.fn) { over.fn(id); return; }
  builtin_drop_instance_group(id);
}

void TestHost::builtin_drop_instance_group(int32_t id) {
  Host::drop_instance_group(id);
}

void TestHost::set_text_caret(bool shown, double x, double y, double w, double h, const String& text, int32_t sel_start, int32_t sel_end) {
  note_call(64, "set_text_caret", keeps_log ? arg_text(shown) + std::string(", ") + arg_text(x) + std::string(", ") + arg_text(y) + std::string(", ") + arg_text(w) + std::string(", ") + arg_text(h) + std::string(", ") + arg_text(text) + std::string(", ") + arg_text(sel_start) + std::string(", ") + arg_text(sel_end) : std::string());
  auto& over = slots.set_text_caret;
  if (over.fn) { over.fn(shown, x, y, w, h, text, sel_start, sel_end); return; }
  builtin_set_text_caret(shown, x, y, w, h, text, sel_start, sel_end);
}

void TestHost::builtin_set_text_caret(bool shown, double x, double y, double w, double h, const String& text, int32_t sel_start, int32_t sel_end) {
  Host::set_text_caret(shown, x, y, w, h, text, sel_start, sel_end);
}

void TestHost::set_edit_menu(bool shown, double x, double y, double w, double h, int32_t actions) {
  note_call(65, "set_edit_menu", keeps_log ? arg_text(shown) + std::string(", ") + arg_text(x) + std::string(", ") + arg_text(y) + std::string(", ") + arg_text(w) + std::string(", ") + arg_text(h) + std::string(", ") + arg_text(actions) : std::string());
  auto& over = slots.set_edit_menu;
  if (over.fn) { over.fn(shown, x, y, w, h, actions); return; }
  builtin_set_edit_menu(shown, x, y, w, h, actions);
}

void TestHost::builtin_set_edit_menu(bool shown, double x, double y, double w, double h, int32_t actions) {
  Host::set_edit_menu(shown, x, y, w, h, actions);
}

void TestHost::set_edit_menu_text(const String& text) {
  note_call(66, "set_edit_menu_text", keeps_log ? arg_text(text) : std::string());
  auto& over = slots.set_edit_menu_text;
  if (over.fn) { over.fn(text); return; }
  builtin_set_edit_menu_text(text);
}

void TestHost::builtin_set_edit_menu_text(const String& text) {
  Host::set_edit_menu_text(text);
}

void TestHost::set_text_traits(int32_t traits) {
  note_call(67, "set_text_traits", keeps_log ? arg_text(traits) : std::string());
  auto& over = slots.set_text_traits;
  if (over.fn) { over.fn(traits); return; }
  builtin_set_text_traits(traits);
}

void TestHost::builtin_set_text_traits(int32_t traits) {
  Host::set_text_traits(traits);
}

void TestHost::copy_text(const String& text) {
  note_call(68, "copy_text", keeps_log ? arg_text(text) : std::string());
  auto& over = slots.copy_text;
  if (over.fn) { over.fn(text); return; }
  builtin_copy_text(text);
}

void TestHost::builtin_copy_text(const String& text) {
  Host::copy_text(text);
}

void TestHost::copy_secret_text(const String& text, double clear_after_ms) {
  note_call(69, "copy_secret_text", keeps_log ? arg_text(text) + std::string(", ") + arg_text(clear_after_ms) : std::string());
  auto& over = slots.copy_secret_text;
  if (over.fn) { over.fn(text, clear_after_ms); return; }
  builtin_copy_secret_text(text, clear_after_ms);
}

void TestHost::builtin_copy_secret_text(const String& text, double clear_after_ms) {
  Host::copy_secret_text(text, clear_after_ms);
}

void TestHost::clear_secret_copy() {
  note_call(70, "clear_secret_copy", std::string());
  auto& over = slots.clear_secret_copy;
  if (over.fn) { over.fn(); return; }
  builtin_clear_secret_copy();
}

void TestHost::builtin_clear_secret_copy() {
  Host::clear_secret_copy();
}

void TestHost::copy_png(const Bytes& png) {
  note_call(71, "copy_png", keeps_log ? arg_text(png) : std::string());
  auto& over = slots.copy_png;
  if (over.fn) { over.fn(png); return; }
  builtin_copy_png(png);
}

void TestHost::builtin_copy_png(const Bytes& png) {
  Host::copy_png(png);
}

void TestHost::log_line(const String& line) {
  note_call(72, "log_line", keeps_log ? arg_text(line) : std::string());
  auto& over = slots.log_line;
  if (over.fn) { over.fn(line); return; }
  builtin_log_line(line);
}

int32_t TestHost::bench_mode() {
  note_call(73, "bench_mode", std::string());
  auto& over = slots.bench_mode;
  if (over.fn) { return over.fn(); }
  if (over.value) return *over.value;
  return builtin_bench_mode();
}

int32_t TestHost::builtin_bench_mode() {
  return Host::bench_mode();
}

bool TestHost::set_completion_handler(CompletionHandler handler) {
  note_call(74, "set_completion_handler", keeps_log ? arg_text(handler) : std::string());
  auto& over = slots.set_completion_handler;
  if (over.fn) { return over.fn(handler); }
  if (over.value) return *over.value;
  return builtin_set_completion_handler(handler);
}

bool TestHost::poll_channel(int32_t channel) {
  note_call(75, "poll_channel", keeps_log ? arg_text(channel) : std::string());
  auto& over = slots.poll_channel;
  if (over.fn) { return over.fn(channel); }
  if (over.value) return *over.value;
  return builtin_poll_channel(channel);
}

bool TestHost::builtin_poll_channel(int32_t channel) {
  return Host::poll_channel(channel);
}

String TestHost::run_script_step(const String& step) {
  note_call(76, "run_script_step", keeps_log ? arg_text(step) : std::string());
  auto& over = slots.run_script_step;
  if (over.fn) { return over.fn(step); }
  if (over.value) return *over.value;
  return builtin_run_script_step(step);
}

String TestHost::builtin_run_script_step(const String& step) {
  return Host::run_script_step(step);
}

bool TestHost::lists_flag(int32_t n) {
  note_call(77, "lists_flag", keeps_log ? arg_text(n) : std::string());
  auto& over = slots.lists_flag;
  if (over.fn) { return over.fn(n); }
  if (over.value) return *over.value;
  return builtin_lists_flag(n);
}

bool TestHost::builtin_lists_flag(int32_t n) {
  return Host::lists_flag(n);
}

int32_t TestHost::test_host_mode() {
  note_call(78, "test_host_mode", std::string());
  auto& over = slots.test_host_mode;
  if (over.fn) { return over.fn(); }
  if (over.value) return *over.value;
  return builtin_test_host_mode();
}

int32_t TestHost::builtin_test_host_mode() {
  return Host::test_host_mode();
}

bool TestHost::font_metrics_flag() {
  note_call(79, "font_metrics_flag", std::string());
  auto& over = slots.font_metrics_flag;
  if (over.fn) { return over.fn(); }
  if (over.value) return *over.value;
  return builtin_font_metrics_flag();
}

bool TestHost::builtin_font_metrics_flag() {
  return Host::font_metrics_flag();
}

void TestHost::set_pending_wakes(int32_t count, const String& text) {
  note_call(80, "set_pending_wakes", keeps_log ? arg_text(count) + std::string(", ") + arg_text(text) : std::string());
  auto& over = slots.set_pending_wakes;
  if (over.fn) { over.fn(count, text); return; }
  builtin_set_pending_wakes(count, text);
}

void TestHost::builtin_set_pending_wakes(int32_t count, const String& text) {
  Host::set_pending_wakes(count, text);
}

bool TestHost::other_host_op_81() {
  note_call(81, "other_host_op_81", std::string());
  auto& over = slots.other_host_op_81;
  if (over.fn) { return over.fn(); }
  if (over.value) return *over.value;
  return builtin_other_host_op_81();
}

bool TestHost::builtin_other_host_op_81() {
  return Host::other_host_op_81();
}

bool TestHost::animations_off() {
  note_call(82, "animations_off", std::string());
  auto& over = slots.animations_off;
  if (over.fn) { return over.fn(); }
  if (over.value) return *over.value;
  return builtin_animations_off();
}

bool TestHost::builtin_animations_off() {
  return Host::animations_off();
}

int32_t TestHost::shortcut_platform() {
  note_call(83, "shortcut_platform", std::string());
  auto& over = slots.shortcut_platform;
  if (over.fn) { return over.fn(); }
  if (over.value) return *over.value;
  return builtin_shortcut_platform();
}

int32_t TestHost::builtin_shortcut_platform() {
  return Host::shortcut_platform();
}

void TestHost::exit(int32_t code) {
  note_call(84, "exit", keeps_log ? arg_text(code) : std::string());
  auto& over = slots.exit;
  if (over.fn) { over.fn(code); return; }
  builtin_exit(code);
}

double TestHost::private_bytes() {
  note_call(85, "private_bytes", std::string());
  auto& over = slots.private_bytes;
  if (over.fn) { return over.fn(); }
  if (over.value) return *over.value;
  return builtin_private_bytes();
}

double TestHost::builtin_private_bytes() {
  return Host::private_bytes();
}

void TestHost::set_back_handler(BackHandler handler) {
  note_call(86, "set_back_handler", keeps_log ? arg_text(handler) : std::string());
  auto& over = slots.set_back_handler;
  if (over.fn) { over.fn(handler); return; }
  builtin_set_back_handler(handler);
}

void TestHost::set_back_enabled(bool on) {
  note_call(87, "set_back_enabled", keeps_log ? arg_text(on) : std::string());
  auto& over = slots.set_back_enabled;
  if (over.fn) { over.fn(on); return; }
  builtin_set_back_enabled(on);
}

void TestHost::builtin_set_back_enabled(bool on) {
  Host::set_back_enabled(on);
}

bool TestHost::transparency_off() {
  note_call(88, "transparency_off", std::string());
  auto& over = slots.transparency_off;
  if (over.fn) { return over.fn(); }
  if (over.value) return *over.value;
  return builtin_transparency_off();
}

bool TestHost::builtin_transparency_off() {
  return Host::transparency_off();
}

bool TestHost::high_contrast() {
  note_call(89, "high_contrast", std::string());
  auto& over = slots.high_contrast;
  if (over.fn) { return over.fn(); }
  if (over.value) return *over.value;
  return builtin_high_contrast();
}

bool TestHost::builtin_high_contrast() {
  return Host::high_contrast();
}

bool TestHost::glass_off() {
  note_call(90, "glass_off", std::string());
  auto& over = slots.glass_off;
  if (over.fn) { return over.fn(); }
  if (over.value) return *over.value;
  return builtin_glass_off();
}

bool TestHost::builtin_glass_off() {
  return Host::glass_off();
}

double TestHost::gpu_frame_ms() {
  note_call(91, "gpu_frame_ms", std::string());
  auto& over = slots.gpu_frame_ms;
  if (over.fn) { return over.fn(); }
  if (over.value) return *over.value;
  return builtin_gpu_frame_ms();
}

double TestHost::builtin_gpu_frame_ms() {
  return Host::gpu_frame_ms();
}

int32_t TestHost::glass_capture_count() {
  note_call(92, "glass_capture_count", std::string());
  auto& over = slots.glass_capture_count;
  if (over.fn) { return over.fn(); }
  if (over.value) return *over.value;
  return builtin_glass_capture_count();
}

int32_t TestHost::builtin_glass_capture_count() {
  return Host::glass_capture_count();
}

double TestHost::cpu_ms() {
  note_call(93, "cpu_ms", std::string());
  auto& over = slots.cpu_ms;
  if (over.fn) { return over.fn(); }
  if (over.value) return *over.value;
  return builtin_cpu_ms();
}

double TestHost::builtin_cpu_ms() {
  return Host::cpu_ms();
}

double TestHost::thread_cpu_ms() {
  note_call(94, "thread_cpu_ms", std::string());
  auto& over = slots.thread_cpu_ms;
  if (over.fn) { return over.fn(); }
  if (over.value) return *over.value;
  return builtin_thread_cpu_ms();
}

double TestHost::builtin_thread_cpu_ms() {
  return Host::thread_cpu_ms();
}

String TestHost::env(const String& name) {
  note_call(95, "env", keeps_log ? arg_text(name) : std::string());
  auto& over = slots.env;
  if (over.fn) { return over.fn(name); }
  if (over.value) return *over.value;
  return builtin_env(name);
}

void TestHost::set_app_state_handler(AppStateHandler handler) {
  note_call(96, "set_app_state_handler", keeps_log ? arg_text(handler) : std::string());
  auto& over = slots.set_app_state_handler;
  if (over.fn) { over.fn(handler); return; }
  builtin_set_app_state_handler(handler);
}

bool TestHost::apps_dark_theme() {
  note_call(97, "apps_dark_theme", std::string());
  auto& over = slots.apps_dark_theme;
  if (over.fn) { return over.fn(); }
  if (over.value) return *over.value;
  return builtin_apps_dark_theme();
}

bool TestHost::builtin_apps_dark_theme() {
  return Host::apps_dark_theme();
}

double TestHost::text_scale() {
  note_call(98, "text_scale", std::string());
  auto& over = slots.text_scale;
  if (over.fn) { return over.fn(); }
  if (over.value) return *over.value;
  return builtin_text_scale();
}

double TestHost::builtin_text_scale() {
  return Host::text_scale();
}

int32_t TestHost::pointing() {
  note_call(99, "pointing", std::string());
  auto& over = slots.pointing;
  if (over.fn) { return over.fn(); }
  if (over.value) return *over.value;
  return builtin_pointing();
}

int32_t TestHost::builtin_pointing() {
  return Host::pointing();
}

int32_t TestHost::hover_pointer() {
  note_call(100, "hover_pointer", std::string());
  auto& over = slots.hover_pointer;
  if (over.fn) { return over.fn(); }
  if (over.value) return *over.value;
  return builtin_hover_pointer();
}

int32_t TestHost::builtin_hover_pointer() {
  return Host::hover_pointer();
}

int32_t TestHost::hover_tips_at() {
  note_call(101, "hover_tips_at", std::string());
  auto& over = slots.hover_tips_at;
  if (over.fn) { return over.fn(); }
  if (over.value) return *over.value;
  return builtin_hover_tips_at();
}

int32_t TestHost::builtin_hover_tips_at() {
  return Host::hover_tips_at();
}

bool TestHost::accessibility_listening() {
  note_call(102, "accessibility_listening", std::string());
  auto& over = slots.accessibility_listening;
  if (over.fn) { return over.fn(); }
  if (over.value) return *over.value;
  return builtin_accessibility_listening();
}

bool TestHost::builtin_accessibility_listening() {
  return Host::accessibility_listening();
}

void TestHost::set_accessibility_tree(const String& tree) {
  note_call(103, "set_accessibility_tree", keeps_log ? arg_text(tree) : std::string());
  auto& over = slots.set_accessibility_tree;
  if (over.fn) { over.fn(tree); return; }
  builtin_set_accessibility_tree(tree);
}

void TestHost::builtin_set_accessibility_tree(const String& tree) {
  Host::set_accessibility_tree(tree);
}

void TestHost::set_dark_title_bar(bool on) {
  note_call(104, "set_dark_title_bar", keeps_log ? arg_text(on) : std::string());
  auto& over = slots.set_dark_title_bar;
  if (over.fn) { over.fn(on); return; }
  builtin_set_dark_title_bar(on);
}

void TestHost::builtin_set_dark_title_bar(bool on) {
  Host::set_dark_title_bar(on);
}

void TestHost::other_host_op_105(bool on) {
  note_call(105, "other_host_op_105", keeps_log ? arg_text(on) : std::string());
  auto& over = slots.other_host_op_105;
  if (over.fn) { over.fn(on); return; }
  builtin_other_host_op_105(on);
}

void TestHost::builtin_other_host_op_105(bool on) {
  Host::other_host_op_105(on);
}

bool TestHost::other_host_op_106(bool on) {
  note_call(106, "other_host_op_106", keeps_log ? arg_text(on) : std::string());
  auto& over = slots.other_host_op_106;
  if (over.fn) { return over.fn(on); }
  if (over.value) return *over.value;
  return builtin_other_host_op_106(on);
}

bool TestHost::builtin_other_host_op_106(bool on) {
  return Host::other_host_op_106(on);
}

bool TestHost::other_host_op_107(Object a, Object b, Object c, Object d) {
  note_call(107, "other_host_op_107", keeps_log ? arg_text(a) + std::string(", ") + arg_text(b) + std::string(", ") + arg_text(c) + std::string(", ") + arg_text(d) : std::string());
  auto& over = slots.other_host_op_107;
  if (over.fn) { return over.fn(a, b, c, d); }
  if (over.value) return *over.value;
  return builtin_other_host_op_107(a, b, c, d);
}

bool TestHost::builtin_other_host_op_107(Object a, Object b, Object c, Object d) {
  return Host::other_host_op_107(a, b, c, d);
}

int32_t TestHost::perf_log_state() {
  note_call(108, "perf_log_state", std::string());
  auto& over = slots.perf_log_state;
  if (over.fn) { return over.fn(); }
  if (over.value) return *over.value;
  return builtin_perf_log_state();
}

int32_t TestHost::builtin_perf_log_state() {
  return Host::perf_log_state();
}

void TestHost::set_perf_log(bool on) {
  note_call(109, "set_perf_log", keeps_log ? arg_text(on) : std::string());
  auto& over = slots.set_perf_log;
  if (over.fn) { over.fn(on); return; }
  builtin_set_perf_log(on);
}

void TestHost::builtin_set_perf_log(bool on) {
  Host::set_perf_log(on);
}

void TestHost::perf_log_line(const String& line) {
  note_call(110, "perf_log_line", keeps_log ? arg_text(line) : std::string());
  auto& over = slots.perf_log_line;
  if (over.fn) { over.fn(line); return; }
  builtin_perf_log_line(line);
}

void TestHost::builtin_perf_log_line(const String& line) {
  Host::perf_log_line(line);
}

String TestHost::perf_log_status() {
  note_call(111, "perf_log_status", std::string());
  auto& over = slots.perf_log_status;
  if (over.fn) { return over.fn(); }
  if (over.value) return *over.value;
  return builtin_perf_log_status();
}

String TestHost::builtin_perf_log_status() {
  return Host::perf_log_status();
}

double TestHost::perf_log_bytes() {
  note_call(112, "perf_log_bytes", std::string());
  auto& over = slots.perf_log_bytes;
  if (over.fn) { return over.fn(); }
  if (over.value) return *over.value;
  return builtin_perf_log_bytes();
}

double TestHost::builtin_perf_log_bytes() {
  return Host::perf_log_bytes();
}

Bytes TestHost::other_host_op_113() {
  note_call(113, "other_host_op_113", std::string());
  auto& over = slots.other_host_op_113;
  if (over.fn) { return over.fn(); }
  if (over.value) return *over.value;
  return builtin_other_host_op_113();
}

Bytes TestHost::builtin_other_host_op_113() {
  return Host::other_host_op_113();
}

bool TestHost::open_logs_folder(bool open) {
  note_call(114, "open_logs_folder", keeps_log ? arg_text(open) : std::string());
  auto& over = slots.open_logs_folder;
  if (over.fn) { return over.fn(open); }
  if (over.value) return *over.value;
  return builtin_open_logs_folder(open);
}

bool TestHost::builtin_open_logs_folder(bool open) {
  return Host::open_logs_folder(open);
}

bool TestHost::reveal_file(const String& path, bool select) {
  note_call(115, "reveal_file", keeps_log ? arg_text(path) + std::string(", ") + arg_text(select) : std::string());
  auto& over = slots.reveal_file;
  if (over.fn) { return over.fn(path, select); }
  if (over.value) return *over.value;
  return builtin_reveal_file(path, select);
}

bool TestHost::builtin_reveal_file(const String& path, bool select) {
  return Host::reveal_file(path, select);
}

String TestHost::other_host_op_116() {
  note_call(116, "other_host_op_116", std::string());
  auto& over = slots.other_host_op_116;
  if (over.fn) { return over.fn(); }
  if (over.value) return *over.value;
  return builtin_other_host_op_116();
}

String TestHost::builtin_other_host_op_116() {
  return Host::other_host_op_116();
}

Bytes TestHost::other_host_op_117(int32_t a) {
  note_call(117, "other_host_op_117", keeps_log ? arg_text(a) : std::string());
  auto& over = slots.other_host_op_117;
  if (over.fn) { return over.fn(a); }
  if (over.value) return *over.value;
  return builtin_other_host_op_117(a);
}

Bytes TestHost::builtin_other_host_op_117(int32_t a) {
  return Host::other_host_op_117(a);
}

int32_t TestHost::app_version() {
  note_call(118, "app_version", std::string());
  auto& over = slots.app_version;
  if (over.fn) { return over.fn(); }
  if (over.value) return *over.value;
  return builtin_app_version();
}

int32_t TestHost::builtin_app_version() {
  return Host::app_version();
}

void TestHost::check_update(const Bytes& feed_url, const Bytes& channel, double interval_ms, const String& key, bool force, const String& target) {
  note_call(119, "check_update", keeps_log ? arg_text(feed_url) + std::string(", ") + arg_text(channel) + std::string(", ") + arg_text(interval_ms) + std::string(", ") + arg_text(key) + std::string(", ") + arg_text(force) + std::string(", ") + arg_text(target) : std::string());
  auto& over = slots.check_update;
  if (over.fn) { over.fn(feed_url, channel, interval_ms, key, force, target); return; }
  builtin_check_update(feed_url, channel, interval_ms, key, force, target);
}

void TestHost::builtin_check_update(const Bytes& feed_url, const Bytes& channel, double interval_ms, const String& key, bool force, const String& target) {
  Host::check_update(feed_url, channel, interval_ms, key, force, target);
}

void TestHost::install_update(int32_t flags) {
  note_call(120, "install_update", keeps_log ? arg_text(flags) : std::string());
  auto& over = slots.install_update;
  if (over.fn) { over.fn(flags); return; }
  builtin_install_update(flags);
}

void TestHost::builtin_install_update(int32_t flags) {
  Host::install_update(flags);
}

String TestHost::update_status() {
  note_call(121, "update_status", std::string());
  auto& over = slots.update_status;
  if (over.fn) { return over.fn(); }
  if (over.value) return *over.value;
  return builtin_update_status();
}

String TestHost::builtin_update_status() {
  return Host::update_status();
}

void TestHost::install_app(const String& name, const String& options) {
  note_call(122, "install_app", keeps_log ? arg_text(name) + std::string(", ") + arg_text(options) : std::string());
  auto& over = slots.install_app;
  if (over.fn) { over.fn(name, options); return; }
  builtin_install_app(name, options);
}

void TestHost::builtin_install_app(const String& name, const String& options) {
  Host::install_app(name, options);
}

bool TestHost::test_command(int32_t command, const String& arg) {
  note_call(123, "test_command", keeps_log ? arg_text(command) + std::string(", ") + arg_text(arg) : std::string());
  auto& over = slots.test_command;
  if (over.fn) { return over.fn(command, arg); }
  if (over.value) return *over.value;
  return builtin_test_command(command, arg);
}

bool TestHost::builtin_test_command(int32_t command, const String& arg) {
  return Host::test_command(command, arg);
}

int32_t TestHost::load_image(const String& source, int32_t max_side) {
  note_call(124, "load_image", keeps_log ? arg_text(source) + std::string(", ") + arg_text(max_side) : std::string());
  auto& over = slots.load_image;
  if (over.fn) { return over.fn(source, max_side); }
  if (over.value) return *over.value;
  return builtin_load_image(source, max_side);
}

int32_t TestHost::builtin_load_image(const String& source, int32_t max_side) {
  return Host::load_image(source, max_side);
}

int32_t TestHost::load_image_bytes(const Bytes& data, int32_t max_side) {
  note_call(125, "load_image_bytes", keeps_log ? arg_text(data) + std::string(", ") + arg_text(max_side) : std::string());
  auto& over = slots.load_image_bytes;
  if (over.fn) { return over.fn(data, max_side); }
  if (over.value) return *over.value;
  return builtin_load_image_bytes(data, max_side);
}

int32_t TestHost::builtin_load_image_bytes(const Bytes& data, int32_t max_side) {
  return Host::load_image_bytes(data, max_side);
}

int32_t TestHost::image_info(int32_t id, std::span<double> out) {
  note_call(126, "image_info", keeps_log ? arg_text(id) + std::string(", ") + arg_text(out) : std::string());
  auto& over = slots.image_info;
  if (over.fn) { return over.fn(id, out); }
  if (over.value) return *over.value;
  return builtin_image_info(id, out);
}

int32_t TestHost::builtin_image_info(int32_t id, std::span<double> out) {
  return Host::image_info(id, out);
}

void TestHost::drop_image(int32_t id) {
  note_call(127, "drop_image", keeps_log ? arg_text(id) : std::string());
  auto& over = slots.drop_image;
  if (over.fn) { over.fn(id); return; }
  builtin_drop_image(id);
}

void TestHost::builtin_drop_image(int32_t id) {
  Host::drop_image(id);
}

bool TestHost::image_pixels(int32_t id, std::span<uint8_t> into) {
  note_call(128, "image_pixels", keeps_log ? arg_text(id) + std::string(", ") + arg_text(into) : std::string());
  auto& over = slots.image_pixels;
  if (over.fn) { return over.fn(id, into); }
  if (over.value) return *over.value;
  return builtin_image_pixels(id, into);
}

bool TestHost::builtin_image_pixels(int32_t id, std::span<uint8_t> into) {
  return Host::image_pixels(id, into);
}

bool TestHost::upload_pixels(int32_t id, int32_t w, int32_t h, int32_t stride, const Bytes& pixels) {
  note_call(129, "upload_pixels", keeps_log ? arg_text(id) + std::string(", ") + arg_text(w) + std::string(", ") + arg_text(h) + std::string(", ") + arg_text(stride) + std::string(", ") + arg_text(pixels) : std::string());
  auto& over = slots.upload_pixels;
  if (over.fn) { return over.fn(id, w, h, stride, pixels); }
  if (over.value) return *over.value;
  return builtin_upload_pixels(id, w, h, stride, pixels);
}

bool TestHost::builtin_upload_pixels(int32_t id, int32_t w, int32_t h, int32_t stride, const Bytes& pixels) {
  return Host::upload_pixels(id, w, h, stride, pixels);
}

bool TestHost::draw_offscreen(std::span<const double> instances, int32_t count, double r, double g, double b, double scale, int32_t w, int32_t h, std::span<uint8_t> into) {
  note_call(130, "draw_offscreen", keeps_log ? arg_text(instances) + std::string(", ") + arg_text(count) + std::string(", ") + arg_text(r) + std::string(", ") + arg_text(g) + std::string(", ") + arg_text(b) + std::string(", ") + arg_text(scale) + std::string(", ") + arg_text(w) + std::string(", ") + arg_text(h) + std::string(", ") + arg_text(into) : std::string());
  auto& over = slots.draw_offscreen;
  if (over.fn) { return over.fn(instances, count, r, g, b, scale, w, h, into); }
  if (over.value) return *over.value;
  return builtin_draw_offscreen(instances, count, r, g, b, scale, w, h, into);
}

bool TestHost::builtin_draw_offscreen(std::span<const double> instances, int32_t count, double r, double g, double b, double scale, int32_t w, int32_t h, std::span<uint8_t> into) {
  return Host::draw_offscreen(instances, count, r, g, b, scale, w, h, into);
}

String TestHost::view_take_message(int32_t view) {
  note_call(131, "view_take_message", keeps_log ? arg_text(view) : std::string());
  auto& over = slots.view_take_message;
  if (over.fn) { return over.fn(view); }
  if (over.value) return *over.value;
  return builtin_view_take_message(view);
}

String TestHost::builtin_view_take_message(int32_t view) {
  return Host::view_take_message(view);
}

Bytes TestHost::view_request_body(int32_t view, int32_t request) {
  note_call(132, "view_request_body", keeps_log ? arg_text(view) + std::string(", ") + arg_text(request) : std::string());
  auto& over = slots.view_request_body;
  if (over.fn) { return over.fn(view, request); }
  if (over.value) return *over.value;
  return builtin_view_request_body(view, request);
}

Bytes TestHost::builtin_view_request_body(int32_t view, int32_t request) {
  return Host::view_request_body(view, request);
}

void TestHost::view_answer_head(int32_t view, int32_t request, int32_t status, const String& headers) {
  note_call(133, "view_answer_head", keeps_log ? arg_text(view) + std::string(", ") + arg_text(request) + std::string(", ") + arg_text(status) + std::string(", ") + arg_text(headers) : std::string());
  auto& over = slots.view_answer_head;
  if (over.fn) { over.fn(view, request, status, headers); return; }
  builtin_view_answer_head(view, request, status, headers);
}

void TestHost::builtin_view_answer_head(int32_t view, int32_t request, int32_t status, const String& headers) {
  Host::view_answer_head(view, request, status, headers);
}

void TestHost::view_append_response(int32_t view, int32_t request, const Bytes& bytes) {
  note_call(134, "view_append_response", keeps_log ? arg_text(view) + std::string(", ") + arg_text(request) + std::string(", ") + arg_text(bytes) : std::string());
  auto& over = slots.view_append_response;
  if (over.fn) { over.fn(view, request, bytes); return; }
  builtin_view_append_response(view, request, bytes);
}

void TestHost::builtin_view_append_response(int32_t view, int32_t request, const Bytes& bytes) {
  Host::view_append_response(view, request, bytes);
}

void TestHost::view_end_answer(int32_t view, int32_t request, const Bytes& last) {
  note_call(135, "view_end_answer", keeps_log ? arg_text(view) + std::string(", ") + arg_text(request) + std::string(", ") + arg_text(last) : std::string());
  auto& over = slots.view_end_answer;
  if (over.fn) { over.fn(view, request, last); return; }
  builtin_view_end_answer(view, request, last);
}

void TestHost::builtin_view_end_answer(int32_t view, int32_t request, const Bytes& last) {
  Host::view_end_answer(view, request, last);
}

String TestHost::view_page_state(int32_t view) {
  note_call(136, "view_page_state", keeps_log ? arg_text(view) : std::string());
  auto& over = slots.view_page_state;
  if (over.fn) { return over.fn(view); }
  if (over.value) return *over.value;
  return builtin_view_page_state(view);
}

String TestHost::builtin_view_page_state(int32_t view) {
  return Host::view_page_state(view);
}

void TestHost::view_post_message(int32_t view, const Bytes& message) {
  note_call(137, "view_post_message", keeps_log ? arg_text(view) + std::string(", ") + arg_text(message) : std::string());
  auto& over = slots.view_post_message;
  if (over.fn) { over.fn(view, message); return; }
  builtin_view_post_message(view, message);
}

void TestHost::builtin_view_post_message(int32_t view, const Bytes& message) {
  Host::view_post_message(view, message);
}

void TestHost::view_command(int32_t view, int32_t kind, const Bytes& arg) {
  note_call(138, "view_command", keeps_log ? arg_text(view) + std::string(", ") + arg_text(kind) + std::string(", ") + arg_text(arg) : std::string());
  auto& over = slots.view_command;
  if (over.fn) { over.fn(view, kind, arg); return; }
  builtin_view_command(view, kind, arg);
}

void TestHost::builtin_view_command(int32_t view, int32_t kind, const Bytes& arg) {
  Host::view_command(view, kind, arg);
}

int32_t TestHost::open_view(int32_t kind, const Bytes& spec) {
  note_call(139, "open_view", keeps_log ? arg_text(kind) + std::string(", ") + arg_text(spec) : std::string());
  auto& over = slots.open_view;
  if (over.fn) { return over.fn(kind, spec); }
  if (over.value) return *over.value;
  return builtin_open_view(kind, spec);
}

int32_t TestHost::builtin_open_view(int32_t kind, const Bytes& spec) {
  return Host::open_view(kind, spec);
}

void TestHost::place_view(int32_t view, double x, double y, double w, double h, const ViewClip& clip, bool shown) {
  note_call(140, "place_view", keeps_log ? arg_text(view) + std::string(", ") + arg_text(x) + std::string(", ") + arg_text(y) + std::string(", ") + arg_text(w) + std::string(", ") + arg_text(h) + std::string(", ") + arg_text(clip) + std::string(", ") + arg_text(shown) : std::string());
  auto& over = slots.place_view;
  if (over.fn) { over.fn(view, x, y, w, h, clip, shown); return; }
  builtin_place_view(view, x, y, w, h, clip, shown);
}

void TestHost::builtin_place_view(int32_t view, double x, double y, double w, double h, const ViewClip& clip, bool shown) {
  Host::place_view(view, x, y, w, h, clip, shown);
}

void TestHost::close_view(int32_t view) {
  note_call(141, "close_view", keeps_log ? arg_text(view) : std::string());
  auto& over = slots.close_view;
  if (over.fn) { over.fn(view); return; }
  builtin_close_view(view);
}

void TestHost::builtin_close_view(int32_t view) {
  Host::close_view(view);
}

void TestHost::player_command(int32_t view, int32_t command, double value) {
  note_call(142, "player_command", keeps_log ? arg_text(view) + std::string(", ") + arg_text(command) + std::string(", ") + arg_text(value) : std::string());
  auto& over = slots.player_command;
  if (over.fn) { over.fn(view, command, value); return; }
  builtin_player_command(view, command, value);
}

void TestHost::builtin_player_command(int32_t view, int32_t command, double value) {
  Host::player_command(view, command, value);
}

int32_t TestHost::player_info(int32_t view, std::span<double> out) {
  note_call(143, "player_info", keeps_log ? arg_text(view) + std::string(", ") + arg_text(out) : std::string());
  auto& over = slots.player_info;
  if (over.fn) { return over.fn(view, out); }
  if (over.value) return *over.value;
  return builtin_player_info(view, out);
}

int32_t TestHost::builtin_player_info(int32_t view, std::span<double> out) {
  return Host::player_info(view, out);
}

int32_t TestHost::view_take_event(int32_t view, std::span<double> out) {
  note_call(144, "view_take_event", keeps_log ? arg_text(view) + std::string(", ") + arg_text(out) : std::string());
  auto& over = slots.view_take_event;
  if (over.fn) { return over.fn(view, out); }
  if (over.value) return *over.value;
  return builtin_view_take_event(view, out);
}

int32_t TestHost::builtin_view_take_event(int32_t view, std::span<double> out) {
  return Host::view_take_event(view, out);
}

void TestHost::view_answer_request(int32_t view, int32_t request, const Bytes& body, double total, bool more) {
  note_call(145, "view_answer_request", keeps_log ? arg_text(view) + std::string(", ") + arg_text(request) + std::string(", ") + arg_text(body) + std::string(", ") + arg_text(total) + std::string(", ") + arg_text(more) : std::string());
  auto& over = slots.view_answer_request;
  if (over.fn) { over.fn(view, request, body, total, more); return; }
  builtin_view_answer_request(view, request, body, total, more);
}

void TestHost::builtin_view_answer_request(int32_t view, int32_t request, const Bytes& body, double total, bool more) {
  Host::view_answer_request(view, request, body, total, more);
}

int32_t TestHost::open_pdf(const Bytes& data) {
  note_call(146, "open_pdf", keeps_log ? arg_text(data) : std::string());
  auto& over = slots.open_pdf;
  if (over.fn) { return over.fn(data); }
  if (over.value) return *over.value;
  return builtin_open_pdf(data);
}

int32_t TestHost::builtin_open_pdf(const Bytes& data) {
  return Host::open_pdf(data);
}

int32_t TestHost::pdf_page_count(int32_t doc) {
  note_call(147, "pdf_page_count", keeps_log ? arg_text(doc) : std::string());
  auto& over = slots.pdf_page_count;
  if (over.fn) { return over.fn(doc); }
  if (over.value) return *over.value;
  return builtin_pdf_page_count(doc);
}

int32_t TestHost::builtin_pdf_page_count(int32_t doc) {
  return Host::pdf_page_count(doc);
}

void TestHost::pdf_page_size(int32_t doc, int32_t page, std::span<double> out) {
  note_call(148, "pdf_page_size", keeps_log ? arg_text(doc) + std::string(", ") + arg_text(page) + std::string(", ") + arg_text(out) : std::string());
  auto& over = slots.pdf_page_size;
  if (over.fn) { over.fn(doc, page, out); return; }
  builtin_pdf_page_size(doc, page, out);
}

void TestHost::builtin_pdf_page_size(int32_t doc, int32_t page, std::span<double> out) {
  Host::pdf_page_size(doc, page, out);
}

int32_t TestHost::render_pdf_page(int32_t doc, int32_t page, int32_t max_side) {
  note_call(149, "render_pdf_page", keeps_log ? arg_text(doc) + std::string(", ") + arg_text(page) + std::string(", ") + arg_text(max_side) : std::string());
  auto& over = slots.render_pdf_page;
  if (over.fn) { return over.fn(doc, page, max_side); }
  if (over.value) return *over.value;
  return builtin_render_pdf_page(doc, page, max_side);
}

int32_t TestHost::builtin_render_pdf_page(int32_t doc, int32_t page, int32_t max_side) {
  return Host::render_pdf_page(doc, page, max_side);
}

void TestHost::close_pdf(int32_t doc) {
  note_call(150, "close_pdf", keeps_log ? arg_text(doc) : std::string());
  auto& over = slots.close_pdf;
  if (over.fn) { over.fn(doc); return; }
  builtin_close_pdf(doc);
}

void TestHost::builtin_close_pdf(int32_t doc) {
  Host::close_pdf(doc);
}

std::optional<String> TestHost::view_text_property(int32_t view, int32_t kind) {
  note_call(151, "view_text_property", keeps_log ? arg_text(view) + std::string(", ") + arg_text(kind) : std::string());
  auto& over = slots.view_text_property;
  if (over.fn) { return over.fn(view, kind); }
  if (over.value) return *over.value;
  return builtin_view_text_property(view, kind);
}

std::optional<String> TestHost::builtin_view_text_property(int32_t view, int32_t kind) {
  return Host::view_text_property(view, kind);
}

Bytes TestHost::view_picture(int32_t view) {
  note_call(152, "view_picture", keeps_log ? arg_text(view) : std::string());
  auto& over = slots.view_picture;
  if (over.fn) { return over.fn(view); }
  if (over.value) return *over.value;
  return builtin_view_picture(view);
}

Bytes TestHost::builtin_view_picture(int32_t view) {
  return Host::view_picture(view);
}

bool TestHost::save_to_downloads(const Bytes& name, const Bytes& data) {
  note_call(153, "save_to_downloads", keeps_log ? arg_text(name) + std::string(", ") + arg_text(data) : std::string());
  auto& over = slots.save_to_downloads;
  if (over.fn) { return over.fn(name, data); }
  if (over.value) return *over.value;
  return builtin_save_to_downloads(name, data);
}

bool TestHost::builtin_save_to_downloads(const Bytes& name, const Bytes& data) {
  return Host::save_to_downloads(name, data);
}

WordRange TestHost::word_range(const String& text, int32_t index) {
  note_call(154, "word_range", keeps_log ? arg_text(text) + std::string(", ") + arg_text(index) : std::string());
  auto& over = slots.word_range;
  if (over.fn) { return over.fn(text, index); }
  if (over.value) return *over.value;
  return builtin_word_range(text, index);
}

WordRange TestHost::builtin_word_range(const String& text, int32_t index) {
  return Host::word_range(text, index);
}

bool TestHost::open_url(const String& url) {
  note_call(155, "open_url", keeps_log ? arg_text(url) : std::string());
  auto& over = slots.open_url;
  if (over.fn) { return over.fn(url); }
  if (over.value) return *over.value;
  return builtin_open_url(url);
}

bool TestHost::builtin_open_url(const String& url) {
  return Host::open_url(url);
}

void TestHost::other_host_op_156(bool on) {
  note_call(156, "other_host_op_156", keeps_log ? arg_text(on) : std::string());
  auto& over = slots.other_host_op_156;
  if (over.fn) { over.fn(on); return; }
  builtin_other_host_op_156(on);
}

void TestHost::builtin_other_host_op_156(bool on) {
  Host::other_host_op_156(on);
}

bool TestHost::open_url_in_app(const String& url) {
  note_call(157, "open_url_in_app", keeps_log ? arg_text(url) : std::string());
  auto& over = slots.open_url_in_app;
  if (over.fn) { return over.fn(url); }
  if (over.value) return *over.value;
  return builtin_open_url_in_app(url);
}

bool TestHost::builtin_open_url_in_app(const String& url) {
  return Host::open_url_in_app(url);
}

void TestHost::other_host_op_158(Object a, Object b, Object c) {
  note_call(158, "other_host_op_158", keeps_log ? arg_text(a) + std::string(", ") + arg_text(b) + std::string(", ") + arg_text(c) : std::string());
  auto& over = slots.other_host_op_158;
  if (over.fn) { over.fn(a, b, c); return; }
  builtin_other_host_op_158(a, b, c);
}

void TestHost::builtin_other_host_op_158(Object a, Object b, Object c) {
  Host::other_host_op_158(a, b, c);
}

int32_t TestHost::take_events() {
  note_call(159, "take_events", std::string());
  auto& over = slots.take_events;
  if (over.fn) { return over.fn(); }
  if (over.value) return *over.value;
  return builtin_take_events();
}

std::optional<HostEvent> TestHost::next_event() {
  note_call(160, "next_event", std::string());
  auto& over = slots.next_event;
  if (over.fn) { return over.fn(); }
  if (over.value) return *over.value;
  return builtin_next_event();
}

void TestHost::set_shot_target(double x, double y, double scale, int32_t flags) {
  note_call(161, "set_shot_target", keeps_log ? arg_text(x) + std::string(", ") + arg_text(y) + std::string(", ") + arg_text(scale) + std::string(", ") + arg_text(flags) : std::string());
  auto& over = slots.set_shot_target;
  if (over.fn) { over.fn(x, y, scale, flags); return; }
  builtin_set_shot_target(x, y, scale, flags);
}

void TestHost::builtin_set_shot_target(double x, double y, double scale, int32_t flags) {
  Host::set_shot_target(x, y, scale, flags);
}

void TestHost::lay_out_text_shot(const String& text, double size, int32_t weight, int32_t font, double x, double y, int32_t flags, std::span<double> out) {
  note_call(162, "lay_out_text_shot", keeps_log ? arg_text(text) + std::string(", ") + arg_text(size) + std::string(", ") + arg_text(weight) + std::string(", ") + arg_text(font) + std::string(", ") + arg_text(x) + std::string(", ") + arg_text(y) + std::string(", ") + arg_text(flags) + std::string(", ") + arg_text(out) : std::string());
  auto& over = slots.lay_out_text_shot;
  if (over.fn) { over.fn(text, size, weight, font, x, y, flags, out); return; }
  builtin_lay_out_text_shot(text, size, weight, font, x, y, flags, out);
}

void TestHost::builtin_lay_out_text_shot(const String& text, double size, int32_t weight, int32_t font, double x, double y, int32_t flags, std::span<double> out) {
  Host::lay_out_text_shot(text, size, weight, font, x, y, flags, out);
}

bool TestHost::save_text_shot(const String& name) {
  note_call(163, "save_text_shot", keeps_log ? arg_text(name) : std::string());
  auto& over = slots.save_text_shot;
  if (over.fn) { return over.fn(name); }
  if (over.value) return *over.value;
  return builtin_save_text_shot(name);
}

bool TestHost::builtin_save_text_shot(const String& name) {
  return Host::save_text_shot(name);
}

bool TestHost::save_shot(const String& name) {
  note_call(164, "save_shot", keeps_log ? arg_text(name) : std::string());
  auto& over = slots.save_shot;
  if (over.fn) { return over.fn(name); }
  if (over.value) return *over.value;
  return builtin_save_shot(name);
}

bool TestHost::builtin_save_shot(const String& name) {
  return Host::save_shot(name);
}

int32_t TestHost::sign_in_listen(const String& path, const String& state) {
  note_call(165, "sign_in_listen", keeps_log ? arg_text(path) + std::string(", ") + arg_text(state) : std::string());
  auto& over = slots.sign_in_listen;
  if (over.fn) { return over.fn(path, state); }
  if (over.value) return *over.value;
  return builtin_sign_in_listen(path, state);
}

int32_t TestHost::builtin_sign_in_listen(const String& path, const String& state) {
  return Host::sign_in_listen(path, state);
}

int32_t TestHost::sign_in_state(int32_t job) {
  note_call(166, "sign_in_state", keeps_log ? arg_text(job) : std::string());
  auto& over = slots.sign_in_state;
  if (over.fn) { return over.fn(job); }
  if (over.value) return *over.value;
  return builtin_sign_in_state(job);
}

int32_t TestHost::builtin_sign_in_state(int32_t job) {
  return Host::sign_in_state(job);
}

bool TestHost::sign_in_open_browser(int32_t job, const String& url) {
  note_call(167, "sign_in_open_browser", keeps_log ? arg_text(job) + std::string(", ") + arg_text(url) : std::string());
  auto& over = slots.sign_in_open_browser;
  if (over.fn) { return over.fn(job, url); }
  if (over.value) return *over.value;
  return builtin_sign_in_open_browser(job, url);
}

bool TestHost::builtin_sign_in_open_browser(int32_t job, const String& url) {
  return Host::sign_in_open_browser(job, url);
}

String TestHost::sign_in_request(int32_t job) {
  note_call(168, "sign_in_request", keeps_log ? arg_text(job) : std::string());
  auto& over = slots.sign_in_request;
  if (over.fn) { return over.fn(job); }
  if (over.value) return *over.value;
  return builtin_sign_in_request(job);
}

String TestHost::builtin_sign_in_request(int32_t job) {
  return Host::sign_in_request(job);
}

void TestHost::sign_in_free(int32_t job) {
  note_call(169, "sign_in_free", keeps_log ? arg_text(job) : std::string());
  auto& over = slots.sign_in_free;
  if (over.fn) { over.fn(job); return; }
  builtin_sign_in_free(job);
}

void TestHost::builtin_sign_in_free(int32_t job) {
  Host::sign_in_free(job);
}

bool TestHost::other_host_op_170() {
  note_call(170, "other_host_op_170", std::string());
  auto& over = slots.other_host_op_170;
  if (over.fn) { return over.fn(); }
  if (over.value) return *over.value;
  return builtin_other_host_op_170();
}

bool TestHost::builtin_other_host_op_170() {
  return Host::other_host_op_170();
}

int32_t TestHost::secret_cli_run(const String& args) {
  note_call(171, "secret_cli_run", keeps_log ? arg_text(args) : std::string());
  auto& over = slots.secret_cli_run;
  if (over.fn) { return over.fn(args); }
  if (over.value) return *over.value;
  return builtin_secret_cli_run(args);
}

int32_t TestHost::builtin_secret_cli_run(const String& args) {
  return Host::secret_cli_run(args);
}

String TestHost::secret_cli_output(int32_t job) {
  note_call(172, "secret_cli_output", keeps_log ? arg_text(job) : std::string());
  auto& over = slots.secret_cli_output;
  if (over.fn) { return over.fn(job); }
  if (over.value) return *over.value;
  return builtin_secret_cli_output(job);
}

String TestHost::builtin_secret_cli_output(int32_t job) {
  return Host::secret_cli_output(job);
}

void TestHost::secret_cli_free(int32_t job) {
  note_call(173, "secret_cli_free", keeps_log ? arg_text(job) : std::string());
  auto& over = slots.secret_cli_free;
  if (over.fn) { over.fn(job); return; }
  builtin_secret_cli_free(job);
}

void TestHost::builtin_secret_cli_free(int32_t job) {
  Host::secret_cli_free(job);
}

bool TestHost::other_host_op_174() {
  note_call(174, "other_host_op_174", std::string());
  auto& over = slots.other_host_op_174;
  if (over.fn) { return over.fn(); }
  if (over.value) return *over.value;
  return builtin_other_host_op_174();
}

bool TestHost::builtin_other_host_op_174() {
  return Host::other_host_op_174();
}

int32_t TestHost::other_host_op_175(Object a) {
  note_call(175, "other_host_op_175", keeps_log ? arg_text(a) : std::string());
  auto& over = slots.other_host_op_175;
  if (over.fn) { return over.fn(a); }
  if (over.value) return *over.value;
  return builtin_other_host_op_175(a);
}

int32_t TestHost::builtin_other_host_op_175(Object a) {
  return Host::other_host_op_175(a);
}

String TestHost::other_host_op_176() {
  note_call(176, "other_host_op_176", std::string());
  auto& over = slots.other_host_op_176;
  if (over.fn) { return over.fn(); }
  if (over.value) return *over.value;
  return builtin_other_host_op_176();
}

String TestHost::builtin_other_host_op_176() {
  return Host::other_host_op_176();
}

void TestHost::other_host_op_177() {
  note_call(177, "other_host_op_177", std::string());
  auto& over = slots.other_host_op_177;
  if (over.fn) { over.fn(); return; }
  builtin_other_host_op_177();
}

void TestHost::builtin_other_host_op_177() {
  Host::other_host_op_177();
}

bool TestHost::passkey_init() {
  note_call(178, "passkey_init", std::string());
  auto& over = slots.passkey_init;
  if (over.fn) { return over.fn(); }
  if (over.value) return *over.value;
  return builtin_passkey_init();
}

bool TestHost::builtin_passkey_init() {
  return Host::passkey_init();
}

int32_t TestHost::passkey_get(const String& request) {
  note_call(179, "passkey_get", keeps_log ? arg_text(request) : std::string());
  auto& over = slots.passkey_get;
  if (over.fn) { return over.fn(request); }
  if (over.value) return *over.value;
  return builtin_passkey_get(request);
}

int32_t TestHost::builtin_passkey_get(const String& request) {
  return Host::passkey_get(request);
}

String TestHost::passkey_result(int32_t job) {
  note_call(180, "passkey_result", keeps_log ? arg_text(job) : std::string());
  auto& over = slots.passkey_result;
  if (over.fn) { return over.fn(job); }
  if (over.value) return *over.value;
  return builtin_passkey_result(job);
}

String TestHost::builtin_passkey_result(int32_t job) {
  return Host::passkey_result(job);
}

void TestHost::passkey_free(int32_t job) {
  note_call(181, "passkey_free", keeps_log ? arg_text(job) : std::string());
  auto& over = slots.passkey_free;
  if (over.fn) { over.fn(job); return; }
  builtin_passkey_free(job);
}

void TestHost::builtin_passkey_free(int32_t job) {
  Host::passkey_free(job);
}

int32_t TestHost::pick_files(int32_t kind) {
  note_call(182, "pick_files", keeps_log ? arg_text(kind) : std::string());
  auto& over = slots.pick_files;
  if (over.fn) { return over.fn(kind); }
  if (over.value) return *over.value;
  return builtin_pick_files(kind);
}

int32_t TestHost::builtin_pick_files(int32_t kind) {
  return Host::pick_files(kind);
}

int32_t TestHost::pick_count(int32_t job) {
  note_call(183, "pick_count", keeps_log ? arg_text(job) : std::string());
  auto& over = slots.pick_count;
  if (over.fn) { return over.fn(job); }
  if (over.value) return *over.value;
  return builtin_pick_count(job);
}

int32_t TestHost::builtin_pick_count(int32_t job) {
  return Host::pick_count(job);
}

int32_t TestHost::pick_state(int32_t job) {
  note_call(184, "pick_state", keeps_log ? arg_text(job) : std::string());
  auto& over = slots.pick_state;
  if (over.fn) { return over.fn(job); }
  if (over.value) return *over.value;
  return builtin_pick_state(job);
}

int32_t TestHost::builtin_pick_state(int32_t job) {
  return Host::pick_state(job);
}

String TestHost::picked_name(int32_t job, int32_t i) {
  note_call(185, "picked_name", keeps_log ? arg_text(job) + std::string(", ") + arg_text(i) : std::string());
  auto& over = slots.picked_name;
  if (over.fn) { return over.fn(job, i); }
  if (over.value) return *over.value;
  return builtin_picked_name(job, i);
}

String TestHost::builtin_picked_name(int32_t job, int32_t i) {
  return Host::picked_name(job, i);
}

Bytes TestHost::picked_bytes(int32_t job, int32_t i) {
  note_call(186, "picked_bytes", keeps_log ? arg_text(job) + std::string(", ") + arg_text(i) : std::string());
  auto& over = slots.picked_bytes;
  if (over.fn) { return over.fn(job, i); }
  if (over.value) return *over.value;
  return builtin_picked_bytes(job, i);
}

Bytes TestHost::builtin_picked_bytes(int32_t job, int32_t i) {
  return Host::picked_bytes(job, i);
}

String TestHost::picked_path(int32_t job, int32_t i) {
  note_call(187, "picked_path", keeps_log ? arg_text(job) + std::string(", ") + arg_text(i) : std::string());
  auto& over = slots.picked_path;
  if (over.fn) { return over.fn(job, i); }
  if (over.value) return *over.value;
  return builtin_picked_path(job, i);
}

String TestHost::builtin_picked_path(int32_t job, int32_t i) {
  return Host::picked_path(job, i);
}

void TestHost::pick_free(int32_t job) {
  note_call(188, "pick_free", keeps_log ? arg_text(job) : std::string());
  auto& over = slots.pick_free;
  if (over.fn) { over.fn(job); return; }
  builtin_pick_free(job);
}

void TestHost::builtin_pick_free(int32_t job) {
  Host::pick_free(job);
}

int32_t TestHost::keep_begin(const Bytes& name, Object kind, int32_t flags) {
  note_call(189, "keep_begin", keeps_log ? arg_text(name) + std::string(", ") + arg_text(kind) + std::string(", ") + arg_text(flags) : std::string());
  auto& over = slots.keep_begin;
  if (over.fn) { return over.fn(name, kind, flags); }
  if (over.value) return *over.value;
  return builtin_keep_begin(name, kind, flags);
}

int32_t TestHost::builtin_keep_begin(const Bytes& name, Object kind, int32_t flags) {
  return Host::keep_begin(name, kind, flags);
}

bool TestHost::keep_append(int32_t job, const Bytes& bytes) {
  note_call(190, "keep_append", keeps_log ? arg_text(job) + std::string(", ") + arg_text(bytes) : std::string());
  auto& over = slots.keep_append;
  if (over.fn) { return over.fn(job, bytes); }
  if (over.value) return *over.value;
  return builtin_keep_append(job, bytes);
}

bool TestHost::builtin_keep_append(int32_t job, const Bytes& bytes) {
  return Host::keep_append(job, bytes);
}

void TestHost::keep_finish(int32_t job) {
  note_call(191, "keep_finish", keeps_log ? arg_text(job) : std::string());
  auto& over = slots.keep_finish;
  if (over.fn) { over.fn(job); return; }
  builtin_keep_finish(job);
}

void TestHost::builtin_keep_finish(int32_t job) {
  Host::keep_finish(job);
}

int32_t TestHost::keep_state(int32_t job) {
  note_call(192, "keep_state", keeps_log ? arg_text(job) : std::string());
  auto& over = slots.keep_state;
  if (over.fn) { return over.fn(job); }
  if (over.value) return *over.value;
  return builtin_keep_state(job);
}

int32_t TestHost::builtin_keep_state(int32_t job) {
  return Host::keep_state(job);
}

String TestHost::keep_path(int32_t job) {
  note_call(193, "keep_path", keeps_log ? arg_text(job) : std::string());
  auto& over = slots.keep_path;
  if (over.fn) { return over.fn(job); }
  if (over.value) return *over.value;
  return builtin_keep_path(job);
}

String TestHost::builtin_keep_path(int32_t job) {
  return Host::keep_path(job);
}

void TestHost::keep_abort(int32_t job) {
  note_call(194, "keep_abort", keeps_log ? arg_text(job) : std::string());
  auto& over = slots.keep_abort;
  if (over.fn) { over.fn(job); return; }
  builtin_keep_abort(job);
}

void TestHost::builtin_keep_abort(int32_t job) {
  Host::keep_abort(job);
}

int32_t TestHost::other_host_op_195() {
  note_call(195, "other_host_op_195", std::string());
  auto& over = slots.other_host_op_195;
  if (over.fn) { return over.fn(); }
  if (over.value) return *over.value;
  return builtin_other_host_op_195();
}

int32_t TestHost::builtin_other_host_op_195() {
  return Host::other_host_op_195();
}

void TestHost::other_host_op_196() {
  note_call(196, "other_host_op_196", std::string());
  auto& over = slots.other_host_op_196;
  if (over.fn) { over.fn(); return; }
  builtin_other_host_op_196();
}

void TestHost::builtin_other_host_op_196() {
  Host::other_host_op_196();
}

int32_t TestHost::other_host_op_197() {
  note_call(197, "other_host_op_197", std::string());
  auto& over = slots.other_host_op_197;
  if (over.fn) { return over.fn(); }
  if (over.value) return *over.value;
  return builtin_other_host_op_197();
}

int32_t TestHost::builtin_other_host_op_197() {
  return Host::other_host_op_197();
}

int32_t TestHost::other_host_op_198() {
  note_call(198, "other_host_op_198", std::string());
  auto& over = slots.other_host_op_198;
  if (over.fn) { return over.fn(); }
  if (over.value) return *over.value;
  return builtin_other_host_op_198();
}

int32_t TestHost::builtin_other_host_op_198() {
  return Host::other_host_op_198();
}

int32_t TestHost::other_host_op_199(int32_t a) {
  note_call(199, "other_host_op_199", keeps_log ? arg_text(a) : std::string());
  auto& over = slots.other_host_op_199;
  if (over.fn) { return over.fn(a); }
  if (over.value) return *over.value;
  return builtin_other_host_op_199(a);
}

int32_t TestHost::builtin_other_host_op_199(int32_t a) {
  return Host::other_host_op_199(a);
}

String TestHost::other_host_op_200(int32_t a) {
  note_call(200, "other_host_op_200", keeps_log ? arg_text(a) : std::string());
  auto& over = slots.other_host_op_200;
  if (over.fn) { return over.fn(a); }
  if (over.value) return *over.value;
  return builtin_other_host_op_200(a);
}

String TestHost::builtin_other_host_op_200(int32_t a) {
  return Host::other_host_op_200(a);
}

void TestHost::other_host_op_201(int32_t a) {
  note_call(201, "other_host_op_201", keeps_log ? arg_text(a) : std::string());
  auto& over = slots.other_host_op_201;
  if (over.fn) { over.fn(a); return; }
  builtin_other_host_op_201(a);
}

void TestHost::builtin_other_host_op_201(int32_t a) {
  Host::other_host_op_201(a);
}

int32_t TestHost::other_host_op_202(Object a) {
  note_call(202, "other_host_op_202", keeps_log ? arg_text(a) : std::string());
  auto& over = slots.other_host_op_202;
  if (over.fn) { return over.fn(a); }
  if (over.value) return *over.value;
  return builtin_other_host_op_202(a);
}

int32_t TestHost::builtin_other_host_op_202(Object a) {
  return Host::other_host_op_202(a);
}

bool TestHost::code_page_known(const String& name) {
  note_call(203, "code_page_known", keeps_log ? arg_text(name) : std::string());
  auto& over = slots.code_page_known;
  if (over.fn) { return over.fn(name); }
  if (over.value) return *over.value;
  return builtin_code_page_known(name);
}

bool TestHost::builtin_code_page_known(const String& name) {
  return Host::code_page_known(name);
}

String TestHost::decode_code_page(const Bytes& bytes, const String& name) {
  note_call(204, "decode_code_page", keeps_log ? arg_text(bytes) + std::string(", ") + arg_text(name) : std::string());
  auto& over = slots.decode_code_page;
  if (over.fn) { return over.fn(bytes, name); }
  if (over.value) return *over.value;
  return builtin_decode_code_page(bytes, name);
}

String TestHost::builtin_decode_code_page(const Bytes& bytes, const String& name) {
  return Host::decode_code_page(bytes, name);
}

int32_t TestHost::other_host_op_205(Object a, Object b) {
  note_call(205, "other_host_op_205", keeps_log ? arg_text(a) + std::string(", ") + arg_text(b) : std::string());
  auto& over = slots.other_host_op_205;
  if (over.fn) { return over.fn(a, b); }
  if (over.value) return *over.value;
  return builtin_other_host_op_205(a, b);
}

int32_t TestHost::builtin_other_host_op_205(Object a, Object b) {
  return Host::other_host_op_205(a, b);
}

int32_t TestHost::other_host_op_206(int32_t a) {
  note_call(206, "other_host_op_206", keeps_log ? arg_text(a) : std::string());
  auto& over = slots.other_host_op_206;
  if (over.fn) { return over.fn(a); }
  if (over.value) return *over.value;
  return builtin_other_host_op_206(a);
}

int32_t TestHost::builtin_other_host_op_206(int32_t a) {
  return Host::other_host_op_206(a);
}

Bytes TestHost::other_host_op_207(int32_t a) {
  note_call(207, "other_host_op_207", keeps_log ? arg_text(a) : std::string());
  auto& over = slots.other_host_op_207;
  if (over.fn) { return over.fn(a); }
  if (over.value) return *over.value;
  return builtin_other_host_op_207(a);
}

Bytes TestHost::builtin_other_host_op_207(int32_t a) {
  return Host::other_host_op_207(a);
}

void TestHost::show_toast(Object key, const Bytes& title, const Bytes& body, const Bytes& action, const Bytes& image) {
  note_call(208, "show_toast", keeps_log ? arg_text(key) + std::string(", ") + arg_text(title) + std::string(", ") + arg_text(body) + std::string(", ") + arg_text(action) + std::string(", ") + arg_text(image) : std::string());
  auto& over = slots.show_toast;
  if (over.fn) { over.fn(key, title, body, action, image); return; }
  builtin_show_toast(key, title, body, action, image);
}

void TestHost::builtin_show_toast(Object key, const Bytes& title, const Bytes& body, const Bytes& action, const Bytes& image) {
  Host::show_toast(key, title, body, action, image);
}

void TestHost::add_damage(double x, double y, double w, double h) {
  note_call(209, "add_damage", keeps_log ? arg_text(x) + std::string(", ") + arg_text(y) + std::string(", ") + arg_text(w) + std::string(", ") + arg_text(h) : std::string());
  auto& over = slots.add_damage;
  if (over.fn) { over.fn(x, y, w, h); return; }
  builtin_add_damage(x, y, w, h);
}

void TestHost::builtin_add_damage(double x, double y, double w, double h) {
  Host::add_damage(x, y, w, h);
}

int32_t TestHost::other_host_op_210(Object a) {
  note_call(210, "other_host_op_210", keeps_log ? arg_text(a) : std::string());
  auto& over = slots.other_host_op_210;
  if (over.fn) { return over.fn(a); }
  if (over.value) return *over.value;
  return builtin_other_host_op_210(a);
}

int32_t TestHost::builtin_other_host_op_210(Object a) {
  return Host::other_host_op_210(a);
}

bool TestHost::other_host_op_211() {
  note_call(211, "other_host_op_211", std::string());
  auto& over = slots.other_host_op_211;
  if (over.fn) { return over.fn(); }
  if (over.value) return *over.value;
  return builtin_other_host_op_211();
}

bool TestHost::builtin_other_host_op_211() {
  return Host::other_host_op_211();
}

void TestHost::set_notification_identity(const Bytes& icon) {
  note_call(212, "set_notification_identity", keeps_log ? arg_text(icon) : std::string());
  auto& over = slots.set_notification_identity;
  if (over.fn) { over.fn(icon); return; }
  builtin_set_notification_identity(icon);
}

void TestHost::builtin_set_notification_identity(const Bytes& icon) {
  Host::set_notification_identity(icon);
}

int32_t TestHost::notifications(int32_t op) {
  note_call(213, "notifications", keeps_log ? arg_text(op) : std::string());
  auto& over = slots.notifications;
  if (over.fn) { return over.fn(op); }
  if (over.value) return *over.value;
  return builtin_notifications(op);
}

int32_t TestHost::builtin_notifications(int32_t op) {
  return Host::notifications(op);
}

String TestHost::take_toast_activation(int32_t id) {
  note_call(214, "take_toast_activation", keeps_log ? arg_text(id) : std::string());
  auto& over = slots.take_toast_activation;
  if (over.fn) { return over.fn(id); }
  if (over.value) return *over.value;
  return builtin_take_toast_activation(id);
}

String TestHost::builtin_take_toast_activation(int32_t id) {
  return Host::take_toast_activation(id);
}

bool TestHost::sound_mode() {
  note_call(215, "sound_mode", std::string());
  auto& over = slots.sound_mode;
  if (over.fn) { return over.fn(); }
  if (over.value) return *over.value;
  return builtin_sound_mode();
}

bool TestHost::builtin_sound_mode() {
  return Host::sound_mode();
}

void TestHost::stream_push_sound(int32_t stream, const Bytes& pcm) {
  note_call(216, "stream_push_sound", keeps_log ? arg_text(stream) + std::string(", ") + arg_text(pcm) : std::string());
  auto& over = slots.stream_push_sound;
  if (over.fn) { over.fn(stream, pcm); return; }
  builtin_stream_push_sound(stream, pcm);
}

void TestHost::builtin_stream_push_sound(int32_t stream, const Bytes& pcm) {
  Host::stream_push_sound(stream, pcm);
}

double TestHost::stream_sound_played_ms(int32_t stream) {
  note_call(217, "stream_sound_played_ms", keeps_log ? arg_text(stream) : std::string());
  auto& over = slots.stream_sound_played_ms;
  if (over.fn) { return over.fn(stream); }
  if (over.value) return *over.value;
  return builtin_stream_sound_played_ms(stream);
}

double TestHost::builtin_stream_sound_played_ms(int32_t stream) {
  return Host::stream_sound_played_ms(stream);
}

double TestHost::stream_sound_queued_ms(int32_t stream) {
  note_call(218, "stream_sound_queued_ms", keeps_log ? arg_text(stream) : std::string());
  auto& over = slots.stream_sound_queued_ms;
  if (over.fn) { return over.fn(stream); }
  if (over.value) return *over.value;
  return builtin_stream_sound_queued_ms(stream);
}

double TestHost::builtin_stream_sound_queued_ms(int32_t stream) {
  return Host::stream_sound_queued_ms(stream);
}

double TestHost::stream_sound_reserve_ms(int32_t stream) {
  note_call(219, "stream_sound_reserve_ms", keeps_log ? arg_text(stream) : std::string());
  auto& over = slots.stream_sound_reserve_ms;
  if (over.fn) { return over.fn(stream); }
  if (over.value) return *over.value;
  return builtin_stream_sound_reserve_ms(stream);
}

double TestHost::builtin_stream_sound_reserve_ms(int32_t stream) {
  return Host::stream_sound_reserve_ms(stream);
}

void TestHost::stream_set_rate(int32_t stream, double rate) {
  note_call(220, "stream_set_rate", keeps_log ? arg_text(stream) + std::string(", ") + arg_text(rate) : std::string());
  auto& over = slots.stream_set_rate;
  if (over.fn) { over.fn(stream, rate); return; }
  builtin_stream_set_rate(stream, rate);
}

void TestHost::builtin_stream_set_rate(int32_t stream, double rate) {
  Host::stream_set_rate(stream, rate);
}

bool TestHost::stream_push_decode_only(int32_t stream, const Bytes& sample, bool key, double time, bool show) {
  note_call(221, "stream_push_decode_only", keeps_log ? arg_text(stream) + std::string(", ") + arg_text(sample) + std::string(", ") + arg_text(key) + std::string(", ") + arg_text(time) + std::string(", ") + arg_text(show) : std::string());
  auto& over = slots.stream_push_decode_only;
  if (over.fn) { return over.fn(stream, sample, key, time, show); }
  if (over.value) return *over.value;
  return builtin_stream_push_decode_only(stream, sample, key, time, show);
}

bool TestHost::builtin_stream_push_decode_only(int32_t stream, const Bytes& sample, bool key, double time, bool show) {
  return Host::stream_push_decode_only(stream, sample, key, time, show);
}

void TestHost::stream_hold(int32_t stream, bool hold) {
  note_call(222, "stream_hold", keeps_log ? arg_text(stream) + std::string(", ") + arg_text(hold) : std::string());
  auto& over = slots.stream_hold;
  if (over.fn) { over.fn(stream, hold); return; }
  builtin_stream_hold(stream, hold);
}

void TestHost::builtin_stream_hold(int32_t stream, bool hold) {
  Host::stream_hold(stream, hold);
}

int32_t TestHost::video_layer_kind() {
  note_call(223, "video_layer_kind", std::string());
  auto& over = slots.video_layer_kind;
  if (over.fn) { return over.fn(); }
  if (over.value) return *over.value;
  return builtin_video_layer_kind();
}

int32_t TestHost::builtin_video_layer_kind() {
  return Host::video_layer_kind();
}

void TestHost::stream_place(int32_t stream, const Bytes& key, double x, double y, double w, double h) {
  note_call(224, "stream_place", keeps_log ? arg_text(stream) + std::string(", ") + arg_text(key) + std::string(", ") + arg_text(x) + std::string(", ") + arg_text(y) + std::string(", ") + arg_text(w) + std::string(", ") + arg_text(h) : std::string());
  auto& over = slots.stream_place;
  if (over.fn) { over.fn(stream, key, x, y, w, h); return; }
  builtin_stream_place(stream, key, x, y, w, h);
}

void TestHost::builtin_stream_place(int32_t stream, const Bytes& key, double x, double y, double w, double h) {
  Host::stream_place(stream, key, x, y, w, h);
}

void TestHost::stream_place_lazy(int32_t stream, Object b, const KeyMaker& make_key, double x, double y, double w, double h) {
  note_call(225, "stream_place_lazy", keeps_log ? arg_text(stream) + std::string(", ") + arg_text(b) + std::string(", ") + arg_text(make_key) + std::string(", ") + arg_text(x) + std::string(", ") + arg_text(y) + std::string(", ") + arg_text(w) + std::string(", ") + arg_text(h) : std::string());
  auto& over = slots.stream_place_lazy;
  if (over.fn) { over.fn(stream, b, make_key, x, y, w, h); return; }
  builtin_stream_place_lazy(stream, b, make_key, x, y, w, h);
}

void TestHost::builtin_stream_place_lazy(int32_t stream, Object b, const KeyMaker& make_key, double x, double y, double w, double h) {
  Host::stream_place_lazy(stream, b, make_key, x, y, w, h);
}

void TestHost::stream_set_crop(int32_t stream, double a, double b, bool flag) {
  note_call(226, "stream_set_crop", keeps_log ? arg_text(stream) + std::string(", ") + arg_text(a) + std::string(", ") + arg_text(b) + std::string(", ") + arg_text(flag) : std::string());
  auto& over = slots.stream_set_crop;
  if (over.fn) { over.fn(stream, a, b, flag); return; }
  builtin_stream_set_crop(stream, a, b, flag);
}

void TestHost::builtin_stream_set_crop(int32_t stream, double a, double b, bool flag) {
  Host::stream_set_crop(stream, a, b, flag);
}

void TestHost::stream_decoder_roles(int32_t stream, double key, double value, int32_t flags) {
  note_call(227, "stream_decoder_roles", keeps_log ? arg_text(stream) + std::string(", ") + arg_text(key) + std::string(", ") + arg_text(value) + std::string(", ") + arg_text(flags) : std::string());
  auto& over = slots.stream_decoder_roles;
  if (over.fn) { over.fn(stream, key, value, flags); return; }
  builtin_stream_decoder_roles(stream, key, value, flags);
}

void TestHost::builtin_stream_decoder_roles(int32_t stream, double key, double value, int32_t flags) {
  Host::stream_decoder_roles(stream, key, value, flags);
}

bool TestHost::decodes_h265() {
  note_call(228, "decodes_h265", std::string());
  auto& over = slots.decodes_h265;
  if (over.fn) { return over.fn(); }
  if (over.value) return *over.value;
  return builtin_decodes_h265();
}

bool TestHost::builtin_decodes_h265() {
  return Host::decodes_h265();
}

void TestHost::stream_push_h265(int32_t stream, const Bytes& record, int32_t width, int32_t height) {
  note_call(229, "stream_push_h265", keeps_log ? arg_text(stream) + std::string(", ") + arg_text(record) + std::string(", ") + arg_text(width) + std::string(", ") + arg_text(height) : std::string());
  auto& over = slots.stream_push_h265;
  if (over.fn) { over.fn(stream, record, width, height); return; }
  builtin_stream_push_h265(stream, record, width, height);
}

void TestHost::builtin_stream_push_h265(int32_t stream, const Bytes& record, int32_t width, int32_t height) {
  Host::stream_push_h265(stream, record, width, height);
}

bool TestHost::decodes_av1() {
  note_call(230, "decodes_av1", std::string());
  auto& over = slots.decodes_av1;
  if (over.fn) { return over.fn(); }
  if (over.value) return *over.value;
  return builtin_decodes_av1();
}

bool TestHost::builtin_decodes_av1() {
  return Host::decodes_av1();
}

void TestHost::stream_push_av1(int32_t stream, const Bytes& record, int32_t width, int32_t height) {
  note_call(231, "stream_push_av1", keeps_log ? arg_text(stream) + std::string(", ") + arg_text(record) + std::string(", ") + arg_text(width) + std::string(", ") + arg_text(height) : std::string());
  auto& over = slots.stream_push_av1;
  if (over.fn) { over.fn(stream, record, width, height); return; }
  builtin_stream_push_av1(stream, record, width, height);
}

void TestHost::builtin_stream_push_av1(int32_t stream, const Bytes& record, int32_t width, int32_t height) {
  Host::stream_push_av1(stream, record, width, height);
}

int32_t TestHost::create_stream() {
  note_call(232, "create_stream", std::string());
  auto& over = slots.create_stream;
  if (over.fn) { return over.fn(); }
  if (over.value) return *over.value;
  return builtin_create_stream();
}

int32_t TestHost::builtin_create_stream() {
  return Host::create_stream();
}

void TestHost::stream_push_h264(int32_t stream, const Bytes& record, int32_t width, int32_t height) {
  note_call(233, "stream_push_h264", keeps_log ? arg_text(stream) + std::string(", ") + arg_text(record) + std::string(", ") + arg_text(width) + std::string(", ") + arg_text(height) : std::string());
  auto& over = slots.stream_push_h264;
  if (over.fn) { over.fn(stream, record, width, height); return; }
  builtin_stream_push_h264(stream, record, width, height);
}

void TestHost::builtin_stream_push_h264(int32_t stream, const Bytes& record, int32_t width, int32_t height) {
  Host::stream_push_h264(stream, record, width, height);
}

void TestHost::stream_push_frame(int32_t stream, const Bytes& sample, bool key, double time) {
  note_call(234, "stream_push_frame", keeps_log ? arg_text(stream) + std::string(", ") + arg_text(sample) + std::string(", ") + arg_text(key) + std::string(", ") + arg_text(time) : std::string());
  auto& over = slots.stream_push_frame;
  if (over.fn) { over.fn(stream, sample, key, time); return; }
  builtin_stream_push_frame(stream, sample, key, time);
}

void TestHost::builtin_stream_push_frame(int32_t stream, const Bytes& sample, bool key, double time) {
  Host::stream_push_frame(stream, sample, key, time);
}

void TestHost::stream_push_at(int32_t stream, const Bytes& data, double time) {
  note_call(235, "stream_push_at", keeps_log ? arg_text(stream) + std::string(", ") + arg_text(data) + std::string(", ") + arg_text(time) : std::string());
  auto& over = slots.stream_push_at;
  if (over.fn) { over.fn(stream, data, time); return; }
  builtin_stream_push_at(stream, data, time);
}

void TestHost::builtin_stream_push_at(int32_t stream, const Bytes& data, double time) {
  Host::stream_push_at(stream, data, time);
}

String TestHost::stream_take_message(int32_t stream) {
  note_call(236, "stream_take_message", keeps_log ? arg_text(stream) : std::string());
  auto& over = slots.stream_take_message;
  if (over.fn) { return over.fn(stream); }
  if (over.value) return *over.value;
  return builtin_stream_take_message(stream);
}

String TestHost::builtin_stream_take_message(int32_t stream) {
  return Host::stream_take_message(stream);
}

void TestHost::stream_present(int32_t stream, double time) {
  note_call(237, "stream_present", keeps_log ? arg_text(stream) + std::string(", ") + arg_text(time) : std::string());
  auto& over = slots.stream_present;
  if (over.fn) { over.fn(stream, time); return; }
  builtin_stream_present(stream, time);
}

void TestHost::builtin_stream_present(int32_t stream, double time) {
  Host::stream_present(stream, time);
}

void TestHost::close_stream(int32_t stream) {
  note_call(238, "close_stream", keeps_log ? arg_text(stream) : std::string());
  auto& over = slots.close_stream;
  if (over.fn) { over.fn(stream); return; }
  builtin_close_stream(stream);
}

void TestHost::builtin_close_stream(int32_t stream) {
  Host::close_stream(stream);
}

bool TestHost::decodes_h264() {
  note_call(239, "decodes_h264", std::string());
  auto& over = slots.decodes_h264;
  if (over.fn) { return over.fn(); }
  if (over.value) return *over.value;
  return builtin_decodes_h264();
}

bool TestHost::builtin_decodes_h264() {
  return Host::decodes_h264();
}

bool TestHost::takes_feed() {
  note_call(240, "takes_feed", std::string());
  auto& over = slots.takes_feed;
  if (over.fn) { return over.fn(); }
  if (over.value) return *over.value;
  return builtin_takes_feed();
}

bool TestHost::builtin_takes_feed() {
  return Host::takes_feed();
}

void TestHost::stream_set_meta(int32_t stream, const Bytes& a, const Bytes& b) {
  note_call(241, "stream_set_meta", keeps_log ? arg_text(stream) + std::string(", ") + arg_text(a) + std::string(", ") + arg_text(b) : std::string());
  auto& over = slots.stream_set_meta;
  if (over.fn) { over.fn(stream, a, b); return; }
  builtin_stream_set_meta(stream, a, b);
}

void TestHost::builtin_stream_set_meta(int32_t stream, const Bytes& a, const Bytes& b) {
  Host::stream_set_meta(stream, a, b);
}

int32_t TestHost::paste_begin() {
  note_call(242, "paste_begin", std::string());
  auto& over = slots.paste_begin;
  if (over.fn) { return over.fn(); }
  if (over.value) return *over.value;
  return builtin_paste_begin();
}

int32_t TestHost::builtin_paste_begin() {
  return Host::paste_begin();
}

int32_t TestHost::paste_ready(int32_t snap) {
  note_call(243, "paste_ready", keeps_log ? arg_text(snap) : std::string());
  auto& over = slots.paste_ready;
  if (over.fn) { return over.fn(snap); }
  if (over.value) return *over.value;
  return builtin_paste_ready(snap);
}

int32_t TestHost::builtin_paste_ready(int32_t snap) {
  return Host::paste_ready(snap);
}

int32_t TestHost::paste_picture_state(int32_t snap) {
  note_call(244, "paste_picture_state", keeps_log ? arg_text(snap) : std::string());
  auto& over = slots.paste_picture_state;
  if (over.fn) { return over.fn(snap); }
  if (over.value) return *over.value;
  return builtin_paste_picture_state(snap);
}

int32_t TestHost::builtin_paste_picture_state(int32_t snap) {
  return Host::paste_picture_state(snap);
}

int32_t TestHost::other_host_op_245(int32_t a, int32_t b) {
  note_call(245, "other_host_op_245", keeps_log ? arg_text(a) + std::string(", ") + arg_text(b) : std::string());
  auto& over = slots.other_host_op_245;
  if (over.fn) { return over.fn(a, b); }
  if (over.value) return *over.value;
  return builtin_other_host_op_245(a, b);
}

int32_t TestHost::builtin_other_host_op_245(int32_t a, int32_t b) {
  return Host::other_host_op_245(a, b);
}

void TestHost::other_host_op_246(int32_t a, Object b) {
  note_call(246, "other_host_op_246", keeps_log ? arg_text(a) + std::string(", ") + arg_text(b) : std::string());
  auto& over = slots.other_host_op_246;
  if (over.fn) { over.fn(a, b); return; }
  builtin_other_host_op_246(a, b);
}

void TestHost::builtin_other_host_op_246(int32_t a, Object b) {
  Host::other_host_op_246(a, b);
}

void TestHost::other_host_op_247(int32_t a, int32_t b, int32_t c, int32_t d, int32_t e) {
  note_call(247, "other_host_op_247", keeps_log ? arg_text(a) + std::string(", ") + arg_text(b) + std::string(", ") + arg_text(c) + std::string(", ") + arg_text(d) + std::string(", ") + arg_text(e) : std::string());
  auto& over = slots.other_host_op_247;
  if (over.fn) { over.fn(a, b, c, d, e); return; }
  builtin_other_host_op_247(a, b, c, d, e);
}

void TestHost::builtin_other_host_op_247(int32_t a, int32_t b, int32_t c, int32_t d, int32_t e) {
  Host::other_host_op_247(a, b, c, d, e);
}

Bytes TestHost::terminal_bytes(int32_t id, bool full) {
  note_call(248, "terminal_bytes", keeps_log ? arg_text(id) + std::string(", ") + arg_text(full) : std::string());
  auto& over = slots.terminal_bytes;
  if (over.fn) { return over.fn(id, full); }
  if (over.value) return *over.value;
  return builtin_terminal_bytes(id, full);
}

Bytes TestHost::builtin_terminal_bytes(int32_t id, bool full) {
  return Host::terminal_bytes(id, full);
}

int32_t TestHost::other_host_op_249(int32_t a) {
  note_call(249, "other_host_op_249", keeps_log ? arg_text(a) : std::string());
  auto& over = slots.other_host_op_249;
  if (over.fn) { return over.fn(a); }
  if (over.value) return *over.value;
  return builtin_other_host_op_249(a);
}

int32_t TestHost::builtin_other_host_op_249(int32_t a) {
  return Host::other_host_op_249(a);
}

void TestHost::other_host_op_250(int32_t a, int32_t b, int32_t c) {
  note_call(250, "other_host_op_250", keeps_log ? arg_text(a) + std::string(", ") + arg_text(b) + std::string(", ") + arg_text(c) : std::string());
  auto& over = slots.other_host_op_250;
  if (over.fn) { over.fn(a, b, c); return; }
  builtin_other_host_op_250(a, b, c);
}

void TestHost::builtin_other_host_op_250(int32_t a, int32_t b, int32_t c) {
  Host::other_host_op_250(a, b, c);
}

int32_t TestHost::other_host_op_251(int32_t a, int32_t b, int32_t c, int32_t d, int32_t e, int32_t f) {
  note_call(251, "other_host_op_251", keeps_log ? arg_text(a) + std::string(", ") + arg_text(b) + std::string(", ") + arg_text(c) + std::string(", ") + arg_text(d) + std::string(", ") + arg_text(e) + std::string(", ") + arg_text(f) : std::string());
  auto& over = slots.other_host_op_251;
  if (over.fn) { return over.fn(a, b, c, d, e, f); }
  if (over.value) return *over.value;
  return builtin_other_host_op_251(a, b, c, d, e, f);
}

int32_t TestHost::builtin_other_host_op_251(int32_t a, int32_t b, int32_t c, int32_t d, int32_t e, int32_t f) {
  return Host::other_host_op_251(a, b, c, d, e, f);
}

String TestHost::other_host_op_252(int32_t a, int32_t b) {
  note_call(252, "other_host_op_252", keeps_log ? arg_text(a) + std::string(", ") + arg_text(b) : std::string());
  auto& over = slots.other_host_op_252;
  if (over.fn) { return over.fn(a, b); }
  if (over.value) return *over.value;
  return builtin_other_host_op_252(a, b);
}

String TestHost::builtin_other_host_op_252(int32_t a, int32_t b) {
  return Host::other_host_op_252(a, b);
}

Bytes TestHost::other_host_op_253(int32_t a, int32_t b, int32_t c, int32_t d, int32_t e, int32_t f, int32_t g, int32_t h, int32_t i, int32_t j) {
  note_call(253, "other_host_op_253", keeps_log ? arg_text(a) + std::string(", ") + arg_text(b) + std::string(", ") + arg_text(c) + std::string(", ") + arg_text(d) + std::string(", ") + arg_text(e) + std::string(", ") + arg_text(f) + std::string(", ") + arg_text(g) + std::string(", ") + arg_text(h) + std::string(", ") + arg_text(i) + std::string(", ") + arg_text(j) : std::string());
  auto& over = slots.other_host_op_253;
  if (over.fn) { return over.fn(a, b, c, d, e, f, g, h, i, j); }
  if (over.value) return *over.value;
  return builtin_other_host_op_253(a, b, c, d, e, f, g, h, i, j);
}

Bytes TestHost::builtin_other_host_op_253(int32_t a, int32_t b, int32_t c, int32_t d, int32_t e, int32_t f, int32_t g, int32_t h, int32_t i, int32_t j) {
  return Host::other_host_op_253(a, b, c, d, e, f, g, h, i, j);
}

void TestHost::other_host_op_254(int32_t a) {
  note_call(254, "other_host_op_254", keeps_log ? arg_text(a) : std::string());
  auto& over = slots.other_host_op_254;
  if (over.fn) { over.fn(a); return; }
  builtin_other_host_op_254(a);
}

void TestHost::builtin_other_host_op_254(int32_t a) {
  Host::other_host_op_254(a);
}

String TestHost::paste_text(int32_t snap) {
  note_call(255, "paste_text", keeps_log ? arg_text(snap) : std::string());
  auto& over = slots.paste_text;
  if (over.fn) { return over.fn(snap); }
  if (over.value) return *over.value;
  return builtin_paste_text(snap);
}

String TestHost::builtin_paste_text(int32_t snap) {
  return Host::paste_text(snap);
}

Bytes TestHost::paste_png(int32_t snap) {
  note_call(256, "paste_png", keeps_log ? arg_text(snap) : std::string());
  auto& over = slots.paste_png;
  if (over.fn) { return over.fn(snap); }
  if (over.value) return *over.value;
  return builtin_paste_png(snap);
}

Bytes TestHost::builtin_paste_png(int32_t snap) {
  return Host::paste_png(snap);
}

int32_t TestHost::paste_file_count(int32_t snap) {
  note_call(257, "paste_file_count", keeps_log ? arg_text(snap) : std::string());
  auto& over = slots.paste_file_count;
  if (over.fn) { return over.fn(snap); }
  if (over.value) return *over.value;
  return builtin_paste_file_count(snap);
}

int32_t TestHost::builtin_paste_file_count(int32_t snap) {
  return Host::paste_file_count(snap);
}

String TestHost::paste_file_name(int32_t snap, int32_t i) {
  note_call(258, "paste_file_name", keeps_log ? arg_text(snap) + std::string(", ") + arg_text(i) : std::string());
  auto& over = slots.paste_file_name;
  if (over.fn) { return over.fn(snap, i); }
  if (over.value) return *over.value;
  return builtin_paste_file_name(snap, i);
}

String TestHost::builtin_paste_file_name(int32_t snap, int32_t i) {
  return Host::paste_file_name(snap, i);
}

Bytes TestHost::paste_file_bytes(int32_t snap, int32_t i) {
  note_call(259, "paste_file_bytes", keeps_log ? arg_text(snap) + std::string(", ") + arg_text(i) : std::string());
  auto& over = slots.paste_file_bytes;
  if (over.fn) { return over.fn(snap, i); }
  if (over.value) return *over.value;
  return builtin_paste_file_bytes(snap, i);
}

Bytes TestHost::builtin_paste_file_bytes(int32_t snap, int32_t i) {
  return Host::paste_file_bytes(snap, i);
}

void TestHost::paste_free(int32_t snap) {
  note_call(260, "paste_free", keeps_log ? arg_text(snap) : std::string());
  auto& over = slots.paste_free;
  if (over.fn) { over.fn(snap); return; }
  builtin_paste_free(snap);
}

void TestHost::builtin_paste_free(int32_t snap) {
  Host::paste_free(snap);
}

void TestHost::copy_png_or_text(const String& text, const Bytes& png, Object extra) {
  note_call(261, "copy_png_or_text", keeps_log ? arg_text(text) + std::string(", ") + arg_text(png) + std::string(", ") + arg_text(extra) : std::string());
  auto& over = slots.copy_png_or_text;
  if (over.fn) { over.fn(text, png, extra); return; }
  builtin_copy_png_or_text(text, png, extra);
}

void TestHost::builtin_copy_png_or_text(const String& text, const Bytes& png, Object extra) {
  Host::copy_png_or_text(text, png, extra);
}

bool TestHost::can_copy() {
  note_call(262, "can_copy", std::string());
  auto& over = slots.can_copy;
  if (over.fn) { return over.fn(); }
  if (over.value) return *over.value;
  return builtin_can_copy();
}

bool TestHost::builtin_can_copy() {
  return Host::can_copy();
}

void TestHost::capture_chords(bool on) {
  note_call(263, "capture_chords", keeps_log ? arg_text(on) : std::string());
  auto& over = slots.capture_chords;
  if (over.fn) { over.fn(on); return; }
  builtin_capture_chords(on);
}

void TestHost::builtin_capture_chords(bool on) {
  Host::capture_chords(on);
}

double TestHost::device_measure() {
  note_call(264, "device_measure", std::string());
  auto& over = slots.device_measure;
  if (over.fn) { return over.fn(); }
  if (over.value) return *over.value;
  return builtin_device_measure();
}

double TestHost::builtin_device_measure() {
  return Host::device_measure();
}

void TestHost::keep_awake(bool on) {
  note_call(265, "keep_awake", keeps_log ? arg_text(on) : std::string());
  auto& over = slots.keep_awake;
  if (over.fn) { over.fn(on); return; }
  builtin_keep_awake(on);
}

void TestHost::builtin_keep_awake(bool on) {
  Host::keep_awake(on);
}

void TestHost::set_selection_menu(int32_t kind) {
  note_call(266, "set_selection_menu", keeps_log ? arg_text(kind) : std::string());
  auto& over = slots.set_selection_menu;
  if (over.fn) { over.fn(kind); return; }
  builtin_set_selection_menu(kind);
}

void TestHost::builtin_set_selection_menu(int32_t kind) {
  Host::set_selection_menu(kind);
}

void TestHost::set_ime_mode(int32_t mode) {
  note_call(267, "set_ime_mode", keeps_log ? arg_text(mode) : std::string());
  auto& over = slots.set_ime_mode;
  if (over.fn) { over.fn(mode); return; }
  builtin_set_ime_mode(mode);
}

void TestHost::builtin_set_ime_mode(int32_t mode) {
  Host::set_ime_mode(mode);
}

int32_t TestHost::other_host_op_268(Object a, Object b) {
  note_call(268, "other_host_op_268", keeps_log ? arg_text(a) + std::string(", ") + arg_text(b) : std::string());
  auto& over = slots.other_host_op_268;
  if (over.fn) { return over.fn(a, b); }
  if (over.value) return *over.value;
  return builtin_other_host_op_268(a, b);
}

int32_t TestHost::builtin_other_host_op_268(Object a, Object b) {
  return Host::other_host_op_268(a, b);
}

int32_t TestHost::other_host_op_269(int32_t a) {
  note_call(269, "other_host_op_269", keeps_log ? arg_text(a) : std::string());
  auto& over = slots.other_host_op_269;
  if (over.fn) { return over.fn(a); }
  if (over.value) return *over.value;
  return builtin_other_host_op_269(a);
}

int32_t TestHost::builtin_other_host_op_269(int32_t a) {
  return Host::other_host_op_269(a);
}

String TestHost::other_host_op_270(int32_t a) {
  note_call(270, "other_host_op_270", keeps_log ? arg_text(a) : std::string());
  auto& over = slots.other_host_op_270;
  if (over.fn) { return over.fn(a); }
  if (over.value) return *over.value;
  return builtin_other_host_op_270(a);
}

String TestHost::builtin_other_host_op_270(int32_t a) {
  return Host::other_host_op_270(a);
}

void TestHost::other_host_op_271(int32_t a) {
  note_call(271, "other_host_op_271", keeps_log ? arg_text(a) : std::string());
  auto& over = slots.other_host_op_271;
  if (over.fn) { over.fn(a); return; }
  builtin_other_host_op_271(a);
}

void TestHost::builtin_other_host_op_271(int32_t a) {
  Host::other_host_op_271(a);
}

int32_t TestHost::autospace_mode() {
  note_call(272, "autospace_mode", std::string());
  auto& over = slots.autospace_mode;
  if (over.fn) { return over.fn(); }
  if (over.value) return *over.value;
  return builtin_autospace_mode();
}

int32_t TestHost::builtin_autospace_mode() {
  return Host::autospace_mode();
}

void TestHost::set_window_title(int32_t window, const String& title) {
  note_call(273, "set_window_title", keeps_log ? arg_text(window) + std::string(", ") + arg_text(title) : std::string());
  auto& over = slots.set_window_title;
  if (over.fn) { over.fn(window, title); return; }
  builtin_set_window_title(window, title);
}

void TestHost::builtin_set_window_title(int32_t window, const String& title) {
  Host::set_window_title(window, title);
}

bool TestHost::autostart_enabled() {
  note_call(274, "autostart_enabled", std::string());
  auto& over = slots.autostart_enabled;
  if (over.fn) { return over.fn(); }
  if (over.value) return *over.value;
  return builtin_autostart_enabled();
}

bool TestHost::builtin_autostart_enabled() {
  return Host::autostart_enabled();
}

bool TestHost::set_autostart(bool on) {
  note_call(275, "set_autostart", keeps_log ? arg_text(on) : std::string());
  auto& over = slots.set_autostart;
  if (over.fn) { return over.fn(on); }
  if (over.value) return *over.value;
  return builtin_set_autostart(on);
}

bool TestHost::builtin_set_autostart(bool on) {
  return Host::set_autostart(on);
}

bool TestHost::register_hotkey(const String& id, const String& accelerator) {
  note_call(276, "register_hotkey", keeps_log ? arg_text(id) + std::string(", ") + arg_text(accelerator) : std::string());
  auto& over = slots.register_hotkey;
  if (over.fn) { return over.fn(id, accelerator); }
  if (over.value) return *over.value;
  return builtin_register_hotkey(id, accelerator);
}

bool TestHost::builtin_register_hotkey(const String& id, const String& accelerator) {
  return Host::register_hotkey(id, accelerator);
}

void TestHost::unregister_hotkey(const String& id) {
  note_call(277, "unregister_hotkey", keeps_log ? arg_text(id) : std::string());
  auto& over = slots.unregister_hotkey;
  if (over.fn) { over.fn(id); return; }
  builtin_unregister_hotkey(id);
}

void TestHost::builtin_unregister_hotkey(const String& id) {
  Host::unregister_hotkey(id);
}

void TestHost::set_pointer_lock(bool on) {
  note_call(278, "set_pointer_lock", keeps_log ? arg_text(on) : std::string());
  auto& over = slots.set_pointer_lock;
  if (over.fn) { over.fn(on); return; }
  builtin_set_pointer_lock(on);
}

void TestHost::builtin_set_pointer_lock(bool on) {
  Host::set_pointer_lock(on);
}

bool TestHost::pointer_locked() {
  note_call(279, "pointer_locked", std::string());
  auto& over = slots.pointer_locked;
  if (over.fn) { return over.fn(); }
  if (over.value) return *over.value;
  return builtin_pointer_locked();
}

bool TestHost::builtin_pointer_locked() {
  return Host::pointer_locked();
}

void TestHost::take_pointer_delta(std::span<double> out) {
  note_call(280, "take_pointer_delta", keeps_log ? arg_text(out) : std::string());
  auto& over = slots.take_pointer_delta;
  if (over.fn) { over.fn(out); return; }
  builtin_take_pointer_delta(out);
}

void TestHost::builtin_take_pointer_delta(std::span<double> out) {
  Host::take_pointer_delta(out);
}

int32_t TestHost::gamepads(std::span<double> out) {
  note_call(281, "gamepads", keeps_log ? arg_text(out) : std::string());
  auto& over = slots.gamepads;
  if (over.fn) { return over.fn(out); }
  if (over.value) return *over.value;
  return builtin_gamepads(out);
}

int32_t TestHost::builtin_gamepads(std::span<double> out) {
  return Host::gamepads(out);
}

int32_t TestHost::tray_state() {
  note_call(282, "tray_state", std::string());
  auto& over = slots.tray_state;
  if (over.fn) { return over.fn(); }
  if (over.value) return *over.value;
  return builtin_tray_state();
}

int32_t TestHost::builtin_tray_state() {
  return Host::tray_state();
}

}  // namespace ulra::testing
