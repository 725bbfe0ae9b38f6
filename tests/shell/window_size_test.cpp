// A remembered window size comes back within the window's minimum and the screen, whatever the
// store holds; a missing or unusable number gives the window's own size.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "shell_fixtures.h"
#include "shell/window_size.h"

namespace tarnwick::shell {
namespace {

// Also passed as the window's own size in these tests, so a fallback and a size raised to the
// minimum both read 560x460.
constexpr WindowSize kMinimum{560, 460};
constexpr WindowSize kScreen{1280, 1024};
constexpr WindowSizeKeys kKeys{"host.test.width", "host.test.height"};

TEST(WindowSize, RestoredWithinTheMinimumAndTheScreen) {
  // Numbers that are not finite count as missing and are not limited: an infinite height does not
  // become the screen's height, and the good width of 800 is lost with it.
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  struct Case {
    const char* name;
    std::optional<double> width, height;
    std::optional<WindowSize> screen;
    WindowSize expected;
  };
  // Width and height are used together or not at all, so 800 alone gives the minimum. Finite
  // numbers are rounded and then limited one by one: without a screen, 1e300 stops at 1,000,000
  // and -1e300 rises to 460. On a 400x300 screen the minimum wins over the screen.
  const Case cases[] = {
      {"nothing stored", std::nullopt, std::nullopt, kScreen, kMinimum},
      {"one number only", 800.0, std::nullopt, kScreen, kMinimum},
      {"not finite", nan, 600.0, kScreen, kMinimum},
      {"infinite", 800.0, inf, kScreen, kMinimum},
      {"as stored", 800.0, 600.0, kScreen, {800, 600}},
      {"rounded", 800.4, 600.6, kScreen, {800, 601}},
      {"below the minimum", 100.0, -5.0, kScreen, kMinimum},
      {"larger than the screen", 5000.0, 4000.0, kScreen, kScreen},
      {"no screen known", 2000.0, 1500.0, std::nullopt, {2000, 1500}},
      {"absurd, no screen", 1e300, -1e300, std::nullopt, {1'000'000, 460}},
      {"a screen smaller than the minimum", 900.0, 900.0, WindowSize{400, 300}, kMinimum},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(restoredWindowSize(c.width, c.height, {kMinimum, kMinimum, c.screen}), c.expected) << c.name;
  }
}

TEST(WindowSize, KeptInTheApplicationStore) {
  testing::ApplicationSettings settings;
  const WindowSizeLimits limits{kMinimum, kMinimum, kScreen};
  EXPECT_EQ(readWindowSize(settings.store.get(), kKeys, limits), kMinimum);
  ASSERT_TRUE(writeWindowSize(settings.store.get(), kKeys, {760, 600}));
  EXPECT_EQ(readWindowSize(settings.store.get(), kKeys, limits), (WindowSize{760, 600}));
  // The height is still a proper 600, yet the whole size falls back.
  settings.store->set(std::string(kKeys.width), std::string("760"));  // a text is no size
  EXPECT_EQ(readWindowSize(settings.store.get(), kKeys, limits), kMinimum);
  // Without a store, reading gives the window's own size and writing reports failure.
  EXPECT_EQ(readWindowSize(nullptr, kKeys, limits), kMinimum);
  EXPECT_FALSE(writeWindowSize(nullptr, kKeys, {760, 600}));
}

}  // namespace
}  // namespace tarnwick::shell
