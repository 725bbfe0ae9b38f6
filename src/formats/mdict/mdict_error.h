// The MDict reader's error: a fixed kind plus its payload. Two errors are equal when kind and
// payload are equal. what() is a developer's message; description() names the kind with its
// payload ("unexpectedEndOfFile(needed: 8, available: 3)") and is what an unavailable entry
// carries as its reason.
//
// Every MDictError is a base::Error whose category follows the kind: fileNotReadable takes the
// category of its cause (unreadable without one); unexpectedEndOfFile, recordOffsetOutOfRange,
// decompressionFailed (tooLarge past a memory cap: needsTooMuchMemory) and recordSectionUnavailable
// are malformed; headerXMLDecodingFailed is
// notThisFormat; the unsupported… kinds and registrationKeyRequired are unsupported;
// keyIndexOutOfRange is notFound. The file's path is added by the opening (inFile); the path,
// base::Error's offset and the cause take no part in equality. offset() below is the payload of
// recordOffsetOutOfRange (base::Error::offset() is the file position, where known).
#pragma once

#include <cstdint>
#include <filesystem>
#include <exception>

#include "base/error.h"
#include <string>

namespace tarnwick::mdict {

class MDictError : public base::Error {
 public:
  enum class Kind {
    fileNotReadable,                 // url
    unexpectedEndOfFile,             // needed, available
    unsupportedEncryptionAttribute,  // text: the "Encrypted" value
    unsupportedCompression,          // typeByte
    unsupportedKeyEncoding,          // text: the "Encoding" value
    keyIndexOutOfRange,              // index
    recordOffsetOutOfRange,          // offset
    headerXMLDecodingFailed,
    decompressionFailed,
    recordSectionUnavailable,
    // "Encrypted" 1 or 3: the key section is enciphered with a key sold with the dictionary,
    // which this reader does not take. text: the "Encrypted" value.
    registrationKeyRequired,
  };

  static MDictError fileNotReadable(std::filesystem::path url, std::exception_ptr cause = nullptr);
  static MDictError unexpectedEndOfFile(std::int64_t needed, std::int64_t available);
  static MDictError unsupportedEncryptionAttribute(std::string value);
  static MDictError unsupportedCompression(std::uint8_t typeByte);
  static MDictError unsupportedKeyEncoding(std::string encoding);
  static MDictError keyIndexOutOfRange(std::int64_t index);
  static MDictError recordOffsetOutOfRange(std::uint64_t offset);
  static MDictError headerXMLDecodingFailed();
  static MDictError decompressionFailed();
  // The same, saying why ("decompressionFailed (the key blocks …)").
  static MDictError decompressionFailed(const std::string& reason);
  // decompressionFailed past a memory cap: tooLarge (its reason is also its cause).
  static MDictError needsTooMuchMemory(const std::string& reason);
  static MDictError recordSectionUnavailable();
  static MDictError registrationKeyRequired(std::string value);

  Kind kind() const noexcept { return kind_; }
  // Payloads; each is meaningful only for its kinds.
  const std::filesystem::path& url() const noexcept { return url_; }
  std::int64_t needed() const noexcept { return needed_; }
  std::int64_t available() const noexcept { return available_; }
  const std::string& text() const noexcept { return text_; }
  std::uint8_t typeByte() const noexcept { return typeByte_; }
  std::int64_t index() const noexcept { return needed_; }
  std::uint64_t offset() const noexcept { return offset_; }

  // The kind's name with its payload.
  std::string description() const;

  // The same error about `file` (its path set; payloads and cause kept).
  MDictError inFile(const std::filesystem::path& file) const;

  friend bool operator==(const MDictError& a, const MDictError& b) {
    return a.kind_ == b.kind_ && a.url_ == b.url_ && a.needed_ == b.needed_ && a.available_ == b.available_ &&
           a.text_ == b.text_ && a.typeByte_ == b.typeByte_ && a.offset_ == b.offset_;
  }

 private:
  MDictError(Kind kind, std::string description, base::Error::Details details = {});
  MDictError(Kind kind, base::ErrorCategory category, std::string description, base::Error::Details&& details);

  Kind kind_;
  std::filesystem::path url_;
  std::int64_t needed_ = 0;  // also the index of keyIndexOutOfRange
  std::int64_t available_ = 0;
  std::string text_;
  std::uint8_t typeByte_ = 0;
  std::uint64_t offset_ = 0;
};

}  // namespace tarnwick::mdict
