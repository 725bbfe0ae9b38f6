/*
 * Runs update checks and installations on the task pool and brings their results back to the UI
 * executor. A check goes through runCheck: fetch the feed, verify and read it, select a release,
 * then download and verify its archive. canCheck_ is the gate between jobs: it closes when work is
 * submitted and opens again in the posted callback, just before the caller hears the result. Pool
 * tasks work on copies of the options, and posted callbacks look at alive_ before they touch the
 * engine, so it may be destroyed while work is still running.
 */
#include "update/update_engine.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>

#include "runtime/log.h"
#include "update/installer.h"
#include "update/signature.h"

namespace tarnwick::update {
namespace fs = std::filesystem;
namespace {

// The logger is allocated once and never deleted, so a pool task that is still running while the
// process exits can log without meeting a destroyed object.
runtime::Logger& log() {
  static runtime::Logger& logger = *new runtime::Logger("com.vantor.Pewterbook", "updates");
  return logger;
}

// Asks for one byte more than `limit`, so a file that is too long shows in the size: with a limit
// of 100, a file of 150 bytes gives 101. A file that cannot be opened gives an empty vector.
std::vector<std::uint8_t> readFile(const fs::path& path, std::uint64_t limit) {
  std::ifstream in(path, std::ios::binary);
  std::vector<std::uint8_t> bytes;
  bytes.resize(static_cast<std::size_t>(limit) + 1);
  in.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  bytes.resize(static_cast<std::size_t>(in.gcount()));
  return bytes;
}

// The version comes from the feed and becomes part of a path, so a '/' must not survive: "1/../2"
// becomes "1_.._2". The cast matters because std::isalnum is undefined for negative char values.
std::string safeFileName(std::string_view version) {
  std::string name;
  for (char c : version)
    name += (std::isalnum(static_cast<unsigned char>(c)) || c == '.' || c == '-') ? c : '_';
  return name.substr(0, 64);
}

fs::path downloadAndVerify(const UpdateEngine::Options& options, const FeedItem& item, const fs::path& target,
                           const fs::path& partial, std::stop_token stop);

// The verified archive in the staging folder; a download that fails or does not verify is deleted.
fs::path downloadVerifiedArchive(const UpdateEngine::Options& options, const FeedItem& item,
                                 std::stop_token stop) {
  // An existing folder is accepted as it is and may have wider permissions, hence the separate
  // chmod to owner-only access.
  fs::create_directories(options.stagingFolder);
  ::chmod(options.stagingFolder.c_str(), 0700);
  const fs::path target = options.stagingFolder / ("tarnwick-" + safeFileName(item.version) + ".zip");
  const fs::path partial = target.string() + ".part";
  try {
    return downloadAndVerify(options, item, target, partial, stop);
  } catch (...) {
    // The error code overload keeps a failed clean-up from throwing, so the caller still gets the
    // exception that ended the download.
    std::error_code ignored;
    fs::remove(partial, ignored);
    throw;
  }
}

// Works in a fixed order: write the partial file, close it, read it back, check length and
// signature, rename. Both item.archive and the public key must be present, which runCheck makes
// sure of before it calls.
fs::path downloadAndVerify(const UpdateEngine::Options& options, const FeedItem& item, const fs::path& target,
                           const fs::path& partial, std::stop_token stop) {
  const FeedArchive& archive = *item.archive;
  // A leftover from an interrupted download would make the O_EXCL open below fail.
  fs::remove(partial);
  {
    // O_EXCL and O_NOFOLLOW make sure the download goes into a newly created file, never into an
    // existing one or through a symbolic link.
    const int fd = ::open(partial.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) throw UpdateError(UpdateError::Kind::archiveUnavailable, "cannot write the download");
    // Closes the descriptor when the block ends, also when an exception leaves it, so the file is
    // closed before it is read back or removed.
    struct Closer {
      int fd;
      ~Closer() { ::close(fd); }
    } closer{fd};
    net::Request request;
    request.url = archive.url;
    request.maxBodyBytes = archive.length;
    request.stop = stop;
    request.onBody = [fd](std::span<const std::uint8_t> piece) {
      std::size_t written = 0;
      // write may take fewer bytes than it is given: a piece of 1000 bytes can go out as 600 and
      // then 400.
      while (written < piece.size()) {
        const ssize_t n = ::write(fd, piece.data() + written, piece.size() - written);
        if (n <= 0) throw UpdateError(UpdateError::Kind::archiveUnavailable, "cannot write the download");
        written += static_cast<std::size_t>(n);
      }
    };
    try {
      const net::Response response = net::HttpsClient(options.trust).perform(request);
      if (response.head.status != 200 || response.bodyBytes != archive.length) {
        throw UpdateError(UpdateError::Kind::archiveUnavailable, "the archive did not arrive whole");
      }
    } catch (const net::NetError& error) {
      throw UpdateError(UpdateError::Kind::archiveUnavailable, error.what());
    }
  }
  // The signature covers the whole archive, so all of it is held in memory here; readItem limits
  // the declared length to kMaxArchiveBytes.
  const auto bytes = readFile(partial, archive.length);
  if (bytes.size() != archive.length)
    throw UpdateError(UpdateError::Kind::archiveUnavailable, "the archive's length differs");
  const auto key = decodeBase64Strict(*options.settings.publicKey);
  if (!key || !verifyEd25519(*key, bytes, archive.signature)) {
    throw UpdateError(UpdateError::Kind::archiveSignature, "the archive's signature does not verify");
  }
  // Both names are in the same folder, so the rename replaces an earlier file in one step, and the
  // final name is given only to bytes that passed both checks.
  fs::rename(partial, target);
  return target;
}

}  // namespace

UpdateEngine::UpdateEngine(Options options, runtime::TaskPool& pool, runtime::UiExecutor& executor,
                           std::function<void(const CheckOutcome&)> onOutcome)
    : options_(std::move(options)), pool_(pool), executor_(executor), onOutcome_(std::move(onOutcome)) {}

// Does not wait for the pool. A running check sees the stop request through its copied token, and
// a callback posted later finds the flag false or gone and returns. This needs no lock because
// destruction and callbacks share the UI thread.
UpdateEngine::~UpdateEngine() {
  *alive_ = false;
  stop_.request_stop();
}

// A repeated call must not open the gate again while a check is running.
void UpdateEngine::start() {
  if (std::exchange(started_, true)) return;
  canCheck_.set(true);
}

// Failures leave by exception, so a returned outcome is either found or noUpdate.
CheckOutcome UpdateEngine::runCheck(const Options& options, bool userInitiated, std::stop_token stop) {
  CheckOutcome outcome;
  outcome.userInitiated = userInitiated;
  const auto key =
      options.settings.publicKey ? decodeBase64Strict(*options.settings.publicKey) : std::nullopt;
  if (!options.settings.feedURL || !key)
    throw UpdateError(UpdateError::Kind::feedUnreadable, "no update configuration");
  net::Request request;
  request.url = *options.settings.feedURL;
  request.maxBodyBytes = kMaxFeedBytes;
  request.stop = stop;
  std::string document;
  try {
    auto [response, body] = net::HttpsClient(options.trust).fetch(std::move(request));
    if (response.head.status != 200)
      throw UpdateError(UpdateError::Kind::feedUnreadable, "the feed is not available");
    document = std::move(body);
  } catch (const net::NetError& error) {
    throw UpdateError(UpdateError::Kind::feedUnreadable, error.what());
  }
  const auto items = readSignedFeed(document, *key);
  Selection selection = selectUpdate(items, options.system);
  if (!selection.item) {
    outcome.kind = CheckOutcome::Kind::noUpdate;
    outcome.reason = selection.reason;
    return outcome;
  }
  // An announcement is found with an empty archive path. For any other release a missing archive
  // is a signature failure, because readItem also drops archives whose signature is missing or
  // malformed.
  if (!selection.item->informationOnly) {
    if (!selection.item->archive)
      throw UpdateError(UpdateError::Kind::archiveSignature, "the release has no signed archive");
    outcome.archive = downloadVerifiedArchive(options, *selection.item, stop);
  }
  outcome.kind = CheckOutcome::Kind::found;
  outcome.item = std::move(selection.item);
  return outcome;
}

void UpdateEngine::check(bool userInitiated) {
  // The gate is read and closed on the UI thread before the task is submitted, so a second call
  // cannot start a parallel check.
  if (!canCheck_.get()) return;
  canCheck_.set(false);
  std::weak_ptr<bool> alive = alive_;
  pool_.submit(runtime::TaskPriority::userInitiated,
               [this, ui = &executor_, alive, options = options_, userInitiated,
                stop = stop_.get_token()](std::stop_token) {
                 CheckOutcome outcome;
                 try {
                   outcome = runCheck(options, userInitiated, stop);
                 } catch (const UpdateError& error) {
                   log().error("update check failed: {}", error.what());
                   // When runCheck throws, nothing was assigned to `outcome`: its kind is still
                   // the default, failed, and userInitiated has to be filled in again.
                   outcome.userInitiated = userInitiated;
                   outcome.failure = error.kind();
                 } catch (const std::exception& error) {
                   log().error("update check failed: {}", error.what());
                   outcome.userInitiated = userInitiated;
                   // Other errors, such as a filesystem error from the staging folder, count as
                   // feedUnreadable, a kind that does not retire a beta obligation in HostUpdater.
                   outcome.failure = UpdateError::Kind::feedUnreadable;
                 }
                 ui->post([this, alive, outcome = std::move(outcome)] {
                   const auto live = alive.lock();
                   if (!live || !*live) return;
                   // Opened before the callback, so the handler may start the next job straight
                   // away.
                   canCheck_.set(true);
                   onOutcome_(outcome);
                 });
               });
}

void UpdateEngine::install(const fs::path& archive, std::function<void(std::optional<UpdateError>)> done) {
  // Keeps check() from starting a download that could replace the archive while it is being
  // installed.
  canCheck_.set(false);
  std::weak_ptr<bool> alive = alive_;
  pool_.submit(runtime::TaskPriority::userInitiated,
               [this, ui = &executor_, alive, archive, root = options_.installRoot,
                done = std::move(done)](std::stop_token) {
                 std::optional<UpdateError> failure;
                 try {
                   installArchive(archive, root);
                 } catch (const UpdateError& error) {
                   log().error("update not installed: {}", error.what());
                   failure = error;
                 }
                 ui->post([this, alive, failure, done] {
                   const auto live = alive.lock();
                   if (!live || !*live) return;
                   canCheck_.set(true);
                   done(failure);
                 });
               });
}

}  // namespace tarnwick::update
