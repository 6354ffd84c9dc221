// Stream sound: one SDL2 audio device for the process and a mixer of our own, one voice per
// stream fed 20 ms blocks of 48 kHz 16-bit stereo, with a reserve of queued blocks that adapts
// to how unevenly blocks arrive.
#include <SDL2/SDL.h>
#include <dlfcn.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <map>
#include <mutex>
#include <thread>
#include <vector>

#include "host/stream/streams.h"

namespace ulra::os::stream {

namespace {

constexpr size_t kBlock = 3840;
constexpr int kFramesPerBlock = 960;

struct Voice {
  bool made = false;
  std::deque<std::vector<uint8_t>> queue;
  size_t front_used = 0;  // bytes of the first block already played
  bool started = false;
  int reserve = 0;
  double last_block_time = 0, decay_start = 0, last_gap = 0;
  double played_before = 0;  // frames of voices of this stream that were stopped
  double played = 0;         // frames of the current voice
  float volume = 1;
  bool volume_set = false;
  bool closed = false;
};

struct SoundState {
  std::mutex lock;  // the voices and the device's callback
  std::map<int32_t, Voice> voices;
};

// Never destroyed: the device's thread may still mix while the process ends.
SoundState& sound_state() {
  static SoundState* state = new SoundState();
  return *state;
}

int g_engine = 0;  // 0 not tried, 1 working, -1 failed
std::atomic<int64_t> g_starved{0};
SDL_AudioDeviceID g_device = 0;

// An open device keeps SDL's thread mixing silence every period even while paused, so a device
// no voice has used for a while is closed and opened again by the next block. The device lock
// is taken before the voices' lock, never while holding it: closing waits for the callback.
constexpr auto kIdleClose = std::chrono::milliseconds(1500);
struct DeviceState {
  std::mutex lock;
  std::condition_variable wake;
  uint64_t blocks_pushed = 0;
  bool close_asked = false;
  bool closer_made = false;
};

// Never destroyed: the closing thread waits on it until the process ends.
DeviceState& device_state() {
  static DeviceState* state = new DeviceState();
  return *state;
}

double now_ms() {
  return std::chrono::duration<double, std::milli>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

void mix(void*, Uint8* out, int len) {
  std::memset(out, 0, static_cast<size_t>(len));
  int16_t* dst = reinterpret_cast<int16_t*>(out);
  int frames = len / 4;
  std::lock_guard<std::mutex> hold(sound_state().lock);
  for (auto& [id, v] : sound_state().voices) {
    if (!v.made || !v.started) continue;
    int done = 0;
    while (done < frames && !v.queue.empty()) {
      std::vector<uint8_t>& b = v.queue.front();
      size_t take = std::min<size_t>(static_cast<size_t>(frames - done) * 4, kBlock - v.front_used);
      const int16_t* src = reinterpret_cast<const int16_t*>(b.data() + v.front_used);
      for (size_t i = 0; i < take / 2; ++i) {
        int s = dst[done * 2 + i] + static_cast<int>(src[i] * v.volume);
        dst[done * 2 + i] = static_cast<int16_t>(std::clamp(s, -32768, 32767));
      }
      done += static_cast<int>(take / 4);
      v.front_used += take;
      if (v.front_used >= kBlock) {
        v.queue.pop_front();
        v.front_used = 0;
      }
    }
    v.played += done;
    if (done < frames) g_starved.fetch_add(1, std::memory_order_relaxed);
  }
}

bool voices_idle() {
  std::lock_guard<std::mutex> hold(sound_state().lock);
  for (auto& [id, v] : sound_state().voices)
    if (v.made || !v.queue.empty()) return false;
  return true;
}

void closer() {
  DeviceState& d = device_state();
  std::unique_lock<std::mutex> hold(d.lock);
  for (;;) {
    d.wake.wait(hold, [&] { return d.close_asked; });
    d.close_asked = false;
    uint64_t seen = d.blocks_pushed;
    if (d.wake.wait_for(hold, kIdleClose, [&] { return d.blocks_pushed != seen; })) continue;
    if (g_device != 0 && voices_idle()) {
      SDL_CloseAudioDevice(g_device);
      g_device = 0;
    }
  }
}

// Called with the voices' lock free, after a voice stopped.
void close_when_idle() {
  if (!voices_idle()) return;
  DeviceState& d = device_state();
  std::lock_guard<std::mutex> hold(d.lock);
  if (g_device == 0) return;
  if (!d.closer_made) {
    d.closer_made = true;
    std::thread(closer).detach();
  }
  d.close_asked = true;
  d.wake.notify_all();
}

// ALSA prints its own lines on standard error while SDL looks for a device on a machine without
// sound; the answer is ours to give ("no sound"), once. Its library, when there, is the one SDL
// loads, so a handler set here silences it for SDL too.
extern "C" void quiet_alsa(const char*, int, const char*, int, const char*, ...) {}

void silence_alsa_errors() {
  using Handler = void (*)(const char*, int, const char*, int, const char*, ...);
  void* alsa = dlopen("libasound.so.2", RTLD_NOW | RTLD_GLOBAL);
  if (!alsa) return;
  auto set_handler = reinterpret_cast<int (*)(Handler)>(dlsym(alsa, "snd_lib_error_set_handler"));
  if (set_handler) set_handler(quiet_alsa);
  // Kept loaded: the handler must outlive SDL's own use of the library.
}

bool sound_engine() {
  DeviceState& d = device_state();
  std::lock_guard<std::mutex> hold(d.lock);
  ++d.blocks_pushed;
  d.wake.notify_all();
  if (g_engine == -1) return false;
  if (g_device != 0) return true;
  if (g_engine == 0) silence_alsa_errors();
  if (g_engine == 0 && SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) {
    g_engine = -1;
    std::fprintf(stderr, "win: streams: no sound (SDL audio)\n");
    return false;
  }
  SDL_AudioSpec want{}, got{};
  want.freq = 48000;
  want.format = AUDIO_S16SYS;
  want.channels = 2;
  want.samples = 480;
  want.callback = mix;
  g_device = SDL_OpenAudioDevice(nullptr, 0, &want, &got, 0);
  if (!g_device) {
    g_engine = -1;
    std::fprintf(stderr, "win: streams: no sound (no output device)\n");
    return false;
  }
  SDL_PauseAudioDevice(g_device, 0);
  g_engine = 1;
  return true;
}

int queued_of(const Voice& v) { return static_cast<int>(v.queue.size()); }

// The reserve the next block would get, stored only when `store`.
int next_reserve(Voice& v, double now, int q, bool store) {
  int reserve = v.reserve;
  double decay = v.decay_start, last_gap = v.last_gap;
  if (reserve == 0) {
    decay = now;
    reserve = 5;
  } else {
    double g = v.started && v.last_block_time > 0 ? now - v.last_block_time : 0;
    int n = 0;
    double c = now;
    if (g > 0 && g < 1000) {
      n = 2 + static_cast<int>(g / 20);
      c = n > 5 ? v.last_block_time + 80 : now;
    }
    while (reserve > 5 && c - decay >= 10000) {
      decay += 10000;
      reserve = (reserve - 5) / 2 + 5;
    }
    if (n > reserve || (n > 5 && q < reserve - 2) || (v.started && q == 0 && g < 1000)) {
      decay = now;
      if (n > reserve) {
        reserve = std::min(n, 15);
        last_gap = g;
      }
    }
  }
  if (store) {
    v.reserve = reserve;
    v.decay_start = decay;
    v.last_gap = last_gap;
  }
  return reserve;
}

void stop_voice(Voice& v) {
  v.played_before += v.played;
  v.played = 0;
  v.queue.clear();
  v.front_used = 0;
  v.made = false;
  v.started = false;
  v.last_block_time = 0;
}

}  // namespace

bool sound_mode() {
  const char* v = std::getenv("ULRA_STREAM_AUDIO");
  return !(v && std::strcmp(v, "0") == 0);
}

void push_sound(int32_t stream, const uint8_t* pcm, size_t size) {
  if (!is_open(stream)) return;
  if (size == 0) {
    // An empty block (or the stream's close) stops its sound at once.
    {
      std::lock_guard<std::mutex> hold(sound_state().lock);
      auto it = sound_state().voices.find(stream);
      if (it != sound_state().voices.end()) stop_voice(it->second);
    }
    close_when_idle();
    return;
  }
  if (size != kBlock || !sound_engine()) return;
  int raised = 0, fell = 0, reserve = 0;
  double gap = 0;
  {
    std::lock_guard<std::mutex> hold(sound_state().lock);
    Voice& v = sound_state().voices[stream];
    if (v.closed) return;
    if (!v.made) {
      v.made = true;
      v.started = false;
      v.last_block_time = 0;
    }
    double now = now_ms();
    int q = queued_of(v);
    bool dry = v.started && q == 0;
    int r0 = v.reserve;
    next_reserve(v, now, q, true);
    if (q >= v.reserve + 10 || dry) {
      v.played_before += v.played;
      v.played = 0;
      v.queue.clear();
      v.front_used = 0;
      v.started = false;
      v.last_block_time = 0;
      q = 0;
    }
    v.queue.emplace_back(pcm, pcm + size);
    if (!v.started && q + 1 >= v.reserve) v.started = true;
    if (v.started) v.last_block_time = now;
    if (r0 != 0 && v.reserve > r0) raised = 1;
    if (r0 != 0 && v.reserve < r0) fell = 1;
    reserve = v.reserve;
    gap = v.last_gap;
  }
  if (raised)
    std::fprintf(stderr, "win: stream %d: sound %d ms apart, its reserve %d ms\n", stream,
                 static_cast<int>(gap), reserve * 20);
  if (fell)
    std::fprintf(stderr, "win: stream %d: sound calm, its reserve %d ms\n", stream, reserve * 20);
}

double sound_played_ms(int32_t stream) {
  if (!is_open(stream)) return 0;
  std::lock_guard<std::mutex> hold(sound_state().lock);
  auto it = sound_state().voices.find(stream);
  if (it == sound_state().voices.end() || it->second.closed) return 0;
  // Frames at 48 kHz: milliseconds are frames / 48.
  return (it->second.played_before + it->second.played) / 48.0;
}

double sound_queued_ms(int32_t stream) {
  if (!is_open(stream)) return 0;
  std::lock_guard<std::mutex> hold(sound_state().lock);
  auto it = sound_state().voices.find(stream);
  if (it == sound_state().voices.end() || it->second.closed || !it->second.made) return 0;
  return queued_of(it->second) * 20.0;
}

double sound_reserve_ms(int32_t stream) {
  if (!sound_mode()) return 0;
  if (stream == 0) return 100;
  if (!is_open(stream)) return 0;
  std::lock_guard<std::mutex> hold(sound_state().lock);
  auto it = sound_state().voices.find(stream);
  if (it == sound_state().voices.end()) return 100;
  Voice& v = it->second;
  if (v.closed) return 0;
  if (v.reserve == 0) return 100;
  return next_reserve(v, now_ms(), v.made ? queued_of(v) : 0, false) * 20.0;
}

void set_rate(int32_t stream, double value) {
  if (!is_open(stream)) return;
  std::lock_guard<std::mutex> hold(sound_state().lock);
  Voice& v = sound_state().voices[stream];
  v.volume = static_cast<float>(std::max(value, 0.0));
  v.volume_set = true;
}

}  // namespace ulra::os::stream

namespace ulra::os::stream {

int64_t sound_starved_callbacks() { return g_starved.load(std::memory_order_relaxed); }

void close_sound(int32_t stream) {
  {
    std::lock_guard<std::mutex> hold(sound_state().lock);
    auto it = sound_state().voices.find(stream);
    if (it == sound_state().voices.end()) return;
    stop_voice(it->second);
    it->second.closed = true;
    it->second.played_before = 0;
  }
  close_when_idle();
}

bool sound_device_open() {
  std::lock_guard<std::mutex> hold(device_state().lock);
  return g_device != 0;
}

}  // namespace ulra::os::stream
