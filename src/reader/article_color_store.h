// ArticleColorStore: the user's per-dictionary colour fixes for the dark article page — for a
// dictionary, a list of style-sheet selectors, each with the colour its text should take — kept
// in the host's settings store under "articleColorOverridesByDict" and handed to the article
// view as style text.
//
// Stored value: a data value (not a text) holding compact UTF-8 JSON, one object whose member
// names are dictionaries' confirmed index keys (so the fixes follow the dictionary's content,
// and two files that share a fingerprint but differ keep their own) and whose values are arrays
// of {"selector": text, "hex": text}. Readers accept members in any order and ignore members of
// an override other than "selector" and "hex". Reading is lenient, so one bad entry (a hand
// edit, a newer version's shape) never costs the other dictionaries their fixes: a member that is
// not an array and an override lacking a string "selector" or "hex" are skipped, the rest is read;
// a missing value, a value of another kind, text that is not JSON or a top level that is not an
// object reads as empty. Before a save replaces a stored value that could not all be read, that
// value is kept whole under kUnreadableKey (the latest such value), so nothing is lost unseen.
//
// Style text: one line per override, in stored order, "<selector> { color: #<hex> !important; }",
// joined by single line feeds. The text goes into a style element of an HTML page and the stored
// value can come from an imported backup, so an override whose hex is not exactly six hex digits,
// or whose selector holds '<', '{', '}', ';' or a line break (LF, CR, FF), is left out of the
// style text (it stays stored and listed by overrides()).
//
// Threading: UI executor only; no cache — every call reads the settings store.
#pragma once

#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "settings/settings_store.h"

namespace tarnwick::reader {

struct ArticleColorOverride {
  std::string selector;  // as the dictionary's style sheet spells it
  std::string hex;       // six hex digits without '#'
  friend bool operator==(const ArticleColorOverride&, const ArticleColorOverride&) = default;
};

class ArticleColorStore {
 public:
  static constexpr std::string_view kStoreKey = "articleColorOverridesByDict";
  static constexpr std::string_view kUnreadableKey = "articleColorOverridesByDict.unreadable";
  using Map = std::map<std::string, std::vector<ArticleColorOverride>>;

  // A null store reads as empty and saves nothing.
  explicit ArticleColorStore(std::shared_ptr<settings::SettingsStore> defaults) : defaults_(std::move(defaults)) {}

  Map all() const;
  // Replaces the whole stored map (a dictionary with an empty list is left out). False when the
  // settings store could not write it: the stored map is then unchanged (the store reports why).
  bool save(const Map& overrides);
  std::vector<ArticleColorOverride> overrides(const std::string& indexKey) const;
  std::string darkOverrideCSS(const std::string& indexKey) const;
  const std::shared_ptr<settings::SettingsStore>& defaults() const { return defaults_; }

  // Whether an override may go into the style text (see the file comment).
  static bool isSafeForStyle(const ArticleColorOverride& override);

 private:
  // The readable part of a stored value; *clean tells whether that was all of it.
  static Map decode(const settings::Data& data, bool* clean);

  std::shared_ptr<settings::SettingsStore> defaults_;
};

}  // namespace tarnwick::reader
