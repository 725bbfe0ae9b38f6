// The errors of opening an Apple dictionary bundle: a fixed kind plus the location it concerns.
//
// notAppleDictionary, missingBodyData and noEntries carry the location given to the opening;
// fileNotReadable carries the location of Body.data. On base::Error: notAppleDictionary is
// notThisFormat (or the cause's category when the bundle folder itself is missing or refused by
// base::requireFolder), missingBodyData notFound, fileNotReadable the cause's category (a FIFO,
// a folder: unreadable), noEntries malformed. what() is a developer's message; the wording a
// user reads is chosen where it is shown.
#pragma once

#include <exception>
#include <filesystem>

#include "base/error.h"

namespace tarnwick::apple {

class AppleDictionaryError : public base::Error {
 public:
  enum class Kind {
    notAppleDictionary,  // Info.plist unreadable, not a property list, not a dictionary; bad field sizes
    missingBodyData,     // neither Contents/Resources nor Contents holds Body.data
    fileNotReadable,     // Body.data exists but cannot be read
    noEntries,           // neither the keyword index nor the body scan yields an entry
  };

  static AppleDictionaryError notAppleDictionary(std::filesystem::path url, std::exception_ptr cause = nullptr);
  static AppleDictionaryError missingBodyData(std::filesystem::path url);
  static AppleDictionaryError fileNotReadable(std::filesystem::path url, std::exception_ptr cause = nullptr);
  // With a cause: why the entries that were there gave nothing (said in what()).
  static AppleDictionaryError noEntries(std::filesystem::path url, std::exception_ptr cause = nullptr);

  Kind kind() const noexcept { return kind_; }
  const std::filesystem::path& url() const noexcept { return url_; }

  friend bool operator==(const AppleDictionaryError& a, const AppleDictionaryError& b) {
    return a.kind_ == b.kind_ && a.url_ == b.url_;
  }

 private:
  AppleDictionaryError(Kind kind, base::ErrorCategory category, std::filesystem::path url, const char* what,
                       std::exception_ptr cause = nullptr);

  Kind kind_;
  std::filesystem::path url_;
};

}  // namespace tarnwick::apple
