#include "formats/wordnet/wordnet_archive.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cstddef>
#include <map>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "base/error.h"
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

codec::ZipArchive openArchive(const std::filesystem::path& url) {
  // base::RegularFile underneath: never blocks on a FIFO; throws base::Error.
  auto file = codec::FileByteSource::open(url);
  if (file->size() > kMaxWordNetInput) throw WordNetException(WordNetError::inputTooLarge, url);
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

// Calls each(key, value) for every member of the JSON object `text`, in file order, with only
// that member's value parsed: the document is never held whole (a file's members are dropped
// once handed over). Throws invalidExport when the text is not one object, and
// nlohmann::json::exception when it is not JSON.
template <typename Each>
void forEachMember(const codec::Bytes& text, const std::stop_token& stop, Each&& each) {
  using Event = nlohmann::json::parse_event_t;
  std::string key;
  std::size_t members = 0;
  const nlohmann::json::parser_callback_t callback = [&](int depth, Event event, nlohmann::json& parsed) {
    if (depth == 0) {
      if (event == Event::array_start || event == Event::value) throw WordNetException(WordNetError::invalidExport);
      return true;
    }
    if (depth != 1) return true;
    if (event == Event::key) {
      key = parsed.get<std::string>();
      return true;
    }
    if (event != Event::object_end && event != Event::array_end && event != Event::value) return true;
    if (++members % kMembersPerCheck == 0) throwIfCancelled(stop);
    each(key, parsed);
    return false;  // handed over: not kept in the document
  };
  const nlohmann::json rest = nlohmann::json::parse(text.begin(), text.end(), callback);  // an empty object
}

}  // namespace

WordNetArchive::WordNetArchive(const std::filesystem::path& url) : archive_(openArchive(url)), layout_(recognise(archive_)) {}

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
  std::optional<codec::Bytes> data = archive_.bytesForName(name);
  if (!data) throw WordNetException(WordNetError::invalidExport);
  budget -= static_cast<std::int64_t>(data->size());
  return std::move(*data);
}

WordNetContent WordNetArchive::readJSON(const std::vector<std::string>& entryFiles,
                                        const std::vector<std::string>& groupFiles, std::stop_token stop) const {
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
