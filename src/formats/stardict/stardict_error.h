// The StarDict reader's error: a fixed kind plus the location it concerns.
//
// notAnIfoFile(url of the .ifo): no first line beginning with "StarDict's dict ifo file".
// missingIndexFile(base): neither <base>.idx nor <base>.idx.gz exists.
// missingDictFile(base): neither <base>.dict nor <base>.dict.dz can be opened; what() says
// "missing" only when neither is there, else damaged, too large or not readable with the reason.
// fileNotReadable(url): the .ifo is not readable UTF-8 text, or the index cannot be read or
//   (for .idx.gz) decompressed; url is the file that failed.
// unsupported64BitOffsets: the .ifo declares idxoffsetbits=64 (no location).
// corruptIndex: the index holds no complete entry (no location).
// base is the .ifo location without its extension. On base::Error: notAnIfoFile and corruptIndex
// are notThisFormat and malformed, missingIndexFile and missingDictFile notFound (or the cause's
// category when a file exists but is refused), fileNotReadable takes the cause's category (a
// FIFO or a folder refused by base::RegularFile: unreadable; a gzip failure: malformed), else
// unreadable; unsupported64BitOffsets is unsupported. what() is a developer's message; the
// wording a user reads is chosen where it is shown.
#pragma once

#include <exception>
#include <filesystem>
#include <string>

#include "base/error.h"

namespace tarnwick::stardict {

class StarDictError : public base::Error {
 public:
  enum class Kind {
    notAnIfoFile,
    missingIndexFile,
    missingDictFile,
    fileNotReadable,
    unsupported64BitOffsets,
    corruptIndex,
  };

  static StarDictError notAnIfoFile(std::filesystem::path url);
  static StarDictError missingIndexFile(std::filesystem::path base);
  static StarDictError missingDictFile(std::filesystem::path base, std::exception_ptr cause = nullptr);
  static StarDictError fileNotReadable(std::filesystem::path url, std::exception_ptr cause = nullptr);
  static StarDictError unsupported64BitOffsets();
  static StarDictError corruptIndex();

  Kind kind() const noexcept { return kind_; }
  // The payload location; empty for unsupported64BitOffsets and corruptIndex.
  const std::filesystem::path& url() const noexcept { return url_; }

  friend bool operator==(const StarDictError& a, const StarDictError& b) {
    return a.kind_ == b.kind_ && a.url_ == b.url_;
  }

 private:
  // what(): `what`, ": " and the location when there is one, then `reason` as it is.
  StarDictError(Kind kind, base::ErrorCategory category, std::filesystem::path url, const char* what,
                std::exception_ptr cause = nullptr, const std::string& reason = {});
  Kind kind_;
  std::filesystem::path url_;
};

}  // namespace tarnwick::stardict
