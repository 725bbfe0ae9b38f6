/*
 * Turns the raw records that crashed runs left in a folder into JSON events and hands them to the
 * store. recoverRawRecords() lists the files first, then opens, locks and checks them one by one;
 * readRecord() accepts a file only when its size, magic and version fit, and rawRecordEvent()
 * builds the event from it. The file lock tells a finished run's record from one that is still in
 * use. The event is shaped to pass the checks of the sanitizer, which limits frames, images and
 * address formats.
 */
#include "crash/crash_recovery.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>
#include <cstring>

#include <fmt/format.h>

namespace tarnwick::crash {
namespace fs = std::filesystem;
namespace {

// Zero gives "0x0" and the largest value "0x" with 16 digits, which are the shortest and longest
// forms HostCrashSanitizer::hex() accepts.
std::string address(std::uint64_t value) { return fmt::format("0x{:x}", value); }

const RawImage* imageHolding(const RawCrashRecord& record, std::uint64_t instruction) {
  for (std::uint32_t i = 0; i < record.imageCount; ++i) {
    const RawImage& image = record.images[i];
    // Comparing the distance from the start avoids the sum start + size, which could wrap for an
    // image near the top of the address space. With start 0x1000 and size 0x200, 0x11ff is inside
    // and 0x1200 is not.
    if (instruction >= image.start && instruction - image.start < image.size) return &image;
  }
  return nullptr;
}

// On false the record may be partly filled, so the caller must drop it.
bool readRecord(int fd, RawCrashRecord& record) {
  struct stat info {};
  if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode) || info.st_size != static_cast<off_t>(sizeof record)) return false;
  auto* bytes = reinterpret_cast<unsigned char*>(&record);
  std::size_t done = 0;
  while (done < sizeof record) {
    // A short read goes on at `done`, and an interrupted one is repeated. Zero bytes here means
    // the file shrank after fstat, which counts as damaged.
    const ssize_t n = ::pread(fd, bytes + done, sizeof record - done, static_cast<off_t>(done));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    done += static_cast<std::size_t>(n);
  }
  if (std::memcmp(record.magic, kRawRecordMagic, sizeof record.magic) != 0 || record.version != kRawRecordVersion ||
      record.size != sizeof record) {
    return false;
  }
  // The counts come from the file and bound later loops over the record's arrays, so they are
  // capped before use. A count that is too large shortens the list and does not reject the record.
  record.frameCount = std::min<std::uint32_t>(record.frameCount, kRawFrameLimit);
  record.imageCount = std::min<std::uint32_t>(record.imageCount, kRawImageLimit);
  for (std::uint32_t i = 0; i < record.imageCount; ++i) {
    record.images[i].buildIDSize = std::min<std::uint32_t>(record.images[i].buildIDSize, kBuildIDLimit);
  }
  return true;
}

}  // namespace

std::string signalName(int signal) {
  switch (signal) {
    case SIGSEGV: return "SIGSEGV";
    case SIGBUS: return "SIGBUS";
    case SIGILL: return "SIGILL";
    case SIGFPE: return "SIGFPE";
    case SIGABRT: return "SIGABRT";
    default: return "Native crash";
  }
}

// A 20-byte build id loses its last four bytes, a shorter one is filled with zeros. Bytes 00 01 02
// … 0f give "03020100-0504-0706-0809-0a0b0c0d0e0f", the 36 characters the sanitizer asks for.
std::string debugIDOfBuildID(const std::uint8_t* buildID, std::size_t size) {
  std::uint8_t bytes[16] = {};
  std::memcpy(bytes, buildID, std::min<std::size_t>(size, 16));
  // The first three fields of the GUID are little-endian.
  const int order[16] = {3, 2, 1, 0, 5, 4, 7, 6, 8, 9, 10, 11, 12, 13, 14, 15};
  std::string out;
  for (int i = 0; i < 16; ++i) {
    if (i == 4 || i == 6 || i == 8 || i == 10) out += '-';
    out += fmt::format("{:02x}", bytes[order[i]]);
  }
  return out;
}

nlohmann::json rawRecordEvent(const RawCrashRecord& record) {
  using nlohmann::json;
  const std::uint32_t frameCount = std::min<std::uint32_t>(record.frameCount, kRawFrameLimit);
  const std::uint32_t imageCount = std::min<std::uint32_t>(record.imageCount, kRawImageLimit);
  json frames = json::array();
  // The record holds the crashing frame first, so the walk runs backwards. The test comes before
  // the decrement, which lets the unsigned index reach 0 and skips the loop when there are no
  // frames.
  for (std::uint32_t i = frameCount; i-- > 0;) {  // outermost first, the crashing frame last
    json frame{{"instruction_addr", address(record.frames[i])}};
    if (const RawImage* image = imageHolding(record, record.frames[i])) frame["image_addr"] = address(image->start);
    frames.push_back(std::move(frame));
  }
  const char* arch = record.architecture == RawArchitecture::x86_64    ? "x86_64"
                     : record.architecture == RawArchitecture::aarch64 ? "aarch64"
                                                                       : nullptr;
  json images = json::array();
  for (std::uint32_t i = 0; i < imageCount; ++i) {
    const RawImage& image = record.images[i];
    json entry{{"debug_id", debugIDOfBuildID(image.buildID, std::min<std::uint32_t>(image.buildIDSize, kBuildIDLimit))},
               {"image_addr", address(image.start)},
               {"image_size", image.size}};
    if (arch) entry["arch"] = arch;
    images.push_back(std::move(entry));
  }
  json stack = json::object();
  if (!frames.empty()) stack["frames"] = std::move(frames);
  // The thread entry carries only its crashed flag; the frames travel with the exception.
  return json{{"exception", {{"values", json::array({json{{"type", signalName(record.signal)}, {"stacktrace", stack}}})}}},
              {"threads", {{"values", json::array({json{{"crashed", true}}})}}},
              {"debug_meta", {{"images", std::move(images)}}}};
}

RecoveryResult recoverRawRecords(const fs::path& rawFolder, HostCrashStore& store) {
  RecoveryResult result;
  std::error_code error;
  if (!fs::is_directory(rawFolder, error)) return result;
  std::vector<fs::path> files;
  // The listing is finished before the first file is deleted, because it is unspecified whether a
  // directory iterator notices removals. An error ends the listing, but the paths found so far are
  // still handled.
  for (fs::directory_iterator it(rawFolder, error), end; !error && it != end; it.increment(error)) {
    if (it->path().extension() == ".crash") files.push_back(it->path());
  }
  std::sort(files.begin(), files.end());
  for (const fs::path& path : files) {
    // O_NONBLOCK keeps the open from waiting on a FIFO that has no writer; readRecord() then
    // refuses it as no regular file.
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
    if (fd < 0) {
      ::unlink(path.c_str());  // not a file we can read (a link, a FIFO …): not ours
      continue;
    }
    // The kernel drops a flock when its last descriptor closes, even after a crash, so a lock that
    // cannot be taken means the file is in use and must stay.
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {  // a live run's record file
      ::close(fd);
      continue;
    }
    struct stat info {};
    const bool empty = ::fstat(fd, &info) == 0 && S_ISREG(info.st_mode) && info.st_size == 0;
    auto record = std::make_unique<RawCrashRecord>();
    const bool good = !empty && readRecord(fd, *record);
    ::unlink(path.c_str());
    ::close(fd);
    // Empty and damaged files appear in neither count; `failed` is for well-formed records whose
    // capture threw.
    if (!good) continue;
    try {
      store.capture(rawRecordEvent(*record));
      ++result.captured;
    } catch (const std::exception&) {
      ++result.failed;
    }
  }
  return result;
}

}  // namespace tarnwick::crash
