#include "formats/mdict/mdict_header.h"

#include <algorithm>

#include "formats/mdict/mdict_error.h"
#include "text/decode.h"
#include "text/regex.h"

namespace tarnwick::mdict {
namespace {

std::string upper(std::string_view s) {
  std::string out(s);
  for (char& c : out) c = static_cast<char>(c >= 'a' && c <= 'z' ? c - 'a' + 'A' : c);
  return out;
}

bool equalsIgnoringCase(std::string_view a, std::string_view b) { return upper(a) == upper(b); }

std::optional<std::string> attribute(const std::map<std::string, std::string>& attributes, const char* name) {
  const auto it = attributes.find(name);
  if (it == attributes.end()) return std::nullopt;
  return it->second;
}

}  // namespace

MDictEncryption parseEncryption(std::string_view value) {
  if (value.empty() || value == "0") return MDictEncryption::none;
  if (value == "1") return MDictEncryption::keywordHeaderOnly;
  if (value == "2") return MDictEncryption::keywordIndexOnly;
  if (value == "3") return MDictEncryption::both;
  throw MDictError::unsupportedEncryptionAttribute(std::string(value));
}

bool keywordIndexNeedsDecryption(MDictEncryption encryption) noexcept {
  return encryption == MDictEncryption::keywordIndexOnly || encryption == MDictEncryption::both;
}

std::uint32_t headerTextLength(codec::ByteView data) {
  if (data.size() < 4) throw MDictError::unexpectedEndOfFile(4, static_cast<std::int64_t>(data.size()));
  return (static_cast<std::uint32_t>(data[0]) << 24) | (static_cast<std::uint32_t>(data[1]) << 16) |
         (static_cast<std::uint32_t>(data[2]) << 8) | data[3];
}

MDictHeader MDictHeader::parse(codec::ByteView data) {
  const std::uint32_t length = headerTextLength(data);
  if (!codec::fits(4, length, data.size())) {
    throw MDictError::unexpectedEndOfFile(length, static_cast<std::int64_t>(data.size() - 4));
  }
  const std::uint64_t checksumAt = 4 + std::uint64_t{length};
  if (!codec::fits(checksumAt, 4, data.size())) {
    throw MDictError::unexpectedEndOfFile(4, static_cast<std::int64_t>(data.size() - checksumAt));
  }
  auto text = text::decodeUtf16Strict(data.subspan(4, length), text::Utf16Order::littleEndian);
  if (!text) throw MDictError::headerXMLDecodingFailed();
  std::erase(*text, '\0');

  MDictHeader header;
  header.attributes = parseAttributes(*text);
  const auto& attrs = header.attributes;
  header.encrypted = parseEncryption(attribute(attrs, "Encrypted").value_or(""));
  header.engineVersion = attribute(attrs, "GeneratedByEngineVersion").value_or("");
  header.encoding = attribute(attrs, "Encoding").value_or("UTF-8");
  header.format = attribute(attrs, "Format").value_or("Html");
  header.keyCaseSensitive = equalsIgnoringCase(attribute(attrs, "KeyCaseSensitive").value_or(""), "Yes");
  header.stripKey = equalsIgnoringCase(attribute(attrs, "StripKey").value_or(""), "Yes");
  header.title = attribute(attrs, "Title");
  header.description = attribute(attrs, "Description");
  header.xmlByteLength = length;
  header.totalHeaderBytes = static_cast<std::int64_t>(length) + 8;
  return header;
}

std::map<std::string, std::string> MDictHeader::parseAttributes(std::string_view text) {
  static const text::Regex pattern(R"re((\w+)="([^"]*)")re");
  std::map<std::string, std::string> attributes;
  std::vector<text::RegexMatch> matches;
  try {
    matches = pattern.allMatches(text);
  } catch (const text::RegexError&) {
    throw MDictError::headerXMLDecodingFailed();
  }
  for (const text::RegexMatch& m : matches) {
    attributes[std::string(m.group(text, 1))] = std::string(m.group(text, 2));
  }
  return attributes;
}

bool MDictHeader::isHtml() const { return equalsIgnoringCase(format, "Html"); }

KeyEncoding resolveKeyEncoding(std::string_view encoding, std::string_view format) {
  const std::string u = upper(encoding);
  if (u == "UTF-8" || u == "UTF8") return KeyEncoding::utf8;
  if (u == "UTF-16" || u == "UTF16") return KeyEncoding::utf16;
  if (u.empty()) return format.empty() ? KeyEncoding::utf16 : KeyEncoding::utf8;
  throw MDictError::unsupportedKeyEncoding(std::string(encoding));
}

KeyEncoding recordEncoding(std::string_view encoding) {
  const std::string u = upper(encoding);
  return (u == "UTF-16" || u == "UTF16") ? KeyEncoding::utf16 : KeyEncoding::utf8;
}

}  // namespace tarnwick::mdict
