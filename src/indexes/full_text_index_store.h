// FullTextIndexStore: the full-text index file ("fulltext.sqlite") of one dictionary — the plain
// text of every article in an FTS5 table, each row tied to the headword it was found under.
//
// Schema (migration "v1_initial"):
//   article  FTS5, one column `body`, contentless (content=''), detail=full, tokenizer
//            "porter unicode61 categories 'L* N* Co M*'" (remove_diacritics 1)
//   doc      (id INTEGER PRIMARY KEY, headword TEXT NOT NULL): the row id of an article row
//   meta     (key TEXT PRIMARY KEY, value TEXT NOT NULL)
// detail=full keeps token positions: bm25 then sees how often a term occurs in an article (with
// less detail every matching row ranks alike) and quoted terms that the tokenizer splits into
// several tokens still match as phrases. The token characters include the combining marks, so
// Devanagari, Sinhala or Thai words with vowel signs and viramas stay one token instead of
// falling apart at every mark.
//
// Build (index version "2"; items are headwords): resume or clear as every index store does;
// write "format" and "title" when given; one transaction per batch. For each headword whose
// folded form has not been met before in this build, each of its article texts (trimmed;
// empty ones skipped) gets one doc row and one article row. Headwords that fold alike reach
// the same articles through the source's look-up, so only the first of them indexes them: each
// article is indexed once. The texts of a batch are fetched before its transaction (on `pool`,
// in parallel, when one is given).
//
// rank(query, limit): the query becomes quoted terms only (ftsMatch), so no user text is ever
// read as an FTS5 operator or column filter; the headwords whose articles match come ordered by
// the bm25 rank of their best article (smaller is better), each once, at most `limit`, with the
// number of headwords that match in all (a headword's look-up shows all its articles, so one
// hit per headword is what a reader sees). search(query, limit) is rank's list alone. An empty
// match or a limit below 1 reads nothing. bm25 depends on the index's own collection: ranks of
// two files do not compare.
//
// Threading: one serialised connection; any thread may call any member.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "indexes/checkpointed_build.h"
#include "indexes/index_build.h"
#include "indexes/sqlite_database.h"
#include "runtime/task_pool.h"

namespace tarnwick::library {

class FullTextIndexStore {
 public:
  static constexpr std::string_view kIndexVersion = "2";

  struct Hit {
    std::string headword;
    double rank = 0;
  };

  // The article texts of one headword, in the source's order. Called from the build's thread,
  // or from pool threads at once when a pool is given.
  using Bodies = std::function<std::vector<std::string>(const std::string& headword)>;

  explicit FullTextIndexStore(const std::filesystem::path& path,
                              sqlite::OpenMode mode = sqlite::OpenMode::readWriteCreate);
  // With another connection configuration (sqlite::Configuration::indexCheck() for checks that
  // must not wait on a busy file).
  FullTextIndexStore(const std::filesystem::path& path, sqlite::OpenMode mode,
                     const sqlite::Configuration& configuration);
  static std::unique_ptr<FullTextIndexStore> inMemory();

  void build(const std::vector<std::string>& headwords, const Bodies& bodies,
             const std::optional<std::filesystem::path>& sourceURL, const std::optional<std::string>& format,
             const std::optional<std::string>& title, const IndexBuildToken& token, int batchSize,
             const ProgressReport& onProgress, runtime::TaskPool* pool = nullptr);
  // (headword, body) pairs grouped by headword in first-seen order; batches of 500.
  void build(const std::vector<std::pair<std::string, std::string>>& entries,
             const std::optional<std::filesystem::path>& sourceURL, const std::optional<std::string>& format,
             const std::optional<std::string>& title, const ProgressReport& onProgress);

  // The most distinct terms a query keeps (the first ones typed). Terms are all required, so an
  // article must hold every one: past a dozen words hardly any article matches, while each term
  // costs one read of its whole position list (a common word's list spans most articles). 32
  // keeps any real search whole and bounds a pasted paragraph to 32 list reads per dictionary.
  static constexpr std::size_t kMaxQueryTerms = 32;

  struct Ranking {
    std::vector<Hit> hits;   // distinct headwords, best first
    std::int64_t total = 0;  // headwords that match, the ones past `limit` too
  };
  Ranking rank(std::string_view query, int limit);
  std::vector<Hit> search(std::string_view query, int limit);
  // Lower-cased terms (runs of letters, numbers and marks by user-perceived character), each
  // between double quotes, joined by spaces; "" when there is no term. A repeated term is kept
  // once, and only the first kMaxQueryTerms distinct terms are kept.
  static std::string ftsMatch(std::string_view query);

  std::int64_t headwordCount();
  bool isFresh(const std::optional<std::filesystem::path>& source);
  // The file was written by today's build rules and its build's final transaction marked it
  // complete (whatever its source): a search reads nothing else. Never throws.
  bool isComplete();
  std::optional<std::string> meta(std::string_view key);
  void setMeta(std::string_view key, std::string_view value);
  std::optional<std::string> metaFormat();
  std::optional<std::string> metaTitle();

  sqlite::Database& database() noexcept { return database_; }
  const std::filesystem::path& path() const noexcept { return path_; }

 private:
  explicit FullTextIndexStore(sqlite::Connection connection);
  void checkSchema();

  std::filesystem::path path_;
  sqlite::Database database_;
};

}  // namespace tarnwick::library
