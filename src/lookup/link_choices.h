// The plain values that carry link choices, link banners and the group choice between the
// look-up view model and the reader window, and the rules that build a menu's options.
//
// LinkDisambiguation, LinkOption and ArticleLinkFallback are told apart by identifier only
// (views track them by id): every list, option and banner built gets a fresh random id, so two
// built from the same results are different values. GroupSelection compares by value.
#pragma once

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "dict/dictionary_entry.h"
#include "dict/uuid.h"
#include "lookup/entries.h"
#include "lookup/link_entry_preview.h"

namespace tarnwick::lookup {

struct LinkOption {
  dict::Uuid id;                           // fresh for every option
  int index = 0;                           // position of the option's entry in its list's results
  std::string headword;                    // the entry's headwords joined with " · "
  std::string sourceTitle;
  std::optional<dict::Uuid> sourceID;
  std::optional<LinkEntryPreview> preview;  // only in lists of the kind meanings

  friend bool operator==(const LinkOption& a, const LinkOption& b) { return a.id == b.id; }
};

struct LinkDisambiguation {
  struct Meanings {  // several entries of one dictionary
    std::string dictionaryTitle;
  };
  struct Dictionaries {};  // one choice per dictionary
  using Kind = std::variant<Meanings, Dictionaries>;

  Kind kind;
  dict::Uuid id;
  std::string word;
  std::optional<std::string> originTitle;
  std::optional<dict::Uuid> originID;
  Entries results;  // every entry found, in look-up order
  std::vector<LinkOption> options;  // the origin's options first

  // The option with this identifier; null when none has it.
  const LinkOption* option(const dict::Uuid& optionID) const;
  // The result an option selects: its index when 0 <= index < results, else nothing.
  std::optional<std::size_t> selectedIndex(const LinkOption& option) const;

  friend bool operator==(const LinkDisambiguation& a, const LinkDisambiguation& b) { return a.id == b.id; }
};

struct ArticleLinkFallback {
  enum class Stage { localMissing, othersMissing };

  Stage stage = Stage::localMissing;
  dict::Uuid id;
  std::string word;
  std::optional<dict::Uuid> originID;
  std::optional<std::string> originTitle;  // always empty at othersMissing

  // Nothing found in the article's dictionary: the other dictionaries can still be searched.
  static ArticleLinkFallback localMissing(std::string word, std::optional<dict::Uuid> originID,
                                          std::optional<std::string> originTitle);
  // Nothing found in the other dictionaries either.
  static ArticleLinkFallback othersMissing(std::string word, std::optional<dict::Uuid> originID);

  friend bool operator==(const ArticleLinkFallback& a, const ArticleLinkFallback& b) { return a.id == b.id; }
};

struct GroupSelection {
  std::optional<dict::Uuid> group;  // none: all dictionaries

  static GroupSelection all() { return {}; }
  static GroupSelection of(dict::Uuid id) { return GroupSelection{id}; }
  bool isAll() const { return !group.has_value(); }

  friend bool operator==(const GroupSelection&, const GroupSelection&) = default;
};

// The menu after a click (alwaysShowMenu or several entries): one option per entry, with
// previews unless forceMenu; with forceMenu only the first option of each sourceID (options
// without one all remain) and the kind dictionaries, else meanings titled with the origin
// title or the first entry's title. The origin's options come first; the list carries the
// origin only when one of its options is the origin's.
LinkDisambiguation makeClickMenu(std::string word, const Entries& results, bool forceMenu,
                                 std::optional<std::string> originTitle, std::optional<dict::Uuid> originID);

// The choices under the pointer: one option per dictionary (entries without a sourceID give
// none), the current article's dictionary first, no previews; kind dictionaries; the origin
// fields as given.
LinkDisambiguation makeHoverChoices(std::string word, const Entries& results,
                                    std::optional<std::string> selectedTitle,
                                    std::optional<dict::Uuid> currentArticleSourceID);

// " · " between the headwords.
std::string joinedHeadwords(const std::vector<std::string>& headwords);

}  // namespace tarnwick::lookup

template <>
struct std::hash<tarnwick::lookup::GroupSelection> {
  std::size_t operator()(const tarnwick::lookup::GroupSelection& s) const noexcept {
    return s.group ? (std::hash<tarnwick::dict::Uuid>{}(*s.group) * 31u + 1u) : 0u;
  }
};
