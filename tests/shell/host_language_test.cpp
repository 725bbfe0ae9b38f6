/*
 * Checks the host's language list: the codes that are stored, the titles shown, and which
 * languages a build offers. A stored code becomes a HostLanguage, HostLanguageAvailability then
 * permits or replaces it, and `system` is resolved against the user's preferred locales. Russian
 * is the one conditional language, allowed by the build's identity or by the region in the
 * environment. Tests that need a selected language hold an ApplicationSettings object and set it
 * with choose.
 */
#include "shell/host_language.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>

#include "shell/host_l10n.h"
#include "shell_fixtures.h"

namespace tarnwick::shell {
namespace {

using testing::ApplicationSettings;
using testing::kRelease;
using testing::kWithRussian;

TEST(HostLanguage, CodesAreExactAndRoundTrip) {
  for (HostLanguage language : allHostLanguages()) EXPECT_EQ(hostLanguageFromRawValue(rawValue(language)), language);
  EXPECT_EQ(hostLanguageFromRawValue("system"), HostLanguage::system);
  EXPECT_EQ(hostLanguageFromRawValue("zh-Hans"), HostLanguage::simplifiedChinese);
  // Matching is exact: other case, a shortened code and a region variant are refused. "iu" is
  // refused too, although Inuktitut is one of the languages, so its code is a different one.
  for (const char* other : {"EN", "zh", "zh-hans", "pt-BR", "", "iu"}) {
    EXPECT_EQ(hostLanguageFromRawValue(other), std::nullopt) << other;
  }
  // Twenty languages plus `system`.
  EXPECT_EQ(allHostLanguages().size(), 21u);
}

TEST(HostLanguage, TitlesNamesAndDirections) {
  EXPECT_EQ(title(HostLanguage::french), "Fran\u00e7ais");
  EXPECT_EQ(title(HostLanguage::simplifiedChinese), "简体中文 \u2014 Chinese (Simplified)");
  EXPECT_EQ(title(HostLanguage::persian), "فارس\u06cc (Persian)");
  EXPECT_EQ(englishName(HostLanguage::scottishGaelic), "Scottish Gaelic");
  for (HostLanguage language : allHostLanguages()) {
    EXPECT_EQ(isRightToLeft(language), language == HostLanguage::persian || language == HostLanguage::hebrew);
  }
  ApplicationSettings app;
  app.choose("de");
  // Only the title of `system` is translated; the others read the same in every language.
  EXPECT_EQ(title(HostLanguage::french), "Fran\u00e7ais");
  EXPECT_EQ(title(HostLanguage::system), HostL10n::render("Follow system"));
  // Guards the line above, which would also hold if the German text were missing and the key came
  // back unchanged.
  EXPECT_NE(title(HostLanguage::system), "Follow system");
}

TEST(HostLanguageAvailability, OffersNineteenOrTwentyLanguages) {
  const auto without = kRelease.languages();
  // Nineteen is the full list of 21 without `system` and Russian.
  ASSERT_EQ(without.size(), 19u);
  EXPECT_EQ(without.front(), HostLanguage::english);
  EXPECT_EQ(without[1], HostLanguage::ukrainian);
  EXPECT_EQ(without.back(), HostLanguage::swedish);
  const auto with = kWithRussian.languages();
  ASSERT_EQ(with.size(), 20u);
  // Russian takes its place inside the list, at index 9, and is not appended at the end.
  EXPECT_EQ(with[8], HostLanguage::inuktitut);
  EXPECT_EQ(with[9], HostLanguage::russian);
  EXPECT_EQ(with[10], HostLanguage::filipino);
  for (const auto& list : {without, with}) {
    EXPECT_EQ(std::count(list.begin(), list.end(), HostLanguage::system), 0);
  }
}

TEST(HostLanguageAvailability, PermittedSelectionAndResolution) {
  // No choice, `system` and a language the build does not allow all become English; an allowed
  // language passes unchanged.
  EXPECT_EQ(kRelease.permittedSelection(std::nullopt), HostLanguage::english);
  EXPECT_EQ(kRelease.permittedSelection(HostLanguage::system), HostLanguage::english);
  EXPECT_EQ(kRelease.permittedSelection(HostLanguage::russian), HostLanguage::english);
  EXPECT_EQ(kWithRussian.permittedSelection(HostLanguage::russian), HostLanguage::russian);
  EXPECT_EQ(kRelease.permittedSelection(HostLanguage::hebrew), HostLanguage::hebrew);

  const std::vector<std::string> japanese{"ja"}, russian{"ru"}, persian{"fa"}, none{}, swissGerman{"de_CH.UTF-8"};
  // An explicit choice wins over the preferred locales.
  EXPECT_EQ(kRelease.resolved(HostLanguage::french, japanese), HostLanguage::french);
  EXPECT_EQ(kWithRussian.resolved(HostLanguage::russian, russian), HostLanguage::russian);
  // Russian is refused on this build even when the user's locale asks for it.
  EXPECT_NE(kRelease.resolved(HostLanguage::russian, russian), HostLanguage::russian);
  EXPECT_EQ(kRelease.resolved(HostLanguage::system, persian), HostLanguage::persian);
  EXPECT_EQ(kRelease.resolved(HostLanguage::system, none), HostLanguage::english);
  // Only the language part of the locale counts here: "de_CH.UTF-8" gives German, whatever the
  // region and encoding.
  EXPECT_EQ(kRelease.resolved(HostLanguage::system, swissGerman), HostLanguage::german);
}

TEST(HostLanguageAvailability, RussianByBuildOrRegion) {
  const BuildIdentity release{std::string(BuildIdentity::kReleaseID), std::nullopt, "Tarnwick", "0.0.1", "2"};
  BuildIdentity development = release;
  // The two identities differ only in the bundle id, so a different answer can come from nothing
  // else.
  development.bundleID = std::string(BuildIdentity::kDevelopmentID);
  struct Case {
    const char* name;
    std::map<std::string, std::string> environment;
    bool allowed;
  };
  // The region decides, not the language: en_RU is allowed and ru_UA is not. LC_ALL is read before
  // LANG, so de_DE hides ru_RU, but "C" names no region and the search goes on to LANG.
  for (const Case& c : std::vector<Case>{{"Russian region", {{"LANG", "ru_RU.UTF-8"}}, true},
                                         {"region in lower case", {{"LANG", "ru_ru"}}, true},
                                         {"other language, Russian region", {{"LANG", "en_RU"}}, true},
                                         {"no region", {{"LANG", "ru"}}, false},
                                         {"another region", {{"LANG", "ru_UA.UTF-8"}}, false},
                                         {"LC_ALL first", {{"LC_ALL", "de_DE"}, {"LANG", "ru_RU"}}, false},
                                         {"C locale", {{"LC_ALL", "C"}, {"LANG", "ru_RU"}}, true},
                                         {"nothing", {}, false}}) {
    EXPECT_EQ(HostLanguageAvailability::current(release, Environment(c.environment)).allowsRussian, c.allowed) << c.name;
    // A development build allows Russian in every one of these environments, even the empty one.
    EXPECT_TRUE(HostLanguageAvailability::current(development, Environment(c.environment)).allowsRussian) << c.name;
  }
}

TEST(HostLanguage, TranslationReviewNoticeIsInTheLanguageItself) {
  ApplicationSettings app;
  app.choose("de");
  EXPECT_EQ(translationReviewNotice(HostLanguage::english), std::nullopt);
  EXPECT_EQ(translationReviewNotice(HostLanguage::system), std::nullopt);
  // German is selected, yet the notice comes in Swedish: the argument decides its language, not
  // the setting.
  EXPECT_EQ(translationReviewNotice(HostLanguage::swedish), "Utkast till översättning");
}

}  // namespace
}  // namespace tarnwick::shell
