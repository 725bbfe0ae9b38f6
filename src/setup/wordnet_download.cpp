/*
 * A fetch first looks for a stored copy that still matches the expected size and digest, and only
 * without one streams the file from the server. The new file takes shape under a temporary name,
 * is checked and flushed, and is renamed into a fresh folder after the notices are there, so its
 * final name appears last. Scope guards undo a half-finished attempt on whichever path leaves the
 * function. Failures travel as DownloadError, whose kind says what went wrong technically and
 * whose failure says what the user is told; downloadFailureOf reduces foreign exceptions to the
 * same set.
 */
#include "setup/wordnet_download.h"

#include <fcntl.h>
#include <fmt/format.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <fstream>
#include <system_error>

#include "indexes/sha256.h"
#include "runtime/uuid.h"

namespace tarnwick::setup {
namespace {

// The published Open English WordNet 2025 release (see src/setup/README.md for where the figures
// come from): the distribution site's downloads path answers 200 with the file itself.
const WordNetSource kPublished{
    "https://en-word.net/downloads/english-wordnet-2025.xml.gz",
    11'363'503,
    "9ca6d1dcb75f822fdd66617f7d9da48142ace38dd544d6ad5e2feca1674ad3fe",
};

// The lambda takes an unsigned char because std::toupper is undefined for negative values, which a
// plain char can hold.
std::string upper(std::string text) {
  std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return char(std::toupper(c)); });
  return text;
}

// A colon cannot occur in a host name, so it marks an IPv6 address; digits and dots alone mean
// IPv4. An empty host also counts as an address, since all_of holds for an empty range.
bool isIpAddress(const std::string& host) {
  return host.find(':') != std::string::npos ||
         std::all_of(host.begin(), host.end(), [](char c) { return std::isdigit(static_cast<unsigned char>(c)) || c == '.'; });
}

// The last two labels of a host name ("downloads.en-word.net" → "en-word.net"); an address is
// its own family.
std::string hostFamily(const std::string& host) {
  if (isIpAddress(host)) return host;
  auto last = host.rfind('.');
  // A leading dot at position 0 must stop here: last - 1 would wrap round to the largest size and
  // search the whole string again.
  if (last == std::string::npos || last == 0) return host;
  auto second = host.rfind('.', last - 1);
  return second == std::string::npos ? host : host.substr(second + 1);
}

// Decides whether a redirect may be followed. From en-word.net to downloads.en-word.net is allowed
// because both reduce to en-word.net; from an IP address only the identical address is.
bool sameFamily(const net::Url& from, const net::Url& to) {
  return to.host == from.host || (!isIpAddress(from.host) && hostFamily(to.host) == hostFamily(from.host));
}

// Removes a path on every way out unless released.
class RemoveGuard {
 public:
  explicit RemoveGuard(std::filesystem::path path) : path_(std::move(path)) {}
  ~RemoveGuard() {
    // An empty path is the released state. The error_code overload keeps a failed removal from
    // throwing out of the destructor, which may be running while another exception unwinds.
    if (!path_.empty()) {
      std::error_code ignored;
      std::filesystem::remove_all(path_, ignored);
    }
  }
  void release() { path_.clear(); }

 private:
  std::filesystem::path path_;
};

// Turns a stop request into the cancelled kind, which downloadFailureOf later reports as no
// failure at all.
void throwIfStopped(const std::stop_token& stop) {
  if (stop.stop_requested()) throw DownloadError(DownloadError::Kind::cancelled, "cancelled");
}

// Whether `file` is a regular file with exactly the source's size and digest.
bool fileMatches(const std::filesystem::path& file, const WordNetSource& source, const std::stop_token& stop) {
  std::error_code error;
  // symlink_status does not follow links, so a link to a matching file is refused.
  if (!std::filesystem::is_regular_file(std::filesystem::symlink_status(file, error))) return false;
  // The size comparison is cheap and spares hashing a file that cannot match.
  if (std::filesystem::file_size(file, error) != source.byteCount || error) return false;
  std::ifstream in(file, std::ios::binary);
  library::Sha256 hash;
  std::vector<char> buffer(1 << 16);
  std::uint64_t total = 0;
  // The last read usually comes up short and sets both eof and fail, yet its gcount bytes still
  // have to be hashed. That is why the result tests bad() and not fail(). A file that cannot be
  // opened skips the loop and fails on total being 0. The stop token is looked at before each 64
  // KiB block.
  while (in) {
    throwIfStopped(stop);
    in.read(buffer.data(), std::streamsize(buffer.size()));
    const auto n = std::size_t(in.gcount());
    total += n;
    hash.update({reinterpret_cast<const std::uint8_t*>(buffer.data()), n});
  }
  return !in.bad() && total == source.byteCount && library::Sha256::hex(hash.finish()) == source.sha256;
}

// Must agree with the name that download() builds, or leftovers of interrupted attempts would no
// longer be recognised.
bool isTemporaryName(const std::string& name) { return name.starts_with(".wordnet-") && name.ends_with(".part"); }

// A storage failure, a full disk when `error` says so.
DownloadError storageError(const std::string& message, int error) {
  // An exhausted quota (EDQUOT) is treated like a full disk, as freeing space helps in both cases.
  return DownloadError(DownloadError::Kind::storage, message,
                       error == ENOSPC || error == EDQUOT ? DownloadFailure::diskFull : DownloadFailure::storage);
}

// write may accept only part of the data: if 60 of 100 bytes are taken, the next round offers the
// remaining 40. An interrupted call is repeated, and a result of 0 is reported as a full disk so
// that the loop cannot spin without progress.
void writeAll(int fd, const std::uint8_t* data, std::size_t size) {
  while (size > 0) {
    const ssize_t n = ::write(fd, data, size);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) throw storageError("cannot write the download", n < 0 ? errno : ENOSPC);
    data += n;
    size -= std::size_t(n);
  }
}

// The callback holds its own copy of the folder path, so it can still be called after the
// WordNetDownload is gone. For a reused folder it removes the earlier download too.
SetupDownload resultFor(const std::filesystem::path& folder) {
  return SetupDownload{folder / kWordNetFileName, [folder] {
                         std::error_code ignored;
                         std::filesystem::remove_all(folder, ignored);
                       }};
}

}  // namespace

const WordNetSource& wordNetSource() { return kPublished; }

// Gives an empty string when the address cannot be parsed.
std::string wordNetHost(const WordNetSource& source) {
  auto url = net::parseUrl(source.url);
  return url ? url->host : std::string();
}

namespace {
// Supplies the default when the thrower names no failure. For cancelled the value is only a
// filler, because downloadFailureOf returns before reading it.
DownloadFailure failureOfKind(DownloadError::Kind kind) {
  switch (kind) {
    case DownloadError::Kind::badServerResponse: return DownloadFailure::serverAnswer;
    case DownloadError::Kind::cannotDecodeContentData: return DownloadFailure::wrongDigest;
    case DownloadError::Kind::fileNoSuchFile:
    case DownloadError::Kind::storage: return DownloadFailure::storage;
    case DownloadError::Kind::network:
    case DownloadError::Kind::cancelled: break;
  }
  return DownloadFailure::connection;
}
}  // namespace

DownloadError::DownloadError(Kind kind, const std::string& message, std::optional<DownloadFailure> failure)
    : base::Error(kind == Kind::cancelled ? base::ErrorCategory::cancelled : base::ErrorCategory::unreadable, message),
      kind_(kind),
      failure_(failure.value_or(failureOfKind(kind))) {}

// The handler order matters: DownloadError carries its own answer and is tried first. File system
// exceptions derive from std::system_error and are told apart by errno value, which is meaningful
// only in the generic and system categories; a code from another category, such as a stream error,
// counts as connection. A null pointer gives none, just as a cancellation does.
std::optional<DownloadFailure> downloadFailureOf(const std::exception_ptr& error) {
  if (!error) return std::nullopt;
  try {
    std::rethrow_exception(error);
  } catch (const DownloadError& e) {
    if (e.kind() == DownloadError::Kind::cancelled) return std::nullopt;
    return e.failure();
  } catch (const std::system_error& e) {
    const auto& category = e.code().category();
    if (category != std::generic_category() && category != std::system_category()) return DownloadFailure::connection;
    return e.code().value() == ENOSPC || e.code().value() == EDQUOT ? DownloadFailure::diskFull : DownloadFailure::storage;
  } catch (...) {
  }
  return DownloadFailure::connection;
}

void sweepInterruptedDownloads(const std::filesystem::path& dataFolder) {
  std::error_code error;
  std::vector<std::filesystem::path> temporary;
  // Paths are gathered first and removed afterwards, because whether a directory iterator notices
  // changes made during the walk is unspecified. A missing Downloads folder yields an empty walk.
  for (const auto& entry : std::filesystem::directory_iterator(dataFolder / "Downloads", error)) {
    std::error_code statError;
    if (std::filesystem::is_regular_file(entry.symlink_status(statError)) && isTemporaryName(entry.path().filename().string()))
      temporary.push_back(entry.path());
  }
  for (const auto& path : temporary) std::filesystem::remove(path, error);
}

std::string_view kindName(DownloadError::Kind kind) noexcept {
  switch (kind) {
    case DownloadError::Kind::network: return "network";
    case DownloadError::Kind::cancelled: return "cancelled";
    case DownloadError::Kind::badServerResponse: return "badServerResponse";
    case DownloadError::Kind::cannotDecodeContentData: return "cannotDecodeContentData";
    case DownloadError::Kind::fileNoSuchFile: return "fileNoSuchFile";
    case DownloadError::Kind::storage: return "storage";
  }
  // Reached only by a value outside the enumeration.
  return "network";
}

WordNetDownload::WordNetDownload(Options options) : options_(std::move(options)) {
  // The address is parsed once and both checks use the result. The https requirement holds for the
  // published table as well as for a replaced one.
  auto url = net::parseUrl(options_.source.url);
  if (!url || url->scheme != "https")
    throw DownloadError(DownloadError::Kind::badServerResponse, "the download address must be https");
  // Only the published table may be used with the system's trust store: a replaced table is for
  // tests, whose authority reaches nothing but 127.0.0.1.
  if (options_.source != wordNetSource() && (options_.client.trust().caFile.empty() || url->host != "127.0.0.1"))
    throw DownloadError(DownloadError::Kind::badServerResponse, "a replaced download table is for tests on 127.0.0.1");
}

// Does in memory what download() does on the stream, with one difference: a wrong size has the
// kind cannotDecodeContentData here and badServerResponse there. Both carry the wrongSize failure.
void WordNetDownload::validate(std::string_view bytes, const WordNetSource& source) {
  if (bytes.size() != source.byteCount)
    throw DownloadError(DownloadError::Kind::cannotDecodeContentData, "the file has the wrong size",
                        DownloadFailure::wrongSize);
  library::Sha256 hash;
  hash.update({reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()});
  if (library::Sha256::hex(hash.finish()) != source.sha256)
    throw DownloadError(DownloadError::Kind::cannotDecodeContentData, "the file has the wrong digest");
}

SetupDownload WordNetDownload::fetch(std::stop_token stop) const {
  // A stop requested before the start is honoured before the disk is touched.
  throwIfStopped(stop);
  if (auto reused = reuseOrSweep(stop)) return *reused;
  return download(stop);
}

// Sorts the entries into one to reuse, those to keep and those to remove. With folders A
// (registered), B and C (both matching) met in that order, A stays untouched, B is returned and C
// is removed. Removal waits until the walk is over, so a cancellation during hashing throws before
// anything has been deleted.
std::optional<SetupDownload> WordNetDownload::reuseOrSweep(std::stop_token stop) const {
  const auto folder = downloadsFolder();
  std::error_code error;
  if (!std::filesystem::is_directory(folder, error)) return std::nullopt;
  std::optional<SetupDownload> reused;
  std::vector<std::filesystem::path> unused;
  for (const auto& entry : std::filesystem::directory_iterator(folder, error)) {
    const auto name = entry.path().filename().string();
    std::error_code statError;
    const auto status = entry.symlink_status(statError);
    if (std::filesystem::is_regular_file(status) && isTemporaryName(name)) {
      unused.push_back(entry.path());  // the temporary file of an attempt that never ended
      continue;
    }
    // Attempt folders are known by their UUID names; other entries in Downloads are left alone.
    if (!std::filesystem::is_directory(status) || !runtime::Uuid::parse(name)) continue;  // not ours
    const auto file = entry.path() / kWordNetFileName;
    // This test precedes the matching one, so a file in use is neither deleted nor handed out
    // again with a discard callback that would delete it.
    if (options_.isRegistered && options_.isRegistered(file)) continue;
    const bool noticesThere = std::all_of(std::begin(kNoticeNames), std::end(kNoticeNames), [&](std::string_view notice) {
      std::error_code e;
      return std::filesystem::is_regular_file(entry.path() / notice, e);
    });
    // Once a folder has been chosen, later ones are not hashed any more and fall through to
    // removal.
    if (!reused && noticesThere && fileMatches(file, options_.source, stop)) {
      reused = resultFor(entry.path());
      continue;
    }
    unused.push_back(entry.path());
  }
  for (const auto& path : unused) std::filesystem::remove_all(path, error);
  return reused;
}

SetupDownload WordNetDownload::download(std::stop_token stop) const {
  const auto& source = options_.source;
  const auto folder = downloadsFolder();
  std::error_code error;
  std::filesystem::create_directories(folder, error);
  if (error) throw storageError("cannot create the Downloads folder", error.value());

  const auto temporary = folder / (".wordnet-" + runtime::Uuid::random().toString() + ".part");
  // O_EXCL makes the call fail if the name exists already, so the file written is one this attempt
  // created.
  const int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd < 0) throw storageError("cannot create the temporary file", errno);
  // Armed only after open has succeeded, so a file that was there before is not removed. The
  // closer below is declared later and therefore runs first: the descriptor is closed before the
  // path is deleted.
  RemoveGuard removeTemporary(temporary);
  struct Closer {
    int fd;
    ~Closer() {
      if (fd >= 0) ::close(fd);
    }
  } closer{fd};

  library::Sha256 hash;
  std::uint64_t written = 0;
  long status = 0;
  net::Request request;
  request.url = source.url;
  request.lowSpeedTime = options_.lowSpeedTime;
  request.maxBodyBytes = source.byteCount;  // the size guard: announced or received, no more
  request.redirects.maxRedirects = 1;
  request.redirects.allow = sameFamily;
  request.stop = stop;
  // The status is kept outside the callback so that it can be judged once perform has returned.
  request.onHead = [&](const net::ResponseHead& head) {
    status = head.status;
    return head.status == 200;
  };
  request.onBody = [&](std::span<const std::uint8_t> bytes) {
    writeAll(fd, bytes.data(), bytes.size());
    hash.update(bytes);
    written += bytes.size();
  };
  try {
    options_.client.perform(request);
  } catch (const net::NetError& failure) {
    // Cancellation and excess size are singled out before the rest becomes a network failure;
    // otherwise a user's cancel would be shown as a lost connection.
    if (failure.kind() == net::NetError::Kind::cancelled) throw DownloadError(DownloadError::Kind::cancelled, "cancelled");
    if (failure.kind() == net::NetError::Kind::tooLarge)
      throw DownloadError(DownloadError::Kind::badServerResponse, "the server sends more than the expected file",
                          DownloadFailure::wrongSize);
    throw DownloadError(DownloadError::Kind::network, failure.what());
  }
  if (status != 200) throw DownloadError(DownloadError::Kind::badServerResponse, fmt::format("status {}", status));
  // The body limit covers too many bytes; this catches too few. It comes before the digest so that
  // a truncated file is reported as a wrong size.
  if (written != source.byteCount)
    throw DownloadError(DownloadError::Kind::badServerResponse, "the file has the wrong size", DownloadFailure::wrongSize);
  throwIfStopped(stop);
  if (library::Sha256::hex(hash.finish()) != source.sha256)
    throw DownloadError(DownloadError::Kind::cannotDecodeContentData, "the file has the wrong digest");
  // The data is forced to disk before the rename, so that the final name does not come to stand
  // for content that was never written out.
  if (::fsync(fd) != 0) throw storageError("cannot write the download", errno);

  const auto attempt = folder / upper(runtime::Uuid::random().toString());
  if (!std::filesystem::create_directory(attempt, error) || error)
    throw storageError("cannot create the attempt folder", error.value());
  // From here a failure removes the folder along with the notices already written.
  RemoveGuard removeAttempt(attempt);
  for (std::string_view name : kNoticeNames) {
    auto text = options_.notices ? options_.notices(name) : std::nullopt;
    if (!text) throw DownloadError(DownloadError::Kind::fileNoSuchFile, fmt::format("the notice {} is missing", name));
    // Streams do not promise to set errno. Clearing it keeps an old ENOSPC from turning an
    // unrelated failure into a full-disk message.
    errno = 0;
    std::ofstream out(attempt / name, std::ios::binary);
    out << *text;
    // Closing flushes the buffer, so an error that shows up only then is still seen by the test
    // that follows.
    out.close();
    if (!out) throw storageError(fmt::format("cannot write {}", name), errno);
  }
  throwIfStopped(stop);
  // The temporary file lies in the same Downloads folder, so the move is a rename and not a copy.
  // It is the last step that can fail; only after it may both guards let go.
  std::filesystem::rename(temporary, attempt / kWordNetFileName, error);
  if (error) throw storageError("cannot move the download into place", error.value());
  removeTemporary.release();
  removeAttempt.release();
  return resultFor(attempt);
}

}  // namespace tarnwick::setup
