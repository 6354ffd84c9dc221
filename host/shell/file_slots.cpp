/*
 * Turns paths from drops, pastes and file dialogs into held files, and builds the JSON messages
 * that report drops. Paths pass through regular_files, which keeps name, size and path; the
 * contents are read from disk when their bytes are asked for. A paste or a pick gets an id first
 * and may be filled in later by finish, possibly from another thread, so each of the two classes
 * guards its entries with its own lock_. Until then a paste's readers get empty values and a pick
 * reports no files. The entry stays until free is called with its id.
 */
#include "host/shell/file_slots.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <optional>
#include <string_view>

#include <cstdio>

#include "host/json/host_json.h"
#include "hostapi/host_text.h"

namespace ulra::os {

// An empty result stands for a failed open, something other than a regular file, a size above
// `cap` and an empty file alike. A size equal to `cap` is still read.
Bytes read_regular_file(const std::string& path, uint64_t cap) {
  // Opened without blocking and without following a final link, then checked on the open
  // descriptor: the file cannot turn into a FIFO or a device between the check and the read.
  int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return {};
  Bytes out;
  struct stat st {};
  if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && static_cast<uint64_t>(st.st_size) <= cap) {
    out.resize(static_cast<size_t>(st.st_size));
    size_t got = 0;
    // A read may give less than asked, so it goes on from `got`. If the file shrank since fstat,
    // the result is cut to what came; bytes added since are not read.
    while (got < out.size()) {
      ssize_t n = ::read(fd, out.data() + got, out.size() - got);
      if (n <= 0) break;
      got += static_cast<size_t>(n);
    }
    out.resize(got);
  }
  ::close(fd);
  return out;
}

// Directories, links and missing paths are left out, so an index into the result need not match
// one into `paths`. The size is that of this moment; the later read takes its own.
std::vector<HeldFile> regular_files(const std::vector<std::string>& paths) {
  std::vector<HeldFile> out;
  for (const std::string& p : paths) {
    struct stat st {};
    // A link is not followed: the read would refuse it too.
    if (::lstat(p.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) continue;
    HeldFile f;
    f.path = p;
    size_t slash = p.find_last_of('/');
    f.name = slash == std::string::npos ? p : p.substr(slash + 1);
    f.size = static_cast<uint64_t>(st.st_size);
    out.push_back(std::move(f));
  }
  return out;
}

// Separators in a row yield no empty entries: "a;b\r\n\nc" gives a, b and c. A semicolon inside a
// name splits it too.
std::vector<std::string> split_pick_list(const std::string& list) {
  std::vector<std::string> out;
  std::string cur;
  for (char c : list) {
    if (c == '\n' || c == ';' || c == '\r') {
      if (!cur.empty()) out.push_back(cur);
      cur.clear();
    } else {
      cur += c;
    }
  }
  if (!cur.empty()) out.push_back(cur);
  return out;
}

// ---- drop messages ----

namespace {

std::string one_decimal(double v) {
  char buf[48];
  std::snprintf(buf, sizeof buf, "%.1f", v);
  return buf;
}

std::string quoted(std::string_view text) { return "\"" + json_escaped(text) + "\""; }

// -1 marks a character that is no hex digit, which local_file_path takes as a reason to refuse the
// address.
int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace

// The path of a local "file://" address, percent escapes decoded; none for anything else.
std::optional<std::string> local_file_path(std::string_view line) {
  constexpr std::string_view scheme = "file://";
  if (line.size() < scheme.size() || line.substr(0, scheme.size()) != scheme) return std::nullopt;
  std::string_view rest = line.substr(scheme.size());
  // An empty host and "localhost" both mean this machine. With another host the rest does not
  // begin with a slash and is refused below.
  if (rest.substr(0, 9) == "localhost") rest.remove_prefix(9);
  if (rest.empty() || rest[0] != '/') return std::nullopt;
  std::string out;
  for (size_t i = 0; i < rest.size(); ++i) {
    if (rest[i] != '%') {
      out += rest[i];
      continue;
    }
    // Both digits must lie inside the text: in "/a%20" the escape at 2 ends at 4, below the size
    // 5, and gives a space; "/a%2" is refused.
    int hi = i + 2 < rest.size() ? hex_value(rest[i + 1]) : -1;
    int lo = i + 2 < rest.size() ? hex_value(rest[i + 2]) : -1;
    if (hi < 0 || lo < 0) return std::nullopt;
    char c = static_cast<char>(hi * 16 + lo);
    // A zero byte would end the path early once it is handed to a system call as a C string.
    if (c == '\0') return std::nullopt;
    out += c;
    i += 2;
  }
  return out;
}

std::string drop_message(double x, double y, int32_t pick, int wid,
                         const std::vector<std::string>& paths) {
  std::string out = "{\"type\":\"drop\",\"x\":" + one_decimal(x) + ",\"y\":" + one_decimal(y) +
                    ",\"pick\":" + std::to_string(pick) + ",\"wid\":" + std::to_string(wid) +
                    ",\"paths\":[";
  bool first = true;
  for (const std::string& p : paths) {
    struct stat st {};
    // stat follows links, unlike regular_files, so a link to a folder is told as a folder. A path
    // that cannot be looked up is still listed, with dir false and size 0.
    bool known = ::stat(p.c_str(), &st) == 0;
    bool dir = known && S_ISDIR(st.st_mode);
    uint64_t size = known && S_ISREG(st.st_mode) ? static_cast<uint64_t>(st.st_size) : 0;
    if (!first) out += ',';
    first = false;
    out += "{\"path\":" + quoted(p) + ",\"dir\":" + (dir ? "true" : "false") +
           ",\"size\":" + std::to_string(size) + "}";
  }
  return out + "]}";
}

std::string words_drop_message(double x, double y, int wid, const std::string& text) {
  return "{\"type\":\"words\",\"x\":" + one_decimal(x) + ",\"y\":" + one_decimal(y) +
         ",\"wid\":" + std::to_string(wid) + ",\"text\":" + quoted(text) + "}";
}

std::string left_drop_message(int wid) {
  return "{\"type\":\"left\",\"wid\":" + std::to_string(wid) + "}";
}

// All or nothing: a single line that is neither an absolute path nor a local file address empties
// the result, so ordinary text is not taken for a list of files.
std::vector<std::string> clipboard_file_list(const std::string& text) {
  std::vector<std::string> out;
  size_t from = 0;
  while (from <= text.size()) {
    size_t end = text.find('\n', from);
    if (end == std::string::npos) end = text.size();
    std::string_view line(text.data() + from, end - from);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    from = end + 1;
    // A uri-list may carry comment lines; blank lines say nothing.
    if (line.empty() || line[0] == '#') continue;
    if (line[0] == '/') {
      out.emplace_back(line);
    } else if (std::optional<std::string> p = local_file_path(line)) {
      out.push_back(std::move(*p));
    } else {
      return {};
    }
  }
  return out;
}

// ---- paste ----

PasteSlots::Slot* PasteSlots::find(int32_t id) {
  // Zero marks a free slot, so it must not match one. Callers hold lock_ for as long as they use
  // the pointer.
  if (id == 0) return nullptr;
  for (Slot& s : slots_)
    if (s.id == id) return &s;
  return nullptr;
}

// Makes a pending paste look like an unknown one to the readers, so they cannot see it half
// filled.
PasteSlots::Slot* PasteSlots::find_ready(int32_t id) {
  Slot* s = find(id);
  return s && s->ready ? s : nullptr;
}

// Takes the first free slot and returns its id. With `pending` set the slot is held but unreadable
// until finish.
int32_t PasteSlots::begin(const std::string& utf8_text, const std::vector<std::string>& paths,
                          bool pending) {
  std::lock_guard<std::mutex> g(lock_);
  for (Slot& s : slots_) {
    if (s.id != 0) continue;
    std::string t;
    t.reserve(utf8_text.size());
    // Drops a carriage return when a line feed follows: "a\r\nb\r" becomes "a\nb\r", the last one
    // kept.
    for (size_t i = 0; i < utf8_text.size(); ++i)
      if (!(utf8_text[i] == '\r' && i + 1 < utf8_text.size() && utf8_text[i + 1] == '\n'))
        t += utf8_text[i];
    if (++next_id_ <= 0) next_id_ = 1;
    s.id = next_id_;
    s.text = host_text::from_utf8(t);
    s.files = regular_files(paths);
    s.ready = !pending;
    return s.id;
  }
  // No slot is free: 0 is an id that find never matches.
  return 0;
}

bool PasteSlots::finish(int32_t id, const std::vector<std::string>& paths, int32_t picture_state,
                        Bytes png) {
  // Looked up before the lock is taken, so a slow disk does not hold up the readers.
  std::vector<HeldFile> files = regular_files(paths);
  std::lock_guard<std::mutex> g(lock_);
  Slot* s = find(id);
  if (!s) return false;
  // Files already given to begin win over the ones found later.
  if (s->files.empty()) s->files = std::move(files);
  s->picture_state = picture_state;
  s->png = std::move(png);
  s->ready = true;
  return true;
}

bool PasteSlots::finish(int32_t id, const std::string& utf8_text,
                        const std::vector<std::string>& paths, int32_t picture_state, Bytes png) {
  std::string t;
  t.reserve(utf8_text.size());
  for (size_t i = 0; i < utf8_text.size(); ++i)
    if (!(utf8_text[i] == '\r' && i + 1 < utf8_text.size() && utf8_text[i + 1] == '\n'))
      t += utf8_text[i];
  {
    // The lock ends with this block because the other finish takes it again, and a std::mutex must
    // not be locked twice by one thread. If the slot is freed in between, that call returns false.
    std::lock_guard<std::mutex> g(lock_);
    Slot* s = find(id);
    if (!s) return false;
    s->text = host_text::from_utf8(t);
  }
  return finish(id, paths, picture_state, std::move(png));
}

// 1 when filled, 0 while pending, -1 for an unknown or freed id.
int32_t PasteSlots::ready(int32_t id) {
  std::lock_guard<std::mutex> g(lock_);
  Slot* s = find(id);
  return s ? (s->ready ? 1 : 0) : -1;
}

int32_t PasteSlots::picture_state(int32_t id) {
  std::lock_guard<std::mutex> g(lock_);
  Slot* s = find_ready(id);
  return s ? s->picture_state : 0;
}

Bytes PasteSlots::png(int32_t id) {
  std::lock_guard<std::mutex> g(lock_);
  Slot* s = find_ready(id);
  return s && s->picture_state == 1 ? s->png : Bytes{};
}

String PasteSlots::text(int32_t id) {
  std::lock_guard<std::mutex> g(lock_);
  Slot* s = find_ready(id);
  return s ? s->text : String{};
}

int32_t PasteSlots::file_count(int32_t id) {
  std::lock_guard<std::mutex> g(lock_);
  Slot* s = find_ready(id);
  return s ? static_cast<int32_t>(s->files.size()) : 0;
}

String PasteSlots::file_name(int32_t id, int32_t i) {
  std::lock_guard<std::mutex> g(lock_);
  Slot* s = find_ready(id);
  if (!s || i < 0 || i >= static_cast<int32_t>(s->files.size())) return {};
  return host_text::from_utf8(s->files[static_cast<size_t>(i)].name);
}

Bytes PasteSlots::file_bytes(int32_t id, int32_t i) {
  std::string path;
  {
    std::lock_guard<std::mutex> g(lock_);
    Slot* s = find_ready(id);
    if (!s || i < 0 || i >= static_cast<int32_t>(s->files.size())) return {};
    // The path is copied out so that the file is read without the lock; the slot may be freed
    // meanwhile.
    path = s->files[static_cast<size_t>(i)].path;
  }
  return read_regular_file(path);
}

void PasteSlots::free(int32_t id) {
  std::lock_guard<std::mutex> g(lock_);
  // Resetting the slot sets its id to 0, which makes it free for begin; a finish that comes late
  // for the old id finds nothing and returns false.
  if (Slot* s = find(id)) *s = Slot{};
}

int32_t PasteSlots::held() {
  std::lock_guard<std::mutex> g(lock_);
  int32_t n = 0;
  // Pending slots count as well.
  for (const Slot& s : slots_) n += s.id != 0;
  return n;
}

// ---- picks ----

PickJobs::Job* PickJobs::find(int32_t id) {
  // The pointer is good while lock_ is held: another thread's start, open or free may move the
  // entries.
  for (Job& j : jobs_)
    if (j.id == id && id != 0) return &j;
  return nullptr;
}

int32_t PickJobs::start(const std::vector<std::string>& paths) {
  std::lock_guard<std::mutex> g(lock_);
  if (++next_id_ <= 0) next_id_ = 1;
  // Done from the start, as the paths are known; open makes the other kind, which waits for
  // finish.
  jobs_.push_back(Job{next_id_, true, regular_files(paths)});
  return next_id_;
}

int32_t PickJobs::open() {
  std::lock_guard<std::mutex> g(lock_);
  if (++next_id_ <= 0) next_id_ = 1;
  jobs_.push_back(Job{next_id_, false, {}});
  return next_id_;
}

void PickJobs::finish(int32_t job, const std::vector<std::string>& paths) {
  std::vector<HeldFile> files = regular_files(paths);
  std::lock_guard<std::mutex> g(lock_);
  // An unknown id is ignored. An empty list still marks the job done, which count then reports as
  // -1.
  if (Job* j = find(job)) {
    j->files = std::move(files);
    j->done = true;
  }
}

// Tells how the pick went, not how many files it has: 0 while open, 1 with files, -1 when it ended
// with none or the id is unknown. The number comes from state.
int32_t PickJobs::count(int32_t job) {
  std::lock_guard<std::mutex> g(lock_);
  Job* j = find(job);
  if (j && !j->done) return 0;
  return j && !j->files.empty() ? 1 : -1;
}

int32_t PickJobs::state(int32_t job) {
  std::lock_guard<std::mutex> g(lock_);
  Job* j = find(job);
  // 0 covers an open, an unknown and an empty pick alike; count tells the open one apart.
  return j && j->done ? static_cast<int32_t>(j->files.size()) : 0;
}

String PickJobs::name(int32_t job, int32_t i) {
  std::lock_guard<std::mutex> g(lock_);
  Job* j = find(job);
  // No check of `done` is needed: an open job has no files, so no index is in range.
  if (!j || i < 0 || i >= static_cast<int32_t>(j->files.size())) return {};
  return host_text::from_utf8(j->files[static_cast<size_t>(i)].name);
}

String PickJobs::path(int32_t job, int32_t i) {
  std::lock_guard<std::mutex> g(lock_);
  Job* j = find(job);
  if (!j || i < 0 || i >= static_cast<int32_t>(j->files.size())) return {};
  const HeldFile& f = j->files[static_cast<size_t>(i)];
  // Three fields with tabs between, the path last: a file of 1234 bytes gives
  // "0\t1234\t/tmp/a.png".
  return host_text::from_utf8("0\t" + std::to_string(f.size) + "\t" + f.path);
}

Bytes PickJobs::bytes(int32_t job, int32_t i) {
  std::string p;
  {
    std::lock_guard<std::mutex> g(lock_);
    Job* j = find(job);
    if (!j || i < 0 || i >= static_cast<int32_t>(j->files.size())) return {};
    // Copied under the lock and read after it, so other calls need not wait for the disk.
    p = j->files[static_cast<size_t>(i)].path;
  }
  return read_regular_file(p);
}

void PickJobs::free(int32_t job) {
  std::lock_guard<std::mutex> g(lock_);
  for (size_t k = 0; k < jobs_.size(); ++k)
    // A pick whose dialog is still open is its thread's until it finishes.
    if (jobs_[k].id == job && jobs_[k].done) {
      // The erase shifts the later entries down, so the loop is left at once.
      jobs_.erase(jobs_.begin() + static_cast<std::ptrdiff_t>(k));
      return;
    }
}

}  // namespace ulra::os
