// InMemoryHeadwords: the `headword` table of a trigram file (id, text, ngrams) held in memory,
// read with one sequential scan, with a compact table of 64-bit hashes of every row's folded
// text: the rows a near-word look-up reads by id (hundreds per look-up) and the answer to "which
// row may hold this folded form" come from memory instead of one b-tree seek each.
//
// A hash hit is only a candidate: two folded forms may share a hash (32 bits of it are kept per
// row beside the bucket its top bits choose), so the caller compares the row's folded text. A
// folded form the table holds is never missed.
//
// Layout, about 29 bytes per headword (a 380,000-headword file: about 12 MB): the texts in one
// byte arena with a 4-byte start per id, a 2-byte trigram count per id (a larger count is read
// as absent: the caller then asks the file), and the hashes sorted by bucket (the hash's top
// bits), 8 bytes each (the hash's low 32 bits and the id), with one 4-byte start per bucket of
// about four rows.
//
// Hostile files: ids are kept in one dense range from the lowest to the highest id; a table whose
// ids spread over more than twice its rows (plus 1024), that has more than kMaxRows rows or more
// than kMaxTextBytes of text is not read into memory at all (read() gives nothing and the caller
// keeps to the file). Rows whose id is not in 1..2^32-1 are left out (no posting list can name
// them); a row whose text folds to nothing is kept but has no hash.
//
// Threading: immutable once read; read() is a function of an open connection inside the
// caller's transaction.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "library/sqlite_database.h"

namespace tarnwick::library {

class InMemoryHeadwords {
 public:
  static constexpr std::size_t kMaxRows = std::size_t{1} << 22;
  static constexpr std::size_t kMaxTextBytes = std::size_t{64} << 20;

  // Scans `SELECT id, text, ngrams FROM headword`; nothing when the table is out of bounds.
  static std::optional<InMemoryHeadwords> read(sqlite::Connection& c);

  struct Row {
    std::string_view text;
    std::int64_t ngrams = 0;  // -1: not kept (ask the file)
  };
  // The row of `id`, if the table has one. Valid while this object lives.
  std::optional<Row> row(std::uint32_t id) const noexcept;

  // Appends the ids whose folded text may be `folded` (ascending within the call).
  void candidateIds(std::string_view folded, std::vector<std::uint32_t>& out) const;

  std::size_t rows() const noexcept { return rows_; }
  // Bytes held.
  std::size_t memoryBytes() const noexcept;

  static std::uint64_t hashOf(std::string_view folded) noexcept;

 private:
  static constexpr std::uint32_t kNoRow = 0xffffffffu;
  static constexpr std::uint16_t kNgramsNotKept = 0xffffu;
  struct Hashed {
    std::uint32_t low = 0;  // the hash's low 32 bits
    std::uint32_t id = 0;
  };

  std::size_t rows_ = 0;
  std::uint32_t firstId_ = 0;
  std::vector<char> text_;
  std::vector<std::uint32_t> textStart_;  // per id - firstId_, plus one end; kNoRow: no row
  std::vector<std::uint16_t> ngrams_;     // per id - firstId_
  std::vector<Hashed> hashed_;
  std::vector<std::uint32_t> bucketStart_;  // bucket b: hashed_[bucketStart_[b], bucketStart_[b + 1])
  unsigned bucketBits_ = 0;
};

}  // namespace tarnwick::library
