/*
 * Loads a dictd index into memory and splits it into entries. readIndexBytes tries the named file
 * as gzip, then as plain bytes, then the two compressed fallbacks, and keeps the error that best
 * explains a failure. parseIndex walks the resulting text line by line, cutting fields at tabs and
 * decoding the two numbers through a digit table. The headwords it hands out are views into that
 * text, so the buffer must outlive any use of them.
 */
#include "formats/dictd/dictd_index.h"

#include <algorithm>
#include <array>
#include <limits>
#include <string>

#include "base/error.h"
#include "base/regular_file.h"
#include "codec/data_store.h"
#include "codec/gzip.h"
#include "codec/gzip_member.h"

namespace tarnwick::dictd {

namespace {

// Bytes that are not digits hold -1, because 0 is a real digit value ('A').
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
    // An error already stored is kept, so the first one met is the one reported.
    if (failure != nullptr && !*failure) *failure = std::current_exception();
    return std::nullopt;
  }
}

// A gzip file at `path` inflated in steps, under the bound of what its member consumes (a bomb
// is refused within its first megabytes, never held): nothing when the file is not gzip; an
// empty result (and `failure`) when it cannot be opened or inflated.
std::optional<std::optional<codec::Bytes>> inflatedIndex(const std::filesystem::path& path,
                                                         std::exception_ptr* failure, const std::stop_token& stop) {
  try {
    const auto source = codec::FileByteSource::open(path);
    std::uint8_t magic[2] = {0, 0};
    // A file shorter than the two magic bytes, an empty one included, counts as not gzip and is
    // left to the plain read.
    if (source->size() < sizeof magic || !source->readAt(0, magic) ||
        !codec::Gzip::hasMagic(codec::ByteView(magic, sizeof magic))) {
      return std::nullopt;
    }
    codec::GzipMemberLimits limits;
    // The smaller bound wins: the fixed index limit, or what a file of this compressed size may
    // plausibly hold.
    limits.maxOutput = std::min(kMaxIndexBytes, codec::Gzip::plausibleTextSize(source->size(), codec::kMaxIndexRatio));
    limits.ratio = codec::kMaxIndexRatio;
    limits.stop = stop;
    return std::optional<codec::Bytes>(codec::Gzip::inflateMember(*source, limits).kept);
  } catch (const base::Error&) {
    if (failure != nullptr) *failure = std::current_exception();
    // An engaged outer optional around an empty inner one. A bare std::nullopt here would mean
    // "not gzip" and send the caller on to a plain read of a broken file.
    return std::optional<codec::Bytes>();
  }
}

// Cuts the text before the next tab off rest. more tells whether a tab was found, which separates
// a last field from one followed by an empty field: "a\tb" gives "a" with more true, then "b" with
// more false.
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
    // The size test must come before the look-up: the table covers only bytes below 128, and the
    // unsigned conversion keeps higher bytes from becoming negative indexes.
    if (c >= kDigits.size() || kDigits[c] < 0) return std::nullopt;
    const int digit = kDigits[c];
    // Tested before multiplying, since signed overflow is undefined. For "Cf" the digits are 2 and
    // 31, so value goes from 2 to 2 * 64 + 31 = 159.
    if (value > (std::numeric_limits<std::int64_t>::max() - digit) / 64) return std::nullopt;
    value = value * 64 + digit;
  }
  return value;
}

std::optional<codec::Bytes> readIndexBytes(const std::filesystem::path& indexURL, std::exception_ptr* failure,
                                           bool* plain, const std::stop_token& stop) {
  if (plain != nullptr) *plain = false;
  // An engaged result means the file was gzip or could not be opened or inflated; in the failing
  // case the plain read is skipped and the fallbacks follow.
  if (const auto gzip = inflatedIndex(indexURL, failure, stop)) {
    if (*gzip) return std::move(**gzip);
  } else if (auto bytes = readWhole(indexURL, failure)) {
    if (plain != nullptr) *plain = true;
    return bytes;
  }
  // A cancellation ends the search here; trying the fallbacks would go on working after the caller
  // asked to stop.
  if (failure != nullptr && base::categoryOf(*failure) == base::ErrorCategory::cancelled) return std::nullopt;
  std::filesystem::path base = indexURL;
  // Drops only the last extension: "eng-deu.index" becomes "eng-deu", and the loop then tries
  // "eng-deu.index.gz".
  base.replace_extension();
  for (const char* extension : {".index.gz", ".index.dz"}) {
    // A fallback that is there but cannot be used says why in place of the index's absence.
    std::exception_ptr fallbackFailure;
    const auto gzip = inflatedIndex(base.string() + extension, &fallbackFailure, stop);
    if (gzip && *gzip) return std::move(**gzip);
    if (failure == nullptr || !fallbackFailure) continue;
    const base::ErrorCategory category = base::categoryOf(fallbackFailure);
    // An absent fallback says nothing new, so the index file's own error stays.
    if (category == base::ErrorCategory::notFound) continue;
    if (category == base::ErrorCategory::cancelled) {
      *failure = fallbackFailure;
      return std::nullopt;
    }
    // The new error names the fallback rather than the index and keeps the original as its cause.
    // The loop goes on, so a later fallback can still succeed, or replace this error with its own.
    const std::string file = base.string() + extension;
    std::string reason;
    try {
      std::rethrow_exception(fallbackFailure);
    } catch (const std::exception& e) {
      reason = e.what();
    }
    *failure = std::make_exception_ptr(
        base::Error(category, file + ": " + reason, base::Error::Details{file, std::nullopt, fallbackFailure}));
  }
  return std::nullopt;
}

std::size_t parseIndex(std::string_view index, const std::function<void(const IndexLine&)>& visit) {
  std::size_t valid = 0;
  std::size_t start = 0;
  while (start < index.size()) {
    std::size_t end = index.find('\n', start);
    // A last line without a line feed still counts.
    if (end == std::string_view::npos) end = index.size();
    std::string_view line = index.substr(start, end - start);
    start = end + 1;
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (line.empty()) continue;
    bool more = false;
    const std::string_view headword = nextField(line, more);
    if (!more || headword.empty()) continue;
    const std::string_view offsetField = nextField(line, more);
    // The offset must be followed by a tab, while the length may end the line, so more is not
    // tested after it. "cat\tBA\tF" is visited as cat, offset 64, length 5.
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

// An upper bound for what parseIndex returns, found without decoding: "a\n\nb" gives 2, and a line
// holding only a CR is counted here though parseIndex skips it.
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
