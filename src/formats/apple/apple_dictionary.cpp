/*
 * Opens a dictionary bundle and serves its articles by position. The constructor finds the
 * folders, reads the plist settings, then fills articles_, wordStarts_ and the headword index side
 * by side, from the keyword index or else from a scan of the body. Look-ups fold the word, go from
 * headword position to entry through wordStarts_, and get the markup from html, which picks the
 * way of reading by the kind of article. These tables share one entry order and must grow
 * together.
 */
#include "formats/apple/apple_dictionary.h"

#include <algorithm>
#include <limits>
#include <system_error>

#include <fmt/format.h>

#include "base/error.h"
#include "base/regular_file.h"
#include "codec/gzip_member.h"
#include "dict/resource_mime.h"
#include "formats/apple/apple_bundle_files.h"
#include "formats/apple/apple_entry_markup.h"
#include "formats/apple/apple_heap.h"
#include "formats/apple/apple_key_text.h"
#include "formats/apple/apple_plist.h"
#include "text/decode.h"
#include "text/fold.h"
#include "text/unicode.h"

namespace tarnwick::apple {
namespace fs = std::filesystem;

namespace {

// Left without its ">" because attributes follow the element name.
constexpr std::string_view kEntryOpen = "<d:entry";
constexpr std::string_view kEntryClose = "</d:entry>";
// "<d:entry" must lie wholly inside this many bytes from an entry's start.
constexpr std::uint64_t kEntryWindow = 20;
// Reads of a flat entry grow from this size while looking for its end.
constexpr std::uint64_t kFlatReadStep = 64 * 1024;

// Info.plist is small; anything larger is not one.
constexpr std::uint64_t kMaxInfoPlistBytes = 16u << 20;
// The largest style sheet or resource read whole.
constexpr std::uint64_t kMaxMemberBytes = 256ull << 20;
// Keyword entries added between two looks at the caller's cancellation.
constexpr std::size_t kEntriesPerCheck = 4096;
// Index entries rendered between two looks at `stop`.
constexpr std::size_t kIndexEntriesPerCheck = 256;

// A bundle member read whole through base::RegularFile; nothing when it is missing, not a
// regular file (a FIFO is refused without waiting), unreadable or over `cap`.
std::optional<codec::Bytes> readMember(const fs::path& path, std::uint64_t cap) {
  try {
    return base::readRegularFile(path, cap);
  } catch (const base::Error&) {
    return std::nullopt;
  }
}

fs::path withoutTrailingSeparator(fs::path path) {
  // A path ending in a separator has an empty last component, which contentsFolder could not
  // compare with "Contents" or "Body.data". A root path is kept as it is.
  if (!path.has_filename() && path.has_parent_path() && path != path.root_path()) path = path.parent_path();
  return path;
}

// The Contents folder for the location given to the opening.
fs::path contentsFolder(const fs::path& url) {
  const std::string last = url.filename().string();
  if (last == "Contents") return url;
  if (last == "Body.data") {
    // "Contents/Resources/Body.data" goes up two levels and "Contents/Body.data" one, so both end
    // at "Contents".
    const fs::path parent = url.parent_path();
    return parent.filename() == "Resources" ? parent.parent_path() : parent;
  }
  return url / "Contents";
}

bool entryExists(const fs::path& path) {
  std::error_code ec;
  // The link itself is looked at, not its target. A dangling Body.data link therefore counts as
  // present, and the opening reports it as not readable instead of missing.
  return fs::exists(fs::symlink_status(path, ec));
}

// The first element of `list` whose text under `key` is `value`.
const PlistValue* firstWith(const PlistValue::Array& list, std::string_view key, std::string_view value) {
  for (const PlistValue& item : list) {
    const std::string* text = item.textFor(key);
    if (text != nullptr && *text == value) return &item;
  }
  return nullptr;
}

bool positiveInteger(const PlistValue* dict, std::string_view key) {
  // A missing dictionary, a missing key and a value of 0 or less all mean false, so compression
  // has to be stated.
  if (dict == nullptr) return false;
  const std::int64_t* value = dict->integerFor(key);
  return value != nullptr && *value > 0;
}

// The entry element starting within the first bytes of `bytes`, as HTML.
std::optional<std::string> renderAt(codec::ByteView bytes, std::uint64_t start) {
  // Checked first because substr throws when its start lies beyond the end.
  if (start >= bytes.size()) return std::nullopt;
  const auto* data = reinterpret_cast<const char*>(bytes.data());
  const std::string_view all(data, bytes.size());
  // The opening tag is 8 bytes long, so within a window of 20 it can begin at most 12 bytes after
  // start. An offset that points elsewhere is refused here and does not pick up some later entry.
  const std::string_view window = all.substr(start, kEntryWindow);
  const std::size_t open = window.find(kEntryOpen);
  if (open == std::string_view::npos) return std::nullopt;
  const std::size_t begin = start + open;
  // Searching from begin skips the closing tag of a preceding entry.
  const std::size_t close = all.find(kEntryClose, begin);
  if (close == std::string_view::npos) return std::nullopt;
  const std::size_t end = close + kEntryClose.size();
  // Both cuts fall on ASCII tag characters, so they cannot split a UTF-8 sequence.
  const std::string text = text::decodeUtf8Lenient(bytes.subspan(begin, end - begin));
  return AppleEntryMarkup::entryToHTML(text);
}

}  // namespace

AppleDictionary::AppleDictionary(fs::path bundleURL, const dict::OpenContext& context)
    : bundleURL_(std::move(bundleURL)), cache_(context.blockStore()) {
  context.throwIfCancelled();
  // Only this local copy is trimmed; bundleURL_ keeps the location as given, for errors and for
  // the source path handed out later.
  const fs::path url = withoutTrailingSeparator(bundleURL_);
  const fs::path contents = contentsFolder(url);
  try {
    base::requireFolder(contents);
  } catch (const base::Error&) {
    throw AppleDictionaryError::notAppleDictionary(bundleURL_, std::current_exception());
  }

  const auto plistPath = AppleBundleFiles::safeFile("Info.plist", contents);
  const auto plistBytes = plistPath ? readMember(*plistPath, kMaxInfoPlistBytes) : std::nullopt;
  // A plist that is absent, refused, too large, unparsable or not a dictionary at its top level
  // ends in the same error.
  if (!plistBytes) throw AppleDictionaryError::notAppleDictionary(bundleURL_);
  const auto plist = parsePropertyList(codec::view(*plistBytes));
  if (!plist || plist->dict() == nullptr) throw AppleDictionaryError::notAppleDictionary(bundleURL_);

  // Resources wins when both places hold a Body.data. The folder chosen here is also where the
  // style sheet, the keyword index and article resources are looked up.
  if (entryExists(contents / "Resources" / "Body.data")) {
    resourcesDirectory_ = contents / "Resources";
  } else if (entryExists(contents / "Body.data")) {
    resourcesDirectory_ = contents;
  } else {
    throw AppleDictionaryError::missingBodyData(bundleURL_);
  }
  const fs::path bodyPath = resourcesDirectory_ / "Body.data";
  // A refused name leaves body_ null and is reported by the check after this block, while a failed
  // open is reported with its cause.
  if (const auto confined = AppleBundleFiles::safeFile("Body.data", resourcesDirectory_)) {
    try {
      body_ = codec::FileByteSource::open(*confined);
    } catch (const base::Error&) {
      throw AppleDictionaryError::fileNotReadable(bodyPath, std::current_exception());
    }
  }
  if (!body_) throw AppleDictionaryError::fileNotReadable(bodyPath);
  context.throwIfCancelled();

  if (const std::string* display = plist->textFor("CFBundleDisplayName")) {
    name_ = *display;
  } else if (const std::string* bundleName = plist->textFor("CFBundleName")) {
    name_ = *bundleName;
  } else {
    // The last resort is the name of the folder around Contents without its extension:
    // "My.dictionary/Contents" gives "My".
    name_ = contents.parent_path().stem().string();
  }

  // The default name is used only when the plist names no sheet. A named sheet that cannot be read
  // is not replaced by it, and css_ then stays empty.
  const std::string* cssName = plist->textFor("DCSDictionaryCSS");
  if (const auto cssPath =
          AppleBundleFiles::safeFile(cssName ? *cssName : "DefaultStyle.css", resourcesDirectory_)) {
    if (const auto bytes = readMember(*cssPath, kMaxMemberBytes))
      css_ = text::decodeUtf8Strict(codec::view(*bytes));
  }

  iconData_ = AppleBundleFiles::readBundleIcon(contents, *plist);

  std::vector<std::string> languages;
  if (const PlistValue::Array* list = plist->arrayFor("DCSDictionaryLanguages")) {
    for (const PlistValue& description : *list) {
      if (const std::string* language = description.textFor("DCSDictionaryIndexLanguage"))
        languages.push_back(*language);
    }
  }
  // With one language listed, both sides of the pair are that language; with three, the middle one
  // is ignored.
  if (!languages.empty()) languagePair_ = dict::LanguagePair{languages.front(), languages.back()};

  static const PlistValue::Array kNone;
  const PlistValue::Array* indexesFound = plist->arrayFor("IDXDictionaryIndexes");
  const PlistValue::Array& indexes = indexesFound ? *indexesFound : kNone;
  const PlistValue* bodyIndex = nullptr;
  for (const PlistValue& index : indexes) {
    const std::string* indexName = index.textFor("IDXIndexName");
    const std::string* indexPath = index.textFor("IDXIndexPath");
    // Either the index name or the path identifies the body's record, and the first hit is taken.
    // Without one, bodyIndex stays null and the body is treated as uncompressed.
    if ((indexName && *indexName == "DCSBodyDataIndex") || (indexPath && *indexPath == "Body.data")) {
      bodyIndex = &index;
      break;
    }
  }
  compressed_ = positiveInteger(bodyIndex, "HeapDataCompressionType");

  const PlistValue* keywordIndex = firstWith(indexes, "IDXIndexName", "DCSKeywordIndex");
  const PlistValue* keyTextOptions = keywordIndex ? keywordIndex->find("TrieAuxiliaryDataOptions") : nullptr;
  const PlistValue* dataFields = keywordIndex ? keywordIndex->find("IDXIndexDataFields") : nullptr;
  const PlistValue::Array* fixedFields = dataFields ? dataFields->arrayFor("IDXFixedDataFields") : nullptr;
  const PlistValue::Array* externalFields =
      dataFields ? dataFields->arrayFor("IDXExternalDataFields") : nullptr;

  AppleProps props;
  if (externalFields && !externalFields->empty()) {
    const std::int64_t* size = externalFields->front().integerFor("IDXDataSize");
    // Only the first external field decides: a size of 8 means that addresses carry a section and
    // an offset in it, anything else that they are plain offsets into the body.
    props.sectioned = size != nullptr && *size == 8;
  }
  if (fixedFields) {
    for (const PlistValue& field : *fixedFields) {
      const std::int64_t* size = field.integerFor("IDXDataSize");
      if (size == nullptr) continue;
      // Comparing with the room that is left avoids overflowing the sum itself. A negative size is
      // refused too, since it would shrink the total.
      if (*size < 0 || *size > std::numeric_limits<std::int64_t>::max() - props.fixedSize) {
        throw AppleDictionaryError::notAppleDictionary(bundleURL_);
      }
      props.fixedSize += *size;
    }
  }
  props.compressed = positiveInteger(keyTextOptions, "HeapDataCompressionType");

  // Stays empty when the keyword file is refused or gives no usable index, and that alone selects
  // the body scan below.
  std::optional<AppleKeyText::Result> keywords;
  if (const auto keyText = AppleBundleFiles::safeFile("KeyText.data", resourcesDirectory_)) {
    keywords = AppleKeyText::index(*keyText, props);
  }
  context.throwIfCancelled();

  common::HeadwordIndex::Builder builder;
  std::uint64_t bombSections = 0;  // sections of a scanned Body.data that were decompression bombs
  // One boundary more than there are entries: entries with 2, 0 and 3 headwords give 0, 2, 2, 5.
  // Entry i can then read its end at i + 1 without a special case for the last one.
  wordStarts_.push_back(0);
  auto addWord = [&](std::string_view word) {
    // Headword positions are stored in 32 bits. Stopping before the count can pass that range
    // keeps the casts to wordStarts_ exact.
    if (builder.size() >= std::numeric_limits<std::uint32_t>::max()) {
      throw AppleDictionaryError::notAppleDictionary(bundleURL_);  // more headwords than an index can hold
    }
    builder.add(word);
  };
  if (keywords) {
    articles_.reserve(keywords->size());
    builder.reserve(keywords->words.size(), keywords->words.size() * 12);
    for (std::size_t i = 0; i < keywords->size(); ++i) {
      if (i % kEntriesPerCheck == 0 && i > 0) {
        context.throwIfCancelled();
        context.report(static_cast<std::int64_t>(i), static_cast<std::int64_t>(keywords->size()));
      }
      const AppleKeyText::Address address = keywords->addresses[i];
      if (props.sectioned) {
        articles_.push_back(Article{Article::Kind::section, address.section, address.chunk});
      } else {
        // A flat article has no section, so the chunk alone is its offset and the section field is
        // just filled with 0.
        articles_.push_back(Article{Article::Kind::flat, 0, address.chunk});
      }
      for (const std::string& word : keywords->wordsOf(i)) addWord(word);
      // Pushed even when the entry has no headwords, or the boundaries of later entries would
      // shift.
      wordStarts_.push_back(static_cast<std::uint32_t>(builder.size()));
    }
  } else {
    auto scanned =
        AppleEntryMarkup::scanEntries(*body_, AppleHeap::range(*body_), compressed_, context.stop, &bombSections);
    articles_.reserve(scanned.size());
    rendered_.reserve(scanned.size());
    for (ScannedEntry& entry : scanned) {
      // The index is taken before the push_back below, so it is the place where this entry's HTML
      // will land.
      articles_.push_back(Article{Article::Kind::rendered, 0, static_cast<std::int64_t>(rendered_.size())});
      rendered_.push_back(std::move(entry.html));
      addWord(entry.headword);
      wordStarts_.push_back(static_cast<std::uint32_t>(builder.size()));
    }
  }
  // Oversized sections make the opening fail only when no entry at all was found; otherwise the
  // entries that were read are served. This test comes before the plain one so that the error
  // carries the cause.
  if (articles_.empty() && bombSections > 0) {
    throw AppleDictionaryError::noEntries(
        bundleURL_, std::make_exception_ptr(base::Error(
                        base::ErrorCategory::malformed,
                        fmt::format("{} sections of Body.data inflate past {} times their bytes: not a dictionary's "
                                    "text (a decompression bomb)",
                                    bombSections, codec::kMaxTextRatio))));
  }
  if (articles_.empty()) throw AppleDictionaryError::noEntries(bundleURL_);
  context.report(static_cast<std::int64_t>(articles_.size()), static_cast<std::int64_t>(articles_.size()));
  index_ = std::move(builder).finish(context);
}

std::vector<std::string> AppleDictionary::headwordsOf(std::size_t position) const {
  std::vector<std::string> words;
  if (position >= articles_.size()) return words;
  // The range check above covers both reads, since wordStarts_ is one longer than articles_. An
  // entry without headwords has equal bounds and gives an empty list.
  for (std::uint32_t w = wordStarts_[position]; w < wordStarts_[position + 1]; ++w)
    words.emplace_back(index_.word(w));
  return words;
}

std::optional<std::string> AppleDictionary::html(std::size_t position) const {
  if (position >= articles_.size()) return std::nullopt;
  const Article& article = articles_[position];
  switch (article.kind) {
    case Article::Kind::rendered:
      return rendered_[static_cast<std::size_t>(article.offset)];
    case Article::Kind::flat:
      return flatEntry(article.offset);
    case Article::Kind::section:
      return sectionEntry(article.section, article.offset);
  }
  return std::nullopt;
}

std::optional<std::string> AppleDictionary::sectionEntry(std::int64_t address, std::int64_t offset) const {
  // Holding a shared pointer keeps the bytes alive while they are rendered, even if the cache
  // drops the section meanwhile.
  std::shared_ptr<const codec::Bytes> payload;
  if (auto cached = cache_.valueFor(static_cast<std::uint64_t>(address))) {
    payload = std::move(cached);
  } else {
    // Threads that miss the same section together may each inflate it; every one then renders from
    // its own payload.
    auto inflated = AppleHeap::bodySection(*body_, address, compressed_);
    if (!inflated) return std::nullopt;
    payload = std::make_shared<const codec::Bytes>(std::move(*inflated));
    cache_.insert(payload, static_cast<std::uint64_t>(address), static_cast<std::int64_t>(payload->size()));
  }
  if (offset < 0) return std::nullopt;
  return renderAt(codec::view(*payload), static_cast<std::uint64_t>(offset));
}

std::optional<std::string> AppleDictionary::flatEntry(std::int64_t offset) const {
  if (offset < 0) return std::nullopt;
  const std::uint64_t size = body_->size();
  // Offsets count from byte 64 of the file, so offset 100 is byte 164. The sum is unsigned, and
  // even the largest signed offset plus 64 fits.
  const std::uint64_t start = 64 + static_cast<std::uint64_t>(offset);
  if (start >= size) return std::nullopt;
  // Read from the start until "</d:entry>" is in the buffer, the file ends or the cap is met.
  std::uint64_t length = std::min<std::uint64_t>(kFlatReadStep, size - start);
  // Every round reads again from start with a larger length, so the buffer holds the entry from
  // its beginning. With 100 KiB left in the file, the reads are 64 KiB and then 100 KiB.
  for (;;) {
    const auto bytes = body_->read(start, length);
    if (!bytes) return std::nullopt;
    const std::string_view text(reinterpret_cast<const char*>(bytes->data()), bytes->size());
    // The opening tag is tested before growing, so a wrong offset fails after the first read and
    // does not run on to the cap.
    const std::size_t open = text.substr(0, kEntryWindow).find(kEntryOpen);
    if (open == std::string_view::npos) return std::nullopt;
    // The buffer begins at the entry, hence start 0; renderAt then finds the same opening tag in
    // the same window.
    if (text.find(kEntryClose, open) != std::string_view::npos) return renderAt(codec::view(*bytes), 0);
    // The last read already reached the end of the file or the cap, so a longer one is not
    // possible. This is what ends the loop for an entry that is never closed.
    if (length == size - start || length >= kMaxSectionBytes) return std::nullopt;
    length = std::min<std::uint64_t>({length * 2, size - start, kMaxSectionBytes});
  }
}

std::vector<dict::DictionaryEntry> AppleDictionary::lookupExact(std::string_view word) const {
  std::vector<dict::DictionaryEntry> entries;
  const std::string key = text::fold(word);
  // No position can equal the entry count, so the first hit is never taken for a repeat.
  std::size_t last = articles_.size();
  for (const std::uint32_t w : index_.positionsOf(key)) {
    // The first boundary above w ends the entry that owns it. With boundaries 0, 2, 2, 5 and w = 2
    // this is index 3, so the position is 2, and the entry without headwords at position 1 is
    // passed over.
    const auto after = std::upper_bound(wordStarts_.begin(), wordStarts_.end(), w);
    const auto position = static_cast<std::size_t>(after - wordStarts_.begin()) - 1;
    // Only the entry just handled is compared, which relies on positionsOf giving the positions of
    // one entry next to each other.
    if (position == last) continue;  // two headwords of one entry fold alike
    last = position;
    if (auto text = html(position)) {
      entries.emplace_back(headwordsOf(position), dict::EntryMarkup::html(std::move(*text)), format(),
                           name_);
    }
  }
  return entries;
}

std::vector<std::string> AppleDictionary::prefixMatching(std::string_view prefix, int limit) const {
  if (limit < 1) return {};
  return index_.keysWithPrefix(text::fold(prefix), limit);
}

std::vector<std::string> AppleDictionary::allHeadwords() const {
  std::vector<std::string> keys;
  keys.reserve(index_.wordCount());
  // The index is walked by stored headword, so spellings that fold alike give the same key several
  // times.
  for (std::size_t w = 0; w < index_.wordCount(); ++w) keys.push_back(text::fold(index_.word(w)));
  // Sorting has to come first, because unique removes only neighbouring duplicates.
  std::sort(keys.begin(), keys.end());
  keys.erase(std::unique(keys.begin(), keys.end()), keys.end());
  return keys;
}

void AppleDictionary::forEachIndexEntry(const std::function<void(dict::IndexableEntry&&)>& visit,
                                        std::stop_token stop) const {
  for (std::size_t position = 0; position < articles_.size(); ++position) {
    // Position 0 is checked as well, so a stop requested before the call is noticed before the
    // first article is rendered.
    if (position % kIndexEntriesPerCheck == 0) base::throwIfStopped(stop);
    // An entry that gives no HTML is passed over without a call to visit. Neighbouring entries
    // from one section can share its cached payload.
    if (auto text = html(position)) visit(dict::IndexableEntry{headwordsOf(position), std::move(*text)});
  }
}

std::optional<dict::DictionaryResource> AppleDictionary::resourceForPath(std::string_view path) const {
  const auto location = AppleBundleFiles::safeFile(std::string(path), resourcesDirectory_);
  if (!location) return std::nullopt;
  auto bytes = readMember(*location, kMaxMemberBytes);
  if (!bytes) return std::nullopt;
  // The type follows the requested name, not the resolved file: a link "a.png" to "data.bin"
  // inside the folder is typed by ".png".
  return dict::DictionaryResource{std::move(*bytes), std::string(dict::ResourceMIME::typeForPath(path))};
}

}  // namespace tarnwick::apple
