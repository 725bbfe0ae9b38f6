// The backup file's envelope and the JSON rules under it: dates, sorted pretty text, the
// validation of a file (schema, shape, size and nesting caps) and how sections travel between
// the aggregator and its contributors.
#include <gtest/gtest.h>

#include <string>

#include "backup/backup_json.h"
#include "backup/snapshot_aggregator.h"

namespace tarnwick::backup {
namespace {

using nlohmann::json;

// A decoded stand-in section: its members are its categories.
struct FakeSection final : DecodedSection {
  // The section is kept as the JSON it was decoded from, so a test can compare exactly what
  // reached the contributor.
  json value;
  std::set<std::string> categories() const override {
    std::set<std::string> ids;
    for (const auto& [key, member] : value.items()) ids.insert(key);
    return ids;
  }
};

// A contributor that returns a fixed section and records what it was handed.
class FakeContributor final : public SnapshotContributor {
 public:
  FakeContributor(std::string key, std::string section) : key_(std::move(key)), section_(std::move(section)) {}
  std::string snapshotKey() const override { return key_; }
  std::string displayName(const std::string&) const override { return "Name " + key_; }
  std::vector<CategoryDescriptor> categories(const std::string&) const override {
    return {{"a", "A", true}, {"b", "B", false}};
  }
  // Calls back before returning, and ignores the chosen categories when it answers. A test
  // therefore sees the selection in `exported` and the fixed text in the file.
  void exportSection(const std::set<std::string>& categories, std::function<void(std::string)> done) override {
    exported = categories;
    done(section_);
  }
  // Anything but an object is refused, which lets a test spoil a file with a section such as 5.
  // The counter is mutable because decoding is const.
  SectionRead decodeSection(const json& section) const override {
    ++decodes;
    if (!section.is_object()) return ImportError{Unreadable{}};
    auto decoded = std::make_shared<FakeSection>();
    decoded->value = section;
    return std::shared_ptr<const DecodedSection>(std::move(decoded));
  }
  void importSection(std::shared_ptr<const DecodedSection> section, const std::set<std::string>& categories,
                     const ImportOptions&, std::function<void(std::string)> done) override {
    // The cast to a reference throws if the aggregator hands over a section that this kind of
    // contributor did not decode.
    imported.push_back(dynamic_cast<const FakeSection&>(*section).value);
    importedCategories = categories;
    done("line " + key_);
  }

  std::set<std::string> exported;
  std::vector<json> imported;
  std::set<std::string> importedCategories;
  mutable int decodes = 0;

 private:
  std::string key_;
  std::string section_;
};

// The text function ignores its argument, so an import without any line ends in the same sentence
// in every test.
SnapshotAggregator aggregatorOf(std::vector<std::shared_ptr<SnapshotContributor>> contributors) {
  return SnapshotAggregator("Tarnwick", std::move(contributors), [](const std::string&) { return "Nothing imported."; });
}

// Runs an export to its end in one call, which works because the fakes answer at once. `called`
// tells an export that reported no file from one that never reported.
std::optional<std::string> exportNow(SnapshotAggregator& aggregator, const SelectionMap& selections) {
  std::optional<std::string> file;
  bool called = false;
  aggregator.exportFile(
      selections,
      [&](std::optional<std::string> bytes) {
        called = true;
        file = std::move(bytes);
      },
      [] { return parseDate("2025-03-01T09:30:00.750Z").value(); });
  EXPECT_TRUE(called);
  return file;
}

// The aggregator hands its result to a callback; it is kept in an optional so that a callback that
// never ran fails the test.
ImportResult<std::string> importNow(SnapshotAggregator& aggregator, std::string_view file, const SelectionMap& selections) {
  std::optional<ImportResult<std::string>> result;
  aggregator.importFile(file, selections, {false, "en"}, [&](ImportResult<std::string> r) { result = std::move(r); });
  EXPECT_TRUE(result.has_value());
  return *result;
}

// Reading drops a fraction of a second and converts an offset: 11:30 at +02:00 is 09:30 UTC.
// Writing cuts off milliseconds and does not round, so 999 of them still give second 00.
TEST(BackupJson, DatesAreWholeSecondsUtcAndReadInTheirCommonForms) {
  const auto t = parseDate("2025-03-01T09:30:00Z");
  ASSERT_TRUE(t);
  EXPECT_EQ(formatDate(*t), "2025-03-01T09:30:00Z");
  EXPECT_EQ(formatDate(*t + std::chrono::milliseconds(999)), "2025-03-01T09:30:00Z");
  EXPECT_EQ(parseDate("2025-03-01T09:30:00.25Z"), t);
  EXPECT_EQ(parseDate("2025-03-01T11:30:00+02:00"), t);
  // The refused forms lack a time or a zone, use a blank for the "T", name a day or hour that does
  // not exist, or go on after the "Z".
  for (const char* bad : {"", "2025-03-01", "2025-03-01 09:30:00Z", "2025-02-30T09:30:00Z", "2025-03-01T09:30:00",
                          "2025-03-01T25:30:00Z", "2025-03-01T09:30:00Zjunk", "yesterday"}) {
    EXPECT_FALSE(parseDate(bad)) << bad;
  }
}

TEST(BackupJson, HostileTextIsRefusedBeforeParsing) {
  // 64 levels must be accepted, so the nesting cap may not be set below that.
  EXPECT_TRUE(parseBounded(std::string(64, '[') + std::string(64, ']')));
  // 100,000 levels would overflow a recursive parser's stack.
  EXPECT_FALSE(parseBounded(std::string(100'000, '[') + std::string(100'000, ']')));
  // The text has 8 bytes and the second argument allows 4, so valid JSON is refused for its size
  // alone.
  EXPECT_FALSE(parseBounded("{\"a\": 1}", 4));
  EXPECT_FALSE(parseBounded("{\"a\": "));
  // Brackets inside strings are text, not nesting.
  EXPECT_TRUE(parseBounded("[\"" + std::string(1000, '[') + "\"]"));
}

TEST(BackupEnvelope, ExportWritesSortedPrettyJsonWithUnescapedSlashes) {
  // The members are given out of order on both levels, so sorted output cannot come from simply
  // copying the section.
  auto reader = std::make_shared<FakeContributor>("zeta", R"({"z":1,"path":"/usr/share/x","a":{"y":2,"b":3}})");
  auto other = std::make_shared<FakeContributor>("alpha", "not json");
  auto aggregator = aggregatorOf({reader, other});
  const auto file = exportNow(aggregator, {{"zeta", {"a"}}, {"alpha", {"b"}}});
  ASSERT_TRUE(file);
  EXPECT_EQ(reader->exported, (std::set<std::string>{"a"}));
  // rfind with position 0 only looks at the start of the file, which makes this a test of its
  // first lines.
  EXPECT_EQ(file->rfind("{\n  \"exportedAt\": \"2025-03-01T09:30:00Z\",\n  \"generator\": \"Tarnwick\",", 0), 0u) << *file;
  EXPECT_NE(file->find("\"/usr/share/x\""), std::string::npos);
  // Nested members are sorted too: "y" came before "b" in the section and follows it in the file.
  EXPECT_LT(file->find("\"b\": 3"), file->find("\"y\": 2"));
  EXPECT_LT(file->find("\"modules\""), file->find("\"schemaVersion\": 1"));
  const auto parsed = json::parse(*file);
  // One contributor with unusable output does not stop the export; the file is still written with
  // the other section.
  EXPECT_FALSE(parsed["modules"].contains("alpha")) << "a section that is not JSON is left out";

  // Nothing selected: an empty "modules".
  const auto empty = exportNow(aggregator, {});
  ASSERT_TRUE(empty);
  EXPECT_EQ(json::parse(*empty)["modules"], json::object());
  EXPECT_EQ(json::parse(*empty)["schemaVersion"], 1);
}

// Each row goes through both the offer and the import, and both must give the same answer. A row
// with an error expects exactly that error; a row without one is a readable file that holds
// nothing to import.
TEST(BackupEnvelope, ValidationRefusesUnreadableAndNewerFilesBeforeAnyContributorRuns) {
  auto reader = std::make_shared<FakeContributor>("dictionaryReader", "{}");
  auto aggregator = aggregatorOf({reader});
  const SelectionMap all{{"dictionaryReader", {"a", "b"}}};
  struct Case {
    std::string file;
    std::optional<ImportError> error;
  };
  // A version above INT64_MAX is reported as INT64_MAX: 18446744073709551615 is the largest
  // unsigned 64-bit number and does not fit the signed one. Versions 0 and 1 and an absent version
  // are all accepted.
  const std::vector<Case> cases{
      {"", Unreadable{}},
      {"[1, 2]", Unreadable{}},
      {"42", Unreadable{}},
      {"{\"modules\": ", Unreadable{}},
      {"{\"schemaVersion\": 2}", SchemaTooNew{2}},
      {"{\"schemaVersion\": 18446744073709551615}", SchemaTooNew{INT64_MAX}},
      {"{\"schemaVersion\": 1}", std::nullopt},
      {"{\"schemaVersion\": 0}", std::nullopt},
      {"{}", std::nullopt},
      // Types are checked, never coerced: a member of another type makes the file unreadable.
      {"{\"schemaVersion\": \"2\"}", Unreadable{}},
      {"{\"schemaVersion\": \"1\"}", Unreadable{}},
      {"{\"schemaVersion\": 1.5}", Unreadable{}},
      {"{\"schemaVersion\": true}", Unreadable{}},
      {"{\"generator\": 5}", Unreadable{}},
      {"{\"exportedAt\": [\"2025-03-01T09:30:00Z\"]}", Unreadable{}},
      {"{\"modules\": \"text\"}", Unreadable{}},
      {"{\"modules\": []}", Unreadable{}},
      // A section its contributor cannot read spoils the file; unknown modules are not read.
      {"{\"modules\": {\"dictionaryReader\": 5, \"unknown\": {\"a\": 1}}}", Unreadable{}},
      {"{\"modules\": {\"unknown\": 5}}", std::nullopt},
      // A null member counts as absent.
      {"{\"schemaVersion\": null, \"generator\": null, \"modules\": {\"dictionaryReader\": null}}", std::nullopt},
  };
  for (const Case& c : cases) {
    const auto offered = aggregator.availableSelections(c.file);
    const auto result = importNow(aggregator, c.file, all);
    if (c.error) {
      ASSERT_TRUE(std::holds_alternative<ImportError>(offered)) << c.file;
      EXPECT_EQ(std::get<ImportError>(offered), *c.error) << c.file;
      EXPECT_EQ(std::get<ImportError>(result), *c.error) << c.file;
    } else {
      ASSERT_TRUE(std::holds_alternative<SelectionMap>(offered)) << c.file;
      // A readable file without known sections offers an empty map, and importing it gives the
      // fallback sentence instead of an error.
      EXPECT_TRUE(std::get<SelectionMap>(offered).empty()) << c.file;
      EXPECT_EQ(std::get<std::string>(result), "Nothing imported.") << c.file;
    }
  }
  // No row reached importSection, although every import asked for both categories of this
  // contributor.
  EXPECT_TRUE(reader->imported.empty());
}

TEST(BackupEnvelope, HostileFilesAreUnreadable) {
  auto aggregator = aggregatorOf({std::make_shared<FakeContributor>("dictionaryReader", "{}")});
  // The brackets are balanced, so the text is valid JSON and only its depth can refuse it.
  const std::string deep = "{\"modules\": {\"dictionaryReader\": " + std::string(100'000, '[') + std::string(100'000, ']') + "}}";
  EXPECT_EQ(std::get<ImportError>(aggregator.availableSelections(deep)), ImportError{Unreadable{}});
  // The padding is blanks inside an array, which JSON allows, so the finished file is well formed
  // and only its size is at fault. Each round adds 1 << 20 bytes until the cap is passed.
  std::string huge = "{\"modules\": {\"dictionaryReader\": {\"history\": [";
  while (huge.size() <= kMaxBackupBytes) huge += std::string(1 << 20, ' ');
  huge += "]}}}";
  EXPECT_EQ(std::get<ImportError>(aggregator.availableSelections(huge)), ImportError{Unreadable{}});
}

TEST(BackupEnvelope, SectionsGoBackToTheirContributorsWithTheSummaryJoined) {
  auto first = std::make_shared<FakeContributor>("first", "{}");
  auto second = std::make_shared<FakeContributor>("second", "{}");
  const std::string file = R"({"modules": {"first": {"a": 1, "path": "/x/y"}, "second": {"b": 2}}, "schemaVersion": 1})";
  {
    auto one = aggregatorOf({first});
    // The offer is keyed by contributor and lists the categories its decoded section reports, here
    // the section's member names.
    EXPECT_EQ(std::get<SelectionMap>(one.availableSelections(file)), (SelectionMap{{"first", {"a", "path"}}}));
    // The chosen set goes as it is, not narrowed to what the file holds; one contributor: its line as is.
    EXPECT_EQ(std::get<std::string>(importNow(one, file, {{"first", {"a", "zzz"}}})), "line first");
    EXPECT_EQ(first->importedCategories, (std::set<std::string>{"a", "zzz"}));
    // The contributor receives the whole section, including "path", which was not chosen. Applying
    // only the chosen categories is its own task.
    EXPECT_EQ(first->imported.back(), json::parse(R"({"a": 1, "path": "/x/y"})"));
  }
  // With two contributors each line is led by the display name, so that the reader can tell whose
  // line it is.
  auto both = aggregatorOf({first, second});
  EXPECT_EQ(std::get<std::string>(importNow(both, file, {{"first", {"a"}}, {"second", {"b"}}})),
            "Name first: line first\nName second: line second");
  // An empty set, or a contributor whose section is absent, adds no line.
  EXPECT_EQ(std::get<std::string>(importNow(both, R"({"modules": {"second": {"b": 2}}})", {{"first", {"a"}}, {"second", {}}})),
            "Nothing imported.");
}

// Reading is separate from importing: read decodes the sections, available looks at the result,
// and importRead takes it over. The file's text is not needed again between the steps.
TEST(BackupEnvelope, AFileIsParsedAndEachSectionDecodedOnceFromOfferToImport) {
  auto reader = std::make_shared<FakeContributor>("dictionaryReader", "{}");
  auto aggregator = aggregatorOf({reader});
  auto read = aggregator.read(R"({"modules": {"dictionaryReader": {"a": 1, "b": 2}}, "schemaVersion": 1})");
  ASSERT_TRUE(std::holds_alternative<ReadBackup>(read));
  // The backup is moved from step to step and is used up by importRead, so the offer has to be
  // asked for before it.
  auto backup = std::get<ReadBackup>(std::move(read));
  EXPECT_EQ(SnapshotAggregator::available(backup), (SelectionMap{{"dictionaryReader", {"a", "b"}}}));
  std::optional<std::string> summary;
  aggregator.importRead(std::move(backup), {{"dictionaryReader", {"a"}}}, {false, "en"},
                        [&](std::string s) { summary = std::move(s); });
  EXPECT_EQ(summary, "line dictionaryReader");
  EXPECT_EQ(reader->decodes, 1) << "offering and importing use the section decoded when the file was read";
  EXPECT_EQ(reader->imported.back(), json::parse(R"({"a": 1, "b": 2})"));
}

}  // namespace
}  // namespace tarnwick::backup
