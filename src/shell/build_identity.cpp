/*
 * Turns the compiled-in configuration strings into a BuildIdentity and answers which kind of build
 * it is. The program-wide value passes through checked(), which replaces a contradictory identity
 * by the release one, whereas compiled() returns the raw configuration.
 */
#include "shell/build_identity.h"

#include <algorithm>

#include "runtime/log.h"
#include "shell/build_config.h"

namespace tarnwick::shell {
namespace {

std::optional<std::string> configured(const char* value) {
  if (value == nullptr || *value == '\0') return std::nullopt;
  return std::string(value);
}

// The logger is allocated and never destroyed, so it can still be used while other static objects
// are torn down at exit.
const runtime::Logger& identityLog() {
  static const runtime::Logger& log = *new runtime::Logger("org.tarnwick.shell", "identity");
  return log;
}

}  // namespace

BuildIdentity BuildIdentity::compiled() {
  return BuildIdentity{configured(config::kBundleID), configured(config::kBuildVariant), configured(config::kDisplayName),
                       config::kVersion, config::kBuildNumber};
}

const BuildIdentity& BuildIdentity::current() {
  static const BuildIdentity identity = compiled().checked();
  return identity;
}

bool BuildIdentity::isDevelopment() const {
  // An absent optional compares unequal to the constant, so a missing identifier or variant is not
  // development.
  return bundleID == kDevelopmentID || variant == kDevelopmentVariant;
}

bool BuildIdentity::isQualityAssurance() const {
  return bundleID && std::find(kQualityAssuranceIDs.begin(), kQualityAssuranceIDs.end(), *bundleID) !=
                         kQualityAssuranceIDs.end();
}

// The rule works one way: the development variant requires the development identifier, but that
// identifier without a variant is consistent.
bool BuildIdentity::isConsistent() const { return !(variant == kDevelopmentVariant && bundleID != kDevelopmentID); }

std::string BuildIdentity::inconsistency() const {
  if (isConsistent()) return {};
  return "the build variant is \"development\" but the identifier is " +
         (bundleID ? "\"" + *bundleID + "\"" : std::string("missing")) + ", not \"" + std::string(kDevelopmentID) + "\"";
}

BuildIdentity BuildIdentity::checked() const {
  if (isConsistent()) return *this;
  identityLog().error("inconsistent build identity: {}; running as a release build with the release storage",
                      inconsistency());
  BuildIdentity release = *this;
  release.bundleID = std::string(kReleaseID);
  // The variant has to go as well, or the result would still be inconsistent and count as
  // development.
  release.variant.reset();
  return release;
}

}  // namespace tarnwick::shell
