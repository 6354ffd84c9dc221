/*
 * Finds how long a saved clip plays, in milliseconds, and turns the first frame of a picture file
 * into a bitmap that fits a box. A GIF is walked block by block to add up its delays; for other
 * names the MP4 boxes are followed to the movie header with a few small reads, and FFmpeg opens
 * the file only when that gives no length. A length of -1 means none was found. Pictures go
 * through FFmpeg's decoder and scaler, and the result is empty when no frame comes out.
 */
#include "native/frames/clip_info.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libswscale/swscale.h>
}

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>

#include "native/frames/frame_decode.h"
#include "native/frames/media_log.h"

namespace rovel::native {
namespace {

bool ends_with_gif(const std::string& path) {
  if (path.size() < 5) return false;
  std::string tail = path.substr(path.size() - 4);
  for (char& c : tail) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return tail == ".gif";
}

// Reads n bytes as a big-endian number; n is at most 8, the width of the result.
uint64_t be(const uint8_t* p, int n) {
  uint64_t v = 0;
  for (int i = 0; i < n; ++i) v = (v << 8) | p[i];
  return v;
}

struct Fd {
  int fd;
  explicit Fd(const std::string& p) : fd(::open(p.c_str(), O_RDONLY | O_CLOEXEC)) {}
  ~Fd() {
    if (fd >= 0) ::close(fd);
  }
};

// Sequential GIF reader with a growing buffer.
struct GifBlockReader {
  int fd;
  // The bytes from pos up to filled are read but not yet consumed.
  std::vector<uint8_t> buf = std::vector<uint8_t>(1 << 20);
  size_t pos = 0, filled = 0;
  bool eof = false;

  // Makes need bytes available from pos on, or returns false when the file ends first. Unread
  // bytes move to the front and the buffer doubles only when they fill it, so offsets and pointers
  // into buf do not survive a call. A read error counts as the end.
  bool fill(size_t need) {
    while (filled - pos < need && !eof) {
      std::memmove(buf.data(), buf.data() + pos, filled - pos);
      filled -= pos;
      pos = 0;
      if (filled == buf.size()) buf.resize(buf.size() * 2);
      ssize_t n = ::read(fd, buf.data() + filled, buf.size() - filled);
      if (n <= 0)
        eof = true;
      else
        filled += static_cast<size_t>(n);
    }
    return filled - pos >= need;
  }
  // Looks ahead without consuming: index counts from pos, which only skip moves on.
  bool read(size_t index, uint8_t& out) {
    if (!fill(index + 1)) return false;
    out = buf[pos + index];
    return true;
  }
  bool skip(size_t n) {
    while (n > 0) {
      if (filled == pos && !fill(1)) return false;
      size_t take = std::min(n, filled - pos);
      pos += take;
      n -= take;
    }
    return true;
  }
  // Each sub-block is a length byte and that many bytes; a length of 0 closes the chain.
  bool skip_sub_blocks() {
    for (;;) {
      uint8_t len;
      if (!read(0, len) || !skip(1)) return false;
      if (len == 0) return true;
      if (!skip(len)) return false;
    }
  }
};

}  // namespace

double mp4_media_info(const std::string& path) {
  Fd f(path);
  if (f.fd < 0) return -1;
  off_t size = ::lseek(f.fd, 0, SEEK_END);
  uint64_t at = 0, end = static_cast<uint64_t>(size);
  bool inside = false;
  for (int visited = 0; visited < 4096; ++visited) {
    uint8_t h[16];
    // The subtraction cannot wrap: each step forward is checked against end - at first, so at does
    // not pass end.
    if (end - at < 8 || ::pread(f.fd, h, 8, static_cast<off_t>(at)) != 8) return -1;
    uint64_t box = be(h, 4);
    uint64_t header = 8;
    // A size of 1 means the real size follows in 64 bits; a size of 0 means the box runs to the
    // end of the range.
    if (box == 1) {
      if (::pread(f.fd, h + 8, 8, static_cast<off_t>(at + 8)) != 8) return -1;
      box = be(h + 8, 8);
      header = 16;
    } else if (box == 0) {
      box = end - at;
    }
    // A box smaller than its own header could keep the walk in place, and a larger one would leave
    // the range.
    if (box < header || box > end - at) return -1;
    std::string type(reinterpret_cast<char*>(h + 4), 4);
    // Steps into the box instead of over it, and narrows end so that the walk stays among its
    // children.
    if (!inside && type == "moov") {
      inside = true;
      end = at + box;
      at += header;
      continue;
    }
    if (inside && type == "mvhd") {
      uint8_t p[32];
      if (::pread(f.fd, p, 32, static_cast<off_t>(at + header)) != 32) return -1;
      uint64_t ts, dur;
      // Version 1 stores its two dates in 8 bytes each, so the time scale lies at 4 + 16 = 20; in
      // version 0 they take 4 each, and it lies at 4 + 8 = 12.
      if (p[0] == 1) {
        ts = be(p + 20, 4);
        dur = be(p + 24, 8);
      } else {
        ts = be(p + 12, 4);
        dur = be(p + 16, 4);
      }
      // All bits set marks an unknown duration. Otherwise 90000 units at 30000 a second give 3000
      // ms.
      if (ts == 0 || dur == 0 || dur == 0xFFFFFFFFu || dur == UINT64_MAX) return -1;
      return static_cast<double>(dur) * 1000.0 / static_cast<double>(ts);
    }
    at += box;
  }
  return -1;
}

double gif_media_info(const std::string& path) {
  Fd f(path);
  if (f.fd < 0) return -1;
  GifBlockReader r{f.fd};
  if (!r.fill(13) || std::memcmp(r.buf.data() + r.pos, "GIF8", 4) != 0) return -1;
  uint8_t flags = r.buf[r.pos + 10];
  r.skip(13);
  // The low three bits give the colour table's size: 7 means 3 << 8 = 768 bytes, 256 colours of
  // three bytes.
  if ((flags & 0x80) && !r.skip(3u << ((flags & 7) + 1))) return 0;
  uint64_t total = 0;
  for (;;) {
    uint8_t b;
    if (!r.read(0, b)) break;
    if (b == 0x21) {
      uint8_t label, lo, hi;
      if (!r.read(1, label)) break;
      // The delay follows the introducer, label, block size and flags, low byte first, in
      // hundredths of a second.
      if (label == 0xF9 && r.read(4, lo) && r.read(5, hi)) total += lo | (hi << 8);
      if (!r.skip(2) || !r.skip_sub_blocks()) break;
    } else if (b == 0x2C) {
      uint8_t packed;
      if (!r.read(9, packed) || !r.skip(10)) break;
      if ((packed & 0x80) && !r.skip(3u << ((packed & 7) + 1))) break;
      // The one byte skipped before the sub-blocks is the minimum code size of the image data.
      if (!r.skip(1) || !r.skip_sub_blocks()) break;
    } else {
      // The trailer ends the walk, as does an unknown byte or a cut-off file; the delays added so
      // far still count.
      break;
    }
  }
  return static_cast<double>(total) * 10;
}

double clip_media_info(const std::string& path) {
  if (ends_with_gif(path)) return gif_media_info(path);
  double d = mp4_media_info(path);
  if (d > 0) return d;
  install_media_log();
  AVFormatContext* fmt = nullptr;
  if (avformat_open_input(&fmt, path.c_str(), nullptr, nullptr) < 0) return -1;
  double out = -1;
  // FFmpeg counts this duration in microseconds, hence the division by 1000.
  if (avformat_find_stream_info(fmt, nullptr) >= 0 && fmt->duration > 0)
    out = static_cast<double>(fmt->duration) / 1000.0;
  avformat_close_input(&fmt);
  return out;
}

std::vector<uint8_t> decode_image_fit(const std::string& path, int max_w, int max_h) {
  install_media_log();
  AVFormatContext* fmt = nullptr;
  if (avformat_open_input(&fmt, path.c_str(), nullptr, nullptr) < 0) return {};
  // The decoder context is given this object's address, so it is declared here to outlive the
  // context freed below.
  MediaName name{MediaName::kTag, path};
  std::vector<uint8_t> result;
  AVCodecContext* dec = nullptr;
  AVPacket* pkt = av_packet_alloc();
  AVFrame* frame = av_frame_alloc();
  SwsContext* sws = nullptr;
  const AVCodec* codec = nullptr;
  int stream = av_find_best_stream(fmt, AVMEDIA_TYPE_VIDEO, -1, -1, &codec, 0);
  bool got = false;
  if (stream >= 0 && codec && pkt && frame && (dec = avcodec_alloc_context3(codec)) &&
      avcodec_parameters_to_context(dec, fmt->streams[stream]->codecpar) >= 0 &&
      (name_media_context(dec, &name), avcodec_open2(dec, codec, nullptr)) >= 0) {
    while (!got && av_read_frame(fmt, pkt) >= 0) {
      if (pkt->stream_index == stream && avcodec_send_packet(dec, pkt) >= 0)
        got = avcodec_receive_frame(dec, frame) == 0;
      av_packet_unref(pkt);
    }
    // A decoder may hold back its only frame until an empty packet tells it that no more input
    // comes.
    if (!got) {
      avcodec_send_packet(dec, nullptr);
      got = avcodec_receive_frame(dec, frame) == 0;
    }
  }
  if (got && frame->width > 0 && frame->height > 0) {
    int w = frame->width, h = frame->height;
    // Shrinks only. 1600x800 in a 400x100 box first gets 0.25 from the width; the height would be
    // 200, so the scale becomes 0.125 and the picture 200x100.
    double s = max_w < w ? static_cast<double>(max_w) / w : 1.0;
    if (h * s > max_h) s = static_cast<double>(max_h) / h;
    // A very thin picture would otherwise round down to a side of 0.
    int nw = std::max(1, static_cast<int>(w * s)), nh = std::max(1, static_cast<int>(h * s));
    sws = sws_getContext(w, h, static_cast<AVPixelFormat>(frame->format), nw, nh, AV_PIX_FMT_BGRA,
                         SWS_AREA, nullptr, nullptr, nullptr);
    if (sws) {
      std::vector<uint8_t> px(static_cast<size_t>(nw) * nh * 4);
      uint8_t* dst[4] = {px.data(), nullptr, nullptr, nullptr};
      int stride[4] = {nw * 4, 0, 0, 0};
      sws_scale(sws, frame->data, frame->linesize, 0, h, dst, stride);
      // Makes each pixel opaque, whatever the scaler left in the alpha byte.
      for (size_t i = 3; i < px.size(); i += 4) px[i] = 255;
      result = bmp_picture(px, nw, nh);
    }
  }
  // These calls accept null pointers, so each way through the function can share one cleanup.
  sws_freeContext(sws);
  av_frame_free(&frame);
  av_packet_free(&pkt);
  avcodec_free_context(&dec);
  avformat_close_input(&fmt);
  return result;
}

}  // namespace rovel::native
