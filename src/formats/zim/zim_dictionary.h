// A ZIM archive presented as a dictionary: the HTML entries and redirects of the content
// namespace ("A" in archives of minor version 0, else "C") are its articles, listed under their
// folded titles and URLs; other entries of that namespace are resources served by URL.
//
// Opening validates the archive (ZimArchive), then reads every directory entry once from the
// file mapped for the opening only and keeps, packed: the articles' entry numbers and display
// texts, a dict::FoldedKeyIndex of folded titles and URLs to article numbers, and the content
// namespace's URLs sorted for exact search. With `context.openings`, the opening keeps a snapshot
// ("zim-2", sealed: the folded index, the article and URL entry numbers, the icon's entry) and the next
// opening of the unchanged file takes its tables from it without reading any directory entry; a
// look-up then reads the entries it needs with pread (display text, blob, redirects) and answers
// an article only when its own title or URL folds to the word asked. Article content is decompressed only when looked up,
// and clusters are cached on the opening context's block store. Opening checks the context's
// stop every 4096 directory entries and reports entries read; it starts no threads. When the
// context has a pool, Zstandard clusters that look-ups touched are read ahead afterwards on the
// shared pool (ZimArchive); without one, nothing runs in the background.
//
// Errors: opening throws ZimError (fileNotReadable, notZim, malformedArchive, noArticles), a
// base::Error, or base::OperationCancelled; nothing of a failed opening survives. A FIFO is
// refused at once. Afterwards nothing throws: an article whose
// content cannot be resolved is left out of the results; the icon and resources answer nothing.
//
// Threading: construct off the UI thread. Afterwards every member is const and safe from many
// threads at once (only the archive's cluster cache changes, under its own lock). Destroying the
// dictionary waits for a read-ahead step under way (one Zstandard block) and starts no more.
// Ownership: the file stays open for pread; it is never written.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "codec/data_store.h"
#include "dict/dictionary_source.h"
#include "dict/folded_key_index.h"
#include "dict/open_context.h"
#include "dict/resource_provider.h"
#include "formats/zim/zim_archive.h"
#include "formats/zim/zim_error.h"

namespace tarnwick::zim {

class ZimDictionary final : public dict::DictionarySource, public dict::DictionaryResourceProvider {
 public:
  // True when this opening was served by the snapshot an earlier opening kept.
  bool fromSnapshot() const noexcept { return fromSnapshot_; }
  // Opens the archive. Throws ZimError or base::OperationCancelled.
  explicit ZimDictionary(std::filesystem::path url, const dict::OpenContext& context = {});
  static std::shared_ptr<const ZimDictionary> open(const std::filesystem::path& url,
                                                   const dict::OpenContext& context = {}) {
    return std::make_shared<const ZimDictionary>(url, context);
  }

  // DictionarySource
  dict::DictionaryFormat format() const override { return dict::DictionaryFormat::zim; }
  // The file name without its extension (the archive's own metadata is not consulted).
  std::string title() const override { return mainTitle_; }
  std::optional<dict::LanguagePair> languagePair() const override { return std::nullopt; }
  // Distinct folded keys, titles and URLs together.
  std::size_t headwordCount() const override { return keys_.keyCount(); }
  // One HTML entry per article under the folded word, in URL order, headed by its display text;
  // a redirect answers with its target's content. A blob larger than dict::kMostShownArticleBytes
  // is decoded only as far as its offsets: its entry is unavailable, with dict::tooLargeReason.
  std::vector<dict::DictionaryEntry> lookupExact(std::string_view word) const override;
  // Folded keys that complete the folded prefix under the one prefix rule, ascending.
  std::vector<std::string> prefixMatching(std::string_view prefix, int limit) const override;
  // The display text of every article, in URL order.
  std::vector<std::string> allHeadwords() const override;
  void forEachHeadword(const std::function<void(std::string_view)>& visit, std::stop_token stop = {}) const override;
  // The archive's illustration (48x48 preferred) or favicon.
  std::optional<std::vector<std::uint8_t>> embeddedIconData() const override;

  // DictionaryResourceProvider: the content namespace entry whose URL equals the path without its
  // leading slashes (case-sensitive, not decoded), after redirects, with the archive's MIME type.
  std::optional<dict::DictionaryResource> resourceForPath(std::string_view path) const override;

  const ZimArchive& archive() const noexcept { return archive_; }
  // Entry numbers of the articles, in URL order.
  std::vector<std::uint32_t> articleURLIndices() const;
  std::optional<std::uint32_t> illustrationURLIndex() const noexcept { return illustration_; }

 private:
  bool fromSnapshot_ = false;
  struct Opening;
  ZimDictionary(std::filesystem::path url, const Opening& opening, const dict::OpenContext& context);
  void scan(codec::ByteView data, const dict::OpenContext& context);
  // Rebuilds the tables from a snapshot; false (nothing kept) when it is damaged or does not fit
  // the archive.
  bool restore(const dict::SnapshotBytes& snapshot);
  std::string snapshot() const;
  // Whether the article read for `entry` (shown text, entry) has a title or URL folding to `folded`.
  bool foldsTo(const std::pair<std::string, ZimArchive::Dirent>& read, std::uint32_t entry,
               std::string_view folded) const;
  // The display text of the article at `entry`, read from the file, and its directory entry.
  std::optional<std::pair<std::string, ZimArchive::Dirent>> readArticle(std::uint32_t entry) const;

  std::string_view display(std::size_t article) const;
  std::string_view url(std::size_t slot) const;
  std::optional<std::uint32_t> entryForURL(std::string_view url) const;

  std::filesystem::path url_;
  ZimArchive archive_;
  std::string mainTitle_;
  std::vector<std::uint32_t> articleEntries_;  // article number -> entry number, URL order
  // Where a content article's blob lies (read at opening, so a look-up reads no directory entry);
  // redirects are resolved when looked up.
  struct BlobSlot {
    std::uint32_t cluster;
    std::uint32_t blob;
  };
  static constexpr std::uint32_t kRedirectSlot = 0xFFFFFFFF;
  std::vector<BlobSlot> articleBlobs_;
  std::string displayArena_;
  std::vector<std::uint64_t> displayStart_;  // article a spans [displayStart_[a], displayStart_[a + 1])
  dict::FoldedKeyIndex keys_;                // folded titles and URLs -> article numbers
  std::string urlArena_;
  struct UrlSlot {
    std::uint64_t start;
    std::uint32_t length;
    std::uint32_t entry;
  };
  std::vector<UrlSlot> urls_;  // content namespace URLs, sorted by URL then entry number
  std::optional<std::uint32_t> illustration_;
  // Opened from a snapshot: articleBlobs_, the display texts and the URL arena stay empty; the
  // content namespace's entry numbers with a URL are kept sorted by URL then entry number, and
  // a look-up reads the directory entries it needs from the file.
  // Both lists are kept as runs of consecutive entry numbers: a sound archive has a few.
  struct EntryRun {
    std::uint32_t slot;   // the first position of the run in its list
    std::uint32_t entry;  // its entry number; position slot + k holds entry + k
  };
  static std::vector<EntryRun> runsOf(const std::vector<std::uint32_t>& entries);
  static std::uint32_t entryAt(const std::vector<EntryRun>& runs, std::size_t slot);
  std::uint32_t articleEntry(std::size_t article) const {
    return lazy_ ? entryAt(articleRuns_, article) : articleEntries_[article];
  }
  // Opened from a snapshot: the articles that look-ups read lately (display text, and where the
  // blob lies), so that a word looked up again reads no directory entry. Direct-mapped: entry e
  // goes to slot e mod kRecentSlots, a newer one takes the slot. Allocated at the first look-up.
  struct RecentArticle {
    std::uint32_t entry = 0;
    bool used = false;
    ZimArchive::Dirent dirent;  // without its URL and title
    std::string shown;
  };
  static constexpr std::size_t kRecentSlots = 4096;
  std::optional<std::pair<std::string, ZimArchive::Dirent>> recentArticle(std::uint32_t entry) const;
  mutable std::mutex recentMutex_;
  mutable std::vector<RecentArticle> recent_;  // guarded by recentMutex_
  bool lazy_ = false;
  std::size_t articleCount_ = 0;
  std::vector<EntryRun> articleRuns_;
  std::size_t urlCount_ = 0;
  std::vector<EntryRun> urlRuns_;
};

}  // namespace tarnwick::zim
