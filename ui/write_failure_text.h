// Why a save failed, as the window shows it: in the interface language where our tables have the
// words (a full disk or an exhausted quota: "No space left on device."), else the system's own.
#pragma once

#include <QString>

#include <string>

#include "base/atomic_file.h"

namespace tarnwick::ui {

QString writeFailureText(const base::AtomicWriteFailure& failure, const std::string& locale);

}  // namespace tarnwick::ui
