// The destination's strict DSN and loopback rules, its request, and one real send per case to a
// plain-http receiver on 127.0.0.1.
#include <gtest/gtest.h>

#include <thread>

#include "crash/crash_config.h"
#include "crash/crash_destination.h"
#include "crash/crash_sender.h"
#include "loopback_receiver.h"
#include "tls_test_server.h"

namespace tarnwick::crash {
namespace {

// 32 hex digits in both cases, so the tests also show that upper and lower case are accepted and
// kept as written.
constexpr const char* kKey = "0123456789abcdef0123456789ABCDEF";

// Passes no receiver URL, so the result depends on the DSN alone.
std::optional<HostCrashDestination> fromDSN(const std::string& dsn) { return HostCrashDestination::configured(std::nullopt, dsn); }

TEST(CrashDestination, AcceptsOnlyTheStrictDSNForm) {
  const auto accepted = fromDSN(std::string("https://") + kKey + "@o123.ingest.de.sentry.io/12345");
  ASSERT_TRUE(accepted);
  // The parts are rearranged: the host stays, the project number 12345 goes into the path between
  // /api/ and /envelope/, and the key leaves the URL for a field of its own.
  EXPECT_EQ(accepted->endpoint, "https://o123.ingest.de.sentry.io/api/12345/envelope/");
  EXPECT_EQ(accepted->publicKey, kKey);
  EXPECT_EQ(accepted->host(), "o123.ingest.de.sentry.io");
  // The region label is optional: these two have none and "us", the one above has "de".
  EXPECT_TRUE(fromDSN(std::string("https://") + kKey + "@o1.ingest.sentry.io/1"));
  EXPECT_TRUE(fromDSN(std::string("https://") + kKey + "@o1.ingest.us.sentry.io/1"));

  const std::string key(kKey);
  // Each entry departs from an acceptable DSN in one respect, so a failure, which prints the
  // entry, points at the rule that was lost. The last two concern the host, which must match to
  // its very end and not merely start like the service's.
  for (const std::string& refused : {
           "https://" + key.substr(1) + "@o1.ingest.sentry.io/1",         // 31 digits
           "https://" + key + "a@o1.ingest.sentry.io/1",                  // 33
           "https://" + key + ":secret@o1.ingest.sentry.io/1",            // password
           "https://" + key + "@o1.ingest.sentry.io:443/1",               // port
           "https://" + key + "@o1.ingest.sentry.io/1?x=1",               // query
           "https://" + key + "@o1.ingest.sentry.io/1#f",                 // fragment
           "https://" + key + "@o1.ingest.sentry.io/12/34",
           "https://" + key + "@o1.ingest.sentry.io/abc",
           "https://" + key + "@o1.ingest.sentry.io/",
           "http://" + key + "@o1.ingest.sentry.io/1",                    // plain http
           "https://" + key + "@o1.ingest.eu.sentry.io/1",                // region
           "https://" + key + "@o.ingest.sentry.io/1",                    // no digits
           "https://" + key + "@o1.ingest.sentry.io.evil.example/1",
           "https://" + key + "@evil.example/1",
       }) {
    EXPECT_FALSE(fromDSN(refused)) << refused;
  }
  // A refused DSN is not replaced by a receiver.
  EXPECT_FALSE(HostCrashDestination::configured("http://127.0.0.1:9/api/1/envelope/", "http://" + key + "@o1.ingest.sentry.io/1"));
}

TEST(CrashDestination, LoopbackReceiverOnlyOn127001WithAPort) {
  const auto loopback = HostCrashDestination::configured("http://127.0.0.1:8123/api/1/envelope/", std::nullopt);
  ASSERT_TRUE(loopback);
  // Without a key the request carries no authentication header.
  EXPECT_FALSE(loopback->publicKey);
  EXPECT_TRUE(loopback->isLoopbackReceiver());
  // In order: a host name in place of the address, no port, another project number, https, a user
  // part, a query, a port above 65535 and a neighbouring loopback address.
  for (const char* refused : {"http://localhost:8123/api/1/envelope/", "http://127.0.0.1/api/1/envelope/",
                              "http://127.0.0.1:8123/api/2/envelope/", "https://127.0.0.1:8123/api/1/envelope/",
                              "http://user@127.0.0.1:8123/api/1/envelope/", "http://127.0.0.1:8123/api/1/envelope/?a",
                              "http://127.0.0.1:99999/api/1/envelope/", "http://127.0.0.2:8123/api/1/envelope/"}) {
    // Goes to validated() directly, so the URL rule is tested without the choice between receiver
    // and DSN that configured() makes.
    EXPECT_FALSE(HostCrashDestination::validated(std::string(refused))) << refused;
  }
  EXPECT_FALSE(HostCrashDestination::configured(std::nullopt, std::nullopt));
}

// The first argument tells whether this is a development build; if it is, even an acceptable DSN
// gives no destination.
TEST(CrashDestination, TheDebianBuildAndDevelopmentBuildsHaveNone) {
  const std::string dsn = std::string("https://") + kKey + "@o1.ingest.sentry.io/1";
  EXPECT_TRUE(HostCrashDestination::bundled(false, dsn));
  EXPECT_FALSE(HostCrashDestination::bundled(false, ""));
  EXPECT_FALSE(HostCrashDestination::bundled(true, dsn)) << "a development build";
  // Reads the constant this build is made with, so the test fails as soon as that constant holds
  // an acceptable DSN.
  EXPECT_FALSE(HostCrashDestination::bundled(false, config::kCrashReportDSN)) << "this build carries no DSN";
}

TEST(CrashDestination, RequestCarriesTheEnvelopeAndTheKeyOnlyWhenThereIsOne) {
  const HostPendingCrash crash{std::string(32, 'a'), "{}"};
  const auto withKey = fromDSN(std::string("https://") + kKey + "@o1.ingest.sentry.io/1")->request(crash);
  EXPECT_EQ(withKey.method, "POST");
  EXPECT_EQ(withKey.body, crash.envelope());
  EXPECT_EQ(withKey.timeoutSeconds, 60);
  // Looks through the header pairs for the exact name, letter case included, and returns the first
  // match. An empty optional means the header is absent, which differs from a header with an empty
  // value.
  const auto header = [](const HostCrashRequest& request, const std::string& name) -> std::optional<std::string> {
    for (const auto& [key, value] : request.headers) {
      if (key == name) return value;
    }
    return std::nullopt;
  };
  EXPECT_EQ(header(withKey, "User-Agent"), "tarnwick.crash-report/1");
  EXPECT_EQ(header(withKey, "Content-Type"), "application/x-sentry-envelope");
  ASSERT_TRUE(header(withKey, "X-Sentry-Auth"));
  // The two parts are searched for inside the value, so the order of its fields and further fields
  // remain free.
  EXPECT_NE(header(withKey, "X-Sentry-Auth")->find("sentry_version=7"), std::string::npos);
  EXPECT_NE(header(withKey, "X-Sentry-Auth")->find(std::string("sentry_key=") + kKey), std::string::npos);
  const auto loopback = HostCrashDestination::configured("http://127.0.0.1:9/api/1/envelope/", std::nullopt)->request(crash);
  EXPECT_FALSE(header(loopback, "X-Sentry-Auth"));
}

// One answer of the receiver and whether the sender must take it as a delivery.
struct StatusCase {
  int status;
  bool succeeds;
};

class CrashSenderStatus : public ::testing::TestWithParam<StatusCase> {};

// Each status gets a receiver and a request of its own. Whatever the outcome, the receiver must
// have seen one complete POST, which is why the checks on the request come after both branches.
TEST_P(CrashSenderStatus, SucceedsOnlyOn2xxAndNeverFollowsARedirect) {
  testing::LoopbackReceiver receiver(GetParam().status);
  const auto destination = HostCrashDestination::configured(receiver.envelopeURL(), std::nullopt);
  // The event holds quotes and line breaks, so the comparison of the bodies would show any change
  // made to them on the way.
  const HostPendingCrash crash{std::string(32, 'b'), "{\n  \"level\": \"fatal\"\n}"};
  if (GetParam().succeeds) {
    EXPECT_NO_THROW(HostCrashSender::send(crash, *destination));
  } else {
    try {
      HostCrashSender::send(crash, *destination);
      // ADD_FAILURE records the failure without throwing, so the handler below sees nothing but
      // errors from the send.
      ADD_FAILURE() << "status " << GetParam().status << " counted as success";
    } catch (const HostCrashSendError& error) {
      EXPECT_EQ(error.kind(), HostCrashSendError::Kind::badResponse);
      // For a bad response the detail is the HTTP status itself, for example 404.
      EXPECT_EQ(error.detail(), GetParam().status);
    }
  }
  const auto requests = receiver.requests();
  ASSERT_EQ(requests.size(), 1u) << "one request, no redirect followed";
  EXPECT_EQ(requests[0].method, "POST");
  EXPECT_EQ(requests[0].target, "/api/1/envelope/");
  EXPECT_EQ(requests[0].body, crash.envelope());
  // The receiver stores header names in lower case. at() throws if the name is missing, which also
  // fails the test.
  EXPECT_EQ(requests[0].headers.at("content-type"), "application/x-sentry-envelope");
}

// 200 and 299 are the ends of the accepted range and 199 lies just below it. The last argument
// names each case after its status, so the statuses in this list must differ.
INSTANTIATE_TEST_SUITE_P(Statuses, CrashSenderStatus,
                         ::testing::Values(StatusCase{200, true}, StatusCase{202, true}, StatusCase{299, true},
                                           StatusCase{199, false}, StatusCase{301, false}, StatusCase{302, false},
                                           StatusCase{404, false}, StatusCase{500, false}),
                         [](const auto& info) { return std::to_string(info.param.status); });

TEST(CrashSender, NoListenerIsATransportFailure) {
  int port = 0;
  {
    // The receiver lives just long enough to be given a port. When the block ends it is gone,
    // which leaves a port number where nobody listens.
    testing::LoopbackReceiver closed;
    port = closed.port();
  }
  const auto destination =
      HostCrashDestination::configured("http://127.0.0.1:" + std::to_string(port) + "/api/1/envelope/", std::nullopt);
  try {
    HostCrashSender::send({std::string(32, 'c'), "{}"}, *destination);
    ADD_FAILURE() << "sent to nobody";
  } catch (const HostCrashSendError& error) {
    // No HTTP answer came at all, so the kind must be transport and not badResponse.
    EXPECT_EQ(error.kind(), HostCrashSendError::Kind::transport);
  }
}

TEST(CrashSender, ACancelledWaitEndsAsCancelledOnAThread) {
  testing::LoopbackReceiver receiver;
  // Without an answer the sender stays in its wait, which is where the stop has to reach it.
  receiver.holdAnswers();
  const auto destination = HostCrashDestination::configured(receiver.envelopeURL(), std::nullopt);
  std::stop_source stop;
  // Written on the sender's thread and read after join(). It stays empty if the send returns
  // normally, so the final check fails in that case too.
  std::optional<HostCrashSendError::Kind> outcome;
  // send() blocks until it has an answer, so it needs a thread of its own while the test asks for
  // the stop.
  std::thread sender([&] {
    try {
      HostCrashSender::send({std::string(32, 'd'), "{}"}, *destination, stop.get_token());
    } catch (const HostCrashSendError& error) {
      outcome = error.kind();
    }
  });
  // Once the request has arrived, the sender is past connecting and the stop falls into the wait
  // for the answer.
  ASSERT_TRUE(receiver.waitForRequests(1));
  stop.request_stop();
  // The join comes before release(), so the send must have ended through the stop; no answer has
  // gone out yet.
  sender.join();
  receiver.release();
  EXPECT_EQ(outcome, HostCrashSendError::Kind::cancelled);
}

// A configured destination goes through the program's https client: one POST with the key, no
// redirect followed, 2xx only. (The test authority reaches only 127.0.0.1, so the destination is
// made by hand here; a DSN names the service's own hosts.)
TEST(CrashSender, ConfiguredDestinationsGoOverHttpsWithTheirKey) {
  testing::TlsTestServer server;
  server.route("/api/1/envelope/", testing::TlsReply::ok("{}"));
  // The redirect leads to the path that answers with success, so a client that followed it would
  // take the send as delivered.
  server.route("/api/2/envelope/", testing::TlsReply::redirect(server.url("/api/1/envelope/")));
  server.route("/api/3/envelope/", testing::TlsReply::withStatus(500));
  const auto trust = net::HttpsClient::Trust::testAuthority(server.caFile());
  const HostPendingCrash crash{std::string(32, 'e'), "{\n  \"level\": \"fatal\"\n}"};

  // The empty third argument is a stop token with no source behind it, so this send cannot be
  // cancelled.
  HostCrashSender::send(crash, {server.url("/api/1/envelope/"), std::string(kKey)}, {}, trust);
  auto requests = server.requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].method, "POST");
  EXPECT_EQ(requests[0].body, crash.envelope());
  ASSERT_TRUE(requests[0].header("X-Sentry-Auth"));
  EXPECT_NE(requests[0].header("X-Sentry-Auth")->find(std::string("sentry_key=") + kKey), std::string::npos);

  // Both paths must fail as a bad response: the redirect because it is not followed, the 500
  // because it is not 2xx.
  for (const char* path : {"/api/2/envelope/", "/api/3/envelope/"}) {
    try {
      HostCrashSender::send(crash, {server.url(path), std::string(kKey)}, {}, trust);
      ADD_FAILURE() << path << " counted as sent";
    } catch (const HostCrashSendError& error) {
      EXPECT_EQ(error.kind(), HostCrashSendError::Kind::badResponse) << path;
    }
  }
  // One successful send, one redirect and one 500 make three requests; following the redirect
  // would have made a fourth.
  EXPECT_EQ(server.requests().size(), 3u) << "the redirect was not followed";
  // Without the test authority the system's store refuses the server's certificate.
  EXPECT_THROW(HostCrashSender::send(crash, {server.url("/api/1/envelope/"), std::string(kKey)}), HostCrashSendError);
}

}  // namespace
}  // namespace tarnwick::crash
