/*
 * Turns the exception of a failed opening into an UnavailableReason. unavailableKind() walks the
 * chain of causes and picks one kind; unavailableReason() walks it again for the file and the
 * budget, then reads the damage cause out of the finished line. settledFailureReason() starts from
 * that result and rewrites only the `changing` kind.
 */
#include "manager/unavailable_reason.h"

#include <cerrno>
#include <system_error>

#include "base/error.h"
#include "base/file_replacements.h"
#include "base/memory_budget.h"
#include "manager/dictionary_manager.h"

namespace tarnwick::manager {

namespace {

// Both phrases are searched for in the line's text, so they must match the readers' wording
// exactly; otherwise the cause stays unknown.
constexpr std::string_view kNotItsIndexWords = "does not belong with its index";
constexpr std::string_view kCutShortWords = "cut short";

// Each error of the chain in turn, the outermost first (at most 16, as describeChain).
template <typename Visit>
void walkChain(const std::exception_ptr& error, Visit&& visit) {
  std::exception_ptr current = error;
  for (int depth = 0; current && depth < 16; ++depth) {
    std::exception_ptr next;
    try {
      // Rethrowing exposes the exception's type. Only a base::Error leads on to a cause; anything
      // else ends the walk. The pointers given to `visit` are for use during that call only.
      std::rethrow_exception(current);
    } catch (const base::Error& e) {
      visit(&e, nullptr);
      next = e.cause();
    } catch (const std::system_error& e) {
      visit(nullptr, &e);
    } catch (...) {
    }
    current = next;
  }
}

}  // namespace

std::string_view unavailableKindName(UnavailableKind kind) noexcept {
  switch (kind) {
    case UnavailableKind::missingFile: return "missing_file";
    case UnavailableKind::noPermission: return "no_permission";
    case UnavailableKind::tooManyOpenFiles: return "too_many_open_files";
    case UnavailableKind::unreadable: return "unreadable";
    case UnavailableKind::damaged: return "damaged";
    case UnavailableKind::changing: return "changing";
    case UnavailableKind::unsupportedFormat: return "unsupported_format";
    case UnavailableKind::tooLarge: return "too_large";
    case UnavailableKind::other: break;
  }
  return "other";
}

UnavailableKind unavailableKind(const std::exception_ptr& error) {
  if (!error) return UnavailableKind::other;
  std::optional<int> code;
  bool changing = false;
  walkChain(error, [&](const base::Error* e, const std::system_error* system) {
    if (dynamic_cast<const base::FilesChanging*>(e) != nullptr) changing = true;
    if (system && (system->code().category() == std::generic_category() ||
                   system->code().category() == std::system_category())) {
      code = system->code().value();
    }
  });
  // The order decides: changing files win over an errno, and an errno over the category. An
  // unreadable error caused by a system_error with EACCES is therefore noPermission, while an
  // errno not tested here falls through to the category.
  if (changing) return UnavailableKind::changing;
  if (code == EACCES || code == EPERM) return UnavailableKind::noPermission;
  if (code == EMFILE || code == ENFILE) return UnavailableKind::tooManyOpenFiles;
  switch (base::categoryOf(error)) {
    case base::ErrorCategory::notFound: return UnavailableKind::missingFile;
    case base::ErrorCategory::unreadable: return UnavailableKind::unreadable;
    case base::ErrorCategory::malformed: return UnavailableKind::damaged;
    case base::ErrorCategory::notThisFormat:
    case base::ErrorCategory::unsupported: return UnavailableKind::unsupportedFormat;
    case base::ErrorCategory::tooLarge: return UnavailableKind::tooLarge;
    case base::ErrorCategory::cancelled: break;
  }
  return UnavailableKind::other;
}

UnavailableReason unavailableReason(const std::filesystem::path& url, const std::exception_ptr& error) {
  UnavailableReason reason{unavailableKind(error), url, failureLine(url, error)};
  walkChain(error, [&](const base::Error* e, const std::system_error*) {
    // Each deeper path overwrites the one before, so the innermost remains; `url` stays when no
    // error names a path. The budget works the other way, keeping the outermost measure.
    if (e && !e->path().empty()) reason.file = e->path();
    if (const auto* over = dynamic_cast<const base::MemoryBudgetExceeded*>(e); over && !reason.budget) {
      reason.budget = over->measure();
    }
  });
  // A budget error can sit in a chain whose kind was decided by something else, such as changing
  // files; its measure is dropped then.
  if (reason.kind != UnavailableKind::tooLarge) reason.budget.reset();
  if (reason.kind == UnavailableKind::damaged) {
    // The readers' own fixed words for these causes (data_fit.h, the gzip and dictzip readers).
    if (reason.line.find(kNotItsIndexWords) != std::string::npos) {
      reason.cause = DamageCause::notItsIndex;
    } else if (reason.line.find(kCutShortWords) != std::string::npos) {
      reason.cause = DamageCause::cutShort;
    }
  }
  return reason;
}

UnavailableReason settledFailureReason(const std::filesystem::path& url, const std::exception_ptr& error) {
  UnavailableReason reason = unavailableReason(url, error);
  if (reason.kind != UnavailableKind::changing) return reason;
  // The cause is set by hand because unavailableReason() looks for one only when the kind is
  // already damaged.
  reason.kind = UnavailableKind::damaged;
  reason.cause = DamageCause::notItsIndex;
  const std::string changing = std::string(kFilesChangingReason) + ": ";
  // Cuts the words and their separator from the middle, so "name: <reason>: detail" becomes "name:
  // detail"; a line without them stays as it is.
  if (const auto at = reason.line.find(changing); at != std::string::npos) reason.line.erase(at, changing.size());
  return reason;
}

}  // namespace tarnwick::manager
