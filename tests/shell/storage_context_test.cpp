/*
 * Checks how a build's identity, an optional data folder and the environment together decide where
 * the application keeps its data and settings. BuildIdentity settles whether a build counts as
 * release, development or QA; shellStorage turns that into a container folder and two settings
 * stores, one for the reader and one for the application; profileFolder gives the folder that
 * stands for the whole profile. A given data folder overrides the identity. The environment is
 * passed in as a map, so the expected paths do not depend on the variables of the user running the
 * tests. Working out a path creates no folder, and several tests end by checking that.
 */
#include "shell/storage_context.h"

#include <gtest/gtest.h>

#include "shell_fixtures.h"

namespace tarnwick::shell {
namespace {

namespace fs = std::filesystem;
using tarnwick::testing::TempDir;
using Vars = std::map<std::string, std::string>;

// The last three values are the same throughout, so rows differ in identifier and variant alone.
// "Tarnwick" comes back as the reader's appName.
BuildIdentity identity(std::optional<std::string> bundleID, std::optional<std::string> variant = std::nullopt) {
  return BuildIdentity{std::move(bundleID), std::move(variant), "Tarnwick", "0.0.1", "2"};
}

// home has to be declared before environment, because members are initialised in that order and
// the environment's paths are built from it.
struct Folders {
  TempDir home;
  Environment environment{Vars{{"XDG_DATA_HOME", (home / "data").string()}, {"XDG_CONFIG_HOME", (home / "config").string()},
                           {"HOME", home.path().string()}}};
  // This stops at the base folder, since a QA or development container lies directly in it under a
  // name made from the identifier. config() below already includes the product folder.
  fs::path data() const { return home / "data"; }
  fs::path config() const { return home / "config" / "Pewterbook"; }
};

TEST(BuildIdentity, DevelopmentAndConsistency) {
  struct Case {
    const char* name;
    BuildIdentity identity;
    bool development;
    bool consistent;
  };
  // A build is inconsistent when its variant says "development" but its identifier is not a
  // development one, or is absent. The variant is compared with its case: "Development" does not
  // count, which leaves a plain, consistent release. A development identifier needs no variant.
  for (const Case& c : std::vector<Case>{
           {"development identifier alone", identity("com.vantor.Pewterbook.dev"), true, true},
           {"variant in other case", identity("com.vantor.Pewterbook", "Development"), false, true},
           {"development variant, release identifier", identity("com.vantor.Pewterbook", "development"), true, false},
           {"development variant, no identifier", identity(std::nullopt, "development"), true, false},
           {"development variant and identifier", identity("com.vantor.Pewterbook.dev", "development"), true, true},
           {"release", identity("com.vantor.Pewterbook"), false, true}}) {
    EXPECT_EQ(c.identity.isDevelopment(), c.development) << c.name;
    EXPECT_EQ(c.identity.isConsistent(), c.consistent) << c.name;
    // The explanation is empty exactly when the identity is consistent, so a caller can test
    // either.
    EXPECT_EQ(c.identity.inconsistency().empty(), c.consistent) << c.name;
  }
}

TEST(BuildIdentity, AnInconsistentIdentityRunsAsReleaseOnTheReleaseStorage) {
  const auto inconsistent = identity("com.vantor.TarnwickSetupQA", "development");
  // The result is a release in all respects: even the QA identifier no longer makes it a QA build.
  // The display name is kept. An identity that was consistent comes back unchanged, as checked
  // further down.
  const auto checked = inconsistent.checked();
  EXPECT_TRUE(checked.isConsistent());
  EXPECT_FALSE(checked.isDevelopment());
  EXPECT_FALSE(checked.isQualityAssurance());
  EXPECT_EQ(checked.displayName, inconsistent.displayName);
  Folders f;
  const auto storage = shellStorage(checked, std::nullopt, f.environment);
  EXPECT_EQ(storage.kind, StorageKind::release);
  EXPECT_EQ(storage.reader.containerURL, std::nullopt);
  EXPECT_EQ(identity("com.vantor.Pewterbook").checked(), identity("com.vantor.Pewterbook"));
  EXPECT_TRUE(BuildIdentity::current().isConsistent());
}

TEST(ShellStorage, EachKindOfBuildKeepsItsDataWhereItBelongs) {
  Folders f;
  struct Case {
    const char* name;
    std::optional<std::string> bundleID;
    std::optional<std::string> variant;
    StorageKind kind;
    std::optional<fs::path> container;
    std::string readerSuite;
  };
  // QA builds get a container and a reader store of their own, both named after the identifier
  // with ".library" added. A development build gets a container but keeps the reader store called
  // "standard". The QA identifier is matched with its case, so the lower-case one is stored as a
  // release.
  for (const Case& c : std::vector<Case>{
           {"release", "com.vantor.Pewterbook", std::nullopt, StorageKind::release, std::nullopt, "standard"},
           {"no identifier", std::nullopt, std::nullopt, StorageKind::release, std::nullopt, "standard"},
           {"QA", "com.vantor.TarnwickUpdaterQA", std::nullopt, StorageKind::qualityAssurance,
            f.data() / "com.vantor.TarnwickUpdaterQA.library", "com.vantor.TarnwickUpdaterQA.library"},
           {"QA in other case", "com.vantor.tarnwickupdaterqa", std::nullopt, StorageKind::release, std::nullopt,
            "standard"},
           {"development", "com.vantor.Pewterbook.dev", std::nullopt, StorageKind::development,
            f.data() / "com.vantor.Pewterbook.dev" / "Library", "standard"},
           {"development by variant only", "com.vantor.Pewterbook", "development", StorageKind::release, std::nullopt,
            "standard"}}) {
    // The identity is passed in without calling checked() first. The last row still ends on the
    // release storage, so an inconsistent identity is caught here too.
    const auto storage = shellStorage(identity(c.bundleID, c.variant), std::nullopt, f.environment);
    EXPECT_EQ(storage.kind, c.kind) << c.name;
    EXPECT_EQ(storage.reader.containerURL, c.container) << c.name;
    // The profile is the reader's container, or its own product folder when it has none.
    EXPECT_EQ(profileFolder(identity(c.bundleID, c.variant), std::nullopt, f.environment),
              c.container.value_or(f.data() / "Pewterbook"))
        << c.name;
    // An assertion that stops the test, because the next line follows the pointer.
    ASSERT_TRUE(storage.reader.defaults) << c.name;
    // The ending is added to the text of the suite name, not set as a path extension: the QA suite
    // already ends in ".library", which replacing the extension would remove.
    EXPECT_EQ(storage.reader.defaults->path(), f.config() / (c.readerSuite + ".json")) << c.name;
    ASSERT_TRUE(storage.application) << c.name;
    // The application's own settings stay in standard.json for every kind of build. Where the
    // reader's suite is "standard" too, both paths name the same file.
    EXPECT_EQ(storage.application->path(), f.config() / "standard.json") << c.name;
    EXPECT_EQ(storage.reader.appName, "Tarnwick") << c.name;
  }
  EXPECT_FALSE(fs::exists(f.data())) << "nothing is created";
}

TEST(ShellStorage, ADataFolderHoldsEverythingInDictprobesLayout) {
  Folders f;
  TempDir data;
  // A release and a QA identity give the same result, because the data folder is considered before
  // the kind of build.
  for (const auto& build : {identity("com.vantor.Pewterbook"), identity("com.vantor.TarnwickSetupQA")}) {
    const auto storage = shellStorage(build, data.path(), f.environment);
    EXPECT_EQ(storage.kind, StorageKind::dataFolder);
    EXPECT_EQ(storage.reader.containerURL, data / "library");
    ASSERT_TRUE(storage.reader.defaults && storage.application);
    EXPECT_EQ(storage.reader.defaults->path(), data / "settings" / "library.json");
    EXPECT_EQ(storage.application->path(), data / "settings" / "standard.json");
    const auto probe = dataFolderContext("dictprobe", data.path());
    EXPECT_EQ(probe.containerURL, storage.reader.containerURL);
    // This compares pointers, not contents: two separate calls for the same folder have to return
    // the same store.
    EXPECT_EQ(probe.defaults, storage.reader.defaults) << "one store object per file";
  }
  EXPECT_FALSE(fs::exists(f.config()));
}

// The single-instance socket is named after the profile folder: two homes of one user are two
// profiles, and one folder written two ways is one.
TEST(ShellStorage, EachHomeAndDataFolderIsAProfileOfItsOwn) {
  TempDir dir;
  const auto release = identity("com.vantor.Pewterbook");
  // Without XDG_DATA_HOME the data goes to .local/share under HOME.
  const auto homeOnly = [&](const char* home) { return Environment(Vars{{"HOME", (dir / home).string()}}); };
  EXPECT_EQ(profileFolder(release, std::nullopt, homeOnly("a")), dir / "a" / ".local" / "share" / "Pewterbook");
  EXPECT_NE(profileFolder(release, std::nullopt, homeOnly("a")), profileFolder(release, std::nullopt, homeOnly("b")));
  EXPECT_EQ(profileFolder(release, std::nullopt, Environment(Vars{{"HOME", (dir / "a").string()},
                                                                  {"XDG_DATA_HOME", (dir / "xdg").string()}})),
            dir / "xdg" / "Pewterbook");
  // Appending an empty part leaves a separator at the end of the path. It has to go, or the same
  // folder would count as two profiles.
  EXPECT_EQ(profileFolder(release, dir / "data" / "", homeOnly("a")), dir / "data");
  // The homes differ on purpose: with a data folder given, HOME plays no part in the profile.
  EXPECT_EQ(profileFolder(release, dir / "data" / "." / "", homeOnly("a")),
            profileFolder(release, dir / "data" / "", homeOnly("b")));
  // With neither variable set there is no profile folder at all, which callers must allow for.
  EXPECT_EQ(profileFolder(release, std::nullopt, Environment{}), std::nullopt);
  EXPECT_FALSE(fs::exists(dir / "a"));
  // A link to the data folder (or to the folder holding the profile) is the folder itself.
  fs::create_directories(dir / "data");
  // The links need real folders behind them; up to here the paths were worked out for folders that
  // did not exist.
  fs::create_directory_symlink(dir / "data", dir / "data-link");
  fs::create_directories(dir / "xdg");
  fs::create_directory_symlink(dir / "xdg", dir / "xdg-link");
  EXPECT_EQ(profileFolder(release, dir / "data-link" / "", homeOnly("a")), dir / "data");
  // The product folder does not exist yet, only the linked folder above it. The link is still
  // resolved and the missing last part is added to the result.
  EXPECT_EQ(profileFolder(release, std::nullopt, Environment(Vars{{"XDG_DATA_HOME", (dir / "xdg-link").string()}})),
            dir / "xdg" / "Pewterbook");
}

TEST(ShellStorage, WithoutAnyFolderTheContextHasNoContainerAndNoStore) {
  // A QA identity would normally have a container of its own, but without any home there is
  // nowhere to put it. The stores are then null, and so have to be checked before use.
  const auto storage = shellStorage(identity("com.vantor.TarnwickSetupQA"), std::nullopt, Environment{});
  EXPECT_EQ(storage.reader.containerURL, std::nullopt);
  EXPECT_EQ(storage.application, nullptr);
  EXPECT_EQ(storage.reader.defaults, nullptr);
}

TEST(Environment, FoldersAndRegion) {
  // A relative XDG path is ignored, so the data falls back to HOME just as the unset
  // XDG_CONFIG_HOME does for the settings.
  const Environment relative({{"XDG_DATA_HOME", "relative"}, {"HOME", "/home/u"}, {"LANG", "zh_Hans_CN.UTF-8"}});
  EXPECT_EQ(relative.dataHome(), fs::path("/home/u/.local/share"));
  EXPECT_EQ(relative.configHome(), fs::path("/home/u/.config"));
  // The encoding after the dot is cut off and the script "Hans" is passed over, which leaves "CN".
  // In the lines below, "@latin" is cut off in the same way, "C" has no region part, and a region
  // may be digits.
  EXPECT_EQ(relative.region(), "CN");
  EXPECT_EQ(Environment(Vars{{"LANG", "sr_RS@latin"}}).region(), "RS");
  EXPECT_EQ(Environment(Vars{{"LANG", "C.UTF-8"}}).region(), std::nullopt);
  EXPECT_EQ(Environment(Vars{{"LANG", "es_419"}}).region(), "419");
}

}  // namespace
}  // namespace tarnwick::shell
