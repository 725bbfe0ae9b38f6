// Why a registered dictionary could not be opened, as a small stable kind the interface words in
// its own language, with the engine's own text kept beside it for logs and an unknown kind.
#pragma once

#include <exception>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "base/file_replacements.h"
#include "base/memory_budget.h"

namespace tarnwick::manager {

enum class UnavailableKind {
  missingFile,       // the dictionary's file (or a file it needs) does not exist
  noPermission,      // it exists but this user may not read it (EACCES, EPERM)
  tooManyOpenFiles,  // the process or the system ran out of file descriptors (EMFILE, ENFILE)
  unreadable,        // it exists but could not be read (an I/O error, a folder, a FIFO …)
  damaged,           // its structure is damaged or inconsistent
  changing,          // its files are changing (being replaced or written) and do not make a whole yet
  unsupportedFormat, // not a dictionary of a format this reader handles, or a feature it lacks
  tooLarge,          // beyond one of the caps, or out of memory
  other,             // anything else (a cancelled load): the engine's text is all there is
};

// The stable name of a kind ("missing_file", "no_permission", "too_many_open_files",
// "unreadable", "damaged", "changing", "unsupported_format", "too_large", "other"): dictprobe's
// reason_kind.
std::string_view unavailableKindName(UnavailableKind kind) noexcept;

// The reason of the unavailable entries a dictionary whose files are changing answers with (the
// English key of the translations).
inline constexpr std::string_view kFilesChangingReason = base::kFilesChangingReason;

// What damaged a dictionary's files, when it is one of the reader's own known causes; the
// interface words these in its own language rather than with the engine's English line.
enum class DamageCause {
  unknown,      // any other, or not damaged: the kind (and the engine's line) is all there is
  cutShort,     // a file ends before its own structure does ("… the file is cut short")
  notItsIndex,  // a data file that does not belong with its index (another version, its files settled)
};

struct UnavailableReason {
  UnavailableKind kind = UnavailableKind::other;
  // The file concerned: the innermost error's own path when it names one (the data file a dictd
  // index needs), else the dictionary's file.
  std::filesystem::path file;
  // The engine's line, "<file name>: <description>" (English, for logs and the unknown kind).
  std::string line;
  DamageCause cause = DamageCause::unknown;  // only ever known for UnavailableKind::damaged
  // What of the library's memory budget the dictionary would have passed (base::MemoryBudgetExceeded
  // in the error's chain): only ever set for UnavailableKind::tooLarge.
  std::optional<base::BudgetMeasure> budget;
};

// The kind of a failed opening: base::FilesChanging anywhere in the error's chain of causes is
// `changing`; an errno anywhere in it decides the permission and descriptor kinds; else the error's category (library::DictionaryLoadError, an
// unknown file type, is an unsupported format).
UnavailableKind unavailableKind(const std::exception_ptr& error);

// The reason of a failed opening of the dictionary at `url` (line as failureLine makes it); a
// damaged one's cause from the engine's own words for it.
UnavailableReason unavailableReason(const std::filesystem::path& url, const std::exception_ptr& error);

// The reason of a failed opening of a dictionary whose files stood still and were read unchanged:
// as unavailableReason, except that files that do not make a whole (base::FilesChanging) are not
// changing any more but damaged (a data file that does not belong with its index), and the line
// says why without "files changing".
UnavailableReason settledFailureReason(const std::filesystem::path& url, const std::exception_ptr& error);

}  // namespace tarnwick::manager
