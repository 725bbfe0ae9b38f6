// The wizard's one optional download: the Open English WordNet 2025 release as a single
// gzip-compressed LMF XML file, accepted only with its exact byte count and SHA-256 digest, and
// stored with its two licence notices in a folder of its own:
//   <data folder>/Downloads/<UUID>/english-wordnet-2025.xml.gz, LICENSE.md, WNDB_License.txt
//
// One attempt (`WordNetDownload::fetch`):
// 1. Earlier attempt folders are looked at first: the first whose file already has the exact
//    size and digest (and both notices) is reused instead of downloading again; every other
//    attempt folder is removed unless a registered dictionary uses its file.
// 2. The file is streamed over https (the one client, src/net) into a private temporary file
//    (O_EXCL, 0600) inside the Downloads folder, hashed while it arrives; the transfer is bounded
//    by a connect time-out and a low-speed abort, and stopped as soon as more bytes than expected
//    are announced or received. At most one redirect is followed, https only, to the same host
//    family (the same host, or a host under the same registrable domain); the size and digest
//    decide in any case.
// 3. Status other than 200, a wrong size, a wrong digest, a missing notice, a full disk, a
//    network failure or a cancellation each fail the attempt, say which (DownloadFailure), and
//    leave nothing behind (no temporary file, no attempt folder).
//
// sweepInterruptedDownloads() removes the temporary files a killed attempt left; the program calls
// it at start.
//
// fetch() blocks: it runs on the task pool, never on the UI thread; the stop token cancels it
// (the transfer within about a second, and again before the file is moved into place).
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>

#include "base/error.h"
#include "net/https_client.h"

namespace tarnwick::setup {

// Where the file comes from and what it must be. One table, in wordnet_download.cpp.
struct WordNetSource {
  std::string url;            // https
  std::uint64_t byteCount;    // the exact size of the file
  std::string sha256;         // 64 lower-case hexadecimal digits
  bool operator==(const WordNetSource&) const = default;
};

// The published file the program downloads.
const WordNetSource& wordNetSource();
// The host named in the WordNet page's description ("… comes from <host>, which receives …").
std::string wordNetHost(const WordNetSource& source = wordNetSource());

inline constexpr std::string_view kWordNetFileName = "english-wordnet-2025.xml.gz";
inline constexpr std::string_view kNoticeNames[] = {"LICENSE.md", "WNDB_License.txt"};

// The result of one successful attempt.
struct SetupDownload {
  std::filesystem::path file;      // the stored WordNet file inside its attempt folder
  std::function<void()> discard;   // removes the whole attempt folder; failures are ignored
};

// What the user is told about a failed attempt: each has its own sentence in the setup window.
enum class DownloadFailure {
  connection,    // no connection, or it broke (also anything not described below)
  serverAnswer,  // the server answered without the file (a status, a redirect, too much data)
  wrongSize,     // the file arrived with another size than the published one
  wrongDigest,   // the right size, another SHA-256 digest
  diskFull,      // the data folder's disk is full
  storage,       // the data folder could not be written otherwise (or a notice is missing)
};

class DownloadError : public base::Error {
 public:
  enum class Kind {
    network,                  // the transfer failed (connection, TLS, time-out, cut short)
    cancelled,                // the stop token, or the size guard stopping the transfer
    badServerResponse,        // status other than 200 (also an unfollowed redirect), wrong size
    cannotDecodeContentData,  // right size, wrong digest
    fileNoSuchFile,           // a licence notice is missing from the program's resources
    storage,                  // the Downloads folder or the attempt folder could not be written
  };
  // `failure` by default follows the kind (network → connection, badServerResponse →
  // serverAnswer, cannotDecodeContentData → wrongDigest, storage and fileNoSuchFile → storage).
  DownloadError(Kind kind, const std::string& message, std::optional<DownloadFailure> failure = std::nullopt);
  Kind kind() const noexcept { return kind_; }
  DownloadFailure failure() const noexcept { return failure_; }

 private:
  Kind kind_;
  DownloadFailure failure_;
};

// The failure an error thrown by an attempt stands for: a DownloadError's own, diskFull for a
// system error "no space left", storage for another file system error, connection for anything
// else; none for a cancellation.
std::optional<DownloadFailure> downloadFailureOf(const std::exception_ptr& error);

std::string_view kindName(DownloadError::Kind kind) noexcept;

// Removes the temporary files (".wordnet-*.part") that attempts killed with the program left in
// <data folder>/Downloads; nothing else there is touched. Failures are ignored.
void sweepInterruptedDownloads(const std::filesystem::path& dataFolder);

class WordNetDownload {
 public:
  // The content of a licence notice by name, or none when the program does not ship it.
  using Notices = std::function<std::optional<std::string>(std::string_view name)>;
  // Whether a registered dictionary uses this file (its attempt folder is then never removed).
  using IsRegistered = std::function<bool(const std::filesystem::path& file)>;

  struct Options {
    std::filesystem::path dataFolder;  // the program's data folder; "Downloads" goes inside
    Notices notices;
    IsRegistered isRegistered;         // none: nothing is registered
    WordNetSource source = wordNetSource();
    // The published table with the system's trust store; any other source is accepted only
    // with a test authority, which reaches nothing but 127.0.0.1 (the test server).
    net::HttpsClient client;
    // The transfer ends when it stays under 1 KiB/s for this long (tests shorten it).
    std::chrono::seconds lowSpeedTime{30};
  };

  explicit WordNetDownload(Options options);  // throws DownloadError (badServerResponse) for a refused source

  SetupDownload fetch(std::stop_token stop) const;

  // The checks of a whole file in memory: byte count, then digest (cannotDecodeContentData).
  static void validate(std::string_view bytes, const WordNetSource& source = wordNetSource());

  std::filesystem::path downloadsFolder() const { return options_.dataFolder / "Downloads"; }

 private:
  Options options_;
  std::optional<SetupDownload> reuseOrSweep(std::stop_token stop) const;
  SetupDownload download(std::stop_token stop) const;
};

}  // namespace tarnwick::setup
