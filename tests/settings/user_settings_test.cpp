/*
 * Checks how typed settings behave over a store kept in a temporary folder. The settings tests put
 * raw values in the store or hand values to the import, then look at the other side, so the two
 * sets of rules can be told apart: reading returns a stored 9.0 as it is, while importing limits
 * it to 3.0. A write that fails comes back as a false result and a report, not as an exception.
 * The last two tests need no store and cover the colour and JSON conversions.
 */
#include "settings/user_settings.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <nlohmann/json.hpp>

#include "files.h"
#include "temp_dir.h"

namespace tarnwick::settings {
namespace {

using testing::TempDir;

// Gives a test its own store. The folder is declared first because members are initialised in
// order and the store's path is built from it; destruction runs the other way, so this handle on
// the store goes before the folder does.
struct Store {
  TempDir dir;
  std::shared_ptr<SettingsStore> store = SettingsStore::open("reader", dir / "settings");
  SettingsStore* operator->() const { return store.get(); }
  SettingsStore* get() const { return store.get(); }
};

// The fifteen are the six settings checked one by one and the nine switches in the loop, which
// start as true. The host's colour scheme is a setting too, but it belongs to neither the export
// nor the list of all settings.
TEST(UserSettings, AnEmptyStoreExportsAllFifteenDefaults) {
  Store s;
  const auto exported = UserSettings::exportSettings(s.get());
  ASSERT_EQ(exported.size(), 15u);
  EXPECT_EQ(exported.count("hostColorScheme"), 0u);
  EXPECT_EQ(exported.at("linenBackground"), SettingValue(false));
  EXPECT_EQ(exported.at("articleBackgroundHex"), SettingValue("FEFDEB"));
  EXPECT_EQ(exported.at("deepValidationOnAdd"), SettingValue(false));
  EXPECT_EQ(exported.at("articleZoom"), SettingValue(1.0));
  EXPECT_EQ(exported.at("indexingWorkers"), SettingValue(1.0));
  EXPECT_EQ(exported.at("articleBackgroundDarkHex"), SettingValue("201E16"));
  for (const char* key : {"followFirstLinkMatch", "hoverLinkChoices", "underlineLinksOnHover", "collapseDuplicateEntries",
                          "dslSelectableText", "fuzzyFallback", "morphologyLookup", "pinchZoom", "autoBuildOnAdd"}) {
    EXPECT_EQ(exported.at(key), SettingValue(true)) << key;
  }
  // A null store reads as empty.
  EXPECT_EQ(UserSettings::exportSettings(nullptr), exported);
  EXPECT_EQ(UserSettings::all.size(), 15u);
}

// A switch takes a number as true unless it is zero and does not interpret text: "false" and "0"
// both give true, which is also the default of pinchZoom. The cases share one store, each
// replacing the value before it.
TEST(UserSettings, StoredValuesReadByTheRulesOfTheirType) {
  Store s;
  struct Case {
    const char* name;
    Value stored;
    bool pinchZoom;
  };
  for (const Case& c : std::vector<Case>{{"text false", "false", true},
                                         {"text 0", "0", true},
                                         {"number 2", 2, true},
                                         {"number 0", 0, false},
                                         {"double 0", 0.0, false},
                                         {"boolean false", false, false}}) {
    s->set("pinchZoom", c.stored);
    EXPECT_EQ(UserSettings::pinchZoom.value(s.get()), c.pinchZoom) << c.name;
  }
  s->set("articleZoom", "2.0");  // a numeral in a text is no number
  EXPECT_EQ(UserSettings::articleZoom.value(s.get()), 1.0);
  s->set("articleZoom", true);  // nor is a boolean
  EXPECT_EQ(UserSettings::articleZoom.value(s.get()), 1.0);
  // NaN counts as no usable number, so the export carries the default 1.0 in its place.
  s->set("articleZoom", std::numeric_limits<double>::quiet_NaN());
  EXPECT_EQ(UserSettings::articleZoom.exportValue(s.get()), SettingValue(1.0));
  // 9.0 lies above the 3.0 that an import would allow, yet it is exported unchanged. The limits
  // belong to the import alone, so code that uses the zoom cannot assume that a stored value lies
  // within them.
  s->set("articleZoom", 9.0);  // reading never sanitises
  EXPECT_EQ(UserSettings::articleZoom.exportValue(s.get()), SettingValue(9.0));
  // The conversion is one-sided: a number stored under a text setting reads as its digits, while a
  // text stored under a number setting falls back to the default.
  s->set("articleBackgroundHex", 123);
  EXPECT_EQ(UserSettings::articleBackgroundHex.value(s.get()), "123");
}

// Zoom is limited to 0.5 to 3.0 and keeps its fraction. Workers are rounded to a whole number and
// limited to 1 to 3, with halves going up: 2.5 gives 3, where rounding to the nearest even number
// would give 2. Infinity is treated like NaN and gives the default 1.0, not the upper limit.
TEST(UserSettings, ImportSanitisesNumbersAndIgnoresWrongCases) {
  Store s;
  struct Case {
    double imported;
    double zoom;
    double workers;
  };
  for (const Case& c : std::vector<Case>{{2.5, 2.5, 3.0},
                                         {2.4, 2.4, 2.0},
                                         {1.5, 1.5, 2.0},
                                         {0.0, 0.5, 1.0},
                                         {-4.0, 0.5, 1.0},
                                         {0.1, 0.5, 1.0},
                                         {10.0, 3.0, 3.0},
                                         {9.0, 3.0, 3.0},
                                         {std::numeric_limits<double>::quiet_NaN(), 1.0, 1.0},
                                         {std::numeric_limits<double>::infinity(), 1.0, 1.0}}) {
    UserSettings::importSettings({{"articleZoom", SettingValue(c.imported)}, {"indexingWorkers", SettingValue(c.imported)}},
                                 s.get());
    EXPECT_EQ(s->number("articleZoom"), c.zoom) << c.imported;
    EXPECT_EQ(s->number("indexingWorkers"), c.workers) << c.imported;
  }

  // A fresh store, so its keys show exactly what this import wrote. A text for a number, a number
  // for a switch, the host's own setting and an unknown key are each passed over without stopping
  // the valid entries after them. The comparison depends on order: the keys are expected
  // alphabetically, not as listed in the import.
  Store t;
  UserSettings::importSettings({{"articleZoom", SettingValue("2.0")},
                                {"linenBackground", SettingValue(1.0)},
                                {"hostColorScheme", SettingValue("dark")},
                                {"somethingElse", SettingValue(true)},
                                {"pinchZoom", SettingValue(false)},
                                {"deepValidationOnAdd", SettingValue(true)}},
                               t.get());
  EXPECT_EQ(t->keys(), (std::vector<std::string>{"deepValidationOnAdd", "pinchZoom"}));
  EXPECT_EQ(t->value("pinchZoom"), Value(false));
}

// Import trims surrounding white space, drops one leading # and stores upper case, so " fefdeb\n"
// becomes FEFDEB. Anything else is refused whole, not cut down to its leading digits, and the
// result of importValue tells whether a colour was stored.
TEST(UserSettings, ImportedColoursMustBeColoursAndAreStoredAsSixDigits) {
  Store s;
  struct Case {
    const char* imported;
    std::optional<std::string> stored;
  };
  for (const Case& c : std::vector<Case>{{"#1a2b3c", "1A2B3C"},
                                         {" fefdeb\n", "FEFDEB"},
                                         {"000}</style><script>alert(1)</script>", std::nullopt},
                                         {"not a colour", std::nullopt},
                                         {"12345", std::nullopt},
                                         {"##123456", std::nullopt}}) {
    // Without this, a refused colour would leave the previous case's value in place and the check
    // for nothing stored would fail.
    s->remove("articleBackgroundDarkHex");
    EXPECT_EQ(UserSettings::articleBackgroundDarkHex.importValue(SettingValue(c.imported), s.get()),
              c.stored.has_value())
        << c.imported;
    EXPECT_EQ(s->text("articleBackgroundDarkHex"), c.stored) << c.imported;
  }
  // A stored text that is no colour (written before this rule) still reads as the default colour.
  s->set("articleBackgroundHex", "oops");
  // The flag picks the setting: false reads the light background, true the dark one.
  EXPECT_EQ(UserSettings::articleBackground(s.get(), false), Color::articleBackgroundDefault());
  s->set("articleBackgroundDarkHex", "102030");
  EXPECT_EQ(UserSettings::articleBackground(s.get(), true).hexString(), "102030");
}

// Only the bare six digits FFF8DC match, in any mix of case. The text is compared as stored, so a
// leading # or space keeps it from matching, although a colour import would accept both. An absent
// value stays absent; the migration does not write the default.
TEST(UserSettings, LegacyLightBackgroundIsRewrittenOnce) {
  struct Case {
    std::optional<std::string> stored;
    std::optional<std::string> after;
  };
  for (const Case& c : std::vector<Case>{{"fff8dc", "FEFDEB"},
                                         {"FfF8Dc", "FEFDEB"},
                                         {"FFF8DD", "FFF8DD"},
                                         {"#FFF8DC", "#FFF8DC"},
                                         {" FFF8DC", " FFF8DC"},
                                         {std::nullopt, std::nullopt}}) {
    Store s;
    if (c.stored) s->set("articleBackgroundHex", *c.stored);
    // The dark background holds the same legacy digits to show that the migration leaves that
    // setting alone.
    s->set("articleBackgroundDarkHex", "fff8dc");
    UserSettings::migrateLegacyArticleBackground(s.get());
    EXPECT_EQ(s->text("articleBackgroundHex"), c.after) << c.stored.value_or("nothing");
    EXPECT_EQ(s->text("articleBackgroundDarkHex"), "fff8dc");
  }
}

TEST(UserSettings, AFailedWriteIsReportedNotThrown) {
  TempDir dir;
  auto store = SettingsStore::open("reader", dir / "settings");
  // A plain file now occupies the path that the store needs as its folder, so the writes below
  // have nowhere to go.
  testing::writeText(dir / "settings", "a file where the folder should be");
  std::vector<SettingWriteFailure> failures;
  const WriteFailureReporter report = [&](const SettingWriteFailure& failure) { failures.push_back(failure); };
  EXPECT_FALSE(UserSettings::articleZoom.write(store, 2.0, report));
  EXPECT_FALSE(UserSettings::pinchZoom.importValue(SettingValue(false), store.get(), report));
  // Nothing is returned here, so the reporter is the only way to learn that an entry of an import
  // failed.
  UserSettings::importSettings({{"fuzzyFallback", SettingValue(false)}}, store.get(), report);
  // Stops the test on a wrong count, because the lines below index into the list. Reports arrive
  // in the order of the writes, with pinchZoom in the middle.
  ASSERT_EQ(failures.size(), 3u);
  EXPECT_EQ(failures[0].key, "articleZoom");
  EXPECT_EQ(failures[2].key, "fuzzyFallback");
  EXPECT_FALSE(failures[0].reason.empty());
  // The refused 2.0 must not linger in memory: the setting still reads as its default.
  EXPECT_EQ(UserSettings::articleZoom.value(store), 1.0);
  // Without a reporter the failure is logged, and still not thrown.
  EXPECT_NO_THROW(UserSettings::hostColorScheme.write(store, "dark"));
}

// Channels are fractions of 255, so 1A, which is 26, is held as 26/255.
TEST(Color, ReadsSixHexDigitsAndWritesThemInUpperCase) {
  const auto color = Color::fromHex(" #1a2B3c\n");
  ASSERT_TRUE(color);
  EXPECT_DOUBLE_EQ(color->red * 255, 0x1A);
  EXPECT_DOUBLE_EQ(color->green * 255, 0x2B);
  EXPECT_DOUBLE_EQ(color->blue * 255, 0x3C);
  EXPECT_EQ(color->hexString(), "1A2B3C");
  // "0x1234" has the right length, so only a check of each character refuses it; a parser such as
  // strtol would accept the prefix.
  for (const char* refused : {"12345", "1234567", "##123456", "12345G", "", "#", "0x1234"}) {
    EXPECT_FALSE(Color::fromHex(refused)) << refused;
  }
  EXPECT_EQ(Color::fromHex("FEFDEB")->hexString(), "FEFDEB");
  EXPECT_EQ(Color::articleBackgroundDarkDefault().hexString(), "201E16");
  // One NaN channel turns the whole colour white: the zeros in green and blue do not survive as
  // 00.
  EXPECT_EQ((Color{std::nan(""), 0, 0}).hexString(), "FFFFFF");
  // Channels are limited to 0 to 1 before they are written, and halves round up: 0.5 * 255 = 127.5
  // becomes 128, which is 80 in hex.
  EXPECT_EQ((Color{2.0, -1.0, 0.5}).hexString(), "FF0080");
}

// The JSON type decides, not the content: 1 becomes a number and not a switch, and a quoted "1.5"
// stays text. Null, arrays and objects have no counterpart and throw.
TEST(SettingValue, JsonReadsBooleanThenNumberThenString) {
  using nlohmann::json;
  EXPECT_EQ(settingValueFromJson(json::parse("true")), SettingValue(true));
  EXPECT_EQ(settingValueFromJson(json::parse("1")), SettingValue(1.0));
  EXPECT_EQ(settingValueFromJson(json::parse("1.5")), SettingValue(1.5));
  EXPECT_EQ(settingValueFromJson(json::parse("\"1.5\"")), SettingValue("1.5"));
  for (const char* refused : {"null", "[]", "{}"}) {
    try {
      settingValueFromJson(json::parse(refused));
      // Reached only when nothing was thrown; without it a value wrongly accepted would pass
      // unnoticed.
      ADD_FAILURE() << refused;
    } catch (const UnsupportedSettingValue& error) {
      EXPECT_STREQ(error.what(), "Unsupported setting value");
    }
  }
  EXPECT_EQ(toJson(SettingValue(false)).dump(), "false");
  EXPECT_EQ(toJson(SettingValue(2.5)).dump(), "2.5");
  EXPECT_EQ(toJson(SettingValue("FEFDEB")).dump(), "\"FEFDEB\"");
}

}  // namespace
}  // namespace tarnwick::settings
