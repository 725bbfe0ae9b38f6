/*
 * Runs an HTTPS client against a local TLS server and checks what callers get back: bodies, heads,
 * error kinds and callback effects. Each test registers replies under paths, builds a request for
 * one of them, and either reads the answer or expects a NetError of a certain kind. Where it
 * matters, the server's own record of requests shows what reached it. The replies can be made to
 * misbehave, by lying about their length, leaving it out, stalling or redirecting, so that each
 * limit is exercised without an outside network. The last test needs no server and checks address
 * parsing alone.
 */
#include "net/https_client.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "tls_test_server.h"

namespace tarnwick::net {
namespace {

using testing::TlsReply;
using testing::TlsTestServer;

class HttpsClientTest : public ::testing::Test {
 protected:
  // Must stay declared before the client: members are initialised in declaration order, and the
  // client's initialiser asks the server for its CA file.
  TlsTestServer server;
  HttpsClient client{HttpsClient::Trust::testAuthority(server.caFile())};

  Request get(std::string_view path) {
    Request request;
    request.url = server.url(path);
    return request;
  }
  // Turns a thrown NetError into its kind so a test can compare it in one line. Other exception
  // types pass through and fail the test by themselves. If nothing is thrown, the failure is
  // recorded and the returned kind is only there to satisfy the return type.
  NetError::Kind failure(const Request& request) {
    try {
      client.perform(request);
    } catch (const NetError& error) {
      return error.kind();
    }
    ADD_FAILURE() << "no error";
    return NetError::Kind::transfer;
  }
};

TEST_F(HttpsClientTest, FetchesABodyAndSendsWhatItWasGiven) {
  server.route("/file", TlsReply::ok("hello body"));
  auto [response, body] = client.fetch(get("/file"));
  EXPECT_EQ(response.head.status, 200);
  EXPECT_EQ(body, "hello body");
  EXPECT_EQ(response.bodyBytes, 10u);
  EXPECT_EQ(response.head.contentLength, 10u);

  server.route("/post", TlsReply::ok("taken"));
  Request post = get("/post");
  post.method = "POST";
  post.body = R"({"a":1})";
  post.headers.push_back({"Content-Type", "application/json"});
  EXPECT_EQ(client.fetch(post).second, "taken");

  auto requests = server.requests();
  // Asserted, not just expected, because the lines below index both entries.
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_EQ(requests[0].method, "GET");
  EXPECT_EQ(requests[0].path, "/file");
  EXPECT_EQ(requests[0].header("Cookie"), std::nullopt);
  EXPECT_EQ(requests[1].method, "POST");
  EXPECT_EQ(requests[1].body, R"({"a":1})");
  // Sent as Content-Type but looked up in lower case, so the spelling of the name must not matter.
  EXPECT_EQ(requests[1].header("content-type"), "application/json");
}

TEST_F(HttpsClientTest, AnErrorStatusIsAnAnswerForTheCallerToJudge) {
  // No route is registered for this path, so the server's 404 comes back as a normal response and
  // nothing is thrown.
  auto [response, body] = client.fetch(get("/missing"));
  EXPECT_EQ(response.head.status, 404);
  EXPECT_EQ(body, "not found");
}

TEST_F(HttpsClientTest, RefusesAddressesOtherThanHttpsOnTheLoopback) {
  EXPECT_EQ(failure(Request{.url = "http://127.0.0.1:" + std::to_string(server.port()) + "/"}),
            NetError::Kind::invalidAddress);
  // Scheme and port are right here; only the host differs. The name localhost is refused even
  // though it normally resolves to the loopback.
  EXPECT_EQ(failure(Request{.url = "https://localhost:" + std::to_string(server.port()) + "/"}),
            NetError::Kind::invalidAddress);
  EXPECT_EQ(failure(Request{.url = "ftp://127.0.0.1/"}), NetError::Kind::invalidAddress);
  EXPECT_EQ(failure(Request{.url = "not an address"}), NetError::Kind::invalidAddress);
  EXPECT_TRUE(server.requests().empty());
}

TEST_F(HttpsClientTest, CertificatesAreAlwaysChecked) {
  // The system's trust store does not know the test authority: the handshake fails.
  HttpsClient system;
  // The route exists, so a client that wrongly accepted the certificate would get an answer and
  // reach FAIL.
  server.route("/file", TlsReply::ok("x"));
  try {
    system.perform(get("/file"));
    FAIL() << "an unknown authority was accepted";
  } catch (const NetError& error) {
    EXPECT_EQ(error.kind(), NetError::Kind::tls) << error.what();
  }
  EXPECT_TRUE(server.requests().empty());
}

TEST_F(HttpsClientTest, TruncatedAndOversizedBodiesFail) {
  TlsReply cut = TlsReply::ok(std::string(1000, 'a'));
  // Announces 2000 bytes but has only 1000 to send, so the body ends early.
  cut.announcedLength = 2000;
  server.route("/cut", cut);
  EXPECT_EQ(failure(get("/cut")), NetError::Kind::truncated);

  server.route("/big", TlsReply::ok(std::string(5000, 'b')));
  Request capped = get("/big");
  capped.maxBodyBytes = 4999;
  EXPECT_EQ(failure(capped), NetError::Kind::tooLarge);  // announced over the cap

  TlsReply unannounced = TlsReply::ok(std::string(300000, 'c'));
  // With no announced length the cap can't be checked up front. The sink may receive at most
  // 100000 of the 300000 bytes before the transfer fails.
  unannounced.announceLength = false;
  server.route("/stream", unannounced);
  Request stream = get("/stream");
  stream.maxBodyBytes = 100000;
  std::uint64_t sunk = 0;
  stream.onBody = [&](std::span<const std::uint8_t> bytes) { sunk += bytes.size(); };
  EXPECT_EQ(failure(stream), NetError::Kind::tooLarge);  // counted as it arrives
  EXPECT_LE(sunk, 100000u);

  stream.maxBodyBytes = 300000;  // exactly at the cap is fine
  EXPECT_EQ(client.perform(stream).bodyBytes, 300000u);
}

TEST_F(HttpsClientTest, AStalledTransferEndsByTheLowSpeedLimitNotATotal) {
  TlsReply stall = TlsReply::ok(std::string(10000, 's'));
  stall.stallAfter = 100;
  server.route("/stall", stall);
  Request request = get("/stall");
  // The server goes quiet after 100 of 10000 bytes, so the rate drops below 1000 and stays there
  // for the one second allowed.
  request.lowSpeedBytes = 1000;
  request.lowSpeedTime = std::chrono::seconds(1);
  request.totalTimeout = std::chrono::seconds(0);
  EXPECT_EQ(failure(request), NetError::Kind::timedOut);
}

TEST_F(HttpsClientTest, CancelsFromTheStopTokenAndFromProgress) {
  TlsReply stall = TlsReply::ok(std::string(10000, 's'));
  stall.stallAfter = 100;
  server.route("/stall", stall);

  std::stop_source stop;
  Request byToken = get("/stall");
  byToken.stop = stop.get_token();
  // Waits for the stall before stopping, so the cancellation lands in the middle of a transfer and
  // not before it starts.
  std::thread canceller([&] {
    while (!server.stalling()) std::this_thread::yield();
    stop.request_stop();
  });
  EXPECT_EQ(failure(byToken), NetError::Kind::cancelled);
  canceller.join();

  Request byProgress = get("/stall");
  std::uint64_t seen = 0;
  // Returning false cancels. The stall holds the count at 100, where 100 < 100 is false, so the
  // last value seen is exactly 100.
  byProgress.onProgress = [&](const Progress& progress) {
    seen = progress.received;
    return progress.received < 100;
  };
  EXPECT_EQ(failure(byProgress), NetError::Kind::cancelled);
  EXPECT_EQ(seen, 100u);

  // A token stopped before the call must cancel too, not only one stopped during it.
  std::stop_source early;
  early.request_stop();
  Request already = get("/stall");
  already.stop = early.get_token();
  EXPECT_EQ(failure(already), NetError::Kind::cancelled);
}

TEST_F(HttpsClientTest, ProgressReportsTheAnnouncedTotal) {
  server.route("/file", TlsReply::ok(std::string(70000, 'p')));
  Request request = get("/file");
  std::optional<std::uint64_t> expected;
  std::uint64_t last = 0;
  request.onProgress = [&](const Progress& progress) {
    // The total is optional in a report, so the last one given is kept and reports without it
    // don't erase it.
    if (progress.expected) expected = progress.expected;
    last = progress.received;
    return true;
  };
  client.perform(request);
  EXPECT_EQ(expected, 70000u);
  EXPECT_LE(last, 70000u);
}

TEST_F(HttpsClientTest, RedirectsFollowOnlyWhatThePolicyAllows) {
  server.route("/a", TlsReply::redirect(server.url("/b")));
  server.route("/b", TlsReply::ok("at b"));
  server.route("/hop", TlsReply::redirect("/a"));  // relative: resolved against /hop
  server.route("/plain", TlsReply::redirect("http://127.0.0.1:" + std::to_string(server.port()) + "/b"));
  server.route("/away", TlsReply::redirect("https://example.org/b"));

  // None by default: the redirect is the answer, its body never reaches the sink.
  auto [noFollow, noBody] = client.fetch(get("/a"));
  EXPECT_EQ(noFollow.head.status, 302);
  EXPECT_EQ(noFollow.head.header("location"), server.url("/b"));
  EXPECT_TRUE(noBody.empty());

  Request once = get("/a");
  once.redirects.maxRedirects = 1;
  auto [followed, body] = client.fetch(once);
  EXPECT_EQ(followed.head.status, 200);
  EXPECT_EQ(body, "at b");
  EXPECT_EQ(followed.redirectsFollowed, 1);
  // The head carries the address that finally answered, not the one requested.
  EXPECT_EQ(followed.head.url, server.url("/b"));

  Request twice = get("/hop");
  twice.redirects.maxRedirects = 1;
  EXPECT_EQ(client.perform(twice).head.status, 302);  // the second hop is not taken

  // One redirect is allowed here, so the count is not what stops these: the first target drops to
  // plain http, the second leaves for another host.
  for (const char* path : {"/plain", "/away"}) {
    Request request = get(path);
    request.redirects.maxRedirects = 1;
    EXPECT_EQ(client.perform(request).head.status, 302) << path;
  }
  Request refused = get("/a");
  refused.redirects.maxRedirects = 1;
  // Approves only a change of host. Both addresses share one, so the hop is refused although the
  // count would permit it.
  refused.redirects.allow = [](const Url& from, const Url& to) { return from.host != to.host; };
  EXPECT_EQ(client.perform(refused).head.status, 302);
}

TEST_F(HttpsClientTest, TheHeadCanEndTheTransferAndTheSinkCanFailIt) {
  server.route("/file", TlsReply::ok(std::string(5000, 'h')));
  Request headOnly = get("/file");
  std::uint64_t sunk = 0;
  long status = 0;
  // Returning false ends the transfer without an error: perform still returns the head, and the
  // sink gets nothing.
  headOnly.onHead = [&](const ResponseHead& head) {
    status = head.status;
    return false;
  };
  headOnly.onBody = [&](std::span<const std::uint8_t> bytes) { sunk += bytes.size(); };
  EXPECT_EQ(client.perform(headOnly).head.status, 200);
  EXPECT_EQ(status, 200);
  EXPECT_EQ(sunk, 0u);

  Request failing = get("/file");
  // An exception thrown by the sink comes out of perform to the caller.
  failing.onBody = [](std::span<const std::uint8_t>) { throw std::runtime_error("disk full"); };
  EXPECT_THROW(client.perform(failing), std::runtime_error);
}

TEST_F(HttpsClientTest, ConcurrentTransfersEachKeepTheirOwnBody) {
  // Bodies differ in both length and letter, such as 20002 times 'c' for i = 2, so bytes mixed
  // between transfers would show.
  for (int i = 0; i < 6; ++i) server.route("/f" + std::to_string(i), TlsReply::ok(std::string(20000 + i, char('a' + i))));
  std::atomic<int> good{0};
  std::vector<std::thread> threads;
  // All six threads share one client. The index is captured by value because the loop goes on
  // changing it.
  for (int i = 0; i < 6; ++i)
    threads.emplace_back([&, i] {
      auto [response, body] = client.fetch(get("/f" + std::to_string(i)));
      if (response.head.status == 200 && body == std::string(20000 + i, char('a' + i))) ++good;
    });
  for (auto& thread : threads) thread.join();
  EXPECT_EQ(good, 6);
}

TEST(HttpsUrl, ParsesTheHostAndPortOfAnAddress) {
  // Scheme and host come back in lower case, and the explicit port wins over the default.
  auto url = parseUrl("HTTPS://Example.ORG:8443/x?y");
  ASSERT_TRUE(url);
  EXPECT_EQ(url->scheme, "https");
  EXPECT_EQ(url->host, "example.org");
  EXPECT_EQ(url->port, 8443);
  // Without a port in the address, https gives 443.
  EXPECT_EQ(parseUrl("https://example.org/")->port, 443);
  EXPECT_FALSE(parseUrl("/relative"));
}

}  // namespace
}  // namespace tarnwick::net
