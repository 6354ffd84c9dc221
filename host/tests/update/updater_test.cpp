// The updater against a local HTTPS server with a test certificate and a test signing key.
#include <openssl/evp.h>
#include <sys/stat.h>
#include <zlib.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "host/tests/update/https_server.h"
#include "host/update/sha256.h"
#include "host/update/updater.h"

namespace ulra::os {
namespace {

namespace fs = std::filesystem;
using testing::TestHttps;

// Makes a fresh Ed25519 key pair for each instance, so what one instance signs does not verify
// against another. It owns the OpenSSL handle and frees it in the destructor, so pass it by
// reference: a copy would free the same handle again.
struct SigningKey {
  SigningKey() { key = EVP_PKEY_Q_keygen(nullptr, nullptr, "ED25519"); }
  ~SigningKey() { EVP_PKEY_free(key); }
  // `n` goes in as the buffer's capacity and comes back as the length written. A raw Ed25519
  // public key is 32 bytes.
  std::string public_hex() const {
    uint8_t raw[32];
    size_t n = sizeof raw;
    EVP_PKEY_get_raw_public_key(key, raw, &n);
    return hex_of(raw, n);
  }
  // Ed25519 takes the whole message in one call and does its own hashing, which is why the digest
  // argument stays null. The result is the raw 64 signature bytes, and `publish` serves them as
  // they are.
  std::string sign(const std::string& message) const {
    EVP_MD_CTX* ctx = EVP_MD_CTX_new();
    EVP_DigestSignInit(ctx, nullptr, nullptr, nullptr, key);
    std::string sig(64, '\0');
    size_t n = sig.size();
    EVP_DigestSign(ctx, reinterpret_cast<uint8_t*>(sig.data()), &n,
                   reinterpret_cast<const uint8_t*>(message.data()), message.size());
    EVP_MD_CTX_free(ctx);
    return sig;
  }
  EVP_PKEY* key;
};

std::string sha_of(const std::string& s) {
  return sha256_hex(reinterpret_cast<const uint8_t*>(s.data()), s.size());
}

// A missing file reads as an empty string, the same as an empty file. `ran` depends on this to
// report that nothing was started.
std::string read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

// Runs the real updater against a local HTTPS server. `SetUp` publishes a signed shell script as
// the installer, `run_check` lets the updater fetch it and waits for the outcome, and `ran` reads
// what the script wrote when it was started. A test changes what is served, what the check asks
// for or what lies on disk, then compares status, files and arguments.
class Updates : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process id and the test's name keep tests that run side by side apart. Leftovers under
    // the same name are removed before anything is created.
    dir = fs::temp_directory_path() /
          ("ulra-updates-" + std::to_string(getpid()) + "-" +
           ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(dir);
    fs::create_directories(dir / "program");
    server = std::make_unique<TestHttps>(dir.string());
    // The installer writes its arguments where it runs: the updates folder.
    installer = "#!/bin/sh\necho \"$@\" > ran.txt\n";
    publish("/dl/Setup", installer, key);
    settings.folder = (dir / "updates").string();
    settings.program_folder = (dir / "program").string();
    // The updater checks signatures against this run's key, so only files signed by `key` can
    // become ready.
    settings.public_key_hex = key.public_hex();
    settings.ca_file = server->ca_file;
    // Short limits let the stalled download give up well inside the 25 seconds that the refusal
    // test allows.
    settings.low_speed_seconds = 1;
    settings.connect_timeout_ms = 2000;
    settings.retry_pause_ms = 1;
    // Only counts the request to quit. A real quit would end the test process.
    settings.quit = [this] { ++quits; };
  }
  void TearDown() override {
    // The updater goes first, while its server still exists. The folder goes last, once both of
    // its users are gone.
    updater.reset();
    server.reset();
    fs::remove_all(dir);
  }
  // Serves a file and its signature by `signer`.
  void publish(const std::string& path, const std::string& body, const SigningKey& signer,
               const std::string& name = "Setup") {
    server->serve(path, body);
    // The signature covers the file's name, size and digest but not its path, so the same "Setup"
    // statement serves for any address.
    server->serve(path + ".sig", signer.sign(update_statement(name, body.size(), sha_of(body))));
  }
  std::string run_check(const std::string& url, const std::string& sha, double size,
                        const std::string& delta = "") {
    // The updater is made on the first call and kept, so a second check in the same test meets the
    // state the first one left behind.
    if (!updater) updater = std::make_unique<Updater>(settings);
    // The name is given with folders in front; the tests then expect "Setup" alone, so only the
    // last part may name the file.
    updater->check(url, sha, size, "a/b/Setup", delta);
    // Waits up to 3000 times 10 ms, about 30 seconds. After that the status is returned even if
    // the check is still busy.
    for (int i = 0; i < 3000 && updater->busy(); ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    return updater->status_json();
  }
  std::string ran(int wait_ms = 5000) {
    std::string path = settings.folder + "/ran.txt";
    // Returns early once the file appears. Tests that expect no run pass a shorter wait, since
    // they sit through all of it: 300 ms is 30 polls.
    for (int i = 0; i < wait_ms / 10 && !fs::exists(path); ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    // The shell creates ran.txt before `echo` fills it, so a read at first sight could find it
    // empty.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    return read_file(path);
  }

  fs::path dir;
  std::unique_ptr<TestHttps> server;
  SigningKey key, other_key;
  std::string installer;
  UpdaterSettings settings;
  std::unique_ptr<Updater> updater;
  int quits = 0;
};

TEST_F(Updates, AcceptsASignedUpdateAndRunsIt) {
  std::string status = run_check(server->url("/dl/Setup"), sha_of(installer), installer.size());
  EXPECT_EQ(status, "{\"phase\":\"ready\",\"percent\":-1,\"error\":\"\",\"file\":\"Setup\"}");
  EXPECT_EQ(updater->completion_value(), 1);
  EXPECT_TRUE(updater->take_changed());
  EXPECT_EQ(read_file(settings.folder + "/Setup"), installer);
  EXPECT_FALSE(fs::exists(settings.folder + "/Setup.part"));
  // The same file again while ready changes nothing and asks nothing.
  size_t asked = server->seen().size();
  run_check(server->url("/dl/Setup"), sha_of(installer), installer.size());
  EXPECT_EQ(server->seen().size(), asked);
  updater->install();
  EXPECT_EQ(ran(), "--updated /S --force-run\n");
  EXPECT_EQ(quits, 1);
  EXPECT_EQ(updater->phase(), "installing");
  // Handed over: the program's end starts nothing more.
  fs::remove(settings.folder + "/ran.txt");
  // ran.txt has just been deleted, so a second start would show up as a new file.
  updater->run_at_exit();
  EXPECT_EQ(ran(300), "");
}

// Unlike `install()`, the run at exit must leave out `--force-run`; the arguments the script
// recorded show the difference.
TEST_F(Updates, TheProgramsEndRunsAReadyInstallerWithoutForceRun) {
  run_check(server->url("/dl/Setup"), sha_of(installer), installer.size());
  ASSERT_EQ(updater->phase(), "ready");
  updater->run_at_exit();
  EXPECT_EQ(ran(), "--updated /S\n");
}

TEST_F(Updates, AnInstallerChangedAfterItWasReadyDoesNotRun) {
  run_check(server->url("/dl/Setup"), sha_of(installer), installer.size());
  ASSERT_EQ(updater->phase(), "ready");
  // The swap comes after the check has passed, so `install()` has to examine the file again before
  // starting it. Both scripts write ran.txt, so an empty result below proves that neither ran.
  std::ofstream(settings.folder + "/Setup", std::ios::trunc) << "#!/bin/sh\necho evil > ran.txt\n";
  updater->install();
  EXPECT_EQ(updater->phase(), "failed");
  EXPECT_NE(updater->status_json().find("the installer is not the signed one"), std::string::npos);
  EXPECT_EQ(ran(300), "");
  EXPECT_EQ(quits, 0);
}

TEST_F(Updates, RefusesWhatIsNotSignedSecureWholeOrAnswered) {
  std::string sha = sha_of(installer);
  // Made from as many bytes as the installer has, so the size agrees and only the digest can give
  // the mismatch away.
  std::string other_sha = sha_of(std::string(installer.size(), '#'));
  auto signed_for = [&](const std::string& digest) {
    return key.sign(update_statement("Setup", installer.size(), digest));
  };
  publish("/dl/Badsig/Setup", installer, other_key);
  server->serve("/dl/Unsigned/Setup", installer);
  // The feed names other bytes than the server gives, and the signature covers the feed.
  server->serve("/dl/Wrong/Setup", installer);
  server->serve("/dl/Wrong/Setup.sig", signed_for(other_sha));
  // The signature is served while the file itself stalls, so this case gets past the signature and
  // fails in the download. The next one works the same way: without its .sig it would end as "no
  // signature" and never reach the 404.
  server->serve("/dl/Stall/Setup.sig", signed_for(sha));
  server->stall("/dl/Stall/Setup");
  server->serve("/dl/Gone/Setup.sig", signed_for(sha));
  std::string http = "http://127.0.0.1:" + std::to_string(server->port) + "/dl/Setup";
  struct Case {
    std::string url, sha;
    const char* error;
  };
  const Case cases[] = {
      {server->url("/dl/Badsig/Setup"), sha, "not signed with the update key"},
      {server->url("/dl/Unsigned/Setup"), sha, "no signature"},
      {http, sha, "not an https address"},
      {"no url at all", sha, "not a URL"},
      {server->url("/dl/Wrong/Setup"), other_sha, "not the signed one (SHA-256)"},
      {server->url("/dl/Gone/Setup"), sha, "HTTP 404"},
      {server->url("/dl/Stall/Setup"), sha, "the server did not answer in time"},
  };
  // One updater goes through all the cases, so a failed check must leave it able to take the next
  // one.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.url);
    auto t0 = std::chrono::steady_clock::now();
    std::string status = run_check(c.url, c.sha, installer.size());
    // The 17 characters end just after the phase's value. The percentage that follows is left out
    // of the comparison.
    EXPECT_EQ(status.substr(0, 17), "{\"phase\":\"failed\"");
    // The pattern includes the quotes around the message, so the whole error text has to match and
    // not just a part of it.
    EXPECT_NE(status.find(std::string(",\"error\":\"") + c.error + "\",\"file\":\"Setup\"}"),
              std::string::npos)
        << status;
    EXPECT_EQ(updater->completion_value(), -1);
    EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::seconds(25));
    updater->install();  // nothing is ready: nothing runs
    EXPECT_FALSE(fs::exists(settings.folder + "/Setup"));
  }
  EXPECT_EQ(ran(100), "");
  EXPECT_EQ(quits, 0);
}

TEST_F(Updates, IgnoresBadChecksAndResumesAPartFile) {
  updater = std::make_unique<Updater>(settings);
  // A digest of the wrong form is turned down inside `check` itself, so the updater is not busy
  // even right after the call.
  for (const char* sha : {"abc", ""}) {
    updater->check(server->url("/dl/Setup"), sha, 10, "Setup", "");
    EXPECT_FALSE(updater->busy());
  }
  // None of these leaves a usable file name: ".." is the parent folder, and "a/" has nothing after
  // its last slash.
  for (const char* name : {"..", "a/", ""}) {
    updater->check(server->url("/dl/Setup"), sha_of(installer), 10, name, "");
    EXPECT_FALSE(updater->busy());
  }
  // A malformed check is ignored, not reported, so the phase stays "idle" and does not become
  // "failed".
  EXPECT_EQ(updater->phase(), "idle");
  fs::create_directories(settings.folder);
  // These are the installer's true first 10 bytes, so the file completed from them can still match
  // the signed digest.
  std::ofstream(settings.folder + "/Setup.part", std::ios::binary) << installer.substr(0, 10);
  EXPECT_EQ(run_check(server->url("/dl/Setup"), sha_of(installer), installer.size()),
            "{\"phase\":\"ready\",\"percent\":-1,\"error\":\"\",\"file\":\"Setup\"}");
  // A full download would also end in "ready". Only a request starting at byte 10, the length of
  // the part file, proves that the download was resumed.
  bool ranged = false;
  for (const std::string& h : server->seen())
    ranged = ranged || h.find("Range: bytes=10-") != std::string::npos;
  EXPECT_TRUE(ranged);
  EXPECT_EQ(read_file(settings.folder + "/Setup"), installer);
}

// A delta of one record: the whole installer as an extra run, from two old files.
std::string delta_making(const std::string& made, const std::string& old) {
  // Writes the lowest `n` bytes of a number, least significant first: `put(d, 5, 2)` appends 05
  // 00.
  auto put = [](std::string& b, uint64_t v, int n) {
    for (int i = 0; i < n; ++i) b.push_back(char(v >> (8 * i)));
  };
  std::string d = "ZQDELTA1";
  put(d, 1, 4);
  // The 5 is the length of the path "lib/a" that follows, so the two must change together.
  put(d, 5, 2);
  d += "lib/a";
  put(d, 0, 4);
  put(d, old.size(), 8);
  uint8_t sha[32];
  Sha256 s;
  s.add(reinterpret_cast<const uint8_t*>(old.data()), old.size());
  s.finish(sha);
  d.append(reinterpret_cast<char*>(sha), 32);
  put(d, 0, 4);
  put(d, made.size(), 8);
  // Of the three numbers only the middle one is not zero, and it counts the installer bytes
  // appended after them. The output therefore comes from the delta itself.
  std::string control;
  put(control, 0, 8);
  put(control, made.size(), 8);
  put(control, 0, 8);
  control += made;
  z_stream z{};
  // Negative window bits make raw deflate data, without zlib's header and checksum.
  deflateInit2(&z, 9, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY);
  // `deflateBound` gives room for the worst case, so one call with `Z_FINISH` completes the
  // stream. `total_out` then cuts the string to what was written.
  std::string packed(deflateBound(&z, control.size()) + 16, '\0');
  z.next_in = reinterpret_cast<Bytef*>(control.data());
  z.avail_in = unsigned(control.size());
  z.next_out = reinterpret_cast<Bytef*>(packed.data());
  z.avail_out = unsigned(packed.size());
  deflate(&z, Z_FINISH);
  packed.resize(z.total_out);
  deflateEnd(&z);
  put(d, control.size(), 4);
  put(d, packed.size(), 4);
  d += packed;
  put(d, 0, 8);
  return d;
}

TEST_F(Updates, MakesTheInstallerFromADelta) {
  std::string old = "the installed library";
  fs::create_directories(dir / "program/lib");
  std::ofstream(dir / "program/lib/a", std::ios::binary) << old;
  std::string delta = delta_making(installer, old);
  server->serve("/dl/Setup.delta", delta);
  // The caller picks the digest the delta claims to make, so the same delta can be described
  // truthfully or not.
  auto description = [&](const std::string& makes) {
    return "{\"url\":\"" + server->url("/dl/Setup.delta") + "\",\"sha256\":\"" + sha_of(delta) +
           "\",\"size\":" + std::to_string(delta.size()) + ",\"makes_sha256\":\"" + makes +
           "\",\"makes_size\":" + std::to_string(installer.size()) + "}";
  };
  EXPECT_EQ(run_check(server->url("/dl/Setup"), sha_of(installer), installer.size(),
                      description(sha_of(installer))),
            "{\"phase\":\"ready\",\"percent\":-1,\"error\":\"\",\"file\":\"Setup\"}");
  // Made, not downloaded; nothing of the delta is left.
  for (const std::string& h : server->seen())
    EXPECT_EQ(h.find("GET /dl/Setup HTTP"), std::string::npos);
  // The installer made from the delta has its own name, Setup.raw.exe, while a downloaded one is
  // Setup. The file present tells which way was taken.
  EXPECT_EQ(read_file(settings.folder + "/Setup.raw.exe"), installer);
  EXPECT_FALSE(fs::exists(settings.folder + "/Setup"));
  EXPECT_FALSE(fs::exists(settings.folder + "/Setup.delta"));
  EXPECT_FALSE(fs::exists(settings.folder + "/Setup.raw.exe.part"));
  updater->install();
  EXPECT_EQ(ran(), "--updated /S --force-run\n");

  // A delta that makes anything but the signed installer is not used: the full download is.
  updater.reset();
  // A new updater and an empty folder are needed here, because a check for an installer that is
  // already ready does nothing.
  fs::remove_all(settings.folder);
  EXPECT_EQ(run_check(server->url("/dl/Setup"), sha_of(installer), installer.size(),
                      description(sha_of("something else"))),
            "{\"phase\":\"ready\",\"percent\":-1,\"error\":\"\",\"file\":\"Setup\"}");
  EXPECT_EQ(read_file(settings.folder + "/Setup"), installer);
  EXPECT_FALSE(fs::exists(settings.folder + "/Setup.raw.exe"));
}

TEST(UpdateStatement, SignatureCoversNameSizeAndDigest) {
  SigningKey key;
  std::string sha(64, 'a');
  std::string sig = key.sign(update_statement("Setup", 10, sha));
  auto good = [&](const std::string& statement, const std::string& hex) {
    return update_signature_good(hex, statement, reinterpret_cast<const uint8_t*>(sig.data()),
                                 sig.size());
  };
  // Signed with a lower-case digest and checked with an upper-case one: the statement must come
  // out the same for either.
  EXPECT_TRUE(good(update_statement("Setup", 10, std::string(64, 'A')), key.public_hex()));
  EXPECT_FALSE(good(update_statement("Setup", 11, sha), key.public_hex()));
  EXPECT_FALSE(good(update_statement("Setup2", 10, sha), key.public_hex()));
  EXPECT_FALSE(good(update_statement("Setup", 10, std::string(64, 'b')), key.public_hex()));
  // The test key's signature must not pass under the built-in key, and a key that is not hex gives
  // false.
  EXPECT_FALSE(good(update_statement("Setup", 10, sha), kUpdateKey));
  EXPECT_FALSE(good(update_statement("Setup", 10, sha), "not hex"));
}

}  // namespace
}  // namespace ulra::os
