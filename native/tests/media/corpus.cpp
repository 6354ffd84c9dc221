/*
 * Builds a folder of short generated media files with the ffmpeg command line and hands out paths
 * into it. A table of clip recipes drives one loop that makes whatever is not there yet, so the
 * first path request in a process does the encoding and later ones only join strings. Processes
 * sharing the folder take turns through a file lock, and a file gets its final name only after
 * ffmpeg has succeeded. Files that tests write themselves go to a second folder, named by process
 * id and removed at exit.
 */
#include "native/tests/media/corpus.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>

namespace rovel::testing_media {

const std::vector<Clip>& corpus_clips() {
  static const std::vector<Clip> clips = {
      {"h264_bframes.mp4", "-c:v libx264 -preset veryfast -bf 3 -g 8 -c:a aac -ac 2 -ar 48000",
       "testsrc2=size=200x90:rate=15:duration=1.2",
       "sine=frequency=440:sample_rate=48000:duration=1.2"},
      {"h264_fast.mp4",
       "-c:v libx264 -preset veryfast -bf 2 -g 6 -c:a aac -ac 1 -ar 44100 -movflags +faststart",
       "testsrc2=size=160x120:rate=15:duration=1.2",
       "sine=frequency=660:sample_rate=44100:duration=1.2"},
      {"hev1.mp4",
       "-c:v libx265 -preset ultrafast -x265-params log-level=none:keyint=8 -tag:v hev1 -c:a aac "
       "-ac 1 -ar 48000",
       "testsrc2=size=160x90:rate=15:duration=1.2",
       "sine=frequency=330:sample_rate=48000:duration=1.2"},
      {"hvc1.mp4",
       "-c:v libx265 -preset ultrafast -x265-params log-level=none:keyint=8 -tag:v hvc1 -c:a aac "
       "-ac 2 -ar 44100 -movflags +faststart",
       "testsrc2=size=160x90:rate=15:duration=1.2",
       "sine=frequency=550:sample_rate=44100:duration=1.2"},
      {"av1.mp4", "-c:v libsvtav1 -preset 12 -g 8 -c:a aac -ac 2 -ar 48000",
       "testsrc2=size=160x96:rate=15:duration=1.2",
       "sine=frequency=440:sample_rate=48000:duration=1.2"},
      // Soft colours for picture comparisons, where sharp synthetic edges would
      // measure chroma interpolation rather than decoding.
      {"smooth.mp4", "-c:v libx264 -preset veryfast -bf 3 -g 8",
       "gradients=size=320x180:rate=15:duration=1.2:speed=0.05", ""},
      {"smooth_hevc.mp4",
       "-c:v libx265 -preset ultrafast -x265-params log-level=none:keyint=8 -tag:v hvc1",
       "gradients=size=320x180:rate=15:duration=1.2:speed=0.05", ""},
      {"smooth_av1.mp4", "-c:v libsvtav1 -preset 12 -g 8",
       "gradients=size=320x192:rate=15:duration=1.2:speed=0.05", ""},
  };
  return clips;
}

// Bytes are appended by count, so raw pictures with zero bytes in them survive. The exit status is
// dropped: a command that fails shows only as empty or short output.
std::string run_capture(const std::string& command) {
  std::string out;
  FILE* p = ::popen(command.c_str(), "r");
  if (!p) return out;
  char buf[65536];
  size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
  ::pclose(p);
  return out;
}

const std::string& corpus_dir() {
  // Made once per build folder and shared by the test processes; a lock keeps
  // parallel runs from making the same file twice.
  static const std::string dir = [] {
    std::string d = ROVEL_CORPUS_DIR;
    std::filesystem::create_directories(d);
    // O_CLOEXEC keeps the ffmpeg children from inheriting the descriptor, so closing it below is
    // enough to release the lock.
    int lock = ::open((d + "/.lock").c_str(), O_CREAT | O_RDWR | O_CLOEXEC, 0644);
    if (lock >= 0) ::flock(lock, LOCK_EX);
    for (const Clip& c : corpus_clips()) {
      std::string out = d + "/" + c.name;
      // A file is known by its name alone: an edited recipe takes effect only once the old file is
      // deleted or the clip renamed.
      if (std::filesystem::exists(out)) continue;
      // The prefix goes in front so that the extension, from which ffmpeg picks the container,
      // stays last. Renaming inside one folder is atomic, so a half-written file is never seen
      // under its final name.
      std::string tmp = d + "/tmp_" + c.name;
      std::string cmd = "ffmpeg -nostdin -v error -y -f lavfi -i " + c.video;
      if (!c.audio.empty()) cmd += " -f lavfi -i " + c.audio;
      cmd += " -pix_fmt yuv420p " + c.args + " " + tmp + " 2>/dev/null";
      if (std::system(cmd.c_str()) != 0 || ::rename(tmp.c_str(), out.c_str()) != 0)
        std::fprintf(stderr, "corpus: failed: %s\n", cmd.c_str());
    }
    if (lock >= 0) ::close(lock);
    return d;
  }();
  return dir;
}

const std::string& scratch_dir() {
  static const std::string dir = [] {
    std::string d = std::filesystem::temp_directory_path().string() + "/rovel_media_" +
                    std::to_string(::getpid());
    std::filesystem::create_directories(d);
    // Kept apart from the static, which is destroyed before exit handlers run.
    static const std::string* doomed = new std::string(d);
    // An atexit handler cannot capture, so it reaches the path through the static pointer. The
    // error_code overload reports a failed removal there and does not throw it out of the handler.
    std::atexit([] {
      std::error_code ec;
      std::filesystem::remove_all(*doomed, ec);
    });
    return d;
  }();
  return dir;
}

std::string corpus_path(const std::string& name) { return corpus_dir() + "/" + name; }

}  // namespace rovel::testing_media
