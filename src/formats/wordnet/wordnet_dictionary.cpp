#include "formats/wordnet/wordnet_dictionary.h"

#include <algorithm>
#include <unordered_map>
#include <unordered_set>
#include <utility>

#include "formats/wordnet/wordnet_archive.h"
#include "formats/wordnet/wordnet_article.h"
#include "formats/wordnet/wordnet_input.h"
#include "formats/wordnet/wordnet_turtle.h"
#include "formats/wordnet/wordnet_xml.h"
#include "text/fold.h"
#include "text/unicode.h"

namespace tarnwick::wordnet {
namespace {

bool endsWith(std::string_view s, std::string_view suffix) {
  return s.size() >= suffix.size() && s.substr(s.size() - suffix.size()) == suffix;
}

std::string lowerName(const std::filesystem::path& url) { return text::toLower(url.filename().string()); }

bool isExportName(std::string_view name) {
  return endsWith(name, ".zip") || endsWith(name, ".ttl") || endsWith(name, ".ttl.gz");
}

WordNetContent readContent(const std::filesystem::path& url, const std::stop_token& stop) {
  const std::string name = lowerName(url);
  if (endsWith(name, ".zip")) return WordNetArchive(url).read(stop);
  if (endsWith(name, ".ttl") || endsWith(name, ".ttl.gz")) return WordNetTurtle::read(url, stop);
  return WordNetXML::read(url, stop);
}

}  // namespace

WordNetDictionary::WordNetDictionary(std::filesystem::path url, std::stop_token stop) : url_(std::move(url)) {
  build(readContent(url_, stop), stop);
}

WordNetDictionary::WordNetDictionary(std::filesystem::path url, WordNetContent content, std::stop_token stop)
    : url_(std::move(url)) {
  build(std::move(content), stop);
}

bool WordNetDictionary::recognizesArchive(const std::filesystem::path& url) noexcept {
  try {
    WordNetArchive archive(url);
    return true;
  } catch (...) {
    return false;
  }
}

void WordNetDictionary::build(WordNetContent content, const std::stop_token& stop) {
  // Cleaning.
  std::vector<WordNetEntry> kept;
  kept.reserve(content.entries.size());
  std::vector<std::vector<std::string>> foldedWords;  // per kept entry, its distinct folded words
  foldedWords.reserve(content.entries.size());
  for (WordNetEntry& entry : content.entries) {
    throwIfCancelled(stop);
    WordNetEntry clean;
    std::vector<std::string> folds;
    for (std::string& word : entry.words) {
      if (word.size() > kMaxWordBytes) continue;
      std::string folded = text::fold(word);
      if (folded.empty()) continue;
      if (std::find(folds.begin(), folds.end(), folded) == folds.end()) folds.push_back(std::move(folded));
      clean.words.push_back(std::move(word));
    }
    for (std::string& sense : entry.senses) {
      if (content.groups.count(sense) == 0) continue;
      if (std::find(clean.senses.begin(), clean.senses.end(), sense) != clean.senses.end()) continue;
      clean.senses.push_back(std::move(sense));
    }
    if (clean.words.empty() || clean.senses.empty()) continue;
    clean.partOfSpeech = std::move(entry.partOfSpeech);
    kept.push_back(std::move(clean));
    foldedWords.push_back(std::move(folds));
  }
  content.entries.clear();
  content.entries.shrink_to_fit();
  if (kept.empty()) {
    throw WordNetException(isExportName(lowerName(url_)) ? WordNetError::invalidExport : WordNetError::invalidXML);
  }

  // Word map and synset members.
  dict::FoldedKeyIndex::Builder keys;
  std::unordered_map<std::string, std::vector<SynsetMember>> members;
  members.reserve(content.groups.size());
  for (std::size_t i = 0; i < kept.size(); ++i) {
    throwIfCancelled(stop);
    for (const std::string& folded : foldedWords[i]) keys.add(folded, static_cast<std::uint32_t>(i));
    for (const std::string& sense : kept[i].senses) {
      std::vector<SynsetMember>& list = members[sense];
      if (list.size() < kMaxSynsetMembers) list.push_back({kept[i].words.front(), text::fold(kept[i].words.front())});
    }
  }
  index_ = std::move(keys).finish();
  foldedWords.clear();
  foldedWords.shrink_to_fit();

  // Articles.
  std::uint64_t remaining = kMaxAllArticlesBytes;
  entries_.reserve(kept.size());
  for (WordNetEntry& entry : kept) {
    throwIfCancelled(stop);
    std::string article = renderArticle(entry, content.groups, members, std::min(remaining, kMaxArticleBytes));
    remaining -= article.size();
    entries_.push_back({std::move(entry.words), std::move(article)});
  }

  title_ = std::move(content.title);
  if (content.language) languagePair_ = dict::LanguagePair{*content.language, *content.language};
}

std::vector<dict::DictionaryEntry> WordNetDictionary::lookupExact(std::string_view word) const {
  std::vector<dict::DictionaryEntry> result;
  for (const std::uint32_t position : index_.itemsOf(text::fold(word))) {
    const dict::IndexableEntry& entry = entries_[position];
    result.emplace_back(entry.headwords, dict::EntryMarkup::html(entry.body), dict::DictionaryFormat::wordNet, title_);
  }
  return result;
}

std::vector<std::string> WordNetDictionary::prefixMatching(std::string_view prefix, int limit) const {
  return index_.keysWithPrefix(text::fold(prefix), limit);
}

std::vector<std::string> WordNetDictionary::allHeadwords() const {
  std::vector<std::string> result;
  result.reserve(headwordCount());
  for (std::size_t i = 0; i < headwordCount(); ++i) result.emplace_back(index_.key(i));
  return result;
}

}  // namespace tarnwick::wordnet
