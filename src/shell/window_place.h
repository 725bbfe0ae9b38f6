// A window's remembered place (its position, size and whether it was maximised, as the toolkit
// saves them in one opaque block) for each screen layout it was left on: the same window on a
// laptop alone and on the laptop with its monitor opens where it was left in that layout.
//
//   writeWindowPlace(store, "host.readerWindow.places", "1280x1024+0+0", block);
//   readWindowPlace(store, "host.readerWindow.places", "1280x1024+0+0");   // the block, or nothing
//
// The value under the key is an array, newest first, of {"layout": text, "place": data}; the
// kWindowPlaceLayouts most recent layouts are kept. A value of any other shape, an entry without
// both fields and a block over kWindowPlaceBytes read as nothing (the window opens at its default
// place); the next write replaces them. Functions without state; safe on any thread.
//
// placeFitsLayout tells whether a block, as the toolkit writes it (QWidget::saveGeometry, format
// 3: frame, normal and client rectangles, screen number and width, maximised and full-screen
// flags), is a place a window can sensibly open at under `layout` (screenLayout's text): every
// rectangle upright, of a window's size (kWindowPlaceSmallest up) and with coordinates far from
// the integer limits; the window's normal place centred on one of the layout's screens; and the
// screen it was left on one of the layout's, of the width it had. Anything else — another format,
// a damaged or hostile block, a place left for screens that are gone — is treated as no place.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "settings/settings_value.h"

namespace tarnwick::settings {
class SettingsStore;
}

namespace tarnwick::shell {

inline constexpr std::size_t kWindowPlaceLayouts = 8;
inline constexpr std::size_t kWindowPlaceBytes = 4096;
inline constexpr int kWindowPlaceSmallest = 100;      // a side of a window's own area
inline constexpr int kWindowPlaceFarthest = 1 << 16;  // the largest coordinate, either sign

std::optional<settings::Data> readWindowPlace(const settings::SettingsStore* store, std::string_view key,
                                              std::string_view layout);
// Stores `place` for `layout` as the newest entry; true when it was written. A null store, an
// empty block and one over kWindowPlaceBytes store nothing.
bool writeWindowPlace(settings::SettingsStore* store, const std::string& key, const std::string& layout,
                      settings::Data place);

bool placeFitsLayout(const settings::Data& place, std::string_view layout);

}  // namespace tarnwick::shell
