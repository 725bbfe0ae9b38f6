/*
 * Runs the WordNet download against a local TLS server and checks both the outcome and what stays
 * on disk. The fixture compresses a small sample, serves it, and builds a source table from that
 * sample's own size and digest, so a route with other bytes counts as a wrong answer. Tests set a
 * route, call fetch, then look at the returned file or the error's kind and at the Downloads
 * folder, which a failed attempt must leave empty. A last test, outside the fixture, pins the
 * built-in source table.
 */
#include "setup/wordnet_download.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <fstream>
#include <sstream>
#include <thread>

#include "files.h"
#include "indexes/sha256.h"
#include "run_tool.h"
#include "runtime/uuid.h"
#include "small_disk.h"
#include "temp_dir.h"
#include "tls_test_server.h"
#include "wordnet_sample.h"

namespace tarnwick::setup {
namespace {

namespace fs = std::filesystem;
using testing::TlsReply;
using testing::TlsTestServer;

// The hash takes unsigned bytes, hence the cast. The result is hex text because the source table
// holds its digest in that form.
std::string sha256(const std::string& bytes) {
  library::Sha256 hash;
  hash.update({reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()});
  return library::Sha256::hex(hash.finish());
}

// The cast to unsigned char matters: toupper on a negative char is undefined.
std::string upperUuid() {
  std::string id = runtime::Uuid::random().toString();
  for (char& c : id) c = char(std::toupper(static_cast<unsigned char>(c)));
  return id;
}

// Each notice carries its own name in its text, so a test can tell that the right text went into
// the right file.
std::optional<std::string> shippedNotice(std::string_view name) { return "notice " + std::string(name) + "\n"; }

// Everything in the Downloads folder (names relative to it), to show what an attempt left.
std::vector<std::string> leftOver(const fs::path& downloads) {
  // A missing folder gives an empty list, so an empty result covers both "never created" and
  // "created and cleaned up". The names are sorted because directory iteration has no fixed order.
  std::vector<std::string> names;
  std::error_code error;
  if (!fs::exists(downloads, error)) return names;
  for (const auto& entry : fs::recursive_directory_iterator(downloads)) names.push_back(fs::relative(entry.path(), downloads).string());
  std::sort(names.begin(), names.end());
  return names;
}

class WordNetDownloadTest : public ::testing::Test {
 protected:
  // The sample folder has to exist before the sample is written into it, so the comma expression
  // creates it first.
  void SetUp() override {
    // A real small WordNet in LMF XML, gzip-compressed by the real tool, stands for the release.
    const fs::path xml = (fs::create_directories(work / "sample"), testing::makeWordNetSample(work / "sample", {"house", "home", "harbour"}));
    // -k keeps the XML beside the compressed file and -n leaves the name and time out of the gzip
    // header. A failed assertion here also stops the test body from running.
    ASSERT_EQ(testing::runTool({"gzip", "-kn9", xml.string()}).exitCode, 0);
    file = testing::readText(fs::path(xml.string() + ".gz"));
    server.route("/wn.xml.gz", TlsReply::ok(file));
  }

  // The size and digest describe the sample whatever path is asked for. Pointing a test at another
  // route therefore changes the answer but not what is expected of it.
  WordNetSource source(std::string_view path = "/wn.xml.gz") const {
    return WordNetSource{server.url(path), file.size(), sha256(file)};
  }
  // The client trusts the test server's own authority, without which the TLS handshake with it
  // would fail. The low-speed limit is one second so that a stalled transfer ends quickly.
  WordNetDownload::Options options(std::string_view path = "/wn.xml.gz") const {
    WordNetDownload::Options o{work / "data", shippedNotice, {}, source(path),
                               net::HttpsClient(net::HttpsClient::Trust::testAuthority(server.caFile()))};
    o.lowSpeedTime = std::chrono::seconds(1);
    return o;
  }
  fs::path downloads() const { return work / "data" / "Downloads"; }

  // Turns a failing fetch into its kind. If the fetch succeeds, the test is marked as failed and
  // the returned kind is only a filler, so a caller that expects `network` still fails. An
  // exception of another type passes through and fails the test.
  DownloadError::Kind failure(const WordNetDownload& download, std::stop_token stop = {}) {
    try {
      download.fetch(stop);
    } catch (const DownloadError& error) {
      return error.kind();
    }
    ADD_FAILURE() << "the attempt succeeded";
    return DownloadError::Kind::network;
  }

  // Members are destroyed in reverse order, so the server goes before the folder does.
  testing::TempDir work;
  TlsTestServer server;
  // The compressed sample in memory: what the default route sends, and what size, digest and
  // stored file are compared with.
  std::string file;
};

TEST_F(WordNetDownloadTest, StoresTheVerifiedFileWithItsNoticesAndTheReaderFindsAWord) {
  const SetupDownload result = WordNetDownload(options()).fetch({});
  EXPECT_EQ(result.file.filename(), "english-wordnet-2025.xml.gz");
  EXPECT_EQ(testing::readText(result.file), file);
  const fs::path folder = result.file.parent_path();
  EXPECT_EQ(folder.parent_path(), downloads());
  // The attempt's folder is named by a UUID, which keeps attempts apart from each other.
  EXPECT_TRUE(runtime::Uuid::parse(folder.filename().string()));
  EXPECT_EQ(testing::readText(folder / "LICENSE.md"), "notice LICENSE.md\n");
  EXPECT_EQ(testing::readText(folder / "WNDB_License.txt"), "notice WNDB_License.txt\n");
  EXPECT_EQ(leftOver(downloads()).size(), 4u);  // the folder and its three files, no temporary file
  EXPECT_EQ(fs::status(result.file).permissions() & fs::perms::others_read, fs::perms::none);

#ifdef DICTPROBE_PATH
  // Installed into a library by the real reader, the downloaded file answers a look-up.
  const fs::path library = work / "library";
  auto added = testing::runTool({DICTPROBE_PATH, "library", "--data", library.string(), "add", result.file.string()});
  ASSERT_EQ(added.exitCode, 0) << added.output;
  auto found = testing::runTool({DICTPROBE_PATH, "library", "--data", library.string(), "lookup", "house"});
  ASSERT_EQ(found.exitCode, 0) << found.output;
  // Only the first line of the output is parsed as JSON. If there is no newline, find returns npos
  // and substr takes the whole output.
  const auto shown = nlohmann::json::parse(found.output.substr(0, found.output.find('\n')));
  EXPECT_EQ(shown["match"], "exact");
  EXPECT_FALSE(shown["entries"].empty());
#endif

  // Discarding removes the attempt's whole folder, so the notices go with the file.
  result.discard();
  EXPECT_FALSE(fs::exists(folder));
}

// Each malformed answer fails the attempt with its kind and says what failed (the user's
// sentence follows it), and leaves nothing behind.
TEST_F(WordNetDownloadTest, EveryMalformedAnswerSaysWhatFailedAndLeavesNothingBehind) {
  // `kind` is what the thrown error carries; `failure` is what downloadFailureOf derives from the
  // same exception.
  struct Case {
    const char* name;
    TlsReply reply;
    DownloadError::Kind kind;
    DownloadFailure failure;
  };
  // Announces the full length but sends one byte less, so the transfer itself breaks off. The next
  // reply sends the same bytes with a matching length: that transfer is complete and only the size
  // is wrong.
  TlsReply truncated = TlsReply::ok(file.substr(0, file.size() - 1));
  truncated.announcedLength = file.size();
  TlsReply shortByOne = TlsReply::ok(file.substr(0, file.size() - 1));
  std::string other = file;
  // XOR with a nonzero value changes exactly one byte and keeps the length, so the size check
  // passes and only the digest can refuse the file.
  other[other.size() / 2] ^= 0x5a;
  TlsReply announcedLarger = TlsReply::ok(file + "x");
  // With no length announced, the excess shows only by counting the bytes as they arrive.
  TlsReply unannouncedLarger = TlsReply::ok(file + std::string(70000, 'x'));
  unannouncedLarger.announceLength = false;
  using K = DownloadError::Kind;
  using F = DownloadFailure;
  const std::vector<Case> cases{
      {"truncated", truncated, K::network, F::connection},
      {"one byte short", shortByOne, K::badServerResponse, F::wrongSize},
      {"wrong digest", TlsReply::ok(other), K::cannotDecodeContentData, F::wrongDigest},
      {"announced larger", announcedLarger, K::badServerResponse, F::wrongSize},
      {"sent larger than announced", unannouncedLarger, K::badServerResponse, F::wrongSize},
      {"404", TlsReply::withStatus(404, "gone"), K::badServerResponse, F::serverAnswer},
      {"redirect elsewhere", TlsReply::redirect("https://example.org/wn.xml.gz"), K::badServerResponse, F::serverAnswer},
      {"redirect to http", TlsReply::redirect("http://127.0.0.1/wn.xml.gz"), K::badServerResponse, F::serverAnswer},
  };
  for (const Case& c : cases) {
    // Each round replaces the same route, so the cases share one server.
    server.route("/case", c.reply);
    // The exception is kept as a pointer because downloadFailureOf takes one. It is rethrown below
    // to read its kind; a type other than DownloadError would escape there and fail the test.
    std::exception_ptr error;
    try {
      WordNetDownload(options("/case")).fetch({});
    } catch (...) {
      error = std::current_exception();
    }
    ASSERT_TRUE(error) << c.name << ": the attempt succeeded";
    try {
      std::rethrow_exception(error);
    } catch (const DownloadError& e) {
      EXPECT_EQ(e.kind(), c.kind) << c.name;
    }
    EXPECT_EQ(downloadFailureOf(error), c.failure) << c.name;
    EXPECT_TRUE(leftOver(downloads()).empty()) << c.name;
  }
  // Errors from elsewhere: a cancellation says nothing, a full disk is named, anything else is
  // the connection.
  EXPECT_EQ(downloadFailureOf(std::make_exception_ptr(DownloadError(K::cancelled, "cancelled"))), std::nullopt);
  EXPECT_EQ(downloadFailureOf(std::make_exception_ptr(std::filesystem::filesystem_error(
                "full", std::make_error_code(std::errc::no_space_on_device)))),
            F::diskFull);
  EXPECT_EQ(downloadFailureOf(std::make_exception_ptr(std::runtime_error("offline"))), F::connection);
}

// A full disk under the data folder: the attempt says so and leaves nothing behind.
TEST_F(WordNetDownloadTest, AFullDiskIsNamed) {
  // The small disk is mounted over the data folder, so that filling it leaves the machine's own
  // disk alone.
  testing::SmallDisk disk(work / "data");
  if (!disk.mounted()) GTEST_SKIP() << "no tmpfs can be mounted here (needs root)";
  // Made while there is still room, so the attempt meets the full disk with its Downloads folder
  // already in place.
  fs::create_directories(downloads());
  disk.fill();
  std::exception_ptr error;
  try {
    WordNetDownload(options()).fetch({});
  } catch (...) {
    error = std::current_exception();
  }
  ASSERT_TRUE(error);
  EXPECT_EQ(downloadFailureOf(error), DownloadFailure::diskFull);
  disk.free();
  EXPECT_TRUE(leftOver(downloads()).empty());
}

// A download killed with the program leaves its temporary file; the next start removes it and
// nothing else.
TEST_F(WordNetDownloadTest, TheNextStartRemovesAKilledAttemptsTemporaryFile) {
  const fs::path kept = downloads() / upperUuid();
  fs::create_directories(kept);
  std::ofstream(kept / "english-wordnet-2025.xml.gz") << "kept";
  // The leading ".wordnet-" and the ".part" ending are the form of name the sweep is expected to
  // remove.
  std::ofstream(downloads() / (".wordnet-" + runtime::Uuid::random().toString() + ".part")) << "half";
  std::ofstream(downloads() / "notes.txt") << "not ours";
  sweepInterruptedDownloads(work / "data");
  // A folder's name sorts before the path of the file inside it, and both start with a hex digit,
  // which sorts before the "n" of notes.txt.
  EXPECT_EQ(leftOver(downloads()),
            (std::vector<std::string>{kept.filename().string(),
                                      (kept.filename() / "english-wordnet-2025.xml.gz").string(), "notes.txt"}));
  sweepInterruptedDownloads(work / "nowhere");  // no Downloads folder: nothing happens
}

TEST_F(WordNetDownloadTest, AStalledTransferEndsAndACancelStopsIt) {
  // The server sends half the file and then holds the connection open, so neither an end nor an
  // error arrives by itself.
  TlsReply stall = TlsReply::ok(file);
  stall.stallAfter = file.size() / 2;
  server.route("/stall", stall);
  EXPECT_EQ(failure(WordNetDownload(options("/stall"))), DownloadError::Kind::network);  // the low-speed abort
  EXPECT_TRUE(leftOver(downloads()).empty());

  auto patient = options("/stall");
  // Ten minutes rule out the low-speed abort, so only the stop request can end this attempt in
  // time.
  patient.lowSpeedTime = std::chrono::seconds(600);
  std::stop_source stop;
  // Waits for the second request, since the first came from the attempt above and could still
  // count as stalling. The stop then arrives in the middle of the transfer and not before it
  // starts.
  std::thread canceller([&] {
    while (server.requests().size() < 2 || !server.stalling()) std::this_thread::yield();
    stop.request_stop();
  });
  EXPECT_EQ(failure(WordNetDownload(patient), stop.get_token()), DownloadError::Kind::cancelled);
  canceller.join();
  EXPECT_TRUE(leftOver(downloads()).empty());
  server.releaseStalled();
}

TEST_F(WordNetDownloadTest, FollowsOneRedirectToTheSameHostOnly) {
  // /moved is one hop from the file. /twice needs two hops, /twice to /moved to the file, and is
  // refused although each hop stays on the same host.
  server.route("/moved", TlsReply::redirect(server.url("/wn.xml.gz")));
  server.route("/twice", TlsReply::redirect(server.url("/moved")));
  const auto moved = WordNetDownload(options("/moved")).fetch({});
  EXPECT_EQ(testing::readText(moved.file), file);
  // Discarded before the second attempt, so that the final check for leftovers speaks for /twice
  // alone.
  moved.discard();
  EXPECT_EQ(failure(WordNetDownload(options("/twice"))), DownloadError::Kind::badServerResponse);
  EXPECT_TRUE(leftOver(downloads()).empty());
}

TEST_F(WordNetDownloadTest, AMissingNoticeRemovesTheAttemptFolder) {
  auto o = options();
  // The return type is spelled out because nullopt and a string literal would not deduce to one
  // type. The download itself succeeds here; a single missing notice is enough to fail the
  // attempt.
  o.notices = [](std::string_view name) -> std::optional<std::string> {
    if (name == "WNDB_License.txt") return std::nullopt;
    return "notice";
  };
  EXPECT_EQ(failure(WordNetDownload(o)), DownloadError::Kind::fileNoSuchFile);
  EXPECT_TRUE(leftOver(downloads()).empty());
}

TEST_F(WordNetDownloadTest, ReusesAMatchingEarlierAttemptAndRemovesUnusedOnes) {
  // This attempt stays on disk as the matching earlier one that the second fetch has to find.
  const SetupDownload first = WordNetDownload(options()).fetch({});
  // A damaged earlier attempt, a registered one, a stray temporary file, and a foreign folder.
  const fs::path damaged = downloads() / "0F3C2A0E-8A4B-4C1D-9E2F-0123456789AB";
  const fs::path registered = downloads() / "1F3C2A0E-8A4B-4C1D-9E2F-0123456789AB";
  // Both folders hold the same wrong content, so only the isRegistered answer can explain why one
  // is removed and the other kept.
  for (const auto& folder : {damaged, registered}) {
    fs::create_directories(folder);
    testing::writeText(folder / "english-wordnet-2025.xml.gz", "not the file");
  }
  testing::writeText(downloads() / ".wordnet-x.part", "partial");
  fs::create_directories(downloads() / "keep-me");

  server.route("/wn.xml.gz", TlsReply::withStatus(404));  // the network is not asked again
  auto o = options();
  // The callback is asked about the file inside the attempt's folder, not about the folder.
  o.isRegistered = [&](const fs::path& path) { return path == registered / "english-wordnet-2025.xml.gz"; };
  const SetupDownload again = WordNetDownload(o).fetch({});
  EXPECT_EQ(again.file, first.file);
  // The one request is from the first fetch.
  EXPECT_EQ(server.requests().size(), 1u);
  EXPECT_FALSE(fs::exists(damaged));
  EXPECT_TRUE(fs::exists(registered));
  EXPECT_FALSE(fs::exists(downloads() / ".wordnet-x.part"));
  // Its name is no UUID, so it is not taken for an attempt and stays.
  EXPECT_TRUE(fs::exists(downloads() / "keep-me"));

  // A reused file that no longer matches is not reused: the next attempt downloads afresh.
  testing::writeText(first.file, "changed");
  server.route("/wn.xml.gz", TlsReply::ok(file));
  const SetupDownload fresh = WordNetDownload(options()).fetch({});
  // The new attempt gets a folder of its own, and the changed file's folder is removed as a whole.
  EXPECT_NE(fresh.file, first.file);
  EXPECT_FALSE(fs::exists(first.file.parent_path()));
}

TEST_F(WordNetDownloadTest, RefusesAReplacedTableOutsideTheTestServer) {
  auto o = options();
  // Changes only the address and keeps the test authority, so the constructor has to refuse the
  // pair before anything is fetched.
  o.source.url = "https://example.org/wn.xml.gz";
  EXPECT_THROW(WordNetDownload{o}, DownloadError);
  auto system = options();
  // The reverse case: the table still names the test server while the client is the default one.
  system.client = net::HttpsClient();
  EXPECT_THROW(WordNetDownload{system}, DownloadError);
  EXPECT_TRUE(server.requests().empty());
}

// The published file's own figures (its release page and the site's answer), so that a placeholder
// size or digest can never ship again.
TEST(WordNetSourceTable, HoldsThePublishedFilesAddressSizeAndDigest) {
  const auto& source = wordNetSource();
  EXPECT_EQ(source.url, "https://en-word.net/downloads/english-wordnet-2025.xml.gz");
  EXPECT_EQ(source.byteCount, 11'363'503u);
  EXPECT_EQ(source.sha256, "9ca6d1dcb75f822fdd66617f7d9da48142ace38dd544d6ad5e2feca1674ad3fe");
  EXPECT_EQ(wordNetHost(), "en-word.net");
  EXPECT_THROW(WordNetDownload::validate(""), DownloadError);
  // A body of exactly the right length passes the size check, so this refusal has to come from the
  // digest. The empty body above already fails on its size.
  EXPECT_THROW(WordNetDownload::validate(std::string(source.byteCount, '\0')), DownloadError);
}

}  // namespace
}  // namespace tarnwick::setup
