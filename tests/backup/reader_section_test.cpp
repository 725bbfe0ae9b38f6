// The reader's section: writing (absent members left out, whole seconds) and the reading rules
// (unknown members ignored, one wrong member makes the section unreadable).
#include <gtest/gtest.h>

#include "backup/reader_section.h"

namespace tarnwick::backup {
namespace {

using nlohmann::json;

TEST(ReaderSection, WritesOnlyWhatIsPresentAndReadsItBack) {
  SettingsSnapshot onlyHistory;
  onlyHistory.history = std::vector<SettingsSnapshot::HistoryEntry>{
      {"serendipity", *parseDate("2025-03-01T09:30:00Z") + std::chrono::milliseconds(640)}};
  EXPECT_EQ(toJson(onlyHistory), json::parse(R"({"history": [{"createdAt": "2025-03-01T09:30:00Z", "query": "serendipity"}]})"));

  SettingsSnapshot full;
  full.configuration = SettingsSnapshot::Configuration{
      std::map<std::string, settings::SettingValue>{{"articleZoom", settings::SettingValue(1.5)},
                                                    {"fuzzyFallback", settings::SettingValue(false)},
                                                    {"articleBackgroundHex", settings::SettingValue("FEFDEB")}},
      std::vector<SettingsSnapshot::Dict>{{"/data/English.dsl.dz", "dsl", true, false}, {"/data/x.ifo", "madeUp", false, true}},
      std::vector<SettingsSnapshot::Group>{{"English", {"/data/English.dsl.dz"}}, {"Empty", {}}}};
  full.history = std::vector<SettingsSnapshot::HistoryEntry>{{"a", *parseDate("2024-01-02T03:04:05Z")}};
  const auto text = encodeSection(full);
  ASSERT_TRUE(text);
  EXPECT_EQ(decodeSection(*text), full);
  EXPECT_EQ(categoriesIn(full).size(), 4u);

  SettingsSnapshot settingsOnly;
  settingsOnly.configuration = SettingsSnapshot::Configuration{std::map<std::string, settings::SettingValue>{}, {}, {}};
  EXPECT_EQ(toJson(settingsOnly), json::parse(R"({"configuration": {"settings": {}}})"));
  EXPECT_EQ(categoriesIn(settingsOnly), (std::set<SnapshotCategory>{SnapshotCategory::settings}));
}

TEST(ReaderSection, ReadingRules) {
  struct Case {
    const char* section;
    bool readable;
    std::set<SnapshotCategory> present;
  };
  const Case cases[] = {
      {R"({})", true, {}},
      {R"({"configuration": null})", true, {}},
      {R"({"extra": [1], "configuration": {"dictionaries": [{"path": "/a", "format": "dsl", "enabled": true,
          "indexingEnabled": false, "colour": "red"}]}})", true, {SnapshotCategory::dictionaries}},
      {R"({"configuration": {"dictionaries": [], "groups": []}, "history": []})", true, {}},
      {R"({"configuration": {"groups": [{"name": "G", "memberPaths": []}]}})", true, {SnapshotCategory::groups}},
      // A dictionary without "indexingEnabled" spoils the whole section, history included.
      {R"({"configuration": {"dictionaries": [{"path": "/a", "format": "dsl", "enabled": true}]},
          "history": [{"query": "q", "createdAt": "2025-03-01T09:30:00Z"}]})", false, {}},
      {R"({"configuration": {"settings": {"articleZoom": [1]}}})", false, {}},
      {R"({"configuration": {"settings": {"articleZoom": null}}})", false, {}},
      {R"({"configuration": {"dictionaries": {}}})", false, {}},
      {R"({"configuration": {"groups": [{"name": "G", "memberPaths": [1]}]}})", false, {}},
      {R"({"history": [{"query": "q", "createdAt": "yesterday"}]})", false, {}},
      {R"({"history": [{"query": 5, "createdAt": "2025-03-01T09:30:00Z"}]})", false, {}},
      {R"({"configuration": "text"})", false, {}},
      {R"([])", false, {}},
      {R"(not json)", false, {}},
  };
  for (const Case& c : cases) {
    const auto snapshot = decodeSection(c.section);
    EXPECT_EQ(snapshot.has_value(), c.readable) << c.section;
    if (snapshot) {
      EXPECT_EQ(categoriesIn(*snapshot), c.present) << c.section;
    }
  }
}

TEST(ReaderSection, CategoryIdentifiersAreExact) {
  EXPECT_EQ(categoriesFromIDs({"settings", "History", "groups", "groups", "x"}),
            (std::set<SnapshotCategory>{SnapshotCategory::settings, SnapshotCategory::groups}));
}

}  // namespace
}  // namespace tarnwick::backup
