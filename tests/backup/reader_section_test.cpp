// The reader's section: writing (absent members left out, whole seconds) and the reading rules
// (unknown members ignored, one wrong member makes the section unreadable).
#include <gtest/gtest.h>

#include "backup/reader_section.h"
#include "backup/reader_snapshot.h"

namespace tarnwick::backup {
namespace {

using nlohmann::json;

// Checks the section's codec from both ends: snapshots built in code are encoded and compared with
// exact JSON or decoded again, and hand-written sections are decoded and judged by whether a
// snapshot comes back and which categories it reports. The third test sends each text down two
// paths, decodeSection on the bare section and an aggregator reading a whole file around it, and
// takes the first result as the expectation for the second. The last covers the mapping from
// identifier strings to categories. The tests share no state, so their order does not matter.
TEST(ReaderSection, WritesOnlyWhatIsPresentAndReadsItBack) {
  SettingsSnapshot onlyHistory;
  onlyHistory.history = std::vector<SettingsSnapshot::HistoryEntry>{
      {"serendipity", *parseDate("2025-03-01T09:30:00Z") + std::chrono::milliseconds(640)}};
  // The entry's time of 09:30:00.640 is written as 09:30:00Z. Comparing parsed JSON rather than
  // text keeps member order and spacing out of the check.
  EXPECT_EQ(toJson(onlyHistory), json::parse(R"({"history": [{"createdAt": "2025-03-01T09:30:00Z", "query": "serendipity"}]})"));

  SettingsSnapshot full;
  // One setting each of number, boolean and string type, a format named "madeUp" and a group
  // without members must all survive the round trip unchanged.
  full.configuration = SettingsSnapshot::Configuration{
      std::map<std::string, settings::SettingValue>{{"articleZoom", settings::SettingValue(1.5)},
                                                    {"fuzzyFallback", settings::SettingValue(false)},
                                                    {"articleBackgroundHex", settings::SettingValue("FEFDEB")}},
      std::vector<SettingsSnapshot::Dict>{{"/data/English.dsl.dz", "dsl", true, false}, {"/data/x.ifo", "madeUp", false, true}},
      std::vector<SettingsSnapshot::Group>{{"English", {"/data/English.dsl.dz"}}, {"Empty", {}}}};
  // A whole second, because a fraction would be dropped in writing and the decoded snapshot would
  // then differ from this one.
  full.history = std::vector<SettingsSnapshot::HistoryEntry>{{"a", *parseDate("2024-01-02T03:04:05Z")}};
  const auto text = encodeSection(full);
  ASSERT_TRUE(text);
  EXPECT_EQ(decodeSection(*text), full);
  EXPECT_EQ(categoriesIn(full).size(), 4u);

  SettingsSnapshot settingsOnly;
  // The empty map still counts as present, so it is written as "settings": {} and reported as a
  // category, while the two {} after it leave no trace in either.
  settingsOnly.configuration = SettingsSnapshot::Configuration{std::map<std::string, settings::SettingValue>{}, {}, {}};
  EXPECT_EQ(toJson(settingsOnly), json::parse(R"({"configuration": {"settings": {}}})"));
  EXPECT_EQ(categoriesIn(settingsOnly), (std::set<SnapshotCategory>{SnapshotCategory::settings}));
}

TEST(ReaderSection, ReadingRules) {
  struct Case {
    const char* section;
    bool readable;
    // Compared only when the section decodes, so the unreadable cases leave it empty.
    std::set<SnapshotCategory> present;
  };
  // A null "configuration" is readable but a null setting value is not. Empty lists decode without
  // giving a category, whereas a group with no members does give one, since its list has an entry.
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

// A file is decoded as it is parsed (the groups' member paths never become a document): every
// section reads as its document does, repeated names and wrong members included.
TEST(ReaderSection, ASectionDecodedAsTheFileIsParsedReadsAsItsDocument) {
  // "memberPaths" also stands where it is no group's own member: in a dictionary, in a history
  // entry and inside the unknown "more". Group B gives its paths before its name, and C gives them
  // twice.
  const char* sections[] = {
      R"({})",
      R"({"configuration": {"settings": {"articleZoom": 1.5, "fuzzyFallback": false, "x": "y"},
          "dictionaries": [{"path": "/a", "format": "dsl", "enabled": true, "indexingEnabled": false, "memberPaths": [1]}],
          "groups": [{"name": "A", "memberPaths": ["/a", "/b"], "more": {"memberPaths": [{}]}},
                     {"memberPaths": [], "name": "B"}, {"name": "C", "memberPaths": ["/c"], "memberPaths": ["/d", "/e"]}]},
          "history": [{"query": "q", "createdAt": "2025-03-01T09:30:00Z", "memberPaths": [2]}]})",
      // A repeated "groups" or "configuration" replaces the earlier, member paths included.
      R"({"configuration": {"groups": [{"name": "A", "memberPaths": ["/a"]}], "groups": [{"name": "B", "memberPaths": ["/b"]}]}})",
      R"({"configuration": {"groups": [{"name": "A", "memberPaths": ["/a"]}]}, "configuration": {"settings": {}}})",
      R"({"configuration": {"groups": [{"name": "A", "memberPaths": ["/a"]}, 5]}})",
      R"({"configuration": {"groups": [{"name": "A", "memberPaths": ["/a", null]}]}})",
      R"({"configuration": {"groups": [{"name": "A", "memberPaths": ["/a", ["/b"]]}]}})",
      R"({"configuration": {"groups": [{"name": "A", "memberPaths": null}]}})",
      R"({"configuration": {"groups": [{"name": "A", "memberPaths": "/a"}]}})",
      R"({"configuration": {"groups": [{"name": "A"}]}})",
      R"({"configuration": {"groups": {"memberPaths": ["/a"]}}})",
      R"({"history": [{"query": "q", "createdAt": "yesterday"}]})",
      R"({"configuration": "text"})",
      R"([])",
      R"("text")",
  };
  // The null stands where the round-trip tests pass a session port; this test only reads files, so
  // it has no session to offer.
  const auto aggregator = makeReaderAggregator("Tarnwick", nullptr);
  for (const char* section : sections) {
    const auto document = decodeSection(section);
    // The section is spliced in as raw text because building the file from a json object would
    // merge repeated names before the reader saw them.
    const auto read = aggregator.read(std::string(R"({"modules": {"dictionaryReader": )") + section +
                                      R"(}, "schemaVersion": 1})");
    if (!document) {
      // std::get throws on the wrong alternative, so get_if is asked first; a file that was read
      // after all becomes nullopt and fails the comparison.
      EXPECT_EQ(std::get_if<ImportError>(&read) != nullptr ? std::optional(std::get<ImportError>(read)) : std::nullopt,
                ImportError{Unreadable{}})
          << section;
      continue;
    }
    const auto* backup = std::get_if<ReadBackup>(&read);
    ASSERT_NE(backup, nullptr) << section;
    // Exactly one module is required because begin() is dereferenced next.
    ASSERT_EQ(backup->size(), 1u) << section;
    const SettingsSnapshot* streamed = readerSnapshotOf(*backup->begin()->second);
    ASSERT_NE(streamed, nullptr) << section;
    EXPECT_EQ(*streamed, *document) << section;
  }
}

TEST(ReaderSection, CategoryIdentifiersAreExact) {
  // "History" fails on its capital and "x" is unknown, so both are dropped without spoiling the
  // rest; the repeated "groups" collapses in the set.
  EXPECT_EQ(categoriesFromIDs({"settings", "History", "groups", "groups", "x"}),
            (std::set<SnapshotCategory>{SnapshotCategory::settings, SnapshotCategory::groups}));
}

}  // namespace
}  // namespace tarnwick::backup
