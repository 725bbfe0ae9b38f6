/*
 * Loads an XDXF text into one string and answers look-ups from positions in it. The constructors
 * inflate and decode the bytes and hand the text to load(), which reads the names and languages,
 * records where each article's body lies and indexes the folded headword forms by article number.
 * A look-up folds its word the same way, gets article numbers from the index, and cuts the bodies
 * out of the text again to read their forms and convert them. Text, positions and index belong
 * together and are set only during construction.
 */
#include "formats/xdxf/xdxf_dictionary.h"

#include <algorithm>
#include <limits>
#include <utility>

#include "base/error.h"
#include "base/regular_file.h"
#include "codec/gzip.h"
#include "codec/gzip_member.h"
#include "codec/data_store.h"
#include "codec/limits.h"
#include "dict/shown_entries.h"
#include "formats/xdxf/xdxf_markup.h"
#include "formats/xdxf/xdxf_to_html.h"
#include "text/decode.h"
#include "text/fold.h"
#include "text/unicode.h"

namespace tarnwick::xdxf {
namespace {

// The largest value a 32-bit position can hold, 4294967295. It bounds the text and also the total
// bytes of the index's keys.
constexpr std::uint64_t kMaxIndexBytes = std::numeric_limits<std::uint32_t>::max();
// Articles scanned between two looks at the stop token, and entries visited between two.
constexpr std::size_t kArticlesPerCheck = 4096;
// Smaller than the headword interval below, since each entry visited means scanning an article and
// copying its body.
constexpr std::size_t kEntriesPerStopCheck = 256;
constexpr std::size_t kHeadwordsPerStopCheck = 4096;

// The characters that may follow a tag name. Checking for them is what keeps a search for "<k" or
// "<ar" from accepting longer names.
bool isTagNameEnd(char c) { return c == '>' || c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '/'; }

// The byte-order mark is removed before decoding. UTF-16 that does not decode strictly becomes an
// empty text, in which load() finds no article, so the file is reported as not being XDXF.
std::string decodeText(std::span<const std::uint8_t> bytes) {
  if (bytes.size() >= 2 && bytes[0] == 0xFE && bytes[1] == 0xFF) {
    return text::decodeUtf16Strict(bytes.subspan(2), text::Utf16Order::bigEndian).value_or(std::string());
  }
  if (bytes.size() >= 2 && bytes[0] == 0xFF && bytes[1] == 0xFE) {
    return text::decodeUtf16Strict(bytes.subspan(2), text::Utf16Order::littleEndian).value_or(std::string());
  }
  if (bytes.size() >= 3 && bytes[0] == 0xEF && bytes[1] == 0xBB && bytes[2] == 0xBF) bytes = bytes.subspan(3);
  return text::decodeUtf8Lenient(bytes);
}

// Calls `visit` with the raw content of every <k> element of an article's text, in order.
// The start tag must be exactly "k" ("<kref>" and "<key>" are other elements); an empty
// element ("<k/>") has no content.
template <typename Visit>
void forEachHeadwordElement(std::string_view article, Visit&& visit) {
  // For "<k>cat</k>" the start tag is found at 0, its ">" at 2 and the end tag at 6; the visitor
  // gets the three characters from 3, and the search goes on at 10.
  std::size_t pos = 0;
  for (;;) {
    const std::size_t open = findIgnoringCase(article, "<k", pos);
    if (open == std::string_view::npos) return;
    if (open + 2 >= article.size() || !isTagNameEnd(article[open + 2])) {
      pos = open + 2;
      continue;
    }
    const std::size_t gt = article.find('>', open + 2);
    // A tag that never closes ends the walk; headwords already visited stand.
    if (gt == std::string_view::npos) return;
    // The index cannot underflow, because the search for ">" began behind "<k".
    if (article[gt - 1] == '/') {
      pos = gt + 1;
      continue;
    }
    const std::size_t close = findIgnoringCase(article, "</k>", gt + 1);
    if (close == std::string_view::npos) return;
    // The visitor receives a view into the article, with markup and entities still in it.
    visit(article.substr(gt + 1, close - gt - 1));
    pos = close + 4;
  }
}

// The full name: the content of the first <full_name> (or <fullname>) that is closed.
std::optional<std::string> readFullName(std::string_view text) {
  std::size_t open = std::string_view::npos;
  std::size_t contentStart = 0;
  for (std::string_view tag : {std::string_view("<full_name>"), std::string_view("<fullname>")}) {
    const std::size_t at = findIgnoringCase(text, tag);
    // npos is the largest value, so a missing tag never wins and the earlier of two present tags
    // does, whichever spelling is listed first.
    if (at < open) {
      open = at;
      contentStart = at + tag.size();
    }
  }
  if (open == std::string_view::npos) return std::nullopt;
  const std::size_t a = findIgnoringCase(text, "</full_name>", contentStart);
  const std::size_t b = findIgnoringCase(text, "</fullname>", contentStart);
  // Either closing spelling ends the name, even one that differs from the opening tag. With one of
  // them missing, the minimum picks the other.
  const std::size_t close = std::min(a, b);
  if (close == std::string_view::npos) return std::nullopt;
  return std::string(text::trim(decodeEntities(text.substr(contentStart, close - contentStart))));
}

// The root element's opening tag: the first "<xdxf" followed by a non-word character, up to ">".
std::optional<std::string_view> rootTag(std::string_view text) {
  for (std::size_t pos = 0;;) {
    const std::size_t at = findIgnoringCase(text, "<xdxf", pos);
    if (at == std::string_view::npos) return std::nullopt;
    pos = at + 5;
    if (pos < text.size()) {
      const char c = text[pos];
      // Bytes from 0x80 up belong to multi-byte UTF-8 characters and count as word characters, so
      // "<xdxf" followed by an accented letter is a different element and the search moves on.
      const bool word = static_cast<unsigned char>(c) >= 0x80 || c == '_' || (c >= '0' && c <= '9') ||
                        (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
      if (word) continue;
    }
    const std::size_t gt = text.find('>', pos);
    if (gt == std::string_view::npos) return std::nullopt;
    // The view includes both angle brackets and points into the given text.
    return text.substr(at, gt + 1 - at);
  }
}

}  // namespace

std::shared_ptr<const XdxfDictionary> XdxfDictionary::open(const std::filesystem::path& path,
                                                           const dict::OpenContext& context) {
  return std::make_shared<const XdxfDictionary>(path, context);
}

XdxfDictionary::XdxfDictionary(std::filesystem::path url, const dict::OpenContext& context) : url_(std::move(url)) {
  context.throwIfCancelled();
  std::string decoded;
  {
    std::vector<std::uint8_t> bytes;
    bool inflated = false;
    try {
      const base::RegularFile file(url_);  // never blocks; regular files only
      std::uint8_t magic[2] = {0, 0};
      // The size is tested first, so a file shorter than the two magic bytes is not read for them
      // and is treated as plain text.
      if (file.size() >= sizeof magic && file.readAt(0, magic) && codec::Gzip::hasMagic(codec::ByteView(magic, 2))) {
        // Inflated in steps under the bound of what its compressed bytes can hold: a bomb is
        // refused within its first megabytes, never held.
        const auto source = codec::FileByteSource::open(url_);
        codec::GzipMemberLimits limits;
        limits.maxOutput = codec::Gzip::plausibleTextSize(source->size());
        limits.stop = context.stop;
        bytes = codec::Gzip::inflateMember(*source, limits).kept;
        inflated = true;
      } else {
        bytes = file.readAll(codec::kMaxGzipMember);
      }
    } catch (const base::Error& e) {
      // A cancellation must reach the caller as such; other errors are wrapped together with the
      // path and their cause.
      if (e.category() == base::ErrorCategory::cancelled) throw;
      throw XdxfError::fileNotReadableFromCurrent(url_);
    }
    context.throwIfCancelled();
    // Inflated bytes skip decode(), which would look for the gzip magic again and inflate a second
    // time if the content happened to begin with it.
    decoded = inflated ? decodeText(bytes) : decode(bytes);
  }  // the file's bytes are released before the text is indexed
  context.throwIfCancelled();
  load(std::move(decoded), context);
}

// Passes an empty context to load(), so opening from memory cannot be cancelled through it.
XdxfDictionary::XdxfDictionary(std::filesystem::path url, std::span<const std::uint8_t> data) : url_(std::move(url)) {
  load(decode(data), {});
}

// The counterpart of the inflation in the constructor for bytes in memory. They are copied into a
// source that owns them, and the output limit follows from the compressed size. No stop token is
// set here.
std::string XdxfDictionary::decode(std::span<const std::uint8_t> data) const {
  if (!codec::Gzip::hasMagic(data)) return decodeText(data);
  codec::Bytes inflated;
  try {
    const codec::MemoryByteSource source(codec::Bytes(data.begin(), data.end()));
    codec::GzipMemberLimits limits;
    limits.maxOutput = codec::Gzip::plausibleTextSize(data.size());
    inflated = codec::Gzip::inflateMember(source, limits).kept;
  } catch (const codec::GzipException&) {
    throw XdxfError::fileNotReadableFromCurrent(url_);
  }
  return decodeText(inflated);
}

void XdxfDictionary::load(std::string decoded, const dict::OpenContext& context) {
  // Positions are 32-bit; a text that large cannot come from the 1 GiB caps anyway.
  if (decoded.size() >= kMaxIndexBytes) throw XdxfError::fileNotReadable(url_, base::ErrorCategory::tooLarge);
  // The string lives on the heap behind a shared pointer, so the view taken below and the stored
  // positions stay valid when the dictionary object is copied or moved.
  auto shared = std::make_shared<const std::string>(std::move(decoded));
  text_ = shared;
  const std::string_view text = *shared;

  fullName_ = readFullName(text);
  if (const std::optional<std::string_view> root = rootTag(text)) {
    // Entities are decoded over the whole tag before the attributes are read from it. Either
    // language may be missing on its own.
    const std::string tag(text::trim(decodeEntities(*root)));
    langFrom_ = attributeValue(tag, "lang_from", true);
    langTo_ = attributeValue(tag, "lang_to", true);
  }
  // stem() removes only the last extension: "a.xdxf.dz" gives "a.xdxf".
  title_ = fullName_ && !fullName_->empty() ? *fullName_ : url_.stem().string();

  // Articles and their folded headword forms.
  dict::FoldedKeyIndex::Builder keys;
  const auto total = static_cast<std::int64_t>(text.size());
  // Counts every "<ar" found, also the start of a longer name, so a text full of such near misses
  // still reaches the stop check regularly. The first check comes before any search.
  for (std::size_t pos = 0, seen = 0;; ++seen) {
    if (seen % kArticlesPerCheck == 0) {
      context.throwIfCancelled();
      context.report(static_cast<std::int64_t>(pos), total);
    }
    const std::size_t open = findIgnoringCase(text, "<ar", pos);
    if (open == std::string_view::npos) break;
    if (open + 3 >= text.size() || !isTagNameEnd(text[open + 3])) {
      pos = open + 3;
      continue;
    }
    const std::size_t gt = text.find('>', open + 3);
    if (gt == std::string_view::npos) break;
    const std::size_t close = findIgnoringCase(text, "</ar>", gt + 1);
    if (close == std::string_view::npos) break;
    // Set before the body is examined, so an article without headwords is passed over just like
    // one that is kept.
    pos = close + 5;
    const std::string_view body = text.substr(gt + 1, close - gt - 1);
    // The number this article gets if it is kept. Keys can be added before that is settled,
    // because any key added means that any is true and the article is stored below under this very
    // number.
    const auto article = static_cast<std::uint32_t>(articles_.size());
    bool any = false;
    forEachHeadwordElement(body, [&](std::string_view raw) {
      for (const std::string& form : headwordForms(raw)) {
        // Set before the key is tested: an article whose forms all fold to nothing is still stored
        // and visited by forEachIndexEntry, though no look-up leads to it.
        any = true;
        const std::string key = text::fold(form);
        // A form of marks alone folds to nothing, which no look-up can ask for.
        if (key.empty() || key.size() > kMaxIndexBytes - keys.keyBytes()) continue;  // or beyond reach
        keys.add(key, article);
      }
    });
    // The stored range excludes both tags. For "<ar>x</ar>" starting at 100, ">" is at 103 and
    // "</ar>" at 105, so the range is 104 to 105, one byte long. The casts lose nothing because of
    // the size check at the top of load().
    if (any) articles_.push_back({static_cast<std::uint32_t>(gt + 1), static_cast<std::uint32_t>(close)});
  }
  if (articles_.empty()) throw XdxfError::notXdxf(url_);
  articles_.shrink_to_fit();
  context.report(total, total);

  // The builder is used up here, and the index cannot be searched before this step.
  index_ = std::move(keys).finish(context);
}

std::optional<dict::LanguagePair> XdxfDictionary::languagePair() const {
  if (!langFrom_ || !langTo_) return std::nullopt;
  return dict::LanguagePair{*langFrom_, *langTo_};
}

// Repeats the scan of load() on the same text, so it yields the same forms in the same order,
// including those that were not indexed. A number out of range throws std::out_of_range from
// bodyOf.
std::vector<std::string> XdxfDictionary::headwordsOf(std::size_t article) const {
  std::vector<std::string> forms;
  forEachHeadwordElement(bodyOf(article), [&](std::string_view raw) {
    for (std::string& form : headwordForms(raw)) forms.push_back(std::move(form));
  });
  return forms;
}

// The view points into the shared text and must not outlive the dictionary or a copy of it.
std::string_view XdxfDictionary::bodyOf(std::size_t article) const {
  const Article& a = articles_.at(article);
  return std::string_view(*text_).substr(a.bodyStart, a.bodyEnd - a.bodyStart);
}

namespace {
// The longest article body a look-up converts: four times what one article may show (its markup
// is a share of it, never most of it).
constexpr std::size_t kUnconvertedBodyBytes = 4 * dict::kMostShownArticleBytes;
}  // namespace

// The word must be folded exactly as load() folded the keys, or nothing would match.
std::vector<dict::DictionaryEntry> XdxfDictionary::lookupExact(std::string_view word) const {
  std::vector<dict::DictionaryEntry> result;
  const std::string folded = text::fold(word);
  if (folded.empty()) return result;  // a word that folds to nothing finds nothing
  for (const std::uint32_t article : index_.itemsOf(folded)) {
    // An oversized body still gives an entry with its headwords; only the markup is replaced by
    // the reason. This keeps one huge article from holding up the look-up with its conversion.
    if (const std::string_view body = bodyOf(article); body.size() > kUnconvertedBodyBytes) {
      result.emplace_back(headwordsOf(article), dict::EntryMarkup::unavailable(dict::tooLargeReason(body.size())),
                          dict::DictionaryFormat::xdxf, title_);
      continue;
    }
    result.emplace_back(headwordsOf(article), dict::EntryMarkup::html(Xdxf2Html::convert(bodyOf(article))),
                        dict::DictionaryFormat::xdxf, title_);
  }
  return result;
}

// Returns the folded keys, not the spellings found in the articles.
std::vector<std::string> XdxfDictionary::prefixMatching(std::string_view prefix, int limit) const {
  return index_.keysWithPrefix(text::fold(prefix), limit);
}

std::vector<std::string> XdxfDictionary::allHeadwords() const {
  std::vector<std::string> result;
  result.reserve(headwordCount());
  for (std::size_t i = 0; i < headwordCount(); ++i) result.emplace_back(index_.key(i));
  return result;
}

// The token is checked at the first key too, so a stop requested beforehand throws before anything
// is visited.
void XdxfDictionary::forEachHeadword(const std::function<void(std::string_view)>& visit, std::stop_token stop) const {
  for (std::size_t i = 0; i < index_.keyCount(); ++i) {
    if (i % kHeadwordsPerStopCheck == 0) base::throwIfStopped(stop);
    visit(index_.key(i));
  }
}

void XdxfDictionary::forEachIndexEntry(const std::function<void(dict::IndexableEntry&&)>& visit,
                                       std::stop_token stop) const {
  for (std::size_t i = 0; i < articles_.size(); ++i) {
    if (i % kEntriesPerStopCheck == 0) base::throwIfStopped(stop);
    // The body is copied into the entry, so the visitor may keep it after the dictionary is gone.
    visit(dict::IndexableEntry{headwordsOf(i), std::string(bodyOf(i))});
  }
}

}  // namespace tarnwick::xdxf
