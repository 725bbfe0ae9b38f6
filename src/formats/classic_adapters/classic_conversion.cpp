/*
 * Translates the classic readers' results into the dictionary model, one output per input and in
 * the same order. Entry lists are taken by value so that their strings can be moved on.
 */
#include "formats/classic_adapters/classic_conversion.h"

namespace tarnwick::classic_adapters {

dict::EntryMarkup convertMarkup(const classic::EntryMarkup& markup, MarkupRule rule) {
  if (rule == MarkupRule::rendered) return dict::EntryMarkup::html(markup.htmlForm());
  // With Unavailable handled here, the variant can only hold Html below, so std::get finds its
  // alternative.
  if (const auto* unavailable = std::get_if<classic::EntryMarkup::Unavailable>(&markup.body())) {
    return dict::EntryMarkup::unavailable(unavailable->reason);
  }
  return dict::EntryMarkup::html(std::get<classic::EntryMarkup::Html>(markup.body()).html);
}

std::vector<dict::DictionaryEntry> convertEntries(std::vector<classic::DictionaryEntry> entries,
                                                  dict::DictionaryFormat format, MarkupRule rule) {
  std::vector<dict::DictionaryEntry> converted;
  if (entries.empty()) return converted;
  converted.reserve(entries.size());
  for (auto& entry : entries) {
    // The moves empty the headwords and title but leave entry.markup alone, so the order in which
    // the arguments are evaluated does not matter.
    converted.emplace_back(std::move(entry.headwords), convertMarkup(entry.markup, rule), format,
                           std::move(entry.sourceTitle), std::nullopt);
  }
  return converted;
}

// Copies both names, since the pair is only borrowed; an absent pair stays absent.
std::optional<dict::LanguagePair> convertPair(const std::optional<classic::LanguagePair>& pair) {
  if (!pair) return std::nullopt;
  return dict::LanguagePair{pair->source, pair->target};
}

std::vector<dict::IndexableEntry> convertIndexEntries(std::vector<classic::IndexableEntry> entries) {
  std::vector<dict::IndexableEntry> converted;
  converted.reserve(entries.size());
  for (auto& entry : entries) converted.push_back(dict::IndexableEntry{std::move(entry.headwords), std::move(entry.body)});
  return converted;
}

}  // namespace tarnwick::classic_adapters
