// The errors of opening an Apple dictionary bundle: a fixed kind plus the location it concerns.
//
// notAppleDictionary, missingBodyData and noEntries carry the location given to the opening;
// fileNotReadable carries the location of Body.data. what() is a developer's message; the
// wording a user reads is chosen where it is shown.
#pragma once

#include <filesystem>
#include <stdexcept>

namespace tarnwick::apple {

class AppleDictionaryError : public std::runtime_error {
 public:
  enum class Kind {
    notAppleDictionary,  // Info.plist unreadable, not a property list, not a dictionary; bad field sizes
    missingBodyData,     // neither Contents/Resources nor Contents holds Body.data
    fileNotReadable,     // Body.data exists but cannot be read
    noEntries,           // neither the keyword index nor the body scan yields an entry
  };

  static AppleDictionaryError notAppleDictionary(std::filesystem::path url);
  static AppleDictionaryError missingBodyData(std::filesystem::path url);
  static AppleDictionaryError fileNotReadable(std::filesystem::path url);
  static AppleDictionaryError noEntries(std::filesystem::path url);

  Kind kind() const noexcept { return kind_; }
  const std::filesystem::path& url() const noexcept { return url_; }

  friend bool operator==(const AppleDictionaryError& a, const AppleDictionaryError& b) {
    return a.kind_ == b.kind_ && a.url_ == b.url_;
  }

 private:
  AppleDictionaryError(Kind kind, std::filesystem::path url, const char* what);

  Kind kind_;
  std::filesystem::path url_;
};

}  // namespace tarnwick::apple
