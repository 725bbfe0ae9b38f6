/*
 * Finds headwords that sound like a given word by way of stored posting lists. A headword is filed
 * under its Metaphone code, and a query word is coded by the same function, so equal codes meet in
 * one list. near() goes through lookUp(), which gathers the ids and then fetches their texts
 * inside one database read, and Answer::first() cuts that result to the count asked for. The
 * matcher at the end opens a store per call and swallows its exceptions.
 */
#include "indexes/phonetic_index_store.h"

#include <algorithm>

#include "fuzzy/phonetics.h"
#include "indexes/posting_list.h"

namespace tarnwick::library {
PhoneticIndexStore::PhoneticIndexStore(const std::filesystem::path& path, sqlite::OpenMode mode)
    : PhoneticIndexStore(path, mode, sqlite::Configuration::indexStore()) {}

PhoneticIndexStore::PhoneticIndexStore(const std::filesystem::path& path, sqlite::OpenMode mode,
                                     const sqlite::Configuration& configuration)
    : NearWordIndexStore(path, mode, configuration, NearWordTables::Kind::phonetic, kIndexVersion) {}

PhoneticIndexStore::PhoneticIndexStore(sqlite::Connection connection)
    : NearWordIndexStore(std::move(connection), NearWordTables::Kind::phonetic, kIndexVersion) {}

std::unique_ptr<PhoneticIndexStore> PhoneticIndexStore::inMemory() {
  return std::unique_ptr<PhoneticIndexStore>(new PhoneticIndexStore(sqlite::Connection::inMemory()));
}

void PhoneticIndexStore::computeKeys(NearWordTables::Item& item) const {
  std::string code = fuzzy::Phonetics::metaphone(item.headword);
  if (!code.empty()) item.keys.push_back(std::move(code));
}

std::vector<std::string> PhoneticIndexStore::Answer::first(std::size_t n) const {
  std::vector<std::string> texts;
  if (n == 0 || ids.empty()) return texts;
  // The cut goes by id, not by number of rows, because an id may have no row. With ids 2, 5, 9,
  // rows for 2 and 9 only, and n = 2, last is 5 and just the text of 2 is returned, as a look-up
  // with limit 2 would give.
  const std::uint32_t last = ids[std::min(n, ids.size()) - 1];
  for (const auto& [id, text] : rows) {
    if (id > last) break;
    texts.push_back(text);
  }
  return texts;
}

std::vector<std::string> PhoneticIndexStore::near(std::string_view word, int limit) {
  if (limit <= 0) return {};
  return lookUp(word, limit).first(static_cast<std::size_t>(limit));
}

PhoneticIndexStore::Answer PhoneticIndexStore::lookUp(std::string_view word, int limit) {
  if (limit <= 0) return {};
  const std::string code = fuzzy::Phonetics::metaphone(word);
  if (code.empty()) return {};
  return database().read([&](sqlite::Connection& c) {
    Answer answer;
    std::vector<std::uint32_t>& ids = answer.ids;
    NearWordTables::forEachList(c, kind(), std::span<const std::string>(&code, 1),
                                [&](std::span<const std::uint8_t> blob) {
                                  const std::vector<std::uint32_t> part = PostingList::decode(blob);
                                  ids.insert(ids.end(), part.begin(), part.end());
                                });
    // Final list then staged parts: ascending already, unless parts are staged or the file was
    // changed outside.
    if (!std::is_sorted(ids.begin(), ids.end())) std::sort(ids.begin(), ids.end());
    // Repeats go before the cut, so they use up no place under the limit: 3, 3, 7 with limit 2
    // keeps 3 and 7. unique() drops only neighbours, hence the sort above.
    ids.erase(std::unique(ids.begin(), ids.end()), ids.end());
    if (ids.size() > static_cast<std::size_t>(limit)) ids.resize(static_cast<std::size_t>(limit));
    sqlite::Statement select = c.prepare("SELECT text FROM headword WHERE id = ?");
    for (const std::uint32_t id : ids) {
      // SQLite refuses to bind to a statement that has been stepped and not reset.
      select.reset();
      select.bind(1, static_cast<std::int64_t>(id));
      if (select.step()) answer.rows.emplace_back(id, select.text(0));
    }
    // Source order: ids ascending.
    return answer;
  });
}

std::vector<std::string> PhoneticIndexFuzzyMatcher::near(std::string_view word, int limit) const {
  try {
    PhoneticIndexStore store(indexURL_);
    return store.near(word, limit);
  } catch (...) {
    return {};
  }
}

}  // namespace tarnwick::library
