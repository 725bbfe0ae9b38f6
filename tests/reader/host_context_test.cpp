/*
 * Checks which container folder and settings store a host context ends up with. An isolated
 * context joins its storage name to the base folder and uses the same name as its settings suite.
 * A name it refuses costs it the container and puts it on the standard suite, and a standard
 * context has no container either. Each test uses temporary folders of its own.
 */
#include "reader/host_context.h"

#include <gtest/gtest.h>

#include "reader/settings_store_reading.h"
#include "temp_dir.h"

namespace tarnwick::reader {
namespace {

using testing::TempDir;

TEST(HostContext, IsolatedContextsLiveApartAndCreateNothing) {
  TempDir base;
  TempDir settingsFolder;
  const HostContext context = HostContext::isolated("Tarnwick", "reader-tests", base.path(), settingsFolder.path());
  ASSERT_TRUE(context.containerURL);
  EXPECT_EQ(*context.containerURL, base.path() / "reader-tests");
  EXPECT_FALSE(std::filesystem::exists(*context.containerURL));
  ASSERT_TRUE(context.defaults);
  EXPECT_EQ(context.defaults->suite(), "reader-tests");

  // Copies share the one store: a setting written through one is read through the other.
  const HostContext copy = context;
  copy.defaults->set("autoBuildOnAdd", settings::Value(false));
  EXPECT_EQ(SettingsStoreReading(context.defaults).boolValue("autoBuildOnAdd"), false);
}

// A refused name is no error: the context still carries a usable settings store, so callers must
// test containerURL before using it.
TEST(HostContext, AStorageNameThatIsNotOnePlainNameNeverLeavesTheBaseFolder) {
  TempDir base;
  TempDir settingsFolder;
  for (const std::string id : {"../outside", "a/b", "..", "", ".hidden"}) {
    const HostContext context = HostContext::isolated("Tarnwick", id, base.path(), settingsFolder.path());
    EXPECT_FALSE(context.containerURL) << id;
    ASSERT_TRUE(context.defaults) << id;
    EXPECT_EQ(context.defaults->suite(), kStandardSettingsSuite) << id;
  }
}

TEST(HostContext, TheStandardContextHasNoContainer) {
  TempDir settingsFolder;
  const HostContext context = HostContext::standard(settingsFolder.path());
  EXPECT_FALSE(context.appName.empty());  // "Dictionary Reader" in the process language
  EXPECT_FALSE(context.containerURL);
  ASSERT_TRUE(context.defaults);
  // Reading through a null store yields no value instead of failing.
  EXPECT_EQ(SettingsStoreReading(nullptr).numberValue("indexingWorkers"), std::nullopt);
}

}  // namespace
}  // namespace tarnwick::reader
