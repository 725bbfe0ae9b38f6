/*
 * Turns a failed write's error number into a sentence for the user, led by the folder's name when
 * the failure carries one.
 */
#include "ui/write_failure_text.h"

#include <cerrno>
#include <system_error>

#include "ui/foreign_text.h"
#include "ui/library/pane_texts.h"

namespace tarnwick::ui {

QString systemReasonText(int error, const std::string& locale) {
  switch (error) {
    case ENOSPC: return panes::text(locale, "No space left on device.");
    case EDQUOT: return panes::text(locale, "Disk quota exceeded.");
    case EROFS: return panes::text(locale, "Read-only file system.");
    case EACCES:
    case EPERM: return panes::text(locale, "Permission denied.");
    // ENOTDIR means part of the path exists but is no folder; both cases get the same words.
    case ENOENT:
    case ENOTDIR: return panes::text(locale, "No such folder.");
    case EIO: return panes::text(locale, "Input/output error.");
    // Bypasses the tables, so `locale` has no effect on this text.
    default: return QString::fromStdString(std::generic_category().message(error));
  }
}

QString writeFailureText(const base::AtomicWriteFailure& failure, const std::string& locale) {
  const QString reason = systemReasonText(failure.error, locale);
  // With no folder to name, the sentence below would have a gap, so the reason stands alone.
  if (failure.folder.empty()) return reason;
  // The folder that refused, as the file system names it (foreign text: controls made visible).
  return panes::text(locale, "The folder %@ cannot be written: %@",
                     {visibleForeignText(failure.folder.string()), reason.toStdString()});
}

}  // namespace tarnwick::ui
