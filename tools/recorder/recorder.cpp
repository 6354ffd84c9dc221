// A stand-in for the recorder, for tests and for running the viewer without the real one.
// It keeps a data folder growing the way the recorder does (through the demo data maker),
// refreshes "state.json" every 2 s, owns an unmapped X window whose id it exports as
// "ROVEL_RECORDER_HWND", acts on the viewer's numbered commands and logs each one, and takes
// orders from a control FIFO so a test can make it talk to the viewer.
//
//   Glintrove                 start the viewer (with this environment) and serve it
//   Glintrove --background    what the viewer starts: serve, start no viewer
//
// ROVEL_ROOT                  the data folder (default ~/.local/share/Rovel)
// ROVEL_STANDIN_SECONDS       the length of the first buffer when the folder has none (60)
// ROVEL_STANDIN_LANGUAGE      "en" or "zh": pinned in "viewer.json" before the viewer starts
// ROVEL_STANDIN_FIFO          the control FIFO (default DATA/recorder.control); one order a
//                             line: "note MODE TEXT", "poke" (the note message alone), "tray X Y",
//                             "map", "close", "freeze", "quit"
// ROVEL_STANDIN_VIEWER        the viewer to start (default glintrove-viewer beside this program);
//                             it ends with the recorder, and the recorder with it: closing the
//                             viewer's window ends both
// It answers the viewer's request files the way the recorder does: "flush.request" is taken
// and deleted (the demo maker closes its segments on its own beat); "pause.request" ("15",
// "60", "resume", "permissions") pauses the segments until that time or resumes them;
// "purge.request" deletes the segments and their side files of every buffer folder; a new
// "bufferDir" in "settings.json" becomes the folder written, with "buffers.json" listing the
// folders before it. Like the recorder it records only while "settings.json" holds an answered
// consent and "enabled" is not false: until then it says "disabled", and it starts or stops
// when the viewer writes either. The viewer starts at once; the first buffer is made while it runs,
// newest segment first, with the application and marker logs written before any segment. Everything
// it does is logged to DATA/recorder.log, one line each.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <dirent.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

extern char** environ;

namespace {

// The atom every window message between the recorder and the viewer carries; data.l[0] is the
// message number, data.l[1..] its arguments.
constexpr const char* kMessageAtom = "ROVEL_WINDOW_MESSAGE";
constexpr long kCommandMessage = 0x8051;
constexpr long kNoteMessage = 0x8053;
constexpr long kTrayMessage = 0x8054;

std::string data_dir;
std::string log_path;
// The buffer folder written now.
std::string buffer_dir;

double now_ms() {
  using namespace std::chrono;
  return static_cast<double>(
      duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count());
}

void log_line(const std::string& line) { std::ofstream(log_path, std::ios::app) << line << '\n'; }

// Files the viewer reads are replaced whole, never seen half-written.
void put_file(const std::string& path, const std::string& text) {
  std::string tmp = path + ".tmp." + std::to_string(::getpid());
  {
    std::ofstream out(tmp, std::ios::binary | std::ios::trunc);
    out << text;
    out.flush();
    if (!out) return;
  }
  std::rename(tmp.c_str(), path.c_str());
}

std::string read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

std::string json_string(const std::string& s) {
  std::string out = "\"";
  for (unsigned char c : s) {
    if (c == '"' || c == '\\') {
      out += '\\';
      out += static_cast<char>(c);
    } else if (c < 0x20) {
      char buf[8];
      std::snprintf(buf, sizeof buf, "\\u%04x", c);
      out += buf;
    } else {
      out += static_cast<char>(c);
    }
  }
  return out + "\"";
}

void put_utf8(std::string& out, unsigned cp) {
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    out += static_cast<char>(0xC0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    out += static_cast<char>(0xE0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (cp >> 18));
    out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
}

// The JSON string that starts at `at` (its opening quote), read into `out`; `at` moves past it.
bool read_json_string(const std::string& text, std::size_t& at, std::string& out) {
  if (at >= text.size() || text[at] != '"') return false;
  out.clear();
  for (++at; at < text.size(); ++at) {
    char c = text[at];
    if (c == '"') {
      ++at;
      return true;
    }
    if (c != '\\') {
      out += c;
      continue;
    }
    if (++at >= text.size()) return false;
    switch (text[at]) {
      case 'b':
        out += '\b';
        break;
      case 'f':
        out += '\f';
        break;
      case 'n':
        out += '\n';
        break;
      case 'r':
        out += '\r';
        break;
      case 't':
        out += '\t';
        break;
      case 'u': {
        auto hex4 = [&](std::size_t from, unsigned& v) {
          if (from + 4 > text.size()) return false;
          v = 0;
          for (std::size_t k = from; k < from + 4; ++k) {
            char h = text[k];
            v = v * 16 + (h >= '0' && h <= '9'   ? h - '0'
                          : h >= 'a' && h <= 'f' ? h - 'a' + 10
                          : h >= 'A' && h <= 'F' ? h - 'A' + 10
                                                 : 99);
            if (v > 0xFFFFF) return false;
          }
          return v <= 0xFFFF;
        };
        unsigned cp = 0, low = 0;
        if (!hex4(at + 1, cp)) return false;
        at += 4;
        if (cp >= 0xD800 && cp < 0xDC00 && at + 6 < text.size() && text[at + 1] == '\\' &&
            text[at + 2] == 'u' && hex4(at + 3, low) && low >= 0xDC00 && low < 0xE000) {
          cp = 0x10000 + ((cp - 0xD800) << 10) + (low - 0xDC00);
          at += 6;
        }
        put_utf8(out, cp);
        break;
      }
      default:
        out += text[at];
        break;
    }
  }
  return false;
}

// Where the value of a top-level key starts (past the colon and blanks), or npos.
std::size_t json_value_at(const std::string& text, const std::string& key) {
  std::size_t at = text.find("\"" + key + "\"");
  if (at == std::string::npos) return at;
  at = text.find_first_not_of(" \t\r\n", at + key.size() + 2);
  if (at == std::string::npos || text[at] != ':') return std::string::npos;
  return text.find_first_not_of(" \t\r\n", at + 1);
}

bool json_text_of(const std::string& text, const std::string& key, std::string& out) {
  std::size_t at = json_value_at(text, key);
  return at != std::string::npos && read_json_string(text, at, out);
}

// The strings of a top-level array; other values in it are skipped.
std::vector<std::string> json_texts_of(const std::string& text, const std::string& key) {
  std::vector<std::string> out;
  std::size_t at = json_value_at(text, key);
  if (at == std::string::npos || text[at] != '[') return out;
  for (++at; at < text.size() && text[at] != ']';) {
    std::string one;
    if (text[at] == '"') {
      if (!read_json_string(text, at, one)) break;
      out.push_back(one);
    } else {
      ++at;
    }
  }
  return out;
}

bool is_dir(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// The folder and the ones above it, as "mkdir -p" makes them.
bool make_dirs(const std::string& path) {
  for (std::size_t at = 1; at <= path.size(); ++at) {
    if (at < path.size() && path[at] != '/') continue;
    std::string part = path.substr(0, at);
    if (::mkdir(part.c_str(), 0755) != 0 && errno != EEXIST) return false;
  }
  return is_dir(path);
}

// A segment's name: its UTC start "YYYYMMDD-HHMMSS-mmm" and one of the recorder's endings,
// or the temporary name of one that a stopped maker left.
bool is_segment_file(const std::string& name) {
  static const char* const endings[] = {".mp4", ".partial.mp4", ".json", ".levels", ".input"};
  if (name.size() < 19) return false;
  for (std::size_t i = 0; i < 19; ++i) {
    bool dash = i == 8 || i == 15;
    if (dash ? name[i] != '-' : (name[i] < '0' || name[i] > '9')) return false;
  }
  std::string rest = name.substr(19);
  for (const char* e : endings)
    if (rest == e || rest.rfind(std::string(e) + ".tmp.", 0) == 0) return true;
  return false;
}

std::string self_dir() {
  char buf[4096];
  ssize_t n = ::readlink("/proc/self/exe", buf, sizeof buf - 1);
  if (n <= 0) return ".";
  std::string p(buf, static_cast<std::size_t>(n));
  return p.substr(0, p.rfind('/'));
}

// Each child leads its own process group, so ending it ends what it started too. A maker's
// standard error goes to the log: a maker ended mid-step made its shell print a bare
// "Terminated" on the terminal, for a stop that is no failure.
pid_t spawn(const std::vector<std::string>& argv, bool errors_to_log = false) {
  std::vector<char*> args;
  for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  posix_spawnattr_t attr;
  ::posix_spawnattr_init(&attr);
  ::posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETPGROUP);
  ::posix_spawnattr_setpgroup(&attr, 0);
  posix_spawn_file_actions_t files;
  ::posix_spawn_file_actions_init(&files);
  if (errors_to_log)
    ::posix_spawn_file_actions_addopen(&files, 2, log_path.c_str(), O_WRONLY | O_CREAT | O_APPEND,
                                       0644);
  pid_t pid = 0;
  int rc = ::posix_spawn(&pid, args[0], &files, &attr, args.data(), environ);
  ::posix_spawn_file_actions_destroy(&files);
  ::posix_spawnattr_destroy(&attr);
  return rc == 0 ? pid : -1;
}

void end_group(pid_t pid) {
  if (pid <= 0) return;
  ::kill(-pid, SIGTERM);
  ::waitpid(pid, nullptr, 0);
}

// What "state.json" says; commands change it, the 2-second tick writes it.
struct RecorderState {
  std::string code = "recording";
  std::string arg;
  bool recording = true;
  bool frozen = false;
};

void write_state(const RecorderState& st) {
  std::string text = "{\"at\":" + std::to_string(static_cast<long long>(now_ms())) +
                     ",\"statusCode\":" + json_string(st.code) +
                     ",\"statusArg\":" + json_string(st.arg) +
                     ",\"recording\":" + (st.recording ? "true" : "false") +
                     ",\"codec\":\"h264\",\"width\":960,\"height\":540,\"screenWidth\":1920,"
                     "\"screenHeight\":1080,\"bufferDir\":" +
                     json_string(buffer_dir) + ",\"diskTight\":false,\"displayHz\":60}\n";
  put_file(data_dir + "/state.json", text);
}

// "settings.json" keeps its other keys; only "enabled" is set.
void set_enabled(bool on) {
  std::string path = data_dir + "/settings.json", text = read_file(path);
  std::string value = on ? "true" : "false";
  auto at = text.find("\"enabled\"");
  if (at != std::string::npos) {
    auto colon = text.find(':', at), end = text.find_first_of(",}", colon);
    if (colon != std::string::npos && end != std::string::npos)
      text.replace(colon + 1, end - colon - 1, value);
  } else {
    auto open = text.find('{');
    if (open == std::string::npos) text = "{}";
    open = text.find('{');
    bool empty = text.find_first_not_of(" \t\r\n", open + 1) == text.find('}', open);
    text.insert(open + 1, "\"enabled\":" + value + (empty ? "" : ","));
  }
  put_file(path, text);
}

// Whether "settings.json" lets recording run: a consent answered (a "consent" object whose
// "version" is 1 or more) and "enabled" not switched off, as the viewer writes them.
bool recording_allowed(const std::string& text) {
  std::size_t at = json_value_at(text, "enabled");
  if (at != std::string::npos) {
    std::string word;
    if (text[at] == '"') {
      read_json_string(text, at, word);
      for (char& c : word) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    } else {
      word = text.substr(at, 5);
    }
    if (word == "false" || word == "no" || word == "off") return false;
  }
  at = json_value_at(text, "consent");
  if (at == std::string::npos || text[at] != '{') return false;
  std::size_t end = text.find('}', at);
  std::string inner = text.substr(at, end == std::string::npos ? std::string::npos : end - at + 1);
  std::size_t v = inner.find("\"version\"");
  if (v == std::string::npos) return false;
  v = inner.find(':', v);
  if (v == std::string::npos) return false;
  return std::strtod(inner.c_str() + v + 1, nullptr) >= 1;
}

void append_marker() {
  std::string path = data_dir + "/markers.jsonl";
  put_file(path,
           read_file(path) + "{\"at\":" + std::to_string(static_cast<long long>(now_ms())) + "}\n");
}

std::string clock_in_minutes(double minutes) {
  std::time_t t = static_cast<std::time_t>((now_ms() + minutes * 60000) / 1000);
  std::tm local{};
  ::localtime_r(&t, &local);
  char buf[8];
  std::strftime(buf, sizeof buf, "%H:%M", &local);
  return buf;
}

struct Recorder {
  Display* display = nullptr;
  Window own = 0;
  Atom message_atom = 0;
  pid_t viewer = -1;
  pid_t first = -1;  // makes the first buffer
  pid_t maker = -1;  // adds a segment on its beat
  RecorderState status;
  double paused_until = 0;
  bool segments_on = false;
  // What "settings.json" last allowed; the first buffer waits for it.
  bool allowed = false;
  bool first_made = false;
  std::string settings_seen;
  std::string first_seconds = "60";
  bool quit = false;
  int fifo = -1;
  std::string fifo_path;
  std::string pending;

  // The viewer's top-level window: the one whose _NET_WM_PID is the viewer we started.
  Window viewer_window() {
    if (viewer <= 0) return 0;
    Atom pid_atom = XInternAtom(display, "_NET_WM_PID", True);
    if (pid_atom == None) return 0;
    std::vector<Window> todo{DefaultRootWindow(display)};
    for (int depth = 0; depth < 3 && !todo.empty(); ++depth) {
      std::vector<Window> next;
      for (Window w : todo) {
        Window root_ret, parent;
        Window* kids = nullptr;
        unsigned count = 0;
        if (!XQueryTree(display, w, &root_ret, &parent, &kids, &count)) continue;
        for (unsigned i = 0; i < count; ++i) {
          Atom type;
          int format;
          unsigned long n, after;
          unsigned char* prop = nullptr;
          if (XGetWindowProperty(display, kids[i], pid_atom, 0, 1, False, XA_CARDINAL, &type,
                                 &format, &n, &after, &prop) == Success &&
              prop) {
            bool match = n == 1 && format == 32 &&
                         static_cast<pid_t>(*reinterpret_cast<unsigned long*>(prop)) == viewer;
            XFree(prop);
            if (match) {
              Window found = kids[i];
              XFree(kids);
              return found;
            }
          }
          next.push_back(kids[i]);
        }
        if (kids) XFree(kids);
      }
      todo.swap(next);
    }
    return 0;
  }

  void send_to_viewer(long message, long a, long b) {
    Window w = viewer_window();
    if (!w) {
      log_line("no viewer window for message " + std::to_string(message));
      return;
    }
    XEvent ev{};
    ev.xclient.type = ClientMessage;
    ev.xclient.window = w;
    ev.xclient.message_type = message_atom;
    ev.xclient.format = 32;
    ev.xclient.data.l[0] = message;
    ev.xclient.data.l[1] = a;
    ev.xclient.data.l[2] = b;
    XSendEvent(display, w, False, NoEventMask, &ev);
    XFlush(display);
    log_line("sent " + std::to_string(message) + " " + std::to_string(a) + " " + std::to_string(b));
  }

  void map_viewer() {
    if (Window w = viewer_window()) {
      XMapRaised(display, w);
      XFlush(display);
      log_line("mapped the viewer");
    } else {
      log_line("no viewer window to map");
    }
  }

  void close_viewer() {
    Window w = viewer_window();
    if (!w) return log_line("no viewer window to close");
    XEvent ev{};
    ev.xclient.type = ClientMessage;
    ev.xclient.window = w;
    ev.xclient.message_type = XInternAtom(display, "WM_PROTOCOLS", False);
    ev.xclient.format = 32;
    ev.xclient.data.l[0] = static_cast<long>(XInternAtom(display, "WM_DELETE_WINDOW", False));
    ev.xclient.data.l[1] = CurrentTime;
    XSendEvent(display, w, False, NoEventMask, &ev);
    XFlush(display);
    log_line("closed the viewer");
  }

  // The demo maker writes the segments; while paused or off, none runs.
  void start_segments(const std::string& first_seconds) {
    segments_on = true;
    if (!first_seconds.empty()) {
      // Newest first: the viewer's first picture is of a moment ago, and the older stretch fills
      // in behind it.
      first = spawn({"/bin/bash", ROVEL_DEMO_SCRIPT, data_dir, "--buffer", buffer_dir, "--seconds",
                     first_seconds, "--keep", "--no-state", "--newest-first"},
                    true);
    } else {
      maker = spawn({"/bin/bash", ROVEL_DEMO_SCRIPT, data_dir, "--buffer", buffer_dir, "--seconds",
                     "0", "--keep", "--follow", "--no-state"},
                    true);
    }
    log_line("segments start in " + buffer_dir);
  }

  void stop_segments() {
    end_group(first);
    end_group(maker);
    first = maker = -1;
    if (segments_on) log_line("segments stop");
    segments_on = false;
  }

  // Called from the loop: the first buffer done, the follower takes over.
  void check_makers() {
    if (first > 0 && ::waitpid(first, nullptr, WNOHANG) == first) {
      first = -1;
      first_made = true;
      log_line("first buffer made");
      if (segments_on) start_segments("");
    }
  }

  void pause_for(int minutes) {
    stop_segments();
    paused_until = now_ms() + minutes * 60000.0;
    status = {"paused", clock_in_minutes(minutes), false, status.frozen};
    log_line("pause " + std::to_string(minutes));
  }

  void resume() {
    paused_until = 0;
    if (!allowed) {
      status = {"disabled", "", false, status.frozen};
      log_line("resume refused: recording is not allowed");
      return;
    }
    status = {"recording", "", true, status.frozen};
    if (!segments_on) start_segments(first_made ? "" : first_seconds);
    log_line("resume");
  }

  // Recording follows "settings.json": off stops the segments and says "disabled"; allowed
  // again (the consent answered, or switched back on) it records.
  void follow_recording_setting() {
    std::string text = read_file(data_dir + "/settings.json");
    if (text != settings_seen) log_line("settings read");
    settings_seen = text;
    bool now = recording_allowed(text);
    if (now == allowed) return;
    allowed = now;
    log_line(now ? "recording allowed" : "recording not allowed");
    if (now) {
      resume();
    } else {
      stop_segments();
      paused_until = 0;
      status = {"disabled", "", false, status.frozen};
    }
    if (!status.frozen) write_state(status);
  }

  void on_pause_request(const std::string& text) {
    log_line("pause request " + text);
    if (text == "resume") {
      resume();
    } else if (text == "permissions") {
      // Nothing to grant here.
    } else if (!text.empty() && text.size() <= 4 &&
               text.find_first_not_of("0123456789") == std::string::npos) {
      pause_for(std::max(1, std::stoi(text)));
    }
    if (!status.frozen) write_state(status);
  }

  // Deletes the segments and their side files of every buffer folder, then goes on recording.
  void purge() {
    bool was_on = segments_on;
    stop_segments();
    std::vector<std::string> dirs{buffer_dir};
    for (const auto& d : json_texts_of(read_file(data_dir + "/buffers.json"), "old"))
      if (std::find(dirs.begin(), dirs.end(), d) == dirs.end()) dirs.push_back(d);
    int deleted = 0;
    for (const auto& dir : dirs) {
      DIR* d = ::opendir(dir.c_str());
      if (!d) continue;
      std::vector<std::string> names;
      while (dirent* e = ::readdir(d))
        if (is_segment_file(e->d_name)) names.push_back(e->d_name);
      ::closedir(d);
      for (const auto& name : names)
        if (::unlink((dir + "/" + name).c_str()) == 0) ++deleted;
    }
    log_line("purge " + std::to_string(deleted) + " files");
    if (was_on) start_segments("");
  }

  // The folder "settings.json" names (the default one when it names none) becomes the one
  // written; "buffers.json" keeps the folders before it, whose segments stay listed.
  void follow_buffer_setting() {
    std::string text = read_file(data_dir + "/settings.json"), wanted;
    if (text.find('{') == std::string::npos) return;
    if (!json_text_of(text, "bufferDir", wanted) || wanted.empty()) wanted = data_dir + "/Buffer";
    while (wanted.size() > 1 && wanted.back() == '/') wanted.pop_back();
    if (wanted == buffer_dir || wanted.empty() || wanted[0] != '/') return;
    if (!make_dirs(wanted)) {
      static std::string refused;
      if (refused != wanted) log_line("cannot write the buffer folder " + wanted);
      refused = wanted;
      return;
    }
    std::string list = read_file(data_dir + "/buffers.json");
    std::vector<std::string> old{buffer_dir};
    for (const auto& d : json_texts_of(list, "old"))
      if (std::find(old.begin(), old.end(), d) == old.end()) old.push_back(d);
    std::erase(old, wanted);
    std::string json = "{\"current\":" + json_string(wanted) + ",\"old\":[";
    for (std::size_t i = 0; i < old.size(); ++i) json += (i ? "," : "") + json_string(old[i]);
    put_file(data_dir + "/buffers.json", json + "]}\n");
    log_line("buffer folder " + wanted);
    buffer_dir = wanted;
    if (segments_on) {
      stop_segments();
      start_segments("");
    }
    if (!status.frozen) write_state(status);
  }

  void on_command(long command) {
    log_line("command " + std::to_string(command));
    switch (command) {
      case 1:
        map_viewer();
        break;
      case 2:
        put_file(data_dir + "/settings.request", "1");
        break;
      case 4:
        append_marker();
        break;
      case 6:
      case 7:
        pause_for(command == 6 ? 15 : 60);
        break;
      case 8:
        resume();
        break;
      case 9:
        set_enabled(false);
        allowed = false;
        stop_segments();
        paused_until = 0;
        status = {"disabled", "", false, status.frozen};
        break;
      case 10:
        set_enabled(true);
        allowed = recording_allowed(read_file(data_dir + "/settings.json"));
        resume();
        break;
      case 11:
        quit = true;
        break;
      default:
        break;  // 3 and 5 open or save things the tests do not look at
    }
    if (!status.frozen) write_state(status);
  }

  void on_order(const std::string& line) {
    log_line("order " + line);
    std::istringstream in(line);
    std::string verb;
    in >> verb;
    if (verb == "note") {
      std::string mode, text;
      in >> mode;
      std::getline(in >> std::ws, text);
      static int id = 0;
      put_file(data_dir + "/note.json",
               "{\"id\":" + std::to_string(++id) + ",\"mode\":" + json_string(mode) +
                   ",\"path\":\"\",\"text\":" + json_string(text) + ",\"warn\":false}\n");
      send_to_viewer(kNoteMessage, 0, 0);
    } else if (verb == "poke") {
      // "note.json" was written by the test: only the message goes out.
      send_to_viewer(kNoteMessage, 0, 0);
    } else if (verb == "tray") {
      long x = 0, y = 0;
      in >> x >> y;
      send_to_viewer(kTrayMessage, x, y);
    } else if (verb == "map") {
      map_viewer();
    } else if (verb == "close") {
      close_viewer();
    } else if (verb == "freeze") {
      status.frozen = true;
    } else if (verb == "quit") {
      quit = true;
    }
  }

  void read_fifo() {
    char buf[512];
    for (;;) {
      ssize_t n = ::read(fifo, buf, sizeof buf);
      if (n <= 0) break;
      pending.append(buf, static_cast<std::size_t>(n));
    }
    for (auto nl = pending.find('\n'); nl != std::string::npos; nl = pending.find('\n')) {
      std::string line = pending.substr(0, nl);
      pending.erase(0, nl + 1);
      if (!line.empty()) on_order(line);
    }
  }
};

int ignore_x_errors(Display*, XErrorEvent* e) {
  // A viewer window that went away between the lookup and the send is not fatal here.
  log_line("x error " + std::to_string(e->error_code));
  return 0;
}

volatile sig_atomic_t stop_signal = 0;
void on_signal(int) { stop_signal = 1; }

}  // namespace

int main(int argc, char** argv) {
  const char* root = std::getenv("ROVEL_ROOT");
  const char* home = std::getenv("HOME");
  data_dir = root && *root ? root : std::string(home ? home : ".") + "/.local/share/Rovel";
  ::mkdir(data_dir.c_str(), 0755);
  log_path = data_dir + "/recorder.log";
  std::string args;
  for (int i = 1; i < argc; ++i) args += (i > 1 ? " " : "") + std::string(argv[i]);
  log_line("argv " + args);
  bool background = argc == 2 && std::strcmp(argv[1], "--background") == 0;

  Recorder r;
  r.display = XOpenDisplay(nullptr);
  if (!r.display) {
    log_line("no X display");
    return 1;
  }
  XSetErrorHandler(ignore_x_errors);
  r.own = XCreateSimpleWindow(r.display, DefaultRootWindow(r.display), 0, 0, 1, 1, 0, 0, 0);
  XStoreName(r.display, r.own, "Glintrove recorder");
  r.message_atom = XInternAtom(r.display, kMessageAtom, False);
  XFlush(r.display);
  char hex[32];
  std::snprintf(hex, sizeof hex, "%lx", static_cast<unsigned long>(r.own));
  ::setenv("ROVEL_RECORDER_HWND", hex, 1);
  ::setenv("ROVEL_ROOT", data_dir.c_str(), 1);

  ::signal(SIGTERM, on_signal);
  ::signal(SIGINT, on_signal);

  if (const char* lang = std::getenv("ROVEL_STANDIN_LANGUAGE"); lang && *lang) {
    put_file(data_dir + "/viewer.json",
             std::string("{\"appearance\":\"system\",\"language\":") + json_string(lang) + "}\n");
  }

  // The folder written: the current one of "buffers.json", then whatever "settings.json" asks.
  buffer_dir = data_dir + "/Buffer";
  if (std::string current;
      json_text_of(read_file(data_dir + "/buffers.json"), "current", current) && !current.empty() &&
      current[0] == '/')
    buffer_dir = current;
  r.follow_buffer_setting();
  make_dirs(buffer_dir);

  // "state.json" is kept fresh from the start. A minute of buffer is made while the viewer
  // already runs (it reads the buffer as it grows), then one segment every 10 s; the maker's
  // own state writes would race ours.
  const char* seconds = std::getenv("ROVEL_STANDIN_SECONDS");
  if (seconds && *seconds) r.first_seconds = seconds;
  r.status = {"disabled", "", false, false};
  r.follow_recording_setting();
  write_state(r.status);

  const char* fifo_env = std::getenv("ROVEL_STANDIN_FIFO");
  r.fifo_path = fifo_env && *fifo_env ? fifo_env : data_dir + "/recorder.control";
  ::unlink(r.fifo_path.c_str());
  if (::mkfifo(r.fifo_path.c_str(), 0600) == 0) {
    r.fifo = ::open(r.fifo_path.c_str(), O_RDWR | O_NONBLOCK);  // RDWR: never sees end of file
  }

  if (!background) {
    const char* viewer_env = std::getenv("ROVEL_STANDIN_VIEWER");
    std::string viewer = viewer_env && *viewer_env ? viewer_env : self_dir() + "/glintrove-viewer";
    r.viewer = spawn({viewer});
    log_line("viewer " + std::to_string(r.viewer));
  }

  double next_state = now_ms() + 2000;
  int x_fd = ConnectionNumber(r.display);
  auto take_x_events = [&r] {
    while (XPending(r.display)) {
      XEvent ev;
      XNextEvent(r.display, &ev);
      if (ev.type == ClientMessage && ev.xclient.message_type == r.message_atom &&
          ev.xclient.data.l[0] == kCommandMessage) {
        r.on_command(ev.xclient.data.l[1]);
      }
    }
  };
  while (!r.quit && !stop_signal) {
    pollfd fds[2] = {{x_fd, POLLIN, 0}, {r.fifo, POLLIN, 0}};
    // Request files are looked at four times a second.
    int wait = static_cast<int>(std::clamp(next_state - now_ms(), 0.0, 250.0));
    ::poll(fds, r.fifo >= 0 ? 2 : 1, wait);
    take_x_events();
    if (r.fifo >= 0 && (fds[1].revents & POLLIN)) r.read_fifo();
    if (std::string flush = data_dir + "/flush.request"; ::unlink(flush.c_str()) == 0)
      log_line("flush");
    if (std::string pause = data_dir + "/pause.request"; ::access(pause.c_str(), F_OK) == 0) {
      std::string text = read_file(pause);
      ::unlink(pause.c_str());
      r.on_pause_request(text.substr(0, text.find_last_not_of(" \t\r\n") + 1));
    }
    if (std::string request = data_dir + "/purge.request"; ::unlink(request.c_str()) == 0)
      r.purge();
    r.follow_buffer_setting();
    r.follow_recording_setting();
    r.check_makers();
    if (r.paused_until > 0 && now_ms() >= r.paused_until) {
      r.resume();
      if (!r.status.frozen) write_state(r.status);
    }
    if (now_ms() >= next_state) {
      if (!r.status.frozen) write_state(r.status);
      next_state = now_ms() + 2000;
    }
    if (r.viewer > 0 && ::waitpid(r.viewer, nullptr, WNOHANG) == r.viewer) {
      // The viewer it started is the window the user closed: the terminal is given back too.
      // A command it sent as it ended may not have been read yet: a round trip brings in
      // every event the server holds for us.
      XSync(r.display, False);
      take_x_events();
      log_line("viewer ended");
      r.viewer = -1;
      r.quit = true;
    }
  }
  log_line("exit");
  r.stop_segments();
  end_group(r.viewer);
  if (r.fifo >= 0) {
    ::close(r.fifo);
    ::unlink(r.fifo_path.c_str());
  }
  XDestroyWindow(r.display, r.own);
  XCloseDisplay(r.display);
  return 0;
}
