#include "library/candidate_probe.h"

#include <sys/stat.h>

#include <limits>

#include "base/regular_file.h"
#include "formats/dictd/dictd_dictionary.h"
#include "formats/mdict/mdict_dictionary.h"
#include "formats/stardict/stardict_info.h"
#include "indexes/dictionary_item.h"
#include "text/decode.h"

namespace tarnwick::library {
namespace fs = std::filesystem;

CandidateProbe CandidateProbe::probe(const fs::path& path, std::optional<dict::DictionaryFormat> format) {
  CandidateProbe out;
  out.byteSize = fileSize(path);
  if (format) out.headwordCount = cheapHeadwordCount(path, *format);
  return out;
}

std::optional<std::int64_t> CandidateProbe::fileSize(const fs::path& path) {
  const auto item = dictionaryItemAt(path);
  if (!item) return std::nullopt;
  struct stat info {};
  if (::stat(item->contentFile.c_str(), &info) != 0 || !S_ISREG(info.st_mode) || info.st_size < 0) return std::nullopt;
  return static_cast<std::int64_t>(info.st_size);
}

std::optional<std::int64_t> CandidateProbe::cheapHeadwordCount(const fs::path& path, dict::DictionaryFormat format) {
  try {
    switch (format) {
      case dict::DictionaryFormat::mdict: {
        if (!base::isRegularFile(path)) return std::nullopt;
        const auto count = mdict::MDictDictionary::declaredKeyCountAt(path);
        if (!count || *count > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) return std::nullopt;
        return static_cast<std::int64_t>(*count);
      }
      case dict::DictionaryFormat::stardict: {
        if (!base::isRegularFile(path)) return std::nullopt;
        const auto text = text::decodeUtf8Strict(base::readRegularFile(path, kMaxIfoBytes));
        if (!text) return std::nullopt;
        const auto count = stardict::StarDictInfo::parse(*text, path).wordCount;
        if (!count || *count < 0) return std::nullopt;
        return count;
      }
      case dict::DictionaryFormat::dictd:
        if (!base::isRegularFile(path)) return std::nullopt;
        return dictd::DictdDictionary::headwordCount(path);
      default:
        return std::nullopt;
    }
  } catch (...) {
    return std::nullopt;
  }
}

}  // namespace tarnwick::library
