// A headless restore of real dictionaries through the format table and a registry on disk:
// Debian's dictd WordNet and GCIDE, the XMLittre StarDict (when installed), the WordNet DSL of
// goldendict-wordnet, and generated MDict and ZIM files.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "library/library_store.h"
#include "manager_fixtures.h"
#include "real_library.h"
#include "mdict_sample.h"
#include "temp_dir.h"
#include "zim_sample.h"

namespace tarnwick {
namespace {

using testing::RealLibrary;

using ::testing::ElementsAreArray;
using ::testing::IsEmpty;

TEST(ManagerRealData, RestoreKeepsOrderBackfillsAndFollowsFilesOnDisk) {
  std::vector<std::filesystem::path> real = {"/usr/share/goldendict-wordnet/goldendict-wordnet.dsl.dz",
                                             "/usr/share/dictd/wn.index", "/usr/share/dictd/gcide.index"};
  if (std::filesystem::exists("/usr/share/stardict/dic/XMLittre.ifo")) {
    real.insert(real.begin() + 1, "/usr/share/stardict/dic/XMLittre.ifo");
  }
  for (const auto& path : real) ASSERT_TRUE(std::filesystem::exists(path)) << path << " (a test package is missing)";

  testing::TempDir dir;
  std::filesystem::create_directories(dir / "mdict");
  std::filesystem::create_directories(dir / "zim");
  std::filesystem::create_directories(dir / "registry");
  const auto mdx = testing::makeMdictSample(dir / "mdict", {"alpha", "beta", "gamma"});
  const auto zim = testing::makeZimSample(dir / "zim", {"delta", "epsilon"});
  // A file without an extension, found by its content; later replaced by another format's file.
  const auto replaceable = dir / "replaceable";
  std::filesystem::copy_file(mdx, replaceable);

  // Stored order: the generated files between the real ones, not in any sorted order.
  std::vector<std::filesystem::path> order = {zim, real[0], mdx};
  order.insert(order.end(), real.begin() + 1, real.end());
  order.push_back(replaceable);
  const auto registry = dir / "registry" / "Registry.sqlite";
  std::vector<std::string> expected;
  {
    library::LibraryStore seed(registry);
    for (std::size_t i = 0; i < order.size(); ++i) {
      seed.upsert(testing::recordFor(order[i], static_cast<std::int64_t>(i)));
      expected.push_back(order[i].string());
    }
  }

  dict::Uuid group;
  {
    RealLibrary lib(registry, dir / "indexes");
    EXPECT_THAT(lib.paths(), ElementsAreArray(expected));
    EXPECT_THAT(lib.manager->unavailableRegistrations(), IsEmpty());
    // Metadata backfill: title, size, time and headword count of every dictionary.
    for (const auto& record : lib.store->registered()) {
      const auto* loaded = lib.byPath(record.mainPath);
      ASSERT_NE(loaded, nullptr) << record.mainPath;
      EXPECT_EQ(record.title, loaded->title()) << record.mainPath;
      EXPECT_GT(record.headwordCount.value_or(0), 0) << record.mainPath;
      EXPECT_EQ(record.headwordCount, static_cast<std::int64_t>(loaded->entryCount())) << record.mainPath;
      EXPECT_EQ(record.fileSize, static_cast<std::int64_t>(std::filesystem::file_size(record.mainPath)))
          << record.mainPath;
      EXPECT_TRUE(record.fileMtime.has_value());
    }
    EXPECT_EQ(lib.byPath("/usr/share/dictd/wn.index")->format(), dict::DictionaryFormat::dictd);
    EXPECT_EQ(lib.byPath(replaceable)->format(), dict::DictionaryFormat::mdict);
    // Look-ups go through every enabled dictionary in library order.
    const auto tree = lib.lookUp("tree");
    ASSERT_FALSE(tree.empty());
    EXPECT_EQ(tree.front().sourceID, lib.byPath(real[0])->id());
    EXPECT_EQ(lib.entriesFrom("alpha", {mdx, replaceable}), 2u);  // the MDict and its copy

    // A group of three, one of them twice: stored once.
    group = lib.manager->createGroup("Reading");
    const auto mdictID = lib.byPath(mdx)->id();
    const auto& all = lib.manager->dictionaries();
    lib.manager->setGroupMembers(group, {mdictID, all[0].id(), mdictID, all[1].id()});
  }

  // The MDict file goes away; the file without an extension becomes a ZIM archive.
  std::filesystem::rename(mdx, dir / "mdict" / "elsewhere.mdx");
  std::filesystem::copy_file(zim, replaceable, std::filesystem::copy_options::overwrite_existing);
  {
    RealLibrary lib(registry, dir / "indexes");
    auto withoutMdx = expected;
    std::erase(withoutMdx, mdx.string());
    EXPECT_THAT(lib.paths(), ElementsAreArray(withoutMdx));
    const auto unavailable = lib.manager->unavailableRegistrations();
    ASSERT_EQ(unavailable.size(), 1u);
    EXPECT_EQ(unavailable[0].mainPath, mdx.string());
    // Reloaded as what it is now, with the new format's headwords.
    const auto* replaced = lib.byPath(replaceable);
    ASSERT_NE(replaced, nullptr);
    EXPECT_EQ(replaced->format(), dict::DictionaryFormat::zim);
    EXPECT_EQ(lib.entriesFrom("epsilon", {zim, replaceable}), 2u);
    EXPECT_EQ(lib.entriesFrom("alpha", {replaceable}), 0u);
    // Groups come back from the registry as they were stored, including the member not loaded.
    ASSERT_EQ(lib.manager->groups().size(), 1u);
    EXPECT_EQ(lib.manager->groups()[0].id, group);
    EXPECT_EQ(lib.manager->groups()[0].name, "Reading");
    EXPECT_EQ(lib.manager->groups()[0].memberIDs.size(), 3u);
    const auto members = lib.manager->members(group);
    ASSERT_EQ(members.size(), 2u);  // the MDict member is not loaded now
  }

  // The file comes back: it is loaded again, in its place.
  std::filesystem::rename(dir / "mdict" / "elsewhere.mdx", mdx);
  {
    RealLibrary lib(registry, dir / "indexes");
    EXPECT_THAT(lib.paths(), ElementsAreArray(expected));
    EXPECT_THAT(lib.manager->unavailableRegistrations(), IsEmpty());
    EXPECT_EQ(lib.manager->members(group).size(), 3u);
  }
}

}  // namespace
}  // namespace tarnwick
