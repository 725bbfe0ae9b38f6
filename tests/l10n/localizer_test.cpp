/*
 * Checks how a language preference turns into text: a list of preferences is matched to a listed
 * code, the code and a module name pick a JSON table, and the entry found there is filled with its
 * arguments. Where nothing fits, English or the key itself stands in. Tests that call the static
 * localizers read the installed tables and so need those in the build tree; the fallback tests
 * write small tables to a temporary folder and pass their own StringTables. The environment and
 * the log sink belong to the whole process, so tests that change them put them back.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "files.h"
#include "indexing/index_type_label.h"
#include "l10n/indexing_log.h"
#include "l10n/language_matching.h"
#include "l10n/library_l10n.h"
#include "l10n/number_format.h"
#include "l10n/panes_l10n.h"
#include "l10n/reader_l10n.h"
#include "l10n/string_tables.h"
#include "temp_dir.h"

namespace tarnwick::l10n {
namespace {

// Sets environment variables for one test and puts the old values back.
class ScopedEnvironment {
 public:
  // A null value removes the variable, so a test can shut out whatever the machine running it has
  // set.
  void set(const char* name, const char* value) {
    const char* old = std::getenv(name);
    // The old value is copied before the change, because the pointer from getenv may not survive a
    // setenv of the same name. An empty optional records that the variable was not set, which is
    // not the same as set to an empty text.
    saved_.push_back({name, old ? std::optional<std::string>(old) : std::nullopt});
    if (value) {
      ::setenv(name, value, 1);
    } else {
      ::unsetenv(name);
    }
  }
  ~ScopedEnvironment() {
    // Undone newest first, because a test may set one name twice. If LC_ALL is first removed and
    // then set to "C.UTF-8", the entries hold the original value and then "not set"; going
    // backwards ends on the original, going forwards would leave the variable removed.
    for (auto it = saved_.rbegin(); it != saved_.rend(); ++it) {
      if (it->second) {
        ::setenv(it->first.c_str(), it->second->c_str(), 1);
      } else {
        ::unsetenv(it->first.c_str());
      }
    }
  }

 private:
  // One entry per call to set, not per name, oldest first.
  std::vector<std::pair<std::string, std::optional<std::string>>> saved_;
};

TEST(LanguageMatching, ChoosesAListedCodeOrEnglish) {
  struct Case {
    const char* preference;
    const char* expected;
  };
  // Region, encoding and modifier are dropped to find a code. Chinese is the exception: zh_CN
  // leads to zh-Hans, but zh_TW, zh_HK and zh-Hant call for the traditional script and get English
  // rather than the simplified table. Old or broader codes lead to the listed one, such as iw to
  // he and tl to fil.
  const std::vector<Case> cases = {
      {"de_CH", "de"},     {"de-AT", "de"},         {"zh_CN", "zh-Hans"}, {"zh-Hans-SG", "zh-Hans"},
      {"zh_TW", "en"},     {"zh-Hant", "en"},       {"zh_HK", "en"},      {"pt_BR", "pt"},
      {"iu", "iu-Cans"},   {"tl", "fil"},           {"iw", "he"},         {"ja_JP.UTF-8", "ja"},
      {"sv_SE@euro", "sv"}, {"en_GB", "en"},        {"fr-CA", "fr"},      {"xx", "en"},
      {"", "en"},          {"C", "en"},             {"!!@@--", "en"},     {"nb", "en"},
      {std::string(5000, 'a').c_str(), "en"},
  };
  for (const auto& c : cases) {
    // A list of one, so that no later preference can hide a failed match.
    const std::vector<std::string> preferences{c.preference};
    EXPECT_EQ(LibraryL10n::language(preferences), c.expected) << c.preference;
    EXPECT_EQ(ReaderL10n::language(preferences), c.expected) << c.preference;
  }
  // A listed code must come back unchanged, including one with a script part that the matcher
  // might otherwise cut off.
  for (std::string_view code : LibraryL10n::supportedLanguages()) {
    EXPECT_EQ(LibraryL10n::language(std::vector<std::string>{std::string(code)}), code);
  }
  // Adding or dropping a language means changing this count as well.
  EXPECT_EQ(LibraryL10n::supportedLanguages().size(), 20u);
}

// A preference that matches nothing is passed over and does not settle the matter as English:
// zh_TW followed by ja gives ja. English is the answer only when the list runs out.
TEST(LanguageMatching, TheFirstPreferenceThatMatchesDecides) {
  EXPECT_EQ(ReaderL10n::language(std::vector<std::string>{"xx", "fr_BE", "de"}), "fr");
  EXPECT_EQ(ReaderL10n::language(std::vector<std::string>{"de", "fr"}), "de");
  EXPECT_EQ(ReaderL10n::language(std::vector<std::string>{}), "en");
  EXPECT_EQ(ReaderL10n::language(std::vector<std::string>{"zh_TW", "ja"}), "ja");
}

TEST(LanguageMatching, ProcessPreferencesComeFromTheLocaleVariables) {
  {
    ScopedEnvironment env;
    env.set("LANGUAGE", "de_CH:fr");
    env.set("LC_ALL", nullptr);
    env.set("LC_MESSAGES", nullptr);
    env.set("LANG", "sv_SE.UTF-8");
    // LANGUAGE is split at its colons and comes first; the locale variable follows with its
    // encoding cut off, so sv_SE.UTF-8 becomes sv_SE.
    EXPECT_EQ(processPreferredLanguages(), (std::vector<std::string>{"de_CH", "fr", "sv_SE"}));
    // LC_ALL outranks LANG, and C names no language. So sv_SE disappears and nothing takes its
    // place, while the LANGUAGE entries stay.
    env.set("LC_ALL", "C.UTF-8");
    EXPECT_EQ(processPreferredLanguages(), (std::vector<std::string>{"de_CH", "fr"}));
  }
  // The first guard has already restored the variables here. LC_ALL has to be removed below, since
  // it would outrank the LC_MESSAGES value under test.
  ScopedEnvironment env;
  env.set("LANGUAGE", nullptr);
  env.set("LC_ALL", nullptr);
  env.set("LC_MESSAGES", "POSIX");
  env.set("LANG", "de_DE.UTF-8");
  EXPECT_TRUE(processPreferredLanguages().empty()) << "the first variable set is the one in force";
}

// The region counts here, though it is dropped when a table is chosen: de groups with full stops,
// de_CH with U+2019. Underscore and hyphen are both accepted, and a malformed tag must still give
// some text.
TEST(NumberFormat, FollowsTheLanguageGiven) {
  EXPECT_EQ(formatInteger(1234567, "en"), "1,234,567");
  EXPECT_EQ(formatInteger(1234567, "de"), "1.234.567");
  EXPECT_EQ(formatInteger(1234567, "de_CH"), "1’234’567");
  EXPECT_EQ(formatInteger(-42, "de-CH"), "-42");
  EXPECT_FALSE(formatInteger(7, "!!garbage!!").empty());
}

TEST(LibraryL10n, RendersFromTheInstalledTables) {
  // Stops here if the tables are absent, since the cases below would otherwise fail one by one as
  // if the translations were wrong.
  ASSERT_TRUE(StringTables::shared().folder().has_value()) << "the tables were not copied into the build tree";
  using Args = std::vector<Argument>;
  struct Case {
    const char* key;
    Args arguments;
    std::optional<std::string> language;
    const char* expected;
  };
  // An integer argument is grouped for the full tag, so de_CH takes its words from the de table
  // but writes 1’234’567; a text argument goes in as it stands. A translation may use fewer
  // arguments than it is given: the German "Stopping" sentence leaves out the English plural "s".
  // A key found in no table still has its arguments filled in.
  const std::vector<Case> cases = {
      {"Body", {}, "de_CH", "Artikeltext"},
      {"Full text", {}, "de", "Volltext"},
      {"Body", {}, "zh_TW", "Body"},
      {"Body", {}, "fr", "Principal"},
      {"Indexing %@", {std::string("wn")}, "en", "Indexing wn"},
      {"Indexing %@", {std::string("wn")}, "de", "Indiziere wn"},
      {"Indexing %@", {}, "de_CH", "Indiziere %@"},  // no arguments: never substituted
      {"%@ to index", {std::int64_t{1234567}}, "de_CH", "1’234’567 noch zu indizieren"},
      {"%@ to index", {std::int64_t{1234567}}, "en_US", "1,234,567 to index"},
      {" (%@ queued)", {std::int64_t{12000}}, "de", " (12.000 in der Warteschlange)"},
      {"Stopping %@ index build%@", {std::string("2"), std::string("s")}, "en", "Stopping 2 index builds"},
      {"Stopping %@ index build%@", {std::string("2"), std::string("s")}, "de",
       "2 Indexaufbau/-aufbauten werden beendet"},
      {"Nowhere in any table: %@", {std::string("x")}, "de", "Nowhere in any table: x"},
      {"100% of %d", {}, "de", "100% of %d"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(LibraryL10n::render(c.key, c.arguments, c.language), c.expected) << c.key << " / "
                                                                              << c.language.value_or("-");
  }
  // A localizer object holds its language, so each call needs only the key.
  EXPECT_EQ(LibraryLocalizer{"de_CH"}("Fuzzy"), "Unscharf");
  EXPECT_EQ(ReaderLocalizer{"de_AT"}("Dictionary Reader"), "Wörterbuch");
  EXPECT_EQ(ReaderLocalizer{"en"}("Dictionary Reader"), "Dictionary Reader");
}

TEST(LibraryL10n, WithoutALanguageFollowsTheProcessPreferences) {
  ScopedEnvironment env;
  env.set("LANGUAGE", "de_CH");
  EXPECT_EQ(LibraryL10n::render("Full text"), "Volltext");
  // The variables are read again for this render, so the change takes effect within the same
  // process. LC_ALL=C adds no language but does not cancel LANGUAGE either, unlike in gettext.
  env.set("LANGUAGE", "ja:fr");
  env.set("LC_ALL", "C");
  EXPECT_EQ(LibraryL10n::render("Full text"), "全文");  // Japanese, the first preference
}

TEST(IndexTypeLabel, UsesTheLibraryTables) {
  EXPECT_EQ(indexing::label(library::IndexType::body, "de_CH"), "Artikeltext");
  EXPECT_EQ(indexing::label(library::IndexType::fullText, "de"), "Volltext");
  EXPECT_EQ(indexing::label(library::IndexType::fuzzy, "sv"), "Ungefärligt");
  EXPECT_EQ(indexing::label(library::IndexType::fullText, "en"), "Full text");
}

// The add sheet's count line, as the sheet puts it together: each count in its own plural form.
TEST(PanesL10n, CountsTakeThePluralFormsOfTheirLanguage) {
  ASSERT_TRUE(StringTables::shared().folder().has_value()) << "the tables were not copied into the build tree";
  // The count is passed twice: as a number to choose the plural form and as text to put into the
  // sentence. Each half is rendered by its own call because the two counts can need different
  // forms, as with 5 and 21 in Russian.
  const auto summary = [](const std::string& language, std::int64_t selected, std::int64_t found) {
    const std::vector<Argument> selectedArgs{std::to_string(selected)}, foundArgs{std::to_string(found)};
    return PanesL10n::renderCounted("%@ selected", selected, selectedArgs, language) +
           PanesL10n::renderCounted(" · %@ found", found, foundArgs, language);
  };
  struct Case {
    const char* language;
    std::int64_t selected;
    std::int64_t found;
    const char* expected;
  };
  // French uses the singular for 0 as well as 1. In Russian and Ukrainian 21 goes with 1, 2 has a
  // form of its own and 5 another. Japanese has a single form.
  const std::vector<Case> cases = {
      {"fr", 1, 1, "1 sélectionné · 1 trouvé"},
      {"fr", 2, 2, "2 sélectionnés · 2 trouvés"},
      {"fr_CA", 0, 3, "0 sélectionné · 3 trouvés"},
      {"ru", 1, 2, "выбран 1 словарь · найдено 2 словаря"},
      {"ru", 5, 21, "выбрано 5 словарей · найден 21 словарь"},
      {"uk", 2, 5, "вибрано 2 словники · знайдено 5 словників"},
      {"uk", 21, 1, "вибрано 21 словник · знайдено 1 словник"},
      {"ja", 1, 2, "1 件選択 · 2 件検出"},
      {"en", 1, 4, "1 selected · 4 found"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(summary(c.language, c.selected, c.found), c.expected) << c.language << " " << c.selected << " " << c.found;
  }
}

// What Suggest from Languages added: one sentence per plural form, in English as in the languages
// with more forms (Russian's few and many, Hebrew's two), none with an English ending put in.
TEST(PanesL10n, TheAddedGroupsLineTakesThePluralForms) {
  struct Case {
    const char* language;
    std::int64_t count;
    const char* expected;
  };
  // The form depends on the language's rule, not on the last digit alone: 11 is plural in English,
  // while 21 is singular in Russian.
  const std::vector<Case> cases = {
      {"en", 1, "Added 1 group."},         {"en", 2, "Added 2 groups."},        {"en", 11, "Added 11 groups."},
      {"ru", 1, "Добавлена 1 группа."},    {"ru", 3, "Добавлены 3 группы."},    {"ru", 5, "Добавлено 5 групп."},
      {"ru", 21, "Добавлена 21 группа."},  {"he", 1, "נוספה 1 קבוצה."},         {"he", 2, "נוספו 2 קבוצות."},
      {"de", 1, "1 Gruppe hinzugefügt."},  {"de", 4, "4 Gruppen hinzugefügt."}, {"fr", 2, "2 groupes ajoutés."},
  };
  for (const auto& c : cases) {
    const std::vector<Argument> arguments{std::to_string(c.count)};
    EXPECT_EQ(PanesL10n::renderCounted("Added %@ groups.", c.count, arguments, std::string(c.language)), c.expected)
        << c.language << " " << c.count;
  }
}

// A table may lack a plural form (or predate the counted text): the language's "other" form,
// then its plain entry, then the English forms, then the key stand in.
TEST(ModuleTexts, AMissingPluralFormFallsBackStepByStep) {
  testing::TempDir dir;
  std::filesystem::create_directories(dir / "panes");
  // A plural form is stored under the key followed by a bar and the category. The raw string needs
  // its own delimiter because the text contains a closing parenthesis followed by a quote, which
  // would end a plain one.
  testing::writeText(dir / "panes" / "en.json", R"j({"%@ files|one": "one file (%@)", "%@ files|other": "%@ files"})j");
  testing::writeText(dir / "panes" / "ru.json", R"({"%@ files|few": "%@ файла", "%@ files|other": "файлов: %@"})");
  testing::writeText(dir / "panes" / "de.json", R"({"%@ files": "%@ Dateien"})");
  // The value is a number, not a text, so French is treated as lacking this form.
  testing::writeText(dir / "panes" / "fr.json", R"({"%@ files|one": 1})");
  const StringTables tables(dir.path());
  const StringTables none(std::nullopt);
  const ModuleTexts texts("panes", kInterfaceLanguages);
  struct Case {
    const char* language;
    std::int64_t count;
    const StringTables* tables;
    const char* expected;
  };
  // Russian 5 asks for "many", which is missing, and takes "other". German has only the plain
  // entry, so even 1 gives "1 Dateien". Swedish has no table, so 1 takes the English "one" form;
  // with no tables at all the key is filled in as it stands, giving "1 files".
  const std::vector<Case> cases = {
      {"ru", 3, &tables, "3 файла"},     {"ru", 5, &tables, "файлов: 5"},   // "many" missing: "other"
      {"de", 1, &tables, "1 Dateien"},   {"fr", 1, &tables, "one file (1)"},  // plain entry; not a text
      {"ja", 2, &tables, "2 files"},     {"sv", 1, &tables, "one file (1)"},  // no table: English
      {"sv", 1, &none, "1 files"},                                            // no tables: the key
  };
  for (const auto& c : cases) {
    const std::vector<Argument> arguments{std::to_string(c.count)};
    EXPECT_EQ(texts.renderCounted("%@ files", c.count, arguments, std::string(c.language), *c.tables), c.expected)
        << c.language << " " << c.count;
  }
  EXPECT_EQ(pluralCategory(2, "uk"), "few");
  EXPECT_EQ(pluralCategory(1, "ja"), "other");
  // An unknown language gets "other" and not an error, so callers need not check the tag first.
  EXPECT_EQ(pluralCategory(1, "not a language"), "other");
}

TEST(StringTables, MissingOrDamagedTablesFallBackToTheKey) {
  testing::TempDir dir;
  std::filesystem::create_directories(dir / "library");
  // Valid JSON with two values that are not texts. Only those entries are ignored; "Body" from the
  // same file still works.
  testing::writeText(dir / "library" / "de.json", R"({"Body": "Inhalt", "Fuzzy": 3, "Full text": null})");
  testing::writeText(dir / "library" / "fr.json", "this is not JSON");
  // This parses as JSON, but as an array and not an object, so it holds no entries to look up.
  testing::writeText(dir / "library" / "sv.json", R"(["Body", "Kropp"])");
  const StringTables tables(dir.path());
  const ModuleTexts texts("library", kInterfaceLanguages);
  struct Case {
    const char* key;
    const char* language;
    const char* expected;
  };
  const std::vector<Case> cases = {
      {"Body", "de", "Inhalt"},     {"Fuzzy", "de", "Fuzzy"},  // not a text: ignored
      {"Full text", "de", "Full text"}, {"Body", "fr", "Body"},  // damaged
      {"Body", "sv", "Body"},       {"Body", "ja", "Body"},    // no table
  };
  for (const auto& c : cases) {
    EXPECT_EQ(texts.render(c.key, {}, std::string(c.language), tables), c.expected) << c.key << " " << c.language;
  }
  // A folder that does not exist and no folder at all must behave alike: both give the key.
  const StringTables nowhere(dir / "missing");
  EXPECT_EQ(texts.render("Body", {}, std::string("de"), nowhere), "Body");
  const StringTables none(std::nullopt);
  EXPECT_EQ(texts.render("Body", {}, std::string("de"), none), "Body");
  // A module or code that is not a plain name never reaches the file system.
  testing::writeText(dir / "de.json", R"({"Body": "escaped"})");
  // From this module name the path would lead to the de.json just written, so an empty result
  // shows that the name was refused and not that the file was missing.
  EXPECT_EQ(tables.lookup("library/..", "de", "Body"), std::nullopt);
  EXPECT_EQ(tables.lookup("..", "de", "Body"), std::nullopt);
}

TEST(StringTables, ATableIsReadOnce) {
  testing::TempDir dir;
  std::filesystem::create_directories(dir / "reader");
  testing::writeText(dir / "reader" / "de.json", R"({"Close": "Schließen"})");
  const StringTables tables(dir.path());
  EXPECT_EQ(tables.lookup("reader", "de", "Close"), "Schließen");
  // The file changes after the first lookup, but the same StringTables object goes on answering
  // from what it read then.
  testing::writeText(dir / "reader" / "de.json", R"({"Close": "Zu"})");
  EXPECT_EQ(tables.lookup("reader", "de", "Close"), "Schließen");
}

TEST(StringTables, TheInstalledFolderIsFoundNextToTheProgramOrNamedByTheEnvironment) {
  {
    ScopedEnvironment env;
    env.set("TARNWICK_L10N_DIR", nullptr);
    const auto found = StringTables::findInstalledFolder();
    ASSERT_TRUE(found.has_value());
    EXPECT_TRUE(std::filesystem::exists(*found / "library" / "de.json")) << *found;
  }
  ScopedEnvironment env;
  env.set("TARNWICK_L10N_DIR", "/nonexistent/tables");
  // The folder named by the environment is returned even though it does not exist; a wrong path
  // shows up only later, as missing tables.
  EXPECT_EQ(StringTables::findInstalledFolder(), std::filesystem::path("/nonexistent/tables"));
}

// A program whose tables are missing goes on in English instead of stopping.
TEST(StringTables, AProgramWithoutTablesRunsInEnglish) {
  // In this style the child process starts the program afresh and runs only this test, so tables
  // already loaded by earlier tests cannot carry over into it.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // The variable is set only in the child, so nothing has to be restored here. A failed
  // expectation in the child would not reach the parent, so the result travels back as the exit
  // code.
  EXPECT_EXIT(
      {
        ::setenv("TARNWICK_L10N_DIR", "/nonexistent/tables", 1);
        const bool english = ReaderL10n::render("Dictionary Reader", {}, std::string("de")) == "Dictionary Reader" &&
                             LibraryL10n::render("Indexing %@", std::vector<Argument>{std::string("wn")},
                                                 std::string("de_CH")) == "Indexing wn";
        std::exit(english ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "");
}

TEST(IndexingLog, WritesUnderTheProductSubsystem) {
  std::vector<std::string> lines;
  // The sink writes into a local vector by reference, so the previous sink must be back in place
  // before the test returns.
  auto previous = runtime::setLogSink([&](const runtime::LogRecord& record) {
    lines.push_back(std::string(record.subsystem) + ":" + std::string(record.category) + " " +
                    std::string(record.message));
  });
  indexingLog().notice("[policy] enqueue {} {}", "wn", true);
  runtime::setLogSink(std::move(previous));
  EXPECT_EQ(lines, std::vector<std::string>{"com.vantor.Pewterbook:indexing [policy] enqueue wn true"});
  // The same object is returned by both calls, not a new log each time.
  EXPECT_EQ(&indexingLog(), &indexingLog());
}

}  // namespace
}  // namespace tarnwick::l10n
