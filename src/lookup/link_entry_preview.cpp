/*
 * Reduces a dictionary entry to a part of speech and a short definition. The constructor chooses
 * by the kind of body: structured paragraphs are searched run by run, WordNet HTML goes through
 * two patterns, and other bodies find nothing at first. Whatever leaves the definition empty meets
 * in one fallback to the article's plain text. The cut to the maximum length comes last, so it
 * bounds the fallback as well.
 */
#include "lookup/link_entry_preview.h"

#include <exception>

#include "dict/html_text.h"
#include "text/regex.h"
#include "text/unicode.h"

namespace tarnwick::lookup {

namespace {

using dict::DSLRun;

// The first capture of `pattern` in `html` as cleaned plain text; nothing without a match (or
// when the pattern cannot be used on this text).
std::optional<std::string> firstCapture(const text::Regex& pattern, std::string_view html) {
  try {
    const std::optional<text::RegexMatch> match = pattern.firstMatch(html);
    // Group 0 is the whole match, so fewer than two groups means that the pattern captured
    // nothing.
    if (!match || match->groups.size() < 2) return std::nullopt;
    return LinkEntryPreview::clean(dict::HtmlText::plainText(match->group(html, 1)));
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

// The result is never freed. The caller keeps it in a static, so a pattern is compiled once and a
// failure is remembered as null instead of being tried again.
const text::Regex* compiled(std::string_view pattern) {
  try {
    text::RegexOptions options;
    options.dotMatchesLineBreaks = true;
    return new text::Regex(pattern, options);
  } catch (const std::exception&) {
    return nullptr;  // a pattern that does not compile counts as no match
  }
}

std::optional<std::string> wordNetCapture(bool partOfSpeech, std::string_view html) {
  // The lazy ".*?" stops at the first closing tags, so a later paragraph of the same form is not
  // swallowed.
  static const text::Regex* const pos = compiled("<p><em>(.*?)</em></p>");
  static const text::Regex* const definition = compiled("<li>\\s*<p>(.*?)</p>");
  const text::Regex* pattern = partOfSpeech ? pos : definition;
  if (pattern == nullptr) return std::nullopt;
  return firstCapture(*pattern, html);
}

bool isPlainRun(const DSLRun& run) {
  const DSLRun::Styles hidden{DSLRun::Styles::label, DSLRun::Styles::example, DSLRun::Styles::transcription};
  return run.styles.isDisjoint(hidden) && !run.soundReference && !run.imageReference;
}

// At most `limit` user-perceived characters; a longer text is cut to limit − 3 and "…".
std::string cutToLimit(std::string text, std::size_t limit) {
  std::size_t count = 0;
  std::size_t keepBytes = 0;  // bytes of the first limit − 3 characters
  const bool fits = text::forEachGrapheme(text, [&](std::string_view cluster) {
    ++count;
    // The limit must be at least 3, or the unsigned subtraction wraps. The offset relies on each
    // cluster being a view into text itself. With limit 160, the 161st character ends the walk,
    // and keepBytes then marks the end of the 157th, so no character is split.
    if (count <= limit - 3) keepBytes = static_cast<std::size_t>(cluster.data() - text.data()) + cluster.size();
    return count <= limit;
  });
  if (fits) return text;
  text.resize(keepBytes);
  text += "\u2026";
  return text;
}

}  // namespace

std::string LinkEntryPreview::clean(std::string_view input) {
  std::string out;
  out.reserve(input.size());
  bool inSpace = false;
  const std::u32string cps = text::toCodePoints(input);
  for (const char32_t cp : cps) {
    // White space is only remembered here and written once another character follows. That drops
    // it at the end, while the test for an empty out drops it at the start: " a \n b " becomes "a
    // b".
    if (text::isWhiteSpace(cp)) {
      inSpace = true;
      continue;
    }
    if (inSpace && !out.empty()) out += ' ';
    inSpace = false;
    text::appendUtf8(out, cp);
  }
  return out;
}

const std::unordered_set<std::string>& LinkEntryPreview::partsOfSpeech() {
  static const std::unordered_set<std::string> parts{
      "noun", "verb", "adjective", "adverb", "pronoun", "preposition", "conjunction", "interjection", "determiner",
      "article", "n", "n.", "v", "v.", "adj", "adj.", "adv", "adv."};
  return parts;
}

LinkEntryPreview::LinkEntryPreview(const dict::DictionaryEntry& entry) {
  const auto& body = entry.markup.body();
  if (const auto* structured = std::get_if<dict::EntryMarkup::Structured>(&body)) {
    for (const dict::DSLParagraph& paragraph : structured->paragraphs) {
      for (const DSLRun& run : paragraph.runs) {
        if (!run.styles.contains(DSLRun::Styles::label)) continue;
        std::string cleaned = clean(run.text);
        if (partsOfSpeech().contains(text::toLower(cleaned))) {
          partOfSpeech = std::move(cleaned);
          break;
        }
      }
      // The inner break leaves only the runs; this one keeps a later paragraph from replacing the
      // first match.
      if (partOfSpeech) break;
    }
    std::vector<std::string> lowerHeadwords;
    for (const std::string& h : entry.headwords) lowerHeadwords.push_back(text::toLower(h));
    for (const dict::DSLParagraph& paragraph : structured->paragraphs) {
      std::string joined;
      for (const DSLRun& run : paragraph.runs) {
        if (isPlainRun(run)) joined += run.text;
      }
      // The runs are joined before cleaning so that a space at the edge of a run survives: "to "
      // and "run" give "to run", where cleaning each alone would give "torun".
      std::string cleaned = clean(joined);
      if (cleaned.empty()) continue;
      const std::string lower = text::toLower(cleaned);
      // The whole paragraph is compared: for the headword "Run" the paragraph "run" is skipped,
      // but "run fast" is kept.
      bool repeatsHeadword = false;
      for (const std::string& h : lowerHeadwords) repeatsHeadword = repeatsHeadword || h == lower;
      if (repeatsHeadword) continue;
      definition = std::move(cleaned);
      break;
    }
  } else if (const auto* html = std::get_if<dict::EntryMarkup::Html>(&body);
             html && entry.sourceFormat == dict::DictionaryFormat::wordNet) {
    partOfSpeech = wordNetCapture(true, html->html);
    definition = wordNetCapture(false, html->html).value_or(std::string());
  }
  if (definition.empty()) definition = clean(entry.markup.plainText());
  // A WordNet match can be present yet empty, as from "<p><em> </em></p>"; resetting it keeps the
  // rule that the field is absent or not empty.
  if (partOfSpeech && partOfSpeech->empty()) partOfSpeech.reset();
  definition = cutToLimit(std::move(definition), kMaxDefinitionCharacters);
}

}  // namespace tarnwick::lookup
