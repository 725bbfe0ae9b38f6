// The MDict header block: the length of the header text, the header text (one XML element in
// UTF-16 little-endian whose attributes are read), and its checksum. Also the text encodings
// that the header's "Encoding" and "Format" give to keys and records.
//
// Pure values and functions; thread-safe. Parsing throws MDictError.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "codec/bytes.h"

namespace tarnwick::mdict {

// The "Encrypted" attribute.
enum class MDictEncryption {
  none,               // absent, empty or "0"
  keywordHeaderOnly,  // "1": the key section's header is enciphered with a registration key
  keywordIndexOnly,   // "2": the key-block information is enciphered with a key it carries
  both,               // "3": both
};

// The table of "Encrypted" values. Throws MDictError::unsupportedEncryptionAttribute.
MDictEncryption parseEncryption(std::string_view value);
// True for "2" and "3".
bool keywordIndexNeedsDecryption(MDictEncryption encryption) noexcept;

// The text encoding of keys or records.
enum class KeyEncoding { utf8, utf16 };

struct MDictHeader {
  std::string engineVersion;                // "GeneratedByEngineVersion", default empty
  MDictEncryption encrypted = MDictEncryption::none;
  std::string encoding = "UTF-8";           // "Encoding"
  std::string format = "Html";              // "Format"
  bool keyCaseSensitive = false;            // "KeyCaseSensitive" == Yes (held, not consulted)
  bool stripKey = false;                    // "StripKey" == Yes (held, not consulted)
  std::optional<std::string> title;         // "Title"
  std::optional<std::string> description;   // "Description"
  std::map<std::string, std::string> attributes;
  std::int64_t xmlByteLength = 0;           // L
  std::int64_t totalHeaderBytes = 0;        // L + 8: where the key section begins

  // Parses the header block at the start of `data` (the file's first bytes; more may follow).
  // Throws MDictError: unexpectedEndOfFile, headerXMLDecodingFailed,
  // unsupportedEncryptionAttribute.
  static MDictHeader parse(codec::ByteView data);

  // Every name="value" pair of a header text, later names replacing earlier ones; values as
  // written (no entity decoding).
  static std::map<std::string, std::string> parseAttributes(std::string_view text);

  // True when "Format" is "Html" in any case: records are HTML, else raw text.
  bool isHtml() const;

  friend bool operator==(const MDictHeader&, const MDictHeader&) = default;
};

// The header text's length L read from the file's first 4 bytes (big-endian), as a check before
// reading L + 8 bytes. Throws MDictError::unexpectedEndOfFile.
std::uint32_t headerTextLength(codec::ByteView firstBytes);

// The key encoding from "Encoding" (compared in upper case) and "Format": UTF-8/UTF8,
// UTF-16/UTF16, or for an empty encoding UTF-16 when the format is empty too, else UTF-8.
// Throws MDictError::unsupportedKeyEncoding with the encoding as written.
KeyEncoding resolveKeyEncoding(std::string_view encoding, std::string_view format);

// The record encoding: UTF-16 little-endian for UTF-16/UTF16, UTF-8 for everything else.
KeyEncoding recordEncoding(std::string_view encoding);

}  // namespace tarnwick::mdict
