// The XDXF reader's error: a fixed kind and the file's location, on the common base::Error.
// fileNotReadable takes its category from what went wrong (notFound, unreadable for a FIFO, a
// folder or an I/O error, tooLarge over the 1 GiB cap, malformed for gzip data that does not
// decompress) and keeps the error underneath as its cause; notXdxf is notThisFormat.
// what() is a developer's message; the wording a user reads is chosen where it is shown.
#pragma once

#include <exception>
#include <filesystem>

#include "base/error.h"

namespace tarnwick::xdxf {

class XdxfError : public base::Error {
 public:
  enum class Kind {
    fileNotReadable,  // unreadable, too large, or gzip data that does not decompress
    notXdxf,          // no article with at least one headword
  };

  static XdxfError fileNotReadable(std::filesystem::path url,
                                   base::ErrorCategory category = base::ErrorCategory::unreadable,
                                   std::exception_ptr cause = nullptr);
  // fileNotReadable for the error now being handled (its category, and itself as the cause).
  // Call inside a catch block.
  static XdxfError fileNotReadableFromCurrent(std::filesystem::path url);
  static XdxfError notXdxf(std::filesystem::path url);

  Kind kind() const noexcept { return kind_; }
  const std::filesystem::path& url() const noexcept { return path(); }

  friend bool operator==(const XdxfError& a, const XdxfError& b) { return a.kind_ == b.kind_ && a.url() == b.url(); }

 private:
  XdxfError(Kind kind, base::ErrorCategory category, const std::filesystem::path& url, const char* what,
            std::exception_ptr cause);

  Kind kind_;
};

}  // namespace tarnwick::xdxf
