// The dark page's colours: findings per colour judged against the dark background, the style
// text that lifts low-contrast colours to 4.5:1 with the user's fixes winning, and the bounded
// sampling of a dictionary's first headwords.
#include "colours/article_color_analyzer.h"

#include <gtest/gtest.h>

#include <atomic>

#include "base/error.h"
#include "colours/dark_color_sampling.h"

namespace tarnwick::colours {
namespace {

using article::DetectedColor;
using Source = DetectedColor::Source;

TEST(ArticleColorAnalyzer, GroupsJudgesAndOrdersFindings) {
  EXPECT_TRUE(ArticleColorAnalyzer::findings({}, "201E16").empty());
  const std::vector<DetectedColor> detected = {
      {"008000", ".ex", Source::css},      {"0000ff", ".b", Source::css},    {"0000ff", ".a", Source::embedded},
      {"0000ff", ".b", Source::embedded},  {"000080", std::nullopt, Source::inline_},
      {"808080", ".c", Source::css},       {"666666", ".d", Source::css},
  };
  const auto findings = ArticleColorAnalyzer::findings(detected, "201E16");
  std::vector<std::string> order;
  for (const auto& f : findings) order.push_back(f.hex);
  // Low contrast first ("0000ff" about 1.94, "666666" about 2.91), then the rest; each by hex.
  EXPECT_EQ(order, (std::vector<std::string>{"000080", "0000ff", "666666", "008000", "808080"}));
  EXPECT_EQ(findings[1].selectors, (std::vector<std::string>{".a", ".b"}));
  EXPECT_TRUE(findings[0].selectors.empty());  // inline only
  EXPECT_FALSE(findings[3].isLowContrast);     // "008000" about 3.25
  EXPECT_EQ(findings[1].suggestion, article::ArticleColorScanner::suggestedDarkVariant("0000ff"));
  // A background that is not six hex digits counts as black.
  EXPECT_NEAR(contrastRatio("ffffff", "#201E16"), 21.0, 1e-9);
}

TEST(DarkPageColors, LiftsLowContrastColoursAndTheUsersFixWins) {
  const std::vector<DetectedColor> detected = {
      {"555555", ".grey", Source::css}, {"777777", ".pale", Source::css}, {"ffffff", ".white", Source::css},
      {"555555", std::nullopt, Source::inline_}, {"333333", "</style><b>", Source::css}};
  const std::string css = DarkPageColors::styleText(detected, "201e16", {{".pale", "FFCC00"}});
  // Every automatic line reaches 4.5:1; readable colours get no line; the fix comes last and wins.
  std::vector<std::string> lines;
  for (std::size_t start = 0; start <= css.size();) {
    const std::size_t end = std::min(css.find('\n', start), css.size());
    lines.push_back(css.substr(start, end - start));
    start = end + 1;
  }
  ASSERT_EQ(lines.size(), 3u) << css;
  for (int i = 0; i < 2; ++i) {
    const std::string hex = lines[i].substr(lines[i].find('#') + 1, 6);
    EXPECT_GE(contrastRatio(hex, "201e16"), 4.5) << lines[i];
  }
  EXPECT_EQ(lines[0].substr(0, 6), ".grey ");
  EXPECT_EQ(lines[1].substr(0, 6), ".pale ");
  EXPECT_EQ(lines[2], ".pale { color: #FFCC00 !important; }");
  EXPECT_EQ(css.find("</style>"), std::string::npos);
}

// A source of a million headwords that streams them, and counts what was asked of it.
class ManyHeadwords final : public dict::DictionarySource {
 public:
  mutable std::atomic<std::size_t> visited{0};
  mutable std::atomic<int> lookups{0};
  dict::DictionaryFormat format() const override { return dict::DictionaryFormat::dsl; }
  std::string title() const override { return "Many"; }
  std::optional<dict::LanguagePair> languagePair() const override { return std::nullopt; }
  std::size_t headwordCount() const override { return 1'000'000; }
  std::vector<dict::DictionaryEntry> lookupExact(std::string_view word) const override {
    ++lookups;
    std::vector<dict::DictionaryEntry> out;
    out.emplace_back(std::vector<std::string>{std::string(word)},
                     dict::EntryMarkup::html("<style>.g{color:#555}</style><font color=red>x</font>"),
                     dict::DictionaryFormat::dsl, std::string(word));
    return out;
  }
  std::vector<std::string> prefixMatching(std::string_view, int) const override { return {}; }
  std::vector<std::string> allHeadwords() const override {
    ADD_FAILURE() << "the whole headword list was asked for";
    return {};
  }
  void forEachHeadword(const std::function<void(std::string_view)>& visit, std::stop_token stop) const override {
    for (std::size_t i = 0; i < 1'000'000; ++i) {
      if ((i & 4095) == 0) base::throwIfStopped(stop);
      ++visited;
      visit("w" + std::to_string(i));
    }
  }
};

TEST(DarkColorSampling, SamplesFortyHeadwordsWithoutListingTheRest) {
  auto source = std::make_shared<ManyHeadwords>();
  const auto findings = DarkColorSampling::analyze(source, std::string(".x { color: #00f }"), "201E16");
  ASSERT_TRUE(findings.has_value());
  EXPECT_EQ(source->lookups.load(), 40);
  EXPECT_LE(source->visited.load(), 41u);
  std::vector<std::string> hexes;
  for (const auto& f : *findings) hexes.push_back(f.hex);
  EXPECT_EQ(hexes, (std::vector<std::string>{"0000ff", "555555", "ff0000"}));
  // Asked to stop: nothing.
  std::stop_source stop;
  stop.request_stop();
  EXPECT_FALSE(DarkColorSampling::analyze(source, std::nullopt, "201E16", stop.get_token()).has_value());
}

}  // namespace
}  // namespace tarnwick::colours
