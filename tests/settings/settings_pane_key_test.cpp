// The settings panes' keys: made from exactly their identifiers, two preference panes, and a
// title per key in the interface language (English where a language has no table).
#include <gtest/gtest.h>

#include "settings/settings_pane_key.h"

namespace tarnwick::settings {
namespace {

TEST(SettingsPaneKey, MadeFromExactlyItsIdentifier) {
  // The first and last entries also pin the ends of the key order.
  EXPECT_EQ(identifierOf(kAllPaneKeys.front()), "dictionary.appearance");
  EXPECT_EQ(identifierOf(kAllPaneKeys.back()), "dictionary.backup");
  // The round trip covers every listed key, and two keys sharing an identifier could not both pass
  // it.
  for (SettingsPaneKey key : kAllPaneKeys) EXPECT_EQ(paneKeyFromIdentifier(identifierOf(key)), key);
  EXPECT_EQ(paneKeyFromIdentifier("dictionary.library"), SettingsPaneKey::library);
  // Near misses: no prefix, other letter case, empty, a trailing space and the prefix alone.
  // Matching neither trims nor folds case.
  for (std::string_view other : {"library", "Dictionary.Library", "dictionary.LIBRARY", "", "dictionary.library ",
                                 "dictionary."}) {
    EXPECT_EQ(paneKeyFromIdentifier(other), std::nullopt) << other;
  }
}

TEST(SettingsPaneKey, OnlyAppearanceAndBehaviorArePreferencePanes) {
  // Walking all keys means that a key added to the list must be no preference pane unless this
  // condition is extended.
  for (SettingsPaneKey key : kAllPaneKeys) {
    EXPECT_EQ(isPreferencePane(key), key == SettingsPaneKey::appearance || key == SettingsPaneKey::behavior)
        << identifierOf(key);
  }
}

TEST(SettingsPaneKey, TitlesInTheInterfaceLanguage) {
  struct Case {
    SettingsPaneKey key;
    std::string locale;
    std::string title;
  };
  // "de_CH" has to find the German title despite its region, while "xx" falls back to English.
  const Case cases[] = {
      {SettingsPaneKey::appearance, "en", "Appearance"}, {SettingsPaneKey::behavior, "de_CH", "Verhalten"},
      {SettingsPaneKey::library, "he", "ספרייה"},         {SettingsPaneKey::indexing, "ja", "インデックス"},
      {SettingsPaneKey::backup, "fa", "پشتیبان"},         {SettingsPaneKey::backup, "xx", "Backup"},
  };
  for (const Case& c : cases) EXPECT_EQ(paneTitle(c.key, c.locale), c.title) << c.locale;
}

}  // namespace
}  // namespace tarnwick::settings
