/*
 * Tests how picked paths become review candidates: buildCandidates takes the picks, the existing
 * registrations and a deep detection flag, with an optional stop token and cap. Most tests write
 * small files to a temporary folder, run it once and look candidates up by file name. Format,
 * selection, duplicate and registration marks are checked on the result. The last tests cover the
 * text filter and the conversion of index keys to fingerprints, which lets a registration be
 * compared by content without its file.
 */
#include "scan/candidate_validation.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>

#include "indexes/content_fingerprint.h"
#include "scan_fixture.h"

namespace tarnwick::scan {
namespace {

namespace fs = std::filesystem;
using testing::touch;

std::vector<std::string> names(const std::vector<ValidationItem>& items) {
  std::vector<std::string> out;
  for (const auto& item : items) out.push_back(item.url.filename().string());
  return out;
}

// Returns a reference into the result, so the result must outlive it. An absent name throws, which
// fails the test instead of dereferencing end().
const ValidationItem& named(const ValidationResult& result, const std::string& name) {
  const auto found = std::find_if(result.items.begin(), result.items.end(),
                                  [&](const auto& item) { return item.url.filename() == name; });
  if (found == result.items.end()) throw std::runtime_error("no candidate " + name);
  return *found;
}

TEST(CandidateValidation, DebianTreeGivesFormatsSizesAndCounts) {
  testing::DebianTree tree;
  const auto result = buildCandidates({tree.root}, {}, false);
  ASSERT_EQ(result.items.size(), tree.expected.size());
  const auto& devil = named(result, "devil.index");
  EXPECT_EQ(devil.formatName, "DictD");
  EXPECT_TRUE(devil.isSelected);
  // A missing value becomes 0 and fails the comparison, so this checks presence as well as range.
  EXPECT_GT(devil.byteSize.value_or(0), 0);
  EXPECT_GT(devil.headwordCount.value_or(0), 900);
  const auto& czech = named(result, "czech-cizi.ifo");
  EXPECT_EQ(czech.formatName, "StarDict");
  EXPECT_GT(czech.headwordCount.value_or(0), 0);
  const auto& bundle = named(result, "Bundle.dictionary");
  EXPECT_EQ(bundle.formatName, "Apple");
}

// Picked special files are candidates that are never opened: a FIFO and a device link come back
// at once as unsupported, without a size.
TEST(CandidateValidation, PickedFifoAndDeviceAreUnsupportedAndNeverOpened) {
  testing::DebianTree tree;
  // Deep detection is switched on, yet even then these two must not be opened to look at their
  // content.
  const auto result = buildCandidates({tree.root / "waiting.dsl", tree.root / "zero.dsl"}, {}, true);
  ASSERT_EQ(result.items.size(), 2u);
  for (const auto& item : result.items) {
    EXPECT_FALSE(item.formatName) << item.url;
    EXPECT_FALSE(item.isSelected);
    // Tests for an empty optional; a reported size of 0 would fail here.
    EXPECT_FALSE(item.byteSize);
  }
}

TEST(CandidateValidation, DuplicatesRepeatsAndRegisteredPaths) {
  tarnwick::testing::TempDir temp;
  touch(temp / "p" / "one.dsl", "#NAME \"One\"\n");
  touch(temp / "p" / "two.dsl", "#NAME \"One\"\n");   // same content as one.dsl
  touch(temp / "p" / "reg.dsl", "#NAME \"Reg\"\n");    // registered at this path
  touch(temp / "q" / "copy.dsl", "#NAME \"Reg\"\n");   // same content as the registered one
  const std::vector<Existing> existing{{temp / "p" / "reg.dsl", "Registered Title", std::nullopt, true}};
  // The folder and a file inside it picked again, and a path through "..": one candidate each.
  const auto result = buildCandidates({temp / "p", temp / "p" / "one.dsl", temp / "q" / ".." / "p" / "two.dsl", temp / "q"},
                                      existing, false);
  EXPECT_EQ(names(result.items), (std::vector<std::string>{"copy.dsl", "one.dsl", "reg.dsl", "two.dsl"}));
  EXPECT_TRUE(named(result, "one.dsl").isSelected);
  // Of two new files with equal content, one.dsl stays selected and two.dsl names it as its
  // original and starts unselected.
  EXPECT_EQ(named(result, "two.dsl").duplicateOf, "one.dsl");
  EXPECT_FALSE(named(result, "two.dsl").isSelected);
  EXPECT_TRUE(named(result, "reg.dsl").alreadyRegistered);
  EXPECT_FALSE(named(result, "reg.dsl").duplicateOf);
  // The registration carries no key, so the match with copy.dsl has to come from the content of
  // reg.dsl. The duplicate is named by the registered title, not the file name.
  EXPECT_EQ(named(result, "copy.dsl").duplicateOf, "Registered Title");
  EXPECT_FALSE(named(result, "copy.dsl").alreadyRegistered);
}

// An unavailable registration (its file came back) counts as registered; and a registered
// dictionary with a confirmed fingerprint key is never read — its key stands for its content.
TEST(CandidateValidation, UnavailableRegistrationCountsAndConfirmedKeysAreNotRead) {
  tarnwick::testing::TempDir temp;
  touch(temp / "back.dsl", "#NAME \"Back\"\n");
  touch(temp / "new.dsl", "#NAME \"New\"\n");
  const auto fingerprint = library::ContentFingerprint::compute(temp / "new.dsl");
  ASSERT_TRUE(fingerprint);
  std::string key = *fingerprint;
  // Turns the fingerprint into the form of an index key, number-hex instead of number:hex. The
  // "-2" added below is a suffix that has to be ignored when the key is compared with new.dsl.
  key[key.find(':')] = '-';
  // The registered dictionary's own file is gone: only its key can say what it held.
  const std::vector<Existing> existing{{temp / "back.dsl", "back.dsl", std::nullopt, false},
                                       {temp / "gone.dsl", "Gone Title", key + "-2", true}};
  const auto result = buildCandidates({temp / "back.dsl", temp / "new.dsl"}, existing, false);
  EXPECT_TRUE(named(result, "back.dsl").alreadyRegistered);
  EXPECT_TRUE(named(result, "back.dsl").registeredUnavailable);
  EXPECT_FALSE(named(result, "back.dsl").isSelected);
  EXPECT_EQ(named(result, "new.dsl").duplicateOf, "Gone Title");
}

TEST(CandidateValidation, DeepDetectionRecognisesContentOfPickedFiles) {
  tarnwick::testing::TempDir temp;
  touch(temp / "mystery.txt", "#NAME \"Mystery\"\n#INDEX_LANGUAGE \"English\"\n");
  // Without deep detection the .txt extension decides, and the file gets no format.
  EXPECT_FALSE(buildCandidates({temp / "mystery.txt"}, {}, false).items.at(0).formatName);
  // Copies the item out, since the result it belongs to is a temporary that ends with this
  // statement.
  const auto deep = buildCandidates({temp / "mystery.txt"}, {}, true).items.at(0);
  EXPECT_EQ(deep.formatName, "DSL");
  EXPECT_TRUE(deep.isSelected);
}

TEST(CandidateValidation, SortsAsFileNamesAndCancelsToEmpty) {
  tarnwick::testing::TempDir temp;
  for (const char* name : {"b10.dsl", "B2.dsl", "a.dsl", "b1.dsl"}) touch(temp / name, std::string("#NAME \"") + name + "\"\n");
  // Case is ignored and digit runs compare as numbers, so B2 falls between b1 and b10. Plain byte
  // order would put B2.dsl first, before a.dsl.
  EXPECT_EQ(names(buildCandidates({temp.path()}, {}, false).items),
            (std::vector<std::string>{"a.dsl", "b1.dsl", "B2.dsl", "b10.dsl"}));
  std::stop_source stop;
  // Stopping before the call makes the outcome independent of timing: no candidate may be
  // returned.
  stop.request_stop();
  const auto cancelled = buildCandidates({temp.path()}, {}, false, stop.get_token());
  EXPECT_TRUE(cancelled.cancelled);
  EXPECT_TRUE(cancelled.items.empty());
}

TEST(CandidateValidation, CapLimitsCandidatesWithANotice) {
  testing::DebianTree tree;
  // The empty braces are a stop token that never fires; the cap of 2 is below the number of
  // dictionaries in the tree.
  const auto result = buildCandidates({tree.root}, {}, false, {}, 2);
  EXPECT_EQ(result.items.size(), 2u);
  EXPECT_TRUE(result.capped);
}

TEST(CandidateValidation, FilterFoldsCaseAndDiacriticsOverTheWholePath) {
  ValidationItem inFolder{runtime::Uuid::random(), "/home/u/Café Dicts/x.dsl"};
  ValidationItem byName{runtime::Uuid::random(), "/home/u/CAFE.dsl"};
  ValidationItem other{runtime::Uuid::random(), "/home/u/tea.dsl"};
  // Folding also trims the surrounding space and tab. The folded text then matches "Café Dicts", a
  // folder name, and "CAFE.dsl", a file name.
  const auto folded = foldFilter("  cafe\t");
  EXPECT_EQ(folded, "cafe");
  EXPECT_TRUE(matchesFilter(inFolder, folded));
  EXPECT_TRUE(matchesFilter(byName, folded));
  EXPECT_FALSE(matchesFilter(other, folded));
  // A filter of blanks alone matches everything, so it hides no candidate.
  EXPECT_TRUE(matchesFilter(other, foldFilter("  ")));
}

TEST(CandidateValidation, FingerprintOfIndexKey) {
  // A key counts as a fingerprint when a number is followed by 64 hex digits, with or without a
  // numeric suffix. The UUID-shaped key and the short "12-abc" below give nothing.
  const std::string hex(64, 'a');
  EXPECT_EQ(fingerprintOfIndexKey("123-" + hex), "123:" + hex);
  EXPECT_EQ(fingerprintOfIndexKey("123-" + hex + "-2"), "123:" + hex);
  EXPECT_FALSE(fingerprintOfIndexKey("0F6B1A2C-1111-2222-3333-444455556666"));
  EXPECT_FALSE(fingerprintOfIndexKey("12-abc"));
}

}  // namespace
}  // namespace tarnwick::scan
