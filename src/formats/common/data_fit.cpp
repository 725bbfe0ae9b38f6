#include "formats/common/data_fit.h"

#include <map>
#include <mutex>

#include "base/error.h"

namespace tarnwick::common {

namespace {

// The remembered tails, by data file; a data file that ends with its last article has none.
struct Tails {
  std::mutex lock;
  std::map<std::filesystem::path, std::uint64_t> byFile;
};

Tails& tails() {
  static Tails* const shared = new Tails;  // never destroyed: an opening may run while the process exits
  return *shared;
}

std::filesystem::path keyOf(const std::filesystem::path& dataPath) { return dataPath.lexically_normal(); }

}  // namespace

std::optional<std::string> dataMisfit(std::uint64_t end, std::int64_t dataLength, std::optional<std::uint64_t> acceptedTail,
                                      const std::filesystem::path& dataPath) {
  const auto length = static_cast<std::uint64_t>(dataLength < 0 ? 0 : dataLength);
  const std::string name = dataPath.filename().string();
  if (end > length) {
    return "its index addresses " + std::to_string(end - length) + " bytes beyond the end of " + name;
  }
  const std::uint64_t tail = length - end;
  if (tail == 0 || tail == acceptedTail) return std::nullopt;
  std::string why = name + " holds " + std::to_string(tail) + " bytes more than its index addresses";
  if (acceptedTail) why += " (" + std::to_string(*acceptedTail) + " when it was opened before)";
  return why;
}

void rememberDataTail(const std::filesystem::path& dataPath, std::uint64_t end, std::int64_t dataLength) noexcept {
  const auto length = static_cast<std::uint64_t>(dataLength < 0 ? 0 : dataLength);
  try {
    Tails& shared = tails();
    const std::lock_guard guard(shared.lock);
    if (end < length) {
      shared.byFile[keyOf(dataPath)] = length - end;
    } else {
      shared.byFile.erase(keyOf(dataPath));
    }
  } catch (...) {
    // not remembered: a later opening asks for the data to end with its last article
  }
}

std::optional<std::uint64_t> rememberedDataTail(const std::filesystem::path& dataPath) noexcept {
  try {
    Tails& shared = tails();
    const std::lock_guard guard(shared.lock);
    const auto found = shared.byFile.find(keyOf(dataPath));
    if (found != shared.byFile.end()) return found->second;
  } catch (...) {
  }
  return std::nullopt;
}

std::optional<std::pair<std::filesystem::path, base::FileStamp>> dataStampBeforeOpening(const std::filesystem::path& base) {
  std::filesystem::path file = base.string() + ".dict";
  auto stamp = base::FileStamp::of(file);
  if (!stamp) {
    file = base.string() + ".dict.dz";
    stamp = base::FileStamp::of(file);
  }
  if (!stamp) return std::nullopt;
  return std::pair{std::move(file), *stamp};
}

void throwMisfit(const std::string& why, const std::filesystem::path& dataPath, bool afterReplacement) {
  if (afterReplacement) throw base::FilesChanging(dataPath, why);
  throw base::Error(base::ErrorCategory::malformed,
                    dataPath.filename().string() + " does not belong with its index: " + why,
                    base::Error::Details{dataPath, std::nullopt, nullptr});
}

void PairedData::write(dict::SnapshotWriter& out) const {
  out.stamp(stamp);
  out.u64(length);
  out.u64(end);
}

PairedData PairedData::read(dict::SnapshotReader& in) {
  PairedData paired;
  paired.stamp = in.stamp();
  paired.length = in.u64();
  paired.end = in.u64();
  return paired;
}

void checkPairedData(const PairedData& paired, const std::optional<std::pair<std::filesystem::path, base::FileStamp>>& before,
                     const std::filesystem::path& dataPath, std::int64_t dataLength, bool afterReplacement) {
  const bool same = before && before->first == dataPath && before->second == paired.stamp;
  if (!same) {
    const std::optional<std::uint64_t> accepted =
        paired.length >= paired.end ? std::optional(paired.length - paired.end) : std::nullopt;
    if (const auto why = dataMisfit(paired.end, dataLength, accepted, dataPath)) throwMisfit(*why, dataPath, afterReplacement);
  }
  rememberDataTail(dataPath, paired.end, dataLength);
}

}  // namespace tarnwick::common
