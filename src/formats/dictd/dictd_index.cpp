#include "formats/dictd/dictd_index.h"

#include <algorithm>
#include <array>
#include <limits>

#include "base/error.h"
#include "base/regular_file.h"
#include "codec/data_store.h"
#include "codec/gzip.h"
#include "codec/gzip_member.h"

namespace tarnwick::dictd {

namespace {

constexpr std::array<std::int8_t, 128> makeDigitTable() {
  std::array<std::int8_t, 128> table{};
  for (auto& v : table) v = -1;
  constexpr std::string_view kAlphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  for (std::size_t i = 0; i < kAlphabet.size(); ++i) {
    table[static_cast<std::size_t>(kAlphabet[i])] = static_cast<std::int8_t>(i);
  }
  return table;
}

constexpr std::array<std::int8_t, 128> kDigits = makeDigitTable();

std::optional<codec::Bytes> readWhole(const std::filesystem::path& path, std::exception_ptr* failure) {
  try {
    base::RegularFile file(path);
    return file.readAll(kMaxIndexBytes);
  } catch (const base::Error&) {
    if (failure != nullptr && !*failure) *failure = std::current_exception();
    return std::nullopt;
  }
}

std::string_view nextField(std::string_view& rest, bool& more) {
  const std::size_t tab = rest.find('\t');
  more = tab != std::string_view::npos;
  const std::string_view field = more ? rest.substr(0, tab) : rest;
  rest = more ? rest.substr(tab + 1) : std::string_view();
  return field;
}

}  // namespace

std::optional<std::int64_t> decodeBase64Number(std::string_view digits) noexcept {
  if (digits.empty()) return std::nullopt;
  std::int64_t value = 0;
  for (char ch : digits) {
    const auto c = static_cast<unsigned char>(ch);
    if (c >= kDigits.size() || kDigits[c] < 0) return std::nullopt;
    const int digit = kDigits[c];
    if (value > (std::numeric_limits<std::int64_t>::max() - digit) / 64) return std::nullopt;
    value = value * 64 + digit;
  }
  return value;
}

std::optional<codec::Bytes> readIndexBytes(const std::filesystem::path& indexURL, std::exception_ptr* failure,
                                           bool* plain) {
  if (plain != nullptr) *plain = false;
  if (auto bytes = readWhole(indexURL, failure)) {
    if (!codec::Gzip::hasMagic(codec::view(*bytes))) {
      if (plain != nullptr) *plain = true;
      return bytes;
    }
    try {
      // Under the bound of its size, as a data file: a bomb is refused before it is held.
      return codec::Gzip::decompress(codec::view(*bytes), std::nullopt,
                                     std::min(kMaxIndexBytes, codec::Gzip::plausibleTextSize(bytes->size())));
    } catch (const codec::GzipException&) {
      if (failure != nullptr) *failure = std::current_exception();
      return std::nullopt;
    }
  }
  std::filesystem::path base = indexURL;
  base.replace_extension();
  for (const char* extension : {".index.gz", ".index.dz"}) {
    const auto bytes = readWhole(base.string() + extension, nullptr);
    if (!bytes) continue;
    const auto start = codec::Gzip::deflateStartIn(codec::view(*bytes));
    if (!start) continue;
    try {
      return codec::Gzip::inflate(codec::view(*bytes).subspan(*start), std::nullopt,
                                  std::min(kMaxIndexBytes, codec::Gzip::plausibleTextSize(bytes->size())));
    } catch (const codec::GzipException&) {
      continue;
    }
  }
  return std::nullopt;
}

std::size_t parseIndex(std::string_view index, const std::function<void(const IndexLine&)>& visit) {
  std::size_t valid = 0;
  std::size_t start = 0;
  while (start < index.size()) {
    std::size_t end = index.find('\n', start);
    if (end == std::string_view::npos) end = index.size();
    std::string_view line = index.substr(start, end - start);
    start = end + 1;
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (line.empty()) continue;
    bool more = false;
    const std::string_view headword = nextField(line, more);
    if (!more || headword.empty()) continue;
    const std::string_view offsetField = nextField(line, more);
    if (!more) continue;
    const std::string_view lengthField = nextField(line, more);
    const auto offset = decodeBase64Number(offsetField);
    const auto length = decodeBase64Number(lengthField);
    if (!offset || !length) continue;
    visit(IndexLine{headword, *offset, *length});
    ++valid;
  }
  return valid;
}

std::size_t countIndexLines(std::string_view index) noexcept {
  std::size_t count = 0;
  std::size_t start = 0;
  while (start < index.size()) {
    std::size_t end = index.find('\n', start);
    if (end == std::string_view::npos) end = index.size();
    if (end > start) ++count;
    start = end + 1;
  }
  return count;
}

}  // namespace tarnwick::dictd
