/*
 * Answers dictionary queries from a stored body index and moves over to the dictionary's own file
 * once the index proves gone or damaged. A query reads leftIndex_ before it touches the store;
 * while that is false the store answers, and a gone or damaged index leads to ownFile(true), whose
 * success raises the flag for later queries. Exact and shown look-ups share entriesOf, which turns
 * stored rows into entries through the format's markupOf.
 */
#include "indexes/index_backed_source.h"

#include <algorithm>
#include <cstdint>
#include <string_view>

#include "base/error.h"
#include "base/regular_file.h"
#include "dict/dsl_markup_parser.h"
#include "dict/shown_entries.h"
#include "formats/tei/tei2html.h"
#include "formats/xdxf/xdxf_to_html.h"
#include "text/fold.h"

namespace tarnwick::library {
namespace {

constexpr std::string_view kDamagedReason = "This article is damaged in the body index; the index will be rebuilt.";
constexpr std::string_view kUnreadableReason = "The body index could not be read.";
constexpr std::string_view kGoneReason =
    "The body index was removed or replaced after the dictionary was loaded.";

}  // namespace

// The mutex stays held while the file opens, so callers arriving meanwhile wait and get the same
// reader. ownFileTried_ is set before the opener runs: an opener that throws has used up the one
// try, and later calls return null at once.
dict::DictionarySourcePtr IndexBackedSourceBase::ownFile(bool open) const {
  const std::lock_guard lock(ownFileMutex_);
  if (open && !ownFileTried_) {
    ownFileTried_ = true;
    if (ownFile_) {
      try {
        ownFileSource_ = ownFile_();
      } catch (...) {
        ownFileSource_ = nullptr;  // the index's gone-answer stands
      }
    }
    // Raised after ownFileSource_ is set, and left false when there is no reader, so a thread that
    // sees true gets a reader from ownFile(false), and after a failed opening queries keep asking
    // the index.
    leftIndex_.store(ownFileSource_ != nullptr);
  }
  return ownFileSource_;
}

std::size_t IndexBackedSourceBase::headwordCount() const {
  if (leftIndex_.load()) {
    if (auto own = ownFile(false)) return own->headwordCount();
  }
  // Held across the store's query, so simultaneous first callers count once. ownFile(true) below
  // takes ownFileMutex_ while this is held: an opener must not ask this source for its count.
  const std::lock_guard lock(countMutex_);
  if (headwordCount_) return *headwordCount_;
  try {
    const std::int64_t count = store_.get()->headwordCount();
    // A negative count would wrap to a huge size_t: -1 is kept as 0.
    headwordCount_ = count > 0 ? static_cast<std::size_t>(count) : 0;
    return *headwordCount_;
  } catch (const IndexStoreGone&) {
    if (auto own = ownFile(true)) return own->headwordCount();
    return 0;
  } catch (...) {
    return 0;
  }
}

std::vector<dict::DictionaryEntry> IndexBackedSourceBase::lookupExact(std::string_view word) const {
  return entriesOf(word, false, {});
}

std::vector<dict::DictionaryEntry> IndexBackedSourceBase::lookupShown(std::string_view word,
                                                                      std::stop_token stop) const {
  return entriesOf(word, true, stop);
}

std::vector<dict::DictionaryEntry> IndexBackedSourceBase::entriesOf(std::string_view word, bool shownOnly,
                                                                    std::stop_token stop) const {
  files_.check();
  const auto fromOwn = [&](const dict::DictionarySource& own) {
    return shownOnly ? own.lookupShown(word, stop) : own.lookupExact(word);
  };
  // Never a silent empty answer: the word may well be there.
  const auto alone = [&](std::string_view reason) {
    std::vector<dict::DictionaryEntry> result;
    result.emplace_back(std::vector<std::string>{std::string(word)}, dict::EntryMarkup::unavailable(std::string(reason)),
                        format(), title_);
    return result;
  };
  if (leftIndex_.load()) {
    if (auto own = ownFile(false)) return fromOwn(*own);
  }
  const std::string folded = text::fold(word);
  // A word that folds to nothing has no key to look for, so this answer is empty, not an
  // unavailable entry.
  if (folded.empty()) return {};
  std::vector<dict::DictionaryEntry> all;
  dict::ShownEntries shown;
  bool damaged = false;
  std::int64_t total = 0;
  try {
    total = store_.get()->entriesFoldedExact(folded, [&](DictionaryIndexStore::IndexedEntry&& entry) {
      base::throwIfStopped(stop);
      // Stays true once set: one bad row among ten sends the whole word to the dictionary's own
      // file after the query.
      damaged = damaged || entry.damaged;
      dict::EntryMarkup markup = dict::EntryMarkup::unavailable(std::string(kDamagedReason));
      if (!entry.damaged) {
        // A body the reader of the file would not parse is not parsed here either.
        markup = entry.body.size() > dict::kMostParsedArticleBytes
                     ? dict::EntryMarkup::unavailable(dict::tooLargeReason(entry.body.size()))
                     : markupOf(std::move(entry.body));
      }
      // A row whose seal failed tells nothing of its headwords: it stands under the word asked.
      if (entry.display.empty()) entry.display.emplace_back(word);
      dict::DictionaryEntry built(std::move(entry.display), std::move(markup), format(), title_);
      if (!shownOnly) {
        all.push_back(std::move(built));
        return true;
      }
      // Returning false ends the reading once the collector is full; the rows left unread still
      // count in the total the store returns.
      shown.add(std::move(built));
      return !shown.full();
    });
  } catch (const base::OperationCancelled&) {
    // Must stand before the catch-all, which would turn a cancelled look-up into an entry saying
    // the index could not be read.
    throw;
  } catch (const IndexStoreGone&) {
    // Rows gathered so far are dropped, since the file answers for the whole word; keeping them
    // would show articles twice.
    if (auto own = ownFile(true)) return fromOwn(*own);
    return alone(kGoneReason);
  } catch (const sqlite::SQLiteError& error) {
    // A damaged page: the store has marked its file damaged (it is rebuilt), and the dictionary's
    // own file answers from now on.
    if (error.isDamage()) {
      if (auto own = ownFile(true)) return fromOwn(*own);
    }
    return alone(error.isDamage() ? kDamagedReason : kUnreadableReason);
  } catch (...) {
    return alone(kUnreadableReason);
  }
  // A damaged row (the store has marked its file damaged): the dictionary's own file answers.
  if (damaged) {
    // Without a reader the gathered rows are returned as they are: the damaged ones unavailable,
    // the others with their text.
    if (auto own = ownFile(true)) return fromOwn(*own);
  }
  if (!shownOnly) return all;
  // Clamped at 0 before the cast, for the same reason as the headword count.
  return std::move(shown).finish(static_cast<std::size_t>(std::max<std::int64_t>(total, 0)));
}

std::vector<std::string> IndexBackedSourceBase::prefixMatching(std::string_view prefix, int limit) const {
  files_.check();
  if (limit < 1) return {};
  if (leftIndex_.load()) {
    if (auto own = ownFile(false)) return own->prefixMatching(prefix, limit);
  }
  try {
    // The store is asked with the folded prefix, while the own file's reader is given the prefix
    // as typed.
    return store_.get()->foldedHeadwords(text::fold(prefix), limit);
  } catch (const IndexStoreGone&) {
    if (auto own = ownFile(true)) return own->prefixMatching(prefix, limit);
    return {};
  } catch (const sqlite::SQLiteError& error) {
    // Other database errors give an empty list without leaving the index, so the next completion
    // asks the store again.
    if (error.isDamage()) {
      if (auto own = ownFile(true)) return own->prefixMatching(prefix, limit);
    }
    return {};
  } catch (...) {
    return {};
  }
}

std::vector<std::string> IndexBackedSourceBase::allHeadwords() const {
  if (leftIndex_.load()) {
    if (auto own = ownFile(false)) return own->allHeadwords();
  }
  try {
    return store_.get()->allHeadwords();
  } catch (const IndexStoreGone&) {
    if (auto own = ownFile(true)) return own->allHeadwords();
    return {};
  } catch (const sqlite::SQLiteError& error) {
    if (error.isDamage()) {
      if (auto own = ownFile(true)) return own->allHeadwords();
    }
    return {};
  } catch (...) {
    return {};
  }
}

dict::EntryMarkup IndexBackedDSLSource::markupOf(std::string body) const {
  return dict::EntryMarkup::structured(dict::DSLMarkupParser::parse(body));
}

dict::EntryMarkup IndexBackedXMLSource::markupOf(std::string body) const {
  switch (format_) {
    case dict::DictionaryFormat::tei: return dict::EntryMarkup::html(tei::Tei2Html::convert(body));
    case dict::DictionaryFormat::wordNet:
    case dict::DictionaryFormat::appleDictionary:
    case dict::DictionaryFormat::babylon: return dict::EntryMarkup::html(std::move(body));
    case dict::DictionaryFormat::lsd: return dict::EntryMarkup::rawText(std::move(body));
    // XDXF lands here, and so would a format without a case above; one whose stored bodies are not
    // XDXF needs its own case.
    default: return dict::EntryMarkup::html(xdxf::Xdxf2Html::convert(body));
  }
}

std::shared_ptr<const dict::DictionarySource> openIndexBackedSource(const std::filesystem::path& bodyIndex,
                                                                    const std::filesystem::path& source,
                                                                    dict::DictionaryFormat format) {
  using dict::DictionaryFormat;
  const bool dsl = format == DictionaryFormat::dsl;
  const bool xmlFamily = format == DictionaryFormat::xdxf || format == DictionaryFormat::tei ||
                         format == DictionaryFormat::wordNet || format == DictionaryFormat::lsd ||
                         format == DictionaryFormat::babylon || format == DictionaryFormat::appleDictionary;
  if ((!dsl && !xmlFamily) || !base::isRegularFile(bodyIndex)) return nullptr;
  try {
    {
      // The check: read-only, creating and migrating nothing.
      DictionaryIndexStore check(bodyIndex, sqlite::OpenMode::readOnly);
      // A stale index is turned away before anything opens it for writing. The block also closes
      // this read-only store before the second one opens.
      if (!check.isFresh(source)) return nullptr;
    }
    // The source's own connection may write: a re-stamp, or the mark of a damaged article.
    auto store = std::make_shared<DictionaryIndexStore>(bodyIndex, sqlite::OpenMode::readWrite);
    // Asked again on this connection: a match by content after the time moved re-stamps it.
    if (!store->isFresh(source)) return nullptr;
    // With no stored title, "en-de.v2.dsl" gives "en-de.v2".
    std::string title = store->meta(MetaKey::title).value_or(source.stem().string());
    // Neither kind is given an opener or watched files here, so ownFile(true) yields null and
    // these sources stay on their index whatever happens to it.
    if (dsl) return std::make_shared<const IndexBackedDSLSource>(std::move(store), std::move(title));
    return std::make_shared<const IndexBackedXMLSource>(std::move(store), std::move(title), std::nullopt, format);
  } catch (...) {
    return nullptr;
  }
}

}  // namespace tarnwick::library
