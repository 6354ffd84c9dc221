/*
 * The constructor makes a key and a self-signed certificate, writes the certificate where a client
 * can load it as its trust root, and listens on a free loopback port. One thread accepts
 * connections and hands each to its own worker, which reads one request, looks up the path,
 * answers and closes. Tests fill the path tables while the threads run, so one mutex guards the
 * tables and the request log. Shutdown rests on a flag that the accept loop and the stalled
 * workers poll.
 */
#pragma once
// A local HTTPS server for the updater tests, with a certificate made at test time: serves
// files by path (with ranges), answers 404 for the rest, and stalls on the paths told to.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>
#include <openssl/x509v3.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace ulra::os::testing {

class TestHttps {
 public:
  explicit TestHttps(const std::string& dir) {
    EVP_PKEY* key = EVP_PKEY_Q_keygen(nullptr, nullptr, "EC", "P-256");
    X509* cert = X509_new();
    // The stored value 2 means X.509 version 3, the version that allows extensions such as the one
    // added below.
    X509_set_version(cert, 2);
    ASN1_INTEGER_set(X509_get_serialNumber(cert), 1);
    // Starting an hour back keeps the certificate valid for a client whose clock is slightly
    // behind.
    X509_gmtime_adj(X509_getm_notBefore(cert), -3600);
    X509_gmtime_adj(X509_getm_notAfter(cert), 86400);
    X509_set_pubkey(cert, key);
    X509_NAME* name = X509_get_subject_name(cert);
    X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC,
                               reinterpret_cast<const unsigned char*>("127.0.0.1"), -1, -1, 0);
    // Issuer and subject are the same name, so the certificate is its own root.
    X509_set_issuer_name(cert, name);
    X509V3_CTX ctx;
    X509V3_set_ctx_nodb(&ctx);
    X509V3_set_ctx(&ctx, cert, cert, nullptr, nullptr, 0);
    // Clients that connect by address look for it in an IP entry here, so the common name alone
    // would not do.
    X509_EXTENSION* san = X509V3_EXT_conf_nid(nullptr, &ctx, NID_subject_alt_name, "IP:127.0.0.1");
    X509_add_ext(cert, san, -1);
    X509_EXTENSION_free(san);
    // The signature covers all the fields and extensions, so it must come after them.
    X509_sign(cert, key, EVP_sha256());
    ca_file = dir + "/test-cert.pem";
    FILE* f = std::fopen(ca_file.c_str(), "w");
    PEM_write_X509(f, cert);
    std::fclose(f);
    ssl_ = SSL_CTX_new(TLS_server_method());
    SSL_CTX_use_certificate(ssl_, cert);
    SSL_CTX_use_PrivateKey(ssl_, key);
    // The context holds its own references to the certificate and key, so these can go.
    X509_free(cert);
    EVP_PKEY_free(key);

    listener_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    // The port stays 0, so the kernel picks a free one, and getsockname reads it back.
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bind(listener_, reinterpret_cast<sockaddr*>(&a), sizeof a);
    listen(listener_, 16);
    socklen_t len = sizeof a;
    getsockname(listener_, reinterpret_cast<sockaddr*>(&a), &len);
    port = ntohs(a.sin_port);
    accepter_ = std::thread([this] { accept_loop(); });
  }
  ~TestHttps() {
    // The flag must come before the joins, or they would wait forever. The accepter is joined
    // first because it is the one that adds to workers_.
    stop_ = true;
    accepter_.join();
    for (auto& t : workers_) t.join();
    close(listener_);
    SSL_CTX_free(ssl_);
  }

  std::string url(const std::string& path) const {
    return "https://127.0.0.1:" + std::to_string(port) + path;
  }
  void serve(const std::string& path, const std::string& body) {
    std::lock_guard<std::mutex> held(lock_);
    files_[path] = body;
  }
  void stall(const std::string& path) {
    std::lock_guard<std::mutex> held(lock_);
    stalls_.insert(path);
  }
  std::vector<std::string> seen() {
    std::lock_guard<std::mutex> held(lock_);
    return seen_;
  }

  int port = 0;
  std::string ca_file;

 private:
  void accept_loop() {
    while (!stop_) {
      pollfd p{listener_, POLLIN, 0};
      // Waiting at most 50 ms at a time lets the loop notice stop_; a bare accept would block
      // until a client came.
      if (poll(&p, 1, 50) <= 0) continue;
      int c = accept(listener_, nullptr, nullptr);
      if (c >= 0) workers_.emplace_back([this, c] { answer(c); });
    }
  }
  void answer(int c) {
    SSL* s = SSL_new(ssl_);
    SSL_set_fd(s, c);
    std::string head;
    if (SSL_accept(s) == 1) {
      char buf[4096];
      while (head.find("\r\n\r\n") == std::string::npos) {
        int n = SSL_read(s, buf, sizeof buf);
        if (n <= 0) break;
        head.append(buf, size_t(n));
      }
    }
    // For "GET /a HTTP/1.1" the spaces are at 3 and 6, so the path is the 2 characters from 4.
    size_t sp1 = head.find(' '), sp2 = head.find(' ', sp1 + 1);
    std::string path = sp1 == std::string::npos ? "" : head.substr(sp1 + 1, sp2 - sp1 - 1);
    bool stalls = false, found = false;
    std::string body;
    {
      std::lock_guard<std::mutex> held(lock_);
      // Logged for each connection, whatever the answer; a failed handshake leaves an empty entry.
      seen_.push_back(head.substr(0, head.find("\r\n\r\n")));
      stalls = stalls_.count(path) > 0;
      auto it = files_.find(path);
      // The body is copied under the lock, so sending needs no lock.
      if (it != files_.end()) found = true, body = it->second;
    }
    if (stalls) {
      // Headers, then nothing more.
      std::string h = "HTTP/1.1 200 OK\r\nContent-Length: 100000\r\n\r\n";
      SSL_write(s, h.data(), int(h.size()));
      while (!stop_) std::this_thread::sleep_for(std::chrono::milliseconds(20));
    } else {
      std::string out;
      size_t r = head.find("Range: bytes=");
      if (!found) {
        out = "HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\n\r\n";
      } else if (r != std::string::npos) {
        // Skips the 13 characters of the match. The number ends at the dash, so "5-9" gives 5 and
        // the range's end is ignored.
        size_t from = std::stoul(head.substr(r + 13));
        // substr throws for a start past the end; the limit makes that an empty part instead.
        std::string part = body.substr(std::min(from, body.size()));
        out = "HTTP/1.1 206 Partial Content\r\nContent-Length: " + std::to_string(part.size()) +
              "\r\n\r\n" + part;
      } else {
        out =
            "HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
      }
      SSL_write(s, out.data(), int(out.size()));
      SSL_shutdown(s);
    }
    SSL_free(s);
    close(c);
  }

  SSL_CTX* ssl_ = nullptr;
  int listener_ = -1;
  std::atomic<bool> stop_{false};
  std::thread accepter_;
  std::vector<std::thread> workers_;
  // Guards files_, stalls_ and seen_.
  std::mutex lock_;
  std::map<std::string, std::string> files_;
  std::set<std::string> stalls_;
  std::vector<std::string> seen_;
};

}  // namespace ulra::os::testing
