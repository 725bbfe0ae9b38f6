/*
 * Builds the option lists behind link menus from look-up results. makeClickMenu and
 * makeHoverChoices walk the results in order, turn the entries they keep into options with
 * optionFor, and let originFirst move the origin's options to the front. Because skipping and
 * reordering change an option's place, each option carries the index of its entry in the results.
 * The results are stored in the same list, and selectedIndex checks an option's index against
 * them.
 */
#include "lookup/link_choices.h"

#include <unordered_set>
#include <utility>

namespace tarnwick::lookup {

namespace {

LinkOption optionFor(const dict::DictionaryEntry& entry, std::size_t index, bool withPreview) {
  LinkOption option;
  option.id = dict::Uuid::random();
  // This is the entry's place in the results, not in the menu. If results come from dictionaries
  // A, B, A, C and the second A is skipped, the options carry 0, 1 and 3.
  option.index = static_cast<int>(index);
  option.headword = joinedHeadwords(entry.headwords);
  option.sourceTitle = entry.sourceTitle;
  option.sourceID = entry.sourceID;
  if (withPreview) option.preview = LinkEntryPreview(entry);
  return option;
}

// The origin's options first, then the others, each group in result order.
std::vector<LinkOption> originFirst(std::vector<LinkOption> options, const std::optional<dict::Uuid>& originID,
                                    bool& anyFromOrigin) {
  std::vector<LinkOption> ordered;
  ordered.reserve(options.size());
  anyFromOrigin = false;
  if (originID) {
    // The origin's options are copied rather than moved, since the second pass reads every
    // sourceID again to leave them out. With origin B, the options A1 B1 A2 B2 become B1 B2 A1 A2.
    for (const LinkOption& o : options) {
      if (o.sourceID == originID) {
        ordered.push_back(o);
        anyFromOrigin = true;
      }
    }
  }
  for (LinkOption& o : options) {
    // Without an origin every option passes here, so the order stays as it was. With one, an
    // option without a sourceID compares unequal to it and lands in this group.
    if (!originID || o.sourceID != originID) ordered.push_back(std::move(o));
  }
  return ordered;
}

}  // namespace

std::string joinedHeadwords(const std::vector<std::string>& headwords) {
  std::string out;
  for (const std::string& h : headwords) {
    // The test looks at the text so far, not at the position, so an empty first headword brings no
    // separator: "", "a" gives "a".
    if (!out.empty()) out += " \u00B7 ";
    out += h;
  }
  return out;
}

// The pointer leads into options and holds only as long as that vector is neither changed nor
// destroyed.
const LinkOption* LinkDisambiguation::option(const dict::Uuid& optionID) const {
  for (const LinkOption& o : options) {
    if (o.id == optionID) return &o;
  }
  return nullptr;
}

std::optional<std::size_t> LinkDisambiguation::selectedIndex(const LinkOption& o) const {
  if (o.index < 0 || static_cast<std::size_t>(o.index) >= results.size()) return std::nullopt;
  return static_cast<std::size_t>(o.index);
}

ArticleLinkFallback ArticleLinkFallback::localMissing(std::string word, std::optional<dict::Uuid> originID,
                                                      std::optional<std::string> originTitle) {
  return ArticleLinkFallback{Stage::localMissing, dict::Uuid::random(), std::move(word), std::move(originID),
                             std::move(originTitle)};
}

ArticleLinkFallback ArticleLinkFallback::othersMissing(std::string word, std::optional<dict::Uuid> originID) {
  return ArticleLinkFallback{Stage::othersMissing, dict::Uuid::random(), std::move(word), std::move(originID),
                             std::nullopt};
}

LinkDisambiguation makeClickMenu(std::string word, const Entries& results, bool forceMenu,
                                 std::optional<std::string> originTitle, std::optional<dict::Uuid> originID) {
  std::vector<LinkOption> options;
  std::unordered_set<dict::Uuid> seen;
  for (std::size_t i = 0; i < results.size(); ++i) {
    const dict::DictionaryEntry& entry = results[i];
    // Only with forceMenu is a sourceID put into seen; insert reports false for one that is
    // already there.
    if (forceMenu && entry.sourceID && !seen.insert(*entry.sourceID).second) continue;
    options.push_back(optionFor(entry, i, !forceMenu));
  }
  bool anyFromOrigin = false;
  options = originFirst(std::move(options), originID, anyFromOrigin);

  LinkDisambiguation menu;
  if (forceMenu) {
    menu.kind = LinkDisambiguation::Dictionaries{};
  } else {
    // An empty origin title counts as none. The title is copied here because originTitle may still
    // be moved into the menu below.
    std::string title = originTitle && !originTitle->empty() ? *originTitle : (results.empty() ? std::string() : results[0].sourceTitle);
    menu.kind = LinkDisambiguation::Meanings{std::move(title)};
  }
  menu.id = dict::Uuid::random();
  menu.word = std::move(word);
  // Otherwise both origin fields stay empty, even if a title was given.
  if (anyFromOrigin) {
    menu.originTitle = std::move(originTitle);
    menu.originID = std::move(originID);
  }
  menu.results = results;
  menu.options = std::move(options);
  return menu;
}

LinkDisambiguation makeHoverChoices(std::string word, const Entries& results,
                                    std::optional<std::string> selectedTitle,
                                    std::optional<dict::Uuid> currentArticleSourceID) {
  std::vector<LinkOption> options;
  std::unordered_set<dict::Uuid> seen;
  for (std::size_t i = 0; i < results.size(); ++i) {
    const dict::DictionaryEntry& entry = results[i];
    // The sourceID is tested before it is dereferenced. Results from A, none, B, A give two
    // options, with the indexes 0 and 2.
    if (!entry.sourceID || !seen.insert(*entry.sourceID).second) continue;
    options.push_back(optionFor(entry, i, false));
  }
  bool anyFromOrigin = false;
  options = originFirst(std::move(options), currentArticleSourceID, anyFromOrigin);

  LinkDisambiguation choices;
  choices.kind = LinkDisambiguation::Dictionaries{};
  choices.id = dict::Uuid::random();
  choices.word = std::move(word);
  choices.originTitle = std::move(selectedTitle);
  // Unlike in makeClickMenu, anyFromOrigin is not consulted: the origin is kept even when no
  // option belongs to it.
  choices.originID = std::move(currentArticleSourceID);
  choices.results = results;
  choices.options = std::move(options);
  return choices;
}

}  // namespace tarnwick::lookup
