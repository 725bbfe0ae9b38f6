// A window's remembered place is kept per screen layout, newest first and a few layouts at most;
// whatever else the store holds under its key reads as no place.
#include <gtest/gtest.h>

#include <string>

#include "settings/settings_store.h"
#include "shell/window_place.h"
#include "shell_fixtures.h"

namespace tarnwick::shell {
namespace {

using settings::Data;
using settings::Value;

constexpr const char* kKey = "host.test.places";

Data block(std::uint8_t byte, std::size_t size = 16) { return Data(size, byte); }

TEST(WindowPlace, EachScreenLayoutKeepsItsOwnPlaceAndTheNewestAreKept) {
  testing::ApplicationSettings settings;
  auto* store = settings.store.get();
  EXPECT_EQ(readWindowPlace(store, kKey, "1280x1024+0+0"), std::nullopt);
  ASSERT_TRUE(writeWindowPlace(store, kKey, "1280x1024+0+0", block(1)));
  ASSERT_TRUE(writeWindowPlace(store, kKey, "1280x1024+0+0,1920x1080+1280+0", block(2)));
  EXPECT_EQ(readWindowPlace(store, kKey, "1280x1024+0+0"), block(1));
  EXPECT_EQ(readWindowPlace(store, kKey, "1280x1024+0+0,1920x1080+1280+0"), block(2));
  ASSERT_TRUE(writeWindowPlace(store, kKey, "1280x1024+0+0", block(3)));
  EXPECT_EQ(readWindowPlace(store, kKey, "1280x1024+0+0"), block(3)) << "a layout's place is replaced";

  // Only the most recent layouts stay: the oldest goes first.
  for (std::size_t i = 0; i < kWindowPlaceLayouts; ++i) {
    ASSERT_TRUE(writeWindowPlace(store, kKey, "layout " + std::to_string(i), block(static_cast<std::uint8_t>(10 + i))));
  }
  EXPECT_EQ(readWindowPlace(store, kKey, "1280x1024+0+0"), std::nullopt);
  EXPECT_EQ(readWindowPlace(store, kKey, "layout 0"), block(10));
  EXPECT_EQ(store->value(kKey)->get<Value::Array>()->size(), kWindowPlaceLayouts);

  EXPECT_EQ(readWindowPlace(nullptr, kKey, "a"), std::nullopt);
  EXPECT_FALSE(writeWindowPlace(nullptr, kKey, "a", block(1)));
}

TEST(WindowPlace, AnythingElseUnderTheKeyIsNoPlace) {
  const auto entry = [](Value layout, Value place) {
    return Value(Value::Array{Value::Dictionary{{"layout", std::move(layout)}, {"place", std::move(place)}}});
  };
  struct Case {
    const char* name;
    Value stored;
  };
  const Case cases[] = {
      {"a text", Value("1280x1024+0+0")},
      {"a block alone", Value(block(1))},
      {"an entry that is no dictionary", Value(Value::Array{Value(block(1))})},
      {"no place", Value(Value::Array{Value::Dictionary{{"layout", "s"}}})},
      {"a layout that is no text", entry(Value(1), Value(block(1)))},
      {"a place that is no block", entry(Value("s"), Value("AAAA"))},
      {"an empty block", entry(Value("s"), Value(Data{}))},
      {"an oversized block", entry(Value("s"), Value(block(1, kWindowPlaceBytes + 1)))},
  };
  for (const Case& c : cases) {
    testing::ApplicationSettings settings;
    ASSERT_TRUE(settings.store->set(kKey, c.stored)) << c.name;
    EXPECT_EQ(readWindowPlace(settings.store.get(), kKey, "s"), std::nullopt) << c.name;
    // The next write replaces what could not be read.
    ASSERT_TRUE(writeWindowPlace(settings.store.get(), kKey, "s", block(7))) << c.name;
    EXPECT_EQ(readWindowPlace(settings.store.get(), kKey, "s"), block(7)) << c.name;
    EXPECT_EQ(settings.store->value(kKey)->get<Value::Array>()->size(), 1u) << c.name;
  }
  testing::ApplicationSettings settings;
  EXPECT_FALSE(writeWindowPlace(settings.store.get(), kKey, "s", Data{}));
  EXPECT_FALSE(writeWindowPlace(settings.store.get(), kKey, "s", block(1, kWindowPlaceBytes + 1)));
  EXPECT_EQ(settings.store->value(kKey), std::nullopt);
}

}  // namespace
}  // namespace tarnwick::shell
