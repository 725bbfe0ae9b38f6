/*
 * Finds headwords that sound like a given word by comparing Metaphone codes. computeKeys supplies
 * the code under which the base class files each headword, and near computes the same code for the
 * query, gathers the ids listed under it and fetches their texts. PhoneticIndexFuzzyMatcher wraps
 * this for callers that want a plain list, opening a store for each call.
 */
#include "library/phonetic_index_store.h"

#include <algorithm>

#include "fuzzy/phonetics.h"
#include "library/posting_list.h"

namespace tarnwick::library {
namespace {

// Keeps the IN list below SQLite's limit on bound parameters: 2000 ids go out as 900, 900 and 200.
constexpr std::size_t kRowsPerStatement = 900;

}  // namespace

PhoneticIndexStore::PhoneticIndexStore(const std::filesystem::path& path, sqlite::OpenMode mode)
    : PhoneticIndexStore(path, mode, sqlite::Configuration::indexStore()) {}

PhoneticIndexStore::PhoneticIndexStore(const std::filesystem::path& path, sqlite::OpenMode mode,
                                     const sqlite::Configuration& configuration)
    : NearWordIndexStore(path, mode, configuration, NearWordTables::Kind::phonetic, kIndexVersion) {}

PhoneticIndexStore::PhoneticIndexStore(sqlite::Connection connection)
    : NearWordIndexStore(std::move(connection), NearWordTables::Kind::phonetic, kIndexVersion) {}

std::unique_ptr<PhoneticIndexStore> PhoneticIndexStore::inMemory() {
  // The constructor used here is private, which std::make_unique could not reach.
  return std::unique_ptr<PhoneticIndexStore>(new PhoneticIndexStore(sqlite::Connection::inMemory()));
}

// The code must be derived just as near derives it, or lookups would miss the stored lists.
void PhoneticIndexStore::computeKeys(NearWordTables::Item& item) const {
  std::string code = fuzzy::Phonetics::metaphone(item.headword);
  if (!code.empty()) item.keys.push_back(std::move(code));
}

std::vector<std::string> PhoneticIndexStore::near(std::string_view word, int limit) {
  if (limit <= 0) return {};
  const std::string code = fuzzy::Phonetics::metaphone(word);
  if (code.empty()) return {};
  return database().read([&](sqlite::Connection& c) {
    std::vector<std::uint32_t> ids;
    NearWordTables::forEachList(c, kind(), std::span<const std::string>(&code, 1),
                                [&](std::span<const std::uint8_t> blob) {
                                  const std::vector<std::uint32_t> part = PostingList::decode(blob);
                                  ids.insert(ids.end(), part.begin(), part.end());
                                });
    // The lists can overlap and are not ordered among themselves, so sorting and removing
    // duplicates must come before the cut. Lists {4, 9} and {2, 4} with a limit of 2 give {2, 4}.
    std::sort(ids.begin(), ids.end());
    ids.erase(std::unique(ids.begin(), ids.end()), ids.end());
    if (ids.size() > static_cast<std::size_t>(limit)) ids.resize(static_cast<std::size_t>(limit));
    std::vector<std::pair<std::int64_t, std::string>> rows;
    for (std::size_t start = 0; start < ids.size(); start += kRowsPerStatement) {
      const std::size_t n = std::min(kRowsPerStatement, ids.size() - start);
      sqlite::Statement select =
          c.prepare("SELECT id, text FROM headword WHERE id IN (" + NearWordTables::placeholders(n) + ")");
      // SQLite numbers parameters from 1, and n matches the number of placeholders prepared above.
      for (std::size_t i = 0; i < n; ++i) select.bind(static_cast<int>(i + 1), static_cast<std::int64_t>(ids[start + i]));
      while (select.step()) rows.emplace_back(select.int64(0), select.text(1));
    }
    // Source order (ids ascending), whatever order the statements gave.
    std::sort(rows.begin(), rows.end());
    std::vector<std::string> texts;
    texts.reserve(rows.size());
    for (auto& row : rows) texts.push_back(std::move(row.second));
    return texts;
  });
}

std::vector<std::string> PhoneticIndexFuzzyMatcher::near(std::string_view word, int limit) const {
  try {
    PhoneticIndexStore store(indexURL_);
    return store.near(word, limit);
  } catch (...) {
    // An empty result can therefore mean a failure as well as no match.
    return {};
  }
}

}  // namespace tarnwick::library
