#include "formats/wordnet/wordnet_archive.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cstddef>
#include <map>
#include <string>
#include <type_traits>
#include <unordered_map>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "base/error.h"
#include "base/memory_budget.h"
#include "codec/gzip_member.h"
#include "formats/wordnet/wordnet_input.h"

namespace tarnwick::wordnet {
namespace {

bool isLowerAlnum(char c) { return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9'); }

// "entries-[a-z0-9]+.json", the whole name.
bool isEntryFile(std::string_view name) {
  constexpr std::string_view kHead = "entries-", kTail = ".json";
  if (name.size() <= kHead.size() + kTail.size()) return false;
  if (name.substr(0, kHead.size()) != kHead || name.substr(name.size() - kTail.size()) != kTail) return false;
  const std::string_view middle = name.substr(kHead.size(), name.size() - kHead.size() - kTail.size());
  return std::all_of(middle.begin(), middle.end(), isLowerAlnum);
}

// "(noun|verb|adj|adv).[a-z]+.json", the whole name.
bool isGroupFile(std::string_view name) {
  constexpr std::string_view kTail = ".json";
  for (std::string_view pos : {"noun", "verb", "adj", "adv"}) {
    if (name.size() <= pos.size() + 1 + kTail.size()) continue;
    if (name.substr(0, pos.size()) != pos || name[pos.size()] != '.') continue;
    if (name.substr(name.size() - kTail.size()) != kTail) continue;
    const std::string_view middle = name.substr(pos.size() + 1, name.size() - pos.size() - 1 - kTail.size());
    if (std::all_of(middle.begin(), middle.end(), [](char c) { return c >= 'a' && c <= 'z'; })) return true;
  }
  return false;
}

codec::ZipArchive openArchive(const std::filesystem::path& url, std::uint64_t& fileBytes) {
  // base::RegularFile underneath: never blocks on a FIFO; throws base::Error.
  auto file = codec::FileByteSource::open(url);
  if (file->size() > kMaxWordNetInput) throw WordNetException(WordNetError::inputTooLarge, url);
  fileBytes = file->size();
  return codec::ZipArchive(std::move(file), url);
}

WordNetArchive::Layout recognise(const codec::ZipArchive& archive) {
  std::vector<std::string> names = archive.filenames();
  std::sort(names.begin(), names.end());
  WordNetArchive::Json json;
  for (const std::string& name : names) {
    if (isEntryFile(name)) json.entries.push_back(name);
    if (isGroupFile(name)) json.groups.push_back(name);
  }
  if (!json.entries.empty() && !json.groups.empty()) return json;

  constexpr std::string_view kDataNoun = "data.noun";
  std::vector<std::string> complete;
  for (const std::string& name : names) {
    const bool candidate = name == kDataNoun ||
                           (name.size() > kDataNoun.size() &&
                            name.compare(name.size() - kDataNoun.size() - 1, std::string::npos, "/data.noun") == 0);
    if (!candidate) continue;
    const std::string prefix = name.substr(0, name.size() - kDataNoun.size());
    bool all = true;
    for (const WordNetArchive::Part& part : WordNetArchive::kParts) {
      all = all && archive.entryNamed(prefix + "data." + std::string(part.suffix)) &&
            archive.entryNamed(prefix + "index." + std::string(part.suffix));
    }
    if (all) complete.push_back(prefix);
  }
  if (complete.size() != 1) throw WordNetException(WordNetError::invalidExport);
  return WordNetArchive::Database{complete.front()};
}

std::vector<std::string> stringList(const nlohmann::json& value) { return value.get<std::vector<std::string>>(); }

// Members of the top-level object walked between two looks at the caller's stop.
constexpr std::size_t kMembersPerCheck = 4096;

// Hands each member of a JSON object to `each(key, value)` as soon as the member is whole, with
// only that member parsed: the document is never held whole. The nlohmann parser's events build
// one member at a time (its own parser with a callback drops members too, but looks through the
// whole of a container for the dropped one each time an object in it ends: quadratic in a long
// array).
template <typename Each>
class MemberReader {
 public:
  using json = nlohmann::json;
  MemberReader(Each& each, const std::stop_token& stop) : each_(each), stop_(stop) {}

  bool null() { return value(json(nullptr)); }
  bool boolean(bool v) { return value(json(v)); }
  bool number_integer(json::number_integer_t v) { return value(json(v)); }
  bool number_unsigned(json::number_unsigned_t v) { return value(json(v)); }
  bool number_float(json::number_float_t v, const std::string&) { return value(json(v)); }
  bool string(std::string& v) { return value(json(std::move(v))); }
  bool binary(json::binary_t& v) { return value(json::binary(std::move(v))); }
  bool start_object(std::size_t) {
    if (!rootOpen_) {
      if (rootSeen_) throw WordNetException(WordNetError::invalidExport);
      rootOpen_ = rootSeen_ = true;
      return true;
    }
    return open(json::object());
  }
  bool start_array(std::size_t) {
    if (!rootOpen_) throw WordNetException(WordNetError::invalidExport);
    return open(json::array());
  }
  bool key(std::string& key) {
    (open_.empty() ? memberKey_ : keys_.back()) = std::move(key);
    return true;
  }
  bool end_object() {
    if (open_.empty()) {
      rootOpen_ = false;
      return true;
    }
    return close();
  }
  bool end_array() { return close(); }
  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception& error) {
    throw error;  // as nlohmann::json::parse does: a json::exception
  }

 private:
  // A value at the member's level is handed over; below it, it joins its container.
  bool value(json v) {
    if (!rootOpen_) throw WordNetException(WordNetError::invalidExport);
    if (open_.empty()) return handOver(std::move(v));
    json& into = *open_.back();
    if (into.is_array()) {
      into.push_back(std::move(v));
    } else {
      into[keys_.back()] = std::move(v);
    }
    return true;
  }
  bool open(json container) {
    json* opened = nullptr;
    if (open_.empty()) {
      member_ = std::move(container);
      opened = &member_;
    } else if (open_.back()->is_array()) {
      open_.back()->push_back(std::move(container));
      opened = &open_.back()->back();
    } else {
      opened = &((*open_.back())[keys_.back()] = std::move(container));
    }
    open_.push_back(opened);
    keys_.emplace_back();
    return true;
  }
  bool close() {
    open_.pop_back();
    keys_.pop_back();
    if (!open_.empty()) return true;
    return handOver(std::move(member_));
  }
  bool handOver(json v) {
    if (++members_ % kMembersPerCheck == 0) throwIfCancelled(stop_);
    each_(memberKey_, v);
    member_ = json();
    return true;
  }

  Each& each_;
  const std::stop_token& stop_;
  bool rootSeen_ = false;
  bool rootOpen_ = false;
  std::string memberKey_;
  json member_;
  std::vector<json*> open_;         // the containers of the member being read, outermost first
  std::vector<std::string> keys_;   // the key last read in each of them
  std::size_t members_ = 0;
};

// Calls each(key, value) for every member of the JSON object `text`, in file order, with only
// that member parsed. Throws invalidExport when the text is not one object, and
// nlohmann::json::exception when it is not JSON.
template <typename Each>
void forEachMember(const codec::Bytes& text, const std::stop_token& stop, Each&& each) {
  MemberReader<std::remove_reference_t<Each>> reader(each, stop);
  if (!nlohmann::json::sax_parse(text.begin(), text.end(), &reader)) {
    throw WordNetException(WordNetError::invalidExport);
  }
}

}  // namespace

WordNetArchive::WordNetArchive(const std::filesystem::path& url)
    : archive_(openArchive(url, fileBytes_)), layout_(recognise(archive_)) {}

WordNetContent WordNetArchive::read(std::stop_token stop) const {
  if (const auto* database = std::get_if<Database>(&layout_)) return readDatabase(database->prefix, std::move(stop));
  const Json& json = std::get<Json>(layout_);
  return readJSON(json.entries, json.groups, std::move(stop));
}

codec::Bytes WordNetArchive::bytes(std::string_view name, std::int64_t& budget, const std::stop_token& stop) const {
  throwIfCancelled(stop);
  const std::optional<codec::ZipArchive::Entry> entry = archive_.entryNamed(name);
  if (!entry) throw WordNetException(WordNetError::invalidExport);
  if (budget < 0 || entry->uncompressedSize > kMaxWordNetInput ||
      entry->uncompressedSize > static_cast<std::uint64_t>(budget)) {
    throw WordNetException(WordNetError::invalidExport);
  }
  // No export's text compresses past the ratio text does: more is a decompression bomb, refused
  // before anything is inflated.
  if (entry->uncompressedSize > codec::Gzip::plausibleTextSize(entry->compressedSize)) {
    throw base::Error(base::ErrorCategory::malformed,
                      fmt::format("{}: said to inflate to {} bytes from {} compressed bytes, more than {} times "
                                  "them: not a dictionary's text (a decompression bomb)",
                                  name, entry->uncompressedSize, entry->compressedSize, codec::kMaxTextRatio));
  }
  // Nor do all the members read together: what the archive's bytes can plausibly hold.
  const std::uint64_t readBefore = inflated_;
  if (const std::uint64_t plausible = codec::Gzip::plausibleTextSize(fileBytes_);
      readBefore + entry->uncompressedSize > plausible) {
    throw base::MemoryBudgetExceeded(
        base::BudgetMeasure::memory,
        fmt::format("the dictionary needs more memory than the library may use: its members inflate to {} bytes and "
                    "more, past the {} its {} bytes can plausibly hold",
                    readBefore + entry->uncompressedSize, plausible, fileBytes_));
  }
  std::optional<codec::Bytes> data = archive_.bytesForName(name);
  if (!data) throw WordNetException(WordNetError::invalidExport);
  budget -= static_cast<std::int64_t>(data->size());
  inflated_ += data->size();
  return std::move(*data);
}

WordNetContent WordNetArchive::readJSON(const std::vector<std::string>& entryFiles,
                                        const std::vector<std::string>& groupFiles, std::stop_token stop) const {
  inflated_ = 0;
  WordNetContent content;
  content.title = WordNetContent::exportTitle(archive_.url(), "WordNet JSON");
  content.language = "en";
  std::int64_t budget = static_cast<std::int64_t>(kMaxWordNetInput);

  for (const std::string& file : groupFiles) {
    // A name given twice in one file keeps its last value, in another file it is damage.
    std::unordered_map<std::string, WordNetGroup> groups;
    forEachMember(bytes(file, budget, stop), stop, [&](const std::string& id, const nlohmann::json& synset) {
      std::vector<std::string> definitions = stringList(synset.at("definition"));
      std::vector<std::string> examples;
      if (const auto example = synset.find("example"); example != synset.end() && !example->is_null()) {
        for (const nlohmann::json& item : example->get_ref<const nlohmann::json::array_t&>()) {
          examples.push_back(item.is_object() ? item.at("text").get<std::string>() : item.get<std::string>());
        }
      }
      for (std::string& s : definitions) s = toNfc(s);
      for (std::string& s : examples) s = toNfc(s);
      groups.insert_or_assign(id, WordNetGroup::checked(std::move(definitions), std::move(examples)));
    });
    for (auto& [id, group] : groups) {
      if (content.groups.count(id) != 0) throw WordNetException(WordNetError::invalidExport);
      content.groups.emplace(id, std::move(group));
    }
  }

  for (const std::string& file : entryFiles) {
    throwIfCancelled(stop);
    // Lemmas in byte order, which for UTF-8 is code-point order; one given twice keeps its last.
    std::map<std::string, std::vector<WordNetEntry>> lemmas;
    forEachMember(bytes(file, budget, stop), stop, [&](const std::string& lemma, const nlohmann::json& parts) {
      std::vector<WordNetEntry> entries;
      for (const auto& [part, lexical] : parts.get_ref<const nlohmann::json::object_t&>()) {
        WordNetEntry entry;
        entry.words.push_back(toNfc(lemma));
        if (const auto form = lexical.find("form"); form != lexical.end() && !form->is_null()) {
          for (std::string& f : stringList(*form)) entry.words.push_back(toNfc(f));
        }
        entry.partOfSpeech = part;
        for (const nlohmann::json& sense : lexical.at("sense").get_ref<const nlohmann::json::array_t&>()) {
          entry.senses.push_back(sense.at("synset").get<std::string>());
        }
        entries.push_back(std::move(entry));
      }
      lemmas.insert_or_assign(lemma, std::move(entries));
    });
    for (auto& [lemma, entries] : lemmas) {
      for (WordNetEntry& entry : entries) content.entries.push_back(std::move(entry));
    }
  }
  return content;
}

}  // namespace tarnwick::wordnet
