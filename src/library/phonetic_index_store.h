// PhoneticIndexStore: the phonetic index file ("phonetic.sqlite") of one dictionary — its
// distinct headwords and one posting list per Metaphone code (fuzzy/phonetics.h). Build,
// freshness and opening: near_word_index_store.h. Headwords without a letter A–Z after folding
// have no code and get no row.
//
// near(word, limit): the headwords whose code equals the word's, without scoring: the `limit`
// lowest ids of the code's list (final and staged parts), i.e. those stored first, in source
// order. Nothing for a limit below 1 or a word without a code, without reading the file. Ids
// are fetched 900 per statement.
//
// Threading: as NearWordIndexStore.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "dict/fuzzy_matcher.h"
#include "library/near_word_index_store.h"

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
