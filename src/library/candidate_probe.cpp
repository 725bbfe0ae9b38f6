/*
 * Collects a dictionary's size, title and headword count without letting a bad file stop the
 * caller. The size comes first and decides whether anything more is tried; the format then selects
 * a reader, a declared count or nothing further. If the reading throws, the result goes back to
 * the size alone.
 */
#include "library/candidate_probe.h"

#include <sys/stat.h>

#include <limits>

#include "base/regular_file.h"
#include "formats/dictd/dictd_dictionary.h"
#include "formats/mdict/mdict_dictionary.h"
#include "formats/stardict/stardict_dictionary.h"
#include "indexes/dictionary_item.h"

namespace tarnwick::library {
namespace fs = std::filesystem;

namespace {

std::optional<std::int64_t> regularFileSize(const fs::path& path) {
  struct stat info {};
  // stat follows symbolic links, so a link to a regular file counts as one.
  if (::stat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode) || info.st_size < 0) return std::nullopt;
  return static_cast<std::int64_t>(info.st_size);
}

// The data file beside an index or information file: "<stem>.dict.dz", else "<stem>.dict".
std::optional<std::int64_t> dataFileSize(const fs::path& index) {
  // Only the last extension is dropped: "/d/x.ifo" becomes "/d/x", then "/d/x.dict.dz" is tried
  // before "/d/x.dict".
  const fs::path stem = index.parent_path() / index.stem();
  for (const char* suffix : {".dict.dz", ".dict"}) {
    if (auto size = regularFileSize(fs::path(stem.string() + suffix))) return size;
  }
  return std::nullopt;
}

// Title and headword count from the reader itself, so they are the library's.
template <class Reader>
void fromReader(CandidateProbe& out, const fs::path& path, std::stop_token stop) {
  dict::OpenContext context;
  context.stop = std::move(stop);
  const auto opened = Reader::open(path, context);
  out.title = opened->title();
  out.headwordCount = static_cast<std::int64_t>(opened->headwordCount());
  // Replaces the size of the index file set by probe(); it becomes empty when neither data file
  // exists.
  out.byteSize = dataFileSize(path);
}

}  // namespace

CandidateProbe CandidateProbe::probe(const fs::path& path, std::optional<dict::DictionaryFormat> format,
                                     std::stop_token stop) {
  CandidateProbe out;
  out.byteSize = fileSize(path);
  // The size is also present for a bundle, which is a folder, so the path itself must be a regular
  // file before a reader gets it.
  if (!format || !out.byteSize || !base::isRegularFile(path)) return out;
  try {
    switch (*format) {
      case dict::DictionaryFormat::mdict: {
        const auto count = mdict::MDictDictionary::declaredKeyCountAt(path);
        // A declared count beyond the signed 64-bit range is left out, since the cast would not
        // keep its value.
        if (count && *count <= static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
          out.headwordCount = static_cast<std::int64_t>(*count);
        }
        break;
      }
      case dict::DictionaryFormat::stardict: fromReader<stardict::StarDictDictionary>(out, path, stop); break;
      case dict::DictionaryFormat::dictd: fromReader<dictd::DictdDictionary>(out, path, stop); break;
      default: break;
    }
  } catch (...) {
    // Damaged or cancelled: the size of the file, no title, no count.
    out.title.reset();
    // The title is set before the count is read, so a throw in between would otherwise leave half
    // a result.
    out.headwordCount.reset();
    out.byteSize = fileSize(path);
  }
  return out;
}

std::optional<std::int64_t> CandidateProbe::fileSize(const fs::path& path) {
  // For a bundle, contentFile is the data file inside it, so the folder's own size is never
  // reported.
  const auto item = dictionaryItemAt(path);
  if (!item) return std::nullopt;
  return regularFileSize(item->contentFile);
}

}  // namespace tarnwick::library
