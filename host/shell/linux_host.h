/*
 * Connects the framework's Host interface to Linux. Overrides answer with a constant, with a value
 * kept from the first call, or by handing over to the shell, the text engine or the desktop code.
 * Text calls are forwarded right here, while the other groups are defined in several source files.
 * Longer work goes by number: one call answers an id, later calls take it, and a free, close, drop
 * or abort call gives it up. Bulk results are written into spans that the caller owns.
 */
#pragma once
// The Linux host. It answers the platform's fixed values and the operations that need no window
// yet (clocks, environment, log lines, process times, host events); everything else keeps the
// no-host answer until its area arrives.
#include <memory>

#include "host/shell/kept_answer.h"
#include "host/text/text_host.h"
#include "hostapi/event_queue.h"
#include "hostapi/host.h"

// Namespace os: the name host is taken by the accessor of the installed host, ulra::host().
namespace ulra::os {

// Made through install(), which also connects the drop, desktop and paste hooks; an object made
// directly would have none of these connected.
class LinuxHost : public Host {
 public:
  // Makes the host and installs it with set_host; answers it.
  static std::shared_ptr<LinuxHost> install();

  // Kept answers.
  int32_t platform() override;           // 3: desktop, mouse first, hover on
  // A kept -1, so shortcuts follow platform(); a change to platform() therefore changes them as
  // well.
  int32_t shortcut_platform() override;  // -1: as the platform
  int32_t pointing() override;           // 2: desktop
  // Kept as 0: there is no stream layer, and video is drawn by the renderer with everything else.
  int32_t video_layer_kind() override;
  // This and the next two ask the stream code on the first call only. A decoder that turns up
  // later is not noticed by this host object.
  bool decodes_h265() override;
  bool decodes_av1() override;
  bool decodes_h264() override;
  // Always false here, as is can_copy; both still go through a KeptAnswer like the answers above.
  bool takes_feed() override;
  bool can_copy() override;

  // Fixed answers of a real host.
  bool other_host_op_17() override { return true; }
  bool other_host_op_170() override { return true; }
  int32_t other_host_op_195() override { return -1; }
  // This and the two below ignore their argument and answer -1 for every value.
  int32_t other_host_op_199(int32_t) override { return -1; }
  int32_t other_host_op_206(int32_t) override { return -1; }
  int32_t other_host_op_269(int32_t) override { return -1; }

  int32_t hover_tips_at() override { return 1; }
  // True for every flag, without looking at the number.
  bool lists_flag(int32_t) override { return true; }

  // Monotonic, so differences between two readings hold when the wall clock is set. It has no
  // relation to unix_ms, and the two must not be mixed.
  double now_ms() override;
  double unix_ms() override;
  // Takes milliseconds since 1970, not seconds. The result is minutes east of UTC, and 0 also
  // stands for a time that cannot be converted.
  int32_t local_offset_minutes(double unix_time) override;

  // An unset variable and a name that cannot be one (empty, or with '=' or a zero byte) both give
  // an empty String.
  String env(const String& name) override;
  // The number in ULRA_BENCH; 0 when it is unset, empty, not a number or outside int32_t.
  int32_t bench_mode() override;
  // Prints the masked line on stdout, except hang reports, and queues a log entry for every line.
  // The desktop code logs through this method as well.
  void log_line(const String& line) override;
  // Processor time of the whole process, all threads added up, so it can grow faster than now_ms;
  // thread_cpu_ms counts the calling thread alone.
  double cpu_ms() override;
  double thread_cpu_ms() override;
  void exit(int32_t code) override;

  // Answers an empty String when no call hook is set; app_call_void then does nothing.
  String app_call(Object arg) override;
  void app_call_void(Object a, Object b) override;

  // Installing apps is not offered here: answered at once with a "system" event.
  void install_app(const String& name, const String& options) override;

  // Updates, sign-in, passkeys, the password manager (host/update, host/net; linux_host_net.cpp).
  int32_t app_version() override;
  void check_update(const Bytes& url, const Bytes& sha256, double size, const String& file_name,
                    bool ignored, const String& delta) override;
  void install_update(int32_t flags) override;
  String update_status() override;
  int32_t sign_in_listen(const String& path, const String& redirect_to) override;
  // Takes the number answered by sign_in_listen, as do the browser, request and free calls below.
  int32_t sign_in_state(int32_t job) override;
  bool sign_in_open_browser(int32_t job, const String& url) override;
  String sign_in_request(int32_t job) override;
  void sign_in_free(int32_t job) override;
  int32_t secret_cli_run(const String& args) override;
  String secret_cli_output(int32_t job) override;
  void secret_cli_free(int32_t job) override;
  bool passkey_init() override;
  int32_t passkey_get(const String& request) override;
  String passkey_result(int32_t job) override;
  void passkey_free(int32_t job) override;

  // Works on the same shell queue as next_event and events(), so an event queued by a worker comes
  // out here.
  int32_t take_events() override;
  std::optional<HostEvent> next_event() override;
  // Workers queue host events here, from any thread.
  HostEventQueue& events();

  // The main window's accessibility tree (host/a11y).
  bool accessibility_listening() override;
  void set_accessibility_tree(const String& tree) override;

  // The window shell: run loop, windows, input, events, log (linux_host_shell.cpp).
  void run(const String& title, FrameFn frame, PointerFn pointer, WheelFn wheel, KeyFn key,
           TextFn text) override;
  void request_frame() override;
  void request_frame_after(double rate) override;
  void wake_after(double ms) override;
  double frame_lateness_ms() override;
  void set_window_frame(double min_w, double min_h, double w, double h, bool drawn) override;
  bool draws_title_bar() override;
  void hold_reveal() override;
  void reveal_window() override;
  bool is_fullscreen() override;
  void set_fullscreen(bool on) override;
  void begin_window_drag() override;
  void window_command(int32_t command) override;
  bool is_maximized() override;
  void set_maximize_button_rect(double x, double y, double w, double h) override;
  bool maximize_button_hovered() override;
  bool open_own_window(const Bytes& name) override;
  bool bring_app_forward(const Bytes& name) override;
  bool can_open_windows() override;
  int32_t open_window(const String& spec) override;
  bool focus_window(int32_t window) override;
  void close_window(int32_t window) override;
  int32_t current_window() override;
  void set_cursor(int32_t shape) override;
  int32_t modifier_keys() override;
  double event_time_ms() override;
  int32_t event_pointer_source() override;
  void set_scale_override(double scale) override;
  void set_window_title(int32_t window, const String& title) override;
  void set_dark_title_bar(bool on) override;
  void set_key_filter(KeyFilter filter) override;
  void set_back_handler(BackHandler handler) override;
  void set_back_enabled(bool on) override;
  void set_app_state_handler(AppStateHandler handler) override;
  // The one handler setter of this group that answers a bool, so its caller can learn whether the
  // handler was taken.
  bool set_completion_handler(CompletionHandler handler) override;
  void capture_chords(bool on) override;
  void set_text_caret(bool shown, double x, double y, double w, double h, const String& text,
                      int32_t sel_start, int32_t sel_end) override;
  void set_ime_mode(int32_t mode) override;
  void set_pointer_lock(bool on) override;
  bool pointer_locked() override;
  // The span is the caller's memory and is borrowed for the call; it must not be kept.
  void take_pointer_delta(std::span<double> out) override;
  int32_t gamepads(std::span<double> out) override;
  double private_bytes() override;
  void keep_awake(bool on) override;
  int32_t perf_log_state() override;
  void set_perf_log(bool on) override;
  void perf_log_line(const String& line) override;
  String perf_log_status() override;
  double perf_log_bytes() override;
  bool open_logs_folder(bool open) override;
  bool test_command(int32_t command, const String& arg) override;

  // Drawing: the renderer (host/render), attached when the main window is made.
  void add_damage(double x, double y, double w, double h) override;
  void draw_frame(std::span<const double> instances, int32_t count, double r, double g,
                  double b) override;
  // A constant yes that belongs with the two group calls below: set stores instances under an id,
  // and drop gives the id up.
  bool keeps_instance_groups() override { return true; }
  void set_instance_group(int32_t id, std::span<const double> instances,
                          std::span<const double> flags, int32_t count) override;
  void drop_instance_group(int32_t id) override;
  // Unlike draw_frame, this writes into the caller's pixels and can report failure.
  bool draw_offscreen(std::span<const double> instances, int32_t count, double r, double g,
                      double b, double scale, int32_t w, int32_t h,
                      std::span<uint8_t> into) override;
  bool save_shot(const String& name) override;

  // Pictures, documents, streams and sound (host/image, host/stream; linux_host_media.cpp).
  int32_t load_image(const String& source, int32_t max_side) override;
  // Takes the picture's bytes, where load_image takes a source string; both answer the id that
  // image_info, image_pixels and drop_image expect.
  int32_t load_image_bytes(const Bytes& data, int32_t max_side) override;
  int32_t image_info(int32_t id, std::span<double> out) override;
  void drop_image(int32_t id) override;
  bool image_pixels(int32_t id, std::span<uint8_t> into) override;
  int32_t open_pdf(const Bytes& data) override;
  int32_t pdf_page_count(int32_t doc) override;
  void pdf_page_size(int32_t doc, int32_t page, std::span<double> out) override;
  int32_t render_pdf_page(int32_t doc, int32_t page, int32_t max_side) override;
  void close_pdf(int32_t doc) override;
  bool sound_mode() override;
  void stream_push_sound(int32_t stream, const Bytes& pcm) override;
  double stream_sound_played_ms(int32_t stream) override;
  double stream_sound_queued_ms(int32_t stream) override;
  double stream_sound_reserve_ms(int32_t stream) override;
  void stream_set_rate(int32_t stream, double rate) override;
  bool stream_push_decode_only(int32_t stream, const Bytes& sample, bool key, double time,
                               bool show) override;
  void stream_hold(int32_t stream, bool drain) override;
  void stream_push_h265(int32_t stream, const Bytes& record, int32_t width,
                        int32_t height) override;
  void stream_push_av1(int32_t stream, const Bytes& record, int32_t width, int32_t height) override;
  int32_t create_stream() override;
  void stream_push_h264(int32_t stream, const Bytes& record, int32_t width,
                        int32_t height) override;
  void stream_push_frame(int32_t stream, const Bytes& sample, bool key, double time) override;
  void stream_push_at(int32_t stream, const Bytes& data, double time) override;
  String stream_take_message(int32_t stream) override;
  void stream_present(int32_t stream, double time) override;
  void stream_set_meta(int32_t stream, const Bytes& a, const Bytes& b) override;
  void close_stream(int32_t stream) override;

  // Text: faces, shaping, glyphs and text shots, answered by the text engine (host/text).
  void font_metrics(double size, int32_t weight, int32_t font, std::span<double> out) override {
    // Nothing is checked or kept in these text calls: arguments reach the text engine unchanged,
    // and its answer is returned as it is.
    text_host().font_metrics(size, weight, font, out);
  }
  int32_t shape_text(const String& text, double size, int32_t weight, int32_t font,
                     std::span<double> out) override {
    return text_host().shape_text(text, size, weight, font, out);
  }
  int32_t glyph_run_id(const String& text, double size, int32_t weight, int32_t font) override {
    return text_host().glyph_run_id(text, size, weight, font);
  }
  void fetch_glyph(int32_t key, std::span<double> out) override {
    text_host().fetch_glyph(key, out);
  }
  void upload_glyph(int32_t key, int32_t x, int32_t y) override {
    text_host().upload_glyph(key, x, y);
  }
  int32_t glyph_atlas_size(bool colour) override { return text_host().glyph_atlas_size(colour); }
  // The count travels beside the span and is passed on as given, without being compared with the
  // span's length.
  void request_glyphs(std::span<const int32_t> keys, int32_t count) override {
    text_host().request_glyphs(keys, count);
  }
  bool copy_glyph_pixels(int32_t key, std::span<uint8_t> into) override {
    return text_host().copy_glyph_pixels(key, into);
  }
  bool upload_atlas_rect(int32_t x, int32_t y, int32_t w, int32_t h, const Bytes& pixels) override {
    return text_host().upload_atlas_rect(x, y, w, h, pixels);
  }
  // The path comes as Bytes; add_font_bytes below takes the font's contents instead. Both fill a
  // slot that drop_font empties.
  bool add_font_file(int32_t slot, const Bytes& path, int32_t flags) override {
    return text_host().add_font_file(slot, path, flags);
  }
  bool add_font_bytes(int32_t slot, const Bytes& data, int32_t flags) override {
    return text_host().add_font_bytes(slot, data, flags);
  }
  void drop_font(int32_t slot) override { text_host().drop_font(slot); }
  bool set_font_family(int32_t slot, const String& family) override {
    return text_host().set_font_family(slot, family);
  }
  String font_families() override { return text_host().font_families(); }
  int32_t atlas_generation() override { return text_host().atlas_generation(); }
  // Comes before lay_out_text_shot and save_text_shot in a text shot; all three go to the same
  // text engine, which holds the shot between calls.
  void set_shot_target(double w, double h, double scale, int32_t background) override {
    text_host().set_shot_target(w, h, scale, background);
  }
  void lay_out_text_shot(const String& text, double size, int32_t weight, int32_t font, double x,
                         double y, int32_t colour, std::span<double> out) override {
    text_host().lay_out_text_shot(text, size, weight, font, x, y, colour, out);
  }
  bool save_text_shot(const String& name) override { return text_host().save_text_shot(name); }

  // Native views: web pages, app-served sites, the player page (host/webview;
  // linux_host_webview.cpp).
  void set_view_host_name(const Bytes& name) override;
  String view_take_message(int32_t view) override;
  Bytes view_request_body(int32_t view, int32_t request) override;
  void view_answer_head(int32_t view, int32_t request, int32_t status,
                        const String& headers) override;
  void view_append_response(int32_t view, int32_t request, const Bytes& bytes) override;
  void view_end_answer(int32_t view, int32_t request, const Bytes& last) override;
  String view_page_state(int32_t view) override;
  void view_post_message(int32_t view, const Bytes& message) override;
  void view_command(int32_t view, int32_t kind, const Bytes& arg) override;
  int32_t open_view(int32_t kind, const Bytes& spec) override;
  void place_view(int32_t view, double x, double y, double w, double h, const ViewClip& clip,
                  bool shown) override;
  void close_view(int32_t view) override;
  void player_command(int32_t view, int32_t command, double value) override;
  int32_t player_info(int32_t view, std::span<double> out) override;
  int32_t view_take_event(int32_t view, std::span<double> out) override;
  void view_answer_request(int32_t view, int32_t request, const Bytes& body, double total,
                           bool more) override;
  // No value and an empty String are different answers, so a caller must test the optional before
  // reading it.
  std::optional<String> view_text_property(int32_t view, int32_t kind) override;
  Bytes view_picture(int32_t view) override;

  // Paste snapshots and file picks; files are held by path and read when asked.
  int32_t paste_begin() override;
  void copy_text(const String& text) override;
  void copy_png_or_text(const String& text, const Bytes& png, Object extra) override;
  void copy_png(const Bytes& png) override;
  // PasteSlots in file_slots.h sets the meaning: 1 complete, 0 still being read, -1 no such
  // snapshot. A pending snapshot gives no contents, so callers wait for 1.
  int32_t paste_ready(int32_t snap) override;
  // In the terms of PasteSlots: 0 no picture, 1 PNG held, 2 larger than 1 GiB, 3 unreadable. Only
  // state 1 has bytes for paste_png.
  int32_t paste_picture_state(int32_t snap) override;
  // PasteSlots drops a CR that stands before an LF, so "a", CR, LF, "b" is answered as three
  // characters.
  String paste_text(int32_t snap) override;
  Bytes paste_png(int32_t snap) override;
  int32_t paste_file_count(int32_t snap) override;
  String paste_file_name(int32_t snap, int32_t i) override;
  // The file is read at this call, not when the snapshot was taken, so a file changed or removed
  // since then shows its present state. By read_regular_file's default cap, 64 MiB (67108864
  // bytes) is the largest that is read; a larger file gives empty bytes.
  Bytes paste_file_bytes(int32_t snap, int32_t i) override;
  // PasteSlots has eight places, and a ninth snapshot gets the number 0 while all are held. Each
  // snapshot must therefore be freed once it is used.
  void paste_free(int32_t snap) override;
  int32_t pick_files(int32_t kind) override;
  // PickJobs uses this name for progress, not for a number of files: 1 picked, -1 nothing picked
  // or unknown job, 0 while the dialog is open.
  int32_t pick_count(int32_t job) override;
  // In PickJobs this is the number of files, and so the upper bound for i in the three calls
  // below.
  int32_t pick_state(int32_t job) override;
  String picked_name(int32_t job, int32_t i) override;
  Bytes picked_bytes(int32_t job, int32_t i) override;
  // In the form given by PickJobs: a 12-byte file /tmp/a.txt is "0", tab, "12", tab, "/tmp/a.txt".
  // A path may hold tabs itself, so only the first two separate fields.
  String picked_path(int32_t job, int32_t i) override;
  void pick_free(int32_t job) override;

  // The desktop: settings, notifications, badge, tray, hot keys, secret copies, downloads,
  // links and log-in start (host/desktop; linux_host_desktop.cpp).
  bool apps_dark_theme() override;
  // This and the next three start the desktop settings on first use, so they can be asked before
  // the main window exists.
  bool high_contrast() override;
  bool animations_off() override;
  double text_scale() override;
  int32_t notifications(int32_t op) override;
  // The first argument is not used. The key names the notice, and set_notification_identity takes
  // the same kind of key.
  void show_toast(Object ignored, const Bytes& key, const Bytes& title, const Bytes& body,
                  const Bytes& payload) override;
  // Withdraws the notice shown under this key; it sets no identity.
  void set_notification_identity(const Bytes& key) override;
  String take_toast_activation(int32_t flag) override;
  void set_taskbar_badge(int32_t count) override;
  void set_tray_menu(const String& menu) override;
  int32_t tray_state() override;
  // False before the main window exists and when keys cannot be grabbed, so a caller that starts
  // early has to register again.
  bool register_hotkey(const String& id, const String& accelerator) override;
  void unregister_hotkey(const String& id) override;
  void copy_secret_text(const String& text, double clear_after_ms) override;
  void clear_secret_copy() override;
  bool save_to_downloads(const Bytes& name, const Bytes& data) override;
  // Only the name is used; kind and flags are ignored. The job then takes appends until
  // keep_finish or keep_abort.
  int32_t keep_begin(const Bytes& name, Object kind, int32_t flags) override;
  bool keep_append(int32_t job, const Bytes& bytes) override;
  // Acts only on a job whose state is 0, so a second call or a call after an abort changes
  // nothing.
  void keep_finish(int32_t job) override;
  int32_t keep_state(int32_t job) override;
  String keep_path(int32_t job) override;
  void keep_abort(int32_t job) override;
  bool reveal_file(const String& path, bool act) override;
  bool open_url(const String& url) override;
  // The same as open_url here: no separate in-app page is opened.
  bool open_url_in_app(const String& url) override;
  bool autostart_enabled() override;
  bool set_autostart(bool on) override;

 private:
  // Each is empty until its first get. The test is for a held value, not for a true one, so a kept
  // 0 or false is not worked out again. No lock is taken, so two threads must not make the first
  // call at once.
  KeptAnswer<int32_t> platform_, shortcut_platform_, pointing_, video_layer_kind_;
  KeptAnswer<bool> decodes_h265_, decodes_av1_, decodes_h264_, takes_feed_, can_copy_;
};

// Drags from other programs reach the framework as "ulra.drop" events.
void install_drop_watch();
// Ctrl+V asks what the clipboard holds before it types text (linux_host_files.cpp).
void install_paste_key();
// The desktop's services start with the main window (linux_host_desktop.cpp).
void install_desktop_hooks();

}  // namespace ulra::os

namespace ulra::webview {
// Declared only, since a reference is all host_views() needs; this keeps the web view headers out
// of every file that includes this one.
class Views;
}

namespace ulra::os {

// The host's native views, made on first use.
webview::Views& host_views();

}  // namespace ulra::os
