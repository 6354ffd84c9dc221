/*
 * Runs browser sign-ins: each job has its own loopback HTTP server, sends the login address to a
 * browser and keeps the one redirect that matches it. sign_in_listen comes first, as its id and
 * port feed the later steps; sign_in_open_browser then settles the state, which signin_listener
 * compares when a request arrives, before it stores the address and wakes the host.
 * sign_in_request reads the result and sign_in_free drops the job. Jobs sit in one process-wide
 * list under a shared lock, and calls to the server and the wake are made with that lock released.
 */
#include "host/net/sign_in.h"

#include <spawn.h>
#include <sys/random.h>
#include <sys/wait.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <shared_mutex>
#include <thread>
#include <vector>

#include "host/json/host_json.h"
#include "host/net/http_server.h"
#include "host/update/sha256.h"

extern char** environ;

namespace ulra::os {

namespace {

struct SignInJob {
  int32_t id = 0;
  int32_t server = 0;
  int port = 0;
  std::string path, redirect_to;
  std::string state;     // what the redirect must bring back; empty until the browser opens
  std::string verifier;  // the PKCE verifier the host made, if any
  bool captured_set = false;
  std::string captured;
};

struct SignInJobs {
  std::shared_mutex lock;
  std::vector<std::shared_ptr<SignInJob>> list;
  // Ids start at 1 because sign_in_listen answers 0 when the listener did not start.
  int32_t next = 1;
  std::function<void()> wake;
};

// Made on first use and never destroyed, so a server thread still running at exit finds the list
// and its lock intact.
SignInJobs& sign_in_jobs() {
  static SignInJobs* j = new SignInJobs;
  return *j;
}

// Call with the lock held, shared or unique. The shared_ptr handed back keeps the job alive even
// after sign_in_free has erased it from the list.
std::shared_ptr<SignInJob> find_sign_in(int32_t id) {
  for (auto& j : sign_in_jobs().list)
    if (j->id == id) return j;
  return nullptr;
}

constexpr const char* kSignedInPage =
    "<!doctype html><meta charset=\"utf-8\"><meta name=\"viewport\" "
    "content=\"width=device-width\"><title>Signed in</title><body style=\"font:16px "
    "system-ui,sans-serif;margin:3em 2em;color:#1c1c1e\"><p>已回到 app，可以关掉这个页面 · Back in "
    "the app: you can close this page</p>";
constexpr const char* kNotFoundPage =
    "<!doctype html><meta charset=\"utf-8\"><title>Not found</title><body style=\"font:16px "
    "system-ui,sans-serif;margin:3em 2em\"><p>这不是这次登录的地址 · Not this sign-in</p>";

// getrandom may give fewer bytes than asked, so the loop goes on from where it stopped. An error
// ends it with false, and the buffer is then not fully filled.
bool random_bytes(uint8_t* out, size_t n) {
  size_t got = 0;
  while (got < n) {
    ssize_t r = getrandom(out + got, n - got, 0);
    if (r <= 0) return false;
    got += size_t(r);
  }
  return true;
}

// 32 random bytes become 43 characters that need no escaping in a query. The text is empty when
// the random bytes could not be had.
std::string random_token() {
  uint8_t b[32];
  if (!random_bytes(b, sizeof b)) return {};
  return base64url(b, sizeof b);
}

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// A '%' without two hex digits after it is kept as it stands, and '+' becomes a space: "a%2Fb+c%"
// gives "a/b c%".
std::string percent_decoded(const std::string& s) {
  std::string out;
  for (size_t i = 0; i < s.size(); ++i) {
    if (s[i] == '%' && i + 2 < s.size() && hex_value(s[i + 1]) >= 0 && hex_value(s[i + 2]) >= 0) {
      out.push_back(char(hex_value(s[i + 1]) * 16 + hex_value(s[i + 2])));
      i += 2;
    } else if (s[i] == '+') {
      out.push_back(' ');
    } else {
      out.push_back(s[i]);
    }
  }
  return out;
}

// The decoded value of a query parameter of a target or URL; none when absent.
bool query_value(const std::string& url, const std::string& name, std::string& value) {
  size_t q = url.find('?');
  if (q == std::string::npos) return false;
  size_t end = url.find('#', q);
  std::string query = url.substr(q + 1, end == std::string::npos ? std::string::npos : end - q - 1);
  size_t at = 0;
  // The first match wins. "/cb?code=a%20b&state=x" is split into "code=a%20b" and "state=x" before
  // decoding, so an escaped '&' or '=' cannot break a pair. A name without '=' counts as present
  // with an empty value.
  while (at <= query.size()) {
    size_t amp = query.find('&', at);
    std::string pair = query.substr(at, amp == std::string::npos ? std::string::npos : amp - at);
    size_t eq = pair.find('=');
    if (percent_decoded(pair.substr(0, eq)) == name) {
      value = eq == std::string::npos ? "" : percent_decoded(pair.substr(eq + 1));
      return true;
    }
    if (amp == std::string::npos) break;
    at = amp + 1;
  }
  return false;
}

// Equal texts, compared in time that does not depend on where they differ.
bool same_secret(const std::string& a, const std::string& b) {
  if (a.size() != b.size()) return false;
  // Differences gather in diff over the full length with no early return; only unequal lengths
  // answer sooner.
  unsigned char diff = 0;
  for (size_t i = 0; i < a.size(); ++i) diff |= static_cast<unsigned char>(a[i] ^ b[i]);
  return diff == 0;
}

bool iequal(const std::string& a, const char* b) {
  size_t n = std::strlen(b);
  if (a.size() != n) return false;
  for (size_t i = 0; i < n; ++i)
    if (std::tolower(static_cast<unsigned char>(a[i])) !=
        std::tolower(static_cast<unsigned char>(b[i])))
      return false;
  return true;
}

void answer_page(int32_t server, int32_t request, int status, const char* page) {
  HttpPair pairs[] = {{"Content-Type", "text/html; charset=utf-8"}, {"Cache-Control", "no-store"}};
  http_send_response(server, request, status, pairs, 2, reinterpret_cast<const uint8_t*>(page),
                     std::strlen(page));
}

void signin_listener(uint64_t user, const char* json, size_t length, const uint8_t*, size_t) {
  if (!json) return;
  std::shared_ptr<SignInJob> job;
  std::string state, job_path, redirect_to;
  int32_t server = 0;
  int job_port = 0;
  {
    // Copies what the checks need, so the lock is not held while the request is parsed and
    // answered.
    std::shared_lock<std::shared_mutex> held(sign_in_jobs().lock);
    job = find_sign_in(int32_t(user));
    if (!job) return;
    state = job->state;
    job_path = job->path;
    redirect_to = job->redirect_to;
    server = job->server;
    job_port = job->port;
  }
  JsonValue v;
  if (!json_parse_text(std::string_view(json, length), v)) return;
  std::string method = v.string_member("method").value_or("");
  std::string target = v.string_member("path").value_or("");
  int32_t request = int32_t(v.number_member("request").value_or(0));
  std::string host;
  // Headers come as an array of [name, value] pairs, and the first Host counts. Without one, host
  // stays empty and the check below fails.
  if (const JsonValue* headers = v.member("headers"); headers && headers->kind == 'a') {
    for (const JsonValue& pair : headers->children) {
      if (pair.kind == 'a' && pair.children.size() == 2 && iequal(pair.children[0].text, "host")) {
        host = pair.children[1].text;
        break;
      }
    }
  }
  std::string port = std::to_string(job_port);
  size_t q = target.find('?');
  std::string path = target.substr(0, q);
  std::string came;
  // Host must name this listener's own address and port, so a request that reached the port under
  // another name gets the 404. While the state is empty nothing is taken. A 404 leaves the server
  // running, so a stray request such as one for an icon does not end the sign-in.
  bool is_redirect = (host == "127.0.0.1:" + port || host == "localhost:" + port) &&
                     method == "GET" && path == job_path && !state.empty() &&
                     query_value(target, "state", came) && same_secret(came, state);
  if (!is_redirect) {
    answer_page(server, request, 404, kNotFoundPage);
    return;
  }
  if (!redirect_to.empty()) {
    HttpPair pairs[] = {{"Location", redirect_to.c_str()}, {"Cache-Control", "no-store"}};
    http_send_response(server, request, 302, pairs, 2, nullptr, 0);
  } else {
    answer_page(server, request, 200, kSignedInPage);
  }
  // Stopped only after the answer is sent, as the answer goes out through this server.
  http_server_stop(server);
  std::function<void()> wake;
  {
    std::unique_lock<std::shared_mutex> held(sign_in_jobs().lock);
    if (!job->captured_set) {
      job->captured_set = true;
      job->captured = "http://127.0.0.1:" + port + target;
    }
    // Copied under the lock but called after it is released, so the wake may itself call
    // sign_in_request, which takes the same lock.
    wake = sign_in_jobs().wake;
  }
  if (wake) wake();
}

// Takes http or https in either letter case, with something after "://" and no spaces or control
// characters. The text then begins with its scheme, so the browser program cannot read it as an
// option.
bool is_web_address(const std::string& url) {
  size_t colon = url.find("://");
  if (colon == std::string::npos) return false;
  std::string scheme = url.substr(0, colon);
  if (!iequal(scheme, "http") && !iequal(scheme, "https")) return false;
  if (url.size() == colon + 3) return false;
  for (unsigned char c : url)
    if (c <= 0x20 || c == 0x7f) return false;
  return true;
}

// Starts a program by argument vector and reaps it when it ends.
bool spawn_and_reap(const std::string& program, const std::string& arg, int& error) {
  std::vector<std::string> args = {program, arg};
  // argv points into args, which must live until posix_spawnp returns. No shell is involved, so an
  // '&' in the address reaches the program unchanged.
  char* argv[] = {args[0].data(), args[1].data(), nullptr};
  pid_t pid = 0;
  error = posix_spawnp(&pid, program.c_str(), nullptr, nullptr, argv, environ);
  if (error != 0) return false;
  // Without waitpid the ended child would stay a zombie; a detached thread waits so the caller
  // does not. True means the program started, not that a page opened.
  std::thread([pid] { waitpid(pid, nullptr, 0); }).detach();
  return true;
}

}  // namespace

// Three bytes make four digits; a last group of one byte makes two and of two bytes three. The
// single byte 0xFF gives "_w": its top six bits are 63, and the other two, padded with zeros, are
// 48.
std::string base64url(const uint8_t* d, size_t n) {
  static const char kDigits[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";
  std::string out;
  for (size_t i = 0; i < n; i += 3) {
    uint32_t v = uint32_t(d[i]) << 16;
    if (i + 1 < n) v |= uint32_t(d[i + 1]) << 8;
    if (i + 2 < n) v |= d[i + 2];
    out.push_back(kDigits[(v >> 18) & 63]);
    out.push_back(kDigits[(v >> 12) & 63]);
    if (i + 1 < n) out.push_back(kDigits[(v >> 6) & 63]);
    if (i + 2 < n) out.push_back(kDigits[v & 63]);
  }
  return out;
}

void set_sign_in_wake(std::function<void()> wake) {
  std::unique_lock<std::shared_mutex> held(sign_in_jobs().lock);
  sign_in_jobs().wake = std::move(wake);
}

int32_t sign_in_listen(const std::string& path, const std::string& redirect_to) {
  auto job = std::make_shared<SignInJob>();
  job->path = path;
  job->redirect_to = redirect_to;
  {
    std::unique_lock<std::shared_mutex> held(sign_in_jobs().lock);
    // The job is listed before the server starts, because signin_listener finds it by the id given
    // as the server's user value.
    job->id = sign_in_jobs().next++;
    sign_in_jobs().list.push_back(job);
  }
  char error[160] = "";
  int port = 0;
  // Port 0 lets the system pick a free port, which comes back in port and is what sign_in_state
  // reports.
  int32_t server = http_server_start("127.0.0.1", 0, signin_listener, uint64_t(job->id), &port,
                                     error, sizeof error);
  std::unique_lock<std::shared_mutex> held(sign_in_jobs().lock);
  if (server == 0) {
    std::erase(sign_in_jobs().list, job);
    held.unlock();
    std::fprintf(stderr, "browser login: %s\n", error);
    return 0;
  }
  job->server = server;
  job->port = port;
  return job->id;
}

int32_t sign_in_state(int32_t id) {
  std::shared_lock<std::shared_mutex> held(sign_in_jobs().lock);
  auto job = find_sign_in(id);
  return job ? job->port : 0;
}

bool sign_in_open_browser(int32_t id, const std::string& url) {
  if (!is_web_address(url)) {
    std::fprintf(stderr, "browser login: not an http or https address\n");
    return false;
  }
  std::string opened = url;
  {
    std::unique_lock<std::shared_mutex> held(sign_in_jobs().lock);
    auto job = find_sign_in(id);
    if (job) {
      std::string fragment;
      // Parameters must go before any '#', so the fragment is cut off here and put back last.
      size_t hash = opened.find('#');
      if (hash != std::string::npos) {
        fragment = opened.substr(hash);
        opened.resize(hash);
      }
      std::string added;
      std::string value;
      if (query_value(opened, "state", value) && !value.empty()) {
        job->state = value;
      } else {
        // A state made earlier for this job is used again, so opening the address twice does not
        // make the first tab's redirect invalid.
        if (job->state.empty()) job->state = random_token();
        added += "&state=" + job->state;
      }
      if (!query_value(opened, "code_challenge", value)) {
        if (job->verifier.empty()) job->verifier = random_token();
        uint8_t digest[32];
        Sha256 s;
        // The hash is taken over the verifier's 43 characters, not the 32 bytes behind them, since
        // the text is what sign_in_request hands out.
        s.add(reinterpret_cast<const uint8_t*>(job->verifier.data()), job->verifier.size());
        s.finish(digest);
        added += "&code_challenge=" + base64url(digest, 32) + "&code_challenge_method=S256";
      }
      if (!added.empty()) {
        bool has_query = opened.find('?') != std::string::npos;
        bool ends_open = !opened.empty() && (opened.back() == '?' || opened.back() == '&');
        // added begins with '&'. "/login" becomes "/login?state=S", "/login?x=1" becomes
        // "/login?x=1&state=S", and "/login?" drops the '&' to avoid an empty pair.
        opened += (has_query ? (ends_open ? added.substr(1) : added) : "?" + added.substr(1));
      }
      opened += fragment;
    }
  }
  const char* browser = std::getenv("BROWSER");
  int error = 0;
  // An empty BROWSER counts as unset. One that fails to start ends the attempt; xdg-open is not
  // tried after it.
  if (browser && *browser) {
    if (spawn_and_reap(browser, opened, error)) return true;
    std::fprintf(stderr, "browser login: BROWSER did not start (%d)\n", error);
    return false;
  }
  return spawn_and_reap("xdg-open", opened, error);
}

std::string sign_in_request(int32_t id) {
  std::shared_lock<std::shared_mutex> held(sign_in_jobs().lock);
  auto job = find_sign_in(id);
  if (!job || !job->captured_set) return {};
  return job->verifier.empty() ? job->captured : job->captured + "\x1f" + job->verifier;
}

void sign_in_free(int32_t id) {
  std::shared_ptr<SignInJob> job;
  {
    std::unique_lock<std::shared_mutex> held(sign_in_jobs().lock);
    job = find_sign_in(id);
    if (!job) return;
    // Only the list's reference goes; the local one keeps the job for the stop below, made after
    // unlocking because signin_listener needs the same lock.
    std::erase(sign_in_jobs().list, job);
  }
  http_server_stop(job->server);
}

}  // namespace ulra::os
