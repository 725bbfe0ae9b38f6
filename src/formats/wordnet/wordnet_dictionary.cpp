/*
 * Turns the WordNet content of one file into a lookup table held in memory. Construction picks a
 * reader by file name, cleans the entries, indexes their folded words and renders the articles, so
 * queries afterwards only read finished data. The index stores positions in the entry list, which
 * ties the two together: both follow the order of the cleaned entries. Failures while reading or
 * building pass through one wrapper that adds the file's path.
 */
#include "formats/wordnet/wordnet_dictionary.h"

#include <algorithm>
#include <new>
#include <unordered_map>
#include <unordered_set>
#include <utility>

#include "base/memory_budget.h"
#include "formats/wordnet/wordnet_archive.h"
#include "formats/wordnet/wordnet_article.h"
#include "formats/wordnet/wordnet_input.h"
#include "formats/wordnet/wordnet_turtle.h"
#include "formats/wordnet/wordnet_xml.h"
#include "text/fold.h"
#include "text/unicode.h"

namespace tarnwick::wordnet {
namespace {

bool endsWith(std::string_view s, std::string_view suffix) {
  return s.size() >= suffix.size() && s.substr(s.size() - suffix.size()) == suffix;
}

// Lower-casing makes "WN.ZIP" choose the same reader and the same error kind as "wn.zip".
std::string lowerName(const std::filesystem::path& url) { return text::toLower(url.filename().string()); }

// Must accept the same suffixes for which readContent picks the archive or Turtle reader;
// otherwise a failure is reported as the wrong kind.
bool isExportName(std::string_view name) {
  return endsWith(name, ".zip") || endsWith(name, ".ttl") || endsWith(name, ".ttl.gz");
}

// Entries built or visited between two looks at the stop token.
constexpr std::size_t kEntriesPerStopCheck = 256;
// A headword visit passes a view and copies no article, so the stop token is looked at less often
// than for entries.
constexpr std::size_t kHeadwordsPerStopCheck = 4096;

WordNetContent readContent(const std::filesystem::path& url, const std::stop_token& stop) {
  const std::string name = lowerName(url);
  if (endsWith(name, ".zip")) return WordNetArchive(url).read(stop);
  if (endsWith(name, ".ttl") || endsWith(name, ".ttl.gz")) return WordNetTurtle::read(url, stop);
  return WordNetXML::read(url, stop);
}

// Runs `work`, giving every failure the dictionary's path: a WordNetException without one gets
// it; a codec, JSON or other foreign error becomes invalidExport or invalidXML (by the file's
// name) with the error as its cause. base::Error (a file that cannot be opened, cancellation)
// and running out of memory pass unchanged.
template <typename Work>
void withPath(const std::filesystem::path& url, Work&& work) {
  try {
    work();
  } catch (const WordNetException& e) {
    if (!e.path().empty()) throw;
    throw WordNetException(e.error(), url, e.cause());
  } catch (const base::Error& e) {
    // The file itself (missing, unreadable, a FIFO) and cancellation speak for themselves; damaged
    // content found by a codec is this file's damage, kept as the cause.
    const auto category = e.category();
    // So does the library's memory budget, which names its own limit.
    if (dynamic_cast<const base::MemoryBudgetExceeded*>(&e) != nullptr) throw;
    if (category == base::ErrorCategory::notFound || category == base::ErrorCategory::unreadable ||
        category == base::ErrorCategory::cancelled) {
      throw;
    }
    throw WordNetException(isExportName(lowerName(url)) ? WordNetError::invalidExport : WordNetError::invalidXML, url,
                           std::current_exception());
  } catch (const std::bad_alloc&) {
    // bad_alloc derives from std::exception, so without this handler the next one would report
    // running out of memory as a damaged file.
    throw;
  } catch (const std::exception&) {
    throw WordNetException(isExportName(lowerName(url)) ? WordNetError::invalidExport : WordNetError::invalidXML, url,
                           std::current_exception());
  }
}

}  // namespace

std::shared_ptr<const WordNetDictionary> WordNetDictionary::open(const std::filesystem::path& path,
                                                                 const dict::OpenContext& context) {
  return std::make_shared<const WordNetDictionary>(path, context);
}

WordNetDictionary::WordNetDictionary(std::filesystem::path url, const dict::OpenContext& context)
    : url_(std::move(url)) {
  // url_ is set before the body runs, so the wrapper can use it, and reading happens inside the
  // wrapper so that reader errors get the path too.
  withPath(url_, [&] { build(readContent(url_, context.stop), context); });
}

WordNetDictionary::WordNetDictionary(std::filesystem::path url, std::stop_token stop)
    : WordNetDictionary(std::move(url), dict::OpenContext{.stop = std::move(stop)}) {}

WordNetDictionary::WordNetDictionary(std::filesystem::path url, WordNetContent content, std::stop_token stop)
    : url_(std::move(url)) {
  const dict::OpenContext context{.stop = std::move(stop)};
  withPath(url_, [&] { build(std::move(content), context); });
}

// Only constructs the archive and never calls read(). Whatever the constructor throws, running out
// of memory included, becomes false.
bool WordNetDictionary::recognizesArchive(const std::filesystem::path& url) noexcept {
  try {
    WordNetArchive archive(url);
    return true;
  } catch (...) {
    return false;
  }
}

// Takes the content by value because it moves strings out of it. The groups must stay whole until
// the last article is rendered, since both the sense test and renderArticle look synsets up there.
void WordNetDictionary::build(WordNetContent content, const dict::OpenContext& context) {
  const std::stop_token& stop = context.stop;
  // Cleaning.
  std::vector<WordNetEntry> kept;
  kept.reserve(content.entries.size());
  std::vector<std::vector<std::string>> foldedWords;  // per kept entry, its distinct folded words
  foldedWords.reserve(content.entries.size());
  for (WordNetEntry& entry : content.entries) {
    throwIfCancelled(stop);
    WordNetEntry clean;
    std::vector<std::string> folds;
    for (std::string& word : entry.words) {
      if (word.size() > kMaxWordBytes) continue;
      std::string folded = text::fold(word);
      if (folded.empty()) continue;
      // Two words that fold alike both stay in clean.words but leave one fold, so the index gets
      // this entry only once under that key.
      if (std::find(folds.begin(), folds.end(), folded) == folds.end()) folds.push_back(std::move(folded));
      clean.words.push_back(std::move(word));
    }
    for (std::string& sense : entry.senses) {
      // Keeps first occurrences in order: senses a, x, a, b, where x names no group, become a, b.
      if (content.groups.count(sense) == 0) continue;
      if (std::find(clean.senses.begin(), clean.senses.end(), sense) != clean.senses.end()) continue;
      clean.senses.push_back(std::move(sense));
    }
    // Skipping before both push_backs keeps the two vectors in step: foldedWords[i] belongs to
    // kept[i].
    if (clean.words.empty() || clean.senses.empty()) continue;
    clean.partOfSpeech = std::move(entry.partOfSpeech);
    kept.push_back(std::move(clean));
    foldedWords.push_back(std::move(folds));
  }
  content.entries.clear();
  content.entries.shrink_to_fit();
  if (kept.empty()) {
    // Thrown without a path; withPath adds it.
    throw WordNetException(isExportName(lowerName(url_)) ? WordNetError::invalidExport : WordNetError::invalidXML);
  }

  // Word map and synset members.
  dict::FoldedKeyIndex::Builder keys;
  std::unordered_map<std::string, std::vector<SynsetMember>> members;
  members.reserve(content.groups.size());
  for (std::size_t i = 0; i < kept.size(); ++i) {
    throwIfCancelled(stop);
    // The number i stays valid as a position in entries_ because the article loop adds exactly one
    // entry per kept entry, in the same order.
    for (const std::string& folded : foldedWords[i]) keys.add(folded, static_cast<std::uint32_t>(i));
    for (const std::string& sense : kept[i].senses) {
      std::vector<SynsetMember>& list = members[sense];
      // Each entry stands in a synset by its first word. A 129th entry is left out of the member
      // list but still gets its index keys and its own article.
      if (list.size() < kMaxSynsetMembers) list.push_back({kept[i].words.front(), text::fold(kept[i].words.front())});
    }
  }
  index_ = std::move(keys).finish(context);
  foldedWords.clear();
  foldedWords.shrink_to_fit();

  // Articles. What they keep is counted against the library's memory budget as they are made.
  std::uint64_t remaining = kMaxAllArticlesBytes;
  entries_.reserve(kept.size());
  // Charged right after the reserve. The loop adds kept.size() entries, so the vector does not
  // grow beyond this capacity.
  charge_.add(index_.memoryBytes() + entries_.capacity() * sizeof(dict::IndexableEntry), base::BudgetMeasure::entries);
  std::uint64_t uncharged = 0;
  const auto total = static_cast<std::int64_t>(kept.size());
  for (WordNetEntry& entry : kept) {
    throwIfCancelled(stop);
    // Charges are added in batches. With 10,000 entries this runs at 0, 4,096 and 8,192, and the
    // charge after the loop covers the last 1,808; exchange resets the sum so nothing counts
    // twice.
    if (entries_.size() % 4096 == 0) {
      context.report(static_cast<std::int64_t>(entries_.size()), total);
      charge_.add(std::exchange(uncharged, 0), base::BudgetMeasure::memory);
    }
    // The smaller limit wins: with 100,000 bytes left in total, the next article may take 100,000,
    // not 524,288. The subtraction below relies on the article staying within that limit.
    std::string article = renderArticle(entry, content.groups, members, std::min(remaining, kMaxArticleBytes));
    remaining -= article.size();
    // Counts capacity, the storage really held, and must do so before the words and the article
    // are moved into entries_. Members hold their own copies of the words, so that move does not
    // disturb later articles.
    uncharged += article.capacity() + entry.words.capacity() * sizeof(std::string);
    for (const std::string& word : entry.words) uncharged += word.capacity();
    entries_.push_back({std::move(entry.words), std::move(article)});
  }
  charge_.add(uncharged, base::BudgetMeasure::memory);

  title_ = std::move(content.title);
  if (content.language) languagePair_ = dict::LanguagePair{*content.language, *content.language};
  context.report(total, total);
}

std::vector<dict::DictionaryEntry> WordNetDictionary::lookupExact(std::string_view word) const {
  std::vector<dict::DictionaryEntry> result;
  const std::string folded = text::fold(word);
  if (folded.empty()) return result;  // a word that folds to nothing finds nothing
  for (const std::uint32_t position : index_.itemsOf(folded)) {
    const dict::IndexableEntry& entry = entries_[position];
    result.emplace_back(entry.headwords, dict::EntryMarkup::html(entry.body), dict::DictionaryFormat::wordNet, title_);
  }
  return result;
}

// An empty folded prefix gets no special case here, unlike in lookupExact; it goes to the index as
// it is.
std::vector<std::string> WordNetDictionary::prefixMatching(std::string_view prefix, int limit) const {
  return index_.keysWithPrefix(text::fold(prefix), limit);
}

void WordNetDictionary::forEachHeadword(const std::function<void(std::string_view)>& visit,
                                        std::stop_token stop) const {
  for (std::size_t i = 0; i < index_.keyCount(); ++i) {
    // Also tested at i = 0, so a token already stopped ends the walk before the first visit. A
    // later stop throws after part of the words were visited.
    if (i % kHeadwordsPerStopCheck == 0) base::throwIfStopped(stop);
    visit(index_.key(i));
  }
}

void WordNetDictionary::forEachIndexEntry(const std::function<void(dict::IndexableEntry&&)>& visit,
                                          std::stop_token stop) const {
  for (std::size_t i = 0; i < entries_.size(); ++i) {
    if (i % kEntriesPerStopCheck == 0) base::throwIfStopped(stop);
    // The visitor may move from what it gets, so it is given a copy; entries_ must stay unchanged
    // for other callers.
    dict::IndexableEntry copy = entries_[i];
    visit(std::move(copy));
  }
}

std::vector<std::string> WordNetDictionary::allHeadwords() const {
  std::vector<std::string> result;
  result.reserve(headwordCount());
  for (std::size_t i = 0; i < headwordCount(); ++i) result.emplace_back(index_.key(i));
  return result;
}

}  // namespace tarnwick::wordnet
