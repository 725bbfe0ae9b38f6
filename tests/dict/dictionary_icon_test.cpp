#include "dict/dictionary_icon.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "files.h"
#include "temp_dir.h"
#include "installed.h"

namespace tarnwick::dict {
namespace {

using testing::TempDir;
using testing::writeText;

std::optional<std::string> sidecarText(const std::filesystem::path& dictionary) {
  auto data = DictionaryIcon::sidecarImageData(dictionary);
  if (!data) return std::nullopt;
  return std::string(data->begin(), data->end());
}

TEST(DictionaryIcon, SidecarSearchOrder) {
  TempDir dir;
  // The shorter stem of a ".dsl.dz" file comes first.
  writeText(dir / "Words.png", "Words.png");
  writeText(dir / "Words.dsl.png", "Words.dsl.png");
  EXPECT_EQ(sidecarText(dir / "Words.dsl.dz"), "Words.png");
  EXPECT_EQ(sidecarText(dir / "Other.DSL.DZ"), std::nullopt);
  writeText(dir / "Other.bmp", "Other.bmp");
  EXPECT_EQ(sidecarText(dir / "Other.DSL.DZ"), "Other.bmp");  // the double-extension rule ignores case

  // Extension order: png before gif; only lower-case extensions are tried.
  writeText(dir / "Atlas.gif", "Atlas.gif");
  writeText(dir / "Atlas.png", "Atlas.png");
  writeText(dir / "Atlas.JPG", "Atlas.JPG");
  EXPECT_EQ(sidecarText(dir / "Atlas.mdx"), "Atlas.png");

  // A folder of the right name is skipped; the search continues.
  std::filesystem::create_directory(dir / "Folder.png");
  writeText(dir / "Folder.svgz", "Folder.svgz");
  EXPECT_EQ(sidecarText(dir / "Folder.ifo"), "Folder.svgz");

  // No extension: the name itself is the only stem; ".xdxf.dz" drops both extensions.
  writeText(dir / "Plain.webp", "Plain.webp");
  EXPECT_EQ(sidecarText(dir / "Plain"), "Plain.webp");
  EXPECT_EQ(sidecarText(dir / "Plain.xdxf.dz"), "Plain.webp");
  EXPECT_EQ(sidecarText(dir / "Missing.dsl"), std::nullopt);
}

TEST(DictionaryIcon, SidecarOfAPackageFolder) {
  TempDir dir;
  std::filesystem::create_directory(dir / "Oxford.dictionary");
  writeText(dir / "Oxford.ico", "Oxford.ico");
  EXPECT_EQ(sidecarText(dir / "Oxford.dictionary"), "Oxford.ico");
  EXPECT_EQ(sidecarText((dir / "Oxford.dictionary") / ""), "Oxford.ico");
}

TEST(DictionaryIcon, SidecarOfAnInstalledDictionary) {
  // Debian's goldendict-wordnet ships "goldendict-wordnet.dsl.dz" with "goldendict-wordnet.bmp".
  const std::filesystem::path folder = "/usr/share/goldendict-wordnet";
  if (!std::filesystem::exists(folder / "goldendict-wordnet.bmp")) TARNWICK_SKIP_OUTSIDE_CI("goldendict-wordnet not installed");
  EXPECT_EQ(DictionaryIcon::sidecarImageData(folder / "goldendict-wordnet.dsl.dz"),
            testing::readBytes(folder / "goldendict-wordnet.bmp"));
}

TEST(DictionaryIcon, Abbreviation) {
  struct Row {
    std::string_view title, expected;
  };
  const Row rows[] = {
      {"", "?"},
      {"   ", "?"},
      {"atlas", "AT"},
      {"a", "A"},
      {"new english dictionary", "NE"},
      {"  big  book ", "BB"},
      {"\xC3\x9F" "x", "SSX"},               // ß upper-cases to SS
      {"e\xCC\x81" "cole", "E\xCC\x81" "C"},  // a letter with a combining mark is one character
      {"\xE4\xB8\xAD\xE6\x96\x87\xE8\xBE\x9E", "\xE4\xB8\xAD\xE6\x96\x87"},
  };
  for (const Row& row : rows) EXPECT_EQ(DictionaryIcon::abbreviation(row.title), row.expected) << row.title;
}

TEST(DictionaryIcon, Hue) {
  EXPECT_DOUBLE_EQ(DictionaryIcon::hue(""), 61.0 / 360.0);
  EXPECT_DOUBLE_EQ(DictionaryIcon::hue("a"), 340.0 / 360.0);
  // FNV-1a("foobar") = 0xBF9CF968 = 3214735720; 3214735720 mod 360 = 160.
  EXPECT_DOUBLE_EQ(DictionaryIcon::hue("foobar"), 160.0 / 360.0);
}

}  // namespace
}  // namespace tarnwick::dict
