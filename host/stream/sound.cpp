// Stream sound: one SDL2 audio device for the process and a mixer of our own, one voice per
// stream fed 20 ms blocks of 48 kHz 16-bit stereo, with a reserve of queued blocks that adapts
// to how unevenly blocks arrive.
//
// The window's thread only hands blocks over: each stream has an inbox the device's own thread
// takes them from, a few beyond the voice's reserve at a time, so a window thread busy for as
// long as its inbox lasts never leaves a voice dry. The device's thread waits on nothing the
// other threads hold: the inbox is a ring with one writer and one reader, and the level, the
// stop and the counts the queries read are atomics. The level is applied as the device mixes,
// so a new one is heard within one device period.
#include <SDL2/SDL.h>
#include <dlfcn.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "host/stream/sound_voice.h"
#include "host/stream/streams.h"

namespace ulra::os::stream {

namespace {

// Never destroyed: the device's thread may still mix while the process ends.
std::mutex& g_voices_lock = *new std::mutex();  // the window thread's side: the table of voices
std::map<int32_t, Voice*>& g_by_stream = *new std::map<int32_t, Voice*>();
// Voices are made here and taken off only once the device let go of them.
std::vector<Voice*>& g_leaving = *new std::vector<Voice*>();

int g_engine = 0;  // 0 not tried, 1 working, -1 failed
std::atomic<int64_t> g_starved{0};
SDL_AudioDeviceID g_device = 0;

// The voices the device mixes, published to its thread one slot at a time.
constexpr int kMostVoices = 16;
std::array<std::atomic<Voice*>, kMostVoices> g_slots{};

// An open device keeps SDL's thread mixing silence every period even while paused, so a device
// no voice has used for a while is closed and opened again by the next block. The device lock
// is never taken by the device's thread: closing waits for its callback to end.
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

// The device's period: 480 frames, 10 ms.
constexpr int kDeviceFrames = 480;

void mix_voices(int16_t* dst, int frames, double now) {
  for (std::atomic<Voice*>& slot : g_slots) {
    Voice* v = slot.load(std::memory_order_acquire);
    if (v == nullptr) continue;
    if (v->leaving()) {
      // Out of the list first: once it says it let go, the voice is never read here again.
      slot.store(nullptr, std::memory_order_relaxed);
      v->release();
      continue;
    }
    VoiceMix m = v->mix(dst, frames, now);
    if (m.starved) g_starved.fetch_add(1, std::memory_order_relaxed);
  }
}

// SDL's dummy driver (no sound heard, no device) calls back on a sleep of its own that runs a
// percent or two slow, and the picture follows the sound it is told was played. On it the
// voices are played by the monotonic clock instead: each call mixes the frames due
// since the device opened, more or fewer than asked, the rest thrown away or left silent.
std::atomic<bool> g_wall_paced{false};
std::atomic<bool> g_pace_restart{false};
// When the last call mixed: between calls (a sleep late by tens of ms on a busy machine) the
// played count is read as the clock has moved since, so that it runs smoothly, not in steps.
std::atomic<double> g_last_mix_ms{0};
// A late call catches up to this much; a longer one is the process stopped, not a slow
// device, and the count starts again from then.
constexpr double kMostCatchUpMs = 250;

void mix_by_wall_clock(int16_t* dst, int frames, double now) {
  // The device's thread alone; plain values, as it may still mix while the process ends.
  static double from = 0;
  static int64_t done = 0;
  static int16_t rest[kDeviceFrames * 2];
  if (g_pace_restart.exchange(false, std::memory_order_acq_rel)) {
    from = now - frames / 48.0;
    done = 0;
  }
  int64_t due = static_cast<int64_t>(std::floor((now - from) * 48)) - done;
  if (due > static_cast<int64_t>(kMostCatchUpMs * 48)) {
    from = now - frames / 48.0;
    done = 0;
    due = frames;
  }
  if (due <= 0) return;
  const int here = static_cast<int>(std::min<int64_t>(due, frames));
  mix_voices(dst, here, now);
  done += here;
  due -= here;
  while (due > 0) {
    const int take = static_cast<int>(std::min<int64_t>(due, kDeviceFrames));
    std::memset(rest, 0, sizeof rest);
    mix_voices(rest, take, now);
    done += take;
    due -= take;
  }
}

void mix(void*, Uint8* out, int len) {
  std::memset(out, 0, static_cast<size_t>(len));
  int16_t* dst = reinterpret_cast<int16_t*>(out);
  int frames = len / 4;
  double now = now_ms();
  if (g_wall_paced.load(std::memory_order_relaxed)) {
    mix_by_wall_clock(dst, frames, now);
    g_last_mix_ms.store(now, std::memory_order_release);
  } else {
    mix_voices(dst, frames, now);
  }
}

bool voices_idle() {
  std::lock_guard<std::mutex> hold(g_voices_lock);
  for (auto& [id, v] : g_by_stream)
    if (!v->idle()) return false;
  return true;
}

// Frees the voices the device let go of, or every leaving one when no device mixes (its
// thread is joined when it closes).
void reap_locked(bool no_device) {
  std::erase_if(g_leaving, [&](Voice* v) {
    if (!no_device && !v->released()) return false;
    for (std::atomic<Voice*>& slot : g_slots)
      if (slot.load(std::memory_order_acquire) == v) slot.store(nullptr, std::memory_order_release);
    delete v;
    return true;
  });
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
      std::lock_guard<std::mutex> voices(g_voices_lock);
      reap_locked(true);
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
  // A short period keeps a new level or a stop close to what is heard; the inbox, not the
  // device's buffer, carries the sound over a busy window thread.
  want.samples = kDeviceFrames;
  want.callback = mix;
  g_device = SDL_OpenAudioDevice(nullptr, 0, &want, &got, 0);
  if (!g_device) {
    g_engine = -1;
    std::fprintf(stderr, "win: streams: no sound (no output device)\n");
    return false;
  }
  const char* driver = SDL_GetCurrentAudioDriver();
  // The disk driver writes what it is given whole (tests read it): only the dummy one is
  // played by the clock.
  g_wall_paced.store(driver && std::strcmp(driver, "dummy") == 0, std::memory_order_relaxed);
  g_pace_restart.store(true, std::memory_order_release);
  SDL_PauseAudioDevice(g_device, 0);
  g_engine = 1;
  return true;
}

// The stream's voice, made on first use; null when every slot is taken.
Voice* voice_locked(int32_t stream, bool make) {
  auto it = g_by_stream.find(stream);
  if (it != g_by_stream.end()) return it->second;
  if (!make) return nullptr;
  reap_locked(false);
  for (std::atomic<Voice*>& slot : g_slots) {
    if (slot.load(std::memory_order_relaxed) != nullptr) continue;
    auto* v = new Voice(stream);
    g_by_stream[stream] = v;
    slot.store(v, std::memory_order_release);
    return v;
  }
  return nullptr;
}

// The device's reserve lines, written here on the window's thread.
void say_notes(Voice& v) {
  while (auto n = v.take_note()) {
    if (n->raised)
      std::fprintf(stderr, "win: stream %d: sound %d ms apart, its reserve %d ms\n", v.stream(),
                   static_cast<int>(n->gap), n->reserve * 20);
    else
      std::fprintf(stderr, "win: stream %d: sound calm, its reserve %d ms\n", v.stream(),
                   n->reserve * 20);
  }
}

}  // namespace

bool sound_mode() {
  const char* v = std::getenv("ULRA_STREAM_AUDIO");
  return !(v && std::strcmp(v, "0") == 0);
}

void push_sound(int32_t stream, const uint8_t* pcm, size_t size) {
  if (!is_open(stream)) return;
  if (size == 0) {
    // An empty block stops its sound at once: what waits is dropped, the played count stays.
    {
      std::lock_guard<std::mutex> hold(g_voices_lock);
      if (Voice* v = voice_locked(stream, false)) {
        say_notes(*v);
        v->stop();
      }
    }
    close_when_idle();
    return;
  }
  if (size != kSoundBlock || !sound_engine()) return;
  std::lock_guard<std::mutex> hold(g_voices_lock);
  Voice* v = voice_locked(stream, true);
  if (v == nullptr) return;
  say_notes(*v);
  v->give(pcm);
}

double sound_played_ms(int32_t stream) {
  if (!is_open(stream)) return 0;
  std::lock_guard<std::mutex> hold(g_voices_lock);
  Voice* v = voice_locked(stream, false);
  if (v == nullptr) return 0;
  double frames = v->played_frames();
  if (g_wall_paced.load(std::memory_order_relaxed) && v->sounding()) {
    // Played by the clock: what the next call will mix of what the voice holds is played now
    // (a voice still gathering its reserve, or stopped, plays nothing meanwhile).
    const double since = now_ms() - g_last_mix_ms.load(std::memory_order_acquire);
    frames += std::clamp(since * 48, 0.0, v->queued_blocks() * static_cast<double>(kBlockFrames));
  }
  // Frames at 48 kHz: milliseconds are frames / 48.
  return frames / 48.0;
}

double sound_queued_ms(int32_t stream) {
  if (!is_open(stream)) return 0;
  std::lock_guard<std::mutex> hold(g_voices_lock);
  Voice* v = voice_locked(stream, false);
  if (v == nullptr) return 0;
  say_notes(*v);
  return v->queued_blocks() * 20.0;
}

double sound_reserve_ms(int32_t stream) {
  if (!sound_mode()) return 0;
  if (stream == 0) return 100;
  if (!is_open(stream)) return 0;
  std::lock_guard<std::mutex> hold(g_voices_lock);
  Voice* v = voice_locked(stream, false);
  if (v == nullptr) return 100;
  return v->reserve_now(now_ms()) * 20.0;
}

void set_rate(int32_t stream, double value) {
  if (!is_open(stream)) return;
  std::lock_guard<std::mutex> hold(g_voices_lock);
  // A level set before the first block waits on the voice made for it.
  Voice* v = voice_locked(stream, true);
  if (v != nullptr) v->set_level(static_cast<float>(std::max(value, 0.0)));
}

int64_t sound_starved_callbacks() { return g_starved.load(std::memory_order_relaxed); }

void close_sound(int32_t stream) {
  {
    std::lock_guard<std::mutex> device(device_state().lock);
    std::lock_guard<std::mutex> hold(g_voices_lock);
    auto it = g_by_stream.find(stream);
    if (it == g_by_stream.end()) return;
    Voice* v = it->second;
    g_by_stream.erase(it);
    v->leave();
    g_leaving.push_back(v);
    reap_locked(g_device == 0);
  }
  close_when_idle();
}

bool sound_device_open() {
  std::lock_guard<std::mutex> hold(device_state().lock);
  return g_device != 0;
}

}  // namespace ulra::os::stream
