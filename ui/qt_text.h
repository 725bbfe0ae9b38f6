// qs: the one conversion of the engine's UTF-8 text into a QString.
#pragma once

#include <QString>

#include <string>
#include <string_view>

namespace tarnwick::ui {

inline QString qs(std::string_view text) { return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())); }

}  // namespace tarnwick::ui
