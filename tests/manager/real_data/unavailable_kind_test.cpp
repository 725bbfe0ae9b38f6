// Why a dictionary could not be opened, as a kind: each kind arises from its own cause through the
// real loader (format detection and the format table), and names the file concerned. Relies on
// Debian's dictd "devil" (dict-devil) for a data file that is gone beside its index.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <string>

#include "base/error.h"
#include "base/file_replacements.h"
#include "files.h"
#include "formats/common/data_fit.h"
#include "gzip_bomb.h"
#include "manager/dictionary_manager.h"
#include "manager/unavailable_reason.h"
#include "temp_dir.h"

namespace tarnwick {
namespace {

namespace fs = std::filesystem;
using manager::UnavailableKind;

constexpr std::string_view kDsl =
    "#NAME \"Tiny\"\n#INDEX_LANGUAGE \"English\"\n#CONTENTS_LANGUAGE \"English\"\n\nhouse\n\t[m1]A building.[/m]\n";

// Opens `path` with the real loader on this thread; the reason it failed, or nothing.
std::optional<manager::UnavailableReason> reasonOpening(const fs::path& path, const fs::path& indexes) {
  library::LoadSpec request;
  request.id = dict::Uuid::random();
  request.url = path;
  request.openingSnapshots = false;
  try {
    manager::defaultLoad(request, library::IndexStorage(indexes), dict::OpenContext{});
  } catch (...) {
    return manager::unavailableReason(path, std::current_exception());
  }
  return std::nullopt;
}

// Runs `open` as another user when this one is root (whom no file mode stops), then comes back.
template <typename Open>
auto asUnprivilegedUser(Open&& open) {
  const bool root = ::geteuid() == 0;
  if (root) {
    EXPECT_EQ(::seteuid(65534), 0);  // nobody; the saved user stays root
  }
  auto result = open();
  if (root) {
    EXPECT_EQ(::seteuid(0), 0);
  }
  return result;
}

// Runs `open` with no descriptor left under the soft limit, then gives the limit back.
template <typename Open>
auto withoutFreeDescriptors(Open&& open) {
  rlimit before{};
  EXPECT_EQ(::getrlimit(RLIMIT_NOFILE, &before), 0);
  rlimit tight = before;
  // The limit bounds descriptor numbers: at the lowest free one, every number below is taken.
  const int lowestFree = ::dup(0);
  EXPECT_GE(lowestFree, 0);
  ::close(lowestFree);
  tight.rlim_cur = static_cast<rlim_t>(lowestFree);
  EXPECT_EQ(::setrlimit(RLIMIT_NOFILE, &tight), 0);
  auto result = open();
  EXPECT_EQ(::setrlimit(RLIMIT_NOFILE, &before), 0);
  return result;
}

TEST(UnavailableKinds, EachKindArisesFromItsCauseAndNamesTheFileConcerned) {
  ASSERT_TRUE(fs::exists("/usr/share/dictd/devil.index")) << "dict-devil is missing";
  testing::TempDir dir;
  fs::permissions(dir.path(), fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                                  fs::perms::others_read | fs::perms::others_exec);
  const fs::path indexes = dir / "indexes";
  testing::writeText(dir / "tiny.dsl", kDsl);
  testing::writeText(dir / "locked.dsl", kDsl);
  fs::permissions(dir / "locked.dsl", fs::perms::none);
  // A gzip header, then no DEFLATE stream at all.
  testing::writeText(dir / "damaged.dsl.dz", std::string("\x1f\x8b\x08\x00\x00\x00\x00\x00\x00\x03", 10) +
                                                 std::string(64, '\xff'));
  testing::writeText(dir / "notes.xyz", "shopping list\n");
  fs::create_directory(dir / "folder.dsl");
  ASSERT_EQ(::mkfifo((dir / "waiting.dsl").c_str(), 0600), 0);
  fs::create_symlink("/usr/share/dictd/devil.index", dir / "devil.index");  // no devil.dict.dz beside it

  const struct {
    const char* cause;
    fs::path file;
    std::function<std::optional<manager::UnavailableReason>(const fs::path&)> open;
    UnavailableKind kind;
    fs::path concerned;
  } cases[] = {
      {"a removed file", dir / "removed.dsl", nullptr, UnavailableKind::missingFile, dir / "removed.dsl"},
      {"a data file gone beside its index", dir / "devil.index", nullptr, UnavailableKind::missingFile,
       dir / "devil.dict.dz"},
      {"a file of mode 000", dir / "locked.dsl",
       [&](const fs::path& file) { return asUnprivilegedUser([&] { return reasonOpening(file, indexes); }); },
       UnavailableKind::noPermission, dir / "locked.dsl"},
      {"no descriptor left", dir / "tiny.dsl",
       [&](const fs::path& file) { return withoutFreeDescriptors([&] { return reasonOpening(file, indexes); }); },
       UnavailableKind::tooManyOpenFiles, dir / "tiny.dsl"},
      {"a damaged compressed file", dir / "damaged.dsl.dz", nullptr, UnavailableKind::damaged, dir / "damaged.dsl.dz"},
      {"a file of no known format", dir / "notes.xyz", nullptr, UnavailableKind::unsupportedFormat, dir / "notes.xyz"},
      {"a removed file of no known format", dir / "gone.xyz", nullptr, UnavailableKind::missingFile, dir / "gone.xyz"},
      {"a FIFO named as a dictionary", dir / "waiting.dsl", nullptr, UnavailableKind::unreadable, dir / "waiting.dsl"},
      {"a folder of no known bundle", dir / "folder.dsl", nullptr, UnavailableKind::unsupportedFormat,
       dir / "folder.dsl"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.cause);
    const auto reason = c.open ? c.open(c.file) : reasonOpening(c.file, indexes);
    ASSERT_TRUE(reason.has_value()) << "opened";
    EXPECT_EQ(manager::unavailableKindName(reason->kind), manager::unavailableKindName(c.kind)) << reason->line;
    EXPECT_EQ(reason->file.filename(), c.concerned.filename()) << reason->line;
    EXPECT_TRUE(reason->line.starts_with(c.file.filename().string() + ": ")) << reason->line;
    // The engine's words reach the user: no C++ type name of the error in them.
    EXPECT_EQ(reason->line.find("::"), std::string::npos) << reason->line;
  }
  // The file itself opens: the causes above are the files', not the loader's.
  EXPECT_FALSE(reasonOpening(dir / "tiny.dsl", indexes).has_value());
}

// The causes of damage the reader words itself (in the interface language, not the engine's
// English line): a data file cut short, and one that does not belong with its index — found at
// an opening, or once a replacement's files settled and still do not make a whole.
TEST(UnavailableKinds, ADamagedFileNamesTheCausesTheReaderKnows) {
  using manager::DamageCause;
  testing::TempDir dir;
  const fs::path indexes = dir / "indexes";
  // A gzip data file cut in half.
  testing::writeText(dir / "half.index", "house\tA\tL\n");
  testing::writeGzipFile(dir / ".whole", std::string(4000, 'h') + "A building.\n");
  const std::string whole = testing::readText(dir / ".whole");
  testing::writeText(dir / "half.dict.dz", whole.substr(0, whole.size() / 2));
  // A gzip header, then no DEFLATE stream: damaged, but not cut short.
  testing::writeText(dir / "noise.dsl.dz", std::string("\x1f\x8b\x08\x00\x00\x00\x00\x00\x00\x03", 10) +
                                               std::string(64, '\xff'));
  // A data file that does not pair with its index, as the pairing check throws it: at an opening
  // (damage), and at a reopening after a replacement (files changing, damage once they settled).
  const auto misfit = [&](bool afterReplacement) {
    try {
      common::throwMisfit("g.dict.dz holds more than its index addresses", dir / "g.dict.dz", afterReplacement);
    } catch (...) {
      return std::current_exception();
    }
    return std::exception_ptr();
  };
  const struct {
    const char* cause;
    std::function<std::optional<manager::UnavailableReason>()> open;
    DamageCause expected;
    const char* concerned;
  } cases[] = {
      {"a data file that does not belong with its index",
       [&] { return manager::unavailableReason(dir / "g.index", misfit(false)); }, DamageCause::notItsIndex, "g.dict.dz"},
      {"a compressed data file cut short", [&] { return reasonOpening(dir / "half.index", indexes); },
       DamageCause::cutShort, "half.dict.dz"},
      {"other damage", [&] { return reasonOpening(dir / "noise.dsl.dz", indexes); }, DamageCause::unknown,
       "noise.dsl.dz"},
      {"a replacement whose files settled apart",
       [&] { return manager::settledFailureReason(dir / "g.index", misfit(true)); }, DamageCause::notItsIndex,
       "g.dict.dz"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.cause);
    const auto reason = c.open();
    ASSERT_TRUE(reason.has_value()) << "opened";
    EXPECT_EQ(manager::unavailableKindName(reason->kind), "damaged") << reason->line;
    EXPECT_EQ(static_cast<int>(reason->cause), static_cast<int>(c.expected)) << reason->line;
    EXPECT_EQ(reason->file.filename(), c.concerned) << reason->line;
  }
  // Not damaged: no cause, even when the words are in its line.
  const auto missing = manager::unavailableReason(
      dir / "cut short.index", std::make_exception_ptr(base::Error(base::ErrorCategory::notFound, "cut short.dict.dz: not found")));
  EXPECT_EQ(static_cast<int>(missing.cause), static_cast<int>(DamageCause::unknown)) << missing.line;
}

}  // namespace
}  // namespace tarnwick
