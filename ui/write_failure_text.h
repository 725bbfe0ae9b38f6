// Why a save failed, as the window shows it: in the interface language where our tables have the
// words (a full disk, an exhausted quota, a read-only file system, a permission refused, a
// missing folder, an input/output error: "No space left on device."), else the system's own.
#pragma once

#include <QString>

#include <string>

#include "base/atomic_file.h"

namespace tarnwick::ui {

// The words for the system's error number `error` (errno).
QString systemReasonText(int error, const std::string& locale);
QString writeFailureText(const base::AtomicWriteFailure& failure, const std::string& locale);

}  // namespace tarnwick::ui
