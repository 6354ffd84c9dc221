#pragma once
// Generated with tools/hostapi/gen_host_slots.py; do not edit by hand.
// One facade per operation: call the installed host and hand back its answer unchanged.
#include "hostapi/host.h"

namespace ulra {

inline void host_set_scale_override(double scale) {
  return host_call([&](Host& the_host) { return the_host.set_scale_override(scale); });
}
inline void host_set_key_filter(KeyFilter filter) {
  return host_call([&](Host& the_host) { return the_host.set_key_filter(filter); });
}
inline void host_wheel_used(bool used) {
  return host_call([&](Host& the_host) { return the_host.wheel_used(used); });
}
inline void host_set_window_frame(double min_w, double min_h, double w, double h, bool draws_title_bar) {
  return host_call([&](Host& the_host) { return the_host.set_window_frame(min_w, min_h, w, h, draws_title_bar); });
}
inline bool host_draws_title_bar() {
  return host_call([](Host& the_host) { return the_host.draws_title_bar(); });
}
inline void host_other_host_op_5(double a, double b) {
  return host_call([&](Host& the_host) { return the_host.other_host_op_5(a, b); });
}
inline void host_hold_reveal() {
  return host_call([](Host& the_host) { return the_host.hold_reveal(); });
}
inline void host_reveal_window() {
  return host_call([](Host& the_host) { return the_host.reveal_window(); });
}
inline bool host_is_fullscreen() {
  return host_call([](Host& the_host) { return the_host.is_fullscreen(); });
}
inline void host_set_fullscreen(bool on) {
  return host_call([&](Host& the_host) { return the_host.set_fullscreen(on); });
}
inline double host_window_corner_radius() {
  return host_call([](Host& the_host) { return the_host.window_corner_radius(); });
}
inline double host_window_corner_radius_of(int32_t window) {
  return host_call([&](Host& the_host) { return the_host.window_corner_radius_of(window); });
}
inline void host_begin_window_drag() {
  return host_call([](Host& the_host) { return the_host.begin_window_drag(); });
}
inline void host_window_command(int32_t command) {
  return host_call([&](Host& the_host) { return the_host.window_command(command); });
}
inline bool host_is_maximized() {
  return host_call([](Host& the_host) { return the_host.is_maximized(); });
}
inline void host_set_maximize_button_rect(double x, double y, double w, double h) {
  return host_call([&](Host& the_host) { return the_host.set_maximize_button_rect(x, y, w, h); });
}
inline bool host_maximize_button_hovered() {
  return host_call([](Host& the_host) { return the_host.maximize_button_hovered(); });
}
inline bool host_other_host_op_17() {
  return host_call([](Host& the_host) { return the_host.other_host_op_17(); });
}
inline bool host_open_own_window(const Bytes& name) {
  return host_call([&](Host& the_host) { return the_host.open_own_window(name); });
}
inline bool host_bring_app_forward(const Bytes& name) {
  return host_call([&](Host& the_host) { return the_host.bring_app_forward(name); });
}
inline bool host_can_open_windows() {
  return host_call([](Host& the_host) { return the_host.can_open_windows(); });
}
inline int32_t host_open_window(const String& spec) {
  return host_call([&](Host& the_host) { return the_host.open_window(spec); });
}
inline bool host_focus_window(int32_t window) {
  return host_call([&](Host& the_host) { return the_host.focus_window(window); });
}
inline void host_close_window(int32_t window) {
  return host_call([&](Host& the_host) { return the_host.close_window(window); });
}
inline int32_t host_current_window() {
  return host_call([](Host& the_host) { return the_host.current_window(); });
}
inline void host_set_cursor(int32_t shape) {
  return host_call([&](Host& the_host) { return the_host.set_cursor(shape); });
}
inline void host_set_taskbar_badge(int32_t kind) {
  return host_call([&](Host& the_host) { return the_host.set_taskbar_badge(kind); });
}
inline void host_set_tray_menu(const String& menu) {
  return host_call([&](Host& the_host) { return the_host.set_tray_menu(menu); });
}
inline String host_app_call(Object arg) {
  return host_call([&](Host& the_host) { return the_host.app_call(arg); });
}
inline void host_app_call_void(Object a, Object b) {
  return host_call([&](Host& the_host) { return the_host.app_call_void(a, b); });
}
inline void host_set_view_host_name(const Bytes& name) {
  return host_call([&](Host& the_host) { return the_host.set_view_host_name(name); });
}
inline int32_t host_modifier_keys() {
  return host_call([](Host& the_host) { return the_host.modifier_keys(); });
}
inline double host_now_ms() {
  return host_call([](Host& the_host) { return the_host.now_ms(); });
}
inline double host_unix_ms() {
  return host_call([](Host& the_host) { return the_host.unix_ms(); });
}
inline double host_unix_to_now_ms(double unix_time) {
  return host_call([&](Host& the_host) { return the_host.unix_to_now_ms(unix_time); });
}
inline int32_t host_local_offset_minutes(double unix_time) {
  return host_call([&](Host& the_host) { return the_host.local_offset_minutes(unix_time); });
}
inline double host_event_time_ms() {
  return host_call([](Host& the_host) { return the_host.event_time_ms(); });
}
inline int32_t host_event_pointer_source() {
  return host_call([](Host& the_host) { return the_host.event_pointer_source(); });
}
inline double host_frame_lateness_ms() {
  return host_call([](Host& the_host) { return the_host.frame_lateness_ms(); });
}
inline int32_t host_platform() {
  return host_call([](Host& the_host) { return the_host.platform(); });
}
inline void host_request_frame() {
  return host_call([](Host& the_host) { return the_host.request_frame(); });
}
inline void host_request_frame_here() {
  return host_call([](Host& the_host) { return the_host.request_frame_here(); });
}
inline void host_request_frame_after(double rate) {
  return host_call([&](Host& the_host) { return the_host.request_frame_after(rate); });
}
inline void host_font_metrics(double size, int32_t weight, int32_t font, std::span<double> out) {
  return host_call([&](Host& the_host) { return the_host.font_metrics(size, weight, font, out); });
}
inline int32_t host_shape_text(const String& text, double size, int32_t weight, int32_t font, std::span<double> out) {
  return host_call([&](Host& the_host) { return the_host.shape_text(text, size, weight, font, out); });
}
inline int32_t host_glyph_run_id(const String& text, double size, int32_t weight, int32_t font) {
  return host_call([&](Host& the_host) { return the_host.glyph_run_id(text, size, weight, font); });
}
inline void host_fetch_glyph(int32_t key, std::span<double> out) {
  return host_call([&](Host& the_host) { return the_host.fetch_glyph(key, out); });
}
inline void host_upload_glyph(int32_t key, int32_t x, int32_t y) {
  return host_call([&](Host& the_host) { return the_host.upload_glyph(key, x, y); });
}
inline int32_t host_glyph_atlas_size(bool colour) {
  return host_call([&](Host& the_host) { return the_host.glyph_atlas_size(colour); });
}
inline void host_request_glyphs(std::span<const int32_t> keys, int32_t count) {
  return host_call([&](Host& the_host) { return the_host.request_glyphs(keys, count); });
}
inline bool host_copy_glyph_pixels(int32_t key, std::span<uint8_t> into) {
  return host_call([&](Host& the_host) { return the_host.copy_glyph_pixels(key, into); });
}
inline bool host_upload_atlas_rect(int32_t x, int32_t y, int32_t w, int32_t h, const Bytes& pixels) {
  return host_call([&](Host& the_host) { return the_host.upload_atlas_rect(x, y, w, h, pixels); });
}
inline bool host_add_font_file(int32_t slot, const Bytes& path, int32_t flags) {
  return host_call([&](Host& the_host) { return the_host.add_font_file(slot, path, flags); });
}
inline bool host_add_font_bytes(int32_t slot, const Bytes& data, int32_t flags) {
  return host_call([&](Host& the_host) { return the_host.add_font_bytes(slot, data, flags); });
}
inline void host_drop_font(int32_t slot) {
  return host_call([&](Host& the_host) { return the_host.drop_font(slot); });
}
inline bool host_set_font_family(int32_t slot, const String& family) {
  return host_call([&](Host& the_host) { return the_host.set_font_family(slot, family); });
}
inline String host_font_families() {
  return host_call([](Host& the_host) { return the_host.font_families(); });
}
inline int32_t host_atlas_generation() {
  return host_call([](Host& the_host) { return the_host.atlas_generation(); });
}
inline void host_draw_frame(std::span<const double> instances, int32_t count, double r, double g, double b) {
  return host_call([&](Host& the_host) { return the_host.draw_frame(instances, count, r, g, b); });
}
inline void host_set_instance_group(int32_t id, std::span<const double> instances, std::span<const double> keys, int32_t count) {
  return host_call([&](Host& the_host) { return the_host.set_instance_group(id, instances, keys, count); });
}
inline void host_drop_instance_group(int32_t id) {
  return host_call([&](Host& the_host) { return the_host.drop_instance_group(id); });
}
inline void host_set_text_caret(bool shown, double x, double y, double w, double h, const String& text, int32_t sel_start, int32_t sel_end) {
  return host_call([&](Host& the_host) { return the_host.set_text_caret(shown, x, y, w, h, text, sel_start, sel_end); });
}
inline void host_set_edit_menu(bool shown, double x, double y, double w, double h, int32_t actions) {
  return host_call([&](Host& the_host) { return the_host.set_edit_menu(shown, x, y, w, h, actions); });
}
inline void host_set_edit_menu_text(const String& text) {
  return host_call([&](Host& the_host) { return the_host.set_edit_menu_text(text); });
}
inline void host_set_text_traits(int32_t traits) {
  return host_call([&](Host& the_host) { return the_host.set_text_traits(traits); });
}
inline void host_copy_text(const String& text) {
  return host_call([&](Host& the_host) { return the_host.copy_text(text); });
}
inline void host_copy_secret_text(const String& text, double clear_after_ms) {
  return host_call([&](Host& the_host) { return the_host.copy_secret_text(text, clear_after_ms); });
}
inline void host_clear_secret_copy() {
  return host_call([](Host& the_host) { return the_host.clear_secret_copy(); });
}
inline void host_copy_png(const Bytes& png) {
  return host_call([&](Host& the_host) { return the_host.copy_png(png); });
}
inline void host_log_line(const String& line) {
  return host_call([&](Host& the_host) { return the_host.log_line(line); });
}
inline int32_t host_bench_mode() {
  return host_call([](Host& the_host) { return the_host.bench_mode(); });
}
inline bool host_set_completion_handler(CompletionHandler handler) {
  return host_call([&](Host& the_host) { return the_host.set_completion_handler(handler); });
}
inline bool host_poll_channel(int32_t channel) {
  return host_call([&](Host& the_host) { return the_host.poll_channel(channel); });
}
inline String host_run_script_step(const String& step) {
  return host_call([&](Host& the_host) { return the_host.run_script_step(step); });
}
inline int32_t host_test_host_mode() {
  return host_call([](Host& the_host) { return the_host.test_host_mode(); });
}
inline void host_set_pending_wakes(int32_t count, const String& text) {
  return host_call([&](Host& the_host) { return the_host.set_pending_wakes(count, text); });
}
inline bool host_other_host_op_81() {
  return host_call([](Host& the_host) { return the_host.other_host_op_81(); });
}
inline bool host_animations_off() {
  return host_call([](Host& the_host) { return the_host.animations_off(); });
}
inline void host_exit(int32_t code) {
  return host_call([&](Host& the_host) { return the_host.exit(code); });
}
inline double host_private_bytes() {
  return host_call([](Host& the_host) { return the_host.private_bytes(); });
}
inline void host_set_back_handler(BackHandler handler) {
  return host_call([&](Host& the_host) { return the_host.set_back_handler(handler); });
}
inline bool host_transparency_off() {
  return host_call([](Host& the_host) { return the_host.transparency_off(); });
}
inline bool host_high_contrast() {
  return host_call([](Host& the_host) { return the_host.high_contrast(); });
}
inline bool host_glass_off() {
  return host_call([](Host& the_host) { return the_host.glass_off(); });
}
inline double host_gpu_frame_ms() {
  return host_call([](Host& the_host) { return the_host.gpu_frame_ms(); });
}
inline int32_t host_glass_capture_count() {
  return host_call([](Host& the_host) { return the_host.glass_capture_count(); });
}
inline double host_cpu_ms() {
  return host_call([](Host& the_host) { return the_host.cpu_ms(); });
}
inline double host_thread_cpu_ms() {
  return host_call([](Host& the_host) { return the_host.thread_cpu_ms(); });
}
inline String host_env(const String& name) {
  return host_call([&](Host& the_host) { return the_host.env(name); });
}
inline void host_set_app_state_handler(AppStateHandler handler) {
  return host_call([&](Host& the_host) { return the_host.set_app_state_handler(handler); });
}
inline bool host_apps_dark_theme() {
  return host_call([](Host& the_host) { return the_host.apps_dark_theme(); });
}
inline double host_text_scale() {
  return host_call([](Host& the_host) { return the_host.text_scale(); });
}
inline int32_t host_pointing() {
  return host_call([](Host& the_host) { return the_host.pointing(); });
}
inline int32_t host_hover_pointer() {
  return host_call([](Host& the_host) { return the_host.hover_pointer(); });
}
inline int32_t host_hover_tips_at() {
  return host_call([](Host& the_host) { return the_host.hover_tips_at(); });
}
inline bool host_accessibility_listening() {
  return host_call([](Host& the_host) { return the_host.accessibility_listening(); });
}
inline void host_set_accessibility_tree(const String& tree) {
  return host_call([&](Host& the_host) { return the_host.set_accessibility_tree(tree); });
}
inline void host_set_dark_title_bar(bool on) {
  return host_call([&](Host& the_host) { return the_host.set_dark_title_bar(on); });
}
inline void host_other_host_op_105(bool on) {
  return host_call([&](Host& the_host) { return the_host.other_host_op_105(on); });
}
inline bool host_other_host_op_106(bool on) {
  return host_call([&](Host& the_host) { return the_host.other_host_op_106(on); });
}
inline bool host_other_host_op_107(Object a, Object b, Object c, Object d) {
  return host_call([&](Host& the_host) { return the_host.other_host_op_107(a, b, c, d); });
}
inline void host_set_perf_log(bool on) {
  return host_call([&](Host& the_host) { return the_host.set_perf_log(on); });
}
inline void host_perf_log_line(const String& line) {
  return host_call([&](Host& the_host) { return the_host.perf_log_line(line); });
}
inline String host_perf_log_status() {
  return host_call([](Host& the_host) { return the_host.perf_log_status(); });
}
inline double host_perf_log_bytes() {
  return host_call([](Host& the_host) { return the_host.perf_log_bytes(); });
}
inline Bytes host_other_host_op_113() {
  return host_call([](Host& the_host) { return the_host.other_host_op_113(); });
}
inline bool host_open_logs_folder(bool open) {
  return host_call([&](Host& the_host) { return the_host.open_logs_folder(open); });
}
inline bool host_reveal_file(const String& path, bool select) {
  return host_call([&](Host& the_host) { return the_host.reveal_file(path, select); });
}
inline String host_other_host_op_116() {
  return host_call([](Host& the_host) { return the_host.other_host_op_116(); });
}
inline Bytes host_other_host_op_117(int32_t a) {
  return host_call([&](Host& the_host) { return the_host.other_host_op_117(a); });
}
inline int32_t host_app_version() {
  return host_call([](Host& the_host) { return the_host.app_version(); });
}
inline void host_check_update(const Bytes& feed_url, const Bytes& channel, double interval_ms, const String& key, bool force, const String& target) {
  return host_call([&](Host& the_host) { return the_host.check_update(feed_url, channel, interval_ms, key, force, target); });
}
inline void host_install_update(int32_t flags) {
  return host_call([&](Host& the_host) { return the_host.install_update(flags); });
}
inline String host_update_status() {
  return host_call([](Host& the_host) { return the_host.update_status(); });
}
inline void host_install_app(const String& name, const String& options) {
  return host_call([&](Host& the_host) { return the_host.install_app(name, options); });
}
inline bool host_test_command(int32_t command, const String& arg) {
  return host_call([&](Host& the_host) { return the_host.test_command(command, arg); });
}
inline int32_t host_load_image(const String& source, int32_t max_side) {
  return host_call([&](Host& the_host) { return the_host.load_image(source, max_side); });
}
inline int32_t host_load_image_bytes(const Bytes& data, int32_t max_side) {
  return host_call([&](Host& the_host) { return the_host.load_image_bytes(data, max_side); });
}
inline int32_t host_image_info(int32_t id, std::span<double> out) {
  return host_call([&](Host& the_host) { return the_host.image_info(id, out); });
}
inline bool host_image_pixels(int32_t id, std::span<uint8_t> into) {
  return host_call([&](Host& the_host) { return the_host.image_pixels(id, into); });
}
inline bool host_upload_pixels(int32_t id, int32_t w, int32_t h, int32_t stride, const Bytes& pixels) {
  return host_call([&](Host& the_host) { return the_host.upload_pixels(id, w, h, stride, pixels); });
}
inline String host_view_take_message(int32_t view) {
  return host_call([&](Host& the_host) { return the_host.view_take_message(view); });
}
inline Bytes host_view_request_body(int32_t view, int32_t request) {
  return host_call([&](Host& the_host) { return the_host.view_request_body(view, request); });
}
inline void host_view_answer_head(int32_t view, int32_t request, int32_t status, const String& headers) {
  return host_call([&](Host& the_host) { return the_host.view_answer_head(view, request, status, headers); });
}
inline void host_view_append_response(int32_t view, int32_t request, const Bytes& bytes) {
  return host_call([&](Host& the_host) { return the_host.view_append_response(view, request, bytes); });
}
inline void host_view_end_answer(int32_t view, int32_t request, const Bytes& last) {
  return host_call([&](Host& the_host) { return the_host.view_end_answer(view, request, last); });
}
inline String host_view_page_state(int32_t view) {
  return host_call([&](Host& the_host) { return the_host.view_page_state(view); });
}
inline void host_view_post_message(int32_t view, const Bytes& message) {
  return host_call([&](Host& the_host) { return the_host.view_post_message(view, message); });
}
inline void host_view_command(int32_t view, int32_t kind, const Bytes& arg) {
  return host_call([&](Host& the_host) { return the_host.view_command(view, kind, arg); });
}
inline int32_t host_open_view(int32_t kind, const Bytes& spec) {
  return host_call([&](Host& the_host) { return the_host.open_view(kind, spec); });
}
inline void host_place_view(int32_t view, double x, double y, double w, double h, const ViewClip& clip, bool shown) {
  return host_call([&](Host& the_host) { return the_host.place_view(view, x, y, w, h, clip, shown); });
}
inline void host_close_view(int32_t view) {
  return host_call([&](Host& the_host) { return the_host.close_view(view); });
}
inline void host_player_command(int32_t view, int32_t command, double value) {
  return host_call([&](Host& the_host) { return the_host.player_command(view, command, value); });
}
inline int32_t host_player_info(int32_t view, std::span<double> out) {
  return host_call([&](Host& the_host) { return the_host.player_info(view, out); });
}
inline int32_t host_view_take_event(int32_t view, std::span<double> out) {
  return host_call([&](Host& the_host) { return the_host.view_take_event(view, out); });
}
inline void host_view_answer_request(int32_t view, int32_t request, const Bytes& body, double total, bool more) {
  return host_call([&](Host& the_host) { return the_host.view_answer_request(view, request, body, total, more); });
}
inline int32_t host_open_pdf(const Bytes& data) {
  return host_call([&](Host& the_host) { return the_host.open_pdf(data); });
}
inline int32_t host_pdf_page_count(int32_t doc) {
  return host_call([&](Host& the_host) { return the_host.pdf_page_count(doc); });
}
inline void host_pdf_page_size(int32_t doc, int32_t page, std::span<double> out) {
  return host_call([&](Host& the_host) { return the_host.pdf_page_size(doc, page, out); });
}
inline int32_t host_render_pdf_page(int32_t doc, int32_t page, int32_t max_side) {
  return host_call([&](Host& the_host) { return the_host.render_pdf_page(doc, page, max_side); });
}
inline void host_close_pdf(int32_t doc) {
  return host_call([&](Host& the_host) { return the_host.close_pdf(doc); });
}
inline std::optional<String> host_view_text_property(int32_t view, int32_t kind) {
  return host_call([&](Host& the_host) { return the_host.view_text_property(view, kind); });
}
inline Bytes host_view_picture(int32_t view) {
  return host_call([&](Host& the_host) { return the_host.view_picture(view); });
}
inline bool host_save_to_downloads(const Bytes& name, const Bytes& data) {
  return host_call([&](Host& the_host) { return the_host.save_to_downloads(name, data); });
}
inline WordRange host_word_range(const String& text, int32_t index) {
  return host_call([&](Host& the_host) { return the_host.word_range(text, index); });
}
inline bool host_open_url(const String& url) {
  return host_call([&](Host& the_host) { return the_host.open_url(url); });
}
inline void host_other_host_op_156(bool on) {
  return host_call([&](Host& the_host) { return the_host.other_host_op_156(on); });
}
inline bool host_open_url_in_app(const String& url) {
  return host_call([&](Host& the_host) { return the_host.open_url_in_app(url); });
}
inline void host_other_host_op_158(Object a, Object b, Object c) {
  return host_call([&](Host& the_host) { return the_host.other_host_op_158(a, b, c); });
}
inline int32_t host_take_events() {
  return host_call([](Host& the_host) { return the_host.take_events(); });
}
inline std::optional<HostEvent> host_next_event() {
  return host_call([](Host& the_host) { return the_host.next_event(); });
}
inline void host_set_shot_target(double x, double y, double scale, int32_t flags) {
  return host_call([&](Host& the_host) { return the_host.set_shot_target(x, y, scale, flags); });
}
inline void host_lay_out_text_shot(const String& text, double size, int32_t weight, int32_t font, double x, double y, int32_t flags, std::span<double> out) {
  return host_call([&](Host& the_host) { return the_host.lay_out_text_shot(text, size, weight, font, x, y, flags, out); });
}
inline bool host_save_text_shot(const String& name) {
  return host_call([&](Host& the_host) { return the_host.save_text_shot(name); });
}
inline bool host_save_shot(const String& name) {
  return host_call([&](Host& the_host) { return the_host.save_shot(name); });
}
inline int32_t host_sign_in_listen(const String& path, const String& state) {
  return host_call([&](Host& the_host) { return the_host.sign_in_listen(path, state); });
}
inline int32_t host_sign_in_state(int32_t job) {
  return host_call([&](Host& the_host) { return the_host.sign_in_state(job); });
}
inline bool host_sign_in_open_browser(int32_t job, const String& url) {
  return host_call([&](Host& the_host) { return the_host.sign_in_open_browser(job, url); });
}
inline String host_sign_in_request(int32_t job) {
  return host_call([&](Host& the_host) { return the_host.sign_in_request(job); });
}
inline void host_sign_in_free(int32_t job) {
  return host_call([&](Host& the_host) { return the_host.sign_in_free(job); });
}
inline bool host_other_host_op_170() {
  return host_call([](Host& the_host) { return the_host.other_host_op_170(); });
}
inline int32_t host_secret_cli_run(const String& args) {
  return host_call([&](Host& the_host) { return the_host.secret_cli_run(args); });
}
inline String host_secret_cli_output(int32_t job) {
  return host_call([&](Host& the_host) { return the_host.secret_cli_output(job); });
}
inline void host_secret_cli_free(int32_t job) {
  return host_call([&](Host& the_host) { return the_host.secret_cli_free(job); });
}
inline bool host_other_host_op_174() {
  return host_call([](Host& the_host) { return the_host.other_host_op_174(); });
}
inline int32_t host_other_host_op_175(Object a) {
  return host_call([&](Host& the_host) { return the_host.other_host_op_175(a); });
}
inline String host_other_host_op_176() {
  return host_call([](Host& the_host) { return the_host.other_host_op_176(); });
}
inline void host_other_host_op_177() {
  return host_call([](Host& the_host) { return the_host.other_host_op_177(); });
}
inline bool host_passkey_init() {
  return host_call([](Host& the_host) { return the_host.passkey_init(); });
}
inline int32_t host_passkey_get(const String& request) {
  return host_call([&](Host& the_host) { return the_host.passkey_get(request); });
}
inline String host_passkey_result(int32_t job) {
  return host_call([&](Host& the_host) { return the_host.passkey_result(job); });
}
inline void host_passkey_free(int32_t job) {
  return host_call([&](Host& the_host) { return the_host.passkey_free(job); });
}
inline int32_t host_pick_files(int32_t kind) {
  return host_call([&](Host& the_host) { return the_host.pick_files(kind); });
}
inline int32_t host_pick_count(int32_t job) {
  return host_call([&](Host& the_host) { return the_host.pick_count(job); });
}
inline int32_t host_pick_state(int32_t job) {
  return host_call([&](Host& the_host) { return the_host.pick_state(job); });
}
inline String host_picked_name(int32_t job, int32_t i) {
  return host_call([&](Host& the_host) { return the_host.picked_name(job, i); });
}
inline Bytes host_picked_bytes(int32_t job, int32_t i) {
  return host_call([&](Host& the_host) { return the_host.picked_bytes(job, i); });
}
inline String host_picked_path(int32_t job, int32_t i) {
  return host_call([&](Host& the_host) { return the_host.picked_path(job, i); });
}
inline void host_pick_free(int32_t job) {
  return host_call([&](Host& the_host) { return the_host.pick_free(job); });
}
inline int32_t host_keep_begin(const Bytes& name, Object kind, int32_t flags) {
  return host_call([&](Host& the_host) { return the_host.keep_begin(name, kind, flags); });
}
inline bool host_keep_append(int32_t job, const Bytes& bytes) {
  return host_call([&](Host& the_host) { return the_host.keep_append(job, bytes); });
}
inline void host_keep_finish(int32_t job) {
  return host_call([&](Host& the_host) { return the_host.keep_finish(job); });
}
inline int32_t host_keep_state(int32_t job) {
  return host_call([&](Host& the_host) { return the_host.keep_state(job); });
}
inline String host_keep_path(int32_t job) {
  return host_call([&](Host& the_host) { return the_host.keep_path(job); });
}
inline void host_keep_abort(int32_t job) {
  return host_call([&](Host& the_host) { return the_host.keep_abort(job); });
}
inline int32_t host_other_host_op_195() {
  return host_call([](Host& the_host) { return the_host.other_host_op_195(); });
}
inline void host_other_host_op_196() {
  return host_call([](Host& the_host) { return the_host.other_host_op_196(); });
}
inline int32_t host_other_host_op_197() {
  return host_call([](Host& the_host) { return the_host.other_host_op_197(); });
}
inline int32_t host_other_host_op_198() {
  return host_call([](Host& the_host) { return the_host.other_host_op_198(); });
}
inline int32_t host_other_host_op_199(int32_t a) {
  return host_call([&](Host& the_host) { return the_host.other_host_op_199(a); });
}
inline String host_other_host_op_200(int32_t a) {
  return host_call([&](Host& the_host) { return the_host.other_host_op_200(a); });
}
inline void host_other_host_op_201(int32_t a) {
  return host_call([&](Host& the_host) { return the_host.other_host_op_201(a); });
}
inline int32_t host_other_host_op_202(Object a) {
  return host_call([&](Host& the_host) { return the_host.other_host_op_202(a); });
}
inline bool host_code_page_known(const String& name) {
  return host_call([&](Host& the_host) { return the_host.code_page_known(name); });
}
inline String host_decode_code_page(const Bytes& bytes, const String& name) {
  return host_call([&](Host& the_host) { return the_host.decode_code_page(bytes, name); });
}
inline int32_t host_other_host_op_205(Object a, Object b) {
  return host_call([&](Host& the_host) { return the_host.other_host_op_205(a, b); });
}
inline int32_t host_other_host_op_206(int32_t a) {
  return host_call([&](Host& the_host) { return the_host.other_host_op_206(a); });
}
inline Bytes host_other_host_op_207(int32_t a) {
  return host_call([&](Host& the_host) { return the_host.other_host_op_207(a); });
}
inline void host_show_toast(Object key, const Bytes& title, const Bytes& body, const Bytes& action, const Bytes& image) {
  return host_call([&](Host& the_host) { return the_host.show_toast(key, title, body, action, image); });
}
inline void host_add_damage(double x, double y, double w, double h) {
  return host_call([&](Host& the_host) { return the_host.add_damage(x, y, w, h); });
}
inline int32_t host_other_host_op_210(Object a) {
  return host_call([&](Host& the_host) { return the_host.other_host_op_210(a); });
}
inline bool host_other_host_op_211() {
  return host_call([](Host& the_host) { return the_host.other_host_op_211(); });
}
inline void host_set_notification_identity(const Bytes& icon) {
  return host_call([&](Host& the_host) { return the_host.set_notification_identity(icon); });
}
inline bool host_sound_mode() {
  return host_call([](Host& the_host) { return the_host.sound_mode(); });
}
inline void host_stream_push_sound(int32_t stream, const Bytes& pcm) {
  return host_call([&](Host& the_host) { return the_host.stream_push_sound(stream, pcm); });
}
inline double host_stream_sound_played_ms(int32_t stream) {
  return host_call([&](Host& the_host) { return the_host.stream_sound_played_ms(stream); });
}
inline double host_stream_sound_queued_ms(int32_t stream) {
  return host_call([&](Host& the_host) { return the_host.stream_sound_queued_ms(stream); });
}
inline double host_stream_sound_reserve_ms(int32_t stream) {
  return host_call([&](Host& the_host) { return the_host.stream_sound_reserve_ms(stream); });
}
inline void host_stream_set_rate(int32_t stream, double rate) {
  return host_call([&](Host& the_host) { return the_host.stream_set_rate(stream, rate); });
}
inline bool host_stream_push_decode_only(int32_t stream, const Bytes& sample, bool key, double time, bool show) {
  return host_call([&](Host& the_host) { return the_host.stream_push_decode_only(stream, sample, key, time, show); });
}
inline void host_stream_hold(int32_t stream, bool hold) {
  return host_call([&](Host& the_host) { return the_host.stream_hold(stream, hold); });
}
inline int32_t host_video_layer_kind() {
  return host_call([](Host& the_host) { return the_host.video_layer_kind(); });
}
inline void host_stream_place(int32_t stream, const Bytes& key, double x, double y, double w, double h) {
  return host_call([&](Host& the_host) { return the_host.stream_place(stream, key, x, y, w, h); });
}
inline void host_stream_place_lazy(int32_t stream, Object b, const KeyMaker& make_key, double x, double y, double w, double h) {
  return host_call([&](Host& the_host) { return the_host.stream_place_lazy(stream, b, make_key, x, y, w, h); });
}
inline void host_stream_set_crop(int32_t stream, double a, double b, bool flag) {
  return host_call([&](Host& the_host) { return the_host.stream_set_crop(stream, a, b, flag); });
}
inline bool host_decodes_h265() {
  return host_call([](Host& the_host) { return the_host.decodes_h265(); });
}
inline void host_stream_push_h265(int32_t stream, const Bytes& record, int32_t width, int32_t height) {
  return host_call([&](Host& the_host) { return the_host.stream_push_h265(stream, record, width, height); });
}
inline bool host_decodes_av1() {
  return host_call([](Host& the_host) { return the_host.decodes_av1(); });
}
inline void host_stream_push_av1(int32_t stream, const Bytes& record, int32_t width, int32_t height) {
  return host_call([&](Host& the_host) { return the_host.stream_push_av1(stream, record, width, height); });
}
inline int32_t host_create_stream() {
  return host_call([](Host& the_host) { return the_host.create_stream(); });
}
inline void host_stream_push_h264(int32_t stream, const Bytes& record, int32_t width, int32_t height) {
  return host_call([&](Host& the_host) { return the_host.stream_push_h264(stream, record, width, height); });
}
inline void host_stream_push_frame(int32_t stream, const Bytes& sample, bool key, double time) {
  return host_call([&](Host& the_host) { return the_host.stream_push_frame(stream, sample, key, time); });
}
inline void host_stream_push_at(int32_t stream, const Bytes& data, double time) {
  return host_call([&](Host& the_host) { return the_host.stream_push_at(stream, data, time); });
}
inline String host_stream_take_message(int32_t stream) {
  return host_call([&](Host& the_host) { return the_host.stream_take_message(stream); });
}
inline void host_stream_present(int32_t stream, double time) {
  return host_call([&](Host& the_host) { return the_host.stream_present(stream, time); });
}
inline void host_close_stream(int32_t stream) {
  return host_call([&](Host& the_host) { return the_host.close_stream(stream); });
}
inline bool host_decodes_h264() {
  return host_call([](Host& the_host) { return the_host.decodes_h264(); });
}
inline bool host_takes_feed() {
  return host_call([](Host& the_host) { return the_host.takes_feed(); });
}
inline void host_stream_set_meta(int32_t stream, const Bytes& a, const Bytes& b) {
  return host_call([&](Host& the_host) { return the_host.stream_set_meta(stream, a, b); });
}
inline int32_t host_paste_ready(int32_t snap) {
  return host_call([&](Host& the_host) { return the_host.paste_ready(snap); });
}
inline int32_t host_paste_picture_state(int32_t snap) {
  return host_call([&](Host& the_host) { return the_host.paste_picture_state(snap); });
}
inline int32_t host_other_host_op_245(int32_t a, int32_t b) {
  return host_call([&](Host& the_host) { return the_host.other_host_op_245(a, b); });
}
inline void host_other_host_op_246(int32_t a, Object b) {
  return host_call([&](Host& the_host) { return the_host.other_host_op_246(a, b); });
}
inline void host_other_host_op_247(int32_t a, int32_t b, int32_t c, int32_t d, int32_t e) {
  return host_call([&](Host& the_host) { return the_host.other_host_op_247(a, b, c, d, e); });
}
inline Bytes host_terminal_bytes(int32_t id, bool full) {
  return host_call([&](Host& the_host) { return the_host.terminal_bytes(id, full); });
}
inline int32_t host_other_host_op_249(int32_t a) {
  return host_call([&](Host& the_host) { return the_host.other_host_op_249(a); });
}
inline void host_other_host_op_250(int32_t a, int32_t b, int32_t c) {
  return host_call([&](Host& the_host) { return the_host.other_host_op_250(a, b, c); });
}
inline int32_t host_other_host_op_251(int32_t a, int32_t b, int32_t c, int32_t d, int32_t e, int32_t f) {
  return host_call([&](Host& the_host) { return the_host.other_host_op_251(a, b, c, d, e, f); });
}
inline String host_other_host_op_252(int32_t a, int32_t b) {
  return host_call([&](Host& the_host) { return the_host.other_host_op_252(a, b); });
}
inline Bytes host_other_host_op_253(int32_t a, int32_t b, int32_t c, int32_t d, int32_t e, int32_t f, int32_t g, int32_t h, int32_t i, int32_t j) {
  return host_call([&](Host& the_host) { return the_host.other_host_op_253(a, b, c, d, e, f, g, h, i, j); });
}
inline void host_other_host_op_254(int32_t a) {
  return host_call([&](Host& the_host) { return the_host.other_host_op_254(a); });
}
inline String host_paste_text(int32_t snap) {
  return host_call([&](Host& the_host) { return the_host.paste_text(snap); });
}
inline Bytes host_paste_png(int32_t snap) {
  return host_call([&](Host& the_host) { return the_host.paste_png(snap); });
}
inline int32_t host_paste_file_count(int32_t snap) {
  return host_call([&](Host& the_host) { return the_host.paste_file_count(snap); });
}
inline String host_paste_file_name(int32_t snap, int32_t i) {
  return host_call([&](Host& the_host) { return the_host.paste_file_name(snap, i); });
}
inline Bytes host_paste_file_bytes(int32_t snap, int32_t i) {
  return host_call([&](Host& the_host) { return the_host.paste_file_bytes(snap, i); });
}
inline void host_paste_free(int32_t snap) {
  return host_call([&](Host& the_host) { return the_host.paste_free(snap); });
}
inline void host_copy_png_or_text(const String& text, const Bytes& png, Object extra) {
  return host_call([&](Host& the_host) { return the_host.copy_png_or_text(text, png, extra); });
}
inline bool host_can_copy() {
  return host_call([](Host& the_host) { return the_host.can_copy(); });
}
inline void host_capture_chords(bool on) {
  return host_call([&](Host& the_host) { return the_host.capture_chords(on); });
}
inline double host_device_measure() {
  return host_call([](Host& the_host) { return the_host.device_measure(); });
}
inline void host_keep_awake(bool on) {
  return host_call([&](Host& the_host) { return the_host.keep_awake(on); });
}
inline void host_set_selection_menu(int32_t kind) {
  return host_call([&](Host& the_host) { return the_host.set_selection_menu(kind); });
}
inline void host_set_ime_mode(int32_t mode) {
  return host_call([&](Host& the_host) { return the_host.set_ime_mode(mode); });
}
inline int32_t host_other_host_op_268(Object a, Object b) {
  return host_call([&](Host& the_host) { return the_host.other_host_op_268(a, b); });
}
inline int32_t host_other_host_op_269(int32_t a) {
  return host_call([&](Host& the_host) { return the_host.other_host_op_269(a); });
}
inline String host_other_host_op_270(int32_t a) {
  return host_call([&](Host& the_host) { return the_host.other_host_op_270(a); });
}
inline void host_other_host_op_271(int32_t a) {
  return host_call([&](Host& the_host) { return the_host.other_host_op_271(a); });
}
inline int32_t host_autospace_mode() {
  return host_call([](Host& the_host) { return the_host.autospace_mode(); });
}
inline void host_set_window_title(int32_t window, const String& title) {
  return host_call([&](Host& the_host) { return the_host.set_window_title(window, title); });
}
inline bool host_autostart_enabled() {
  return host_call([](Host& the_host) { return the_host.autostart_enabled(); });
}
inline bool host_set_autostart(bool on) {
  return host_call([&](Host& the_host) { return the_host.set_autostart(on); });
}
inline bool host_register_hotkey(const String& id, const String& accelerator) {
  return host_call([&](Host& the_host) { return the_host.register_hotkey(id, accelerator); });
}
inline void host_unregister_hotkey(const String& id) {
  return host_call([&](Host& the_host) { return the_host.unregister_hotkey(id); });
}
inline void host_set_pointer_lock(bool on) {
  return host_call([&](Host& the_host) { return the_host.set_pointer_lock(on); });
}
inline bool host_pointer_locked() {
  return host_call([](Host& the_host) { return the_host.pointer_locked(); });
}
inline void host_take_pointer_delta(std::span<double> out) {
  return host_call([&](Host& the_host) { return the_host.take_pointer_delta(out); });
}
inline int32_t host_gamepads(std::span<double> out) {
  return host_call([&](Host& the_host) { return the_host.gamepads(out); });
}
inline int32_t host_tray_state() {
  return host_call([](Host& the_host) { return the_host.tray_state(); });
}

}  // namespace ulra
