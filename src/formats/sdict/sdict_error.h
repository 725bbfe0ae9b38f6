// The Sdict reader's opening error: a fixed kind plus its payload.
//
// fileNotReadable (location): the file cannot be read (a FIFO or a folder is refused at once by
// base::RegularFile, which becomes the cause) or has 43 bytes or fewer.
// notSdict (location): the signature is not "sdct".
// unsupportedCompression (text): a compression method this reader does not decode ("code N").
// noEntries (location): the word count is 0 or larger than the file can hold, or no index
// record could be read.
// On base::Error: fileNotReadable takes its category from the cause (else unreadable), notSdict
// is notThisFormat, unsupportedCompression unsupported, noEntries malformed; the path is the file
// (given to unsupportedCompression only for the base record; url() stays empty there).
// what() is a developer's message; the wording a user reads is chosen where it is shown.
#pragma once

#include <exception>
#include <filesystem>
#include <string>

#include "base/error.h"

namespace tarnwick::sdict {

class SdictError : public base::Error {
 public:
  enum class Kind { fileNotReadable, notSdict, unsupportedCompression, noEntries };

  static SdictError fileNotReadable(std::filesystem::path url, std::exception_ptr cause = nullptr);
  static SdictError notSdict(std::filesystem::path url);
  static SdictError unsupportedCompression(std::string method, std::filesystem::path file = {});
  static SdictError noEntries(std::filesystem::path url);

  Kind kind() const noexcept { return kind_; }
  // The location, for every kind but unsupportedCompression.
  const std::filesystem::path& url() const noexcept { return url_; }
  // The method text, for unsupportedCompression.
  const std::string& method() const noexcept { return method_; }

  friend bool operator==(const SdictError& a, const SdictError& b) {
    return a.kind_ == b.kind_ && a.url_ == b.url_ && a.method_ == b.method_;
  }

 private:
  SdictError(Kind kind, base::ErrorCategory category, std::filesystem::path url, std::string method,
             const std::string& message, Details details)
      : base::Error(category, message, std::move(details)),
        kind_(kind),
        url_(std::move(url)),
        method_(std::move(method)) {}

  Kind kind_;
  std::filesystem::path url_;
  std::string method_;
};

}  // namespace tarnwick::sdict
