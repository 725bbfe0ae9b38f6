// The article colour overrides store over a real settings store in a temporary folder: the
// stored shape, the style text, what reads as empty, and what is kept out of the style text.
#include "reader/article_color_store.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>

#include "temp_dir.h"

namespace tarnwick::reader {
namespace {

class ArticleColorStoreTest : public ::testing::Test {
 protected:
  tarnwick::testing::TempDir folder;
  std::shared_ptr<settings::SettingsStore> defaults = settings::SettingsStore::open("reader", folder.path());
  ArticleColorStore store{defaults};

  void storeText(const std::string& text) {
    defaults->set(std::string(ArticleColorStore::kStoreKey), settings::Data(text.begin(), text.end()));
  }
};

TEST_F(ArticleColorStoreTest, SavedOverridesComeBackAsCompactJsonDataAndStyleText) {
  EXPECT_TRUE(store.all().empty());
  EXPECT_EQ(store.darkOverrideCSS("k1"), "");

  store.save({{"k1", {{".dsl_ex, .dsl_com > i", "a0b1c2"}, {"b", "FFFFFF"}}}, {"k2", {{"em", "123456"}}}, {"k3", {}}});
  // Stored as a data value holding compact JSON; a dictionary without fixes has no member.
  const auto data = defaults->data(ArticleColorStore::kStoreKey);
  ASSERT_TRUE(data);
  const std::string text(data->begin(), data->end());
  EXPECT_EQ(text.find('\n'), std::string::npos);
  EXPECT_EQ(nlohmann::json::parse(text),
            nlohmann::json::parse(R"({"k1":[{"selector":".dsl_ex, .dsl_com > i","hex":"a0b1c2"},)"
                                  R"({"selector":"b","hex":"FFFFFF"}],"k2":[{"selector":"em","hex":"123456"}]})"));
  EXPECT_FALSE(store.all().contains("k3"));

  EXPECT_EQ(store.darkOverrideCSS("k1"),
            ".dsl_ex, .dsl_com > i { color: #a0b1c2 !important; }\nb { color: #FFFFFF !important; }");
  EXPECT_EQ(store.darkOverrideCSS("k2"), "em { color: #123456 !important; }");
  EXPECT_EQ(store.darkOverrideCSS("k3"), "");
  EXPECT_EQ(store.darkOverrideCSS("unknown"), "");
  EXPECT_EQ(store.overrides("k2"), (std::vector<ArticleColorOverride>{{"em", "123456"}}));

  // A second store over the same folder reads what the first wrote.
  ArticleColorStore reopened{settings::SettingsStore::open("reader", folder.path())};
  EXPECT_EQ(reopened.all(), store.all());
}

// A full disk: a save the settings store cannot write says so and leaves the stored fixes as they were.
TEST_F(ArticleColorStoreTest, ASaveTheSettingsStoreCannotWriteChangesNothing) {
  const auto where = folder.path() / "settings";
  ArticleColorStore colors{settings::SettingsStore::open("reader", where)};
  ASSERT_TRUE(colors.save({{"k1", {{"b", "FFFFFF"}}}}));
  std::filesystem::remove_all(where);
  std::ofstream(where) << "a file where the folder should be";
  EXPECT_FALSE(colors.save({{"k1", {{"b", "000000"}}}}));
  EXPECT_EQ(colors.overrides("k1"), (std::vector<ArticleColorOverride>{{"b", "FFFFFF"}}));
}

TEST_F(ArticleColorStoreTest, AMalformedEntryCostsOnlyItselfAndTheUnreadableValueIsKept) {
  // One bad entry never wipes the other dictionaries' fixes: the rest is read.
  const std::vector<std::tuple<const char*, std::string, ArticleColorStore::Map>> cases = {
      {"not JSON", "{\"k1\": [", {}},
      {"top level not an object", R"([{"selector":"b","hex":"FFFFFF"}])", {}},
      {"member not an array", R"({"k1":{"selector":"b","hex":"FFFFFF"},"k2":[{"selector":"i","hex":"00ff00"}]})",
       {{"k2", {{"i", "00ff00"}}}}},
      {"one entry lacks hex", R"({"k1":[{"selector":"b","hex":"FFFFFF"}],"k2":[{"selector":"i"}]})",
       {{"k1", {{"b", "FFFFFF"}}}}},
      {"hex not a string", R"({"k1":[{"selector":"b","hex":16777215},{"selector":"i","hex":"abcdef"}]})",
       {{"k1", {{"i", "abcdef"}}}}},
      {"entry not an object", R"({"k1":["b"]})", {}},
      {"not UTF-8", std::string("{\"k1\":[{\"selector\":\"b\xff\",\"hex\":\"FFFFFF\"}]}"), {}},
  };
  for (const auto& [name, text, readable] : cases) {
    SCOPED_TRACE(name);
    storeText(text);
    EXPECT_EQ(store.all(), readable);
    // Saving keeps the whole unreadable value under the backup key before replacing it.
    ArticleColorStore::Map map = store.all();
    map["k3"] = {{"p", "ABCDEF"}};
    store.save(map);
    ArticleColorStore::Map expected = readable;
    expected["k3"] = {{"p", "ABCDEF"}};
    EXPECT_EQ(store.all(), expected);
    EXPECT_EQ(defaults->data(ArticleColorStore::kUnreadableKey), settings::Data(text.begin(), text.end()));
    defaults->remove(std::string(ArticleColorStore::kUnreadableKey));
  }
  // A value of another kind reads as empty and is kept too.
  defaults->set(std::string(ArticleColorStore::kStoreKey), std::string(R"({"k1":[{"selector":"b","hex":"FFFFFF"}]})"));
  EXPECT_TRUE(store.all().empty());
  store.save({});
  EXPECT_EQ(defaults->text(ArticleColorStore::kUnreadableKey), R"({"k1":[{"selector":"b","hex":"FFFFFF"}]})");

  // Extra members are ignored and members come in any order; a clean value needs no backup.
  defaults->remove(std::string(ArticleColorStore::kUnreadableKey));
  storeText(R"({"k2":[{"hex":"00ff00","note":"x","selector":"i"}],"k1":[]})");
  EXPECT_EQ(store.all(), (ArticleColorStore::Map{{"k2", {{"i", "00ff00"}}}}));
  store.save(store.all());
  EXPECT_FALSE(defaults->value(ArticleColorStore::kUnreadableKey).has_value());
}

TEST_F(ArticleColorStoreTest, OverridesThatCouldLeaveTheStyleElementAreLeftOut) {
  struct Case {
    ArticleColorOverride override;
    bool inStyle;
  };
  const std::vector<Case> cases = {
      {{"div.entry span[lang=\"de\"]", "0a0B0c"}, true},
      {{"b", "FFFFF"}, false},
      {{"b", "FFFFFFF"}, false},
      {{"b", "GGGGGG"}, false},
      {{"b", "#FFFFF"}, false},
      {{"b", "FFF FF"}, false},
      {{"b", ""}, false},
      {{"</style><script>alert(1)</script>", "FFFFFF"}, false},
      {{"b { color: red } i", "FFFFFF"}, false},
      {{"b}", "FFFFFF"}, false},
      {{"b; x", "FFFFFF"}, false},
      {{"b\ni", "FFFFFF"}, false},
      {{"b\ri", "FFFFFF"}, false},
      {{"b\fi", "FFFFFF"}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.override.selector + " / " + c.override.hex);
    EXPECT_EQ(ArticleColorStore::isSafeForStyle(c.override), c.inStyle);
    store.save({{"k", {{"first", "111111"}, c.override, {"last", "222222"}}}});
    const std::string expected = c.inStyle ? "first { color: #111111 !important; }\n" + c.override.selector +
                                                 " { color: #" + c.override.hex + " !important; }\nlast { color: #222222 !important; }"
                                           : std::string("first { color: #111111 !important; }\nlast { color: #222222 !important; }");
    EXPECT_EQ(store.darkOverrideCSS("k"), expected);
    // Still stored and listed as it was.
    EXPECT_EQ(store.overrides("k").at(1), c.override);
  }
}

}  // namespace
}  // namespace tarnwick::reader
