#include "library/in_memory_headwords.h"

#include <algorithm>
#include <bit>
#include <functional>
#include <limits>
#include <string>

#include "text/fold.h"

namespace tarnwick::library {
namespace {

constexpr std::uint32_t kAbsent = 0x80000000u;  // in a text start: the id has no row

}  // namespace

std::uint64_t InMemoryHeadwords::hashOf(std::string_view folded) noexcept {
  // The standard library's byte hash, then the splitmix64 finaliser so that the top bits (the
  // bucket) are as well mixed as the low ones.
  std::uint64_t h = static_cast<std::uint64_t>(std::hash<std::string_view>{}(folded));
  h ^= h >> 30;
  h *= 0xbf58476d1ce4e5b9ULL;
  h ^= h >> 27;
  h *= 0x94d049bb133111ebULL;
  h ^= h >> 31;
  return h;
}

std::optional<InMemoryHeadwords> InMemoryHeadwords::read(sqlite::Connection& c) {
  static_assert(kMaxTextBytes < kAbsent);
  // In scan order (ascending id): id, text end in the arena, trigram count, folded hash.
  std::vector<std::uint32_t> ids;
  std::vector<std::uint32_t> ends;
  std::vector<std::uint16_t> ngrams;
  std::vector<std::uint64_t> hashes;  // 0 stands for "no folded form" (a hash of 0 is moved to 1)
  InMemoryHeadwords table;
  std::string folded;
  sqlite::Statement select = c.prepare("SELECT id, text, ngrams FROM headword");
  while (select.step()) {
    const std::int64_t id = select.int64(0);
    if (id <= 0 || id > std::numeric_limits<std::uint32_t>::max()) continue;
    if (!ids.empty() && static_cast<std::uint32_t>(id) <= ids.back()) return std::nullopt;  // not in id order
    if (ids.size() >= kMaxRows) return std::nullopt;
    const std::string_view text = select.textView(1);
    if (text.size() > kMaxTextBytes - table.text_.size()) return std::nullopt;
    table.text_.insert(table.text_.end(), text.begin(), text.end());
    const std::int64_t count = select.int64(2);
    folded.clear();
    text::foldAppend(text, folded);
    std::uint64_t h = 0;
    if (!folded.empty()) h = std::max<std::uint64_t>(hashOf(folded), 1);
    ids.push_back(static_cast<std::uint32_t>(id));
    ends.push_back(static_cast<std::uint32_t>(table.text_.size()));
    ngrams.push_back(count >= 0 && count < kNgramsNotKept ? static_cast<std::uint16_t>(count) : kNgramsNotKept);
    hashes.push_back(h);
  }
  table.text_.shrink_to_fit();
  table.rows_ = ids.size();
  // Dense by id over [first, last].
  if (!ids.empty()) {
    const std::uint64_t span = std::uint64_t{ids.back()} - ids.front() + 1;
    if (span > 2 * std::uint64_t{ids.size()} + 1024) return std::nullopt;
    table.firstId_ = ids.front();
    table.textStart_.assign(span + 1, kAbsent);
    table.ngrams_.assign(span, kNgramsNotKept);
    std::uint32_t start = 0;
    for (std::size_t i = 0; i < ids.size(); ++i) {
      const std::size_t at = ids[i] - table.firstId_;
      table.textStart_[at] = start;
      table.ngrams_[at] = ngrams[i];
      start = ends[i];
    }
    table.textStart_[span] = start;  // the end of the last row's text
    // An absent id's slot tells where the next text starts: fill backwards.
    for (std::size_t at = span; at-- > 0;) {
      if (table.textStart_[at] == kAbsent) table.textStart_[at] = kAbsent | (table.textStart_[at + 1] & ~kAbsent);
    }
  }
  // The hashes: about four rows per bucket, at least 16 buckets; a counting sort by bucket keeps
  // the ascending ids within each bucket.
  std::size_t hashedRows = 0;
  for (const std::uint64_t h : hashes) hashedRows += h != 0 ? 1 : 0;
  const std::size_t wanted = std::max<std::size_t>(hashedRows / 4, 16);
  table.bucketBits_ = static_cast<unsigned>(std::bit_width(std::bit_ceil(wanted)) - 1);
  const unsigned shift = 64 - table.bucketBits_;
  const std::size_t buckets = std::size_t{1} << table.bucketBits_;
  table.bucketStart_.assign(buckets + 1, 0);
  for (const std::uint64_t h : hashes) {
    if (h != 0) ++table.bucketStart_[(h >> shift) + 1];
  }
  for (std::size_t b = 0; b < buckets; ++b) table.bucketStart_[b + 1] += table.bucketStart_[b];
  table.hashed_.resize(hashedRows);
  std::vector<std::uint32_t> next(table.bucketStart_.begin(), table.bucketStart_.end() - 1);
  for (std::size_t i = 0; i < hashes.size(); ++i) {
    const std::uint64_t h = hashes[i];
    if (h != 0) table.hashed_[next[h >> shift]++] = Hashed{static_cast<std::uint32_t>(h), ids[i]};
  }
  return table;
}

std::optional<InMemoryHeadwords::Row> InMemoryHeadwords::row(std::uint32_t id) const noexcept {
  if (id < firstId_ || ngrams_.empty()) return std::nullopt;
  const std::size_t at = id - firstId_;
  if (at >= ngrams_.size() || (textStart_[at] & kAbsent) != 0) return std::nullopt;
  const std::uint32_t begin = textStart_[at];
  const std::uint32_t end = textStart_[at + 1] & ~kAbsent;
  const std::uint16_t count = ngrams_[at];
  return Row{std::string_view(text_.data() + begin, end - begin), count == kNgramsNotKept ? -1 : std::int64_t{count}};
}

void InMemoryHeadwords::candidateIds(std::string_view folded, std::vector<std::uint32_t>& out) const {
  if (bucketStart_.empty() || folded.empty()) return;
  const std::uint64_t h = std::max<std::uint64_t>(hashOf(folded), 1);
  const std::size_t bucket = h >> (64 - bucketBits_);
  const auto low = static_cast<std::uint32_t>(h);
  for (std::uint32_t i = bucketStart_[bucket]; i < bucketStart_[bucket + 1]; ++i) {
    if (hashed_[i].low == low) out.push_back(hashed_[i].id);
  }
}

std::size_t InMemoryHeadwords::memoryBytes() const noexcept {
  return text_.capacity() + textStart_.capacity() * sizeof(std::uint32_t) + ngrams_.capacity() * sizeof(std::uint16_t) +
         hashed_.capacity() * sizeof(Hashed) + bucketStart_.capacity() * sizeof(std::uint32_t);
}

}  // namespace tarnwick::library
