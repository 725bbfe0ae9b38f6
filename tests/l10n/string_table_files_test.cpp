// Every string table shipped: valid JSON objects of texts, the same keys as the module's English
// table, and no placeholder the English text does not have. A counted text ("<text>|<category>"
// in English for "other") holds exactly its language's plural categories. The modules of the window texts (see
// kFullModules) ship all twenty interface languages.
#include <gtest/gtest.h>
#include <unicode/locid.h>
#include <unicode/plurrule.h>
#include <unicode/strenum.h>

#include <cctype>
#include <filesystem>
#include <fstream>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <sstream>

#include "l10n/localizer.h"

namespace tarnwick::l10n {
namespace {

namespace fs = std::filesystem;

// The modules whose texts the windows show: a table for every interface language.
const std::set<std::string> kFullModules{"host",  "reader", "chrome",  "settings", "panes",
                                         "setup", "crash",  "update", "library",  "keys"};

// The arguments a text refers to, by number from 1: "%@" and "%d"/"%ld" take the next one,
// "%n$@" argument n; "%%" is a percent sign.
std::set<int> argumentsOf(const std::string& text) {
  std::set<int> used;
  int next = 1;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '%' || i + 1 >= text.size()) continue;
    const char c = text[i + 1];
    if (c == '%') {
      ++i;
    } else if (c == '@' || c == 'd') {
      used.insert(next++);
    } else if (c == 'l' && i + 2 < text.size() && text[i + 2] == 'd') {
      used.insert(next++);
    } else if (c >= '1' && c <= '9') {
      std::size_t j = i + 1;
      int n = 0;
      while (j < text.size() && text[j] >= '0' && text[j] <= '9') n = n * 10 + (text[j++] - '0');
      if (j + 1 < text.size() && text[j] == '$' && text[j + 1] == '@') used.insert(n);
    }
  }
  return used;
}

// The plural categories ICU's rules give the language `code` ("one", "few", "many", "other"…).
std::set<std::string> pluralCategoriesOf(const std::string& code) {
  UErrorCode status = U_ZERO_ERROR;
  const icu::Locale locale = icu::Locale::forLanguageTag(code, status);
  std::unique_ptr<icu::PluralRules> rules(icu::PluralRules::forLocale(locale, status));
  std::set<std::string> categories;
  if (U_FAILURE(status)) return categories;
  std::unique_ptr<icu::StringEnumeration> keywords(rules->getKeywords(status));
  while (U_SUCCESS(status)) {
    const char* keyword = keywords->next(nullptr, status);
    if (keyword == nullptr) break;
    categories.insert(keyword);
  }
  return categories;
}

// The text a plural form belongs to when `key` is one ("%@ selected|one" → "%@ selected").
std::optional<std::string> countedTextOf(const std::string& key, const nlohmann::json& english) {
  const auto bar = key.rfind('|');
  if (bar == std::string::npos || !english.contains(key.substr(0, bar) + "|other")) return std::nullopt;
  return key.substr(0, bar);
}

nlohmann::json readTable(const fs::path& path) {
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  return nlohmann::json::parse(text.str(), nullptr, false);
}

TEST(StringTableFiles, EveryTableMatchesItsEnglishKeysAndPlaceholders) {
  const fs::path root = TARNWICK_L10N_SOURCE_DIR;
  ASSERT_TRUE(fs::is_directory(root));
  int modules = 0;
  for (const auto& module : fs::directory_iterator(root)) {
    const std::string name = module.path().filename().string();
    const auto english = readTable(module.path() / "en.json");
    ASSERT_TRUE(english.is_object()) << name << ": no English table";
    ++modules;
    for (const auto& file : fs::directory_iterator(module.path())) {
      const std::string where = name + "/" + file.path().filename().string();
      const auto table = readTable(file.path());
      ASSERT_TRUE(table.is_object()) << where << " is not a JSON object";
      const auto categories = pluralCategoriesOf(file.path().stem().string());
      ASSERT_TRUE(categories.count("other")) << where << ": no plural rules";
      std::set<std::string> keys;
      for (const auto& [key, value] : table.items()) {
        keys.insert(key);
        ASSERT_TRUE(value.is_string()) << where << ": " << key;
        if (countedTextOf(key, english)) {
          EXPECT_TRUE(categories.count(key.substr(key.rfind('|') + 1)))
              << where << ": \"" << key << "\" is no plural category of its language";
        } else {
          EXPECT_TRUE(english.contains(key)) << where << " has a key English has not: " << key;
        }
        const auto allowed = argumentsOf(key);
        for (int argument : argumentsOf(value.get<std::string>())) {
          EXPECT_TRUE(allowed.count(argument)) << where << ": \"" << key << "\" refers to argument " << argument;
        }
        // A translation may leave out an English ending (a plural "s"), never the text's first argument.
        if (allowed.count(1)) {
          EXPECT_TRUE(argumentsOf(value.get<std::string>()).count(1)) << where << ": " << key;
        }
      }
      for (const auto& [key, value] : english.items()) {
        if (const auto counted = countedTextOf(key, english)) {
          for (const auto& category : categories) {
            EXPECT_TRUE(keys.count(*counted + "|" + category)) << where << " lacks \"" << *counted << "|" << category << "\"";
          }
        } else {
          EXPECT_TRUE(keys.count(key)) << where << " lacks \"" << key << "\"";
        }
      }
    }
    if (kFullModules.count(name) != 0) {
      for (std::string_view code : kInterfaceLanguages) {
        EXPECT_TRUE(fs::exists(module.path() / (std::string(code) + ".json"))) << name << " has no table for " << code;
      }
    }
  }
  EXPECT_GE(modules, 3);
}

// The reader window's menu titles carry one Alt mnemonic each ("&File"; "ファイル(&F)" where the
// script has no keys of its own), and no two titles of a language share a key.
TEST(StringTableFiles, MenuTitlesHaveOneMnemonicEachWithoutClashes) {
  const fs::path host = fs::path(TARNWICK_L10N_SOURCE_DIR) / "host";
  for (const auto& file : fs::directory_iterator(host)) {
    const std::string where = file.path().filename().string();
    const auto table = readTable(file.path());
    std::set<std::u32string> keys;
    for (const char* title : {"File", "Edit", "View", "Go", "Help"}) {
      const std::string text = table.value(title, std::string());
      const auto at = text.find('&');
      ASSERT_NE(at, std::string::npos) << where << ": \"" << title << "\" has no mnemonic";
      EXPECT_EQ(text.find('&', at + 1), std::string::npos) << where << ": " << text;
      // The key: the UTF-8 character after "&", compared in lower case when it is ASCII.
      std::string key = text.substr(at + 1, 1);
      const auto lead = static_cast<unsigned char>(text[at + 1]);
      const std::size_t length = lead < 0x80 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
      key = text.substr(at + 1, length);
      if (length == 1) key[0] = static_cast<char>(std::tolower(lead));
      ASSERT_NE(key, " ") << where << ": " << text;
      EXPECT_TRUE(keys.insert(std::u32string(key.begin(), key.end())).second) << where << ": two titles on " << key;
    }
  }
}

// German addresses the user formally ("Sie") in every module; a "du" form among them reads as
// two programs stitched together.
TEST(StringTableFiles, GermanAddressesTheUserAsSieEverywhere) {
  const std::set<std::string> informal{"du", "dich", "dir", "dein", "deine", "deinen", "deinem", "deiner", "deines"};
  for (const auto& module : fs::directory_iterator(TARNWICK_L10N_SOURCE_DIR)) {
    const auto table = readTable(module.path() / "de.json");
    if (!table.is_object()) continue;
    for (const auto& [key, value] : table.items()) {
      const std::string text = value.get<std::string>();
      std::string word;
      for (std::size_t i = 0; i <= text.size(); ++i) {
        const char c = i < text.size() ? text[i] : ' ';
        if (std::isalpha(static_cast<unsigned char>(c))) {
          word += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
          continue;
        }
        EXPECT_FALSE(informal.count(word)) << module.path().filename() << ": \"" << key << "\" says \"" << word << "\"";
        word.clear();
      }
    }
  }
}

// In the right-to-left languages a path of menus or a pair of languages reads from the right: its
// arrows point leftwards ("הגדרות ← מראה"); a rightward arrow would point back to the first word.
TEST(StringTableFiles, RightToLeftTextsPointTheirArrowsLeftwards) {
  for (const auto& module : fs::directory_iterator(TARNWICK_L10N_SOURCE_DIR)) {
    for (const char* code : {"he", "fa"}) {
      const auto table = readTable(module.path() / (std::string(code) + ".json"));
      if (!table.is_object()) continue;
      for (const auto& [key, value] : table.items()) {
        const std::string text = value.get<std::string>();
        for (const char* rightward : {"\u2192", "\u25B8"}) {
          EXPECT_EQ(text.find(rightward), std::string::npos)
              << module.path().filename() << "/" << code << ": \"" << key << "\" reads \"" << text << "\"";
        }
      }
    }
  }
}

// A question before something is removed (and what it explains) is one whole sentence per count
// in every language: no argument stands for an English word ("them", "it", a plural "s"), so no
// translation carries English pronouns ("Dies entfernt them …"). Inuktitut's table still shows
// these texts in English, whole.
TEST(StringTableFiles, RemovalQuestionsAreWholeSentencesInEveryLanguage) {
  const auto words = [](const std::string& text) {
    std::set<std::string> found;
    std::string word;
    for (std::size_t i = 0; i <= text.size(); ++i) {
      const char c = i < text.size() ? text[i] : ' ';
      if (std::isalpha(static_cast<unsigned char>(c))) {
        word += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        continue;
      }
      if (!word.empty()) found.insert(word);
      word.clear();
    }
    return found;
  };
  const auto isRemoval = [&](const std::string& key) {
    const auto w = words(key);
    return w.count("remove") || w.count("removes") || w.count("delete") || w.count("deletes");
  };
  int removals = 0;
  for (const auto& module : fs::directory_iterator(TARNWICK_L10N_SOURCE_DIR)) {
    const auto english = readTable(module.path() / "en.json");
    if (!english.is_object()) continue;
    for (const auto& [key, value] : english.items()) {
      if (!isRemoval(key)) continue;
      ++removals;
      // An argument glued to a letter ("file%@", "%@s") is a piece of an English word.
      for (std::size_t at = key.find("%@"); at != std::string::npos; at = key.find("%@", at + 2)) {
        const bool gluedBefore = at > 0 && std::isalpha(static_cast<unsigned char>(key[at - 1]));
        const bool gluedAfter = at + 2 < key.size() && std::isalpha(static_cast<unsigned char>(key[at + 2]));
        EXPECT_FALSE(gluedBefore || gluedAfter) << module.path().filename() << ": \"" << key << "\"";
      }
    }
    for (const auto& file : fs::directory_iterator(module.path())) {
      const std::string code = file.path().stem().string();
      if (code == "en" || code == "iu-Cans") continue;
      const auto table = readTable(file.path());
      for (const auto& [key, value] : table.items()) {
        if (!isRemoval(key) || !value.is_string()) continue;
        const auto w = words(value.get<std::string>());
        for (const char* pronoun : {"it", "them", "they", "its", "their"}) {
          EXPECT_FALSE(w.count(pronoun)) << module.path().filename() << "/" << code << ": \"" << key << "\" says \""
                                         << pronoun << "\"";
        }
      }
    }
  }
  EXPECT_GT(removals, 5) << "the removal questions are found";
}

// One action, one word: a key that names the same action in two modules (the toolbar's indexing
// Pause and Resume, and the Indexing pane's) is translated alike in every language.
TEST(StringTableFiles, OneActionHasOneWordInEveryModule) {
  const std::pair<const char*, const char*> sameAction[] = {{"chrome", "panes"}};
  for (const auto& [first, second] : sameAction) {
    for (std::string_view code : kInterfaceLanguages) {
      const auto a = readTable(fs::path(TARNWICK_L10N_SOURCE_DIR) / first / (std::string(code) + ".json"));
      const auto b = readTable(fs::path(TARNWICK_L10N_SOURCE_DIR) / second / (std::string(code) + ".json"));
      for (const char* key : {"Pause", "Resume"}) {
        EXPECT_EQ(a.value(key, std::string()), b.value(key, std::string()))
            << code << ": \"" << key << "\" in " << first << " and " << second;
      }
    }
  }
}

TEST(StringTableFiles, PlaceholdersAreCountedLikeTheSubstituterReadsThem) {
  EXPECT_EQ(argumentsOf("Stopping %@ index build%@"), (std::set<int>{1, 2}));
  EXPECT_EQ(argumentsOf("%1$@ Indexaufbau"), (std::set<int>{1}));
  EXPECT_EQ(argumentsOf("100%% of %d"), (std::set<int>{1}));
  EXPECT_EQ(argumentsOf("%2$@ then %1$@"), (std::set<int>{1, 2}));
}

}  // namespace
}  // namespace tarnwick::l10n
