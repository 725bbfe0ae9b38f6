/*
 * Builds a real zip archive with outside tools and checks that DSLBundle finds its members by name
 * and reports what it cannot read. The fixture makes a fresh folder with the archive for each
 * test. The first test goes from a dictionary path through discoverBundleURL to the opened bundle
 * and its bytes; the second adds an archive of its own and also opens a file that is not a zip.
 */
#include "formats/dsl/dsl_bundle.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>

#include "files.h"
#include "formats/dsl/dsl_dictionary.h"
#include "run_tool.h"
#include "temp_dir.h"

namespace tarnwick::dsl {
namespace {

namespace fs = std::filesystem;
using testing::readBytes;
using testing::runTool;
using testing::TempDir;

const fs::path kIcon = "/usr/share/goldendict-wordnet/goldendict-wordnet.bmp";

// A resource archive made by zip from a spoken word (espeak-ng) and WordNet's icon.
class DSLBundleTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(runTool({"espeak-ng", "-w", (dir_ / "house.wav").string(), "house"}).exitCode, 0);
    fs::create_directory(dir_ / "pictures");
    fs::copy_file(kIcon, dir_ / "pictures" / "icon.bmp");
    // Running zip inside the folder stores the members under relative names, which the look-ups
    // below rely on.
    ASSERT_EQ(runTool({"zip", "-q", "-X", "dict.dsl.files.zip", "house.wav", "pictures/icon.bmp"}, dir_.path()).exitCode, 0);
  }
  TempDir dir_;
};

TEST_F(DSLBundleTest, MembersComeOutByName) {
  // The dictionary itself is never created: the archive is found from the name alone, with .dz
  // taken off.
  const auto url = DSLDictionary::discoverBundleURL(dir_ / "dict.dsl.dz");
  ASSERT_EQ(url, dir_ / "dict.dsl.files.zip");
  const DSLBundle bundle(*url);
  EXPECT_EQ(bundle.url(), *url);
  const auto wav = readBytes(dir_ / "house.wav");
  const auto bmp = readBytes(kIcon);
  ASSERT_GT(wav.size(), 1000u);
  const std::pair<const char*, std::optional<codec::Bytes>> cases[] = {
      {"house.wav", wav},
      {"/house.wav", wav},
      {"HOUSE.WAV", wav},
      {"pictures/icon.bmp", bmp},
      {"pictures\\icon.bmp", bmp},
      {"missing.wav", std::nullopt},
      {"pictures", std::nullopt},
  };
  // Names match without regard to case, a leading slash or the kind of separator. A folder name
  // gives nullopt, just as a missing member does.
  for (const auto& [name, expected] : cases) EXPECT_EQ(bundle.bytesForName(name), expected) << name;
}

TEST_F(DSLBundleTest, DamagedArchivesAndUnsupportedMembersFail) {
  ASSERT_EQ(runTool({"zip", "-q", "-X", "-Z", "bzip2", "bz.zip", "house.wav"}, dir_.path()).exitCode, 0);
  // Opening succeeds, since the compression method matters only when a member is extracted. Method
  // 12 is bzip2 in the zip format.
  const DSLBundle bzip(dir_ / "bz.zip");
  try {
    bzip.bytesForName("house.wav");
    ADD_FAILURE() << "extracted a bzip2 member";
  } catch (const codec::ZipException& e) {
    EXPECT_EQ(e.error(), codec::ZipError::unsupportedCompression);
    EXPECT_EQ(e.method(), 12);
  }
  try {
    DSLBundle notZip(dir_ / "house.wav");
    ADD_FAILURE() << "opened a wav file as an archive";
  } catch (const codec::ZipException& e) {
    EXPECT_EQ(e.error(), codec::ZipError::endOfCentralDirectoryNotFound);
  }
}

}  // namespace
}  // namespace tarnwick::dsl
