#include "host/shell/file_slots.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "hostapi/host_text.h"

namespace ulra::os {

Bytes read_regular_file(const std::string& path, uint64_t cap) {
  // Opened without blocking, then checked on the open descriptor: the file cannot turn into a
  // FIFO between the check and the read.
  int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return {};
  Bytes out;
  struct stat st {};
  if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && static_cast<uint64_t>(st.st_size) <= cap) {
    out.resize(static_cast<size_t>(st.st_size));
    size_t got = 0;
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

std::vector<HeldFile> regular_files(const std::vector<std::string>& paths) {
  std::vector<HeldFile> out;
  for (const std::string& p : paths) {
    struct stat st {};
    if (::stat(p.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) continue;
    HeldFile f;
    f.path = p;
    size_t slash = p.find_last_of('/');
    f.name = slash == std::string::npos ? p : p.substr(slash + 1);
    f.size = static_cast<uint64_t>(st.st_size);
    out.push_back(std::move(f));
  }
  return out;
}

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

// ---- paste ----

PasteSlots::Slot* PasteSlots::find(int32_t id) {
  if (id == 0) return nullptr;
  for (Slot& s : slots_)
    if (s.id == id) return &s;
  return nullptr;
}

int32_t PasteSlots::begin(const std::string& utf8_text, const std::vector<std::string>& paths) {
  std::lock_guard<std::mutex> g(lock_);
  for (Slot& s : slots_) {
    if (s.id != 0) continue;
    std::string t;
    t.reserve(utf8_text.size());
    for (size_t i = 0; i < utf8_text.size(); ++i)
      if (!(utf8_text[i] == '\r' && i + 1 < utf8_text.size() && utf8_text[i + 1] == '\n'))
        t += utf8_text[i];
    if (++next_id_ <= 0) next_id_ = 1;
    s.id = next_id_;
    s.text = host_text::from_utf8(t);
    s.files = regular_files(paths);
    return s.id;
  }
  return 0;
}

int32_t PasteSlots::ready(int32_t id) {
  std::lock_guard<std::mutex> g(lock_);
  return find(id) ? 1 : -1;
}

String PasteSlots::text(int32_t id) {
  std::lock_guard<std::mutex> g(lock_);
  Slot* s = find(id);
  return s ? s->text : String{};
}

int32_t PasteSlots::file_count(int32_t id) {
  std::lock_guard<std::mutex> g(lock_);
  Slot* s = find(id);
  return s ? static_cast<int32_t>(s->files.size()) : 0;
}

String PasteSlots::file_name(int32_t id, int32_t i) {
  std::lock_guard<std::mutex> g(lock_);
  Slot* s = find(id);
  if (!s || i < 0 || i >= static_cast<int32_t>(s->files.size())) return {};
  return host_text::from_utf8(s->files[static_cast<size_t>(i)].name);
}

Bytes PasteSlots::file_bytes(int32_t id, int32_t i) {
  std::string path;
  {
    std::lock_guard<std::mutex> g(lock_);
    Slot* s = find(id);
    if (!s || i < 0 || i >= static_cast<int32_t>(s->files.size())) return {};
    path = s->files[static_cast<size_t>(i)].path;
  }
  return read_regular_file(path);
}

void PasteSlots::free(int32_t id) {
  std::lock_guard<std::mutex> g(lock_);
  if (Slot* s = find(id)) *s = Slot{};
}

int32_t PasteSlots::held() {
  std::lock_guard<std::mutex> g(lock_);
  int32_t n = 0;
  for (const Slot& s : slots_) n += s.id != 0;
  return n;
}

// ---- picks ----

PickJobs::Job* PickJobs::find(int32_t id) {
  for (Job& j : jobs_)
    if (j.id == id && id != 0) return &j;
  return nullptr;
}

int32_t PickJobs::start(const std::vector<std::string>& paths) {
  std::lock_guard<std::mutex> g(lock_);
  if (++next_id_ <= 0) next_id_ = 1;
  jobs_.push_back(Job{next_id_, regular_files(paths)});
  return next_id_;
}

int32_t PickJobs::count(int32_t job) {
  std::lock_guard<std::mutex> g(lock_);
  Job* j = find(job);
  return j && !j->files.empty() ? 1 : -1;
}

int32_t PickJobs::state(int32_t job) {
  std::lock_guard<std::mutex> g(lock_);
  Job* j = find(job);
  return j ? static_cast<int32_t>(j->files.size()) : 0;
}

String PickJobs::name(int32_t job, int32_t i) {
  std::lock_guard<std::mutex> g(lock_);
  Job* j = find(job);
  if (!j || i < 0 || i >= static_cast<int32_t>(j->files.size())) return {};
  return host_text::from_utf8(j->files[static_cast<size_t>(i)].name);
}

String PickJobs::path(int32_t job, int32_t i) {
  std::lock_guard<std::mutex> g(lock_);
  Job* j = find(job);
  if (!j || i < 0 || i >= static_cast<int32_t>(j->files.size())) return {};
  const HeldFile& f = j->files[static_cast<size_t>(i)];
  return host_text::from_utf8("0\t" + std::to_string(f.size) + "\t" + f.path);
}

Bytes PickJobs::bytes(int32_t job, int32_t i) {
  std::string p;
  {
    std::lock_guard<std::mutex> g(lock_);
    Job* j = find(job);
    if (!j || i < 0 || i >= static_cast<int32_t>(j->files.size())) return {};
    p = j->files[static_cast<size_t>(i)].path;
  }
  return read_regular_file(p);
}

void PickJobs::free(int32_t job) {
  std::lock_guard<std::mutex> g(lock_);
  for (size_t k = 0; k < jobs_.size(); ++k)
    if (jobs_[k].id == job) {
      jobs_.erase(jobs_.begin() + static_cast<std::ptrdiff_t>(k));
      return;
    }
}

}  // namespace ulra::os
