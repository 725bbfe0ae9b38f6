// HostL10n, the branding texts and the requirement texts.
#include <gtest/gtest.h>

#include "shell/host_branding.h"
#include "shell/host_l10n.h"
#include "shell/system_requirements.h"
#include "shell_fixtures.h"

namespace tarnwick::shell {
namespace {

using testing::ApplicationSettings;
using testing::kRelease;
using testing::kWithRussian;

TEST(HostL10n, RendersTheSelectedLanguageOrAGivenOne) {
  // Fresh settings with nothing chosen give English.
  ApplicationSettings app;
  EXPECT_EQ(HostL10n::selectedLanguage(kRelease), "en");
  EXPECT_EQ(HostL10n::render("About %@", {"Tarnwick"}), "About Tarnwick");

  app.choose("de");
  EXPECT_EQ(HostL10n::selectedLanguage(kRelease), "de");
  EXPECT_EQ(HostL10n::render("About %@", {"Tarnwick"}), "Über Tarnwick");
  const std::vector<l10n::Argument> name{std::string("Tarnwick")};
  // A language passed in wins over the selected one, which is still German here.
  EXPECT_EQ(HostL10n::render("Quit %@", name, std::string("sv"), kRelease), "Avsluta Tarnwick");
  EXPECT_EQ(HostL10n::render("Quit %@", name, std::string("fa"), kRelease), "خروج از Tarnwick");
  // No arguments: the text as it is, "%@" and all; an unknown key is its own text.
  EXPECT_EQ(HostL10n::render("Quit %@"), "%@ beenden");
  // With no arguments a percent sign has no special meaning, so it comes through unchanged.
  EXPECT_EQ(HostL10n::render("100% not a key"), "100% not a key");

  // Russian stored on a release build outside Russia: English; allowed: Russian.
  app.choose("ru");
  // The stored "ru" is not rewritten. The availability is applied on each call, so the same
  // setting reads as English for one build and Russian for the other.
  EXPECT_EQ(HostL10n::selectedLanguage(kRelease), "en");
  // nullopt stands for the selected language. English is looked up as well: the key "Help" gives
  // "&Help", so the key itself is not the text to show.
  EXPECT_EQ(HostL10n::render("Help", {}, std::nullopt, kRelease), "&Help");
  EXPECT_EQ(HostL10n::selectedLanguage(kWithRussian), "ru");
  EXPECT_EQ(HostL10n::render("Help", {}, std::nullopt, kWithRussian), "&Справка");
  // An unknown code and one in the wrong case fall back to English, just as `system` ends up there
  // in this setup.
  for (const char* stored : {"system", "xx", "EN"}) {
    app.choose(stored);
    EXPECT_EQ(HostL10n::selectedLanguage(kRelease), "en") << stored;
  }
}

TEST(HostL10n, WithoutAnApplicationStoreTextsAreEnglish) {
  // The settings are static state shared by the whole process, so this also detaches whatever an
  // earlier test had set.
  HostL10n::useSettings(nullptr);
  EXPECT_EQ(HostL10n::selectedLanguage(kRelease), "en");
  EXPECT_EQ(HostL10n::render("File"), "&File");
}

TEST(HostBranding, DisplayNameAndBrandedTitles) {
  ApplicationSettings app;
  BuildIdentity identity{std::string(BuildIdentity::kReleaseID), std::nullopt, "Tarnwick", "0.0.1", "2"};
  EXPECT_EQ(HostBranding::displayName(identity), "Tarnwick");
  // An empty name is still a name and is kept. Only a missing one, below, falls back to the
  // generic title, which is translated.
  identity.displayName = "";
  EXPECT_EQ(HostBranding::displayName(identity), "");
  identity.displayName.reset();
  EXPECT_EQ(HostBranding::displayName(identity), "Dictionary Reader");
  app.choose("de");
  EXPECT_EQ(HostBranding::displayName(identity), "Wörterbuch");
  EXPECT_EQ(HostBranding::windowTitle("Tarnwick", false), "Tarnwick");
  EXPECT_EQ(HostBranding::windowTitle("Tarnwick", true), "Tarnwick Beta");
  app.choose("ja");
  EXPECT_EQ(HostBranding::windowTitle("Tarnwick", true), "Tarnwick ベータ");
  // Taken from the running build, so the two titles below are compared with whatever that name is.
  const std::string name = HostBranding::displayName();
  EXPECT_EQ(HostBranding::helpTitle(), name + " ヘルプ");
  EXPECT_EQ(HostBranding::quitTitle(), name + " を終了");
}

TEST(HostBranding, HelpPagePlaceholdersAndMarkers) {
  ApplicationSettings app;
  // `russian` is the result where Russian is available, `other` where it is not; a page without
  // markers must give the same in both.
  struct Case {
    const char* page;
    std::string russian;
    std::string other;
  };
  // Of the two marked spans only the one that fits the availability stays, and it loses its tags:
  // the page shows "Русский" or "19 languages".
  const std::string marker = "<span data-russian-availability=\"available\">Русский</span>"
                             "<span data-russian-availability=\"unavailable\">19 languages</span>";
  // Names are HTML-escaped on insertion. Unknown, spaced and unclosed placeholders stay as they
  // are. In the doubled braces the inner pair is the placeholder and the outer pair remains. A
  // marked span that holds further markup is left alone, tags included.
  for (const Case& c : std::vector<Case>{
           {"<h1>{{APP_NAME}}</h1>", "<h1>A &amp; &lt;B&gt; &quot;C&quot; &#39;D&#39;</h1>",
            "<h1>A &amp; &lt;B&gt; &quot;C&quot; &#39;D&#39;</h1>"},
           {"{{HELP_TITLE}}|{{QUIT_APP}}", "A &amp; &lt;B&gt; &quot;C&quot; &#39;D&#39; Help|Quit A &amp; &lt;B&gt; &quot;C&quot; &#39;D&#39;",
            "A &amp; &lt;B&gt; &quot;C&quot; &#39;D&#39; Help|Quit A &amp; &lt;B&gt; &quot;C&quot; &#39;D&#39;"},
           {"{{UNKNOWN}} and {{ APP_NAME }}", "{{UNKNOWN}} and {{ APP_NAME }}", "{{UNKNOWN}} and {{ APP_NAME }}"},
           {"open {{APP_NAME and more", "open {{APP_NAME and more", "open {{APP_NAME and more"},
           {"{{{{APP_NAME}}}}", "{{A &amp; &lt;B&gt; &quot;C&quot; &#39;D&#39;}}", "{{A &amp; &lt;B&gt; &quot;C&quot; &#39;D&#39;}}"},
           {marker.c_str(), "Русский", "19 languages"},
           {"<span data-russian-availability=\"available\">a<b>c</b></span>",
            "<span data-russian-availability=\"available\">a<b>c</b></span>",
            "<span data-russian-availability=\"available\">a<b>c</b></span>"}}) {
    EXPECT_EQ(HostBranding::helpHTML(c.page, "A & <B> \"C\" 'D'", kWithRussian), c.russian) << c.page;
    EXPECT_EQ(HostBranding::helpHTML(c.page, "A & <B> \"C\" 'D'", kRelease), c.other) << c.page;
  }
  // Replacement values are not scanned again.
  EXPECT_EQ(HostBranding::helpHTML("{{APP_NAME}}", "{{APP_NAME}}", kRelease), "{{APP_NAME}}");
  const std::string summary = HostBranding::helpHTML("{{SYSTEM_REQUIREMENTS_SUMMARY}}", "T", kRelease);
  EXPECT_EQ(summary, HostSystemRequirements::summary());
  // At least one middle dot has to be there, as the separator between the parts of the summary.
  EXPECT_NE(summary.find(" \u00b7 "), std::string::npos);
}

TEST(HostSystemRequirements, LinuxTexts) {
  ApplicationSettings app;
  EXPECT_EQ(HostSystemRequirements::operatingSystem(std::nullopt), "Linux");
  EXPECT_EQ(HostSystemRequirements::operatingSystem(std::string_view("12")), "Linux (Debian 12 or later)");
  EXPECT_EQ(HostSystemRequirements::hardware("x86_64"), "x86-64 processor");
  EXPECT_EQ(HostSystemRequirements::hardware("aarch64"), "ARM64 processor");
  EXPECT_EQ(HostSystemRequirements::storageDescription(std::nullopt), "See the installed size in your package manager.");
  // Units are decimal: 123456789 / 1000000 is 123.46, shown as 123.5 MB.
  EXPECT_EQ(HostSystemRequirements::storageDescription(123456789),
            "This installed app\u2019s files total approximately 123.5 MB, excluding dictionaries and indexes.");
  EXPECT_EQ(HostSystemRequirements::byteCount(999), "999 bytes");
  EXPECT_EQ(HostSystemRequirements::byteCount(1000), "1.0 kB");
  // 999.999 kB would round to "1000.0 kB", so the value moves up to the next unit and reads 1.0
  // MB.
  EXPECT_EQ(HostSystemRequirements::byteCount(999999), "1.0 MB");
  app.choose("fi");
  // The words around the version are translated, while "Linux" and "Debian 12" stay.
  EXPECT_EQ(HostSystemRequirements::operatingSystem(std::string_view("12")), "Linux (Debian 12 tai uudempi)");
}

}  // namespace
}  // namespace tarnwick::shell
