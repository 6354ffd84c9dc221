// Browser sign-in: the listener takes only the redirect with the state the sign-in address
// carried, on its own host, port and path; the browser opens by argument vector.
#include <sys/stat.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "host/net/passkeys.h"
#include "host/net/sign_in.h"
#include "host/tests/net/http_client.h"
#include "host/update/sha256.h"

namespace ulra::os {
namespace {

namespace fs = std::filesystem;
using namespace ulra::os::testing;

// The wake callback adds to this and no test resets it, so a test must compare against a reading
// it took earlier.
std::atomic<int> wakes{0};

// Returns the raw value after the first "name=", up to the next & or # or the end, with no
// percent-decoding. The = is part of the match, so asking for code_challenge does not stop at
// code_challenge_method. From "?a=1&state=xy#top", state gives "xy".
std::string query_of(const std::string& url, const std::string& name) {
  size_t at = url.find(name + "=");
  if (at == std::string::npos) return "";
  size_t end = url.find_first_of("&#", at);
  return url.substr(at + name.size() + 1,
                    end == std::string::npos ? std::string::npos : end - at - name.size() - 1);
}

// Puts a small shell script in the browser's place through BROWSER, so a test can read back the
// exact address that would have been opened. TearDown removes the variable and the folder, which
// lets the next test in this process use the same folder name from a clean start.
class SignIn : public ::testing::Test {
 protected:
  void SetUp() override {
    set_sign_in_wake([] { ++wakes; });
    dir = fs::temp_directory_path() / ("ulra-signin-" + std::to_string(getpid()));
    fs::create_directories(dir);
    // A browser that notes the one argument it was given.
    browser = (dir / "browser").string();
    // The script writes its argument count, a bar and its first argument. The stream is a
    // temporary, closed at the end of this statement: a script still open for writing could not be
    // executed.
    std::ofstream(browser) << "#!/bin/sh\nprintf '%s|%s' \"$#\" \"$1\" > \""
                           << (dir / "opened").string() << "\"\n";
    chmod(browser.c_str(), 0755);
    setenv("BROWSER", browser.c_str(), 1);
  }
  void TearDown() override {
    unsetenv("BROWSER");
    fs::remove_all(dir);
  }
  // Waits up to 5 s for the script's note and returns an empty string if none came. The note is
  // removed once read, so a second call cannot return an old address.
  std::string opened() {
    std::string path = (dir / "opened").string();
    for (int i = 0; i < 500 && !fs::exists(path); ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    // The shell creates the file before printf fills it, so a file that exists may still be empty.
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    std::ifstream in(path);
    std::stringstream ss;
    ss << in.rdbuf();
    fs::remove(path);
    return ss.str();
  }
  static std::string get(int port, const std::string& target, const std::string& host,
                         const std::string& method = "GET") {
    return http_exchange(port, method + " " + target + " HTTP/1.1\r\nHost: " + host + "\r\n\r\n");
  }
  fs::path dir;
  std::string browser;
};

TEST_F(SignIn, TakesOnlyTheRedirectWithItsState) {
  int32_t job = sign_in_listen("/callback", "");
  ASSERT_GT(job, 0);
  int port = sign_in_state(job);
  ASSERT_GT(port, 0);
  std::string self = "127.0.0.1:" + std::to_string(port);
  // Before the sign-in address went out, no state is known: nothing is taken.
  EXPECT_EQ(get(port, "/callback?code=1&state=x", self).substr(0, 22), "HTTP/1.1 404 Not Found");

  // The address already has a query and a fragment: the added parameters must join with & and land
  // before #top, or the service would never receive them.
  ASSERT_TRUE(sign_in_open_browser(job, "https://auth.example/authorize?client_id=a#top"));
  std::string url = opened();
  ASSERT_EQ(url.substr(0, 2), "1|");  // one argument: the address
  url = url.substr(2);
  EXPECT_EQ(url.substr(0, 49), "https://auth.example/authorize?client_id=a&state=");
  EXPECT_EQ(url.substr(url.size() - 4), "#top");
  std::string state = query_of(url, "state");
  std::string challenge = query_of(url, "code_challenge");
  // 43 characters is what 32 bytes take in base64url without padding: 256 bits at 6 per character,
  // rounded up.
  EXPECT_GE(state.size(), 43u);
  EXPECT_EQ(query_of(url, "code_challenge_method"), "S256");

  // The rows vary the state (wrong, absent, one character short), the path (longer, with and
  // without a slash), the method, and the port or name in Host. The state is right in the last
  // five, so there the other check alone must refuse.
  const struct {
    std::string target, host, method;
  } refused[] = {
      {"/callback?code=1&state=wrong", self, "GET"},
      {"/callback?code=1", self, "GET"},
      {"/callback?code=1&state=" + state.substr(1), self, "GET"},
      {"/callback/x?state=" + state, self, "GET"},
      {"/callbackx?state=" + state, self, "GET"},
      {"/callback?state=" + state, self, "POST"},
      {"/callback?state=" + state, "127.0.0.1:" + std::to_string(port + 1), "GET"},
      {"/callback?state=" + state, "evil.example:" + std::to_string(port), "GET"},
  };
  for (const auto& r : refused) {
    SCOPED_TRACE(r.target + " " + r.host + " " + r.method);
    std::string answer = get(port, r.target, r.host, r.method);
    EXPECT_EQ(answer.substr(0, 22), "HTTP/1.1 404 Not Found");
    EXPECT_NE(answer.find("Not this sign-in"), std::string::npos);
    // A refusal leaves nothing captured, and the listener has to stay up for the next row.
    EXPECT_EQ(sign_in_request(job), "");
  }
  // Read before the valid redirect is sent, since the wake may come before the answer has been
  // read.
  int woken = wakes;
  std::string target = "/callback?code=1&state=" + state;
  // localhost is accepted as the Host name too, yet the captured address below is still written
  // with 127.0.0.1.
  std::string answer = get(port, target, "localhost:" + std::to_string(port));
  EXPECT_EQ(answer.substr(0, 15), "HTTP/1.1 200 OK");
  EXPECT_NE(answer.find("Cache-Control: no-store\r\n"), std::string::npos);
  EXPECT_NE(answer.find("Back in the app: you can close this page"), std::string::npos);
  std::string captured = sign_in_request(job);
  size_t sep = captured.find('\x1f');
  ASSERT_NE(sep, std::string::npos);
  EXPECT_EQ(captured.substr(0, sep), "http://127.0.0.1:" + std::to_string(port) + target);
  // The verifier handed to the app is the one the challenge was made from.
  std::string verifier = captured.substr(sep + 1);
  // The S256 method defines the challenge as the base64url form of the verifier's SHA-256 digest,
  // so it can be recomputed here.
  uint8_t digest[32];
  Sha256 s;
  s.add(reinterpret_cast<const uint8_t*>(verifier.data()), verifier.size());
  s.finish(digest);
  EXPECT_EQ(base64url(digest, 32), challenge);
  for (int i = 0; i < 100 && wakes == woken; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  EXPECT_GT(wakes, woken);
  // The listener has stopped; the first capture stays.
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  // This text comes from http_exchange when connecting fails; it is not an answer from the
  // listener.
  EXPECT_EQ(get(port, target, self), "no connection");
  EXPECT_EQ(sign_in_request(job), captured);
  sign_in_free(job);
  EXPECT_EQ(sign_in_state(job), 0);
  EXPECT_EQ(sign_in_request(job), "");
}

// An address that brings its own state and challenge goes to the browser unchanged. The state goes
// out as mine%2B1 and comes back as mine%2b1: the same value in another spelling, which must still
// match, while the captured address keeps the spelling that arrived.
TEST_F(SignIn, KeepsTheAppsOwnStateAndRedirectsWhenAsked) {
  int32_t job = sign_in_listen("/cb", "https://app.example/done");
  int port = sign_in_state(job);
  ASSERT_TRUE(sign_in_open_browser(
      job, "https://auth.example/a?state=mine%2B1&code_challenge=abc&code_challenge_method=S256"));
  EXPECT_EQ(
      opened(),
      "1|https://auth.example/a?state=mine%2B1&code_challenge=abc&code_challenge_method=S256");
  std::string answer = get(port, "/cb?state=mine%2b1&code=9", "127.0.0.1:" + std::to_string(port));
  EXPECT_EQ(answer.substr(0, 18), "HTTP/1.1 302 Found");
  EXPECT_NE(answer.find("Location: https://app.example/done\r\n"), std::string::npos);
  // The app brought its own challenge: no verifier is added.
  EXPECT_EQ(sign_in_request(job),
            "http://127.0.0.1:" + std::to_string(port) + "/cb?state=mine%2b1&code=9");
  sign_in_free(job);
}

TEST_F(SignIn, OpensOnlyWebAddresses) {
  int32_t job = sign_in_listen("/cb", "");
  // In order: two schemes that are not web addresses, a space, a line break before something
  // shaped like an option, an empty address, and a scheme with no host.
  for (const char* url : {"file:///etc/passwd", "javascript:alert(1)", "https://a.example/x y",
                          "https://a.example/\n--flag", "", "https://"}) {
    EXPECT_FALSE(sign_in_open_browser(job, url)) << url;
  }
  EXPECT_FALSE(fs::exists(dir / "opened"));
  // A BROWSER that cannot start is false, with no fallback.
  setenv("BROWSER", (dir / "missing").c_str(), 1);
  // The address itself is acceptable, so the false can only come from the browser that is not
  // there.
  EXPECT_FALSE(sign_in_open_browser(job, "https://a.example/"));
  sign_in_free(job);
}

// Without a service a request gets 0 instead of a job number, and reading or freeing a job that
// was never given out is harmless.
TEST(Passkeys, NoAuthenticatorServiceHere) {
  EXPECT_FALSE(passkey_init());
  EXPECT_EQ(passkey_get("example.com\x1f{}\x1frequired\x1f"
                        "abcd\x1f"),
            0);
  EXPECT_EQ(passkey_result(1), "");
  passkey_free(1);
}

}  // namespace
}  // namespace ulra::os
