#include "formats/zim/zim_dictionary.h"

#include <algorithm>
#include <utility>

#include "base/error.h"
#include "codec/opening_map.h"
#include "dict/opening_cache.h"
#include "dict/shown_entries.h"
#include "formats/zim/zim_format.h"
#include "text/decode.h"
#include "text/fold.h"
#include "text/unicode.h"

namespace tarnwick::zim {

namespace {

std::string decodeArticleText(codec::ByteView bytes) {
  const std::string_view raw(reinterpret_cast<const char*>(bytes.data()), bytes.size());
  if (text::isAscii(raw)) return std::string(raw);
  return text::decodeUtf8Lenient(bytes);
}

// Lower is preferred; nothing for an entry that is no icon.
std::optional<int> iconPreference(const ZimArchive::Dirent& dirent) {
  if (dirent.ns == 'M' && dirent.url.starts_with("Illustration_")) {
    return dirent.url.find("48x48") != std::string::npos ? 0 : 1;
  }
  if (dirent.ns == '-' && (dirent.url == "favicon" || dirent.url == "favicon.png")) return 2;
  return std::nullopt;
}

// The file and its mapping, alive for the whole opening.
struct OpenFile {
  explicit OpenFile(const std::filesystem::path& url) {
    try {
      file = codec::FileByteSource::open(url);
    } catch (const base::Error&) {
      throw ZimError::fileNotReadable(url, std::current_exception());
    }
    if (file->size() < kMinimumFileSize) throw ZimError::fileNotReadable(url);
    map = std::make_unique<codec::OpeningMap>(url, file->size());
    if (!map->ok()) throw ZimError::fileNotReadable(url);
  }
  std::shared_ptr<const codec::FileByteSource> file;
  std::unique_ptr<codec::OpeningMap> map;
};

constexpr std::string_view kSnapshotKind = "zim-2";

// The snapshot kept for the archive at `url` in the state `stamp`, when there is one.
std::optional<dict::SnapshotBytes> loadSnapshot(const dict::OpenContext& context, const std::optional<dict::FileStamp>& stamp,
                                        const std::filesystem::path& url) {
  if (context.openings == nullptr || !stamp) return std::nullopt;
  return context.openings->load(*stamp, url, kSnapshotKind);
}
}  // namespace

struct ZimDictionary::Opening {
  explicit Opening(const std::filesystem::path& url, const dict::OpenContext& context)
      : stamp(context.openings != nullptr ? dict::FileStamp::of(url) : std::nullopt),
        snapshot(loadSnapshot(context, stamp, url)),
        file(url) {}
  std::optional<dict::FileStamp> stamp;  // taken before the file is read
  std::optional<dict::SnapshotBytes> snapshot;
  OpenFile file;
};

ZimDictionary::ZimDictionary(std::filesystem::path url, const dict::OpenContext& context)
    : ZimDictionary(url, (context.throwIfCancelled(), Opening(url, context)), context) {}

ZimDictionary::ZimDictionary(std::filesystem::path url, const Opening& opening, const dict::OpenContext& context)
    : url_(std::move(url)),
      archive_(url_, opening.file.file, opening.file.map->view(), context.blockStore(), !opening.snapshot,
               context.pool != nullptr) {
  mainTitle_ = url_.stem().string();
  if (opening.snapshot && restore(*opening.snapshot)) {
    fromSnapshot_ = true;
    return;
  }
  if (opening.snapshot) {
    // A snapshot that does not fit: the pointers it let the archive skip are checked now.
    archive_ = ZimArchive(url_, opening.file.file, opening.file.map->view(), context.blockStore(), true,
                          context.pool != nullptr);
  }
  scan(opening.file.map->view(), context);
  if (articleEntries_.empty()) throw ZimError::noArticles(url_);
  if (opening.stamp && context.openings != nullptr && !context.cancelled()) {
    context.openings->store(*opening.stamp, url_, kSnapshotKind, snapshot());
  }
}

void ZimDictionary::scan(codec::ByteView data, const dict::OpenContext& context) {
  const auto& mimes = archive_.mimeList();
  dict::FoldedKeyIndex::Builder keys;  // folded key -> article number
  // The directory is walked in URL order, so the content URLs usually arrive sorted; they go
  // straight into the arena and are sorted afterwards only when they did not.
  bool urlsSorted = true;
  std::string foldedShown;  // reused for every entry
  std::string foldedUrl;
  std::optional<int> bestIcon;
  {
    const std::size_t expected = archive_.entryCount();
    keys.reserve(expected, 0);
    articleEntries_.reserve(expected);
    articleBlobs_.reserve(expected);
    displayStart_.reserve(expected + 1);
    urls_.reserve(expected);
  }
  displayStart_.push_back(0);
  // Directory entries of a sound archive do not overlap, so the bytes read for them add up to less
  // than the file. Overlapping entries could make the scan quadratic (millions of pointers into
  // one long run of bytes without a NUL); going over the file's size is malformed.
  std::uint64_t examined = 0;
  const auto entries = static_cast<std::int64_t>(archive_.entryCount());
  for (std::uint32_t i = 0; i < archive_.entryCount(); ++i) {
    if (i % 4096 == 0) {
      context.throwIfCancelled();
      context.report(i, entries);
    }
    std::uint64_t length = 0;
    auto dirent = archive_.direntAt(data, i, &length);
    if (length > data.size() - examined) throw ZimError::malformedArchive(url_);
    examined += length;
    if (!dirent) continue;
    if (const auto preference = iconPreference(*dirent);
        preference && (!bestIcon || *preference < *bestIcon)) {
      bestIcon = preference;
      illustration_ = i;
    }
    if (dirent->ns != archive_.contentNamespace()) continue;
    if (!dirent->url.empty()) {
      if (!urls_.empty() && urlsSorted && url(urls_.size() - 1) > std::string_view(dirent->url)) urlsSorted = false;
      urls_.push_back({urlArena_.size(), static_cast<std::uint32_t>(dirent->url.size()), i});
      urlArena_ += dirent->url;
    }
    const bool html = dirent->mime < mimes.size() && mimes[dirent->mime].starts_with("text/html");
    if (!dirent->isRedirect() && !html) continue;
    const std::string& shown = dirent->title.empty() ? dirent->url : dirent->title;
    if (shown.empty()) continue;
    const auto article = static_cast<std::uint32_t>(articleEntries_.size());
    articleEntries_.push_back(i);
    articleBlobs_.push_back(dirent->isRedirect() ? BlobSlot{kRedirectSlot, 0}
                                                 : BlobSlot{dirent->cluster, dirent->blob});
    displayArena_ += shown;
    displayStart_.push_back(displayArena_.size());
    foldedShown.clear();
    text::foldAppend(shown, foldedShown);
    foldedUrl.clear();
    text::foldAppend(dirent->url, foldedUrl);
    // An empty folded text is no key (a title of marks only, an entry without a URL).
    if (!foldedUrl.empty() && foldedUrl != foldedShown) keys.add(foldedUrl, article);
    if (!foldedShown.empty()) keys.add(foldedShown, article);
  }
  context.throwIfCancelled();
  keys_ = std::move(keys).finish(context);
  context.report(entries, entries);

  if (!urlsSorted) {
    std::stable_sort(urls_.begin(), urls_.end(), [this](const UrlSlot& a, const UrlSlot& b) {
      return std::string_view(urlArena_).substr(a.start, a.length) <
             std::string_view(urlArena_).substr(b.start, b.length);
    });
  }
  urls_.shrink_to_fit();
  articleEntries_.shrink_to_fit();
  articleCount_ = articleEntries_.size();
  articleBlobs_.shrink_to_fit();
  displayStart_.shrink_to_fit();
  displayArena_.shrink_to_fit();
  urlArena_.shrink_to_fit();
}

std::vector<ZimDictionary::EntryRun> ZimDictionary::runsOf(const std::vector<std::uint32_t>& entries) {
  std::vector<EntryRun> runs;
  for (std::size_t i = 0; i < entries.size(); ++i) {
    if (i == 0 || entries[i] != entries[i - 1] + 1) runs.push_back({static_cast<std::uint32_t>(i), entries[i]});
  }
  return runs;
}

std::uint32_t ZimDictionary::entryAt(const std::vector<EntryRun>& runs, std::size_t slot) {
  const auto after = std::upper_bound(runs.begin(), runs.end(), slot,
                                      [](std::size_t s, const EntryRun& run) { return s < run.slot; });
  const EntryRun& run = *std::prev(after);  // the first run starts at 0 (checked on load)
  return run.entry + static_cast<std::uint32_t>(slot - run.slot);
}

std::vector<std::uint32_t> ZimDictionary::articleURLIndices() const {
  std::vector<std::uint32_t> entries(articleCount_);
  for (std::size_t a = 0; a < articleCount_; ++a) entries[a] = articleEntry(a);
  return entries;
}

namespace {

void writeRuns(dict::SnapshotWriter& out, std::size_t count, const auto& runs) {
  out.u32(static_cast<std::uint32_t>(count));
  std::vector<std::uint32_t> flat;
  flat.reserve(2 * runs.size());
  for (const auto& run : runs) flat.insert(flat.end(), {run.slot, run.entry});
  out.array<std::uint32_t>(flat);
}

}  // namespace

// Snapshot layout: entry count, cluster count, the article entry numbers (ascending) and the
// content URLs' entry numbers (sorted by URL then entry), each as a count and runs (position,
// entry) of consecutive entries, the icon's entry + 1 (0: none), the folded index over article
// numbers; sealed with the checksum of all that.
std::string ZimDictionary::snapshot() const {
  dict::SnapshotWriter out;
  out.u32(archive_.entryCount());
  out.u32(archive_.clusterCount());
  writeRuns(out, articleEntries_.size(), runsOf(articleEntries_));
  std::vector<std::uint32_t> urlEntries;
  urlEntries.reserve(urls_.size());
  for (const UrlSlot& slot : urls_) urlEntries.push_back(slot.entry);
  writeRuns(out, urlEntries.size(), runsOf(urlEntries));
  out.u32(illustration_ ? *illustration_ + 1 : 0);
  keys_.saveTo(out);
  out.seal();
  return std::move(out).take();
}

bool ZimDictionary::restore(const dict::SnapshotBytes& snapshot) {
  try {
    // A damaged table (a flipped byte in the folded keys would answer one word with another's
    // article) fails the seal before anything is read.
    const std::optional<std::string_view> payload = dict::unsealedSnapshot(snapshot.view());
    if (!payload) return false;
    dict::SnapshotReader in(snapshot, *payload);
    const std::uint32_t entries = archive_.entryCount();
    if (in.u32() != entries || in.u32() != archive_.clusterCount()) return false;
    // Runs start at position 0 and ascend, and every entry they give is below the entry count;
    // with `ascending`, the entries ascend across runs too.
    const auto readRuns = [&](std::size_t& count, std::vector<EntryRun>& runs, bool ascending) {
      count = in.u32();
      const auto flat = in.array<std::uint32_t>();
      if (flat.size() % 2 != 0 || (count == 0) != flat.empty()) return false;
      runs.clear();
      for (std::size_t r = 0; r < flat.size(); r += 2) {
        const EntryRun run{flat[r], flat[r + 1]};
        const std::uint64_t end = r + 2 < flat.size() ? flat[r + 2] : count;
        if ((r == 0) != (run.slot == 0) || run.slot >= end || end > count) return false;
        if (std::uint64_t{run.entry} + (end - run.slot) > entries) return false;
        if (ascending && !runs.empty() &&
            run.entry <= std::uint64_t{runs.back().entry} + (run.slot - runs.back().slot) - 1) {
          return false;
        }
        runs.push_back(run);
      }
      return true;
    };
    std::size_t articleCount = 0;
    std::size_t urlCount = 0;
    std::vector<EntryRun> articleRuns;
    std::vector<EntryRun> urlRuns;
    if (!readRuns(articleCount, articleRuns, true) || articleCount == 0) return false;
    if (!readRuns(urlCount, urlRuns, false)) return false;
    const std::uint32_t icon = in.u32();
    if (icon > entries) return false;
    auto keys = dict::FoldedKeyIndex::loadFrom(in, articleCount);
    if (!in.atEnd()) return false;
    articleCount_ = articleCount;
    articleRuns_ = std::move(articleRuns);
    urlCount_ = urlCount;
    urlRuns_ = std::move(urlRuns);
    illustration_ = icon == 0 ? std::nullopt : std::optional<std::uint32_t>(icon - 1);
    keys_ = std::move(keys);
    lazy_ = true;
    return true;
  } catch (const std::exception&) {
    return false;
  }
}

std::optional<std::pair<std::string, ZimArchive::Dirent>> ZimDictionary::readArticle(std::uint32_t entry) const {
  auto dirent = archive_.entry(entry, true);
  if (!dirent) return std::nullopt;
  std::string shown = dirent->title.empty() ? dirent->url : dirent->title;
  return std::make_pair(std::move(shown), std::move(*dirent));
}

std::optional<std::pair<std::string, ZimArchive::Dirent>> ZimDictionary::recentArticle(std::uint32_t entry) const {
  const std::size_t slot = entry % kRecentSlots;
  {
    std::lock_guard lock(recentMutex_);
    if (!recent_.empty() && recent_[slot].used && recent_[slot].entry == entry) {
      return std::make_pair(recent_[slot].shown, recent_[slot].dirent);
    }
  }
  auto read = readArticle(entry);
  if (!read) return std::nullopt;
  read->second.url.clear();
  read->second.title.clear();
  std::lock_guard lock(recentMutex_);
  if (recent_.empty()) recent_.resize(kRecentSlots);
  RecentArticle& recent = recent_[slot];
  recent.entry = entry;
  recent.used = true;
  recent.dirent = read->second;
  recent.shown = read->first;
  return read;
}

std::string_view ZimDictionary::display(std::size_t article) const {
  return std::string_view(displayArena_)
      .substr(displayStart_[article], displayStart_[article + 1] - displayStart_[article]);
}

std::string_view ZimDictionary::url(std::size_t slot) const {
  return std::string_view(urlArena_).substr(urls_[slot].start, urls_[slot].length);
}

std::optional<std::uint32_t> ZimDictionary::entryForURL(std::string_view wanted) const {
  if (lazy_) {
    // The URLs are read from the file as the search goes; an entry that cannot be read sorts
    // first (the archive is the one the snapshot was made from, so none should).
    const auto urlOf = [this](std::size_t slot) -> std::optional<std::string> {
      auto dirent = archive_.entry(entryAt(urlRuns_, slot), true);
      if (!dirent) return std::nullopt;
      return std::move(dirent->url);
    };
    std::size_t lo = 0;
    std::size_t hi = urlCount_;
    while (lo < hi) {
      const std::size_t mid = lo + (hi - lo) / 2;
      const auto u = urlOf(mid);
      if (!u || *u < wanted) {
        lo = mid + 1;
      } else {
        hi = mid;
      }
    }
    if (lo == urlCount_) return std::nullopt;
    const auto u = urlOf(lo);
    if (!u || *u != wanted) return std::nullopt;
    return entryAt(urlRuns_, lo);
  }
  std::size_t lo = 0;
  std::size_t hi = urls_.size();
  while (lo < hi) {
    const std::size_t mid = lo + (hi - lo) / 2;
    if (url(mid) < wanted) {
      lo = mid + 1;
    } else {
      hi = mid;
    }
  }
  if (lo == urls_.size() || url(lo) != wanted) return std::nullopt;
  return urls_[lo].entry;
}

bool ZimDictionary::foldsTo(const std::pair<std::string, ZimArchive::Dirent>& read, std::uint32_t entry,
                            std::string_view folded) const {
  if (text::fold(read.first) == folded) return true;
  // Found under its URL (kept out of the recent articles): read again.
  const auto dirent = archive_.entry(entry, true);
  return dirent && text::fold(dirent->url) == folded;
}

namespace {

// An article whose bytes the archive refuses (a cluster that does not decode, a blob outside its
// cluster, a redirect that leads nowhere) is still found, and says it is damaged: leaving it out
// would tell the user the archive has no such entry.
// An article larger than the reader shows was never read past its size: it says so.
dict::EntryMarkup articleMarkup(const std::optional<ZimArchive::SizedBlob>& blob, bool redirect) {
  if (blob && blob->withheld()) return dict::EntryMarkup::unavailable(dict::tooLargeReason(blob->size));
  if (blob) return dict::EntryMarkup::html(decodeArticleText(codec::view(blob->bytes)));
  return dict::EntryMarkup::unavailable(redirect ? "damaged article: its redirect leads to no article of the archive"
                                                 : std::string(dict::kDamagedArticleReason));
}

}  // namespace

std::vector<dict::DictionaryEntry> ZimDictionary::lookupExact(std::string_view word) const {
  std::vector<dict::DictionaryEntry> entries;
  const std::string folded = text::fold(word);
  if (folded.empty()) return entries;
  for (const std::uint32_t article : keys_.itemsOf(folded)) {
    if (lazy_) {
      auto read = recentArticle(articleEntry(article));
      // The entry's own title or URL must fold to the word asked: a snapshot table that says
      // otherwise is not believed.
      if (!read || !foldsTo(*read, articleEntry(article), folded)) continue;
      std::optional<ZimArchive::SizedBlob> bytes;
      const ZimArchive::Dirent& dirent = read->second;
      if (!dirent.isRedirect()) {
        bytes = archive_.blobUpTo(dirent.cluster, dirent.blob, archive_.extendedFlag(dirent.cluster),
                                  dict::kMostShownArticleBytes);
      } else if (auto content = archive_.resolveContent(articleEntry(article), dict::kMostShownArticleBytes)) {
        bytes = ZimArchive::SizedBlob{std::move(content->bytes), content->size};
      }
      entries.emplace_back(std::vector<std::string>{std::move(read->first)}, articleMarkup(bytes, dirent.isRedirect()),
                           dict::DictionaryFormat::zim, mainTitle_);
      continue;
    }
    const BlobSlot slot = articleBlobs_[article];
    std::optional<ZimArchive::SizedBlob> bytes;
    if (slot.cluster != kRedirectSlot) {
      bytes = archive_.blobUpTo(slot.cluster, slot.blob, archive_.extendedFlag(slot.cluster),
                                dict::kMostShownArticleBytes);
    } else if (auto content = archive_.resolveContent(articleEntry(article), dict::kMostShownArticleBytes)) {
      bytes = ZimArchive::SizedBlob{std::move(content->bytes), content->size};
    }
    entries.emplace_back(std::vector<std::string>{std::string(display(article))},
                         articleMarkup(bytes, slot.cluster == kRedirectSlot), dict::DictionaryFormat::zim, mainTitle_);
  }
  return entries;
}

std::vector<std::string> ZimDictionary::prefixMatching(std::string_view prefix, int limit) const {
  return keys_.keysWithPrefix(text::fold(prefix), limit);
}

std::vector<std::string> ZimDictionary::allHeadwords() const {
  std::vector<std::string> words;
  words.reserve(articleCount_);
  forEachHeadword([&](std::string_view word) { words.emplace_back(word); });
  return words;
}

void ZimDictionary::forEachHeadword(const std::function<void(std::string_view)>& visit, std::stop_token stop) const {
  for (std::size_t a = 0; a < articleCount_; ++a) {
    if (a % 1024 == 0) base::throwIfStopped(stop);
    if (!lazy_) {
      visit(display(a));
    } else if (const auto read = readArticle(articleEntry(a))) {
      visit(read->first);
    }
  }
}

std::optional<std::vector<std::uint8_t>> ZimDictionary::embeddedIconData() const {
  if (!illustration_) return std::nullopt;
  auto content = archive_.resolveContent(*illustration_);
  if (!content || content->bytes.empty()) return std::nullopt;
  return std::move(content->bytes);
}

std::optional<dict::DictionaryResource> ZimDictionary::resourceForPath(std::string_view path) const {
  const std::string_view name = path.substr(std::min(path.find_first_not_of('/'), path.size()));
  if (name.empty()) return std::nullopt;
  const auto entry = entryForURL(name);
  if (!entry) return std::nullopt;
  auto content = archive_.resolveContent(*entry);
  if (!content) return std::nullopt;
  return dict::DictionaryResource{std::move(content->bytes), std::move(content->mimeType)};
}

}  // namespace tarnwick::zim
