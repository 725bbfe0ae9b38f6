// Damaged index files never answer wrongly. One table over the four kinds of index file (body,
// trigram, phonetic, full text), each built from Debian's dictd "devil" dictionary: the pristine
// file is damaged by seeded random bit flips, zeroed pages and truncation at many offsets; every
// answer afterwards is the pristine one (the body: the one parsing the dictionary gives) or
// unavailable — never another article, never a silent empty answer — and a file found damaged
// is no longer fresh, and the next build makes it anew.
#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <ostream>
#include <random>
#include <string>
#include <system_error>
#include <vector>

#include "dict/dictionary_source.h"
#include "formats/dictd/dictd_dictionary.h"
#include "formats/dsl/indexed_dsl_dictionary.h"
#include "indexes/body_index_build.h"
#include "indexes/checkpointed_build.h"
#include "indexes/dictionary_index_store.h"
#include "indexes/full_text_index_store.h"
#include "indexes/index_backed_source.h"
#include "indexes/phonetic_index_store.h"
#include "indexes/trigram_index_store.h"
#include "files.h"
#include "temp_dir.h"
#include "installed.h"

namespace tarnwick::library {
namespace {

namespace fs = std::filesystem;

const fs::path kDevil = "/usr/share/dictd/devil.index";

// Devil's articles as (headword, plain text) pairs, in file order.
const std::vector<std::pair<std::string, std::string>>& devilArticles() {
  static const auto articles = [] {
    std::vector<std::pair<std::string, std::string>> out;
    const auto devil = dictd::DictdDictionary::open(kDevil);
    for (const std::string& headword : devil->allHeadwords()) {
      const auto entries = devil->lookupExact(headword);
      if (!entries.empty()) out.emplace_back(headword, entries.front().markup.plainText());
    }
    return out;
  }();
  return articles;
}

// Devil as a DSL file: one card per article, its text without DSL markup characters.
void writeDevilDsl(const fs::path& path) {
  std::string text = "#NAME \"Devil\"\n#INDEX_LANGUAGE \"English\"\n#CONTENTS_LANGUAGE \"English\"\n\n";
  for (const auto& [headword, body] : devilArticles()) {
    text += headword;
    text += "\n";
    std::string line;
    for (const char c : body) {
      if (c == '\n') {
        if (!line.empty()) text += "\t" + line + "\n";
        line.clear();
      } else if (std::string_view("[]{}\\@~#<>").find(c) == std::string_view::npos && c != '\r' && c != '\t') {
        line += c;
      }
    }
    if (!line.empty()) text += "\t" + line + "\n";
    text += "\n";
  }
  testing::writeText(path, text);
}

// Headwords spread over the dictionary and words that are none (one byte off a headword).
std::vector<std::string> askedWords() {
  std::vector<std::string> words;
  const auto& articles = devilArticles();
  for (std::size_t i = 0; i < articles.size(); i += articles.size() / 40) words.push_back(articles[i].first);
  for (const char* other : {"lovf", "womam", "zzzz", "abasemenu"}) words.emplace_back(other);
  return words;
}

// One kind of index file: how to build it at a path, and its answers to the asked words (one
// text per word; nothing for an answer given as unavailable).
struct IndexKind {
  std::string name;
  std::function<void(const fs::path& at, const fs::path& source)> build;
  std::function<std::vector<std::optional<std::string>>(const fs::path& at, const fs::path& source,
                                                        const std::vector<std::string>& words)>
      answers;
  // The answers that are right, independent of the file (the body: parsing the dictionary).
  std::function<std::vector<std::optional<std::string>>(const fs::path& source, const std::vector<std::string>& words)>
      reference;
  std::function<bool(const fs::path& at, const fs::path& source)> isFresh;
};

void PrintTo(const IndexKind& kind, std::ostream* out) { *out << kind.name; }

std::string describe(const std::vector<dict::DictionaryEntry>& entries) {
  std::string text;
  for (const auto& e : entries) {
    for (const std::string& h : e.headwords) text += h + "|";
    text += e.markup.plainText() + "\n";
  }
  return text;
}

// What a near-word or full-text store answers. A file that does not open as an index (an empty
// or foreign one) answers nothing at all, as the callers leave it out; once open, a damage error
// is an unavailable answer (the caller leaves the dictionary out, says so and marks the file),
// any other error fails the test.
template <class Store, class Ask>
std::vector<std::optional<std::string>> storeAnswers(const std::vector<std::string>& words, const fs::path& at,
                                                     Ask ask) {
  std::vector<std::optional<std::string>> out(words.size());
  std::optional<Store> store;
  try {
    store.emplace(at, sqlite::OpenMode::readOnly, sqlite::Configuration::indexCheck());
  } catch (const base::Error&) {
    return out;
  }
  for (std::size_t w = 0; w < words.size(); ++w) {
    try {
      out[w] = ask(*store, words[w]);
    } catch (const sqlite::SQLiteError& e) {
      EXPECT_TRUE(e.isDamage()) << e.what();
      markIfDamage(std::current_exception(), at);
    }
  }
  return out;
}

// The store's own freshness test on a read-only check connection; a file that does not open is
// not fresh.
template <class Store>
bool checkedFresh(const fs::path& at, const fs::path& source) {
  try {
    return Store(at, sqlite::OpenMode::readOnly, sqlite::Configuration::indexCheck()).isFresh(source);
  } catch (...) {
    return false;
  }
}

std::vector<IndexKind> kinds() {
  std::vector<IndexKind> out;
  out.push_back(IndexKind{
      "body",
      [](const fs::path& at, const fs::path& source) {
        const auto reader = dsl::IndexedDSLDictionary::open(source);
        IndexBuildToken token;
        BodyIndexBuild::performDSLBuild(at, reader->dictionary(), static_cast<std::int64_t>(reader->entryCount()), {},
                                        token, {});
      },
      [](const fs::path& at, const fs::path& source, const std::vector<std::string>& words) {
        std::vector<std::optional<std::string>> out;
        const auto indexed = openIndexBackedSource(at, source, dict::DictionaryFormat::dsl);
        for (const std::string& word : words) {
          if (!indexed) {
            out.push_back(std::nullopt);  // not usable: the dictionary is parsed instead
            continue;
          }
          const auto entries = indexed->lookupExact(word);
          bool unavailable = false;
          for (const auto& e : entries) unavailable = unavailable || e.markup.isUnavailable();
          out.push_back(unavailable ? std::nullopt : std::optional<std::string>(describe(entries)));
        }
        return out;
      },
      [](const fs::path& source, const std::vector<std::string>& words) {
        const auto parsed = dsl::IndexedDSLDictionary::open(source);
        std::vector<std::optional<std::string>> out;
        for (const std::string& word : words) out.push_back(describe(parsed->lookupExact(word)));
        return out;
      },
      &checkedFresh<DictionaryIndexStore>});
  const auto nearWordKind = [](std::string name, auto store, auto ask) {
    using Store = typename decltype(store)::type;
    return IndexKind{
        std::move(name),
        [](const fs::path& at, const fs::path& source) {
          std::vector<std::string> headwords;
          for (const auto& article : devilArticles()) headwords.push_back(article.first);
          IndexBuildToken token;
          openIndexStoreForBuild<Store>(at)->build(headwords, source, std::string("dictd"), token, 500, {});
        },
        [ask](const fs::path& at, const fs::path&, const std::vector<std::string>& words) {
          return storeAnswers<Store>(words, at, ask);
        },
        nullptr,
        &checkedFresh<Store>};
  };
  out.push_back(nearWordKind("trigram", std::type_identity<TrigramIndexStore>(),
                             [](TrigramIndexStore& store, const std::string& word) {
                               std::string text;
                               for (const auto& s : store.near(word, 10, 0.2)) text += s.headword + "\n";
                               return text;
                             }));
  out.push_back(nearWordKind("phonetic", std::type_identity<PhoneticIndexStore>(),
                             [](PhoneticIndexStore& store, const std::string& word) {
                               std::string text;
                               for (const auto& h : store.near(word, 10)) text += h + "\n";
                               return text;
                             }));
  out.push_back(IndexKind{
      "fulltext",
      [](const fs::path& at, const fs::path& source) {
        std::vector<std::pair<std::string, std::string>> entries = devilArticles();
        openIndexStoreForBuild<FullTextIndexStore>(at)->build(entries, source, std::string("dictd"),
                                                             std::string("Devil"), {});
      },
      [](const fs::path& at, const fs::path&, const std::vector<std::string>& words) {
        return storeAnswers<FullTextIndexStore>(words, at, [](FullTextIndexStore& store, const std::string& word) {
          std::string text;
          // The word itself, and a common word with the start of it.
          for (const std::string& query : {word, std::string("love ") + word.substr(0, 3)}) {
            for (const auto& hit : store.search(query, 15)) text += hit.headword + "\n";
          }
          return text;
        });
      },
      nullptr,
      &checkedFresh<FullTextIndexStore>});
  return out;
}

// The damaged copies of `whole`: seeded random flips of one to three bits, each page zeroed in
// turn (up to 24 pages spread over the file), and cuts at 16 offsets (the first at 0).
std::vector<std::pair<std::string, std::string>> damagedCopies(const std::string& whole, std::uint32_t seed) {
  std::vector<std::pair<std::string, std::string>> out;
  std::mt19937 random(seed);
  for (int trial = 0; trial < 32; ++trial) {
    std::string bytes = whole;
    const int flips = 1 + static_cast<int>(random() % 3);
    std::string name = "flip";
    for (int f = 0; f < flips; ++f) {
      const std::size_t at = random() % bytes.size();
      const int bit = static_cast<int>(random() % 8);
      bytes[at] = static_cast<char>(static_cast<unsigned char>(bytes[at]) ^ (1u << bit));
      name += " " + std::to_string(at) + ":" + std::to_string(bit);
    }
    out.emplace_back(name, std::move(bytes));
  }
  constexpr std::size_t kPage = 4096;
  const std::size_t pages = whole.size() / kPage;
  const std::size_t pageStep = std::max<std::size_t>(1, pages / 24);
  for (std::size_t p = 0; p < pages; p += pageStep) {
    std::string bytes = whole;
    std::fill(bytes.begin() + static_cast<std::ptrdiff_t>(p * kPage), bytes.begin() + static_cast<std::ptrdiff_t>((p + 1) * kPage), '\0');
    out.emplace_back("zeroed page " + std::to_string(p + 1), std::move(bytes));
  }
  for (int k = 0; k < 16; ++k) {
    const std::size_t cut = k == 0 ? 0 : static_cast<std::size_t>(random() % whole.size());
    out.emplace_back("cut at " + std::to_string(cut), whole.substr(0, cut));
  }
  return out;
}

class IndexFileDamage : public ::testing::TestWithParam<IndexKind> {};

TEST_P(IndexFileDamage, DamagedFilesAnswerRightOrUnavailableAndAreRebuilt) {
  if (!fs::exists(kDevil)) TARNWICK_SKIP_OUTSIDE_CI("dict-devil is not installed");
  const IndexKind& kind = GetParam();
  testing::TempDir dir;
  const fs::path source = dir.path() / "devil.dsl";
  writeDevilDsl(source);
  const fs::path at = dir.path() / (kind.name + ".sqlite");
  kind.build(at, source);
  ASSERT_TRUE(kind.isFresh(at, source));
  const std::vector<std::string> words = askedWords();
  const auto right = kind.reference ? kind.reference(source, words) : kind.answers(at, source, words);
  ASSERT_EQ(kind.answers(at, source, words), right) << "the pristine file answers as parsing does";
  for (const auto& answer : right) ASSERT_TRUE(answer.has_value());
  const std::string pristine = testing::readText(at);
  ASSERT_FALSE(fs::exists(fs::path(at.string() + "-wal")) && fs::file_size(fs::path(at.string() + "-wal")) > 0);

  int found = 0;
  const auto damaged = damagedCopies(pristine, 20261215);
  for (const auto& [name, bytes] : damaged) {
    SCOPED_TRACE(kind.name + ": " + name);
    sqlite::removeDatabaseFiles(at);
    testing::writeText(at, bytes);
    const auto got = kind.answers(at, source, words);
    ASSERT_EQ(got.size(), right.size());
    bool unavailable = false;
    for (std::size_t w = 0; w < words.size(); ++w) {
      if (!got[w]) {
        unavailable = true;
        continue;
      }
      EXPECT_EQ(*got[w], *right[w]) << "asked " << words[w];
    }
    if (unavailable) {
      ++found;
      EXPECT_FALSE(kind.isFresh(at, source)) << "a file found damaged stays fresh";
    }
    // The next build replaces whatever is damaged and answers as before.
    kind.build(at, source);
    EXPECT_TRUE(kind.isFresh(at, source));
    EXPECT_EQ(kind.answers(at, source, words), right);
  }
  EXPECT_GT(found, static_cast<int>(damaged.size()) / 4) << "most damage is found by the answers themselves";
}

INSTANTIATE_TEST_SUITE_P(EveryKind, IndexFileDamage, ::testing::ValuesIn(kinds()),
                         [](const auto& info) { return info.param.name; });

// A row reached through a damaged key index (here: moved under another key) is never taken for
// the answer: its seal covers the key it was written under.
TEST(BodyIndexDamage, ARowUnderAnotherKeyIsUnavailableAndMarksTheFile) {
  testing::TempDir dir;
  const fs::path at = dir.path() / "body.sqlite";
  {
    DictionaryIndexStore store(at);
    store.database().write([](sqlite::Connection& c) {
      const std::vector<std::uint8_t> blob{0x01};
      c.prepare("INSERT INTO entry(folded, head, display, body, seal) VALUES (?, ?, ?, ?, ?)")
          .bindText(1, "daily closing")
          .bindText(2, "daily closing")
          .bindText(3, "[\"lease agreement\"]")
          .bindBlob(4, blob)
          .bind(5, static_cast<std::int64_t>(DictionaryIndexStore::rowSeal("lease agreement", "[\"lease agreement\"]", blob)))
          .run();
    });
    const auto entries = store.entriesFoldedExact("daily closing");
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_TRUE(entries[0].damaged);
    EXPECT_TRUE(entries[0].display.empty());
    EXPECT_TRUE(store.isDamaged());
  }
  EXPECT_EQ(DictionaryIndexStore(at).meta(MetaKey::buildState), "damaged");
  sqlite::Database database(at, sqlite::Configuration::indexStore(), sqlite::OpenMode::readWrite);
  EXPECT_TRUE(isDamagedOnDisk(database)) << "the next build makes it anew";
}

// Every failed build says why: a full disk, a damaged file, a folder or device where the index
// file should be (which a build refuses to write through or remove), else the error's own text.
TEST(IndexBuildFailure, ReasonsOfFailedBuilds) {
  testing::TempDir dir;
  const fs::path folder = dir.path() / "fulltext.sqlite";
  fs::create_directories(folder);
  const auto errorOf = [](auto open) -> std::exception_ptr {
    try {
      open();
    } catch (...) {
      return std::current_exception();
    }
    return nullptr;
  };
  const std::exception_ptr inPlace = errorOf([&] { openIndexStoreForBuild<FullTextIndexStore>(folder); });
  ASSERT_TRUE(inPlace) << "a build writes through a folder";
  EXPECT_TRUE(fs::is_directory(folder)) << "a build removed a folder";
  const std::exception_ptr onDevice = errorOf([] { openIndexStoreForBuild<TrigramIndexStore>("/dev/null"); });
  ASSERT_TRUE(onDevice) << "a build writes to a device";
  const struct {
    const char* name;
    std::exception_ptr error;
    std::optional<std::string> reason;
  } cases[] = {
      {"full disk", std::make_exception_ptr(sqlite::SQLiteError(13, "database or disk is full", "step")),
       "No space left on device."},
      {"no space", std::make_exception_ptr(std::system_error(ENOSPC, std::generic_category(), "write")),
       "No space left on device."},
      {"page seal", std::make_exception_ptr(sqlite::SQLiteError(10 | (32 << 8), "disk I/O error", "step")),
       "The index file is damaged."},
      {"corrupt", std::make_exception_ptr(sqlite::SQLiteError(11, "database disk image is malformed", "step")),
       "The index file is damaged."},
      {"folder in place", inPlace, "The index file is a folder or device, not a file."},
      {"device in place", onDevice, "The index file is a folder or device, not a file."},
      {"other", std::make_exception_ptr(std::runtime_error("the dictionary is not loaded")),
       "the dictionary is not loaded"},
      {"cancelled", std::make_exception_ptr(base::OperationCancelled()), std::nullopt},
      {"none", nullptr, std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(indexBuildFailureReason(c.error), c.reason) << c.name;
}

}  // namespace
}  // namespace tarnwick::library
