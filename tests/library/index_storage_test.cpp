/*
 * Checks where index files live on disk and how they are named, from the stored names of index
 * types and families to the root/Index/key/family.sqlite layout. A key is derived from a source
 * file's bytes, must pass a confinement rule, and then becomes one folder name under Index. Most
 * tests work inside a temporary folder, so they can assert both what was created and what was not.
 * The default root comes from environment variables, which belong to the whole process, so those
 * tests change them through a scoped guard.
 */
#include "indexes/index_storage.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <string>
#include <vector>

#include "base/error.h"
#include "files.h"
#include "indexes/index_build.h"
#include "temp_dir.h"

namespace tarnwick::library {
namespace {

namespace fs = std::filesystem;
using testing::TempDir;

// Sets an environment variable for one test and puts the old value back.
class ScopedEnvironment {
 public:
  ScopedEnvironment(const char* name, const char* value) : name_(name) {
    // The old value is copied into a string before the change, because setenv and unsetenv may
    // invalidate the pointer getenv returned.
    if (const char* old = std::getenv(name)) old_ = old;
    // A null value removes the variable, which is not the same as setting it to an empty string.
    if (value) {
      ::setenv(name, value, 1);
    } else {
      ::unsetenv(name);
    }
  }
  ~ScopedEnvironment() {
    // An empty old_ means the variable did not exist before, so it is removed again instead of
    // being left set to "".
    if (old_) {
      ::setenv(name_, old_->c_str(), 1);
    } else {
      ::unsetenv(name_);
    }
  }

 private:
  // Held as a bare pointer and read again in the destructor, so the name must outlive the guard;
  // string literals do.
  const char* name_;
  std::optional<std::string> old_;
};

TEST(IndexTypes, StoredNamesAreExact) {
  EXPECT_EQ(rawValue(IndexType::body), "Body");
  EXPECT_EQ(rawValue(IndexType::fuzzy), "Fuzzy");
  EXPECT_EQ(rawValue(IndexType::fullText), "Full text");
  EXPECT_EQ(indexTypeFromRawValue("Full text"), IndexType::fullText);
  // Matching is case-sensitive, and the enumerator's own spelling "fullText" is not a stored
  // IndexType name.
  for (const char* wrong : {"body", "Full Text", "fullText", ""}) EXPECT_EQ(indexTypeFromRawValue(wrong), std::nullopt) << wrong;

  const std::vector<std::pair<IndexFamily, std::string>> files = {{IndexFamily::body, "body"},
                                                                  {IndexFamily::fuzzy, "fuzzy"},
                                                                  {IndexFamily::phonetic, "phonetic"},
                                                                  {IndexFamily::fullText, "fulltext"}};
  for (const auto& [family, file] : files) {
    EXPECT_EQ(filename(family), file);
    EXPECT_EQ(indexFamilyFromRawValue(rawValue(family)), family);
  }
  // The family's raw value and its file name differ only here, "fullText" against "fulltext", so a
  // file name cannot be parsed back as a raw value.
  EXPECT_EQ(rawValue(IndexFamily::fullText), "fullText");
  EXPECT_EQ(indexFamilyFromRawValue("fulltext"), std::nullopt);
}

TEST(IndexStorage, LayoutUnderAGivenRoot) {
  TempDir dir;
  const IndexStorage storage(dir / "r");
  const fs::path phonetic = storage.url(IndexFamily::phonetic, "k");
  EXPECT_EQ(phonetic, dir / "r" / "Index" / "k" / "phonetic.sqlite");
  EXPECT_FALSE(fs::exists(dir / "r"));  // reading paths creates nothing
  EXPECT_EQ(storage.ensuredURL(IndexFamily::body, "k"), dir / "r" / "Index" / "k" / "body.sqlite");
  EXPECT_TRUE(fs::is_directory(dir / "r" / "Index" / "k"));
  // Only the key's folder is made; the database file is left for whoever opens it.
  EXPECT_FALSE(fs::exists(dir / "r" / "Index" / "k" / "body.sqlite"));
  EXPECT_NO_THROW(storage.ensureDirectoryForKey("k"));  // an existing folder is no error
  EXPECT_EQ(storage.url(IndexFamily::fullText, "k").filename(), "fulltext.sqlite");
}

TEST(IndexStorage, KeysNeverLeaveTheIndexFolder) {
  TempDir dir;
  const IndexStorage storage(dir.path());
  // The rule is stricter than path safety alone needs: "a..b" is refused although it is a single
  // name. The last key is built with an explicit length of 3, since otherwise the string would end
  // at the zero byte and hold just "x".
  for (const std::string& key : {std::string(""), std::string("."), std::string(".."), std::string("../x"),
                                std::string("a/b"), std::string("/abs"), std::string("a..b"), std::string("x\0y", 3)}) {
    EXPECT_FALSE(IndexKey::isConfined(key)) << key;
    EXPECT_THROW(storage.directoryURLForKey(key), base::Error) << key;
    EXPECT_THROW(storage.ensureDirectoryForKey(key), base::Error) << key;
    EXPECT_THROW(storage.url(IndexFamily::body, key), base::Error) << key;
  }
  // From the Index folder, "../x" would resolve to this path.
  EXPECT_FALSE(fs::exists(dir / "x"));
  EXPECT_FALSE(fs::exists(dir / "Index"));
  for (const char* key : {"10-0123", "4F1C2D8E-0000-4000-8000-000000000000", "12-abc-2", ".hidden"}) {
    EXPECT_TRUE(IndexKey::isConfined(key)) << key;
  }
}

// The Index folder kept elsewhere through a link: while its folder is there the builds go into it;
// once it is gone (a disk not mounted) a build fails naming the link and the missing folder, and
// that is the reason the build gives, not "File exists" nor a link it could not replace.
TEST(IndexStorage, ADanglingIndexLinkNamesTheLinkAndItsMissingFolder) {
  TempDir dir;
  const fs::path elsewhere = dir / "disk" / "indexes";
  fs::create_directories(elsewhere);
  fs::create_directories(dir / "r");
  // A relative link target is resolved from the folder holding the link, so r/../disk/indexes is
  // the elsewhere folder.
  fs::create_directory_symlink("../disk/indexes", dir / "r" / "Index");
  const IndexStorage storage(dir / "r");
  // The returned path is the link's real target, not the path through r/Index.
  EXPECT_EQ(storage.ensureDirectoryForKey("k"), fs::canonical(elsewhere) / "k");
  fs::remove_all(dir / "disk");
  const std::string expected = "cannot create the index folder: " + (dir / "r" / "Index").string() +
                               " is a link to " + (dir / "disk" / "indexes").string() + ", which does not exist";
  try {
    storage.ensuredURL(IndexFamily::fullText, "k");
    ADD_FAILURE() << "a build into a dangling link";
  } catch (const base::Error& error) {
    EXPECT_EQ(std::string(error.what()), expected);
    // Called inside the handler because std::current_exception is null once no exception is being
    // handled.
    EXPECT_EQ(indexBuildFailureReason(std::current_exception()), expected);
  }
  EXPECT_FALSE(fs::exists(dir / "disk"));  // nothing made in the link's place
  EXPECT_TRUE(fs::is_symlink(dir / "r" / "Index"));
}

TEST(IndexStorage, DefaultRootFollowsXdgDataHome) {
  TempDir dir;
  {
    // The temporary path dies at the end of this statement, which is enough because setenv copies
    // the value.
    ScopedEnvironment data("XDG_DATA_HOME", (dir / "data").c_str());
    EXPECT_EQ(IndexStorage::defaultRoot(), dir / "data" / "Pewterbook");
    EXPECT_TRUE(fs::is_directory(dir / "data"));            // the data folder is made
    EXPECT_FALSE(fs::exists(dir / "data" / "Pewterbook"));  // the product folder is not
    EXPECT_EQ(IndexStorage().baseDirectory(), dir / "data" / "Pewterbook" / "Index");
  }
  {
    // A relative XDG_DATA_HOME counts as unset, so the root falls back to .local/share under HOME.
    ScopedEnvironment data("XDG_DATA_HOME", "relative/is/ignored");
    ScopedEnvironment home("HOME", (dir / "home").c_str());
    EXPECT_EQ(IndexStorage::defaultRoot(), dir / "home" / ".local" / "share" / "Pewterbook");
  }
  {
    ScopedEnvironment data("XDG_DATA_HOME", nullptr);
    ScopedEnvironment home("HOME", nullptr);
    EXPECT_THROW(IndexStorage::defaultRoot(), base::Error);
    EXPECT_THROW(IndexStorage().url(IndexFamily::body, "k"), base::Error);
  }
}

TEST(IndexKey, DerivedFromTheFingerprint) {
  TempDir dir;
  testing::writeText(dir / "ten", "0123456789");
  const auto key = IndexKey::deriveForSourceAt(dir / "ten");
  ASSERT_TRUE(key);
  // Ten bytes of content give the size "10", a dash and 64 more characters, 67 in all.
  EXPECT_EQ(key->size(), 2u + 1u + 64u);
  EXPECT_EQ(key->substr(0, 3), "10-");
  EXPECT_EQ(key->find(':'), std::string::npos);
  EXPECT_TRUE(IndexKey::isConfined(*key));
  // No path and a missing file both give an empty result instead of an exception.
  EXPECT_EQ(IndexKey::deriveForSourceAt(std::nullopt), std::nullopt);
  EXPECT_EQ(IndexKey::deriveForSourceAt(dir / "missing"), std::nullopt);

  // Asked again: the same key; the file rewritten with other bytes of the same size: its own key.
  EXPECT_EQ(IndexKey::deriveForSourceAt(dir / "ten"), key);
  // The size stays at ten bytes, so the "10-" prefix cannot tell the two apart; the rest of the
  // key must change. A key remembered by path or by size alone would fail here.
  testing::writeText(dir / "ten", "9876543210");
  const auto changed = IndexKey::deriveForSourceAt(dir / "ten");
  ASSERT_TRUE(changed);
  EXPECT_NE(changed, key);
  EXPECT_EQ(changed->substr(0, 3), "10-");
}

}  // namespace
}  // namespace tarnwick::library
