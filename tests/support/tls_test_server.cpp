/*
 * Answers HTTPS requests on the loopback address with prepared replies and records the requests it
 * has read. The constructor makes a certificate authority and a server certificate, binds a port
 * and starts the accept thread, which hands each connection to a worker thread. A worker reads one
 * request, looks up its path, sends the reply and closes. One mutex guards the routes, the
 * records, the thread and descriptor lists and the stall state; a condition variable wakes stalled
 * workers. Shutdown must wake whatever blocks a thread before joining it.
 */
#include "tls_test_server.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <charconv>
#include <cstdio>
#include <map>
#include <stdexcept>

#include "temp_dir.h"

namespace tarnwick::testing {
namespace {

std::string lower(std::string_view text) {
  std::string out(text);
  // tolower is undefined for negative values, which a plain char can hold, hence the unsigned
  // parameter.
  std::transform(out.begin(), out.end(), out.begin(), [](unsigned char c) { return char(std::tolower(c)); });
  return out;
}

void check(bool ok, const char* what) {
  if (!ok) throw std::runtime_error(std::string("TLS test server: ") + what);
}

using Key = std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)>;
using Cert = std::unique_ptr<X509, decltype(&X509_free)>;

Key newKey() {
  Key key(EVP_EC_gen("P-256"), &EVP_PKEY_free);
  check(key != nullptr, "key");
  return key;
}

// The context names both certificates because values such as "hash" and "keyid" are worked out
// from them. The subject's public key must therefore be set before this call.
void addExtension(X509* cert, X509* issuer, int nid, const char* value) {
  X509V3_CTX ctx;
  X509V3_set_ctx_nodb(&ctx);
  X509V3_set_ctx(&ctx, issuer, cert, nullptr, nullptr, 0);
  X509_EXTENSION* ext = X509V3_EXT_conf_nid(nullptr, &ctx, nid, value);
  check(ext != nullptr, "extension");
  X509_add_ext(cert, ext, -1);
  // X509_add_ext stores a copy, so this one is still ours to free.
  X509_EXTENSION_free(ext);
}

// A null `issuer` makes the certificate its own issuer; `issuerKey` must then be the same pair as
// `key`, or the signature will not verify.
Cert newCert(EVP_PKEY* key, const char* commonName, X509* issuer, EVP_PKEY* issuerKey, long serial, bool authority) {
  Cert cert(X509_new(), &X509_free);
  check(cert != nullptr, "certificate");
  // Versions count from zero: 2 means X.509 v3, the version that has extensions.
  X509_set_version(cert.get(), 2);
  ASN1_INTEGER_set(X509_get_serialNumber(cert.get()), serial);
  X509_gmtime_adj(X509_getm_notBefore(cert.get()), -3600);
  X509_gmtime_adj(X509_getm_notAfter(cert.get()), 7 * 24 * 3600);
  X509_set_pubkey(cert.get(), key);
  X509_NAME* name = X509_get_subject_name(cert.get());
  X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>(commonName), -1, -1, 0);
  X509* signer = issuer ? issuer : cert.get();
  X509_set_issuer_name(cert.get(), X509_get_subject_name(signer));
  if (authority) {
    addExtension(cert.get(), signer, NID_basic_constraints, "critical,CA:TRUE");
    addExtension(cert.get(), signer, NID_key_usage, "critical,keyCertSign,cRLSign");
    addExtension(cert.get(), signer, NID_subject_key_identifier, "hash");
  } else {
    addExtension(cert.get(), signer, NID_basic_constraints, "critical,CA:FALSE");
    // Clients compare the host in the URL with this entry, so it must match the address that url()
    // writes.
    addExtension(cert.get(), signer, NID_subject_alt_name, "IP:127.0.0.1");
    addExtension(cert.get(), signer, NID_ext_key_usage, "serverAuth");
    // This copies the issuer's subject key identifier, so the issuer must already carry one, as
    // the authority branch gives it.
    addExtension(cert.get(), signer, NID_authority_key_identifier, "keyid:always");
  }
  // The signature covers all the fields above, so signing comes last.
  check(X509_sign(cert.get(), issuerKey, EVP_sha256()) > 0, "signing");
  return cert;
}

}  // namespace

std::optional<std::string> RecordedRequest::header(std::string_view name) const {
  const auto wanted = lower(name);
  for (const auto& [key, value] : headers)
    if (lower(key) == wanted) return value;
  return std::nullopt;
}

// `stopping` is atomic because the accept loop reads it without the mutex; the members declared
// after `mutex` are used under it. `released` is not set back, so after a release later stalling
// replies do not wait either.
struct TlsTestServer::Impl {
  TempDir dir;
  std::filesystem::path caFile;
  SSL_CTX* context = nullptr;
  int listenFd = -1;
  std::atomic<bool> stopping{false};
  std::thread acceptor;

  mutable std::mutex mutex;
  std::condition_variable changed;
  std::map<std::string, TlsReply> routes;
  std::vector<RecordedRequest> requests;
  std::vector<std::thread> workers;
  std::vector<int> openFds;
  bool released = false;
  int stalled = 0;
};

TlsTestServer::TlsTestServer() : impl_(std::make_unique<Impl>()) {
  // A client that stops reading makes our writes fail with EPIPE, not kill the test.
  signal(SIGPIPE, SIG_IGN);

  Key caKey = newKey();
  Cert ca = newCert(caKey.get(), "Tarnwick test authority", nullptr, caKey.get(), 1, true);
  Key leafKey = newKey();
  Cert leaf = newCert(leafKey.get(), "127.0.0.1", ca.get(), caKey.get(), 2, false);

  impl_->caFile = impl_->dir / "test-ca.pem";
  FILE* out = std::fopen(impl_->caFile.c_str(), "w");
  check(out != nullptr, "writing the CA file");
  PEM_write_X509(out, ca.get());
  std::fclose(out);

  impl_->context = SSL_CTX_new(TLS_server_method());
  check(impl_->context != nullptr, "context");
  check(SSL_CTX_use_certificate(impl_->context, leaf.get()) == 1, "certificate");
  check(SSL_CTX_use_PrivateKey(impl_->context, leafKey.get()) == 1, "key");

  impl_->listenFd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  check(impl_->listenFd >= 0, "socket");
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // Port 0 lets the system choose a free port, which getsockname reads back below, so servers in
  // parallel test processes do not clash.
  address.sin_port = 0;
  check(bind(impl_->listenFd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0, "bind");
  check(listen(impl_->listenFd, 64) == 0, "listen");
  socklen_t length = sizeof address;
  getsockname(impl_->listenFd, reinterpret_cast<sockaddr*>(&address), &length);
  port_ = ntohs(address.sin_port);
  // The thread starts last because it uses the context and the listening socket at once.
  impl_->acceptor = std::thread([this] { acceptLoop(); });
}

TlsTestServer::~TlsTestServer() {
  impl_->stopping = true;
  {
    std::lock_guard lock(impl_->mutex);
    // This wakes workers blocked in a TLS read or write. The descriptors are not closed here,
    // since each worker closes its own in finish().
    for (int fd : impl_->openFds) shutdown(fd, SHUT_RDWR);
  }
  // The mutex was taken after `stopping` was set, so a worker has either seen the flag or is
  // already waiting and gets this wake-up.
  impl_->changed.notify_all();
  // The acceptor is the only thread that adds workers, so the list is final once it has ended.
  impl_->acceptor.join();
  std::vector<std::thread> workers;
  {
    std::lock_guard lock(impl_->mutex);
    // The joins run without the mutex, because a finishing worker needs it.
    workers.swap(impl_->workers);
  }
  for (auto& worker : workers) worker.join();
  close(impl_->listenFd);
  SSL_CTX_free(impl_->context);
}

void TlsTestServer::route(const std::string& path, TlsReply reply) {
  std::lock_guard lock(impl_->mutex);
  impl_->routes[path] = std::move(reply);
}

std::string TlsTestServer::url(std::string_view path) const {
  return "https://127.0.0.1:" + std::to_string(port_) + std::string(path);
}

const std::filesystem::path& TlsTestServer::caFile() const { return impl_->caFile; }

std::vector<RecordedRequest> TlsTestServer::requests() const {
  std::lock_guard lock(impl_->mutex);
  return impl_->requests;
}

void TlsTestServer::releaseStalled() {
  {
    std::lock_guard lock(impl_->mutex);
    impl_->released = true;
  }
  impl_->changed.notify_all();
}

bool TlsTestServer::stalling() const {
  std::lock_guard lock(impl_->mutex);
  return impl_->stalled > 0;
}

void TlsTestServer::acceptLoop() {
  while (!impl_->stopping) {
    pollfd p{impl_->listenFd, POLLIN, 0};
    // The 50 ms limit lets the loop look at `stopping` again when no client comes.
    if (poll(&p, 1, 50) <= 0) continue;
    int fd = accept4(impl_->listenFd, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) continue;
    timeval limit{60, 0};  // a client that goes silent does not hold a worker for ever
    setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
    setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &limit, sizeof limit);
    std::lock_guard lock(impl_->mutex);
    // The flag is checked again under the mutex: the destructor may already have gone through
    // `openFds`, and a connection added now would not be shut down.
    if (impl_->stopping) {
      close(fd);
      break;
    }
    impl_->openFds.push_back(fd);
    impl_->workers.emplace_back([this, fd] { serve(fd); });
  }
}

void TlsTestServer::serve(int fd) {
  SSL* ssl = SSL_new(impl_->context);
  SSL_set_fd(ssl, fd);
  auto finish = [&] {
    SSL_free(ssl);
    std::lock_guard lock(impl_->mutex);
    // The descriptor leaves the list before it is closed, under one lock. Its number can be reused
    // after the close, and the destructor could then shut down an unrelated one.
    impl_->openFds.erase(std::remove(impl_->openFds.begin(), impl_->openFds.end(), fd), impl_->openFds.end());
    close(fd);
  };
  if (SSL_accept(ssl) != 1) {
    finish();
    return;
  }
  // The head, then the body by its Content-Length.
  std::string data;
  char buffer[16384];
  std::size_t headEnd = std::string::npos;
  while ((headEnd = data.find("\r\n\r\n")) == std::string::npos) {
    int n = SSL_read(ssl, buffer, sizeof buffer);
    if (n <= 0) {
      finish();
      return;
    }
    data.append(buffer, std::size_t(n));
  }
  RecordedRequest request;
  std::string_view head(data.data(), headEnd);
  auto lineEnd = head.find("\r\n");
  std::string_view first = head.substr(0, lineEnd);
  auto space = first.find(' ');
  // "GET /a?b=1 HTTP/1.1" gives the method "GET" and the path "/a?b=1", query included.
  request.method = std::string(first.substr(0, space));
  auto second = first.find(' ', space + 1);
  request.path = std::string(first.substr(space + 1, second - space - 1));
  std::size_t bodyLength = 0;
  while (lineEnd != std::string_view::npos && lineEnd < head.size()) {
    // `lineEnd` stands at the line break before the next header, and 2 steps over it. The last
    // header has no break after it within `head`, so `next` is npos and the loop ends.
    auto next = head.find("\r\n", lineEnd + 2);
    std::string_view line = head.substr(lineEnd + 2, next == std::string_view::npos ? std::string_view::npos : next - lineEnd - 2);
    lineEnd = next;
    auto colon = line.find(':');
    if (colon == std::string_view::npos) continue;
    std::string name(line.substr(0, colon));
    std::string_view value = line.substr(colon + 1);
    while (!value.empty() && value.front() == ' ') value.remove_prefix(1);
    // A value that is not a number leaves the length at 0, so no further body is awaited.
    if (lower(name) == "content-length") std::from_chars(value.data(), value.data() + value.size(), bodyLength);
    request.headers.emplace_back(std::move(name), std::string(value));
  }
  // The reads for the head may have brought part of the body too; it starts after the four bytes
  // of the blank line.
  request.body = data.substr(headEnd + 4);
  while (request.body.size() < bodyLength) {
    int n = SSL_read(ssl, buffer, sizeof buffer);
    if (n <= 0) break;
    request.body.append(buffer, std::size_t(n));
  }

  TlsReply reply = TlsReply::withStatus(404, "not found");
  {
    std::lock_guard lock(impl_->mutex);
    // Routes are matched without the query, so "/a?b=1" finds "/a", while the record keeps the
    // full path.
    auto path = request.path.substr(0, request.path.find('?'));
    if (auto it = impl_->routes.find(path); it != impl_->routes.end()) reply = it->second;
    // Recorded before the reply is sent, so a client that has its answer will find its request in
    // requests().
    impl_->requests.push_back(request);
  }

  std::string out = "HTTP/1.1 " + std::to_string(reply.status) + " Test\r\nConnection: close\r\n";
  // The announced length may differ from the body's, or be left out, in which case only the
  // closing connection marks the end.
  if (reply.announceLength)
    out += "Content-Length: " + std::to_string(reply.announcedLength.value_or(reply.body.size())) + "\r\n";
  for (const auto& [name, value] : reply.headers) out += name + ": " + value + "\r\n";
  out += "\r\n";
  const bool headOnly = request.method == "HEAD";
  // With a body of 100 bytes and `stallAfter` 40, 40 bytes go out; a value above 100 sends all.
  // HEAD gets the headers alone.
  const std::size_t sendNow = headOnly ? 0 : std::min(reply.body.size(), reply.stallAfter.value_or(reply.body.size()));
  out.append(reply.body, 0, sendNow);
  bool ok = true;
  for (std::size_t at = 0; ok && at < out.size();) {
    // SSL_write takes an int length, so the reply goes out in pieces of at most 64 KiB.
    int n = SSL_write(ssl, out.data() + at, int(std::min<std::size_t>(out.size() - at, 1 << 16)));
    ok = n > 0;
    if (ok) at += std::size_t(n);
  }
  // The worker keeps the connection open until release or shutdown and then closes it; the rest of
  // the body is not sent. Meanwhile the count makes stalling() true.
  if (ok && reply.stallAfter && !headOnly) {
    std::unique_lock lock(impl_->mutex);
    ++impl_->stalled;
    impl_->changed.wait(lock, [&] { return impl_->released || impl_->stopping.load(); });
    --impl_->stalled;
  } else if (ok) {
    // The TLS close notice lets the client tell a finished reply from a cut connection.
    SSL_shutdown(ssl);
  }
  finish();
}

}  // namespace tarnwick::testing
