/*
 * Checks that a language choice stays the same in three places: the controller's selection, the
 * code stored under kHostLanguageKey, and the texts that HostL10n and windowTitle give. HostL10n
 * is reached through static calls that take no store, so a store has to be installed first;
 * ApplicationSettings does this when it is built and undoes it when it is destroyed. A controller
 * normalises the stored code in its constructor, and select() and updateAvailability() change it
 * later. The last two tests put a plain file where the store's folder belongs, so that writes fail
 * while the controller is in use.
 */
#include "shell/language_controller.h"

#include "shell/host_branding.h"

#include <gtest/gtest.h>

#include "files.h"
#include "shell_fixtures.h"

namespace tarnwick::shell {
namespace {

using testing::ApplicationSettings;
using testing::kRelease;
using testing::kWithRussian;

// Pins the availability, so that the expected languages do not depend on what the controller would
// otherwise go by. Without a launch language the controller starts from the store alone.
HostLanguageController::Options fixed(HostLanguageAvailability availability,
                                      std::optional<std::string> launch = std::nullopt) {
  HostLanguageController::Options options;
  options.availabilityOverride = availability;
  options.launchLanguage = std::move(launch);
  return options;
}

TEST(HostLanguageController, StartsInEnglishAndNormalisesTheStoredChoice) {
  struct Case {
    std::optional<std::string> stored;
    HostLanguageAvailability availability;
    HostLanguage selection;
  };
  // Russian is the one language here whose result depends on the availability: "ru" gives English
  // under kRelease and Russian under kWithRussian, while "fa" is accepted under kRelease. "system"
  // is not an offered choice and ends as English.
  for (const Case& c : std::vector<Case>{{std::nullopt, kRelease, HostLanguage::english},
                                         {"ru", kRelease, HostLanguage::english},
                                         {"ru", kWithRussian, HostLanguage::russian},
                                         {"system", kRelease, HostLanguage::english},
                                         {"EN", kRelease, HostLanguage::english},
                                         {"fa", kRelease, HostLanguage::persian}}) {
    // A new store for each row, since the constructor writes the normalised code back and the next
    // row would otherwise start from it.
    ApplicationSettings app;
    // The choice has to be stored before the controller is built, because the constructor is what
    // reads it. The first row skips this and leaves the key unset.
    if (c.stored) app.choose(*c.stored);
    HostLanguageController controller(app.store, fixed(c.availability));
    EXPECT_EQ(controller.selection(), c.selection) << c.stored.value_or("nothing");
    // No select() has been called, so this is the constructor's own write: a stored "ru" under
    // kRelease is already "en" here.
    EXPECT_EQ(app.store->text(kHostLanguageKey), std::string(rawValue(c.selection)));
    EXPECT_EQ(controller.locale(), std::string(rawValue(c.selection)));
  }
}

TEST(HostLanguageController, SelectStoresFirstThenPublishes) {
  ApplicationSettings app;
  HostLanguageController controller(app.store, fixed(kRelease));
  std::vector<HostLanguage> published;
  std::vector<std::string> storedWhenPublished;
  auto subscription = controller.selectionUpdates().subscribe([&](const HostLanguage& language) {
    published.push_back(language);
    // Asks at the moment of publishing which language the texts would use. A subscriber that
    // redraws its texts in the callback needs the new one; if the change were published too early,
    // the second entry would be "en" instead of "he".
    storedWhenPublished.push_back(HostL10n::selectedLanguage(kRelease));
  });
  controller.select(HostLanguage::hebrew);
  EXPECT_EQ(app.store->text(kHostLanguageKey), "he");
  EXPECT_TRUE(controller.isRightToLeft());
  EXPECT_EQ(controller.locale(), "he");
  controller.select(HostLanguage::hebrew);  // the same again: nothing
  controller.select(HostLanguage::system);  // not offered: English
  controller.select(HostLanguage::russian);  // not allowed: English again, nothing new
  EXPECT_FALSE(controller.isRightToLeft());
  // Four calls of select() give two entries. The first English comes from subscribing, which
  // delivers the current selection at once; Hebrew follows, its repetition adds nothing, system
  // becomes English, and the refused Russian is English again and so no change.
  EXPECT_EQ(published, (std::vector<HostLanguage>{HostLanguage::english, HostLanguage::hebrew, HostLanguage::english}));
  EXPECT_EQ(storedWhenPublished, (std::vector<std::string>{"en", "he", "en"}));
}

TEST(HostLanguageController, ALaunchLanguageIsTakenOnceAndStored) {
  ApplicationSettings app;
  app.choose("de");
  {
    // The launch language wins over the stored "de".
    HostLanguageController controller(app.store, fixed(kRelease, "fr"));
    EXPECT_EQ(controller.selection(), HostLanguage::french);
    // A choice made while running replaces the launch language, in the store as well.
    controller.select(HostLanguage::german);
  }
  EXPECT_EQ(app.store->text(kHostLanguageKey), "de");
  // Built without a launch language, this one starts from the stored "de", so the earlier "fr" has
  // left no trace.
  HostLanguageController later(app.store, fixed(kRelease));
  EXPECT_EQ(later.selection(), HostLanguage::german);
  // A refused launch language leads to English and not back to the stored German.
  HostLanguageController notPermitted(app.store, fixed(kRelease, "ru"));
  EXPECT_EQ(notPermitted.selection(), HostLanguage::english);
}

TEST(HostLanguageController, LosingRussianFallsBackToEnglish) {
  ApplicationSettings app;
  HostLanguageController controller(app.store, fixed(kWithRussian));
  controller.select(HostLanguage::russian);
  // The same availability again must leave the choice alone.
  controller.updateAvailability(kWithRussian);
  EXPECT_EQ(controller.selection(), HostLanguage::russian);
  // Withdrawing Russian changes the selection and also writes "en" over the stored "ru". That is
  // why allowing Russian again below finds nothing to return to.
  controller.updateAvailability(kRelease);
  EXPECT_EQ(controller.availability(), kRelease);
  EXPECT_EQ(controller.selection(), HostLanguage::english);
  EXPECT_EQ(app.store->text(kHostLanguageKey), "en");
  controller.updateAvailability(kWithRussian);
  EXPECT_EQ(controller.selection(), HostLanguage::english) << "the earlier Russian is not remembered";
}

TEST(HostLanguageController, WindowTitlesFollowTheChoice) {
  ApplicationSettings app;
  HostLanguageController controller(app.store, fixed(kRelease));
  // Taken from the branding, so that the expected titles follow the product name. The name itself
  // is not translated; the words around it are.
  const std::string name = HostBranding::displayName();
  EXPECT_EQ(windowTitle(WindowKind::reader), name + " Beta");
  EXPECT_EQ(windowTitle(WindowKind::about), "About " + name);
  EXPECT_EQ(windowTitle(WindowKind::setup), "Setup Wizard\u2026");
  // windowTitle works out its text on each call, so the same calls give German titles from here on
  // without anything being rebuilt.
  controller.select(HostLanguage::german);
  EXPECT_EQ(windowTitle(WindowKind::reader), name + " Beta");
  EXPECT_EQ(windowTitle(WindowKind::about), "Über " + name);
  EXPECT_EQ(windowTitle(WindowKind::backup), "Sicherung");
  controller.select(HostLanguage::japanese);
  EXPECT_EQ(windowTitle(WindowKind::crash), "クラッシュレポート");
  EXPECT_EQ(windowTitle(WindowKind::diagnostics), "診断レポートを保存");
  EXPECT_EQ(windowTitle(WindowKind::help), name + " ヘルプ");
}

// A choice the store cannot write is not made: the window texts read the stored language, so a
// choice made anyway would leave them half in each language.
TEST(HostLanguageController, AFailedWriteIsReportedAndTheChoiceIsNotMade) {
  tarnwick::testing::TempDir dir;
  auto store = settings::SettingsStore::open("standard", dir / "settings");
  // Opening the store creates nothing, so the path is still free after it. With a plain file there
  // the store cannot make its folder, and the writes that follow fail.
  tarnwick::testing::writeText(dir / "settings", "a file where the folder should be");
  std::vector<std::string> failed;
  auto options = fixed(kRelease);
  options.report = [&](const settings::SettingWriteFailure& failure) { failed.push_back(failure.key); };
  HostLanguageController controller(store, options);
  const HostLanguage before = controller.selection();
  controller.select(HostLanguage::thai);
  EXPECT_EQ(controller.selection(), before);
  // Two failures: the first from the constructor, which tries to store its normalised start
  // language, the second from select().
  EXPECT_EQ(failed, (std::vector<std::string>{"host.language", "host.language"}));
}

// A language given at launch over a store that cannot be written (a read-only data folder) is the
// language of every text — window titles and menus too, which read the selection, not the store;
// a code that is not one of the offered languages is said to be refused, and English is used.
TEST(HostLanguageController, ALaunchLanguageHoldsForEveryTextWhenTheStoreCannotKeepIt) {
  tarnwick::testing::TempDir dir;
  auto store = settings::SettingsStore::open("standard", dir / "settings");
  tarnwick::testing::writeText(dir / "settings", "a file where the folder should be");
  // Installed by hand, because ApplicationSettings would bring a store of its own that can be
  // written.
  HostL10n::useSettings(store);
  struct Case {
    std::string launch;
    std::string locale;
    bool refused;
    std::string file;  // the File menu's title
  };
  // "ja" is offered and holds although it cannot be stored, unlike a choice made through select(),
  // which is dropped when the write fails. "ar" and "ru" are both refused under kRelease and give
  // English.
  for (const Case& c : {Case{"ja", "ja", false, "ファイル(&F)"}, Case{"ar", "en", true, "&File"},
                        Case{"ru", "en", true, "&File"}}) {
    SCOPED_TRACE(c.launch);
    auto options = fixed(kRelease, c.launch);
    // The write failures are expected here, and the test before this one counts them.
    options.report = [](const settings::SettingWriteFailure&) {};
    {
      HostLanguageController controller(store, options);
      EXPECT_EQ(controller.locale(), c.locale);
      EXPECT_EQ(controller.launchLanguageRefused(), c.refused);
      EXPECT_EQ(HostL10n::selectedLanguage(kRelease), c.locale);
      EXPECT_EQ(HostL10n::render("File", {}, std::nullopt, kRelease), c.file);
    }
    // The launch language lives as long as its controller. "ja" never reached the store, so the
    // answer falls back to English.
    EXPECT_EQ(HostL10n::selectedLanguage(kRelease), "en") << "the store's again once the controller is gone";
  }
  // The installed store is shared by the whole process, so it is taken out again before the next
  // test.
  HostL10n::useSettings(nullptr);
}

}  // namespace
}  // namespace tarnwick::shell
