#include "indexing_panel/indexing_settings_model.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <fstream>
#include <limits>
#include <mutex>

#include "fake_coordinator.h"
#include "runtime/manual_executor.h"
#include "temp_dir.h"
#include "wait_limit.h"

namespace tarnwick::indexing_panel {
namespace {

namespace fs = std::filesystem;
using library::IndexType;

TEST(IndexCardPercent, FractionsAreFiniteAndClampedBeforeTheyBecomeIntegers) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  const struct {
    std::optional<double> fraction;
    int percent;
  } cases[] = {{std::nullopt, 0}, {nan, 0}, {inf, 0}, {-inf, 0}, {0.125, 13}, {0.005, 1},
               {0.0, 0},          {1.0, 100}, {1.7, 100}, {-0.3, 0}, {1e300, 100}};
  for (const auto& c : cases) EXPECT_EQ(percentOf(c.fraction), c.percent) << (c.fraction ? *c.fraction : -1);
}

// The coordinator as the model sees it: fuzzy switched on for every dictionary, usability set by
// the test, and checks that can be held until the test lets them answer.
class Coordinator final : public indexing::IndexingManaging {
 public:
  explicit Coordinator(fs::path root) : storage_(std::move(root)) {}
  std::vector<library::ManagedDictionary> library;
  std::map<dict::Uuid, bool> usable;  // fuzzy usability, as the next check answers it
  std::vector<dict::Uuid> disabled;
  std::atomic<bool> holdNext{false};  // the next check made waits for `release`
  std::atomic<bool> release{false};

  std::vector<library::ManagedDictionary> dictionaries() const override { return library; }
  std::function<void()> onChange() const override { return hook_; }
  void setOnChange(std::function<void()> hook) override { hook_ = std::move(hook); }
  std::shared_ptr<library::LibraryStoring> store() const override { return nullptr; }
  library::IndexStorage indexStorage() const override { return storage_; }
  std::string indexKey(const dict::Uuid& id) override { return library::upperCaseText(id); }
  std::vector<dict::Uuid> indexSharers(const dict::Uuid&) override { return {}; }
  bool isIndexUsable(IndexType type, const dict::Uuid& id) override { return type == IndexType::fuzzy && usable[id]; }
  std::function<bool()> usabilityCheck(IndexType type, const dict::Uuid& id) override {
    const bool answer = isIndexUsable(type, id);
    const bool held = type == IndexType::fuzzy && holdNext.exchange(false);
    return [this, answer, held] {
      while (held && !release.load()) std::this_thread::yield();
      return answer;
    };
  }
  void enableIndex(IndexType, const dict::Uuid&) override {}
  void disableIndex(IndexType type, const dict::Uuid& id) override {
    if (type == IndexType::fuzzy) disabled.push_back(id);
  }
  void removeIndexFile(IndexType, const dict::Uuid&, bool) override {}
  bool needsFuzzyIndex(const dict::Uuid&) override { return false; }
  bool needsFullTextIndex(const dict::Uuid&) override { return false; }
  library::IndexBuildStream buildIndex(const dict::Uuid&) override { throw std::logic_error("no builds"); }
  library::IndexBuildStream buildFuzzyIndex(const dict::Uuid&) override { throw std::logic_error("no builds"); }
  library::IndexBuildStream buildFullTextIndex(const dict::Uuid&) override { throw std::logic_error("no builds"); }

  dict::Uuid add(std::string title) {
    const auto id = dict::Uuid::random();
    library.emplace_back(id, std::nullopt, std::make_shared<testing::StubSource>(std::move(title), dict::DictionaryFormat::dsl), std::nullopt, true, false, false,
                         /*fuzzyEnabled=*/true, true);
    return id;
  }

 private:
  library::IndexStorage storage_;
  std::function<void()> hook_;
};

struct ModelTest : ::testing::Test {
  tarnwick::testing::TempDir dir;
  runtime::ManualExecutor ui;
  runtime::TaskPool pool{4};
  std::shared_ptr<Coordinator> coordinator = std::make_shared<Coordinator>(dir.path());
  std::shared_ptr<indexing::IndexingService> service = indexing::IndexingService::make(ui, coordinator);
  std::shared_ptr<IndexingSettingsModel> model;

  void SetUp() override {
    model = IndexingSettingsModel::make(ui, pool, {coordinator, service, nullptr, nullptr, nullptr});
  }
  void TearDown() override {
    coordinator->release = true;
    model.reset();
    ui.runUntilIdle();
  }
  void refresh() {
    bool done = false;
    model->refreshInventory([&] { done = true; });
    ASSERT_TRUE(ui.runUntil([&] { return done; }, tarnwick::testing::kWaitLimit));
  }
  IndexCardState fuzzyState(const dict::Uuid& id) {
    for (const auto& card : model->cards.get()) {
      if (card.id == library::upperCaseText(id) + "|Fuzzy") return card.state;
    }
    return IndexCardState::notApplicable;
  }
  void writeFuzzyFiles(const dict::Uuid& id) {
    const auto folder = dir.path() / "Index" / library::upperCaseText(id);
    fs::create_directories(folder);
    std::ofstream(folder / "fuzzy.sqlite") << "x";
    std::ofstream(folder / "phonetic.sqlite") << "x";
  }
};

// The switch goes off only for an index that is missing; a file that is there but could not be
// confirmed (a transient error, a stale file) keeps the user's switch.
TEST_F(ModelTest, SelfHealSwitchesOffOnlyAMissingIndex) {
  const auto missing = coordinator->add("Missing");
  const auto unconfirmed = coordinator->add("Unconfirmed");
  const auto fine = coordinator->add("Fine");
  writeFuzzyFiles(unconfirmed);
  writeFuzzyFiles(fine);
  coordinator->usable[fine] = true;
  refresh();
  EXPECT_EQ(coordinator->disabled, std::vector<dict::Uuid>{missing});
  EXPECT_EQ(fuzzyState(fine), IndexCardState::enabled);
  EXPECT_EQ(fuzzyState(unconfirmed), IndexCardState::noFile);
  EXPECT_EQ(model->cards.get().size(), 9u);
}

// Refreshes that overlap: the first one's checks are held; a second one, started later, applies;
// the first one's older answer is then dropped.
TEST_F(ModelTest, ConcurrentRefreshesNeverLetAnOlderResultOverwriteANewerOne) {
  const auto id = coordinator->add("Dictionary");
  writeFuzzyFiles(id);
  coordinator->holdNext = true;
  bool firstDone = false;
  model->refreshInventory([&] { firstDone = true; });  // will answer "not usable", held
  ASSERT_TRUE(ui.runUntil([&] { return !coordinator->holdNext.load(); }, tarnwick::testing::kWaitLimit));
  coordinator->usable[id] = true;
  bool secondDone = false;
  model->refreshInventory([&] { secondDone = true; });
  ASSERT_TRUE(ui.runUntil([&] { return secondDone; }, tarnwick::testing::kWaitLimit));
  EXPECT_EQ(fuzzyState(id), IndexCardState::enabled);
  EXPECT_FALSE(firstDone);
  coordinator->release = true;
  ASSERT_TRUE(ui.runUntil([&] { return firstDone; }, tarnwick::testing::kWaitLimit));
  EXPECT_EQ(model->appliedGeneration.get(), 2u);
  EXPECT_EQ(fuzzyState(id), IndexCardState::enabled);
  EXPECT_TRUE(coordinator->disabled.empty());
}

TEST_F(ModelTest, RemovalMessagesNameTheSharersOrSayOnlyWhatIsLost) {
  const auto id = coordinator->add("Oxford");
  PendingRemoval removal{dict::Uuid::random(), id, "Oxford", IndexType::fuzzy, {"Cambridge", "Longman"}};
  const auto message = model->removalMessage(removal);
  EXPECT_EQ(message.rfind(model->removalImplications(IndexType::fuzzy), 0), 0u);
  EXPECT_NE(message.find("2 other dictionaries (Cambridge, Longman)"), std::string::npos) << message;
  removal.sharerTitles = {};
  EXPECT_EQ(model->removalMessage(removal), model->removalImplications(IndexType::fuzzy));
}

}  // namespace
}  // namespace tarnwick::indexing_panel
