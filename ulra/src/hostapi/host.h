#pragma once
// The one boundary between the framework and the machine.
//
// `Host` lists every operation in slot order. Each body is the answer given when no real host is
// installed, so a plain `Host` object is `no_host`. A real host (the Linux host, a test host)
// derives from it and replaces what it supports.
//
// Rules every host keeps: operations never throw; failures are the documented answers (false, 0,
// -1, -1.0, empty text or bytes, none). Arguments are lent for the call only; out-arrays are made
// by the caller at the documented length and a host writes no more than they hold. Everything is
// called on the window's thread.
#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <utility>

#include "hostapi/types.h"

namespace ulra {

// An argument whose content hosts do not read; lent for the call.
using Object = const void*;

// One queued host event: a tag, a JSON text and optional bytes.
struct HostEvent {
  String tag;
  String text;
  Bytes bytes;
  bool operator==(const HostEvent&) const = default;
};

// A word's [start, end) in code units; (-1, -1) when the host has no word breaking.
struct WordRange {
  int32_t start = -1;
  int32_t end = -1;
  bool operator==(const WordRange&) const = default;
};

// The eight clip numbers of a native view's placement.
using ViewClip = std::array<double, 8>;

// Functions handed to the host are plain functions: the framework passes fixed entries that find
// the application through its own globals.
using KeyFilter = bool (*)(int32_t key, int32_t mods);
using CompletionHandler = void (*)(int32_t channel, int32_t id, int32_t value);
using BackHandler = void (*)(int32_t kind, double x, double y, int32_t id);
using AppStateHandler = void (*)(int32_t flags);
using FrameFn = void (*)(double width, double height, double scale, double now_ms);
using PointerFn = void (*)(int32_t kind, double x, double y, int32_t id);
using WheelFn = void (*)(double x, double y, double dx, double dy, int32_t flags);
using KeyFn = void (*)(int32_t code, int32_t mods);
using TextFn = void (*)(int32_t kind, const String& text, int32_t a, int32_t b);
// The one closure the interface takes: it makes a stream layer's key before the host sees the call.
using KeyMaker = std::function<Bytes(int32_t stream, Object b)>;

class Host {
 public:
  Host() = default;
  Host(const Host&) = delete;
  Host& operator=(const Host&) = delete;
  virtual ~Host() = default;

  // clang-format off
  // BEGIN SLOTS (generated)
  virtual void set_scale_override(double /*scale*/) {}  // 0
  virtual void set_key_filter(KeyFilter /*filter*/) {}  // 1
  virtual void wheel_used(bool /*used*/) {}  // 2
  virtual void set_window_frame(double /*min_w*/, double /*min_h*/, double /*w*/, double /*h*/, bool /*draws_title_bar*/) {}  // 3
  virtual bool draws_title_bar() { return false; }  // 4
  virtual void other_host_op_5(double /*a*/, double /*b*/) {}  // 5
  virtual void hold_reveal() {}  // 6
  virtual void reveal_window() {}  // 7
  virtual bool is_fullscreen() { return false; }  // 8
  virtual void set_fullscreen(bool /*on*/) {}  // 9
  virtual double window_corner_radius() { return 0.0; }  // 10
  virtual double window_corner_radius_of(int32_t /*window*/) { return 0.0; }  // 11
  virtual void begin_window_drag() {}  // 12
  virtual void window_command(int32_t /*command*/) {}  // 13
  virtual bool is_maximized() { return false; }  // 14
  virtual void set_maximize_button_rect(double /*x*/, double /*y*/, double /*w*/, double /*h*/) {}  // 15
  virtual bool maximize_button_hovered() { return false; }  // 16
  virtual bool other_host_op_17() { return false; }  // 17
  virtual bool open_own_window(const Bytes& /*name*/) { return false; }  // 18
  virtual bool bring_app_forward(const Bytes& /*name*/) { return false; }  // 19
  virtual bool can_open_windows() { return false; }  // 20
  virtual int32_t open_window(const String& /*spec*/) { return 0; }  // 21
  virtual bool focus_window(int32_t /*window*/) { return false; }  // 22
  virtual void close_window(int32_t /*window*/) {}  // 23
  virtual int32_t current_window() { return 0; }  // 24
  virtual void set_cursor(int32_t /*shape*/) {}  // 25
  virtual void set_taskbar_badge(int32_t /*kind*/) {}  // 26
  virtual void set_tray_menu(const String& /*menu*/) {}  // 27
  virtual String app_call(Object /*arg*/) { return String{}; }  // 28
  virtual void app_call_void(Object /*a*/, Object /*b*/) {}  // 29
  virtual void set_view_host_name(const Bytes& /*name*/) {}  // 30
  virtual int32_t modifier_keys() { return 0; }  // 31
  virtual void run(const String& title, FrameFn frame, PointerFn pointer, WheelFn wheel, KeyFn key, TextFn text);  // 32
  virtual double now_ms() { return 0.0; }  // 33
  virtual double unix_ms() { return 0.0; }  // 34
  virtual double unix_to_now_ms(double unix_time);  // 35
  virtual int32_t local_offset_minutes(double /*unix_time*/) { return 0; }  // 36
  virtual double event_time_ms() { return -1.0; }  // 37
  virtual int32_t event_pointer_source() { return -1; }  // 38
  virtual double frame_lateness_ms() { return 0.0; }  // 39
  virtual int32_t platform() { return 0; }  // 40
  virtual void request_frame() {}  // 41
  virtual void request_frame_here();  // 42
  virtual void request_frame_after(double /*rate*/) {}  // 43
  virtual void wake_after(double /*ms*/) {}  // 44
  virtual void font_metrics(double /*size*/, int32_t /*weight*/, int32_t /*font*/, std::span<double> /*out*/) {}  // 45
  virtual int32_t shape_text(const String& /*text*/, double /*size*/, int32_t /*weight*/, int32_t /*font*/, std::span<double> /*out*/) { return 0; }  // 46
  virtual int32_t glyph_run_id(const String& /*text*/, double /*size*/, int32_t /*weight*/, int32_t /*font*/) { return 0; }  // 47
  virtual void fetch_glyph(int32_t /*key*/, std::span<double> /*out*/) {}  // 48
  virtual void upload_glyph(int32_t /*key*/, int32_t /*x*/, int32_t /*y*/) {}  // 49
  virtual int32_t glyph_atlas_size(bool /*colour*/) { return 0; }  // 50
  virtual void request_glyphs(std::span<const int32_t> /*keys*/, int32_t /*count*/) {}  // 51
  virtual bool copy_glyph_pixels(int32_t /*key*/, std::span<uint8_t> /*into*/) { return false; }  // 52
  virtual bool upload_atlas_rect(int32_t /*x*/, int32_t /*y*/, int32_t /*w*/, int32_t /*h*/, const Bytes& /*pixels*/) { return false; }  // 53
  virtual bool add_font_file(int32_t /*slot*/, const Bytes& /*path*/, int32_t /*flags*/) { return false; }  // 54
  virtual bool add_font_bytes(int32_t /*slot*/, const Bytes& /*data*/, int32_t /*flags*/) { return false; }  // 55
  virtual void drop_font(int32_t /*slot*/) {}  // 56
  virtual bool set_font_family(int32_t /*slot*/, const String& /*family*/) { return false; }  // 57
  virtual String font_families() { return String{}; }  // 58
  virtual int32_t atlas_generation() { return 0; }  // 59
  virtual void draw_frame(std::span<const double> /*instances*/, int32_t /*count*/, double /*r*/, double /*g*/, double /*b*/) {}  // 60
  virtual bool keeps_instance_groups() { return false; }  // 61
  virtual void set_instance_group(int32_t /*id*/, std::span<const double> /*instances*/, std::span<const double> /*keys*/, int32_t /*count*/) {}  // 62
  virtual void drop_instance_group(int32_t /*id*/) {}  // 63
  virtual void set_text_caret(bool /*shown*/, double /*x*/, double /*y*/, double /*w*/, double /*h*/, const String& /*text*/, int32_t /*sel_start*/, int32_t /*sel_end*/) {}  // 64
  virtual void set_edit_menu(bool /*shown*/, double /*x*/, double /*y*/, double /*w*/, double /*h*/, int32_t /*actions*/) {}  // 65
  virtual void set_edit_menu_text(const String& /*text*/) {}  // 66
  virtual void set_text_traits(int32_t /*traits*/) {}  // 67
  virtual void copy_text(const String& /*text*/) {}  // 68
  virtual void copy_secret_text(const String& /*text*/, double /*clear_after_ms*/) {}  // 69
  virtual void clear_secret_copy() {}  // 70
  virtual void copy_png(const Bytes& /*png*/) {}  // 71
  virtual void log_line(const String& /*line*/) {}  // 72
  virtual int32_t bench_mode() { return 0; }  // 73
  virtual bool set_completion_handler(CompletionHandler /*handler*/) { return false; }  // 74
  virtual bool poll_channel(int32_t /*channel*/) { return false; }  // 75
  virtual String run_script_step(const String& step);  // 76
  virtual bool lists_flag(int32_t /*n*/) { return false; }  // 77
  virtual int32_t test_host_mode() { return 0; }  // 78
  virtual bool font_metrics_flag();  // 79
  virtual void set_pending_wakes(int32_t /*count*/, const String& /*text*/) {}  // 80
  virtual bool other_host_op_81() { return false; }  // 81
  virtual bool animations_off() { return false; }  // 82
  virtual int32_t shortcut_platform() { return -1; }  // 83
  virtual void exit(int32_t /*code*/) {}  // 84
  virtual double private_bytes() { return -1.0; }  // 85
  virtual void set_back_handler(BackHandler /*handler*/) {}  // 86
  virtual void set_back_enabled(bool /*on*/) {}  // 87
  virtual bool transparency_off() { return false; }  // 88
  virtual bool high_contrast() { return false; }  // 89
  virtual bool glass_off() { return false; }  // 90
  virtual double gpu_frame_ms() { return -1.0; }  // 91
  virtual int32_t glass_capture_count() { return 0; }  // 92
  virtual double cpu_ms() { return -1.0; }  // 93
  virtual double thread_cpu_ms() { return -1.0; }  // 94
  virtual String env(const String& /*name*/) { return String{}; }  // 95
  virtual void set_app_state_handler(AppStateHandler /*handler*/) {}  // 96
  virtual bool apps_dark_theme() { return false; }  // 97
  virtual double text_scale() { return 1.0; }  // 98
  virtual int32_t pointing() { return 0; }  // 99
  virtual int32_t hover_pointer() { return -1; }  // 100
  virtual int32_t hover_tips_at() { return -1; }  // 101
  virtual bool accessibility_listening() { return false; }  // 102
  virtual void set_accessibility_tree(const String& /*tree*/) {}  // 103
  virtual void set_dark_title_bar(bool /*on*/) {}  // 104
  virtual void other_host_op_105(bool /*on*/) {}  // 105
  virtual bool other_host_op_106(bool /*on*/) { return false; }  // 106
  virtual bool other_host_op_107(Object /*a*/, Object /*b*/, Object /*c*/, Object /*d*/) { return false; }  // 107
  virtual int32_t perf_log_state() { return -1; }  // 108
  virtual void set_perf_log(bool /*on*/) {}  // 109
  virtual void perf_log_line(const String& /*line*/) {}  // 110
  virtual String perf_log_status() { return String{}; }  // 111
  virtual double perf_log_bytes() { return 0.0; }  // 112
  virtual Bytes other_host_op_113() { return Bytes{}; }  // 113
  virtual bool open_logs_folder(bool /*open*/) { return false; }  // 114
  virtual bool reveal_file(const String& /*path*/, bool /*select*/) { return false; }  // 115
  virtual String other_host_op_116() { return String{}; }  // 116
  virtual Bytes other_host_op_117(int32_t /*a*/) { return Bytes{}; }  // 117
  virtual int32_t app_version() { return 0; }  // 118
  virtual void check_update(const Bytes& /*feed_url*/, const Bytes& /*channel*/, double /*interval_ms*/, const String& /*key*/, bool /*force*/, const String& /*target*/) {}  // 119
  virtual void install_update(int32_t /*flags*/) {}  // 120
  virtual String update_status() { return String{}; }  // 121
  virtual void install_app(const String& /*name*/, const String& /*options*/) {}  // 122
  virtual bool test_command(int32_t /*command*/, const String& /*arg*/) { return false; }  // 123
  virtual int32_t load_image(const String& /*source*/, int32_t /*max_side*/) { return 0; }  // 124
  virtual int32_t load_image_bytes(const Bytes& /*data*/, int32_t /*max_side*/) { return 0; }  // 125
  virtual int32_t image_info(int32_t /*id*/, std::span<double> /*out*/) { return 0; }  // 126
  virtual void drop_image(int32_t /*id*/) {}  // 127
  virtual bool image_pixels(int32_t /*id*/, std::span<uint8_t> /*into*/) { return false; }  // 128
  virtual bool upload_pixels(int32_t /*id*/, int32_t /*w*/, int32_t /*h*/, int32_t /*stride*/, const Bytes& /*pixels*/) { return false; }  // 129
  virtual bool draw_offscreen(std::span<const double> /*instances*/, int32_t /*count*/, double /*r*/, double /*g*/, double /*b*/, double /*scale*/, int32_t /*w*/, int32_t /*h*/, std::span<uint8_t> /*into*/) { return false; }  // 130
  virtual String view_take_message(int32_t /*view*/) { return String{}; }  // 131
  virtual Bytes view_request_body(int32_t /*view*/, int32_t /*request*/) { return Bytes{}; }  // 132
  virtual void view_answer_head(int32_t /*view*/, int32_t /*request*/, int32_t /*status*/, const String& /*headers*/) {}  // 133
  virtual void view_append_response(int32_t /*view*/, int32_t /*request*/, const Bytes& /*bytes*/) {}  // 134
  virtual void view_end_answer(int32_t /*view*/, int32_t /*request*/, const Bytes& /*last*/) {}  // 135
  virtual String view_page_state(int32_t /*view*/) { return String{}; }  // 136
  virtual void view_post_message(int32_t /*view*/, const Bytes& /*message*/) {}  // 137
  virtual void view_command(int32_t /*view*/, int32_t /*kind*/, const Bytes& /*arg*/) {}  // 138
  virtual int32_t open_view(int32_t /*kind*/, const Bytes& /*spec*/) { return 0; }  // 139
  virtual void place_view(int32_t /*view*/, double /*x*/, double /*y*/, double /*w*/, double /*h*/, const ViewClip& /*clip*/, bool /*shown*/) {}  // 140
  virtual void close_view(int32_t /*view*/) {}  // 141
  virtual void player_command(int32_t /*view*/, int32_t /*command*/, double /*value*/) {}  // 142
  virtual int32_t player_info(int32_t /*view*/, std::span<double> /*out*/) { return -1; }  // 143
  virtual int32_t view_take_event(int32_t /*view*/, std::span<double> /*out*/) { return 0; }  // 144
  virtual void view_answer_request(int32_t /*view*/, int32_t /*request*/, const Bytes& /*body*/, double /*total*/, bool /*more*/) {}  // 145
  virtual int32_t open_pdf(const Bytes& /*data*/) { return 0; }  // 146
  virtual int32_t pdf_page_count(int32_t /*doc*/) { return 0; }  // 147
  virtual void pdf_page_size(int32_t /*doc*/, int32_t /*page*/, std::span<double> /*out*/) {}  // 148
  virtual int32_t render_pdf_page(int32_t /*doc*/, int32_t /*page*/, int32_t /*max_side*/) { return 0; }  // 149
  virtual void close_pdf(int32_t /*doc*/) {}  // 150
  virtual std::optional<String> view_text_property(int32_t /*view*/, int32_t /*kind*/) { return std::nullopt; }  // 151
  virtual Bytes view_picture(int32_t /*view*/) { return Bytes{}; }  // 152
  virtual bool save_to_downloads(const Bytes& /*name*/, const Bytes& /*data*/) { return false; }  // 153
  virtual WordRange word_range(const String& /*text*/, int32_t /*index*/) { return WordRange{-1, -1}; }  // 154
  virtual bool open_url(const String& /*url*/) { return false; }  // 155
  virtual void other_host_op_156(bool /*on*/) {}  // 156
  virtual bool open_url_in_app(const String& /*url*/) { return false; }  // 157
  virtual void other_host_op_158(Object /*a*/, Object /*b*/, Object /*c*/) {}  // 158
  virtual int32_t take_events() { return 0; }  // 159
  virtual std::optional<HostEvent> next_event() { return std::nullopt; }  // 160
  virtual void set_shot_target(double /*x*/, double /*y*/, double /*scale*/, int32_t /*flags*/) {}  // 161
  virtual void lay_out_text_shot(const String& /*text*/, double /*size*/, int32_t /*weight*/, int32_t /*font*/, double /*x*/, double /*y*/, int32_t /*flags*/, std::span<double> /*out*/) {}  // 162
  virtual bool save_text_shot(const String& /*name*/) { return false; }  // 163
  virtual bool save_shot(const String& /*name*/) { return false; }  // 164
  virtual int32_t sign_in_listen(const String& /*path*/, const String& /*state*/) { return 0; }  // 165
  virtual int32_t sign_in_state(int32_t /*job*/) { return 0; }  // 166
  virtual bool sign_in_open_browser(int32_t /*job*/, const String& /*url*/) { return false; }  // 167
  virtual String sign_in_request(int32_t /*job*/) { return String{}; }  // 168
  virtual void sign_in_free(int32_t /*job*/) {}  // 169
  virtual bool other_host_op_170() { return false; }  // 170
  virtual int32_t secret_cli_run(const String& /*args*/) { return 0; }  // 171
  virtual String secret_cli_output(int32_t /*job*/) { return String{}; }  // 172
  virtual void secret_cli_free(int32_t /*job*/) {}  // 173
  virtual bool other_host_op_174() { return false; }  // 174
  virtual int32_t other_host_op_175(Object /*a*/) { return 0; }  // 175
  virtual String other_host_op_176() { return String{}; }  // 176
  virtual void other_host_op_177() {}  // 177
  virtual bool passkey_init() { return false; }  // 178
  virtual int32_t passkey_get(const String& /*request*/) { return 0; }  // 179
  virtual String passkey_result(int32_t /*job*/) { return String{}; }  // 180
  virtual void passkey_free(int32_t /*job*/) {}  // 181
  virtual int32_t pick_files(int32_t /*kind*/) { return 0; }  // 182
  virtual int32_t pick_count(int32_t /*job*/) { return 0; }  // 183
  virtual int32_t pick_state(int32_t /*job*/) { return 0; }  // 184
  virtual String picked_name(int32_t /*job*/, int32_t /*i*/) { return String{}; }  // 185
  virtual Bytes picked_bytes(int32_t /*job*/, int32_t /*i*/) { return Bytes{}; }  // 186
  virtual String picked_path(int32_t /*job*/, int32_t /*i*/) { return String{}; }  // 187
  virtual void pick_free(int32_t /*job*/) {}  // 188
  virtual int32_t keep_begin(const Bytes& /*name*/, Object /*kind*/, int32_t /*flags*/) { return 0; }  // 189
  virtual bool keep_append(int32_t /*job*/, const Bytes& /*bytes*/) { return false; }  // 190
  virtual void keep_finish(int32_t /*job*/) {}  // 191
  virtual int32_t keep_state(int32_t /*job*/) { return 0; }  // 192
  virtual String keep_path(int32_t /*job*/) { return String{}; }  // 193
  virtual void keep_abort(int32_t /*job*/) {}  // 194
  virtual int32_t other_host_op_195() { return 0; }  // 195
  virtual void other_host_op_196() {}  // 196
  virtual int32_t other_host_op_197() { return 0; }  // 197
  virtual int32_t other_host_op_198() { return 0; }  // 198
  virtual int32_t other_host_op_199(int32_t /*a*/) { return 0; }  // 199
  virtual String other_host_op_200(int32_t /*a*/) { return String{}; }  // 200
  virtual void other_host_op_201(int32_t /*a*/) {}  // 201
  virtual int32_t other_host_op_202(Object /*a*/) { return 0; }  // 202
  virtual bool code_page_known(const String& /*name*/) { return false; }  // 203
  virtual String decode_code_page(const Bytes& /*bytes*/, const String& /*name*/) { return String{}; }  // 204
  virtual int32_t other_host_op_205(Object /*a*/, Object /*b*/) { return 0; }  // 205
  virtual int32_t other_host_op_206(int32_t /*a*/) { return 0; }  // 206
  virtual Bytes other_host_op_207(int32_t /*a*/) { return Bytes{}; }  // 207
  virtual void show_toast(Object /*key*/, const Bytes& /*title*/, const Bytes& /*body*/, const Bytes& /*action*/, const Bytes& /*image*/) {}  // 208
  virtual void add_damage(double /*x*/, double /*y*/, double /*w*/, double /*h*/) {}  // 209
  virtual int32_t other_host_op_210(Object /*a*/) { return 0; }  // 210
  virtual bool other_host_op_211() { return false; }  // 211
  virtual void set_notification_identity(const Bytes& /*icon*/) {}  // 212
  virtual int32_t notifications(int32_t /*op*/) { return 0; }  // 213
  virtual String take_toast_activation(int32_t /*id*/) { return String{}; }  // 214
  virtual bool sound_mode() { return false; }  // 215
  virtual void stream_push_sound(int32_t /*stream*/, const Bytes& /*pcm*/) {}  // 216
  virtual double stream_sound_played_ms(int32_t /*stream*/) { return 0.0; }  // 217
  virtual double stream_sound_queued_ms(int32_t /*stream*/) { return 0.0; }  // 218
  virtual double stream_sound_reserve_ms(int32_t /*stream*/) { return 0.0; }  // 219
  virtual void stream_set_rate(int32_t /*stream*/, double /*rate*/) {}  // 220
  virtual bool stream_push_decode_only(int32_t /*stream*/, const Bytes& /*sample*/, bool /*key*/, double /*time*/, bool show) { return show; }  // 221
  virtual void stream_hold(int32_t /*stream*/, bool /*hold*/) {}  // 222
  virtual int32_t video_layer_kind() { return 0; }  // 223
  virtual void stream_place(int32_t /*stream*/, const Bytes& /*key*/, double /*x*/, double /*y*/, double /*w*/, double /*h*/) {}  // 224
  virtual void stream_place_lazy(int32_t stream, Object b, const KeyMaker& make_key, double x, double y, double w, double h);  // 225
  virtual void stream_set_crop(int32_t /*stream*/, double /*a*/, double /*b*/, bool /*flag*/) {}  // 226
  virtual void stream_decoder_roles(int32_t /*stream*/, double /*key*/, double /*value*/, int32_t /*flags*/) {}  // 227
  virtual bool decodes_h265() { return false; }  // 228
  virtual void stream_push_h265(int32_t /*stream*/, const Bytes& /*record*/, int32_t /*width*/, int32_t /*height*/) {}  // 229
  virtual bool decodes_av1() { return false; }  // 230
  virtual void stream_push_av1(int32_t /*stream*/, const Bytes& /*record*/, int32_t /*width*/, int32_t /*height*/) {}  // 231
  virtual int32_t create_stream() { return 0; }  // 232
  virtual void stream_push_h264(int32_t /*stream*/, const Bytes& /*record*/, int32_t /*width*/, int32_t /*height*/) {}  // 233
  virtual void stream_push_frame(int32_t /*stream*/, const Bytes& /*sample*/, bool /*key*/, double /*time*/) {}  // 234
  virtual void stream_push_at(int32_t /*stream*/, const Bytes& /*data*/, double /*time*/) {}  // 235
  virtual String stream_take_message(int32_t /*stream*/) { return String{}; }  // 236
  virtual void stream_present(int32_t /*stream*/, double /*time*/) {}  // 237
  virtual void close_stream(int32_t /*stream*/) {}  // 238
  virtual bool decodes_h264() { return false; }  // 239
  virtual bool takes_feed() { return false; }  // 240
  virtual void stream_set_meta(int32_t /*stream*/, const Bytes& /*a*/, const Bytes& /*b*/) {}  // 241
  virtual int32_t paste_begin() { return 0; }  // 242
  virtual int32_t paste_ready(int32_t /*snap*/) { return 0; }  // 243
  virtual int32_t paste_picture_state(int32_t /*snap*/) { return 0; }  // 244
  virtual int32_t other_host_op_245(int32_t /*a*/, int32_t /*b*/) { return 0; }  // 245
  virtual void other_host_op_246(int32_t /*a*/, Object /*b*/) {}  // 246
  virtual void other_host_op_247(int32_t /*a*/, int32_t /*b*/, int32_t /*c*/, int32_t /*d*/, int32_t /*e*/) {}  // 247
  virtual Bytes terminal_bytes(int32_t /*id*/, bool /*full*/) { return Bytes{}; }  // 248
  virtual int32_t other_host_op_249(int32_t /*a*/) { return 0; }  // 249
  virtual void other_host_op_250(int32_t /*a*/, int32_t /*b*/, int32_t /*c*/) {}  // 250
  virtual int32_t other_host_op_251(int32_t /*a*/, int32_t /*b*/, int32_t /*c*/, int32_t /*d*/, int32_t /*e*/, int32_t /*f*/) { return 0; }  // 251
  virtual String other_host_op_252(int32_t /*a*/, int32_t /*b*/) { return String{}; }  // 252
  virtual Bytes other_host_op_253(int32_t /*a*/, int32_t /*b*/, int32_t /*c*/, int32_t /*d*/, int32_t /*e*/, int32_t /*f*/, int32_t /*g*/, int32_t /*h*/, int32_t /*i*/, int32_t /*j*/) { return Bytes{}; }  // 253
  virtual void other_host_op_254(int32_t /*a*/) {}  // 254
  virtual String paste_text(int32_t /*snap*/) { return String{}; }  // 255
  virtual Bytes paste_png(int32_t /*snap*/) { return Bytes{}; }  // 256
  virtual int32_t paste_file_count(int32_t /*snap*/) { return 0; }  // 257
  virtual String paste_file_name(int32_t /*snap*/, int32_t /*i*/) { return String{}; }  // 258
  virtual Bytes paste_file_bytes(int32_t /*snap*/, int32_t /*i*/) { return Bytes{}; }  // 259
  virtual void paste_free(int32_t /*snap*/) {}  // 260
  virtual void copy_png_or_text(const String& /*text*/, const Bytes& /*png*/, Object /*extra*/) {}  // 261
  virtual bool can_copy() { return false; }  // 262
  virtual void capture_chords(bool /*on*/) {}  // 263
  virtual double device_measure() { return 0.0; }  // 264
  virtual void keep_awake(bool /*on*/) {}  // 265
  virtual void set_selection_menu(int32_t /*kind*/) {}  // 266
  virtual void set_ime_mode(int32_t /*mode*/) {}  // 267
  virtual int32_t other_host_op_268(Object /*a*/, Object /*b*/) { return 0; }  // 268
  virtual int32_t other_host_op_269(int32_t /*a*/) { return 0; }  // 269
  virtual String other_host_op_270(int32_t /*a*/) { return String{}; }  // 270
  virtual void other_host_op_271(int32_t /*a*/) {}  // 271
  virtual int32_t autospace_mode();  // 272
  virtual void set_window_title(int32_t /*window*/, const String& /*title*/) {}  // 273
  virtual bool autostart_enabled() { return false; }  // 274
  virtual bool set_autostart(bool /*on*/) { return false; }  // 275
  virtual bool register_hotkey(const String& /*id*/, const String& /*accelerator*/) { return false; }  // 276
  virtual void unregister_hotkey(const String& /*id*/) {}  // 277
  virtual void set_pointer_lock(bool /*on*/) {}  // 278
  virtual bool pointer_locked() { return false; }  // 279
  virtual void take_pointer_delta(std::span<double> /*out*/) {}  // 280
  virtual int32_t gamepads(std::span<double> /*out*/) { return 0; }  // 281
  virtual int32_t tray_state() { return 0; }  // 282
  // END SLOTS
  // clang-format on
};

using HostPtr = std::shared_ptr<Host>;

// Installs a host. The new one is referenced before the old one is let go, so installing the
// current host again keeps it alive; the interface signals go back to 0 and the cached value to
// none. No operation of either host is called.
void set_host(HostPtr next);

// The installed host, referenced by the caller (calls in flight keep a replaced host alive).
HostPtr current_host();

// The installed host without taking a reference: for calls that cannot replace the host.
Host& host();

// Calls into the installed host, holding a reference for the duration of the call.
template <class F>
decltype(auto) host_call(F&& call) {
  HostPtr held = current_host();
  return call(*held);
}

// Registers the two outside app-call hooks (`Host::app_call`, `Host::app_call_void`); registering
// again replaces both.
using AppCallHook = String (*)(Object arg);
using AppCallVoidHook = void (*)(Object a, Object b);
struct AppCallHooks {
  AppCallHook call = nullptr;
  AppCallVoidHook call_void = nullptr;
};
AppCallHooks app_call_hooks();

}  // namespace ulra

extern "C" void ul_host_app_calls(ulra::AppCallHook call, ulra::AppCallVoidHook call_void);
