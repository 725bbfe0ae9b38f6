// The real program over folders reached through symbolic links: a home on another disk (the
// default folder below it), a --data folder that is itself a link, and one with a link in its
// path. Each opens its library, shows the article of the word it was started with and builds the
// index it finds unusable (a full-text file emptied, which the start rebuilds) — nothing refuses
// the link above the program's own folders.
#include <gtest/gtest.h>

#include <QGuiApplication>
#include <QProcess>
#include <QProcessEnvironment>
#include <QScreen>
#include <QString>

#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "indexes/checkpointed_build.h"
#include "qt_test_support.h"
#include "run_tool.h"
#include "shell/build_identity.h"
#include "shell/environment.h"
#include "shell/storage_context.h"
#include "temp_dir.h"

namespace tarnwick::app {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using testing::waitFor;

const fs::path kDevil = "/usr/share/dictd/devil.index";

// The full-text index file of the one dictionary under a library folder (its Index/<key>/).
std::optional<fs::path> fullTextFile(const fs::path& library) {
  std::error_code error;
  for (const auto& key : fs::directory_iterator(library / "Index", error)) {
    if (fs::exists(key.path() / "fulltext.sqlite")) return key.path() / "fulltext.sqlite";
  }
  return std::nullopt;
}

TEST(LinkedFolderWindow, AFolderReachedThroughALinkOpensItsLibraryAndBuildsItsIndexes) {
  ASSERT_TRUE(fs::exists(kDevil)) << kDevil << ": dict-devil, which scripts/install-deps.sh test installs";
  // The store folder (or its history file) moved to another disk by the user, a link of theirs
  // left in its place.
  enum class Moved { nothing, folder, folderRelative, historyFile };
  struct Case {
    const char* name;
    bool home;               // HOME is a link, the library in the default folder below it
    const char* dataFolder;  // --data, relative to the test's folder
    Moved moved = Moved::nothing;
  };
  const Case cases[] = {
      {"a home reached through a link, the default folder", true, nullptr},
      {"a --data folder that is a link", false, "linked-data"},
      {"a link inside the --data path", false, "disk-link/data"},
      {"the store folder moved, an absolute link in its place", false, "disk/data", Moved::folder},
      {"the store folder moved, a relative link in its place", false, "disk/data", Moved::folderRelative},
      {"the history file moved, a link in its place", false, "disk/data", Moved::historyFile},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    tarnwick::testing::TempDir dir;
    // The library as dictprobe makes it (devil added, its indexes built), its full-text file
    // then emptied: the window's start must build it again.
    const fs::path made = dir / "made";
    ASSERT_EQ(tarnwick::testing::runTool({DICTPROBE_BINARY, "library", "--data", made.string(), "add", kDevil.string()})
                  .exitCode,
              0);
    ASSERT_EQ(tarnwick::testing::runTool({DICTPROBE_BINARY, "library", "--data", made.string(), "index"}).exitCode, 0);

    const fs::path disk = dir / "disk";
    const fs::path realHome = disk / "home";
    fs::create_directories(realHome);
    fs::create_directory_symlink(realHome, dir / "home");
    fs::create_directory_symlink(disk, dir / "disk-link");
    fs::create_directories(dir / "runtime");
    fs::permissions(dir / "runtime", fs::perms::owner_all);
    fs::path libraryFolder;  // where the program keeps its registry, history and indexes
    QStringList arguments;
    if (c.home) {
      libraryFolder = *shell::profileFolder(shell::BuildIdentity::current(), std::nullopt,
                                      shell::Environment({{"HOME", realHome.string()}}));
      fs::create_directories(libraryFolder.parent_path());
      fs::copy(made / "library", libraryFolder, fs::copy_options::recursive);
    } else {
      fs::create_directories(disk / "data");
      fs::copy(made, disk / "data", fs::copy_options::recursive);
      fs::create_directory_symlink(disk / "data", dir / "linked-data");
      libraryFolder = disk / "data" / "library";
      arguments << "--data" << QString::fromStdString((dir / c.dataFolder).string());
    }
    const fs::path elsewhere = dir / "other-disk";
    if (c.moved == Moved::folder || c.moved == Moved::folderRelative) {
      fs::create_directories(elsewhere);
      fs::rename(libraryFolder, elsewhere / "libstore");
      fs::create_directory_symlink(c.moved == Moved::folder ? elsewhere / "libstore" : "../../other-disk/libstore",
                                   libraryFolder);
      libraryFolder = elsewhere / "libstore";
    } else if (c.moved == Moved::historyFile) {
      fs::create_directories(elsewhere);
      if (fs::exists(libraryFolder / "Library.sqlite")) fs::rename(libraryFolder / "Library.sqlite", elsewhere / "Library.sqlite");
      fs::create_symlink(elsewhere / "Library.sqlite", libraryFolder / "Library.sqlite");
    }
    const std::optional<fs::path> fullText = fullTextFile(libraryFolder);
    ASSERT_TRUE(fullText);
    fs::resize_file(*fullText, 0);
    for (const char* suffix : {"-wal", "-shm"}) fs::remove(fullText->string() + suffix);

    QProcess program;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.remove("XDG_DATA_HOME");
    environment.remove("XDG_CONFIG_HOME");
    environment.insert("HOME", QString::fromStdString((dir / "home").string()));
    environment.insert("XDG_RUNTIME_DIR", QString::fromStdString((dir / "runtime").string()));
    program.setProcessEnvironment(environment);
    program.setProcessChannelMode(QProcess::MergedChannels);
    QByteArray log;
    QObject::connect(&program, &QProcess::readyRead, [&] { log += program.readAll(); });
    program.start(TARNWICK_BINARY, arguments << "hell");
    const auto built = [&] {
      return library::CheckpointedIndexBuild::storedMeta(*fullText, library::MetaKey::buildState) ==
             std::optional<std::string>(library::kBuildStateComplete);
    };
    const bool shown = waitFor([&] {
      return log.contains("first article shown") || program.state() == QProcess::NotRunning;
    }, 120s) && log.contains("first article shown");
    EXPECT_TRUE(shown) << log.toStdString();
    EXPECT_TRUE(waitFor(built, 120s)) << "the emptied index was not built again: " << log.toStdString();
    if (shown && c.home) {
      QGuiApplication::primaryScreen()->grabWindow(0).save(QStringLiteral(TARNWICK_SCREENSHOT_DIR "/linked-home.png"));
    }
    program.terminate();
    if (!waitFor([&] { return program.state() == QProcess::NotRunning; }, 60s)) program.kill();
    program.waitForFinished();
    log += program.readAll();
    EXPECT_EQ(program.exitCode(), 0) << log.toStdString();
    for (const char* refused : {"could not be opened", "Failed to open", "Build failed", "SQLite", "Load error"}) {
      EXPECT_FALSE(log.contains(refused)) << refused << ": " << log.toStdString();
    }
    EXPECT_FALSE(library::CheckpointedIndexBuild::needsBuildingAnew(*fullText));
    // Nothing was made beside the folders the links lead to.
    EXPECT_FALSE(fs::exists(dir / "data"));
  }
}

// A link of another user in place of the store folder is not followed: the window says which
// link and why. (Only root can give a link to another user.)
TEST(LinkedFolderWindow, AnotherUsersLinkInPlaceOfTheStoreFolderIsRefusedByName) {
  if (::geteuid() != 0) GTEST_SKIP() << "a link owned by another user needs root to make";
  tarnwick::testing::TempDir dir;
  fs::create_directories(dir / "data");
  fs::create_directories(dir / "other-disk" / "libstore");
  fs::create_directories(dir / "runtime");
  fs::permissions(dir / "runtime", fs::perms::owner_all);
  const fs::path link = fs::canonical(dir / "data") / "library";
  fs::create_directory_symlink(dir / "other-disk" / "libstore", link);
  ASSERT_EQ(::lchown(link.c_str(), 4242, 4242), 0);
  QProcess program;
  QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
  environment.insert("XDG_RUNTIME_DIR", QString::fromStdString((dir / "runtime").string()));
  program.setProcessEnvironment(environment);
  program.setProcessChannelMode(QProcess::MergedChannels);
  QByteArray log;
  QObject::connect(&program, &QProcess::readyRead, [&] { log += program.readAll(); });
  program.start(TARNWICK_BINARY, {"--data", QString::fromStdString((dir / "data").string())});
  const QByteArray said = QByteArray::fromStdString("the link " + link.string() + " is owned by another user");
  EXPECT_TRUE(waitFor([&] { return log.contains(said) || program.state() == QProcess::NotRunning; }, 120s) &&
              log.contains(said))
      << log.toStdString();
  program.terminate();
  if (!waitFor([&] { return program.state() == QProcess::NotRunning; }, 60s)) program.kill();
  program.waitForFinished();
  EXPECT_TRUE(fs::is_empty(dir / "other-disk" / "libstore")) << "nothing written through another user's link";
}

}  // namespace
}  // namespace tarnwick::app
