// Decoding a 30 s 1080p H.264 segment through a host stream into BGRA pictures, against ffmpeg
// doing the same work on one thread (`-threads 1 -filter_threads 1 -pix_fmt bgra -f null`: decode
// and convert) on the same file in the same run, and, beside it, ffmpeg only decoding. The segment
// is made once with the ffmpeg tool. Both sides are timed in processor time (the stream's by its
// process, every thread of it; ffmpeg's by the child), since on a shared machine wall time moves
// with the other load; wall time is a counter.
extern "C" {
#include <libavformat/avformat.h>
}

#include <benchmark/benchmark.h>
#include <sys/resource.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "bench/common/ratio_reporter.h"
#include "host/stream/streams.h"

namespace stream = ulra::os::stream;

namespace {

double cpu_seconds(int who) {
  rusage u{};
  getrusage(who, &u);
  return static_cast<double>(u.ru_utime.tv_sec + u.ru_stime.tv_sec) +
         static_cast<double>(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

double wall_seconds() {
  return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

const std::string& segment() {
  static std::string path = [] {
    std::string p = "/tmp/bench_stream_1080p30s.mp4";
    if (access(p.c_str(), F_OK) != 0) {
      std::string cmd =
          "ffmpeg -loglevel error -y -f lavfi -i testsrc2=size=1920x1080:rate=30 -t 30 -c:v "
          "libx264 "
          "-preset veryfast -bf 2 -g 60 -pix_fmt yuv420p -an " +
          p + ".part.mp4 && mv " + p + ".part.mp4 " + p;
      if (std::system(cmd.c_str()) != 0) return std::string();
    }
    return p;
  }();
  return path;
}

struct Packets {
  std::vector<uint8_t> record;
  int w = 0, h = 0;
  std::vector<std::vector<uint8_t>> data;
  std::vector<bool> key;
  std::vector<double> time;
};

// Demuxing is counted: ffmpeg reads the file too.
Packets demux(const std::string& path) {
  Packets p;
  AVFormatContext* fmt = nullptr;
  if (avformat_open_input(&fmt, path.c_str(), nullptr, nullptr) < 0) return p;
  avformat_find_stream_info(fmt, nullptr);
  int v = av_find_best_stream(fmt, AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
  AVStream* st = fmt->streams[v];
  p.record.assign(st->codecpar->extradata, st->codecpar->extradata + st->codecpar->extradata_size);
  p.w = st->codecpar->width;
  p.h = st->codecpar->height;
  AVPacket* pk = av_packet_alloc();
  while (av_read_frame(fmt, pk) >= 0) {
    if (pk->stream_index == v) {
      p.data.emplace_back(pk->data, pk->data + pk->size);
      p.key.push_back(pk->flags & AV_PKT_FLAG_KEY);
      p.time.push_back(std::round(pk->pts * av_q2d(st->time_base) * 1000));
    }
    av_packet_unref(pk);
  }
  av_packet_free(&pk);
  avformat_close_input(&fmt);
  return p;
}

void through_stream(benchmark::State& state) {
  if (segment().empty()) return state.SkipWithError("ffmpeg could not make the segment");
  int64_t frames = 0;
  double wall = 0;
  for (auto _ : state) {
    const double cpu0 = cpu_seconds(RUSAGE_SELF), wall0 = wall_seconds();
    Packets p = demux(segment());
    int32_t s = stream::create_stream();
    stream::push_config(s, 0, p.record.data(), p.record.size(), p.w, p.h);
    for (size_t i = 0; i < p.data.size(); ++i)
      stream::push_frame(s, p.data[i].data(), p.data[i].size(), p.key[i], p.time[i], false);
    stream::hold(s, true);
    // The app shows each frame as it is told of it, so the frame list stays short.
    int64_t shown = 0;
    auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(120);
    while (shown < static_cast<int64_t>(p.data.size()) &&
           std::chrono::steady_clock::now() < give_up) {
      std::string m = stream::take_message(s);
      if (m.empty()) {
        std::this_thread::sleep_for(std::chrono::microseconds(500));
        continue;
      }
      double t = 0;
      if (std::sscanf(m.c_str(), "f %lf", &t) == 1) {
        stream::present(s, t);
        ++shown;
      } else if (m[0] == 'd') {
        break;
      }
    }
    stream::wait_idle(s);
    frames += shown;
    stream::close_stream(s);
    state.SetIterationTime(cpu_seconds(RUSAGE_SELF) - cpu0);
    wall += wall_seconds() - wall0;
  }
  const double n = static_cast<double>(state.iterations());
  state.counters["frames"] = static_cast<double>(frames) / n;
  state.counters["wall_ms"] = wall * 1e3 / n;
}

void run_ffmpeg(benchmark::State& state, const std::string& cmd) {
  double wall = 0;
  for (auto _ : state) {
    // The child is waited for, so its processor time is in the children's count.
    const double cpu0 = cpu_seconds(RUSAGE_CHILDREN), wall0 = wall_seconds();
    if (std::system(cmd.c_str()) != 0) state.SkipWithError("ffmpeg failed");
    state.SetIterationTime(cpu_seconds(RUSAGE_CHILDREN) - cpu0);
    wall += wall_seconds() - wall0;
  }
  state.counters["wall_ms"] = wall * 1e3 / static_cast<double>(state.iterations());
}

// The same work as ours: every picture decoded and converted to BGRA at its own size.
void ffmpeg_convert_peer(benchmark::State& state) {
  if (segment().empty()) return state.SkipWithError("ffmpeg could not make the segment");
  run_ffmpeg(state, "ffmpeg -loglevel error -threads 1 -filter_threads 1 -i " + segment() +
                        " -pix_fmt bgra -f null -");
}

// Decoding alone, for reference.
void ffmpeg_peer(benchmark::State& state) {
  if (segment().empty()) return state.SkipWithError("ffmpeg could not make the segment");
  run_ffmpeg(state, "ffmpeg -loglevel error -threads 1 -i " + segment() + " -f null -");
}

// The "Time" column is processor time.
BENCHMARK(through_stream)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(3);
BENCHMARK(ffmpeg_convert_peer)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(3);
BENCHMARK(ffmpeg_peer)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(3);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  bench::RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  double ours = reporter.of("through_stream"), peer = reporter.of("ffmpeg_convert_peer"),
         decode = reporter.of("ffmpeg_peer");
  if (ours > 0 && peer > 0)
    std::printf(
        "ratio through_stream / ffmpeg -threads 1 decoding and converting to BGRA (processor "
        "time): %.3f (target at most 1.1)\n",
        ours / peer);
  if (ours > 0 && decode > 0)
    std::printf("ratio through_stream / ffmpeg -threads 1 decoding alone: %.3f\n", ours / decode);
  benchmark::Shutdown();
  return 0;
}
