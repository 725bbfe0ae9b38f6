#include "ui/write_failure_text.h"

#include <cerrno>

#include "ui/library/pane_texts.h"

namespace tarnwick::ui {

QString writeFailureText(const base::AtomicWriteFailure& failure, const std::string& locale) {
  if (failure.error == ENOSPC || failure.error == EDQUOT) return panes::text(locale, "No space left on device.");
  return QString::fromStdString(failure.reason());
}

}  // namespace tarnwick::ui
