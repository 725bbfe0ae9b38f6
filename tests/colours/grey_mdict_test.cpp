// The dark page's colours over a real MDict dictionary with grey text (written by the tests' MDict
// writer, read by our MDict reader): the sampling finds its grey selectors, the automatic style
// text lifts each to at least 4.5:1 on the dark background, and a fix saved in the overrides
// store comes after it and therefore wins.
#include <gtest/gtest.h>

#include "colours/article_color_analyzer.h"
#include "colours/dark_color_sampling.h"
#include "files.h"
#include "formats/mdict/mdict_dictionary.h"
#include "mdict_writer.h"
#include "settings/settings_store.h"
#include "temp_dir.h"

namespace tarnwick::colours {
namespace {

namespace mw = testing::mdict_writer;

TEST(GreyMdict, LowContrastColoursAreLiftedAndASavedFixWins) {
  testing::TempDir dir;
  std::vector<mw::Record> records;
  for (const char* word : {"alpha", "beta", "gamma"}) {
    records.push_back({word, mw::recordText(std::string("<style>.gloss { color: #666 }</style><b>") + word +
                                            "</b> <span class=\"gloss\">grey gloss</span> <span class=\"pos\">n.</span>")});
  }
  const auto path = dir / "grey.mdx";
  testing::writeBytes(path, mw::write(records).bytes);
  const dict::DictionarySourcePtr source = mdict::MDictDictionary::open(path);
  const std::string companion = ".pos { color: #444444 } .head { color: #f0f0f0 }";

  const auto findings = DarkColorSampling::analyze(source, companion, "201E16");
  ASSERT_TRUE(findings.has_value());
  std::vector<std::string> low;
  for (const auto& f : *findings) {
    if (f.isLowContrast) low.push_back(f.hex);
  }
  EXPECT_EQ(low, (std::vector<std::string>{"444444", "666666"}));

  const auto detected = DarkColorSampling::detect(source, companion);
  const std::string automatic = DarkPageColors::styleText(detected, "201E16", {});
  for (const char* selector : {".pos", ".gloss"}) {
    const auto at = automatic.find(std::string(selector) + " { color: #");
    ASSERT_NE(at, std::string::npos) << automatic;
    const std::string hex = automatic.substr(at + std::string(selector).size() + 11, 6);
    EXPECT_GE(contrastRatio(hex, "201E16"), 4.5) << selector << " " << hex;
  }
  EXPECT_EQ(automatic.find(".head"), std::string::npos);  // readable already

  // The user's fix from the sheet, saved under the dictionary's key, comes last.
  auto defaults = settings::SettingsStore::open("reader", dir.path());
  reader::ArticleColorStore store(defaults);
  store.save({{"grey-key", {{".gloss", "FFD700"}}}});
  const std::string css = DarkPageColors::styleText(detected, "201E16", store.overrides("grey-key"));
  EXPECT_EQ(css.rfind(".gloss {"), css.find(".gloss { color: #FFD700 !important; }"));
  EXPECT_GT(css.find(".gloss { color: #FFD700"), css.find(".gloss { color: #"));
}

}  // namespace
}  // namespace tarnwick::colours
