#include "formats/mdict/mdict_dictionary.h"

#include "base/error.h"
#include "dict/html_escape.h"

#include <algorithm>

#include "dict/resource_mime.h"
#include "formats/mdict/mdict_block.h"
#include "text/decode.h"
#include "text/fold.h"
#include "text/percent.h"
#include "text/unicode.h"

namespace tarnwick::mdict {
namespace {

constexpr std::string_view kRedirect = "@@@LINK=";

// Through base::RegularFile: a FIFO or a folder is refused at once.
std::shared_ptr<const codec::ByteSource> openFile(const std::filesystem::path& url, const dict::OpenContext& context) {
  context.throwIfCancelled();
  try {
    return codec::FileByteSource::open(url);
  } catch (const base::Error&) {
    throw MDictError::fileNotReadable(url, std::current_exception());
  }
}

// The target of a redirect record, or nothing for an ordinary record.
std::optional<std::string> redirectTarget(std::string_view text) {
  if (!text.starts_with(kRedirect)) return std::nullopt;
  std::string_view target = text.substr(kRedirect.size());
  target = target.substr(0, target.find_first_of("\r\n"));
  target = text::trim(target);
  if (target.empty()) return std::nullopt;
  return std::string(target);
}

}  // namespace

MDictDictionary::MDictDictionary(std::filesystem::path url, const dict::OpenContext& context)
    : MDictDictionary(url, openFile(url, context), context) {}

MDictDictionary::MDictDictionary(std::filesystem::path url, std::shared_ptr<const codec::ByteSource> file,
                                 const dict::OpenContext& context)
    : url_(std::move(url)),
      file_(std::move(file)),
      blockCache_(std::make_unique<codec::BlockCache<codec::Bytes>>(context.blockStore())) {
  MDictLayout layout;
  try {
    layout = readLayout(*file_, url_, context);
  } catch (const MDictError& error) {
    throw error.inFile(url_);
  }
  header_ = std::move(layout.header);
  byteSize_ = static_cast<std::int64_t>(file_->size());
  declaredKeyCount_ = layout.declaredKeyCount;
  declaredKeyBlockCount_ = layout.declaredKeyBlockCount;
  keys_ = std::move(layout.keys);
  recordSection_ = std::move(layout.recordSection);
}

MDictDictionary::MDictDictionary(std::filesystem::path url, std::vector<MDictKeyEntry> keys,
                                 MDictRecordSection recordSection, const dict::OpenContext& context)
    : MDictDictionary(url, openFile(url, context), std::move(keys), std::move(recordSection), context) {}

MDictDictionary::MDictDictionary(std::filesystem::path url, std::shared_ptr<const codec::ByteSource> file,
                                 std::vector<MDictKeyEntry> keys, MDictRecordSection recordSection,
                                 const dict::OpenContext& context)
    : url_(std::move(url)),
      file_(std::move(file)),
      blockCache_(std::make_unique<codec::BlockCache<codec::Bytes>>(context.blockStore())) {
  try {
    header_ = readHeader(*file_, url_);
  } catch (const MDictError& error) {
    throw error.inFile(url_);
  }
  byteSize_ = static_cast<std::int64_t>(file_->size());
  fromStoredTables_ = true;
  declaredKeyCount_ = keys.size();
  keys_ = std::move(keys);
  recordSection_ = std::move(recordSection);
}

std::optional<std::uint64_t> MDictDictionary::declaredKeyCountAt(const std::filesystem::path& url) noexcept {
  const auto file = codec::FileByteSource::tryOpen(url);
  if (!file) return std::nullopt;
  return readDeclaredKeyCount(*file);
}

std::string MDictDictionary::title() const {
  if (header_.title && !header_.title->empty()) return *header_.title;
  return url_.stem().string();
}

std::shared_ptr<const codec::Bytes> MDictDictionary::recordBlock(std::size_t index, std::uint64_t wanted) const {
  const MDictRecordBlockInfo& block = recordSection_->blocks[index];
  wanted = std::min(wanted, block.decompressedSize);
  const auto cached = blockCache_->valueFor(index);
  if (cached && cached->size() >= wanted) return cached;
  // A block met a second time is decoded whole, so that one block costs at most two decodings.
  if (cached) wanted = block.decompressedSize;
  const std::uint64_t size = file_->size();
  if (block.fileOffset < 0 || !codec::fits(static_cast<std::uint64_t>(block.fileOffset), block.compressedSize, size) ||
      block.decompressedSize > kMaxBlockSize || block.compressedSize > maxStoredSize(block.decompressedSize)) {
    throw MDictError::decompressionFailed();
  }
  const auto stored = file_->read(static_cast<std::uint64_t>(block.fileOffset), block.compressedSize);
  if (!stored) throw MDictError::fileNotReadable(url_);
  auto decoded =
      std::make_shared<const codec::Bytes>(decompressBlockPrefix(*stored, block.decompressedSize, wanted));
  blockCache_->insert(decoded, index, static_cast<std::int64_t>(decoded->capacity()));
  return decoded;
}

codec::Bytes MDictDictionary::recordBytes(std::int64_t index) const {
  if (!recordSection_) throw MDictError::recordSectionUnavailable();
  if (index < 0 || static_cast<std::uint64_t>(index) >= keys_.size()) throw MDictError::keyIndexOutOfRange(index);
  const auto i = static_cast<std::size_t>(index);
  const std::uint64_t start = keys_[i].recordOffset;
  const std::uint64_t end = i + 1 < keys_.size() ? keys_[i + 1].recordOffset : recordSection_->totalDecompressedSize;
  if (end < start || end - start > kMaxBlockSize) throw MDictError::recordOffsetOutOfRange(start);
  const auto blockIndex = recordSection_->blockContaining(start);
  if (!blockIndex) throw MDictError::recordOffsetOutOfRange(start);
  const MDictRecordBlockInfo& block = recordSection_->blocks[*blockIndex];
  if (start - block.decompressedStart > kMaxBlockSize) throw MDictError::decompressionFailed();
  const std::uint64_t from = start - block.decompressedStart;
  const std::shared_ptr<const codec::Bytes> data = recordBlock(*blockIndex, end - block.decompressedStart);
  if (data->size() < from) throw MDictError::recordOffsetOutOfRange(start);
  const std::uint64_t to = std::min<std::uint64_t>(data->size(), end - block.decompressedStart);
  return codec::Bytes(data->begin() + static_cast<std::ptrdiff_t>(from),
                      data->begin() + static_cast<std::ptrdiff_t>(to));
}

std::string MDictDictionary::recordText(std::int64_t index) const {
  const codec::Bytes bytes = recordBytes(index);
  std::optional<std::string> text = recordEncoding(header_.encoding) == KeyEncoding::utf16
                                        ? text::decodeUtf16Strict(bytes, text::Utf16Order::littleEndian)
                                        : text::decodeUtf8Strict(bytes);
  if (!text) throw MDictError::unsupportedKeyEncoding(header_.encoding);
  const std::size_t first = text->find_first_not_of('\0');
  if (first == std::string::npos) return {};
  const std::size_t last = text->find_last_not_of('\0');
  return text->substr(first, last - first + 1);
}

void MDictDictionary::appendEntries(std::uint32_t position, bool html, RedirectWalk& walk, int depth,
                                    std::vector<dict::DictionaryEntry>& out) const {
  const std::string& headword = keys_[position].headword;
  std::string text;
  try {
    text = recordText(position);
  } catch (const MDictError& error) {
    out.emplace_back(std::vector<std::string>{headword},
                     dict::EntryMarkup::unavailable("Failed to read record: " + error.description()),
                     dict::DictionaryFormat::mdict, title());
    return;
  }
  if (const auto target = redirectTarget(text)) {
    std::string folded = text::fold(*target);
    if (depth < kMaxRedirects && !walk.expandedTargets.contains(folded)) {
      const auto targets = lookupIndex_->indicesForFolded(folded, keys_);
      walk.expandedTargets.insert(std::move(folded));
      const std::size_t before = out.size();
      bool answeredElsewhere = false;  // a target this look-up answers anyway
      for (const std::uint32_t t : targets) {
        if (!walk.visited.insert(t).second) {
          answeredElsewhere = true;
          continue;
        }
        appendEntries(t, html, walk, depth + 1, out);
      }
      if (out.size() > before || answeredElsewhere) return;
    } else if (walk.expandedTargets.contains(folded)) {
      return;  // already answered in this look-up
    }
    // A redirect to nothing this dictionary holds (or in a loop): a link the reader can follow.
    if (html) text = "<a href=\"entry://" + dict::escapedHtmlAttribute(*target) + "\">" + dict::escapedHtmlAttribute(*target) + "</a>";
  }
  out.emplace_back(std::vector<std::string>{headword},
                   html ? dict::EntryMarkup::html(std::move(text)) : dict::EntryMarkup::rawText(std::move(text)),
                   dict::DictionaryFormat::mdict, title());
}

std::vector<dict::DictionaryEntry> MDictDictionary::lookupExact(std::string_view word) const {
  std::vector<dict::DictionaryEntry> out;
  if (keys_.empty()) return out;
  const auto positions = lookupIndex_->indicesForFolded(text::fold(word), keys_);
  RedirectWalk walk;
  walk.visited.insert(positions.begin(), positions.end());
  const bool html = header_.isHtml();
  for (const std::uint32_t position : positions) appendEntries(position, html, walk, 0, out);
  return out;
}

std::vector<std::string> MDictDictionary::prefixMatching(std::string_view prefix, int limit) const {
  if (limit < 1 || keys_.empty()) return {};
  const std::string folded = text::fold(prefix);
  if (folded.empty()) return {};
  std::vector<std::string> out;
  for (const std::uint32_t position :
       lookupIndex_->prefixPositions(folded, static_cast<std::size_t>(limit), keys_)) {
    out.push_back(keys_[position].headword);
  }
  return out;
}

std::vector<std::string> MDictDictionary::allHeadwords() const {
  std::vector<std::string> out;
  out.reserve(keys_.size());
  for (const MDictKeyEntry& key : keys_) out.push_back(key.headword);
  return out;
}

void MDictDictionary::forEachHeadword(const std::function<void(std::string_view)>& visit, std::stop_token stop) const {
  for (std::size_t i = 0; i < keys_.size(); ++i) {
    if (i % 1024 == 0) base::throwIfStopped(stop);
    visit(keys_[i].headword);
  }
}

std::vector<std::string> MDictDictionary::candidateKeys(std::string_view path) {
  const std::string p(path);
  const std::string t = (path.starts_with('/') || path.starts_with('\\')) ? p.substr(1) : p;
  std::string b = t;
  std::replace(b.begin(), b.end(), '/', '\\');
  std::string f = t;
  std::replace(f.begin(), f.end(), '\\', '/');
  std::vector<std::string> out;
  for (std::string form : {p, t, "\\" + t, "/" + t, "\\" + b, "\\" + f, b, f}) {
    if (std::find(out.begin(), out.end(), form) == out.end()) out.push_back(std::move(form));
  }
  return out;
}

std::optional<codec::Bytes> MDictDictionary::recordBytesForKey(std::string_view path) const {
  if (keys_.empty()) return std::nullopt;
  const auto find = [this](std::string_view p) -> std::optional<std::uint32_t> {
    for (const std::string& form : candidateKeys(text::nfc(p))) {
      if (const auto position = lookupIndex_->firstKeyEqualTo(form, keys_)) return position;
    }
    return std::nullopt;
  };
  auto position = find(path);
  // Articles may write a path percent-encoded.
  if (!position && path.find('%') != std::string_view::npos) {
    if (const auto decoded = text::percentDecode(path)) position = find(*decoded);
  }
  if (!position) return std::nullopt;
  return recordBytes(*position);
}

std::optional<dict::DictionaryResource> MDictDictionary::resourceForPath(std::string_view path) const {
  try {
    auto data = recordBytesForKey(path);
    if (!data) return std::nullopt;
    return dict::DictionaryResource{std::move(*data), std::string(dict::ResourceMIME::typeForPath(path))};
  } catch (const MDictError&) {
    return std::nullopt;
  }
}

}  // namespace tarnwick::mdict
