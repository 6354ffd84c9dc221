// GIF size at equal SSIM on moving screen content, against ffmpeg's palettegen/paletteuse.
//   rovel_bench_gif SCREEN.mp4 WORK_DIR [ours]
// The source is decoded once and scaled to 960 x 540 at 15 frames a second by the export's own
// converter; those frames are the SSIM reference and the input of both encoders, so the sizes
// compare the encoders alone. The peer is run at falling palette sizes and its size at our
// SSIM is read off its size/SSIM curve (linear between the two palettes around our SSIM).
#include <sys/stat.h>
#include <time.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/frame.h>
}

#include "native/export/convert.h"
#include "native/export/job.h"
#include "native/gif/gif_writer.h"

using namespace rovel::native;

namespace {

constexpr int kW = 960, kH = 540, kFps = 15;

// Returns what the command wrote to standard output. The exit status is not looked at, so a
// command that fails to start or prints nothing gives an empty string, which ssim turns into 0.
std::string capture(const std::string& cmd) {
  std::string out;
  FILE* p = popen(cmd.c_str(), "r");
  if (!p) return out;
  char buf[4096];
  size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
  pclose(p);
  return out;
}

// A file that cannot be read counts as 0 bytes; the ratios in main divide by at least 1 for that
// reason.
double file_bytes(const std::string& f) {
  struct stat st {};
  return ::stat(f.c_str(), &st) == 0 ? static_cast<double>(st.st_size) : 0;
}

// Every other frame of a 30 fps source, through the export's converter to BGRA.
bool reference_frames(const std::string& src, std::vector<std::vector<uint8_t>>& frames) {
  AVFormatContext* fmt = nullptr;
  if (avformat_open_input(&fmt, src.c_str(), nullptr, nullptr) < 0) return false;
  avformat_find_stream_info(fmt, nullptr);
  int vi = av_find_best_stream(fmt, AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
  if (vi < 0) return false;
  const AVCodec* codec = avcodec_find_decoder(fmt->streams[vi]->codecpar->codec_id);
  AVCodecContext* dec = avcodec_alloc_context3(codec);
  avcodec_parameters_to_context(dec, fmt->streams[vi]->codecpar);
  if (avcodec_open2(dec, codec, nullptr) < 0) return false;
  ExportJob job;
  job.width = kW;
  job.height = kH;
  job.mode = kModeGif;
  FrameConverter conv;
  AVFrame* f = av_frame_alloc();
  AVFrame* out = av_frame_alloc();
  out->format = AV_PIX_FMT_BGRA;
  out->width = kW;
  out->height = kH;
  // The format and size must be set before this call, which allocates the planes from them.
  av_frame_get_buffer(out, 0);
  AVPacket* pkt = av_packet_alloc();
  int n = 0;
  auto drain = [&] {
    while (avcodec_receive_frame(dec, f) == 0) {
      // n counts every decoded picture, converted or not, so pictures 0, 2, 4 and so on are taken:
      // 300 pictures at 30 a second leave 150 for 15 a second.
      if (n++ % 2 == 0 && conv.convert(job, f, 0, out) == 0) {
        // Rows are copied one by one because linesize may include padding, while the rawvideo
        // input and the stride given to add_frame expect rows of exactly 960 × 4 = 3,840 bytes.
        std::vector<uint8_t> px(static_cast<size_t>(kW) * kH * 4);
        for (int y = 0; y < kH; ++y)
          std::copy_n(out->data[0] + static_cast<ptrdiff_t>(y) * out->linesize[0], kW * 4,
                      px.data() + static_cast<size_t>(y) * kW * 4);
        frames.push_back(std::move(px));
      }
      av_frame_unref(f);
    }
  };
  while (av_read_frame(fmt, pkt) >= 0) {
    // Taking out all ready pictures after each packet keeps the decoder able to accept the next
    // one.
    if (pkt->stream_index == vi && avcodec_send_packet(dec, pkt) == 0) drain();
    av_packet_unref(pkt);
  }
  // A null packet starts draining: the decoder gives up the pictures it still held back, without
  // which the end of the clip would be lost.
  avcodec_send_packet(dec, nullptr);
  drain();
  av_packet_free(&pkt);
  av_frame_free(&f);
  av_frame_free(&out);
  avcodec_free_context(&dec);
  avformat_close_input(&fmt);
  return !frames.empty();
}

// Raw video has no header, so pixel format, size and rate have to stand before the -i they
// describe.
std::string raw_input(const std::string& ref) {
  return "-f rawvideo -pix_fmt bgra -s " + std::to_string(kW) + "x" + std::to_string(kH) + " -r " +
         std::to_string(kFps) + " -i " + ref;
}

// The GIF is brought back to 15 frames a second so that its pictures pair with the reference's,
// since GIF delays are whole hundredths of a second and cannot hold 1/15 exactly. The score is a
// log line at info level on standard error, hence -v info and 2>&1.
double ssim(const std::string& gif, const std::string& ref) {
  std::string s = capture("ffmpeg -nostdin -v info -i " + gif + " " + raw_input(ref) +
                          " -lavfi \"[0:v]fps=" + std::to_string(kFps) +
                          ",format=rgb24[g];[1:v]format=rgb24[r];[g][r]ssim\" -f null - 2>&1 "
                          "| grep -o 'All:[0-9.]*'");
  // The text looks like All:0.987654, so the number starts at offset 4. No match gives 0, the same
  // as the worst score.
  return s.size() > 4 ? std::atof(s.c_str() + 4) : 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: rovel_bench_gif SCREEN.mp4 WORK_DIR\n");
    return 2;
  }
  const std::string src = argv[1], dir = argv[2];
  std::vector<std::vector<uint8_t>> frames;
  if (!reference_frames(src, frames)) {
    std::fprintf(stderr, "cannot read %s\n", src.c_str());
    return 1;
  }
  const std::string ref = dir + "/reference.bgra", ours = dir + "/ours.gif";
  FILE* rf = std::fopen(ref.c_str(), "wb");
  if (!rf) return 1;
  for (const auto& px : frames) std::fwrite(px.data(), 1, px.size(), rf);
  std::fclose(rf);

  GifWriter gif;
  if (!gif.start(ours, kW, kH)) return 1;
  timespec c0{}, c1{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &c0);
  // Times count 10,000,000 to the second, so a step is 666,666 after integer division. finish gets
  // the time one step past the last frame's start, which leaves that frame a duration.
  const int64_t step = 10000000 / kFps;
  for (size_t i = 0; i < frames.size(); ++i)
    gif.add_frame(frames[i].data(), kW * 4, static_cast<int64_t>(i) * step);
  gif.finish(static_cast<int64_t>(frames.size()) * step);
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &c1);
  // The nanosecond difference may be negative and still comes out right: from 1.9 s to 2.1 s is
  // 1000 - 800 = 200 ms.
  const double encode_ms = (c1.tv_sec - c0.tv_sec) * 1e3 + (c1.tv_nsec - c0.tv_nsec) / 1e6;
  // Each frame holds about 2 MB; ffmpeg reads the file instead, so the memory is given back before
  // it runs.
  frames.clear();
  frames.shrink_to_fit();

  const double zo = file_bytes(ours), so = ssim(ours, ref);
  std::printf("frames %d at %dx%d %d fps, reference and input scaled by the export's converter\n",
              static_cast<int>(gif.frames_written), kW, kH, kFps);
  std::printf("ours               size %.0f  ssim %.6f  (encoding %.0f ms of processor time)\n", zo,
              so, encode_ms);
  if (argc > 3 && std::string(argv[3]) == "ours") {  // only ours, while tuning
    std::remove(ref.c_str());
    return 0;
  }
  struct Point {
    int colors;
    double size, ssim;
  };
  std::vector<Point> peer;
  for (int colors : {256, 192, 128, 96, 64, 48, 32, 24, 16, 12, 8}) {
    std::string out = dir + "/peer_" + std::to_string(colors) + ".gif";
    std::system(("ffmpeg -nostdin -v error -y " + raw_input(ref) +
                 " -lavfi \"split[a][b];[a]palettegen=max_colors=" + std::to_string(colors) +
                 "[p];[b][p]paletteuse\" " + out)
                    .c_str());
    Point p{colors, file_bytes(out), ssim(out, ref)};
    std::printf("peer %3d colours   size %.0f  ssim %.6f\n", p.colors, p.size, p.ssim);
    peer.push_back(p);
    std::remove(out.c_str());
    // The sweep ends at the first palette below our score, so only the last point can lie under it
    // and the one before is at or above it.
    if (p.ssim < so) break;
  }
  std::remove(ref.c_str());
  if (peer.empty() || peer.front().ssim < so) {
    std::printf(
        "equal ssim         the peer's 256 colours stay below our SSIM: ratio at 256 %.3f\n",
        zo / std::max(1.0, peer.empty() ? 1.0 : peer.front().size));
    return 0;
  }
  const Point& hi = peer.size() > 1 ? peer[peer.size() - 2] : peer.back();
  const Point& lo = peer.back();
  // With our score 0.98 between lo at 0.97 and 800 bytes and hi at 0.99 and 1,000 bytes, the size
  // read off is 800 + 200 × 0.5 = 900. If even 8 colours stay at or above our score, the size at 8
  // is used as it is, with no extrapolation.
  double at = lo.size;
  if (lo.ssim < so && hi.ssim > lo.ssim)
    at = lo.size + (hi.size - lo.size) * (so - lo.ssim) / (hi.ssim - lo.ssim);
  std::printf(
      "equal ssim         peer size at ssim %.6f: %.0f (between %d and %d colours)  "
      "ours/peer %.3f (target at most 0.9)\n",
      so, at, hi.colors, lo.colors, zo / std::max(1.0, at));
  std::printf("  smallest peer palette still at or above our ssim: %d colours, ours/peer %.3f\n",
              lo.ssim >= so ? lo.colors : hi.colors,
              zo / std::max(1.0, lo.ssim >= so ? lo.size : hi.size));
  return 0;
}
