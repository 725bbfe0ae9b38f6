// A window's remembered size: the width and height a user gave it, kept as two numbers in the
// application's settings store and handed back, when the window opens again, no smaller than
// the window allows and no larger than the screen it opens on.
//
//   WindowSize size = readWindowSize(store, kKeys, {{560, 460}, {560, 460}, screen});
//   writeWindowSize(store, kKeys, {760, 600});   // false: not stored (the store told its observers)
//
// Functions without state; safe on any thread (the store is thread-safe).
#pragma once

#include <optional>
#include <string_view>

namespace tarnwick::settings {
class SettingsStore;
}

namespace tarnwick::shell {

struct WindowSize {
  int width = 0;
  int height = 0;
  friend bool operator==(const WindowSize&, const WindowSize&) = default;
};

struct WindowSizeKeys {
  std::string_view width;
  std::string_view height;
};

struct WindowSizeLimits {
  WindowSize minimum;                 // the smallest the window may be
  WindowSize fallback;                // when nothing usable is stored
  std::optional<WindowSize> screen;   // the available screen area, when known
};

// The size to open at: the stored numbers when both are finite, each at least the minimum and
// at most the screen's (the screen never pushes below the minimum); otherwise the fallback.
WindowSize restoredWindowSize(std::optional<double> width, std::optional<double> height, const WindowSizeLimits& limits);

WindowSize readWindowSize(const settings::SettingsStore* store, const WindowSizeKeys& keys,
                          const WindowSizeLimits& limits);
// Stores both numbers; true when both were written. A null store stores nothing.
bool writeWindowSize(settings::SettingsStore* store, const WindowSizeKeys& keys, WindowSize size);

}  // namespace tarnwick::shell
