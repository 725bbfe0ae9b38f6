/*
 * Loads a TEI file into one decoded string, cuts that string into entries by searching for tags,
 * and answers look-ups from tables built once. The constructor fills text_ first, because every
 * stored body is a byte range of it. Each entry then gives its folded forms to the index, and
 * entryOf_ leads from an index position back to the entry. A look-up folds the word, follows its
 * positions to entries and converts their raw markup to HTML on each call. After construction only
 * const methods read this state.
 */
#include "formats/tei/tei_dictionary.h"

#include <algorithm>
#include <cstdint>

#include "base/error.h"
#include "base/regular_file.h"
#include "codec/data_store.h"
#include "codec/gzip.h"
#include "codec/gzip_member.h"
#include "codec/limits.h"
#include "formats/common/xml_text.h"
#include "formats/tei/tei2html.h"
#include "formats/tei/tei_error.h"
#include "formats/tei/tei_text.h"
#include "text/decode.h"
#include "text/fold.h"
#include "text/unicode.h"

namespace tarnwick::tei {

namespace {

constexpr std::size_t npos = std::string_view::npos;

// Entries cut between two looks at the caller's cancellation, and index entries visited.
constexpr std::size_t kEntriesPerCheck = 2048;
constexpr std::size_t kIndexEntriesPerCheck = 256;

// Tells whether a tag name goes on at byte i; the end of the text counts as no.
bool isWordCharacterAt(std::string_view text, std::size_t i) {
  if (i >= text.size()) return false;
  const auto b = static_cast<unsigned char>(text[i]);
  if (b < 0x80) return (b >= 'a' && b <= 'z') || (b >= 'A' && b <= 'Z') || (b >= '0' && b <= '9') || b == '_';
  // Four bytes hold the longest UTF-8 sequence. Only the first code point is judged, so a
  // following character cut by the slice does not matter.
  const std::u32string cps = text::toCodePoints(text.substr(i, 4));
  return !cps.empty() && (text::isLetter(cps[0]) || text::isNumber(cps[0]));
}

// The <title> element of the TEI header (the text before "<body"), as plain text.
std::optional<std::string> headerTitle(std::string_view text) {
  // Without a "<body" the whole text is searched.
  const std::size_t bodyStart = detail::findIgnoringCase(text, "<body", 0);
  const std::string_view header = bodyStart == npos ? text : text.substr(0, bodyStart);
  std::size_t from = 0;
  while (true) {
    const std::size_t open = detail::findIgnoringCase(header, "<title", from);
    if (open == npos) return std::nullopt;
    const std::size_t afterName = open + 6;
    if (isWordCharacterAt(header, afterName)) {  // <titleStmt> and the like
      from = afterName;
      continue;
    }
    const std::size_t close = header.find('>', afterName);
    if (close == npos) return std::nullopt;
    const std::size_t end = detail::findIgnoringCase(header, "</title>", close + 1);
    if (end == npos) return std::nullopt;
    // May be an empty string, which title() treats like a missing one.
    return common::XmlText::plain(header.substr(close + 1, end - close - 1));
  }
}

// Tells "<entry>" and "<entry n=...>" from longer names such as "<entryFree>". The end of the text
// counts as the end of the name; scanEntries then finds no '>' and stops.
bool isElementName(std::string_view text, std::size_t i) {
  if (i >= text.size()) return true;
  const char c = text[i];
  return c == '>' || c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '/';
}

// The distinct written forms of an entry body, in document order.
std::vector<std::string> extractOrths(std::string_view body) {
  std::vector<std::string> forms;
  std::size_t pos = 0;
  while (true) {
    const std::size_t open = detail::findIgnoringCase(body, "<orth", pos);
    if (open == npos) break;
    const std::size_t gt = body.find('>', open + 5);
    if (gt == npos) break;
    const std::size_t close = detail::findIgnoringCase(body, "</orth>", gt + 1);
    // An unclosed form ends the search, and the forms found before it are kept.
    if (close == npos) break;
    std::string form = common::XmlText::plain(body.substr(gt + 1, close - gt - 1));
    // The linear search keeps first-seen order. Comparison is on the exact text, so forms that
    // differ only until folded both stay here and are merged in the constructor's index step.
    if (!form.empty() && std::find(forms.begin(), forms.end(), form) == forms.end()) forms.push_back(std::move(form));
    pos = close + 7;
  }
  return forms;
}

// Byte offsets into the scanned text: bodyBegin is just past the start tag's '>', bodyEnd is at
// the '<' of the matching end tag, or the text's size if there is none.
struct RawEntry {
  std::size_t bodyBegin;
  std::size_t bodyEnd;
  std::vector<std::string> forms;
};

template <typename Visit>
void scanEntries(std::string_view text, const dict::OpenContext& context, Visit&& visit);

// Cuts `text` into entries and reports the whole text done at the end.
template <typename Visit>
void parseEntries(std::string_view text, const dict::OpenContext& context, Visit&& visit) {
  // scanEntries can return at several points and reports only now and then, so the final report is
  // made here, whichever return ended it.
  scanEntries(text, context, visit);
  context.report(static_cast<std::int64_t>(text.size()), static_cast<std::int64_t>(text.size()));
}

// Visits top-level entries in document order. An entry nested in another is not visited by itself:
// it stays in the outer body, and its forms count as the outer entry's. In
// "<entry>A<entry>B</entry>C</entry>" the body begins at 7, the end tag at 16 lowers the depth
// from 2 to 1, and the one at 25 closes the entry, so the body is bytes 7 to 25 and the scan
// resumes at 33.
template <typename Visit>
void scanEntries(std::string_view text, const dict::OpenContext& context, Visit&& visit) {
  std::size_t scan = 0;
  for (std::size_t seen = 1;; ++seen) {
    if (seen % kEntriesPerCheck == 0) {
      context.throwIfCancelled();
      context.report(static_cast<std::int64_t>(scan), static_cast<std::int64_t>(text.size()));
    }
    const std::size_t open = detail::findIgnoringCase(text, "<entry", scan);
    if (open == npos) return;
    const std::size_t a = open + 6;
    if (!isElementName(text, a)) {
      scan = a;
      continue;
    }
    const std::size_t gt = text.find('>', a);
    if (gt == npos) return;  // no later entry can be complete either
    const std::size_t bodyBegin = gt + 1;
    // These defaults stand when no matching end tag turns up: the body takes the rest of the text
    // and the scan ends after it.
    std::size_t bodyEnd = text.size();
    std::size_t next = text.size();
    std::size_t depth = 1;
    std::size_t search = bodyBegin;
    while (true) {
      const std::size_t endTag = detail::findIgnoringCase(text, "</entry>", search);
      if (endTag == npos) break;  // the body runs to the end of the text
      bool nested = true;
      while (nested) {
        nested = false;
        const std::size_t inner = detail::findIgnoringCase(text, "<entry", search, endTag);
        if (inner != npos && isElementName(text, inner + 6)) {
          ++depth;
          search = inner + 6;
          nested = true;
        }
      }
      if (--depth == 0) {
        bodyEnd = endTag;
        next = endTag + 8;
        break;
      }
      // Continue past this end tag, so that it is not counted twice.
      search = endTag + 8;
    }
    const std::string_view body = text.substr(bodyBegin, bodyEnd - bodyBegin);
    std::vector<std::string> forms = extractOrths(body);
    // An entry without a written form could not be looked up, so it is dropped.
    if (!forms.empty()) visit(RawEntry{bodyBegin, bodyEnd, std::move(forms)});
    if (next >= text.size()) return;
    scan = next;
  }
}

}  // namespace

std::string TeiDictionary::decodeText(codec::ByteView bytes) {
  // The UTF-16 marks are tested before UTF-8 is tried. Undecodable UTF-16 gives an empty text, in
  // which the constructor finds no entries and so throws notTei.
  if (bytes.size() >= 2 && bytes[0] == 0xFE && bytes[1] == 0xFF) {
    return text::decodeUtf16Strict(bytes.subspan(2), text::Utf16Order::bigEndian).value_or(std::string());
  }
  if (bytes.size() >= 2 && bytes[0] == 0xFF && bytes[1] == 0xFE) {
    return text::decodeUtf16Strict(bytes.subspan(2), text::Utf16Order::littleEndian).value_or(std::string());
  }
  if (bytes.size() >= 3 && bytes[0] == 0xEF && bytes[1] == 0xBB && bytes[2] == 0xBF) bytes = bytes.subspan(3);
  if (auto strict = text::decodeUtf8Strict(bytes)) return std::move(*strict);
  return text::decodeUtf8Lenient(bytes);
}

TeiDictionary::TeiDictionary(std::filesystem::path url, const dict::OpenContext& context) : url_(std::move(url)) {
  context.throwIfCancelled();
  {
    // The raw bytes live only in this block, so they are released before the text is cut and
    // indexed.
    codec::Bytes bytes;
    bool gzip = false;
    try {
      const base::RegularFile file(url_);
      std::uint8_t magic[2] = {0, 0};
      // Compression is recognised by content, not by the file's extension; a file under two bytes
      // counts as plain.
      gzip = file.size() >= sizeof magic && file.readAt(0, magic) && codec::Gzip::hasMagic(codec::ByteView(magic, 2));
      if (!gzip) bytes = file.readAll(codec::kMaxGzipMember);
    } catch (const base::Error&) {
      throw TeiError::fileNotReadable(url_, std::current_exception());
    } catch (const std::bad_alloc&) {
      throw TeiError::fileNotReadable(url_, std::current_exception());
    }
    context.throwIfCancelled();
    if (gzip) {
      // Inflated in steps under the bound of what its compressed bytes can hold: a bomb is
      // refused within its first megabytes, never held. A wrong trailer is only logged.
      try {
        const auto source = codec::FileByteSource::open(url_);
        codec::GzipMemberLimits limits;
        limits.maxOutput = codec::Gzip::plausibleTextSize(source->size());
        limits.stop = context.stop;
        bytes = codec::Gzip::inflateMember(*source, limits).kept;
      } catch (const codec::GzipException& e) {
        // Passing no cause makes the category unreadable rather than one derived from the gzip
        // error.
        if (e.error() == codec::GzipError::malformedHeader) throw TeiError::fileNotReadable(url_);
        throw TeiError::fileNotReadable(url_, std::current_exception());
      } catch (const base::Error& e) {
        // Cancellation must reach the caller as itself, not as an unreadable file.
        if (e.category() == base::ErrorCategory::cancelled) throw;
        throw TeiError::fileNotReadable(url_, std::current_exception());
      } catch (const std::bad_alloc&) {
        throw TeiError::fileNotReadable(url_, std::current_exception());
      }
      context.throwIfCancelled();
    }
    text_ = decodeText(codec::view(bytes));
  }

  fullName_ = headerTitle(text_);

  std::filesystem::path base = url_.filename();
  std::string extension = base.extension().string();
  std::transform(extension.begin(), extension.end(), extension.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  // "deu-eng.tei.gz" loses ".gz" here and ".tei" in the next step, leaving "deu-eng".
  if (extension == ".gz") base = base.stem();
  const std::string stem = base.stem().string();
  std::vector<std::string> pieces;
  for (std::size_t start = 0; start <= stem.size();) {
    std::size_t dash = stem.find('-', start);
    if (dash == std::string::npos) dash = stem.size();
    // Empty pieces are skipped, so "deu--eng" still gives two; "a-b-c" gives three and so no
    // language pair.
    if (dash > start) pieces.push_back(stem.substr(start, dash - start));
    start = dash + 1;
  }
  if (pieces.size() == 2) {
    langFrom_ = pieces[0];
    langTo_ = pieces[1];
  }

  common::HeadwordIndex::Builder builder;
  std::vector<std::string> allKeys;
  parseEntries(text_, context, [&](RawEntry raw) {
    const auto entry = static_cast<std::uint32_t>(bodies_.size());
    std::vector<std::string> folded;
    for (const auto& form : raw.forms) {
      std::string key = text::fold(form);
      // One position per folded key and entry; a second would make lookupExact return the same
      // entry twice.
      if (std::find(folded.begin(), folded.end(), key) != folded.end()) continue;
      // Each add is paired with one push to entryOf_, which keeps index positions and entryOf_ in
      // step.
      builder.add(form);
      entryOf_.push_back(entry);
      folded.push_back(key);
      allKeys.push_back(std::move(key));
    }
    // firstForm is the size of forms_ before this entry's forms are appended, so this must come
    // before the loop below. All the forms are stored, including those the index merged.
    bodies_.push_back(Entry{raw.bodyBegin, raw.bodyEnd, static_cast<std::uint32_t>(forms_.size()),
                            static_cast<std::uint32_t>(raw.forms.size())});
    for (auto& form : raw.forms) forms_.push_back(std::move(form));
  });
  if (bodies_.empty()) throw TeiError::notTei(url_);

  index_ = std::move(builder).finish(context);
  // Several entries can share a key, so duplicates across entries are removed here, after sorting
  // brings them together.
  std::sort(allKeys.begin(), allKeys.end());
  allKeys.erase(std::unique(allKeys.begin(), allKeys.end()), allKeys.end());
  keys_ = std::move(allKeys);
}

std::string TeiDictionary::title() const {
  if (fullName_ && !fullName_->empty()) return *fullName_;
  return url_.stem().string();
}

std::optional<dict::LanguagePair> TeiDictionary::languagePair() const {
  if (!langFrom_ || !langTo_) return std::nullopt;
  return dict::LanguagePair{*langFrom_, *langTo_};
}

std::vector<std::string> TeiDictionary::formsOf(const Entry& entry) const {
  return std::vector<std::string>(forms_.begin() + entry.firstForm, forms_.begin() + entry.firstForm + entry.formCount);
}

std::vector<dict::DictionaryEntry> TeiDictionary::lookupExact(std::string_view word) const {
  std::vector<dict::DictionaryEntry> entries;
  const std::string key = text::fold(word);
  const auto positions = index_.positionsOf(key);
  if (positions.empty()) return entries;
  // Computed once, since every entry found carries the same title.
  const std::string sourceTitle = title();
  for (const std::uint32_t position : positions) {
    const Entry& entry = bodies_[entryOf_[position]];
    entries.emplace_back(formsOf(entry), dict::EntryMarkup::html(Tei2Html::convert(bodyOf(entry))), format(),
                         sourceTitle);
  }
  return entries;
}

std::vector<std::string> TeiDictionary::prefixMatching(std::string_view prefix, int limit) const {
  if (limit < 1) return {};
  // The prefix is folded because it is compared with folded keys.
  return index_.keysWithPrefix(text::fold(prefix), limit);
}

void TeiDictionary::forEachHeadword(const std::function<void(std::string_view)>& visit, std::stop_token stop) const {
  for (std::size_t i = 0; i < keys_.size(); ++i) {
    // Zero passes this test too, so a stop requested beforehand takes effect before the first
    // visit.
    if (i % 4096 == 0) base::throwIfStopped(stop);
    visit(keys_[i]);
  }
}

void TeiDictionary::forEachIndexEntry(const std::function<void(dict::IndexableEntry&&)>& visit,
                                      std::stop_token stop) const {
  for (std::size_t i = 0; i < bodies_.size(); ++i) {
    if (i % kIndexEntriesPerCheck == 0) base::throwIfStopped(stop);
    const Entry& entry = bodies_[i];
    // The body is copied out of text_, so the item does not depend on this dictionary's lifetime.
    visit(dict::IndexableEntry{formsOf(entry), std::string(bodyOf(entry))});
  }
}

}  // namespace tarnwick::tei
