// A window's remembered place is kept per screen layout, newest first and a few layouts at most;
// whatever else the store holds under its key reads as no place.
#include <gtest/gtest.h>

#include <climits>
#include <cstdint>
#include <string>

#include "settings/settings_store.h"
#include "shell/window_place.h"
#include "shell_fixtures.h"

namespace tarnwick::shell {
namespace {

using settings::Data;
using settings::Value;

constexpr const char* kKey = "host.test.places";

// One repeated byte makes blocks easy to tell apart. Such a block is no real window place, yet it
// can be stored and read: reading checks its type and size, and whether the place makes sense is
// left to placeFitsLayout.
Data block(std::uint8_t byte, std::size_t size = 16) { return Data(size, byte); }

TEST(WindowPlace, EachScreenLayoutKeepsItsOwnPlaceAndTheNewestAreKept) {
  testing::ApplicationSettings settings;
  auto* store = settings.store.get();
  EXPECT_EQ(readWindowPlace(store, kKey, "1280x1024+0+0"), std::nullopt);
  ASSERT_TRUE(writeWindowPlace(store, kKey, "1280x1024+0+0", block(1)));
  // The first layout is the beginning of this one, so a lookup has to compare the whole text. The
  // two reads below would otherwise mix up blocks 1 and 2.
  ASSERT_TRUE(writeWindowPlace(store, kKey, "1280x1024+0+0,1920x1080+1280+0", block(2)));
  EXPECT_EQ(readWindowPlace(store, kKey, "1280x1024+0+0"), block(1));
  EXPECT_EQ(readWindowPlace(store, kKey, "1280x1024+0+0,1920x1080+1280+0"), block(2));
  ASSERT_TRUE(writeWindowPlace(store, kKey, "1280x1024+0+0", block(3)));
  EXPECT_EQ(readWindowPlace(store, kKey, "1280x1024+0+0"), block(3)) << "a layout's place is replaced";

  // Only the most recent layouts stay: the oldest goes first.
  for (std::size_t i = 0; i < kWindowPlaceLayouts; ++i) {
    // As many new layouts as the list can hold, with blocks counted from 10, push out both layouts
    // stored above.
    ASSERT_TRUE(writeWindowPlace(store, kKey, "layout " + std::to_string(i), block(static_cast<std::uint8_t>(10 + i))));
  }
  EXPECT_EQ(readWindowPlace(store, kKey, "1280x1024+0+0"), std::nullopt);
  // The oldest of the new layouts is still there, so the limit is exact: it drops no more than it
  // must.
  EXPECT_EQ(readWindowPlace(store, kKey, "layout 0"), block(10));
  EXPECT_EQ(store->value(kKey)->get<Value::Array>()->size(), kWindowPlaceLayouts);

  // Without a store there is no remembered place, and writing reports failure instead of following
  // the null pointer.
  EXPECT_EQ(readWindowPlace(nullptr, kKey, "a"), std::nullopt);
  EXPECT_FALSE(writeWindowPlace(nullptr, kKey, "a", block(1)));
}

TEST(WindowPlace, AnythingElseUnderTheKeyIsNoPlace) {
  // Builds the proper shape, a list holding one dictionary with a layout and a place, so that a
  // row can spoil one of the two values.
  const auto entry = [](Value layout, Value place) {
    return Value(Value::Array{Value::Dictionary{{"layout", std::move(layout)}, {"place", std::move(place)}}});
  };
  struct Case {
    const char* name;
    Value stored;
  };
  // Rows with a readable layout use the "s" that is looked up below, so they fail because of their
  // place and not because the layout is missing. The last row is a single byte over the limit.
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
    // A count of one shows that the unreadable value was dropped and not kept beside the new
    // entry.
    EXPECT_EQ(settings.store->value(kKey)->get<Value::Array>()->size(), 1u) << c.name;
  }
  testing::ApplicationSettings settings;
  // Writing refuses the sizes that reading would reject, so an unusable block does not get into
  // the store this way. The key stays unset after both refusals.
  EXPECT_FALSE(writeWindowPlace(settings.store.get(), kKey, "s", Data{}));
  EXPECT_FALSE(writeWindowPlace(settings.store.get(), kKey, "s", block(1, kWindowPlaceBytes + 1)));
  EXPECT_EQ(settings.store->value(kKey), std::nullopt);
}

// A place block as the toolkit writes it (format 3, big-endian): the frame, the normal place, the
// screen's number, the maximised and full-screen flags, the screen's width, the window's own area.
struct PlaceRect {
  std::int32_t left, top, right, bottom;  // inclusive, as streamed
};
// By default a window that fits a single 1280x1024 screen. The edges are inclusive, so 100 to 1099
// is 1000 wide and 87 to 786 is 700 high; the frame starts 27 higher and ends 1 lower. Rows change
// single fields of this.
struct PlaceFields {
  PlaceRect frame{100, 60, 1099, 787};
  PlaceRect normal{100, 87, 1099, 786};
  // An index into the screens of the layout text, counted from 0.
  std::int32_t screen = 0;
  bool maximised = false;
  std::int32_t screenWidth = 1280;
  PlaceRect client{100, 87, 1099, 786};
  std::uint32_t magic = 0x1D9D0CB;
  std::uint16_t major = 3;
};

Data streamed(const PlaceFields& f) {
  Data out;
  const auto put = [&](std::uint32_t value, int bytes) {
    // Highest byte first: the format number 3 written in two bytes becomes 00 03. A value has 32
    // bits, so bytes must not be more than 4.
    for (int i = bytes - 1; i >= 0; --i) out.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
  };
  const auto rect = [&](const PlaceRect& r) {
    // The cast keeps the bits of a negative edge, so -1920 is written as FF FF F8 80.
    for (const std::int32_t edge : {r.left, r.top, r.right, r.bottom}) put(static_cast<std::uint32_t>(edge), 4);
  };
  // The order and widths from here on are the format itself. They add up to 66 bytes, and the rows
  // that are cut short or have a byte added show that the length has to match exactly.
  put(f.magic, 4);
  put(f.major, 2);
  put(0, 2);
  rect(f.frame);
  rect(f.normal);
  put(static_cast<std::uint32_t>(f.screen), 4);
  put(f.maximised ? 1 : 0, 1);
  put(0, 1);
  put(static_cast<std::uint32_t>(f.screenWidth), 4);
  rect(f.client);
  return out;
}

TEST(WindowPlace, OnlyAPlaceThatFitsTheScreensIsRestored) {
  const std::string one = "1280x1024+0+0";
  const std::string two = "1280x1024+0+0,1920x1080+1280+0";
  // Starts from the fitting default and applies one change, so that a refusal can be put down to
  // that change.
  const auto with = [](auto change) {
    PlaceFields f;
    change(f);
    return streamed(f);
  };
  struct Case {
    const char* name;
    Data place;
    std::string layout;
    bool fits;
  };
  // The centre of the normal place decides, not its corner: 900 to 1899 by 700 to 1399 starts on
  // the 1280x1024 screen but has its centre near 1399, 1049, which is outside. With a 1920 wide
  // screen listed first at -1920, number 0 means that screen while the window lies on the other.
  // From INT_MIN to INT_MAX the width does not fit in 32 bits, so sizes have to be worked out in a
  // wider type.
  const Case cases[] = {
      {"a normal place", streamed({}), one, true},
      {"maximised on its screen", with([](PlaceFields& f) { f.maximised = true; }), one, true},
      {"on the second screen", with([](PlaceFields& f) {
         // The second screen covers x from 1280 to 3199, and this place has its centre near 1899.
         // Number and width are changed along with it to match that screen.
         f.normal = f.client = {1400, 100, 2399, 799};
         f.frame = {1400, 73, 2399, 800};
         f.screen = 1;
         f.screenWidth = 1920;
       }), two, true},
      {"on a screen left of the first", streamed({}), "1920x1080+-1920+0,1280x1024+0+0", false},
      {"1x1 at a corner", with([](PlaceFields& f) { f.normal = f.client = f.frame = {0, 0, 0, 0}; }), one, false},
      {"at the integer limits", with([](PlaceFields& f) { f.normal = f.client = {INT_MIN, INT_MIN, INT_MAX, INT_MAX}; }),
       one, false},
      {"far beyond any screen", with([](PlaceFields& f) { f.normal = {2000000, 100, 2000999, 799}; }), one, false},
      {"inverted", with([](PlaceFields& f) { f.normal = f.client = {1099, 786, 100, 87}; }), one, false},
      {"its centre off every screen", with([](PlaceFields& f) { f.normal = f.client = {900, 700, 1899, 1399}; }), one,
       false},
      {"maximised on a screen that is gone", with([](PlaceFields& f) {
         // The layout has one screen, number 0, so number 1 points past the end of the list.
         f.maximised = true;
         f.screen = 1;
       }), one, false},
      {"maximised on a screen of another width", with([](PlaceFields& f) {
         // The screen number is still valid, but its width is now 1280 and not 3840, so it is
         // taken for a different screen.
         f.maximised = true;
         f.screenWidth = 3840;
       }), one, false},
      {"a negative screen number", with([](PlaceFields& f) { f.screen = -1; }), one, false},
      {"another format", with([](PlaceFields& f) { f.major = 2; }), one, false},
      {"no place block at all", with([](PlaceFields& f) { f.magic = 0x12345678; }), one, false},
      {"cut short", [] { Data d = streamed({}); d.pop_back(); return d; }(), one, false},
      {"with bytes after it", [] { Data d = streamed({}); d.push_back(0); return d; }(), one, false},
      {"an unreadable layout", streamed({}), "1280 by 1024", false},
      {"no layout", streamed({}), "", false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(placeFitsLayout(c.place, c.layout), c.fits) << c.name;
  }
}

}  // namespace
}  // namespace tarnwick::shell
