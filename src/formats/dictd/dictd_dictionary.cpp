#include "formats/dictd/dictd_dictionary.h"

#include "formats/dictd/dictd_article.h"
#include "formats/dictd/dictd_index.h"
#include "formats/dictd/dictd_languages.h"
#include "text/decode.h"
#include "text/fold.h"
#include "text/unicode.h"

namespace tarnwick::dictd {

namespace {

// Index lines read between two looks at the caller's cancellation.
constexpr std::size_t kLinesPerCheck = 4096;

std::string_view asText(const codec::Bytes& bytes) {
  return std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size());
}

// UTF-8 with U+FFFD for invalid sequences, NFC; ASCII is taken as it is.
std::string decodeText(std::string_view bytes) {
  if (text::isAscii(bytes)) return std::string(bytes);
  return text::decodeUtf8Lenient(text::asBytes(bytes));
}

bool isInfoEntry(std::string_view word) {
  return word.starts_with("00-database") || word.starts_with("00database");
}

bool isShortNameEntry(std::string_view word) {
  if (word.size() != 17 && word.size() != 15) return false;
  std::string lower(word);
  for (char& c : lower) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return lower == "00-database-short" || lower == "00databaseshort";
}

// Spaces and tabs (Unicode horizontal white space: white space that is not a line break)
// trimmed at both ends.
std::string trimHorizontal(std::string_view line) {
  auto horizontal = [](char32_t c) {
    return c != '\n' && c != '\r' && c != 0x0B && c != 0x0C && c != 0x85 && c != 0x2028 && c != 0x2029 &&
           text::isWhiteSpace(c);
  };
  const std::u32string cps = text::toCodePoints(line);
  std::size_t begin = 0;
  std::size_t end = cps.size();
  while (begin < end && horizontal(cps[begin])) ++begin;
  while (end > begin && horizontal(cps[end - 1])) --end;
  return text::fromCodePoints(std::u32string_view(cps).substr(begin, end - begin));
}

}  // namespace

std::shared_ptr<const DictdDictionary> DictdDictionary::open(const std::filesystem::path& indexURL,
                                                             const dict::OpenContext& context) {
  return std::make_shared<const DictdDictionary>(indexURL, context);
}

DictdDictionary::DictdDictionary(std::filesystem::path indexURL, const dict::OpenContext& context)
    : indexURL_(std::move(indexURL)) {
  context.throwIfCancelled();
  common::HeadwordIndex::Builder builder;
  {
    std::exception_ptr failure;
    const auto bytes = readIndexBytes(indexURL_, &failure);
    if (!bytes) throw DictdError::fileNotReadable(indexURL_, failure);
    context.throwIfCancelled();
    const std::size_t estimate = bytes->size() / 24 + 1;
    builder.reserve(estimate, bytes->size() / 2);
    offsets_.reserve(estimate);
    sizes_.reserve(estimate);
    std::size_t lines = 0;
    parseIndex(asText(*bytes), [&](const IndexLine& line) {
      if (++lines % kLinesPerCheck == 0) {
        context.throwIfCancelled();
        context.report(static_cast<std::int64_t>(lines));
      }
      const std::string word = decodeText(line.headword);
      builder.add(word, !isInfoEntry(word));
      offsets_.push_back(line.offset);
      sizes_.push_back(line.length);
    });
  }  // the index text is released here, before the keys are sorted
  if (builder.size() == 0) throw DictdError::emptyIndex(indexURL_);
  context.report(static_cast<std::int64_t>(builder.size()), static_cast<std::int64_t>(builder.size()));
  offsets_.shrink_to_fit();
  sizes_.shrink_to_fit();

  std::filesystem::path base = indexURL_;
  base.replace_extension();
  std::exception_ptr failure;
  data_ = common::ArticleData::open(base, &failure, context.blockStore());
  if (!data_) throw DictdError::missingDataFile(base, failure);
  context.throwIfCancelled();

  index_ = std::move(builder).finish(context);
  name_ = readShortName();
  languagePair_ = freeDictLanguagePair(indexURL_.filename().string());
}

std::optional<std::int64_t> DictdDictionary::headwordCount(const std::filesystem::path& indexURL) {
  const auto bytes = readIndexBytes(indexURL);
  if (!bytes) return std::nullopt;
  return static_cast<std::int64_t>(countIndexLines(asText(*bytes)));
}

std::optional<std::string> DictdDictionary::readShortName() const {
  for (std::size_t i = 0; i < index_.wordCount(); ++i) {
    if (!isShortNameEntry(index_.word(i))) continue;
    const auto bytes =
        data_->contains(offsets_[i], sizes_[i]) ? data_->bytes(offsets_[i], sizes_[i]) : std::nullopt;
    if (!bytes) return std::nullopt;
    const std::string article = decodeText(asText(*bytes));
    std::string_view rest(article);
    bool first = true;
    while (!rest.empty()) {
      const std::size_t lf = rest.find('\n');
      std::string_view line = rest.substr(0, lf);
      rest = lf == std::string_view::npos ? std::string_view() : rest.substr(lf + 1);
      if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
      std::string trimmed = trimHorizontal(line);
      // The first line repeats the headword; some dictionaries (FreeDict) leave it out and
      // start with the name itself.
      if (first) {
        first = false;
        if (isShortNameEntry(trimmed)) continue;
      }
      if (!trimmed.empty()) return trimmed;
    }
    return std::nullopt;
  }
  return std::nullopt;
}

std::string DictdDictionary::title() const {
  if (name_ && !name_->empty()) return *name_;
  return indexURL_.stem().string();
}

dict::EntryMarkup DictdDictionary::article(std::size_t position) const {
  const std::int64_t offset = offsets_[position];
  const std::int64_t size = sizes_[position];
  if (!data_->contains(offset, size)) return dict::EntryMarkup::unavailable("out-of-range article");
  const auto bytes = data_->bytes(offset, size);
  if (!bytes) return dict::EntryMarkup::unavailable("out-of-range article");
  return dict::EntryMarkup::html(DictdArticle::html(decodeText(asText(*bytes))));
}

std::vector<dict::DictionaryEntry> DictdDictionary::lookupExact(std::string_view word) const {
  std::vector<dict::DictionaryEntry> entries;
  const auto positions = index_.positionsOf(text::fold(word));
  if (positions.empty()) return entries;
  const std::string sourceTitle = title();
  entries.reserve(positions.size());
  for (const std::uint32_t i : positions) {
    entries.emplace_back(std::vector<std::string>{std::string(index_.word(i))}, article(i),
                         dict::DictionaryFormat::dictd, sourceTitle);
  }
  return entries;
}

std::vector<std::string> DictdDictionary::prefixMatching(std::string_view prefix, int limit) const {
  if (limit < 1) return {};
  return index_.keysWithPrefix(text::fold(prefix), limit);
}

void DictdDictionary::forEachHeadword(const std::function<void(std::string_view)>& visit,
                                      std::stop_token stop) const {
  index_.forEachWord(visit, stop);
}

}  // namespace tarnwick::dictd
