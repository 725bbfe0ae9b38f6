/*
 * Checks the values the library model hands out: what a ManagedDictionary computes from its source
 * and its file, and how groups, lifetimes and load errors compare and read. A stub source with
 * fixed answers stands behind each dictionary, so differences in the results come from the format,
 * the icon or the file on disk. Index keys and icons both depend on the file, and the tests add or
 * remove files between calls to show each fallback.
 */
#include "library/library_model.h"

#include <gtest/gtest.h>

#include "files.h"
#include "temp_dir.h"

namespace tarnwick::library {
namespace {

namespace fs = std::filesystem;
using testing::TempDir;

// Gives fixed answers, with only the format and the icon chosen by the test; look-ups find nothing
// because no test here needs entries.
class StubSource final : public dict::DictionarySource {
 public:
  explicit StubSource(dict::DictionaryFormat format, std::optional<std::vector<std::uint8_t>> icon = std::nullopt)
      : format_(format), icon_(std::move(icon)) {}
  dict::DictionaryFormat format() const override { return format_; }
  std::string title() const override { return "Stub"; }
  std::optional<dict::LanguagePair> languagePair() const override { return std::nullopt; }
  std::size_t headwordCount() const override { return 7; }
  std::vector<dict::DictionaryEntry> lookupExact(std::string_view) const override { return {}; }
  std::vector<std::string> prefixMatching(std::string_view, int) const override { return {}; }
  std::optional<std::vector<std::uint8_t>> embeddedIconData() const override { return icon_; }

 private:
  dict::DictionaryFormat format_;
  std::optional<std::vector<std::uint8_t>> icon_;
};

ManagedDictionary make(std::optional<fs::path> url, dict::DictionaryFormat format = dict::DictionaryFormat::dsl,
                       std::optional<std::vector<std::uint8_t>> icon = std::nullopt) {
  // Each call draws a new random identifier, so two dictionaries made here can share an index key
  // only through their files' content.
  return ManagedDictionary(dict::Uuid::random(), std::move(url), std::make_shared<StubSource>(format, std::move(icon)),
                           std::nullopt, true, false, false, false, true);
}

TEST(ManagedDictionary, ComputedMembersFollowTheSourceAndTheFile) {
  TempDir dir;
  // This text is exactly ten bytes long, which is where the "10-" at the start of the key below
  // comes from.
  testing::writeText(dir / "a.dsl", "#NAME \"a\"\n");
  fs::copy_file(dir / "a.dsl", dir / "copy.dsl");
  const ManagedDictionary a = make(dir / "a.dsl");
  EXPECT_EQ(a.title(), "Stub");
  EXPECT_EQ(a.format(), dict::DictionaryFormat::dsl);
  EXPECT_EQ(a.entryCount(), 7u);
  EXPECT_TRUE(a.canBuildIndex());
  EXPECT_FALSE(make(std::nullopt, dict::DictionaryFormat::stardict).canBuildIndex());
  EXPECT_EQ(a.indexKey(), make(dir / "copy.dsl").indexKey());  // byte-identical files share a key
  EXPECT_EQ(a.indexKey().find(':'), std::string::npos);
  EXPECT_EQ(a.indexKey().substr(0, 3), "10-");

  // Without a file, or once the file is gone: the identifier's upper-case text.
  const ManagedDictionary loose = make(std::nullopt);
  EXPECT_EQ(loose.indexKey(), upperCaseText(loose.id()));
  // The file goes before the dictionary is made, so there is a path but nothing to read, and the
  // key falls back to the identifier as it does without a path.
  fs::remove(dir / "copy.dsl");
  const ManagedDictionary gone = make(dir / "copy.dsl");
  EXPECT_EQ(gone.indexKey(), upperCaseText(gone.id()));
  // 32 hexadecimal digits and four hyphens make 36 characters.
  EXPECT_EQ(gone.indexKey().size(), 36u);
  EXPECT_EQ(gone.indexKey().find_first_of("abcdef"), std::string::npos);
}

TEST(ManagedDictionary, SidecarPictureWinsOverEmbeddedIcon) {
  TempDir dir;
  testing::writeText(dir / "a.dsl", "#NAME \"a\"\n");
  const std::vector<std::uint8_t> embedded = {1, 2, 3};
  // No picture lies beside the file yet, so the embedded icon is used.
  EXPECT_EQ(make(dir / "a.dsl", dict::DictionaryFormat::dsl, embedded).iconImageData(), embedded);
  // The picture is found by the dictionary's name with another extension. These four bytes are no
  // real PNG, and they come back unchanged, so the data is not decoded on the way.
  testing::writeText(dir / "a.png", "PNG!");
  EXPECT_EQ(make(dir / "a.dsl", dict::DictionaryFormat::dsl, embedded).iconImageData(),
            (std::vector<std::uint8_t>{'P', 'N', 'G', '!'}));
  // Without a path there is no folder to search for a picture, which leaves the embedded icon.
  EXPECT_EQ(make(std::nullopt, dict::DictionaryFormat::dsl, embedded).iconImageData(), embedded);
  EXPECT_EQ(make(std::nullopt).iconImageData(), std::nullopt);
}

TEST(LibraryValues, GroupsLifetimesAndErrors) {
  const dict::Uuid a = dict::Uuid::random(), b = dict::Uuid::random(), g = dict::Uuid::random();
  // The extra parentheses keep the commas inside the braces from splitting the macro's arguments.
  // Equality covers the order of the members, {a, b} against {b, a}, and the last field too.
  EXPECT_EQ((DictionaryGroup{g, "G", {a, b}, 1}), (DictionaryGroup{g, "G", {a, b}, 1}));
  EXPECT_NE((DictionaryGroup{g, "G", {a, b}, 1}), (DictionaryGroup{g, "G", {b, a}, 1}));
  EXPECT_NE((DictionaryGroup{g, "G", {a, b}, 1}), (DictionaryGroup{g, "G", {a, b}, 2}));

  EXPECT_EQ(Lifetime::open(a), Lifetime::open(a));
  EXPECT_NE(Lifetime::open(a), Lifetime::open(b));
  EXPECT_EQ(Lifetime::closed(), Lifetime::closed());
  EXPECT_NE(Lifetime::open(a), Lifetime::closed());
  // Each call makes a new generation, so two fresh lifetimes differ, while open(a) equals another
  // open(a).
  EXPECT_NE(Lifetime::openFresh(), Lifetime::openFresh());
  EXPECT_EQ(Lifetime::open(a).generation(), a);
  EXPECT_TRUE(Lifetime::closed().isClosed());

  const DictionaryLoadError error = DictionaryLoadError::unknownFileType("xyz", "/d/a.xyz");
  EXPECT_EQ(error.kind(), DictionaryLoadError::Kind::unknownFileType);
  EXPECT_EQ(error.extension(), "xyz");
  EXPECT_EQ(error.category(), base::ErrorCategory::notThisFormat);
  // STREQ compares the characters; EXPECT_EQ on what() would compare pointers. The message names
  // the extension but not the path.
  EXPECT_STREQ(error.what(), "unknown file type \"xyz\"");
  // A name without an extension (a file of /proc, a device's name) is never "unknown file type """.
  EXPECT_STREQ(DictionaryLoadError::unknownFileType("", "/proc/self/mem").what(),
               "not a dictionary file of any known type (its name has no extension)");
  EXPECT_EQ(DictionaryLibrary::daravuzidaVirVersion, "0.0.1");
}

}  // namespace
}  // namespace tarnwick::library
