// The https transport against the TLS test server on 127.0.0.1: endpoints, the batch limits
// (an encoding of exactly 65,536 bytes and one byte more), answers and redirects, a large answer
// body, and a server that never answers.
#include "telemetry/http_telemetry_transport.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <future>

#include "tls_test_server.h"

namespace tarnwick::telemetry {
namespace {

using testing::TlsReply;
using testing::TlsTestServer;

TEST(TelemetryEndpointTest, OnlyHttpsWithAHostAndNothingElse) {
  const std::pair<const char*, bool> cases[] = {
      {"https://stats.example.org/v1/batches", true},
      {"HTTPS://stats.example.org/v1", true},
      {"https://stats.example.org:8443", true},
      {"http://stats.example.org/v1", false},
      {"https://stats.example.org/v1?key=1", false},
      {"https://stats.example.org/v1#top", false},
      {"https://user@stats.example.org/v1", false},
      {"https://user:secret@stats.example.org/v1", false},
      {"https:///v1", false},
      {"stats.example.org/v1", false},
      {"", false},
  };
  for (const auto& [endpoint, accepted] : cases)
    EXPECT_EQ(isAcceptableEndpoint(endpoint), accepted) << endpoint;
  runtime::TaskPool pool(1);
  EXPECT_THROW(HttpTelemetryTransport("http://127.0.0.1/x", net::HttpsClient(), pool),
               TelemetryTransportError);
}

// A batch within every per-item limit whose encoding is exactly `target` bytes (escaped control
// characters make it larger than its text).
TelemetryBatch batchEncodedAs(std::size_t target) {
  TelemetryBatch batch("com.vantor.Pewterbook", {});
  for (int e = 0; e < 16; ++e) {
    batch.events.push_back({"e" + std::to_string(e), {}});
    for (int k = 0; k < 16; ++k) {
      auto& parameters = batch.events.back().parameters;
      const std::string key = "k" + std::to_string(k);
      parameters[key] = std::string(128, '\x01');
      if (batch.toJson().size() <= target) continue;
      parameters[key] = "";
      const std::size_t gap = target - batch.toJson().size();
      const std::size_t escaped = std::min<std::size_t>(gap / 6, 127);
      parameters[key] = std::string(escaped, '\x01') + std::string(gap - 6 * escaped, 'a');
      return batch;
    }
  }
  return batch;
}

struct TransportFixture : ::testing::Test {
  TlsTestServer server;
  runtime::TaskPool pool{2};
  std::unique_ptr<HttpTelemetryTransport> make(const std::string& path,
                                               HttpTelemetryTransport::Limits limits = {}) {
    return std::make_unique<HttpTelemetryTransport>(
        server.url(path), net::HttpsClient(net::HttpsClient::Trust::testAuthority(server.caFile())), pool,
        limits);
  }
  // The outcome of one send: nothing on success, else the failure.
  static std::exception_ptr sendAndWait(TelemetryTransport& transport, TelemetryBatch batch,
                                        std::stop_token stop = {}) {
    std::promise<std::exception_ptr> outcome;
    transport.send(std::move(batch), stop,
                   [&](std::exception_ptr failure) { outcome.set_value(std::move(failure)); });
    return outcome.get_future().get();
  }
  static std::optional<TelemetryTransportError::Kind> transportKind(std::exception_ptr failure) {
    try {
      if (failure) std::rethrow_exception(failure);
    } catch (const TelemetryTransportError& error) {
      return error.kind();
    } catch (...) {
    }
    return std::nullopt;
  }
};

TEST_F(TransportFixture, PostsTheBatchAsJson) {
  server.route("/batches", TlsReply::withStatus(204));
  auto transport = make("/batches");
  const TelemetryBatch batch("p", {{"start", {}}});
  EXPECT_EQ(sendAndWait(*transport, batch), nullptr);
  const auto requests = server.requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].method, "POST");
  EXPECT_EQ(requests[0].header("Content-Type"), "application/json");
  EXPECT_EQ(TelemetryBatch::fromJson(requests[0].body), batch);
  EXPECT_FALSE(requests[0].header("Cookie"));
}

TEST_F(TransportFixture, OversizedBatchesAreRefusedBeforeAnyRequest) {
  server.route("/batches", TlsReply::ok(""));
  auto transport = make("/batches");
  const TelemetryBatch exact = batchEncodedAs(kMaxEncodedBatchBytes);
  ASSERT_EQ(exact.toJson().size(), kMaxEncodedBatchBytes);
  EXPECT_EQ(sendAndWait(*transport, exact), nullptr);
  const TelemetryBatch over = batchEncodedAs(kMaxEncodedBatchBytes + 1);
  ASSERT_EQ(over.toJson().size(), kMaxEncodedBatchBytes + 1);

  TelemetryBatch seventeen("p", std::vector<TelemetryEvent>(17, TelemetryEvent{"start", {}}));
  TelemetryBatch longProduct(std::string(129, 'p'), {{"start", {}}});
  TelemetryBatch longValue("p", {{"start", {{"k", std::string(129, 'v')}}}});
  for (const TelemetryBatch& batch : {over, seventeen, longProduct, longValue}) {
    EXPECT_EQ(transportKind(sendAndWait(*transport, batch)), TelemetryTransportError::Kind::oversizedBatch);
  }
  EXPECT_EQ(server.requests().size(), 1u);  // only the batch of exactly 65,536 bytes
}

TEST_F(TransportFixture, AnswersOutside2xxAreRejectedAndRedirectsNotFollowed) {
  server.route("/elsewhere", TlsReply::ok(""));
  const std::pair<TlsReply, bool> cases[] = {
      {TlsReply::withStatus(200), true},
      {TlsReply::withStatus(204), true},
      {TlsReply::redirect(server.url("/elsewhere"), 301), false},
      {TlsReply::redirect(server.url("/elsewhere"), 302), false},
      {TlsReply::withStatus(404, "missing"), false},
      {TlsReply::withStatus(500), false},
  };
  int n = 0;
  for (const auto& [reply, accepted] : cases) {
    const std::string path = "/answer" + std::to_string(n++);
    server.route(path, reply);
    auto transport = make(path);
    const auto failure = sendAndWait(*transport, TelemetryBatch("p", {{"start", {}}}));
    if (accepted) {
      EXPECT_EQ(failure, nullptr) << reply.status;
    } else {
      EXPECT_EQ(transportKind(failure), TelemetryTransportError::Kind::rejectedResponse) << reply.status;
    }
  }
  for (const auto& request : server.requests()) EXPECT_NE(request.path, "/elsewhere");
}

TEST_F(TransportFixture, TheAnswerBodyIsNeverRead) {
  TlsReply big = TlsReply::ok(std::string(8 << 20, 'x'));
  big.stallAfter = 0;  // the body would never arrive
  server.route("/batches", big);
  auto transport = make("/batches");
  EXPECT_EQ(sendAndWait(*transport, TelemetryBatch("p", {{"start", {}}})), nullptr);
  server.releaseStalled();
}

// A listener on 127.0.0.1 that accepts and never says a word.
struct SilentServer {
  int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  int port = 0;
  SilentServer() {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
    ::listen(fd, 4);
    socklen_t size = sizeof address;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &size);
    port = ntohs(address.sin_port);
  }
  ~SilentServer() { ::close(fd); }
};

TEST_F(TransportFixture, ASilentServerTimesOutAndCancellationEndsTheRequest) {
  SilentServer silent;
  const std::string endpoint = "https://127.0.0.1:" + std::to_string(silent.port) + "/batches";
  HttpTelemetryTransport::Limits limits{std::chrono::seconds(1), std::chrono::seconds(1),
                                        std::chrono::seconds(2)};
  HttpTelemetryTransport transport(
      endpoint, net::HttpsClient(net::HttpsClient::Trust::testAuthority(server.caFile())), pool, limits);
  const auto netKind = [](std::exception_ptr failure) -> std::optional<net::NetError::Kind> {
    try {
      if (failure) std::rethrow_exception(failure);
    } catch (const net::NetError& error) {
      return error.kind();
    } catch (...) {
    }
    return std::nullopt;
  };
  EXPECT_EQ(netKind(sendAndWait(transport, TelemetryBatch("p", {{"start", {}}}))),
            net::NetError::Kind::timedOut);

  HttpTelemetryTransport patient(
      endpoint, net::HttpsClient(net::HttpsClient::Trust::testAuthority(server.caFile())), pool,
      {std::chrono::seconds(120), std::chrono::seconds(120), std::chrono::seconds(120)});
  std::stop_source stop;
  std::promise<std::exception_ptr> outcome;
  patient.send(TelemetryBatch("p", {{"start", {}}}), stop.get_token(),
               [&](std::exception_ptr f) { outcome.set_value(std::move(f)); });
  stop.request_stop();
  EXPECT_EQ(netKind(outcome.get_future().get()), net::NetError::Kind::cancelled);
}

}  // namespace
}  // namespace tarnwick::telemetry
