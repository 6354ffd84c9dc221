// The peers of bench_media.cpp: the same work written directly on libavformat, libavcodec,
// libswscale and libjpeg-turbo, timed the same way (best single run of the repetitions, wall
// time and the whole process's processor time).
//   thumbnails: key frames only, one decoder thread, one picture per second of video at
//     384 x 216, JPEG (quality 82) in memory; with probe:0 the streams are taken from the
//     container's description as our strip takes them, with probe:1 they are first probed
//     by decoding, as most programs do.
//     With keys:1 the peer works as our strip does: two decoder threads, and it reads only the
//     key packets it wants, found through the container's index, skipping every other packet
//     unread; with keys:0 it reads every packet in file order and decodes on one thread.
//   key-frame floor: only decoding the same key frames, one thread, packets already in memory.
//   sample tables: open the file and walk every stream's index.
#include <benchmark/benchmark.h>
#include <sys/resource.h>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libswscale/swscale.h>
}

#include <jpeglib.h>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

std::string env(const char* name) {
  const char* v = std::getenv(name);
  return v ? v : "";
}

struct Input {
  AVFormatContext* fmt = nullptr;
  AVCodecContext* dec = nullptr;
  int stream = -1;
  ~Input() {
    avcodec_free_context(&dec);
    avformat_close_input(&fmt);
  }
  // Without probe the container's stream description is taken as it is, as our strip does.
  bool open(const std::string& path, bool with_decoder, bool probe = true, int threads = 1) {
    if (avformat_open_input(&fmt, path.c_str(), nullptr, nullptr) < 0) return false;
    if (probe && avformat_find_stream_info(fmt, nullptr) < 0) return false;
    const AVCodec* codec = nullptr;
    stream = av_find_best_stream(fmt, AVMEDIA_TYPE_VIDEO, -1, -1, &codec, 0);
    if (stream < 0) return false;
    for (unsigned i = 0; i < fmt->nb_streams; ++i)
      fmt->streams[i]->discard = static_cast<int>(i) == stream ? AVDISCARD_DEFAULT : AVDISCARD_ALL;
    return !with_decoder || open_decoder(codec, threads);
  }
  bool open_decoder(const AVCodec* codec, int threads = 1) {
    dec = avcodec_alloc_context3(codec);
    if (!dec || avcodec_parameters_to_context(dec, fmt->streams[stream]->codecpar) < 0)
      return false;
    dec->thread_count = threads;
    dec->skip_frame = AVDISCARD_NONKEY;
    return avcodec_open2(dec, codec, nullptr) >= 0;
  }
};

std::vector<uint8_t> jpeg_of(const uint8_t* bgr, int w, int h) {
  jpeg_compress_struct c;
  jpeg_error_mgr err;
  c.err = jpeg_std_error(&err);
  jpeg_create_compress(&c);
  unsigned char* mem = nullptr;
  unsigned long size = 0;
  jpeg_mem_dest(&c, &mem, &size);
  c.image_width = static_cast<JDIMENSION>(w);
  c.image_height = static_cast<JDIMENSION>(h);
  c.input_components = 3;
  c.in_color_space = JCS_EXT_BGR;
  jpeg_set_defaults(&c);
  jpeg_set_quality(&c, 82, TRUE);
  jpeg_start_compress(&c, TRUE);
  while (c.next_scanline < c.image_height) {
    JSAMPROW row = const_cast<uint8_t*>(bgr + static_cast<size_t>(c.next_scanline) * w * 3);
    jpeg_write_scanlines(&c, &row, 1);
  }
  jpeg_finish_compress(&c);
  std::vector<uint8_t> out(mem, mem + size);
  jpeg_destroy_compress(&c);
  std::free(mem);
  return out;
}

// One strip: the first key frame at or after each whole second, as a JPEG in memory.
size_t peer_strip(const std::string& path, bool probe, size_t& decodes) {
  Input in;
  if (!in.open(path, true, probe)) return 0;
  AVStream* st = in.fmt->streams[in.stream];
  AVPacket* pkt = av_packet_alloc();
  AVFrame* frame = av_frame_alloc();
  SwsContext* sws = nullptr;
  const int tw = 384, th = 216;
  std::vector<uint8_t> bgr(static_cast<size_t>(tw) * th * 3);
  std::vector<std::vector<uint8_t>> strip;
  int64_t next_ms = 0;
  auto take = [&] {
    while (avcodec_receive_frame(in.dec, frame) == 0) {
      ++decodes;
      int64_t ms = av_rescale_q(frame->best_effort_timestamp, st->time_base, AVRational{1, 1000});
      sws = sws_getCachedContext(sws, frame->width, frame->height,
                                 static_cast<AVPixelFormat>(frame->format), tw, th,
                                 AV_PIX_FMT_BGR24, SWS_BILINEAR, nullptr, nullptr, nullptr);
      uint8_t* dst[1] = {bgr.data()};
      int pitch[1] = {tw * 3};
      sws_scale(sws, frame->data, frame->linesize, 0, frame->height, dst, pitch);
      strip.push_back(jpeg_of(bgr.data(), tw, th));
      next_ms = (ms / 1000 + 1) * 1000;
    }
  };
  while (av_read_frame(in.fmt, pkt) >= 0) {
    bool wanted = pkt->stream_index == in.stream && (pkt->flags & AV_PKT_FLAG_KEY) &&
                  av_rescale_q(pkt->pts, st->time_base, AVRational{1, 1000}) >= next_ms;
    if (wanted) {
      avcodec_send_packet(in.dec, pkt);
      take();
    }
    av_packet_unref(pkt);
  }
  avcodec_send_packet(in.dec, nullptr);
  take();
  sws_freeContext(sws);
  av_frame_free(&frame);
  av_packet_free(&pkt);
  return strip.size();
}

// The same strip reading only the wanted key packets: the index gives each key frame's time,
// a seek goes straight to it, and two decoder threads decode.
size_t peer_strip_keys(const std::string& path, size_t& decodes) {
  Input in;
  if (!in.open(path, true, false, 2)) return 0;
  AVStream* st = in.fmt->streams[in.stream];
  AVPacket* pkt = av_packet_alloc();
  AVFrame* frame = av_frame_alloc();
  SwsContext* sws = nullptr;
  const int tw = 384, th = 216;
  std::vector<uint8_t> bgr(static_cast<size_t>(tw) * th * 3);
  std::vector<std::vector<uint8_t>> strip;
  auto take = [&] {
    while (avcodec_receive_frame(in.dec, frame) == 0) {
      ++decodes;
      sws = sws_getCachedContext(sws, frame->width, frame->height,
                                 static_cast<AVPixelFormat>(frame->format), tw, th,
                                 AV_PIX_FMT_BGR24, SWS_BILINEAR, nullptr, nullptr, nullptr);
      uint8_t* dst[1] = {bgr.data()};
      int pitch[1] = {tw * 3};
      sws_scale(sws, frame->data, frame->linesize, 0, frame->height, dst, pitch);
      strip.push_back(jpeg_of(bgr.data(), tw, th));
    }
  };
  int64_t next_ms = 0;
  const int n = avformat_index_get_entries_count(st);
  for (int j = 0; j < n; ++j) {
    const AVIndexEntry* e = avformat_index_get_entry(st, j);
    if (!(e->flags & AVINDEX_KEYFRAME)) continue;
    int64_t ms = av_rescale_q(e->timestamp, st->time_base, AVRational{1, 1000});
    if (ms < next_ms) continue;
    if (av_seek_frame(in.fmt, in.stream, e->timestamp, AVSEEK_FLAG_ANY) < 0) break;
    while (av_read_frame(in.fmt, pkt) >= 0) {
      const bool ours = pkt->stream_index == in.stream;
      if (ours) {
        avcodec_send_packet(in.dec, pkt);
        take();
      }
      av_packet_unref(pkt);
      if (ours) break;
    }
    next_ms = (ms / 1000 + 1) * 1000;
  }
  avcodec_send_packet(in.dec, nullptr);
  take();
  sws_freeContext(sws);
  av_frame_free(&frame);
  av_packet_free(&pkt);
  return strip.size();
}

void BM_PeerThumbnails(benchmark::State& state) {
  std::string file = env("ROVEL_BENCH_SEGMENT");
  size_t made = 0, decodes = 0;
  for (auto _ : state) {
    decodes = 0;
    made = peer_strip(file, state.range(0) != 0, decodes);
    if (made == 0) state.SkipWithError("no thumbnails");
  }
  state.counters["thumbs"] = static_cast<double>(made);
  state.counters["decodes"] = static_cast<double>(decodes);
}

// The floor: the key packets are read beforehand; only the decoder (made, fed, drained)
// is timed.
void BM_PeerKeyFrameFloor(benchmark::State& state) {
  std::string file = env("ROVEL_BENCH_SEGMENT");
  Input in;
  if (!in.open(file, false)) {
    state.SkipWithError("cannot open");
    return;
  }
  std::vector<AVPacket*> keys;
  AVPacket* pkt = av_packet_alloc();
  while (av_read_frame(in.fmt, pkt) >= 0) {
    if (pkt->stream_index == in.stream && (pkt->flags & AV_PKT_FLAG_KEY))
      keys.push_back(av_packet_clone(pkt));
    av_packet_unref(pkt);
  }
  av_packet_free(&pkt);
  const AVCodec* codec = avcodec_find_decoder(in.fmt->streams[in.stream]->codecpar->codec_id);
  AVFrame* frame = av_frame_alloc();
  size_t decodes = 0;
  for (auto _ : state) {
    decodes = 0;
    if (!in.open_decoder(codec)) {
      state.SkipWithError("no decoder");
      break;
    }
    for (AVPacket* k : keys) {
      avcodec_send_packet(in.dec, k);
      while (avcodec_receive_frame(in.dec, frame) == 0) ++decodes;
    }
    avcodec_send_packet(in.dec, nullptr);
    while (avcodec_receive_frame(in.dec, frame) == 0) ++decodes;
    avcodec_free_context(&in.dec);
  }
  av_frame_free(&frame);
  for (AVPacket*& k : keys) av_packet_free(&k);
  state.counters["decodes"] = static_cast<double>(decodes);
}

void BM_PeerSampleTables(benchmark::State& state) {
  std::string file = env("ROVEL_BENCH_LONG");
  size_t samples = 0;
  for (auto _ : state) {
    samples = 0;
    AVFormatContext* fmt = nullptr;
    if (avformat_open_input(&fmt, file.c_str(), nullptr, nullptr) < 0) {
      state.SkipWithError("cannot open");
      break;
    }
    int64_t sum = 0;
    for (unsigned i = 0; i < fmt->nb_streams; ++i) {
      AVStream* st = fmt->streams[i];
      int n = avformat_index_get_entries_count(st);
      for (int j = 0; j < n; ++j) {
        const AVIndexEntry* e = avformat_index_get_entry(st, j);
        sum += e->size + e->timestamp;
      }
      samples += static_cast<size_t>(n);
    }
    benchmark::DoNotOptimize(sum);
    avformat_close_input(&fmt);
  }
  state.counters["samples"] = static_cast<double>(samples);
}

void BM_PeerThumbnailKeys(benchmark::State& state) {
  std::string file = env("ROVEL_BENCH_SEGMENT");
  size_t made = 0, decodes = 0;
  long faults = 0;
  for (auto _ : state) {
    rusage use_before{}, use_after{};
    getrusage(RUSAGE_SELF, &use_before);
    decodes = 0;
    made = peer_strip_keys(file, decodes);
    if (made == 0) state.SkipWithError("no thumbnails");
    getrusage(RUSAGE_SELF, &use_after);
    faults = use_after.ru_minflt - use_before.ru_minflt;
  }
  // The kernel's count of minor page faults in the last run (fresh memory touched).
  state.counters["faults"] = static_cast<double>(faults);
  state.counters["thumbs"] = static_cast<double>(made);
  state.counters["decodes"] = static_cast<double>(decodes);
}

double best(const std::vector<double>& v) { return *std::min_element(v.begin(), v.end()); }

}  // namespace

// One run per repetition; the reported statistic is the best repetition, as on our side.
BENCHMARK(BM_PeerThumbnails)
    ->ArgName("probe")
    ->Arg(0)
    ->Arg(1)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1)
    ->MeasureProcessCPUTime()
    ->Repetitions(5)
    ->ComputeStatistics("min", best);
BENCHMARK(BM_PeerThumbnailKeys)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1)
    ->MeasureProcessCPUTime()
    ->Repetitions(5)
    ->ComputeStatistics("min", best);
BENCHMARK(BM_PeerKeyFrameFloor)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1)
    ->MeasureProcessCPUTime()
    ->Repetitions(5)
    ->ComputeStatistics("min", best);
BENCHMARK(BM_PeerSampleTables)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1)
    ->MeasureProcessCPUTime()
    ->Repetitions(5)
    ->ComputeStatistics("min", best);
BENCHMARK_MAIN();
