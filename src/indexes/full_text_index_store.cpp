#include "indexes/full_text_index_store.h"

#include <unicode/uchar.h>

#include <algorithm>
#include <unordered_map>
#include <unordered_set>

#include "dict/open_context.h"
#include "text/fold.h"
#include "text/unicode.h"

namespace tarnwick::library {
namespace {

constexpr const char* kSchema =
    "CREATE VIRTUAL TABLE article USING fts5(body, tokenize = \"porter unicode61 categories 'L* N* Co M*'\", "
    "content = '', detail = full);\n"
    "CREATE TABLE doc (id INTEGER PRIMARY KEY, headword TEXT NOT NULL);\n"
    "CREATE TABLE meta (key TEXT PRIMARY KEY, value TEXT NOT NULL);\n";

constexpr std::string_view kObjects[] = {"article", "doc", "meta"};

const sqlite::SchemaRecord& expectedSchemaRecord() {
  static const sqlite::SchemaRecord record = sqlite::schemaRecordOf(kSchema, kObjects);
  return record;
}

std::vector<sqlite::Migration> migrations() {
  return {sqlite::Migration{"v1_initial", [](sqlite::Connection& c) { c.execute(kSchema); }}};
}

// A character that the tokenizer keeps inside a token: letters, numbers, private use, marks.
bool isTokenCharacter(char32_t cp) {
  const auto mask = static_cast<std::uint32_t>(U_GET_GC_MASK(static_cast<UChar32>(cp)));
  return (mask & (U_GC_L_MASK | U_GC_N_MASK | U_GC_CO_MASK | U_GC_M_MASK)) != 0;
}

char32_t firstCodePoint(std::string_view cluster) {
  const std::u32string cps = text::toCodePoints(cluster.substr(0, std::min<std::size_t>(cluster.size(), 4)));
  return cps.empty() ? U'\0' : cps.front();
}

// One headword of a batch with its article texts, fetched before the batch's transaction.
struct ArticleItem {
  std::string headword;
  bool first = false;  // its folded form was met here for the first time in this build
  std::vector<std::string> texts;
};

constexpr std::size_t kItemsPerTask = 8;

}  // namespace

FullTextIndexStore::FullTextIndexStore(const std::filesystem::path& path, sqlite::OpenMode mode)
    : FullTextIndexStore(path, mode, sqlite::Configuration::indexStore()) {}

FullTextIndexStore::FullTextIndexStore(const std::filesystem::path& path, sqlite::OpenMode mode,
                                       const sqlite::Configuration& configuration)
    : path_(path), database_(path, configuration, mode) {
  database_.migrateWhenCreating(migrations(), mode);
  checkSchema();
}

FullTextIndexStore::FullTextIndexStore(sqlite::Connection connection) : database_(std::move(connection)) {
  database_.migrate(migrations());
  checkSchema();
}

std::unique_ptr<FullTextIndexStore> FullTextIndexStore::inMemory() {
  return std::unique_ptr<FullTextIndexStore>(new FullTextIndexStore(sqlite::Connection::inMemory()));
}

void FullTextIndexStore::checkSchema() {
  const sqlite::SchemaRecord found =
      database_.read([](sqlite::Connection& c) { return sqlite::readSchemaRecord(c, kObjects); });
  if (found != expectedSchemaRecord()) {
    throw base::Error(base::ErrorCategory::malformed, "the index file has another schema", {path_, {}, {}});
  }
}

void FullTextIndexStore::build(const std::vector<std::string>& headwords, const Bodies& bodies,
                               const std::optional<std::filesystem::path>& sourceURL,
                               const std::optional<std::string>& format, const std::optional<std::string>& title,
                               const IndexBuildToken& token, int batchSize, const ProgressReport& onProgress,
                               runtime::TaskPool* pool) {
  CheckpointedIndexBuild build(database_, std::string(kIndexVersion), batchSize);
  build.setPreparePool(pool);
  build.setRowMarkQuery("SELECT coalesce(max(id), 0) FROM doc");
  build.setItemsDigest(itemsDigest(headwords));
  const std::optional<std::int64_t> resume = build.resumeOffset(sourceURL);
  std::unordered_set<std::string> seen;
  if (!resume) {
    database_.write([](sqlite::Connection& c) {
      c.execute("INSERT INTO article(article) VALUES('delete-all'); DELETE FROM doc");
    });
  }
  const std::int64_t offset = resume.value_or(0);
  // Fewer, larger merges while batches come in (each batch is one small segment; merging them
  // four at a time rewrote every byte about six times); one merge into a single segment in the
  // final transaction, so that searches read one segment per term.
  database_.write([](sqlite::Connection& c) { c.execute("INSERT INTO article(article, rank) VALUES('automerge', 16)"); });
  build.setFinishStep([](sqlite::Connection& c) { c.execute("INSERT INTO article(article) VALUES('optimize')"); });
  // The folded forms of the headwords before the checkpoint (indexed, or found empty).
  const std::size_t skipped = static_cast<std::size_t>(std::min<std::int64_t>(offset, static_cast<std::int64_t>(headwords.size())));
  for (std::size_t i = 0; i < skipped; ++i) {
    std::string folded = text::fold(headwords[i]);
    if (!folded.empty()) seen.insert(std::move(folded));
  }
  if (format) setMeta(MetaKey::format, *format);
  if (title) setMeta(MetaKey::title, *title);
  auto fetch = [&bodies](ArticleItem& item) {
    if (item.first) item.texts = bodies(item.headword);
  };
  build.run<ArticleItem>(
      [&](const std::function<void(ArticleItem&&)>& sink) {
        std::size_t position = 0;
        for (const std::string& headword : headwords) {
          ArticleItem item{headword, false, {}};
          if (position++ >= skipped) {
            // Decided here, in order, so that the pool only fetches.
            std::string folded = text::fold(headword);
            item.first = !folded.empty() && seen.insert(std::move(folded)).second;
          }
          sink(std::move(item));
        }
      },
      static_cast<std::int64_t>(headwords.size()), offset, sourceURL, token, onProgress,
      [](std::vector<ArticleItem>& batch, sqlite::Connection& c) {
        sqlite::Statement insertDoc = c.prepare("INSERT INTO doc(headword) VALUES (?)");
        sqlite::Statement insertArticle = c.prepare("INSERT INTO article(rowid, body) VALUES (?, ?)");
        for (const ArticleItem& item : batch) {
          for (const std::string& body : item.texts) {
            const std::string_view trimmed = text::trim(body);
            if (trimmed.empty()) continue;
            insertDoc.bindTextUncopied(1, item.headword);
            insertDoc.run();
            insertDoc.reset();
            insertArticle.bind(1, c.lastInsertRowid()).bindTextUncopied(2, trimmed);
            insertArticle.run();
            insertArticle.reset();
          }
        }
      },
      CheckpointedIndexBuild::preparingEach<ArticleItem>(pool, kItemsPerTask, fetch));
}

void FullTextIndexStore::build(const std::vector<std::pair<std::string, std::string>>& entries,
                               const std::optional<std::filesystem::path>& sourceURL,
                               const std::optional<std::string>& format, const std::optional<std::string>& title,
                               const ProgressReport& onProgress) {
  std::vector<std::string> order;
  std::unordered_map<std::string, std::vector<std::string>> grouped;
  for (const auto& [headword, body] : entries) {
    auto [it, inserted] = grouped.try_emplace(headword);
    if (inserted) order.push_back(headword);
    it->second.push_back(body);
  }
  const IndexBuildToken token;
  build(
      order,
      [&grouped](const std::string& headword) {
        const auto it = grouped.find(headword);
        return it == grouped.end() ? std::vector<std::string>() : it->second;
      },
      sourceURL, format, title, token, 500, onProgress);
}

std::string FullTextIndexStore::ftsMatch(std::string_view query) {
  const std::string lowered = text::toLower(query);
  std::string match;
  std::string term;
  // Each term once: FTS5 reads a term's whole position list once per occurrence in the query,
  // so "a" typed a thousand times cost minutes over large dictionaries.
  std::unordered_set<std::string> seen;
  auto flush = [&] {
    if (term.empty()) return;
    if (seen.size() < kMaxQueryTerms && seen.insert(term).second) {
      if (!match.empty()) match += ' ';
      match += '"';
      match += term;
      match += '"';
    }
    term.clear();
  };
  text::forEachGrapheme(lowered, [&](std::string_view cluster) {
    if (isTokenCharacter(firstCodePoint(cluster))) {
      term += cluster;
    } else {
      flush();
    }
    return seen.size() < kMaxQueryTerms || !term.empty();
  });
  flush();
  return match;
}

FullTextIndexStore::Ranking FullTextIndexStore::rank(std::string_view query, int limit) {
  if (limit <= 0) return {};
  const std::string match = ftsMatch(query);
  if (match.empty()) return {};
  return database_.read([&](sqlite::Connection& c) {
    // Every matching article with its rank, grouped here by headword: SQLite's GROUP BY sorts
    // the headword texts of every match into a temporary tree, which took longer than ranking
    // them (a word in nearly every article of GCIDE: 0.65 s against 0.24 s). A headword's
    // articles have neighbouring row ids, so its rows come one after another and most rows
    // need no look-up in the map.
    sqlite::Statement select = c.prepare(
        "SELECT doc.headword, bm25(article) FROM article JOIN doc ON doc.id = article.rowid WHERE article MATCH ?");
    select.bindText(1, match);
    std::vector<Hit> headwords;  // in the order first met, which is the file's order
    std::unordered_map<std::string, std::size_t> slots;
    std::size_t current = 0;
    while (select.step()) {
      const std::string_view headword = select.textView(0);
      const double rank = select.real(1);
      if (headwords.empty() || headwords[current].headword != headword) {
        const auto [at, added] = slots.try_emplace(std::string(headword), headwords.size());
        if (added) headwords.push_back(Hit{at->first, rank});
        current = at->second;
      }
      headwords[current].rank = std::min(headwords[current].rank, rank);
    }
    // Best first; ties keep the file's order.
    std::vector<std::size_t> order(headwords.size());
    for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
    const std::size_t kept = std::min(order.size(), static_cast<std::size_t>(limit));
    std::partial_sort(order.begin(), order.begin() + static_cast<std::ptrdiff_t>(kept), order.end(),
                      [&](std::size_t a, std::size_t b) {
                        return headwords[a].rank != headwords[b].rank ? headwords[a].rank < headwords[b].rank : a < b;
                      });
    Ranking ranking;
    ranking.total = static_cast<std::int64_t>(headwords.size());
    for (std::size_t i = 0; i < kept; ++i) ranking.hits.push_back(std::move(headwords[order[i]]));
    return ranking;
  });
}

std::vector<FullTextIndexStore::Hit> FullTextIndexStore::search(std::string_view query, int limit) {
  return rank(query, limit).hits;
}

std::int64_t FullTextIndexStore::headwordCount() {
  return database_.read([](sqlite::Connection& c) {
    sqlite::Statement select = c.prepare("SELECT count(*) FROM doc");
    return select.step() ? select.int64(0) : std::int64_t{0};
  });
}

bool FullTextIndexStore::isFresh(const std::optional<std::filesystem::path>& source) {
  return CheckpointedIndexBuild(database_, std::string(kIndexVersion)).isFreshFor(source, path_);
}

bool FullTextIndexStore::isComplete() {
  return CheckpointedIndexBuild(database_, std::string(kIndexVersion)).isComplete(std::nullopt);
}

std::optional<std::string> FullTextIndexStore::meta(std::string_view key) {
  return database_.read([&](sqlite::Connection& c) { return readMeta(c, key); });
}

void FullTextIndexStore::setMeta(std::string_view key, std::string_view value) {
  database_.write([&](sqlite::Connection& c) { writeMeta(c, key, value); });
}

std::optional<std::string> FullTextIndexStore::metaFormat() {
  try {
    return meta(MetaKey::format);
  } catch (...) {
    return std::nullopt;
  }
}

std::optional<std::string> FullTextIndexStore::metaTitle() {
  try {
    return meta(MetaKey::title);
  } catch (...) {
    return std::nullopt;
  }
}

}  // namespace tarnwick::library
