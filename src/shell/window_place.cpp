/*
 * Keeps one window place per screen layout in a list under a single settings key, and judges
 * whether a block suits a layout. Reading and writing both go through entryOf, so an entry that
 * one skips the other skips too. The judging half stands apart: placeFitsLayout decodes the block
 * with BlockReader, parses the layout text with screensOf and compares the two. Neither
 * readWindowPlace nor writeWindowPlace calls it, so a caller that wants the check has to make it.
 */
#include "shell/window_place.h"

#include <charconv>
#include <cstdint>
#include <cstdlib>
#include <utility>
#include <vector>

#include "settings/settings_store.h"

namespace tarnwick::shell {
namespace {

constexpr std::string_view kLayout = "layout";
constexpr std::string_view kPlace = "place";

// The entry's layout and block when it has both, of the right kinds and sizes.
std::optional<std::pair<std::string, settings::Data>> entryOf(const settings::Value& value) {
  const auto* entry = value.get<settings::Value::Dictionary>();
  if (!entry) return std::nullopt;
  const auto layout = entry->find(std::string(kLayout));
  const auto place = entry->find(std::string(kPlace));
  if (layout == entry->end() || place == entry->end()) return std::nullopt;
  const auto* name = layout->second.get<std::string>();
  const auto* block = place->second.get<settings::Data>();
  if (!name || !block || block->empty() || block->size() > kWindowPlaceBytes) return std::nullopt;
  return std::pair{*name, *block};
}

// A rectangle as the toolkit streams it: left, top, right and bottom, the last two inclusive.
struct StreamedRect {
  std::int64_t left = 0, top = 0, right = 0, bottom = 0;
  // Both edges belong to the rectangle, hence the + 1: left 100 and right 899 give a width of 800.
  // Edges the wrong way round give zero or less, which soundRect turns down.
  std::int64_t width() const { return right - left + 1; }
  std::int64_t height() const { return bottom - top + 1; }
};

struct ScreenRect {
  std::int64_t x = 0, y = 0, width = 0, height = 0;
  bool contains(std::int64_t px, std::int64_t py) const {
    return px >= x && px < x + width && py >= y && py < y + height;
  }
};

// Big-endian fields read one after the other; any read past the end leaves `ok` false.
class BlockReader {
 public:
  explicit BlockReader(const settings::Data& bytes) : bytes_(bytes) {}
  std::uint32_t unsignedOf(std::size_t size) {
    // at_ never exceeds the size, so the subtraction cannot wrap. A failed read returns 0 and
    // leaves at_ alone; callers may read on and test ok once at the end, as nothing sets it back
    // to true.
    if (size > bytes_.size() - at_) {
      ok = false;
      return 0;
    }
    std::uint32_t value = 0;
    for (std::size_t i = 0; i < size; ++i) value = (value << 8) | bytes_[at_ + i];
    at_ += size;
    return value;
  }
  std::int64_t signed32() { return static_cast<std::int32_t>(unsignedOf(4)); }
  StreamedRect rect() {
    StreamedRect r;
    r.left = signed32();
    r.top = signed32();
    r.right = signed32();
    r.bottom = signed32();
    return r;
  }
  bool atEnd() const { return at_ == bytes_.size(); }
  bool ok = true;

 private:
  const settings::Data& bytes_;
  std::size_t at_ = 0;
};

// "WxH+X+Y" (X and Y may carry a minus after the plus).
std::optional<ScreenRect> screenOf(std::string_view text) {
  ScreenRect screen;
  const char* at = text.data();
  const char* end = text.data() + text.size();
  // Reads one number and the separator after it, moving `at` past both; '\0' asks for the end of
  // the text instead. from_chars takes a minus but no plus, so in "1280x1024+-1280+0" the plus is
  // used up as the separator and x reads as -1280.
  const auto number = [&](std::int64_t& out, char after) {
    const auto [next, error] = std::from_chars(at, end, out);
    if (error != std::errc() || next == at) return false;
    at = next;
    if (after == '\0') return at == end;
    if (at == end || *at != after) return false;
    ++at;
    return true;
  };
  if (!number(screen.width, 'x') || !number(screen.height, '+') || !number(screen.x, '+') || !number(screen.y, '\0'))
    return std::nullopt;
  if (screen.width <= 0 || screen.height <= 0) return std::nullopt;
  return screen;
}

std::vector<ScreenRect> screensOf(std::string_view layout) {
  std::vector<ScreenRect> screens;
  while (!layout.empty()) {
    const auto comma = layout.find(',');
    const auto screen = screenOf(layout.substr(0, comma));
    // One bad part voids the whole layout. The empty list then fails the screen number test in
    // placeFitsLayout, whatever the number.
    if (!screen) return {};
    screens.push_back(*screen);
    if (comma == std::string_view::npos) break;
    layout.remove_prefix(comma + 1);
  }
  return screens;
}

bool soundRect(const StreamedRect& r) {
  for (const std::int64_t edge : {r.left, r.top, r.right, r.bottom}) {
    if (std::llabs(edge) > kWindowPlaceFarthest) return false;
  }
  return r.width() >= kWindowPlaceSmallest && r.height() >= kWindowPlaceSmallest;
}

}  // namespace

bool placeFitsLayout(const settings::Data& place, std::string_view layout) {
  constexpr std::uint32_t kMagic = 0x1D9D0CB;
  BlockReader block(place);
  // When the magic differs, && skips the version read and the later fields shift by two bytes; the
  // result is false then, whatever they hold.
  const bool known = block.unsignedOf(4) == kMagic && block.unsignedOf(2) == 3;
  block.unsignedOf(2);  // the minor version adds nothing read here
  const StreamedRect frame = block.rect();
  const StreamedRect normal = block.rect();
  const std::int64_t screenNumber = block.signed32();
  block.unsignedOf(2);  // maximised, full screen: either fills the screen checked below
  const std::int64_t screenWidth = block.signed32();
  const StreamedRect client = block.rect();
  // The fields take exactly 66 bytes: 8 of header, 32 for two rectangles, 4 + 2 + 4, and 16 for
  // the last rectangle. A shorter block clears ok and a longer one fails atEnd. The values read
  // above mean nothing until this test passes.
  if (!known || !block.ok || !block.atEnd()) return false;
  if (!soundRect(frame) || !soundRect(normal) || !soundRect(client)) return false;
  const std::vector<ScreenRect> screens = screensOf(layout);
  if (screenNumber < 0 || screenNumber >= static_cast<std::int64_t>(screens.size())) return false;
  if (screens[static_cast<std::size_t>(screenNumber)].width != screenWidth) return false;
  const std::int64_t centreX = normal.left + normal.width() / 2;
  const std::int64_t centreY = normal.top + normal.height() / 2;
  // The centre may lie on any screen of the layout, not just the numbered one. Normal edges 100 to
  // 899 put it at 100 + 800 / 2 = 500.
  for (const ScreenRect& screen : screens) {
    if (screen.contains(centreX, centreY)) return true;
  }
  return false;
}

std::optional<settings::Data> readWindowPlace(const settings::SettingsStore* store, std::string_view key,
                                              std::string_view layout) {
  if (!store) return std::nullopt;
  const auto stored = store->value(key);
  const auto* entries = stored ? stored->get<settings::Value::Array>() : nullptr;
  if (!entries) return std::nullopt;
  for (const auto& value : *entries) {
    if (auto entry = entryOf(value); entry && entry->first == layout) return std::move(entry->second);
  }
  return std::nullopt;
}

bool writeWindowPlace(settings::SettingsStore* store, const std::string& key, const std::string& layout,
                      settings::Data place) {
  if (!store || place.empty() || place.size() > kWindowPlaceBytes) return false;
  settings::Value::Array entries;
  // The new entry goes in first, so the limit can only push out older ones: with 8 layouts
  // allowed, at most 7 earlier entries follow.
  entries.push_back(settings::Value::Dictionary{{std::string(kLayout), layout}, {std::string(kPlace), std::move(place)}});
  const auto stored = store->value(key);
  if (const auto* previous = stored ? stored->get<settings::Value::Array>() : nullptr) {
    for (const auto& value : *previous) {
      if (entries.size() == kWindowPlaceLayouts) break;
      const auto entry = entryOf(value);
      // Leaving out the old entry of this layout keeps one per layout; entries that entryOf cannot
      // read are dropped here as well.
      if (entry && entry->first != layout) entries.push_back(value);
    }
  }
  return static_cast<bool>(store->set(key, std::move(entries)));
}

}  // namespace tarnwick::shell
