// PhoneticIndexStore: the phonetic index file ("phonetic.sqlite") of one dictionary — its
// distinct headwords and one posting list per Metaphone code (fuzzy/phonetics.h). Build,
// freshness and opening: near_word_index_store.h. Headwords without a letter A–Z after folding
// have no code and get no row.
//
// near(word, limit): the headwords whose code equals the word's, without scoring: the `limit`
// lowest ids of the code's list (final and staged parts), i.e. those stored first, in source
// order. Nothing for a limit below 1 or a word without a code, without reading the file. Ids
// are fetched one at a time through one prepared statement.
//
// lookUp(word, limit): the same answer with the ids it was chosen from, so that callers who need
// it with two limits (the near-word suggestions and the sound-alike list of one dictionary) read
// the file once: lookUp(word, m).first(n) == near(word, n) for every n <= m.
//
// Threading: as NearWordIndexStore.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "dict/fuzzy_matcher.h"
#include "indexes/near_word_index_store.h"

namespace tarnwick::library {

class PhoneticIndexStore final : public NearWordIndexStore {
 public:
  static constexpr std::string_view kIndexVersion = "2";

  explicit PhoneticIndexStore(const std::filesystem::path& path,
                  sqlite::OpenMode mode = sqlite::OpenMode::readWriteCreate);
  // With another connection configuration (sqlite::Configuration::indexCheck() for checks that
  // must not wait on a busy file).
  PhoneticIndexStore(const std::filesystem::path& path, sqlite::OpenMode mode, const sqlite::Configuration& configuration);
  static std::unique_ptr<PhoneticIndexStore> inMemory();

  std::vector<std::string> near(std::string_view word, int limit);

  struct Answer {
    std::vector<std::uint32_t> ids;                              // the lowest ids of the list, ascending
    std::vector<std::pair<std::uint32_t, std::string>> rows;     // the headwords of those that have a row
    // The headwords of the `n` lowest ids, in id order.
    std::vector<std::string> first(std::size_t n) const;
  };
  Answer lookUp(std::string_view word, int limit);

 protected:
  void computeKeys(NearWordTables::Item& item) const override;

 private:
  explicit PhoneticIndexStore(sqlite::Connection connection);
};

// The phonetic file behind dict::FuzzyMatcher: opens the file for each call; any failure gives
// an empty list.
class PhoneticIndexFuzzyMatcher final : public dict::FuzzyMatcher {
 public:
  explicit PhoneticIndexFuzzyMatcher(std::filesystem::path indexURL) : indexURL_(std::move(indexURL)) {}
  std::vector<std::string> near(std::string_view word, int limit) const override;
  const std::filesystem::path& indexURL() const noexcept { return indexURL_; }

 private:
  std::filesystem::path indexURL_;
};

}  // namespace tarnwick::library
