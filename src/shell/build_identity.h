// BuildIdentity: what kind of build this program is — its identifier, its build variant, its
// display name and version — compiled in from CMake cache variables (shell/build_config.h.in).
//
// Kinds of build, by identifier (exact, case-sensitive):
//   development: kDevelopmentID, or a variant of exactly "development";
//   quality assurance: one of kQualityAssuranceIDs (storage_context.h gives them storage apart);
//   release: anything else.
// A build whose variant says "development" but whose identifier is not kDevelopmentID is
// inconsistent. Such a build is not stopped: checked() logs why and returns the identity without
// its variant and with the release identifier, so the program runs as a release build on the
// release storage (never a development or QA folder it was not built for).
//
// A plain value; every function is pure apart from current(), which checks once (thread-safe).
#pragma once

#include <array>
#include <optional>
#include <string>
#include <string_view>

namespace tarnwick::shell {

struct BuildIdentity {
  static constexpr std::string_view kReleaseID = "com.vantor.Pewterbook";
  static constexpr std::string_view kDevelopmentID = "com.vantor.Pewterbook.dev";
  static constexpr std::string_view kDevelopmentVariant = "development";
  static constexpr std::array<std::string_view, 4> kQualityAssuranceIDs{
      "com.vantor.TarnwickInstallerQA", "com.vantor.TarnwickUpdaterQA", "com.vantor.TarnwickSetupQA",
      "com.vantor.TarnwickEmptyLibraryQA"};

  std::optional<std::string> bundleID;
  std::optional<std::string> variant;      // nothing: no build variant
  std::optional<std::string> displayName;  // nothing: the localised "Dictionary Reader"
  std::string version;                     // "0.0.1"
  std::string buildNumber;                 // "2"

  // As configured (an empty cache variable counts as nothing).
  static BuildIdentity compiled();
  // compiled().checked(), made once per process.
  static const BuildIdentity& current();

  bool isDevelopment() const;
  bool isQualityAssurance() const;
  bool isConsistent() const;
  // Why the identity is inconsistent; empty when it is consistent.
  std::string inconsistency() const;
  // This identity when consistent; otherwise (logged once per call) the release identity with
  // the same name and version.
  BuildIdentity checked() const;

  friend bool operator==(const BuildIdentity&, const BuildIdentity&) = default;
};

}  // namespace tarnwick::shell
