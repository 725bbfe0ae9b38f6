/*
 * Builds one entry's HTML by appending to a single string, sense by sense. A sense identifier is
 * the key to both maps: one gives the definitions and examples, the other the words listed as
 * synonyms, less those the entry has itself. The size is tested as the string grows, so an article
 * over the limit ends in an exception and not in a cut text.
 */
#include "formats/wordnet/wordnet_article.h"

#include "dict/html_escape.h"

#include <algorithm>

#include "text/fold.h"

namespace tarnwick::wordnet {
namespace {

void appendLinkTarget(std::string& out, std::string_view word) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  for (char c : word) {
    const bool keep = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
                      c == '.' || c == '_' || c == '~';
    if (keep) {
      out.push_back(c);
    } else {
      // Works on bytes, not characters: a space (0x20) becomes %20, and the UTF-8 pair C3 A9
      // becomes %C3%A9. The cast to unsigned keeps the shift from giving a negative index for
      // bytes of 0x80 and above.
      const auto b = static_cast<unsigned char>(c);
      out.push_back('%');
      out.push_back(kHex[b >> 4]);
      out.push_back(kHex[b & 0x0F]);
    }
  }
}

}  // namespace

std::string_view partOfSpeechLabel(std::string_view code) {
  if (code == "n") return "noun";
  if (code == "v") return "verb";
  if (code == "a" || code == "s") return "adjective";
  if (code == "r") return "adverb";
  if (code == "c") return "conjunction";
  if (code == "p") return "adposition";
  return "other";
}

std::string renderArticle(const WordNetEntry& entry, const std::unordered_map<std::string, WordNetGroup>& groups,
                          const std::unordered_map<std::string, std::vector<SynsetMember>>& members,
                          std::uint64_t limit) {
  std::vector<std::string> own;
  for (const std::string& word : entry.words) own.push_back(text::fold(word));
  std::vector<std::string_view> seen;

  std::string html = "<p><em>";
  dict::appendEscapedHtml(html, partOfSpeechLabel(entry.partOfSpeech));
  html += "</em></p><ol>";
  for (const std::string& sense : entry.senses) {
    const auto group = groups.find(sense);
    // A sense that names no stored group adds no list item and is not an error.
    if (group == groups.end()) continue;
    html += "<li>";
    for (const std::string& definition : group->second.definitions) {
      html += "<p>";
      dict::appendEscapedHtml(html, definition);
      html += "</p>";
    }
    for (const std::string& example : group->second.examples) {
      html += "<blockquote>";
      dict::appendEscapedHtml(html, example);
      html += "</blockquote>";
    }
    if (const auto related = members.find(sense); related != members.end()) {
      // The list restarts from the entry's own folded words for each sense, so a synonym may recur
      // under another sense but not within one. The views hold because `own` no longer changes.
      seen.assign(own.begin(), own.end());
      bool first = true;
      for (const SynsetMember& m : related->second) {
        if (std::find(seen.begin(), seen.end(), std::string_view(m.folded)) != seen.end()) continue;
        seen.push_back(m.folded);
        const std::string& member = m.word;
        // The paragraph opens with the first synonym kept, so a synset with none leaves no empty
        // paragraph.
        html += first ? "<p>Synonyms: " : ", ";
        first = false;
        html += "<a href=\"bword:";
        appendLinkTarget(html, member);
        html += "\">";
        dict::appendEscapedHtml(html, member);
        html += "</a>";
      }
      if (!first) html += "</p>";
    }
    html += "</li>";
    if (html.size() > limit) throw WordNetException(WordNetError::articleBudgetExceeded);
  }
  html += "</ol>";
  if (html.size() > limit) throw WordNetException(WordNetError::articleBudgetExceeded);
  return html;
}

}  // namespace tarnwick::wordnet
