#include "formats/mdict/mdict_error.h"

#include <exception>
#include <utility>

#include <fmt/format.h>

namespace tarnwick::mdict {

namespace {

base::ErrorCategory categoryFor(MDictError::Kind kind, const std::exception_ptr& cause) {
  using Kind = MDictError::Kind;
  switch (kind) {
    case Kind::fileNotReadable:
      return cause ? base::categoryOf(cause) : base::ErrorCategory::unreadable;
    case Kind::headerXMLDecodingFailed:
      return base::ErrorCategory::notThisFormat;
    case Kind::unsupportedEncryptionAttribute:
    case Kind::unsupportedCompression:
    case Kind::unsupportedKeyEncoding:
    case Kind::registrationKeyRequired:
      return base::ErrorCategory::unsupported;
    case Kind::keyIndexOutOfRange:
      return base::ErrorCategory::notFound;
    case Kind::decompressionFailed:
      // Past a memory cap: too large, not damaged.
      return cause && base::categoryOf(cause) == base::ErrorCategory::tooLarge ? base::ErrorCategory::tooLarge
                                                                                : base::ErrorCategory::malformed;
    default:
      return base::ErrorCategory::malformed;
  }
}

}  // namespace

// The category is taken before `details` is handed on (argument order is unspecified).
MDictError::MDictError(Kind kind, std::string description, base::Error::Details details)
    : MDictError(kind, categoryFor(kind, details.cause), std::move(description), std::move(details)) {}

MDictError::MDictError(Kind kind, base::ErrorCategory category, std::string description,
                       base::Error::Details&& details)
    : base::Error(category, "MDict: " + description, std::move(details)), kind_(kind) {}

MDictError MDictError::fileNotReadable(std::filesystem::path url, std::exception_ptr cause) {
  MDictError e(Kind::fileNotReadable, fmt::format("fileNotReadable({})", url.string()),
               {.path = url, .offset = std::nullopt, .cause = std::move(cause)});
  e.url_ = std::move(url);
  return e;
}

MDictError MDictError::inFile(const std::filesystem::path& file) const {
  MDictError e(kind_, description(), {.path = file, .offset = base::Error::offset(), .cause = cause()});
  e.url_ = url_;
  e.needed_ = needed_;
  e.available_ = available_;
  e.text_ = text_;
  e.typeByte_ = typeByte_;
  e.offset_ = offset_;
  return e;
}

MDictError MDictError::unexpectedEndOfFile(std::int64_t needed, std::int64_t available) {
  MDictError e(Kind::unexpectedEndOfFile,
               fmt::format("unexpectedEndOfFile(needed: {}, available: {})", needed, available));
  e.needed_ = needed;
  e.available_ = available;
  return e;
}

MDictError MDictError::unsupportedEncryptionAttribute(std::string value) {
  MDictError e(Kind::unsupportedEncryptionAttribute, fmt::format("unsupportedEncryptionAttribute(\"{}\")", value));
  e.text_ = std::move(value);
  return e;
}

MDictError MDictError::unsupportedCompression(std::uint8_t typeByte) {
  MDictError e(Kind::unsupportedCompression, fmt::format("unsupportedCompression(typeByte: {})", typeByte));
  e.typeByte_ = typeByte;
  return e;
}

MDictError MDictError::unsupportedKeyEncoding(std::string encoding) {
  MDictError e(Kind::unsupportedKeyEncoding, fmt::format("unsupportedKeyEncoding(\"{}\")", encoding));
  e.text_ = std::move(encoding);
  return e;
}

MDictError MDictError::keyIndexOutOfRange(std::int64_t index) {
  MDictError e(Kind::keyIndexOutOfRange, fmt::format("keyIndexOutOfRange({})", index));
  e.needed_ = index;
  return e;
}

MDictError MDictError::recordOffsetOutOfRange(std::uint64_t offset) {
  MDictError e(Kind::recordOffsetOutOfRange, fmt::format("recordOffsetOutOfRange({})", offset));
  e.offset_ = offset;
  return e;
}

MDictError MDictError::headerXMLDecodingFailed() {
  return MDictError(Kind::headerXMLDecodingFailed, "headerXMLDecodingFailed");
}

MDictError MDictError::decompressionFailed() { return MDictError(Kind::decompressionFailed, "decompressionFailed"); }
MDictError MDictError::decompressionFailed(const std::string& reason) {
  return MDictError(Kind::decompressionFailed, "decompressionFailed (" + reason + ")");
}

MDictError MDictError::needsTooMuchMemory(const std::string& reason) {
  return MDictError(Kind::decompressionFailed, "decompressionFailed (" + reason + ")",
                    {.cause = std::make_exception_ptr(base::Error(base::ErrorCategory::tooLarge, reason))});
}

MDictError MDictError::recordSectionUnavailable() {
  return MDictError(Kind::recordSectionUnavailable, "recordSectionUnavailable");
}

MDictError MDictError::registrationKeyRequired(std::string value) {
  MDictError e(Kind::registrationKeyRequired, fmt::format("registrationKeyRequired(\"{}\")", value));
  e.text_ = std::move(value);
  return e;
}

std::string MDictError::description() const {
  const std::string message = what();
  return message.substr(7);  // drop "MDict: "
}

}  // namespace tarnwick::mdict
