/*
 * Fetches, checks and starts a signed installer. check() admits one job at a time and starts a
 * worker, which first verifies a signature over name, size and digest, then builds the installer
 * from a delta or, failing that, downloads it whole. The result is published under lock_ and the
 * phase becomes "ready"; install() or the exit hook takes it once, copies it to sealed memory,
 * verifies it again and spawns it. Phases and errors go through set_phase, which also clears busy_
 * when a job ends.
 */
#include "host/update/updater.h"

#include <curl/curl.h>
#include <dirent.h>
#include <fcntl.h>
#include <openssl/evp.h>
#include <spawn.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "host/json/host_json.h"
#include "host/log/redact.h"
#include "host/update/sha256.h"
#include "host/update/update_delta.h"

extern char** environ;

namespace ulra::os {

namespace {

constexpr size_t kSignatureBytes = 64;

bool iequal(const std::string& a, const std::string& b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (std::tolower(static_cast<unsigned char>(a[i])) !=
        std::tolower(static_cast<unsigned char>(b[i])))
      return false;
  return true;
}

std::string lower(std::string s) {
  for (char& c : s) c = char(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

bool exists(const std::string& path) {
  struct stat st {};
  return stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

int64_t length_of(const std::string& path) {
  struct stat st {};
  return stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) ? int64_t(st.st_size) : -1;
}

void make_folders(const std::string& path) {
  // Creates each level in turn: "/a/b" gives "/a", then "/a/b". Starting at 1 skips the root
  // slash. Results are ignored, since a level that exists also fails; a folder that is really
  // missing shows up when a file in it is opened.
  for (size_t at = 1; at <= path.size(); ++at)
    if (at == path.size() || path[at] == '/') mkdir(path.substr(0, at).c_str(), 0700);
}

// Removes all but subfolders and the kept names, which match without regard to case. lstat judges
// a link itself, so a link to a folder is unlinked and its target stays. Partial files must be in
// the list too, or a later download has nothing to resume.
void clean_old(const std::string& folder, const std::vector<std::string>& keep) {
  DIR* d = opendir(folder.c_str());
  if (!d) return;
  while (dirent* e = readdir(d)) {
    std::string name = e->d_name;
    std::string path = folder + "/" + name;
    struct stat st {};
    if (lstat(path.c_str(), &st) != 0 || S_ISDIR(st.st_mode)) continue;
    bool kept = false;
    for (const std::string& k : keep) kept = kept || iequal(k, name);
    if (!kept) unlink(path.c_str());
  }
  closedir(d);
}

// Where the signature of a download is: ".sig" after its path, before any query.
std::string signature_url(const std::string& url) {
  // "a.exe?v=2" becomes "a.exe.sig?v=2", so a query still reaches the server unchanged.
  size_t q = url.find_first_of("?#");
  if (q == std::string::npos) return url + ".sig";
  return url.substr(0, q) + ".sig" + url.substr(q);
}

// The URL's own parse; "https" is the only scheme taken.
int url_kind(const std::string& url) {
  CURLU* u = curl_url();
  int kind = 0;  // 0 not a URL, 1 https, 2 another scheme
  // With flags 0 curl refuses schemes it doesn't support, so those give 0 and not 2.
  if (curl_url_set(u, CURLUPART_URL, url.c_str(), 0) == CURLUE_OK) {
    char* scheme = nullptr;
    char* host = nullptr;
    if (curl_url_get(u, CURLUPART_SCHEME, &scheme, 0) == CURLUE_OK &&
        curl_url_get(u, CURLUPART_HOST, &host, 0) == CURLUE_OK && std::strlen(host) <= 255)
      kind = iequal(scheme, "https") ? 1 : 2;
    // Either pointer may still be null here, which curl_free accepts.
    curl_free(scheme);
    curl_free(host);
  }
  curl_url_cleanup(u);
  return kind;
}

void curl_once() {
  // The initialiser of a static runs once per process, even with several threads. The constructor
  // calls this, so it comes before any transfer handle is made.
  static bool done = (curl_global_init(CURL_GLOBAL_DEFAULT), true);
  (void)done;
}

// The common settings of every request: https only, time-outs for a server that stalls.
void set_common(CURL* c, const UpdaterSettings& s, const std::string& url) {
  curl_easy_setopt(c, CURLOPT_URL, url.c_str());
  curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "https");
  // Redirects are followed, so they need their own limit, or an https address could lead on to
  // plain http.
  curl_easy_setopt(c, CURLOPT_REDIR_PROTOCOLS_STR, "https");
  curl_easy_setopt(c, CURLOPT_FOLLOWLOCATION, 1L);
  curl_easy_setopt(c, CURLOPT_MAXREDIRS, 5L);
  // Transfers run on a worker thread, where curl must not use signals for its time-outs.
  curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(c, CURLOPT_USERAGENT, s.user_agent.c_str());
  curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT_MS, s.connect_timeout_ms);
  // There is no limit on the total time: a transfer ends only when it stays below 1 byte per
  // second for low_speed_seconds, so a slow download that still moves goes on.
  curl_easy_setopt(c, CURLOPT_LOW_SPEED_LIMIT, 1L);
  curl_easy_setopt(c, CURLOPT_LOW_SPEED_TIME, s.low_speed_seconds);
  if (!s.ca_file.empty()) curl_easy_setopt(c, CURLOPT_CAINFO, s.ca_file.c_str());
}

// What write_body needs for one transfer. have counts the whole partial file, including bytes from
// earlier attempts. status stays 0 until body data arrives, and opened stays false unless the
// reply was a 200 or 206 and the file could be opened.
struct Sink {
  CURL* curl;
  int fd = -1;
  std::string part;
  uint64_t have = 0;
  bool opened = false, failed = false;
  long status = 0;
  std::function<void(uint64_t)> progress;
};

// Appends body bytes to the partial file, which is opened only at the first of them, once the
// status is known, so an error page never lands in it. Returning 0 makes curl end the transfer;
// failed tells a local file error from a refused status.
size_t write_body(char* data, size_t one, size_t n, void* user) {
  Sink& s = *static_cast<Sink*>(user);
  size_t bytes = one * n;
  if (!s.opened) {
    curl_easy_getinfo(s.curl, CURLINFO_RESPONSE_CODE, &s.status);
    if (s.status != 200 && s.status != 206) return 0;
    int flags = O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC;
    // The server ignored the range: the file starts over.
    if (s.status == 200 && s.have > 0) {
      // A 200 carries the file from its first byte. Appending that to the bytes already kept would
      // spoil the digest, so the file is emptied and the count starts again.
      flags |= O_TRUNC;
      s.have = 0;
    }
    s.fd = open(s.part.c_str(), flags, 0600);
    if (s.fd < 0) {
      s.failed = true;
      return 0;
    }
    s.opened = true;
  }
  size_t at = 0;
  while (at < bytes) {
    ssize_t w = write(s.fd, data + at, bytes - at);
    if (w < 0 && errno == EINTR) continue;
    if (w <= 0) {
      s.failed = true;
      return 0;
    }
    at += size_t(w);
  }
  s.have += bytes;
  if (s.progress) s.progress(s.have);
  return bytes;
}

size_t keep_small(char* data, size_t one, size_t n, void* user) {
  auto& out = *static_cast<std::string*>(user);
  // Returning less than was given makes curl end the transfer with an error, so an oversized reply
  // can't fill memory.
  if (out.size() + one * n > 4096) return 0;
  out.append(data, one * n);
  return one * n;
}

bool hex_bytes(const std::string& hex, std::vector<uint8_t>& out) {
  if (hex.size() % 2 != 0) return false;
  out.clear();
  for (size_t i = 0; i < hex.size(); i += 2) {
    char pair[3] = {hex[i], hex[i + 1], 0};
    // Checked before strtoul, which would also take a sign or a blank: "+5" would pass as 5. An
    // empty string succeeds with no bytes, so callers check the length.
    if (!std::isxdigit(static_cast<unsigned char>(pair[0])) ||
        !std::isxdigit(static_cast<unsigned char>(pair[1])))
      return false;
    out.push_back(uint8_t(std::strtoul(pair, nullptr, 16)));
  }
  return true;
}

// Copies the installer into a sealed memory file while hashing it: the bytes checked are the
// bytes that run, whatever happens to the file on disk afterwards.
int sealed_copy(const std::string& path, std::string& sha256, uint64_t& size) {
  // O_NOFOLLOW makes the open fail when the path's last part is a symbolic link.
  int in = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
  if (in < 0) return -1;
  // Without MFD_ALLOW_SEALING the seals below would be refused.
  int mem = memfd_create("update", MFD_CLOEXEC | MFD_ALLOW_SEALING);
  if (mem < 0) {
    close(in);
    return -1;
  }
  Sha256 digest;
  std::vector<uint8_t> buf(1 << 16);
  size = 0;
  bool ok = true;
  for (;;) {
    ssize_t n = read(in, buf.data(), buf.size());
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) ok = false;
    if (n <= 0) break;
    digest.add(buf.data(), size_t(n));
    size += uint64_t(n);
    for (ssize_t at = 0; at < n && ok;) {
      ssize_t w = write(mem, buf.data() + at, size_t(n - at));
      if (w <= 0) ok = false;
      at += w;
    }
    if (!ok) break;
  }
  close(in);
  // The seals come after the last write, since F_SEAL_WRITE blocks writing. They fix content and
  // length, and F_SEAL_SEAL fixes the set of seals. If sealing fails no descriptor is returned.
  if (!ok ||
      fcntl(mem, F_ADD_SEALS, F_SEAL_WRITE | F_SEAL_GROW | F_SEAL_SHRINK | F_SEAL_SEAL) != 0) {
    close(mem);
    return -1;
  }
  uint8_t d[32];
  digest.finish(d);
  sha256 = hex_of(d, 32);
  // The caller owns this descriptor and closes it.
  return mem;
}

}  // namespace

// The exact text the signature covers, so changing a single byte here makes existing signatures
// fail. The digest is put in lower case, so the feed's spelling of it doesn't matter.
std::string update_statement(const std::string& file, uint64_t size, const std::string& sha256) {
  return "ulra update\nfile " + file + "\nsize " + std::to_string(size) + "\nsha256 " +
         lower(sha256) + "\n";
}

bool update_signature_good(const std::string& public_key_hex, const std::string& statement,
                           const uint8_t* signature, size_t length) {
  std::vector<uint8_t> key;
  // The key is 64 hex digits for 32 bytes, and the signature is 64 raw bytes, not hex; a signature
  // file with a trailing newline has 65 and fails.
  if (length != kSignatureBytes || !hex_bytes(public_key_hex, key) || key.size() != 32)
    return false;
  EVP_PKEY* pkey = EVP_PKEY_new_raw_public_key(EVP_PKEY_ED25519, nullptr, key.data(), key.size());
  if (!pkey) return false;
  EVP_MD_CTX* ctx = EVP_MD_CTX_new();
  // Ed25519 does its own hashing, so no digest is named and the statement is verified in one call.
  // Only a result of 1 is success; errors come back as 0 or negative.
  bool good =
      ctx && EVP_DigestVerifyInit(ctx, nullptr, nullptr, nullptr, pkey) == 1 &&
      EVP_DigestVerify(ctx, signature, length, reinterpret_cast<const uint8_t*>(statement.data()),
                       statement.size()) == 1;
  EVP_MD_CTX_free(ctx);
  EVP_PKEY_free(pkey);
  return good;
}

Updater::Updater(UpdaterSettings settings) : settings_(std::move(settings)) { curl_once(); }

// Destroying a thread that is still joinable would terminate the process. The join waits for a
// running job to finish.
Updater::~Updater() {
  if (thread_.joinable()) thread_.join();
}

void Updater::log(const std::string& line) {
  std::string text = redacted("update: " + line);
  if (text.empty()) return;
  text.push_back('\n');
  std::fwrite(text.data(), 1, text.size(), stdout);
  std::fflush(stdout);
}

// Records the phase and tells the listener. The callback runs after the lock is released, so it
// can call phase() or status_json(), which take the same lock. A change of the error text alone
// doesn't trigger it.
void Updater::set_phase(const char* phase, int percent, const std::string& error) {
  bool differed;
  {
    std::unique_lock<std::shared_mutex> held(lock_);
    differed = phase_ != phase || percent_ != percent;
    phase_ = phase;
    percent_ = percent;
    error_ = error.substr(0, 299);
  }
  // Both phases end a job, so the next check() may start. This comes before the callback, which
  // therefore already sees busy_ clear.
  if (std::strcmp(phase, "failed") == 0 || std::strcmp(phase, "ready") == 0) busy_ = false;
  if (differed) {
    changed_ = true;
    if (settings_.changed) settings_.changed();
  }
}

std::string Updater::phase() {
  std::shared_lock<std::shared_mutex> held(lock_);
  return phase_;
}

int Updater::completion_value() {
  std::string p = phase();
  return p == "ready" ? 1 : p == "failed" ? -1 : 0;
}

std::string Updater::status_json() {
  std::shared_lock<std::shared_mutex> held(lock_);
  std::string out =
      "{\"phase\":\"" + phase_ + "\",\"percent\":" + std::to_string(percent_) + ",\"error\":\"";
  // One character at a time while the text is short of the buffer's end.
  auto add = [&](const std::string& text) {
    for (size_t i = 0; i < text.size();) {
      size_t n = 1;
      unsigned char c = static_cast<unsigned char>(text[i]);
      if (c >= 0xf0)
        n = 4;
      else if (c >= 0xe0)
        n = 3;
      else if (c >= 0xc0)
        n = 2;
      // set_phase cuts the error at 299 bytes, which can fall inside a multi-byte character; this
      // keeps the last step within the text.
      n = std::min(n, text.size() - i);
      // The limit is on the whole JSON text, so a long error leaves less room for the file name.
      // The closing quotes and brace are added regardless.
      if (out.size() < 888) out += json_escaped(text.substr(i, n));
      i += n;
    }
  };
  add(error_);
  out += "\",\"file\":\"";
  add(file_);
  out += "\"}";
  return out;
}

void Updater::check(const std::string& url, const std::string& sha256, double size,
                    const std::string& file_name, const std::string& delta) {
  bool idle = false;
  // A call made while a job runs is dropped, not queued.
  if (!busy_.compare_exchange_strong(idle, true)) return;
  size_t cut = file_name.find_last_of("/\\:");
  std::string name = cut == std::string::npos ? file_name : file_name.substr(cut + 1);
  // The name is joined to the folder later, so only its last part is kept ("a/b.exe" gives
  // "b.exe") and the dot names are refused. The size test is written so that NaN fails it, and the
  // upper bound keeps the cast to uint64_t defined.
  if (sha256.size() != 64 || name.empty() || name == ".." || name == "." ||
      !(size >= 0 && size < 18446744073709551615.0)) {
    busy_ = false;
    return;
  }
  {
    std::shared_lock<std::shared_mutex> held(lock_);
    // The same file isn't fetched again when it is ready or being installed; names alone are
    // compared, not digests.
    if (file_ == name && (phase_ == "ready" || phase_ == "installing")) {
      busy_ = false;
      return;
    }
  }
  {
    std::unique_lock<std::shared_mutex> held(lock_);
    file_ = name;
    // With the path cleared, take_installer can't hand out the earlier file while this job runs.
    installer_path_.clear();
  }
  Job job{url, name, sha256, delta, uint64_t(size)};
  if (thread_.joinable()) thread_.join();  // the last check has ended: busy was clear
  set_phase("downloading", -1, "");
  try {
    thread_ = std::thread([this, job] { thread_main(job); });
  } catch (...) {
    // No worker exists to end the job, so the "failed" phase set here is what clears busy_.
    set_phase("failed", -1, "no thread");
  }
}

bool Updater::fetch_signature(const Job& job, std::string& error) {
  std::string body;
  long status = 0;
  CURLcode rc = CURLE_OK;
  for (int attempt = 0; attempt < 3; ++attempt) {
    // A failed attempt may have left part of a reply, which would spoil the next one.
    body.clear();
    CURL* c = curl_easy_init();
    set_common(c, settings_, signature_url(job.url));
    curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, keep_small);
    curl_easy_setopt(c, CURLOPT_WRITEDATA, &body);
    rc = curl_easy_perform(c);
    curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &status);
    curl_easy_cleanup(c);
    if (rc == CURLE_OK || (status >= 400 && status < 500 && status != 408 && status != 429)) break;
  }
  if (rc == CURLE_OPERATION_TIMEDOUT) {
    error = "the server did not answer in time";
    return false;
  }
  if (rc != CURLE_OK || status != 200) {
    error = "no signature";
    return false;
  }
  // Built from the feed's own name, size and digest, so a signature for another file or version
  // doesn't verify.
  std::string statement = update_statement(job.file, job.size, job.sha256);
  if (!update_signature_good(settings_.public_key_hex, statement,
                             reinterpret_cast<const uint8_t*>(body.data()), body.size())) {
    error = "not signed with the update key";
    return false;
  }
  // Written without the lock: take_installer reads it only in the "ready" phase, which this thread
  // sets later under lock_.
  signature_.assign(body.begin(), body.end());
  return true;
}

void Updater::thread_main(Job job) {
  const std::string& folder = settings_.folder;
  make_folders(folder);
  std::string target = folder + "/" + job.file;
  log(job.url + ": " + std::to_string(job.size) + " bytes to " + target);
  std::string error;
  int kind = url_kind(job.url);
  if (kind != 1) {
    error = kind == 0 ? "not a URL" : "not an https address";
    log("failed: " + error);
    set_phase("failed", -1, error);
    return;
  }
  // The feed's words must be signed before anything is fetched or made.
  if (!fetch_signature(job, error)) {
    log("failed: " + error);
    set_phase("failed", -1, error);
    return;
  }
  bool made = false;
  if (!job.delta.empty()) {
    std::string out;
    // Any failure here only means the whole installer is downloaded instead. An empty error says
    // the full file is already there, so there is nothing to log.
    if (prepare_from_delta(job, out, error)) {
      target = out;
      made = true;
    } else if (!error.empty()) {
      log("delta not used: " + error);
    }
    error.clear();
  }
  if (!made) {
    target = folder + "/" + job.file;
    // The partial file is kept so that a download cut off in an earlier run can resume.
    clean_old(folder, {job.file, job.file + ".part"});
    if (!fetch_checked(job.url, job.size, job.sha256, target, error)) {
      log("failed: " + error);
      set_phase("failed", -1, error);
      return;
    }
  }
  {
    // These must be in place before the phase turns "ready", because take_installer may run on
    // another thread from that moment. The digest is stored in lower case, as start_installer
    // compares it exactly with hex_of's output.
    std::unique_lock<std::shared_mutex> held(lock_);
    installer_path_ = target;
    installer_folder_ = folder;
    installer_sha256_ = lower(job.sha256);
    installer_size_ = job.size;
  }
  log(target + " ready");
  if (settings_.run_at_exit && !exit_registered_.exchange(true)) {
    static Updater* at_exit = nullptr;
    at_exit = this;
    std::atexit([] {
      if (at_exit) at_exit->run_at_exit();
    });
  }
  set_phase("ready", -1, "");
}

// Leaves a file with the given digest at target, or returns false with error set. It downloads to
// target plus ".part" and renames only after the digest matches, so an interrupted run never
// leaves a partial file under the final name.
bool Updater::fetch_checked(const std::string& url, uint64_t size, const std::string& sha256,
                            const std::string& target, std::string& error) {
  if (exists(target) && iequal(file_sha256_hex(target), sha256)) return true;
  std::string part = target + ".part";
  if (size != 0) {
    int64_t have = std::max<int64_t>(0, length_of(part));
    set_phase("downloading", int(uint64_t(have) * 100 / size), "");
  }
  int without_progress = 0;
  bool timed_out = false;
  for (;;) {
    int64_t before = std::max<int64_t>(0, length_of(part));
    Got got = download(url, size, part, error, timed_out);
    if (got == Got::complete) {
      if (!iequal(file_sha256_hex(part), sha256)) {
        // The length was right but the content wasn't, so resuming can't help; the next attempt
        // must start from nothing.
        unlink(part.c_str());
        error = "not the signed one (SHA-256)";
        return false;
      }
      if (rename(part.c_str(), target.c_str()) != 0) {
        error = "not kept (" + std::to_string(errno) + ")";
        return false;
      }
      return true;
    }
    if (got != Got::retry) break;
    // Only attempts that add no bytes count towards the limit, so a long download over a poor line
    // can go on through many breaks.
    if (std::max<int64_t>(0, length_of(part)) > before) without_progress = 0;
    if (++without_progress >= 5) break;
    {
      std::unique_lock<std::shared_mutex> held(lock_);
      int p = percent_;
      // set_phase takes the same lock, which isn't recursive, so it is released first.
      held.unlock();
      set_phase("retrying", p, "");
    }
    // The pause doubles: with a retry_pause_ms of 1000 it is 1, 2, 4 and 8 seconds, and the fifth
    // attempt in a row without progress gives up before sleeping. After progress it is back to 1
    // second.
    std::this_thread::sleep_for(
        std::chrono::milliseconds(settings_.retry_pause_ms << (without_progress - 1)));
  }
  if (error.empty()) error = timed_out ? "the server did not answer in time" : "not downloaded";
  return false;
}

// Makes one request that continues the partial file, and says whether the file now has its full
// length, is worth another try or can't be had. The digest is left to fetch_checked.
Updater::Got Updater::download(const std::string& url, uint64_t size, const std::string& part,
                               std::string& error, bool& timed_out) {
  int kind = url_kind(url);
  if (kind == 0) {
    error = "not a URL";
    return Got::not_url;
  }
  if (kind == 2) {
    error = "not an https address";
    return Got::fatal;
  }
  int64_t have = std::max<int64_t>(0, length_of(part));
  // More bytes than the expected size can't be the start of the right file, so it is dropped.
  if (uint64_t(have) > size) {
    unlink(part.c_str());
    have = 0;
  }
  // A partial file that is already full length needs no request; asking for a range that starts at
  // its end would be refused.
  if (uint64_t(have) == size) return Got::complete;
  CURL* c = curl_easy_init();
  if (!c) return Got::retry;
  set_common(c, settings_, url);
  std::string range = std::to_string(have) + "-";
  if (have > 0) curl_easy_setopt(c, CURLOPT_RANGE, range.c_str());
  Sink sink;
  sink.curl = c;
  sink.part = part;
  sink.have = uint64_t(have);
  // Percentages start at -1, so -2 makes the first report differ. After that set_phase is called
  // only when the whole number changes, not for each block of data.
  last_percent_ = -2;
  sink.progress = [this, size](uint64_t got) {
    int p = size == 0 ? -1 : int(got * 100 / size);
    if (p != last_percent_) {
      last_percent_ = p;
      set_phase("downloading", p, "");
    }
  };
  curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, write_body);
  curl_easy_setopt(c, CURLOPT_WRITEDATA, &sink);
  CURLcode rc = curl_easy_perform(c);
  long status = sink.status;
  // If no body was accepted the sink may not have the status, for instance after an error reply
  // without a body, so curl is asked.
  if (!sink.opened) curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &status);
  curl_easy_cleanup(c);
  if (sink.fd >= 0) close(sink.fd);
  timed_out = rc == CURLE_OPERATION_TIMEDOUT;
  // These refusals won't change on a repeat. 408 (time-out) and 429 (too many requests) may, so
  // they fall through to a retry.
  if (status >= 400 && status <= 499 && status != 408 && status != 429) {
    error = "HTTP " + std::to_string(status);
    return Got::fatal;
  }
  if (status == 200 || status == 206) {
    if (sink.failed) return Got::retry;
    // Both are needed: the right count with a curl error isn't trusted, and a clean end with too
    // few bytes is resumed. Too many bytes also give a retry, which then deletes the file.
    return sink.have == size && rc == CURLE_OK ? Got::complete : Got::retry;
  }
  return Got::retry;
}

// Builds the installer from a delta and the installed program files. On success out_path names the
// checked result. It returns false with an empty error when the full installer is already on disk,
// which the caller treats as nothing to report.
bool Updater::prepare_from_delta(const Job& job, std::string& out_path, std::string& error) {
  const std::string& folder = settings_.folder;
  JsonValue d;
  if (!json_parse_text(job.delta, d) || d.kind != 'o') {
    error = "not a delta this host takes (JSON)";
    return false;
  }
  std::string url = d.string_member("url").value_or("");
  std::string sha = d.string_member("sha256").value_or("");
  std::string makes_sha = d.string_member("makes_sha256").value_or("");
  double size = d.number_member("size").value_or(0);
  double makes_size = d.number_member("makes_size").value_or(0);
  // Written as !(size > 0) so that NaN is refused too. The limit of 9e15 lies below 2^53, where a
  // double still holds whole numbers exactly.
  if (url.empty() || url.size() > 2047 || sha.size() != 64 || makes_sha.size() != 64 ||
      !(size > 0) || !(makes_size > 0) || size > 9e15 || makes_size > 9e15) {
    error = "not a delta this host takes";
    return false;
  }
  // Only the signed installer may be made: its digest and size are what the signature covers.
  if (!iequal(makes_sha, job.sha256) || uint64_t(makes_size) != job.size) {
    error = "the delta does not make the signed installer";
    return false;
  }
  std::string f = job.file;
  // "Setup.exe" gives "Setup.raw.exe", and a name without the ending just gets ".raw.exe" added.
  // The made file thus never shares a name with the downloaded one.
  std::string s =
      f.size() > 4 && iequal(f.substr(f.size() - 4), ".exe") ? f.substr(0, f.size() - 4) : f;
  std::string raw = s + ".raw.exe";
  clean_old(folder, {f, f + ".part", f + ".delta", f + ".delta.part", raw});
  out_path = folder + "/" + raw;
  if (exists(folder + "/" + f)) return false;
  // A file made in an earlier run is used again only if its digest still matches; otherwise it is
  // removed and made anew.
  if (exists(out_path) && iequal(file_sha256_hex(out_path), makes_sha)) {
    log(out_path + " made before, sha256 " + makes_sha + " as the signed words say");
    return true;
  }
  unlink(out_path.c_str());
  std::string delta_path = folder + "/" + f + ".delta";
  std::string fetch_error;
  if (!fetch_checked(url, uint64_t(size), sha, delta_path, fetch_error)) {
    error = "not downloaded (" + fetch_error + ")";
    unlink((delta_path + ".part").c_str());
    return false;
  }
  // The size first: nothing is allocated for a file that cannot be a delta.
  int64_t delta_length = length_of(delta_path);
  std::vector<uint8_t> bytes;
  bool read_ok = delta_length >= 1 && delta_length <= 1073741823;
  if (read_ok) {
    FILE* in = std::fopen(delta_path.c_str(), "rbe");
    bytes.resize(size_t(delta_length));
    read_ok = in && std::fread(bytes.data(), 1, bytes.size(), in) == bytes.size();
    if (in) std::fclose(in);
  }
  if (!read_ok) {
    error = "not read";
    unlink(delta_path.c_str());
    return false;
  }
  std::string made_part = out_path + ".part";
  // Made under a ".part" name and emptied first, so out_path appears only through the rename after
  // all checks.
  int out = open(made_part.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0700);
  if (out < 0) {
    error = "can't write the made installer";
    unlink(delta_path.c_str());
    return false;
  }
  std::string program = settings_.program_folder;
  DeltaIo io;
  io.size_of_old = [&](const char* path) -> int64_t {
    int64_t n = length_of(program + "/" + path);
    // Follows the applier's own limit on old_size, 2^40: a larger file is reported as unreadable.
    // length_of's -1 passes through unchanged.
    return n > (int64_t(1) << 40) - 1 ? -1 : n;
  };
  io.read_old = [&](const char* path, std::vector<uint8_t>& into) {
    FILE* in = std::fopen((program + "/" + path).c_str(), "rbe");
    if (!in) return false;
    into.clear();
    uint8_t buf[1 << 16];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, in)) > 0) into.insert(into.end(), buf, buf + n);
    bool ok = !std::ferror(in);
    std::fclose(in);
    return ok;
  };
  // write may take fewer bytes than offered, so the loop goes on from where it stopped. Returning
  // false ends the apply with a message.
  io.write_made = [&](const uint8_t* b, size_t n) {
    while (n > 0) {
      ssize_t w = write(out, b, n);
      if (w < 0 && errno == EINTR) continue;
      if (w <= 0) return false;
      b += w;
      n -= size_t(w);
    }
    return true;
  };
  const char* applied = apply_update_delta(bytes.data(), bytes.size(), io, uint64_t(makes_size));
  // Closed before the file is measured, hashed and renamed by path.
  close(out);
  unlink(delta_path.c_str());
  // The first failing step gives the reason, and the rename, as the last condition, runs only when
  // the others passed. If the file can't be measured, length_of's -1 becomes a huge unsigned
  // number that can't equal makes_size.
  std::string why;
  if (applied) {
    why = applied;
  } else if (uint64_t(length_of(made_part)) != uint64_t(makes_size)) {
    why = "the made installer is not the size the signed words say";
  } else if (!iequal(file_sha256_hex(made_part), makes_sha)) {
    why = "the made installer is not the signed one (SHA-256)";
  } else if (rename(made_part.c_str(), out_path.c_str()) != 0) {
    why = "the made installer not kept";
  }
  if (!why.empty()) {
    unlink(made_part.c_str());
    error = why;
    return false;
  }
  char shown[32];
  std::snprintf(shown, sizeof shown, "%.0f", size);
  log(out_path + " made from a delta of " + shown + " bytes, sha256 " + lower(makes_sha) +
      " as the signed words say");
  return true;
}

// Hands the ready installer out once. Clearing the path under the same lock makes a second caller
// get false, so install() and the exit hook can't both start it.
bool Updater::take_installer(Ready& ready) {
  std::unique_lock<std::shared_mutex> held(lock_);
  if (phase_ != "ready" || installer_path_.empty()) return false;
  ready = {installer_path_, installer_folder_, installer_sha256_,
           file_,           installer_size_,   signature_};
  installer_path_.clear();
  return true;
}

bool Updater::start_installer(const Ready& ready, bool force_run, std::string& error) {
  // Checked again on the bytes that will run: the file may have changed since it was ready.
  std::string got_sha;
  uint64_t got_size = 0;
  int mem = sealed_copy(ready.path, got_sha, got_size);
  // The digest and size tie the copied bytes to the statement, and the signature ties the
  // statement to the key. All must hold, since the stored values alone prove nothing about who
  // signed them.
  if (mem < 0 || got_sha != ready.sha256 || got_size != ready.size ||
      !update_signature_good(settings_.public_key_hex,
                             update_statement(ready.file, ready.size, ready.sha256),
                             ready.signature.data(), ready.signature.size())) {
    if (mem >= 0) close(mem);
    error = "the installer is not the signed one";
    return false;
  }
  // Run from the sealed copy, handed to the child as descriptor 3; nothing else is inherited.
  int fd = fcntl(mem, F_DUPFD_CLOEXEC, 10);
  close(mem);
  if (fd < 0) {
    error = "the installer did not start (" + std::to_string(errno) + ")";
    return false;
  }
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  posix_spawn_file_actions_addopen(&fa, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&fa, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&fa, 2, "/dev/null", O_WRONLY, 0);
  // The duplicate at 3 doesn't carry the close-on-exec flag, so it stays open when the child runs.
  // This must come before everything from 4 up is closed, as that includes fd itself.
  posix_spawn_file_actions_adddup2(&fa, fd, 3);
  posix_spawn_file_actions_addclosefrom_np(&fa, 4);
  posix_spawn_file_actions_addchdir_np(&fa, ready.folder.c_str());
  std::vector<std::string> args = {ready.path, "--updated", "/S"};
  if (force_run) args.push_back("--force-run");
  std::vector<char*> argv;
  // The pointers lead into the strings in args, so they are taken after its last push_back;
  // growing the vector later could leave them dangling.
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  pid_t pid = 0;
  // The path is resolved in the child, where 3 is the sealed copy; ready.path is passed only as
  // the program's name.
  int rc = posix_spawn(&pid, "/proc/self/fd/3", &fa, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&fa);
  close(fd);
  // posix_spawn returns the error number itself, so rc is shown and not errno.
  if (rc != 0) {
    error = "the installer did not start (" + std::to_string(rc) + ")";
    return false;
  }
  return true;
}

// Does nothing unless an installer is ready. The phase changes only after the installer has been
// taken, because take_installer requires "ready". If the start fails the path stays cleared, so a
// new check() is needed before another try.
void Updater::install() {
  Ready ready;
  if (!take_installer(ready)) return;
  set_phase("installing", -1, "");
  std::string error;
  if (!start_installer(ready, true, error)) {
    log("failed: " + error);
    set_phase("failed", -1, error);
    return;
  }
  log(ready.path + " run: this one quits");
  // Called only once the child has been started, so a failed start leaves the program running.
  if (settings_.quit) settings_.quit();
}

// Starts an installer that install() hasn't taken. It passes no --force-run, sets no phase and
// doesn't ask to quit, as the process is already ending.
void Updater::run_at_exit() {
  Ready ready;
  if (!take_installer(ready)) return;
  std::string error;
  if (start_installer(ready, false, error))
    log(ready.path + " run as this one quits");
  else
    log("failed: " + error);
}

}  // namespace ulra::os
