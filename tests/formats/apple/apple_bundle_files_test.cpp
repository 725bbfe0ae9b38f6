/*
 * Checks how names found in a bundle become files: safeFile must refuse a name that leads out of
 * the folder, and readBundleIcon must return the bytes of the right icon. Both tests build a small
 * tree in a temporary directory and run a table of cases over it, with nullopt for a refused or
 * unmatched name. The icon files hold texts that tell where they lie, so a wrong pick shows in the
 * failure message.
 */
#include "formats/apple/apple_bundle_files.h"

#include <gtest/gtest.h>

#include "files.h"
#include "temp_dir.h"

namespace tarnwick::apple {
namespace {
namespace fs = std::filesystem;

TEST(AppleBundleFilesTest, SafeFileConfinesNamesToTheFolder) {
  testing::TempDir dir;
  const fs::path folder = dir / "B.dictionary/Contents/Resources";
  fs::create_directories(folder / "img");
  testing::writeText(dir / "secret.txt", "outside");
  testing::writeText(folder / "inside.txt", "inside");
  fs::create_symlink(dir / "secret.txt", folder / "x");
  fs::create_symlink(dir / "nowhere.txt", folder / "dangling");
  fs::create_symlink(folder / "inside.txt", folder / "alias");
  // This link makes "up/secret.txt" lead outside without any ".." in the name.
  fs::create_symlink(dir.path(), folder / "up");
  // The expected paths have links resolved, so they must start from the canonical folder; a
  // temporary directory reached through a link would otherwise never compare equal.
  const fs::path real = fs::canonical(folder);

  const std::pair<std::string, std::optional<fs::path>> cases[] = {
      {"img/a.png", real / "img/a.png"},  // need not exist
      {"alias", real / "inside.txt"},     // a link that stays inside
      {"img/../inside.txt", real / "inside.txt"},
      {"../Info.plist", std::nullopt},
      {"../../../secret.txt", std::nullopt},
      {"x", std::nullopt},
      {"dangling", std::nullopt},
      {"up/secret.txt", std::nullopt},
      {"/etc/passwd", std::nullopt},
      {"", std::nullopt},
      {".", std::nullopt},
      {"img/..", std::nullopt},
  };
  for (const auto& [name, expected] : cases)
    EXPECT_EQ(AppleBundleFiles::safeFile(name, folder), expected) << name;
}

TEST(AppleBundleFilesTest, IconSearchTriesResourcesThenContents) {
  testing::TempDir dir;
  const fs::path contents = dir / "Contents";
  fs::create_directories(contents / "Resources");
  testing::writeText(contents / "Resources/Icon.png", "resources png");
  testing::writeText(contents / "Icon.icns", "contents icns");
  testing::writeText(contents / "Named.icns", "named");
  // A folder with an icon's name exists on disk but has no bytes to read, so it must not count as
  // a match.
  fs::create_directory(contents / "Resources/Dir.icns");

  auto plist = [](PlistValue::Dict d) { return PlistValue(std::move(d)); };
  auto text = [](const char* s) { return PlistValue(std::string(s)); };
  const std::pair<PlistValue, std::optional<std::string>> cases[] = {
      // Every Resources candidate comes before any Contents one.
      {plist({{"CFBundleIconFile", text("Icon")}}), "resources png"},
      {plist({{"CFBundleIconFile", text("Icon.icns")}}), "contents icns"},
      {plist({{"CFBundleIconFile", PlistValue(std::int64_t{7})}, {"CFBundleIconName", text("Named")}}),
       "named"},
      {plist({{"CFBundleIconFile", text("")}, {"CFBundleIconName", text("Named.icns")}}), "named"},
      {plist({{"CFBundleIconFile", text("Dir.icns")}}), std::nullopt},
      {plist({{"CFBundleIconFile", text("../../secret")}}), std::nullopt},
      {plist({}), std::nullopt},
  };
  // Seen from Resources, "../../secret" with .png added is exactly this file, so that case fails
  // if the search follows the name out of the bundle.
  testing::writeText(dir / "secret.png", "outside");
  for (const auto& [info, expected] : cases) {
    const auto icon = AppleBundleFiles::readBundleIcon(contents, info);
    std::optional<std::string> got;
    if (icon) got = std::string(icon->begin(), icon->end());
    EXPECT_EQ(got, expected);
  }
}

}  // namespace
}  // namespace tarnwick::apple
