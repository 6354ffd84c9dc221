// The Linux host's pictures, documents, streams and sound: the image and stream areas behind
// the Host slots, their wakes turned into completions on the window's thread, and the texture
// look-up through which the renderer draws them.
#include <atomic>
#include <cstdio>
#include <string>

#include "host/image/images.h"
#include "host/render/renderer.h"
#include "host/shell/linux_host.h"
#include "host/shell/test_harness.h"
#include "host/stream/streams.h"
#include "host/window/shell.h"
#include "hostapi/host_text.h"

namespace ulra::os {

namespace {

// Keys of paint instances: image ids, then a stream's picture above this.
constexpr int64_t kStreamKeys = 0x400000;
// PDF documents that finished opening; the framework awaits them by document id.
constexpr int32_t kPdfOpenedChannel = 16;

std::atomic<bool> g_images_pending{false};

// Many finished images between two turns of the window's thread make one pass.
void images_finished() {
  Shell& s = shell();
  if (g_images_pending.exchange(true)) return;
  s.post_on_window_thread([] {
    g_images_pending = false;
    with_slot(shell(), 0, [] {
      image::report_finished_images([](int32_t channel, int32_t id, int32_t state) {
        shell().notify_completion(channel, id, state);
      });
    });
  });
}

}  // namespace

void attach_media() {
  static bool done = false;
  if (done) return;
  done = true;
  image::set_finished_wake(images_finished);
  image::set_pdf_opened([](int32_t doc, int32_t pages) {
    shell().post_on_window_thread([doc, pages] {
      with_slot(shell(), 0, [&] { shell().notify_completion(kPdfOpenedChannel, doc, pages); });
    });
  });
  // A stream's news goes to the framework as its own report, which polls the stream between
  // frames and asks for a frame only when the news changes what the window shows.
  stream::set_wake([](int32_t id) { shell().post_completion(12, id); });
  render::set_texture_lookup([](int64_t key) {
    render::TextureAnswer a;
    if (key >= 1 && key <= kStreamKeys)
      a.texture = image::image_texture(static_cast<int32_t>(key), a.width, a.height);
    else if (key > kStreamKeys)
      a.texture = stream::frame_texture(static_cast<int32_t>(key - kStreamKeys), a.width, a.height);
    return a;
  });
}

// ---- pictures and documents ----

int32_t LinuxHost::load_image(const String& source, int32_t max_side) {
  return image::load_image(host_text::to_utf8(source), max_side);
}
int32_t LinuxHost::load_image_bytes(const Bytes& data, int32_t max_side) {
  return image::load_image_bytes(data, max_side);
}
int32_t LinuxHost::image_info(int32_t id, std::span<double> out) {
  return image::image_info(id, out);
}
void LinuxHost::drop_image(int32_t id) { image::drop_image(id); }
bool LinuxHost::image_pixels(int32_t id, std::span<uint8_t> into) {
  return image::image_pixels(id, into);
}

int32_t LinuxHost::open_pdf(const Bytes& data) { return image::open_pdf(data); }
int32_t LinuxHost::pdf_page_count(int32_t doc) { return image::pdf_page_count(doc); }
void LinuxHost::pdf_page_size(int32_t doc, int32_t page, std::span<double> out) {
  image::pdf_page_size(doc, page, out);
}
int32_t LinuxHost::render_pdf_page(int32_t doc, int32_t page, int32_t max_side) {
  return image::render_pdf_page(doc, page, max_side);
}
void LinuxHost::close_pdf(int32_t doc) { image::close_pdf(doc); }

// ---- sound ----

bool LinuxHost::sound_mode() { return stream::sound_mode(); }
void LinuxHost::stream_push_sound(int32_t s, const Bytes& pcm) {
  stream::push_sound(s, pcm.data(), pcm.size());
}
double LinuxHost::stream_sound_played_ms(int32_t s) { return stream::sound_played_ms(s); }
double LinuxHost::stream_sound_queued_ms(int32_t s) { return stream::sound_queued_ms(s); }
double LinuxHost::stream_sound_reserve_ms(int32_t s) { return stream::sound_reserve_ms(s); }
void LinuxHost::stream_set_rate(int32_t s, double rate) { stream::set_rate(s, rate); }

// ---- streams ----

bool LinuxHost::stream_push_decode_only(int32_t s, const Bytes& sample, bool key, double time,
                                        bool show) {
  stream::push_frame(s, sample.data(), sample.size(), key, time, !show);
  return true;
}
void LinuxHost::stream_hold(int32_t s, bool drain) { stream::hold(s, drain); }
void LinuxHost::stream_push_h265(int32_t s, const Bytes& record, int32_t w, int32_t h) {
  stream::push_config(s, 1, record.data(), record.size(), w, h);
}
void LinuxHost::stream_push_av1(int32_t s, const Bytes& record, int32_t w, int32_t h) {
  stream::push_config(s, 2, record.data(), record.size(), w, h);
}
int32_t LinuxHost::create_stream() { return stream::create_stream(); }
void LinuxHost::stream_push_h264(int32_t s, const Bytes& record, int32_t w, int32_t h) {
  stream::push_config(s, 0, record.data(), record.size(), w, h);
}
void LinuxHost::stream_push_frame(int32_t s, const Bytes& sample, bool key, double time) {
  stream::push_frame(s, sample.data(), sample.size(), key, time, false);
}
void LinuxHost::stream_push_at(int32_t s, const Bytes& data, double time) {
  stream::push_at(s, data.data(), data.size(), time);
}
String LinuxHost::stream_take_message(int32_t s) {
  // ASCII: each byte one code unit.
  std::string m = stream::take_message(s);
  return String(m.begin(), m.end());
}
void LinuxHost::stream_present(int32_t s, double time) { stream::present(s, time); }
// "clock": the player's clock as "POSITION_US AT_MS RATE PLAYING", which a layer presents by.
void LinuxHost::stream_set_meta(int32_t s, const Bytes& a, const Bytes& b) {
  if (std::string(a.begin(), a.end()) != "clock") return;
  std::string text(b.begin(), b.end());
  double position = 0, at = 0, rate = 1;
  int playing = 0;
  if (std::sscanf(text.c_str(), "%lf %lf %lf %d", &position, &at, &rate, &playing) == 4)
    stream::set_clock(s, position, at, rate, playing != 0);
}
void LinuxHost::close_stream(int32_t s) { stream::close_stream(s); }

}  // namespace ulra::os
